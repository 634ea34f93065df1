// The checker's POE parameter and assignment checks: each question of an editor (does this
// call or assignment compile, what type does it give) is answered by writing a small program
// that performs exactly that call or assignment, compiling it with the host compiler against
// the checker's compiled program and turning the compiler's messages into a result code.
#include "sc/sc_poe_check.h"

#include <algorithm>
#include <boost/regex.hpp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/st/stsymtab/st_entry.h"
#include "base/st/stsymtab/st_typerules.h"
#include "base/st/symacc/conv/sy_var_scanner.h"
#include "base/st/symacc/engine/sy_access_impl.h"
#include "co/settings/co_regex.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "hostif/compiler.h"
#include "hostif/project_services.h"
#include "platform/crt.h"
#include "platform/taskmem.h"
#include "sc/sc_build_err_disp.h"
#include "sc/sc_codes.h"
#include "sc/symbol_checker.h"

namespace {

constexpr const char* kPoeSource = "sc/scsymchk";

// Each row holds the IL word, the ST sign and whether the operator compares. "add" and "+" both
// find the first row; a comparison such as "ge" makes the result BOOL whatever its operands are.
constexpr ScOperatorRow kOperatorRows[] = {
    {"add", "+", false}, {"sub", "-", false}, {"mul", "*", false}, {"div", "/", false}, {"eq", "=", true},
    {"ne", "<>", true},  {"lt", "<", true},   {"gt", ">", true},   {"le", "<=", true},  {"ge", ">=", true},
};

// These three are anchored at the start only and used with regex_search, so they tell how a value
// begins, not that all of it is well formed; the operand scan in ScSetWriter::add judges the whole
// text.
const boost::regex g_binaryLiteral("^2#[0-1_]+");
const boost::regex g_octalLiteral("^8#[0-9]+");
const boost::regex g_hexLiteral("^16#[0-9a-fA-F]+");

// Names and values in the generated programs.
constexpr char kRetName[] = "_scDummyRet:";
constexpr char kAnyTypeName[] = "ANYTYPE";
// Lies outside both the return value (-1) and the operand positions (0 and up), for checks that
// want only a result code and pass no text.
constexpr LONG kAskedNone = -2;
// A bare code widened to the checker's component.
constexpr DWORD kScHighWord = 0xFFFF0000;
// Or-ed into a compile result whose high word is 0, so that callers get a code in the same form as
// the others.
constexpr DWORD kScCodeBase = 0xBE040000;

// The result codes of the compiler's messages; the type reports and the rest are read apart.
struct ScMessageCode {
  // Both ends of the range are inclusive, and a single number has first equal to last. Message
  // 6013 falls into 6012 to 6013 and gives kScRetWrongType.
  DWORD first;
  DWORD last;
  DWORD code;
};
constexpr ScMessageCode kMessageCodes[] = {
    {6001, 6004, kScRetNotFound},       {6009, 6009, kScRetNotFound},       {6014, 6014, kScRetNotFound},
    {6026, 6026, kScRetNotFound},       {10103, 10103, kScRetNotFound},     {6005, 6005, kScRetWrongType},
    {6012, 6013, kScRetWrongType},      {6015, 6015, kScRetWrongType},      {6027, 6028, kScRetWrongType},
    {6033, 6033, kScRetWrongType},      {6050, 6054, kScRetWrongType},      {6006, 6007, kScRetCompilerRange},
    {6034, 6034, kScRetCompilerRange},  {6062, 6062, kScRetCompilerRange},  {6080, 6080, kScRetCompilerRange},
    {6008, 6008, kScRetBadParam},       {6010, 6010, kScRetBadParam},       {11030, 11030, kScRetBadParam},
    {6011, 6011, kScRetMissingParam},   {11031, 11031, kScRetCompilerSize}, {15002, 15002, kScRetNotSupported},
};
// The host compiler's type reports (read here, never put out) and its first number that no
// check reads.
constexpr DWORD kCpValueType = 40000;
constexpr DWORD kCpAssignTypes = 40001;
constexpr DWORD kCpOperationTypes = 40002;
constexpr DWORD kCpCallType = 40003;
// Numbers below this that set no code are traced as unhandled; those from here on pass silently,
// except the type reports, which are tested earlier.
constexpr DWORD kCpFirstIgnored = 16000;
constexpr std::size_t kCpParams = 6;
// The last parameter a type report may be asked for by position.
constexpr LONG kCpLastPositional = 4;

bool equalsIgnoringCase(const String& a, const String& b) { return _stricmp(a.chars(), b.chars()) == 0; }

// The tokens that make a complete operand on their own; scanned accepts nothing after them.
bool isLiteralToken(int token) {
  switch (token) {
    case SY_TOK_INTEGER: case SY_TOK_DIRECT: case SY_TOK_TIME: case SY_TOK_TOD: case SY_TOK_DATE: case SY_TOK_DT:
    case SY_TOK_TSI: case SY_TOK_STRING: case SY_TOK_TYPED:
      return true;
    default:
      return false;
  }
}

// The tokens after the first identifier of a path: members, unit parts, enumeration values and
// subscripts whose lists stay inside their brackets.
bool isPathRest(SyVarScannerFlexLexer& scanner) {
  // Counts open brackets. "a[1,b[2]].c" goes 1, 2, 1, 0 and passes; "a]" falls to -1, "a[1" ends
  // at 1 and "a,b" has a comma at depth 0, so these three fail.
  int depth = 0;
  for (int token = scanner.yylex(); token != SY_TOK_END; token = scanner.yylex()) {
    switch (token) {
      case SY_TOK_IDENT: case SY_TOK_DOT: case SY_TOK_BACKSLASH: case SY_TOK_HASH: case SY_TOK_INTEGER:
        break;
      case SY_TOK_LBRACKET:
        ++depth;
        break;
      case SY_TOK_RBRACKET:
        if (--depth < 0) return false;
        break;
      case SY_TOK_COMMA:
        if (depth == 0) return false;
        break;
      default:
        return false;
    }
  }
  return depth == 0;
}

// These texts are pasted into generated programs, so each must be exactly one path or, if allowed,
// one literal. "5" passes as a literal, but "5+1" does not, because a token follows the first.
// Empty text fails.
bool scanned(const String& text, bool literals) {
  if (text.empty()) return false;
  SyVarScannerFlexLexer scanner;
  scanner.setText(text.chars());
  const int first = scanner.yylex();
  if (literals && isLiteralToken(first)) return scanner.yylex() == SY_TOK_END;
  return first == SY_TOK_IDENT && isPathRest(scanner);
}

// An untyped number: a decimal integer or real, or a based literal.
bool isUntypedNumber(const String& value) {
  const char* text = value.chars();
  return boost::regex_match(text, regexInt) || boost::regex_match(text, regexDouble) ||
         boost::regex_search(text, g_binaryLiteral) || boost::regex_search(text, g_octalLiteral) ||
         boost::regex_search(text, g_hexLiteral);
}

// The name of an elementary code as a declaration writes it.
String typeNameOf(LONG code) {
  // ANYTYPE is spelled out here; other codes need the elementary tag added before typeSpecToName
  // can be asked.
  return code == ST_ANYTYPE ? String(kAnyTypeName) : String(typeSpecToName(ST_TS_ELEMENTARY | code));
}

// The result code of a compiler message: 0 when the message sets none.
DWORD messageCode(DWORD number) {
  // The first row whose range holds the number wins, so ranges added to the table should not
  // overlap.
  const auto* row = std::find_if(std::begin(kMessageCodes), std::end(kMessageCodes),
                                 [&](const ScMessageCode& r) { return number >= r.first && number <= r.last; });
  return row != std::end(kMessageCodes) ? row->code : 0;
}

// The parameters of a type report: its text split at ",", at most kCpParams.
std::vector<String> messageParams(const String& text) {
  // "a,INT,b,REAL" gives those four parts and two empty ones. The padding lets the report code
  // index any position up to 5 without a check; text after the sixth part is dropped.
  std::vector<String> params;
  std::string rest = text.chars();
  while (params.size() < kCpParams) {
    const std::size_t comma = rest.find(',');
    params.emplace_back(rest.substr(0, comma).c_str());
    if (comma == std::string::npos) break;
    rest.erase(0, comma + 1);
  }
  params.resize(kCpParams);
  return params;
}

// What the type reports tell about the asked name or position (see internalCheckAssignment).
struct ScTypeReport {
  // The name and the text are references to the caller's strings, so a report must not outlive
  // them, and what it finds is written straight into the caller's output.
  const String& askedName;
  LONG askedParam;
  String& text;

  // The parameter that follows the one naming the asked name (0 gives 1, and 2 gives 3 with
  // `both`); false when neither names it.
  bool byName(const std::vector<String>& params, bool both) {
    // With the parameters "a,INT,b,REAL" and the asked name "B", the first comparison fails and,
    // with `both` set, the second gives "REAL". Case is ignored, blanks are not.
    if (equalsIgnoringCase(askedName, params[0])) {
      text = params[1];
      return true;
    }
    if (both && equalsIgnoringCase(askedName, params[2])) {
      text = params[3];
      return true;
    }
    return false;
  }
  // The parameter at the asked position; the return value (-1) and positions beyond the
  // report's operands take no parameter, and the text stays.
  void byPosition(const std::vector<String>& params) {
    // The range test also guards the cast: a negative position such as kAskedNone would otherwise
    // become a huge index.
    if (askedParam >= 0 && askedParam <= kCpLastPositional) text = params[static_cast<std::size_t>(askedParam)];
  }
  // Reads one report. With an asked name, text that is already there is kept, so the first report
  // that fits decides; without one, value and operation reports are used and the others ignored.
  void take(DWORD number, const String& msgText) {
    const std::vector<String> params = messageParams(msgText);
    const bool named = !askedName.empty();
    switch (number) {
      case kCpValueType:
        if (!named && text.empty()) text = params[1];
        break;
      case kCpAssignTypes:
        if (named && text.empty()) byName(params, true);
        break;
      case kCpOperationTypes:
        // The name is tried first and the position is the fallback. If neither gives a text it
        // stays empty, and a later report may still fill it.
        if (named && text.empty() && !byName(params, true)) byPosition(params);
        if (!named && text.empty()) text = params[4];
        else if (!named) byPosition(params);
        break;
      case kCpCallType:
        if (named && text.empty()) byName(params, false);
        break;
      default:
        break;
    }
  }
};

}  // namespace

// ---- shared helpers ----

const ScOperatorRow* scFindOperatorRow(const String& name) {
  // The comparison is case-sensitive, so the name must already be lower case, as scNormalised
  // leaves it. Both spellings are accepted whatever the language of the check.
  const auto* row = std::find_if(std::begin(kOperatorRows), std::end(kOperatorRows), [&](const ScOperatorRow& r) {
    return std::strcmp(name.chars(), r.il) == 0 || std::strcmp(name.chars(), r.st) == 0;
  });
  return row != std::end(kOperatorRows) ? row : nullptr;
}

// Null and empty text both come out empty, so callers need only one test. Lower case lets the
// result be compared with the operator table directly.
String scNormalised(const char* text) {
  String out(boost::regex_replace(std::string(text != nullptr ? text : ""), regexWhite, "").c_str());
  out.downcase();
  return out;
}

bool scIsOperandText(const String& text) { return scanned(text, true); }
// Unlike an operand, a path may not be a literal: "a.b[2]" passes both tests, "5" only the one
// above.
bool scIsPathText(const String& text) { return scanned(text, false); }

String scSource(const char* format, ...) {
  // At most kScMaxSourceLength characters are kept and longer text is cut. The arguments go
  // through "...", so strings must be passed as chars() and not as String objects.
  char text[kScMaxSourceLength + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return String(text);
}

// ---- the parameter set of a call ----

namespace {

// Writes the parameter set of one checkParameterSet call: its entries, declarations and
// arguments, and the source of the check program.
class ScSetWriter {
 public:
  // Keeps references to the checker and the trace context and the caller's result pointer, so it
  // must stay within the call that made it. Callers test getKeyWordsIf beforehand.
  ScSetWriter(CSymbolChecker& checker, TraceCtx& ctx, DWORD* pdwRet)
      : m_checker(checker), m_ctx(ctx), m_pdwRet(pdwRet), m_details(checker.getKeyWordsIf()) {}

  // Makes the entry of one pair and inserts it into the set; false with the code set.
  bool add(ScParamSet& set, const char* pName, const char* pValue, LONG position) {
    const String name(pName != nullptr ? pName : "");
    const String value(pValue != nullptr ? pValue : "");
    const String plainName = scNormalised(name.chars());
    // An empty name is allowed and means an unnamed argument; an empty value is not, since the
    // operand scan rejects it. The normalised forms serve this test only: the entry receives the
    // texts as given.
    if ((!plainName.empty() && !boost::regex_match(plainName.chars(), regexIecIdentifier)) ||
        !scIsOperandText(scNormalised(value.chars()))) {
      traceAt(m_ctx, TRACE_ERROR, __LINE__, "invalid argument");
      *m_pdwRet = kScRetInvalidArgument;
      return false;
    }
    bool taken = false;
    // A constructor has no return value, so `taken` reports whether the entry could be made from
    // the pair; the entry must not be used while it is false.
    const ScParamEntry entry(name, value, taken, position, m_details, m_checker.getStab(SyStSymbTable::kStabStandard));
    if (!taken) {
      traceAt(m_ctx, TRACE_ERROR, __LINE__, "error taking over parameter set (%s,%s)", name.chars(), value.chars());
      *m_pdwRet = kScRetInternal;
      return false;
    }
    // emplace does not overwrite, so a position that is already filled is reported as an error and
    // the earlier entry stays.
    if (!set.emplace(position, entry).second) {
      traceAt(m_ctx, TRACE_ERROR, __LINE__, "error inserting parameter into set (%s,%s)", name.chars(), value.chars());
      *m_pdwRet = kScRetInternal;
      return false;
    }
    return true;
  }

  // The type word of an operand entry: its own type, else that of the variable it names in
  // the scope; false (0xBE04001F) when it names none.
  bool operandType(const ScParamEntry& entry, const String& scope, StTypeSpec& word) {
    if (!entry.typeName().empty()) {
      word = entry.typeWord();
      return true;
    }
    // With the scope "prog" and the value "a.b" the symbol looked up is "prog.a.b".
    const String path = scope + "." + entry.value();
    OperandEntryAuto found;
    bool enumValue = false;
    SymbolAccessImpl* engine = m_checker.engine();
    SyStSymbTable* table = nullptr;
    // The order of the tests matters: the engine is checked before it is called, the operand
    // before its table number is used, and `table` is set by the last test for use below.
    if (engine == nullptr ||
        engine->findSymbolByAbsoluteName(path.chars(), enumValue, found, 1, SymbolAccessImpl::kAllStabs) != 0 ||
        found.getOperand() == nullptr || (table = m_checker.getStab(found.getStabNo())) == nullptr) {
      traceAt(m_ctx, TRACE_ERROR, __LINE__, "error identifier %s not found", path.chars());
      *m_pdwRet = kScRetNotFound;
      return false;
    }
    word = table->getEntryTypeWord(found.getOperand()->getID());
    return true;
  }

  // The return declaration of an operator with operand types `first` and (two operands)
  // `second`.
  static String returnDeclaration(const ScOperatorRow& row, StTypeSpec first, const StTypeSpec* second) {
    // kRetName already ends in a colon, so this gives "_scDummyRet:BOOL;".
    if (row.comparison) return String(kRetName) + "BOOL;";
    if (second != nullptr && isBasicType(first) && isBasicType(*second)) {
      const LONG a = basicTypeCode(first);
      const LONG b = basicTypeCode(*second);
      LONG common = getCommonStdType(a, b);
      // When the two types have no common type, the first is taken if isAssignableStdType(a, b)
      // holds, else the second if the reverse holds; failing both, the declaration says ANYTYPE.
      if (common == ST_ANYTYPE) common = isAssignableStdType(a, b) ? a : isAssignableStdType(b, a) ? b : ST_ANYTYPE;
      return String(kRetName) + typeNameOf(common) + ";";
    }
    // Reached when there is no second operand or one of the types is not basic. STRING is declared
    // by name, and other types give an empty declaration.
    if (first == ST_TS_STRING) return String(kRetName) + "STRING;";
    return String();
  }

  // The source of an operator check; false with the code set.
  bool operatorSource(const ScOperatorRow& row, const String& scope, LONG asked, DWORD count,
                      const ESParamPair* pParams, bool il, String& source, String& askedName) {
    // This limit also keeps the index into the two-element `words` array below in range.
    if (count >= 3) {
      traceAt(m_ctx, TRACE_ERROR, __LINE__, "invalid number of parameters %s", "nParamCount");
      *m_pdwRet = kScRetBadParam;
      return false;
    }
    // Only IL may give a single operand, because there the other one is in the accumulator.
    if (count == 1 && !il) {
      traceAt(m_ctx, TRACE_ERROR, __LINE__, "missing mandatory parameter in2");
      *m_pdwRet = kScRetMissingParam;
      return false;
    }
    ScParamSet set;
    StTypeSpec words[2] = {};
    for (DWORD i = 0; i < count; ++i) {
      const LONG position = static_cast<LONG>(i);
      if (!add(set, pParams[i].name, pParams[i].value, position)) return false;
      const ScParamEntry& entry = set.at(position);
      // With asked == -1 no position matches and the name stays empty, so the result type is later
      // read from the reports without a name.
      if (position == asked) askedName = entry.name();
      if (!operandType(entry, scope, words[i])) return false;
    }
    // For one INT operand of "add" this enters the type name INT as the value at position 1, which
    // is free because count is 1, and the result type is then worked out for INT and INT.
    if (count == 1 && isBasicType(words[0]) && (row.comparison || basicTypeCode(words[0]) < ST_ANYOBJECT)) {
      // A second operand of the same type stands in for the accumulator's partner.
      if (!add(set, "", typeNameOf(basicTypeCode(words[0])).chars(), 1)) return false;
      words[1] = words[0];
    }
    const String ret = returnDeclaration(row, words[0], set.size() == 2 ? &words[1] : nullptr);
    String args;
    for (const auto& [position, entry] : set) {
      // The separator carries the operator. Arguments x and y of "add" give "x\nadd y" in IL, so
      // the program reads LD x, add y, ST _scDummyRet; in ST they give "x\n+ y" inside the
      // brackets.
      if (!args.empty()) args += String("\n") + (il ? row.il : row.st) + " ";
      args += entry.argument();
    }
    const String decls = declarations(set) + ret;
    source = il ? scSource("{ Language:=IL; } PROGRAM %s VAR %s; END_VAR LD %s \nST _scDummyRet\n END_PROGRAM",
                           scope.chars(), decls.chars(), args.chars())
                : scSource("{ Language:=ST; } PROGRAM %s VAR %s; END_VAR _scDummyRet := (%s); END_PROGRAM",
                           scope.chars(), decls.chars(), args.chars());
    return true;
  }

  // Static because checkSetHook also uses it for the call of an overloaded function, where only
  // the set is needed.
  static String declarations(const ScParamSet& set) {
    String decls;
    for (const auto& [position, entry] : set) decls += entry.declaration();
    return decls;
  }

 private:
  CSymbolChecker& m_checker;
  TraceCtx& m_ctx;
  DWORD* m_pdwRet;
  CComPtr<IMC_CompilerDetails> m_details;
};

}  // namespace

// ---- checkSet ----

HRESULT CSymbolChecker::checkSetHook(LPCSTR pPOE, LPCSTR pScope, LONG asked, DWORD count, const ESParamPair* pParams,
                                     DWORD dwLanguage, String& text, DWORD* pdwRet) {
  TraceCtx ctx(kPoeSource, "CSymbolChecker::checkSet");
  *pdwRet = 0;
  // checkState fills in the code itself when it fails. As in the other refusals here, the method
  // still returns S_OK and the reason is in *pdwRet.
  if (!checkState(pdwRet)) return S_OK;
  if (!m_bIsProgram) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "not supported");
    *pdwRet = kScRetNotSupported;
    return S_OK;
  }
  const String scope = scNormalised(pScope);
  const String poe = scNormalised(pPOE);
  // -1 asks for the return value and 0 and up for a parameter; anything lower is refused, as is a
  // call without parameters.
  if (scope.empty() || poe.empty() || asked < -1 || count < 1) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid paramter");
    *pdwRet = kScRetBadParam;
    return S_OK;
  }
  const ScOperatorRow* row = scFindOperatorRow(poe);
  // The operator table is asked first because a sign such as "+" would fail the path test.
  if (!scIsPathText(scope) || (row == nullptr && !scIsPathText(poe))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid argument");
    *pdwRet = kScRetInvalidArgument;
    return S_OK;
  }
  // Both interfaces are needed later, the keywords for making entries and the compiler for the
  // check program, so they are tested before any entry is made.
  if (!getKeyWordsIf() || !getCompilerIf()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "compiler objects inaccessible");
    *pdwRet = kScInternal;
    return S_OK;
  }
  ScSetWriter writer(*this, ctx, pdwRet);
  String source;
  String askedName;
  if (row != nullptr) {
    if (!writer.operatorSource(*row, scope, asked, count, pParams, dwLanguage == kScLanguageIL, source, askedName))
      return S_OK;
  } else {
    ScParamSet set;
    const HRESULT hr = importOverloadedPOEParams(poe, pParams, count, set, pdwRet);
    if (FAILED(hr) || *pdwRet != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error: checking %s", poe.chars());
      // A failed HRESULT may come without a code; callers then still get a reason.
      if (*pdwRet == 0) *pdwRet = kScRetNotFound;
      return hr;
    }
    // importOverloadedPOEParams empties the set when no parameter of the POE is generic, so an
    // empty set means that the function is not overloaded.
    if (set.empty()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error: %s is not an overloaded function", poe.chars());
      *pdwRet = kScRetNoPOE;
      return S_OK;
    }
    if (asked != -1) {
      traceAt(ctx, TRACE_ERROR, __LINE__, " only Return-Values can be checked: (%s)", "nAskedParam == -1");
      *pdwRet = kScRetOnlyReturn;
      return S_OK;
    }
    // The call report names the function and then its type. Asking by the POE's name lets
    // ScTypeReport pick that type.
    askedName = poe;
    String args;
    // Puts a comma before each argument but the first. The source then has the form "PROGRAM prog
    // VAR ...; END_VAR poe(x,y); END_PROGRAM".
    for (const auto& [position, entry] : set) args += (args.empty() ? "" : ",") + entry.argument();
    source = scSource("PROGRAM %s VAR %s; END_VAR %s(%s); END_PROGRAM", scope.chars(),
                      ScSetWriter::declarations(set).chars(), poe.chars(), args.chars());
  }
  return internalCheckAssignment(source, askedName, &text, asked, 0, pdwRet);
}

// Lists the POE's parameters through the compiler and fills the set from the caller's pairs.
// Problems are reported in *pdwRet with S_OK; a set left empty without a code means that the POE
// is not overloaded.
HRESULT CSymbolChecker::importOverloadedPOEParams(const String& poe, const ESParamPair* pParams, DWORD count,
                                                  ScParamSet& set, DWORD* pdwRet) {
  TraceCtx ctx(kPoeSource, "CSymbolChecker::importOverloadedPOEParams");
  *pdwRet = 0;
  CComQIPtr<IMC_POEInterface> poes(getCompilerIf().p);
  std::vector<ScPOEParam> params;
  if (!poes) traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_POEInterface");
  if (!poes || !scListPOEParams(ctx, poes, poe, params)) {
    *pdwRet = kScRetInternal;
    return S_OK;
  }
  // Only too many pairs are refused here; fewer than the POE has are allowed and left for the
  // compiler to judge.
  if (params.size() < count) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "too many params");
    *pdwRet = kScRetBadParam;
    return S_OK;
  }
  // Looks at all parameters of the POE, including those for which the caller gave no value.
  const bool generic =
      std::any_of(params.begin(), params.end(), [](const ScPOEParam& p) { return scIsGenericType(p.typeName); });
  ScSetWriter writer(*this, ctx, pdwRet);
  for (DWORD i = 0; i < count; ++i) {
    String value = scNormalised(pParams[i].value);
    const String name = scNormalised(pParams[i].name);
    if (isUntypedNumber(value)) {
      // An untyped number takes the type of its parameter, so the compiler types the call as
      // the editor will write it.
      const auto param = std::find_if(params.begin(), params.end(), [&](const ScPOEParam& p) {
        // Parameters without a type name are passed over, as the prefix would otherwise be a bare
        // "#".
        return !p.typeName.empty() && equalsIgnoringCase(p.name, name);
      });
      // The value 5 for a parameter of type INT becomes "INT#5". A generic type is no concrete
      // type to write in front, so there the number stays as it is.
      if (param != params.end() && !scIsGenericType(param->typeName)) value = param->typeName + "#" + value;
    }
    if (!writer.add(set, pParams[i].name, value.chars(), static_cast<LONG>(i))) return S_OK;
  }
  // Done only after the pairs were added, so an invalid pair is reported before the missing
  // overload is.
  if (!generic) set.clear();
  return S_OK;
}

// ---- canAssign ----

HRESULT CSymbolChecker::canAssignHook(LPCSTR pPOE, LPCSTR pProgram, LPCSTR pTarget, LPCSTR pValue, bool bInput,
                                      DWORD dwLanguage, DWORD* pdwRet) {
  TraceCtx ctx(kPoeSource, "CSymbolChecker::canAssign");
  *pdwRet = 0;
  if (!checkState(pdwRet)) return S_OK;
  if (!m_bIsProgram) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "not supported");
    *pdwRet = kScRetNotSupported;
    return S_OK;
  }
  const String poe = scNormalised(pPOE);
  const String program = scNormalised(pProgram);
  const String target = scNormalised(pTarget);
  const String value = scNormalised(pValue);
  if (target.empty() || value.empty()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid argument");
    *pdwRet = kScInvalidArgument;
    return S_OK;
  }
  // Worked out here but judged after the interface test, so missing compiler objects are reported
  // ahead of a name that does not fit. POE and program may be empty at this point.
  const bool namesFit = (poe.empty() || scIsPathText(poe)) && (program.empty() || scIsPathText(program)) &&
                        scIsPathText(target) && scIsOperandText(value);
  if (!getKeyWordsIf() || !getCompilerIf()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "compiler objects inaccessible");
    *pdwRet = kScInternal;
    return S_OK;
  }
  // A POE parameter needs a program to hold the call, and without a POE there is only a plain
  // assignment to the target, so an output makes no sense there.
  if (!namesFit || (!poe.empty() && program.empty()) || (poe.empty() && !bInput)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid argument");
    *pdwRet = kScRetInvalidArgument;
    return S_OK;
  }
  const bool il = dwLanguage == kScLanguageIL;
  if (!poe.empty()) return checkPOEParameterAssigment(poe, program, target, value, bInput, il, pdwRet);
  return checkVariableAssignment(program, target, value, il, pdwRet);
}

HRESULT CSymbolChecker::checkPOEParameterAssigment(const String& poe, const String& program, const String& param,
                                                   const String& value, bool input, bool il, DWORD* pdwRet) {
  TraceCtx ctx(kPoeSource, "CSymbolChecker::checkPOEParameterAssigment");
  bool userType = false;
  bool valid = false;
  LONG kind = 0;
  // Finds out whether the name is a user type and which kind of POE it is; the kind decides the
  // form of the call below.
  const HRESULT hr = isValidPOE(program, poe, userType, valid, kind, pdwRet);
  bool taken = false;
  // Made only to learn whether the value can be taken as an operand; the program below uses the
  // value's text.
  const ScParamEntry entry(String(), value, taken, 0, getKeyWordsIf(), getStab(SyStSymbTable::kStabStandard));
  // A failed lookup, an invalid POE and an unusable value all end as kScRetNotFound with S_OK; the
  // HRESULT of isValidPOE is not passed on.
  if (FAILED(hr) || *pdwRet != 0 || !valid || !taken) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error: checking %s", poe.chars());
    *pdwRet = kScRetNotFound;
    return S_OK;
  }
  if (userType) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "only POEs can be checked: %s", poe.chars());
    *pdwRet = kScRetNoPOE;
    return S_OK;
  }
  const bool fb = kind == ST_KIND_FUNCBLOCK;
  const char* p = program.chars();
  String source;
  // A function block is called through an instance, so the program declares _scFB. Inputs are
  // bound with ":=" and outputs with "=>".
  if (fb) {
    source = input ? scSource("PROGRAM %s VAR _scFB : %s; END_VAR _scFB(%s:=%s); END_PROGRAM", p, poe.chars(),
                              param.chars(), value.chars())
                   : scSource("PROGRAM %s VAR _scFB : %s; END_VAR _scFB(%s=>%s); END_PROGRAM", p, poe.chars(),
                              param.chars(), value.chars());
  } else if (input) {
    source = scSource("PROGRAM %s %s(%s:=%s); END_PROGRAM", p, poe.chars(), param.chars(), value.chars());
  } else if (kind == ST_KIND_FUNCTION) {
    // The output of a function is its return value, so the parameter name plays no part: the
    // result is stored in the value, in ST for instance as "x := poe();".
    source = il ? scSource("{ Language:=IL; } PROGRAM %s\n %s(\n)\n ST %s\n END_PROGRAM", p, poe.chars(), value.chars())
                : scSource("{ Language:=ST; } PROGRAM %s %s := %s(); END_PROGRAM", p, value.chars(), poe.chars());
  } else {
    source = scSource("PROGRAM %s %s(%s=>%s); END_PROGRAM", p, poe.chars(), param.chars(), value.chars());
  }
  HRESULT result = internalCheckAssignment(source, String(), nullptr, kAskedNone, 0, pdwRet);
  // Only an input is tried again, since an output needs a variable that can be written. The mask
  // compares the low word alone, whatever component the code carries.
  if (!input || (*pdwRet & 0xFFFF) != kScLowNotFound) return result;
  // The value may name a type: the parameter then takes a variable of it.
  source = fb ? scSource("PROGRAM %s VAR _scDummy : %s; _scFB : %s; END_VAR _scFB(%s:=_scDummy); END_PROGRAM", p,
                         value.chars(), poe.chars(), param.chars())
              : scSource("PROGRAM %s VAR _scDummy : %s; END_VAR %s(%s:=_scDummy); END_PROGRAM", p, value.chars(),
                         poe.chars(), param.chars());
  // The result of the second compile replaces that of the first.
  return internalCheckAssignment(source, String(), nullptr, kAskedNone, 0, pdwRet);
}

HRESULT CSymbolChecker::checkVariableAssignment(const String& program, const String& target, const String& value,
                                                bool il, DWORD* pdwRet) {
  *pdwRet = kScRetInternal;
  // Without a program the statement is compiled bare; with one it is wrapped in a function block
  // of that name.
  const bool unit = !program.empty();
  String source = scSource("{ Language:=%s; } ", il ? "IL" : "ST");
  if (unit) source += scSource("FUNCTION_BLOCK %s ", program.chars());
  source += il ? scSource("LD %s\n ST %s\n", value.chars(), target.chars())
               : scSource("%s:=%s;", target.chars(), value.chars());
  if (unit) source += " END_FUNCTION_BLOCK";
  // Each piece was cut to the length limit on its own, but the joined text may be longer; this
  // passes it through the same limit.
  source = scSource("%s", source.chars());
  HRESULT hr = internalCheckAssignment(source, String(), nullptr, kAskedNone, 0, pdwRet);
  // The second try needs a VAR section, so it is made only inside a unit. For target x and value
  // int it declares _scDummy2:int and compiles x:=_scDummy2, which tells whether a variable of
  // that type fits.
  if (!unit || (*pdwRet & 0xFFFF) != kScLowNotFound) return hr;
  // The value may name a type: the target then takes a variable of it.
  source = il ? scSource("{ Language:=IL; } FUNCTION_BLOCK %s VAR _scDummy2:%s; END_VAR LD _scDummy2\n ST %s\n "
                         "END_FUNCTION_BLOCK",
                         program.chars(), value.chars(), target.chars())
              : scSource("FUNCTION_BLOCK %s VAR _scDummy2:%s; END_VAR %s:=_scDummy2; END_FUNCTION_BLOCK",
                         program.chars(), value.chars(), target.chars());
  return internalCheckAssignment(source, String(), nullptr, kAskedNone, 0, pdwRet);
}

// ---- the compile of a check program ----

HRESULT CSymbolChecker::internalCheckAssignment(const String& source, const String& askedName, String* pText,
                                                LONG askedParam, LONG flag, DWORD* pdwRet) {
  // Compiles the program and reads the outcome from the messages gathered in a sink. *pdwRet holds
  // kScRetInternal until the compile call succeeds, so the early returns below report an internal
  // error.
  TraceCtx ctx(kPoeSource, "CSymbolChecker::internalCheckAssignment");
  *pdwRet = kScRetInternal;
  CComQIPtr<IMC_ProjectNavigate> navigation(getContext());
  if (!navigation) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI on IMC_ProjectNavigate");
    return S_OK;
  }
  CComQIPtr<IMC_InternalSTCompiler> compiler(getCompilerIf().p);
  if (!compiler) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI on IMC_InternalSTCompiler");
    return S_OK;
  }
  CComObject<CScBuildErrDisp>* raw = nullptr;
  const DWORD noResult = 0;
  HRESULT hr = S_OK;
  // The lambda keeps the HRESULT in hr, because hostCall only tells that something went wrong;
  // E_FAIL covers the case where hr itself is no failure.
  if (hostCall(ctx, __LINE__, "CComObject<CScBuildErrDisp>::CreateInstance(&pCB)", noResult, [&] {
        hr = CComObject<CScBuildErrDisp>::CreateInstance(&raw);
        return hr;
      }) != 0)
    return FAILED(hr) ? hr : E_FAIL;
  // CreateInstance hands out an object with a reference count of 0; the smart pointer takes the
  // first reference and frees the sink at the end.
  CComPtr<CComObject<CScBuildErrDisp>> sink(raw);
  if (!sink) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "internal error creating CallBack-Object to compile expression");
    return S_OK;
  }
  // Preset to an error, so a compiler that returns without writing its result is not taken for a
  // success.
  DWORD compiled = kScInternal;
  if (hostCall(ctx, __LINE__, "spICompiler->CompileText(spIPrjNav, m_parentID(), strSource, m_spPrimaryStg, pCB, &dwRet)",
               noResult, [&] {
                 return compiler->CompileText(navigation, m_parentID, source.chars(), m_spPrimaryStg,
                                              static_cast<IMC_ErrorDisplay*>(sink.p), &compiled);
               }) == 0) {
    *pdwRet = 0;
    String localText;
    // Works on the caller's string directly, so text already in it counts as found. The local
    // string only gives the reference a target when no text was asked for.
    ScTypeReport report{askedName, askedParam, pText != nullptr ? *pText : localText};
    for (const CScBuildErrDisp::Message& message : sink->messages()) {
      // Every message is read, and a later one with a code replaces an earlier code, so the last
      // such message decides the result.
      if (const DWORD code = messageCode(message.number); code != 0) {
        *pdwRet = code;
      } else if (message.number >= kCpValueType && message.number <= kCpCallType) {
        // A flag other than 0 limits the reading to call reports; with 0 all four kinds are read.
        if (pText != nullptr && (flag == 0 || message.number == kCpCallType)) report.take(message.number, message.text);
      } else if (message.number < kCpFirstIgnored) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "unhandled error: %d", static_cast<int>(message.number));
      }
    }
    // A name was asked for but no report mentioned it. An error code from the messages takes
    // precedence over this one.
    if (pText != nullptr && !askedName.empty() && pText->empty() && *pdwRet == 0) *pdwRet = kScRetNotFound;
  }
  // Covers a compile that failed without any message that sets a code. A result whose high word is
  // 0 gets 0xBE040000 added, and one that already has a high word is passed on unchanged.
  if (*pdwRet == 0 && ((compiled & 0xFFFF) == kScLowCompileErrors || compiled == kScInternal))
    *pdwRet = (compiled & kScHighWord) != 0 ? compiled : compiled | kScCodeBase;
  return S_OK;
}
