/*
 * Turns the text of a value into a type and, for a call parameter, into the source text of the
 * check program. The scanner's first token decides the path: identifiers are resolved through the
 * compiler details and then the symbol table, untyped numbers are fitted by magnitude, and strings
 * and direct operands stay without a known type. The results meet in the type flags, type name and
 * type word, which the text writing reads, so scanning has to come first. A single value without a
 * table ends after the scan.
 */
#include "sc/param_entry.h"

#include <boost/regex.hpp>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/st/stsymtab/st_entry.h"
#include "base/st/stsymtab/st_symbtable.h"
#include "base/st/stsymtab/st_typenode.h"
#include "base/st/symacc/conv/sy_var_scanner.h"
#include "co/settings/co_regex.h"
#include "co/trace/trace.h"
#include "platform/crt.h"
#include "sc/sc_codes.h"

namespace {

constexpr const char* kDummyName = "_scDummy";
constexpr unsigned long long kMaxMagnitude = 4294967295ULL;
constexpr double kRealMin = 1.1754944e-38;
constexpr double kRealMax = 3.4028235e38;

StTypeSpec elementary(LONG code) { return ST_TS_ELEMENTARY | static_cast<StTypeSpec>(code); }

String withoutWhite(const String& text) {
  return String(boost::regex_replace(std::string(text.chars()), regexWhite, "").c_str());
}

// One fitting row: the type and the list of types the literal fits.
struct Fit {
  LONG type;
  const char* list;
};

// An unsigned magnitude with its sign word: -1 after a minus, 0 based, 1 plain decimal.
Fit fitInteger(unsigned long long magnitude, int sign) {
  // The magnitude excludes the sign, so the bounds are one higher than for positives: -128 is
  // still SINT, -129 is INT. A minus outranks a radix: -16#FF arrives as 255 with sign -1 and
  // becomes INT.
  if (sign < 0) {
    if (magnitude <= 128) return {ST_SINT, "SINT"};
    if (magnitude <= 32768) return {ST_INT, "INT"};
    return {ST_DINT, "DINT"};
  }
  if (magnitude <= 1) return sign == 0 ? Fit{ST_BOOL, "BYTE"} : Fit{ST_BOOL, "BOOL;SINT;USINT"};
  if (sign == 0) {
    if (magnitude <= 255) return {ST_BYTE, "BYTE"};
    if (magnitude <= 65535) return {ST_WORD, "WORD"};
    return {ST_DWORD, "DWORD"};
  }
  // The bounds alternate between signed and unsigned: 100 gives SINT, 200 USINT, 300 INT, 40000
  // UINT. The list names only types of the chosen width, so 100 lists SINT and USINT but not INT.
  if (magnitude <= 127) return {ST_SINT, "SINT;USINT"};
  if (magnitude <= 255) return {ST_USINT, "USINT"};
  if (magnitude <= 32767) return {ST_INT, "INT;UINT"};
  if (magnitude <= 65535) return {ST_UINT, "UINT"};
  if (magnitude <= 2147483647ULL) return {ST_DINT, "DINT;UDINT"};
  return {ST_UDINT, "UDINT"};
}

Fit fitReal(double value) {
  const double magnitude = std::fabs(value);
  // Zero is tested apart because it lies below the lower bound. 1e-40 and 1e39 both fall outside
  // the range and become LREAL.
  if (magnitude == 0.0 || (magnitude >= kRealMin && magnitude <= kRealMax)) return {ST_REAL, "REAL"};
  return {ST_LREAL, "LREAL"};
}

// Parses "[-]digits" or "[-]radix#digits"; false when the magnitude exceeds 32 bits or the
// text is no integer.
bool parseInteger(const std::string& text, unsigned long long& magnitude, int& sign) {
  std::string rest = text;
  sign = 1;
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
    if (rest[0] == '-') sign = -1;
    rest.erase(0, 1);
  }
  int radix = 10;
  if (const std::size_t hash = rest.find('#'); hash != std::string::npos) {
    // atoi yields 0 for a prefix that is no number, so a type prefix is refused here as well. For
    // 16#FF the radix is 16, the rest FF and the sign word drops from 1 to 0.
    radix = std::atoi(rest.substr(0, hash).c_str());
    if (radix != 2 && radix != 8 && radix != 16) return false;
    rest.erase(0, hash + 1);
    if (sign > 0) sign = 0;
  }
  // Without the empty test, "16#" would pass as 0, since strtoull stops at the end of an empty
  // text without an error.
  if (rest.empty() || rest.size() > 40) return false;
  char* end = nullptr;
  // strtoull sets errno only on failure, so an older value would look like an overflow. The end
  // test rejects 1.5, which stops at the point.
  errno = 0;
  magnitude = std::strtoull(rest.c_str(), &end, radix);
  return errno == 0 && end != nullptr && *end == '\0' && magnitude <= kMaxMagnitude;
}

}  // namespace

ScParamEntry::ScParamEntry(const String& value, bool& taken, IMC_CompilerDetails* pDetails) {
  taken = false;
  if (value.empty() || pDetails == nullptr) return;
  m_value = withoutWhite(value);
  taken = scan(pDetails, nullptr);
}

ScParamEntry::ScParamEntry(const String& name, const String& value, bool& taken, LONG position,
                           IMC_CompilerDetails* pDetails, const StSymbTable* pTable)
    : m_position(position) {
  taken = false;
  if (value.empty() || pDetails == nullptr || pTable == nullptr) return;
  m_name = withoutWhite(name);
  m_value = withoutWhite(value);
  m_named = !name.empty();
  taken = scan(pDetails, pTable);
  // The texts are written even when the scan refuses the value, so `taken` has to be read before
  // they are used.
  writeTexts();
}

// A call parameter comes with its table (pTable); a single value of checkSyntax without.
bool ScParamEntry::scan(IMC_CompilerDetails* pDetails, const StSymbTable* pTable) {
  const bool callParameter = pTable != nullptr;
  SyVarScannerFlexLexer scanner;
  scanner.setText(m_value.chars());
  m_tokenKind = scanner.yylex();
  m_literalCode = scanner.getTypeCode();
  bool taken = false;
  switch (m_tokenKind) {
    case SY_TOK_IDENT:
      taken = true;
      // Only one token was scanned, so the pattern has to check the whole value. A text that fails
      // it is still taken, but without a type, and reaches the call as written.
      if (!callParameter) {
        m_typeName = m_value;
      } else if (boost::regex_match(m_value.chars(), regexIecIdentifier)) {
        DWORD ret = 0;
        bool isType = false;
        // Both results count: isDataType reports an unexpected answer through `ret` while
        // returning S_OK.
        if (FAILED(isDataType(m_value, &isType, pDetails, &ret)) || ret != 0) return false;
        if (isType) {
          m_isType = true;
          m_typeName = m_value;
          m_typeWord = nameToTypeSpec(m_value);
        } else {
          lookUpTypeName(*pTable);
        }
        m_knownType = m_isType;
      }
      return true;
    case SY_TOK_INTEGER: case SY_TOK_DIRECT: case SY_TOK_TSI: case SY_TOK_STRING: case SY_TOK_RAW: case SY_TOK_TYPED:
      taken = true;
      break;
    case SY_TOK_TIME: case SY_TOK_TOD: case SY_TOK_DATE: case SY_TOK_DT:
      taken = m_literalCode >= ST_TIME && m_literalCode <= ST_DT;
      break;
    default:
      break;
  }
  if (m_tokenKind == SY_TOK_DIRECT || m_tokenKind == SY_TOK_TSI) return taken;
  m_typeWord = elementary(m_literalCode);
  // These two codes name only a class of numbers; fitting replaces them with a concrete type,
  // which the name below is then derived from.
  if (m_literalCode == ST_ANYINT || m_literalCode == ST_ANYREAL) fitLiteral();
  if (m_tokenKind == SY_TOK_STRING || m_tokenKind == SY_TOK_RAW) {
    m_typeWord = ST_TS_STRING;
    return taken;
  }
  if (m_literalCode != ST_ANYTYPE && (m_typeWord & (ST_TS_ELEMENTARY | ST_TS_SPECIAL)) != 0) {
    m_knownType = true;
    m_typeName = typeSpecToName(m_typeWord);
    // Only fitted numbers have a list by now; any other literal fits just its own type.
    if (m_fittingList.empty()) m_fittingList = m_typeName;
  }
  return taken;
}

// The text decides between the integer and the real value: the scanner may give a long
// integer with digit separators the real class.
void ScParamEntry::fitLiteral() {
  std::string text(m_value.chars());
  // strtoull and strtod both stop at an underscore, so 1_000 would otherwise not be read as 1000.
  std::erase(text, '_');
  unsigned long long magnitude = 0;
  int sign = 1;
  // An integer beyond 32 bits takes the real path: 5000000000 becomes REAL.
  Fit fit{};
  if (parseInteger(text, magnitude, sign))
    fit = fitInteger(magnitude, sign);
  else
    fit = fitReal(std::strtod(text.c_str(), nullptr));
  m_typeWord = elementary(fit.type);
  m_fittingList = fit.list;
}

void ScParamEntry::lookUpTypeName(const StSymbTable& table) {
  StSymbEntryIDVect ids;
  // The order of kinds is the precedence: a user type hides a technology-object or device type of
  // the same name.
  for (LONG kind : {ST_KIND_USERTYPE, ST_KIND_TOTYPE, ST_KIND_DEVICETYPE}) {
    StSymbEntryIDVect ofKind;
    table.getEntryIDsOfKind(ofKind, kind);
    ids.insert(ids.end(), ofKind.begin(), ofKind.end());
  }
  for (StSymbEntryID id : ids) {
    const String* entryName = table.getEntryName(id);
    if (entryName == nullptr || _stricmp(entryName->chars(), m_value.chars()) != 0) continue;
    const StTypeID type = table.getEntryTypeID(id);
    const StSyBaseTypeNode* node = table.types().findTypeNode(type);
    const LONG nodeKind = node != nullptr ? node->getKind() : -1;
    const LONG elementaryCode = static_cast<LONG>(table.getElementaryTypeID(type).value());
    if (table.isEnumType(type)) {
      const LONG code = table.getStdTypeCode(type);
      m_typeWord = elementary(code != ST_ANYTYPE ? code : table.getEnumBaseType());
      m_typeName = m_value;
    } else if (nodeKind == ST_TYPE_ARRAY) {
      // An array ends the search with the type flag unset, so the name is passed on as an ordinary
      // argument.
      return;
    } else if (nodeKind == ST_TYPE_STRUCT) {
      m_typeName = m_value;
    } else if (table.getEntryKind(id) != ST_KIND_USERTYPE) {
      m_typeWord = elementary(elementaryCode);
      m_typeName = m_value;
    } else if (_stricmp(table.getTypeName(type).chars(), m_value.chars()) == 0) {
      m_typeWord = elementary(elementaryCode);
    } else {
      // A user type entry whose type carries another name does not decide; the search goes on.
      continue;
    }
    m_isType = true;
    return;
  }
}

void ScParamEntry::writeTexts() {
  const String dummy = String(kDummyName) + String(std::to_string(m_position).c_str());
  // Tested before the known type, because scan sets both flags for a type name, and a type name
  // cannot be its own initial value. At position 2, the value 100 gives "_scDummy2:SINT:=100;" and
  // the argument "_scDummy2"; with the name IN, that becomes "IN:=_scDummy2".
  if (m_isType) {
    m_declaration = dummy + ":" + m_value + ";";
    m_argument = dummy;
  } else if (m_knownType) {
    m_declaration = dummy + ":" + m_typeName + ":=" + m_value + ";";
    m_argument = dummy;
  } else {
    m_argument = m_value;
  }
  if (m_named)
    m_argument = m_name + ":=" + m_argument;
  else
    m_name = m_argument;
}

HRESULT ScParamEntry::isDataType(const String& value, bool* pbType, IMC_CompilerDetails* pDetails, DWORD* pdwRet) {
  TraceCtx ctx("sc/ScParamEntry", "CSymbolChecker::isDataType");
  *pbType = false;
  String lower = value;
  lower.downcase();
  DWORD kind = 0;
  DWORD status = 0;
  const HRESULT hr = pDetails->checkLangNameProps("", lower.chars(), &kind, &status);
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error checkLangNameProps");
    *pdwRet = kScRetInternal;
    return hr;
  }
  // A free name is a valid answer, not a failure. `*pdwRet` is written only on errors, so the
  // caller must set it to 0 first.
  if ((status & 0xFFFF) == kLangNameFree) return S_OK;
  if ((status & 0xFFFF) != kLangNameTaken) {
    *pdwRet = kScRetInternal;
    return S_OK;
  }
  switch (kind & ~kLangKindFlags) {
    case kLangKindKeyword: case kLangKindOperator:
      break;
    case kLangKindType:
      *pbType = (nameToTypeSpec(value) & 0xF000) != 0;
      break;
    // Function and function block names count as types too, so scan declares a dummy of them.
    case kLangKindFunction: case kLangKindFunctionBlock:
      *pbType = true;
      break;
    default:
      *pdwRet = kScRetInternal;
  }
  return S_OK;
}
