// SyStSymbTable: type texts, assignment checks and new element counts of array system
// variables.
#include <cstdio>
#include <cctype>
#include <cstring>
#include <string>

#include "base/st/stsymtab/st_typenode.h"
#include "base/st/symacc/conv/sy_decodehlp.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "base/st/symacc/conv/sy_variant_convert.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "hostif/project_services.h"
#include "platform/com_ptr.h"
#include "platform/taskmem.h"
#include "platform/text.h"

namespace {

// A bad count, a value that is not an array and a missing constant element all return this one
// code.
constexpr DWORD kIncompatibleCount = SY_CONV_FORMAT;  // 29
constexpr DWORD kNotAnEnumValue = 33;
// The low 16 bits are clear, so a short code below kShortCodeLimit can be OR-ed in without losing
// anything.
constexpr DWORD kComponentBits = 0xBE040000;
constexpr DWORD kShortCodeLimit = 0x10000;
// Where the object type's own name starts in an installed type's name ("TO_TempCtrl.3.1").
constexpr const char* kObjectTypePrefix = "TO";

std::string lowerCase(std::string text) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
  // plain char above 0x7F can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Descriptor classes a type text leaves alone: program units and other user types.
bool keepsClass(LONG dscClass) {
  return dscClass == CSySymbolDescr::kClassProgramUnit || dscClass == CSySymbolDescr::kClassUserType;
}

// The start of the trailing run of bound groups "[l..u]" of text, or -1 when it has none.
int trailingBoundsStart(const String& text) {
  // Reads backwards, one group per pass. In "REAL[0..3][1..2]" the first pass sets start to 10 and
  // the second to 4, which is returned. "STRING[80]" gives -1, because no two dots stand before
  // its digits.
  int end = text.length();
  int start = -1;
  while (end > 0 && text[end - 1] == ']') {
    int i = end - 2;
    int digits = 0;
    while (i >= 0 && text[i] >= '0' && text[i] <= '9') --i, ++digits;
    // The test i < 2 comes before the reads of text[i] and text[i - 1], and it also leaves i at 0
    // or more after the step over the dots.
    if (digits == 0 || i < 2 || text[i] != '.' || text[i - 1] != '.') break;
    i -= 2;
    digits = 0;
    while (i >= 0 && text[i] >= '0' && text[i] <= '9') --i, ++digits;
    if (digits == 0 || i < 0 || text[i] != '[') break;
    start = i;
    end = i;
  }
  return start;
}

String boundsText(LONG lower, LONG upper) {
  char buffer[40];
  // A 32-bit number takes at most 11 characters, so the longest result is 27 bytes with the
  // terminator and fits the buffer.
  std::snprintf(buffer, sizeof buffer, "[%ld..%ld]", static_cast<long>(lower), static_cast<long>(upper));
  return String(buffer);
}

}  // namespace

// Appends the type's text by walking the type tree. The last three parameters are shared by the
// whole recursion: state decides whether a nested type may still set typeWord, and dscClass is set
// on the way back up, so the outer type overrides the inner one unless keepsClass holds. An array
// of four INT gives "INT[0..3]", and a structure gives "(INT, REAL)". A type without a node
// returns false and leaves everything unchanged.
bool SyStSymbTable::buildTypeText(StTypeID type, String& text, DWORD& typeWord, LONG& dscClass, LONG& state) const {
  const StSyBaseTypeNode* node = nodeOf(type);
  if (node == nullptr) return false;
  String piece;
  switch (node->getKind()) {
    case ST_TYPE_STD:
      // Only the type itself or the element of a single outer array sets the type word. Moving on
      // to TT_WORD_FIXED keeps later types from overwriting it.
      if (state == TT_INITIAL || state == TT_IN_ARRAY) {
        typeWord = ST_TS_ELEMENTARY | static_cast<DWORD>(node->getStdCode());
        state = TT_WORD_FIXED;
      }
      // A text that is exactly "TASK" is replaced by the type's name instead of being extended
      // with it.
      if (text == "TASK") text = "";
      piece = typeSpecToName(ST_TS_ELEMENTARY | static_cast<DWORD>(node->getStdCode()));
      if (dscClass == CSySymbolDescr::kClassNone) dscClass = CSySymbolDescr::kClassValue;
      break;
    case ST_TYPE_ENUM:
      piece = "enum/";
      // The base type is written into piece, not text, so its name lands directly behind "enum/".
      // The class it may set is then overwritten by the enumeration's.
      buildTypeText(node->getBaseType(), piece, typeWord, dscClass, state);
      if (!keepsClass(dscClass)) dscClass = CSySymbolDescr::kClassEnum;
      break;
    case ST_TYPE_ARRAY:
      if (node->getSpecialCode() == ST_SPECIAL_STRING) {
        if (state == TT_INITIAL || state == TT_IN_ARRAY) {
          typeWord = ST_TS_STRING;
          state = TT_WORD_FIXED;
        }
        char name[32];
        std::snprintf(name, sizeof name, "STRING[%ld]", static_cast<long>(getStringLength(type)));
        piece = name;
        if (dscClass == CSySymbolDescr::kClassNone) dscClass = CSySymbolDescr::kClassValue;
        break;
      } else {
        LONG lower = 0, upper = 0;
        getArrayBounds(type, lower, upper);
        piece = boundsText(lower, upper);
        // Text that already ends in bounds takes these at once. The emptied piece then keeps the
        // code at the end from adding them a second time.
        if (text.length() > 0 && text.lastChar() == ']') {
          text += piece;
          piece = "";
        }
        // One array level still lets the element set the type word. From the second level on the
        // state is TT_IN_STRUCT, and the word stays as the caller passed it.
        state = state == TT_INITIAL ? TT_IN_ARRAY : TT_IN_STRUCT;
        // The element goes straight into text while this array's bounds wait in piece, which puts
        // the element's name before the bounds.
        buildTypeText(node->getElemType(), text, typeWord, dscClass, state);
        if (!keepsClass(dscClass)) dscClass = CSySymbolDescr::kClassArray;
      }
      break;
    case ST_TYPE_STRUCT:
    case ST_TYPE_FUNC: {
      state = TT_IN_STRUCT;
      piece = "(";
      bool first = true;
      for (StTypeID member : node->getPost()) {
        if (!first) piece += ", ";
        first = false;
        // Each member starts with an empty text, so the bounds of a member array are merged within
        // that member only, as in "(INT, REAL[0..3])".
        String memberText;
        buildTypeText(member, memberText, typeWord, dscClass, state);
        piece += memberText;
      }
      piece += ")";
      // After the members, so that a member array or enumeration does not decide the class.
      if (!keepsClass(dscClass)) dscClass = CSySymbolDescr::kClassStruct;
      break;
    }
    default: break;  // subranges add nothing
  }
  if (text.length() == 0 || text.lastChar() != ']') {
    text += piece;
    return true;
  }
  // The outer bounds of an array of arrays go in front of the inner ones.
  const int at = trailingBoundsStart(text);
  // For [0..3] of [1..2] of INT the inner call leaves "INT[1..2]". The start found is 3, and the
  // outer bounds go in there: "INT[0..3][1..2]".
  if (at >= 0) text = String(std::string(text.chars(), at).c_str()) + piece + (text.chars() + at);
  return true;
}

// Walks type, constant and value in parallel and returns 0 when the value is acceptable, otherwise
// the first code met. Aggregates recurse per element. At the leaves only enumerations and object
// references are examined; other standard types return 0 whatever the value holds.
DWORD SyStSymbTable::checkAssignCompatibility(StTypeID type, const StConstantVal* constant, const VARIANT& value,
                                              IUnknown* object, IUnknown* navigator) const {
  TraceCtx ctx(__FILE__, "SyStSymbTable::checkAssignCompatibility");
  const StSyBaseTypeNode* node = nodeOf(type);
  if (node == nullptr || constant == nullptr) return SY_CONV_INTERNAL;
  if (constant->getClass() == ST_CONST_STRUCT) {
    const bool isArray = node->getKind() == ST_TYPE_ARRAY;
    const LONG wanted = isArray ? getElemCount(type) : static_cast<LONG>(node->getPost().size());
    LONG lower = 0, upper = -1;
    // VT_ARRAY is tested first because parray is only meaningful with that flag set.
    if ((value.vt & VT_ARRAY) == 0 || FAILED(SafeArrayGetLBound(value.parray, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(value.parray, 1, &upper)))
      return kIncompatibleCount;
    // Both the constant and the value must have exactly the wanted count; for three elements,
    // bounds 0..2 and 1..3 both pass. The loop relies on this, since member is advanced once per
    // element with no end check of its own.
    if (constant->getElementCount() != wanted || upper - lower + 1 != wanted) return kIncompatibleCount;
    auto member = node->getPost().begin();
    for (LONG i = 0; i < wanted; ++i) {
      const StConstantVal* element = constant->getElement(static_cast<int>(i));
      if (element == nullptr) return kIncompatibleCount;
      VARIANT item;
      VariantInit(&item);
      // The constant's elements count from 0, but a SAFEARRAY may start at any lower bound, hence
      // lower + i.
      if (SyVariantConvert::SafeArrayGetElement(value.parray, lower + i, item) != SY_CONV_OK) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetElement");
        return SY_CONV_INTERNAL;
      }
      const StTypeID itemType = isArray ? node->getElemType() : *member++;
      const DWORD code = checkAssignCompatibility(itemType, element, item, object, navigator);
      // Cleared before the code is tested, so the element's copy is released on the failing path
      // too.
      VariantClear(&item);
      if (code != 0) return code;
    }
    return 0;
  }
  if (constant->getClass() != ST_CONST_STD) return 0;
  if (node->getKind() == ST_TYPE_ENUM) {
    VARIANT number;
    VariantInit(&number);
    // The converted number is a VT_I4, which owns no memory, so it needs no VariantClear.
    if (FAILED(VariantChangeType(&number, &value, 0, VT_I4))) return SY_CONV_WRONG_TYPE;
    return getEnumEntryByValue(type, number.lVal).isValid() ? 0 : kNotAnEnumValue;
  }
  if (node->getStdCode() != ST_ANYOBJECT) return 0;
  if (value.vt != VT_BSTR) return kSyRetWrongType;
  // The first call only measures and the second fills the buffer. With an explicit length no
  // terminator is counted. An empty or null BSTR has length 0, which makes the function return 0
  // and leaves name empty.
  const int length = WideCharToMultiByte(CP_ACP, 0, value.bstrVal, static_cast<int>(SysStringLen(value.bstrVal)),
                                         nullptr, 0, nullptr, nullptr);
  std::string name(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, value.bstrVal, static_cast<int>(SysStringLen(value.bstrVal)), name.data(), length,
                      nullptr, nullptr);
  // The nil name refers to no object, so it is accepted before any lookup through the host.
  if (name == CSyDecodeHelper::kNilTOName) return 0;
  GUID objectID{};
  const DWORD code = CSyDecodeHelper::getTOID(String(name.c_str()), objectID, object, navigator);
  // Short codes get the component bits, so 5 becomes 0xBE040005; codes from 0x10000 up are passed
  // on unchanged.
  if (code != 0) return code < kShortCodeLimit ? (code | kComponentBits) : code;
  return checkObjectType(type, objectID, navigator);
}

// Goes from object ID to type ID to type name, asking the same navigator for two different
// interfaces. A navigator that lacks either one gives kSyRetFailed.
DWORD SyStSymbTable::objectTypeName(const GUID& objectID, IUnknown* navigator, std::string& name) {
  TraceCtx ctx(__FILE__, "SyStSymbTable::checkAssignCompatibility");
  CComQIPtr<IMC_ProjectNavigate> project(navigator);
  if (!project) return kSyRetFailed;
  GUID typeID{};
  DWORD ret = 0;
  if (const DWORD code = hostCall(ctx, __LINE__, "spIProjNav->getTypeIDByObjectID(toID, &typeID, &dwRet)", ret,
                                  [&] { return project->getTypeIDByObjectID(objectID, &typeID, &ret); }))
    return code;
  CComQIPtr<IMC_InstallNavigate> install(navigator);
  if (!install) return kSyRetFailed;
  LPSTR text = nullptr;
  ret = 0;
  const DWORD code = hostCall(ctx, __LINE__, "spIInstNav->getTypeNameByID(typeID, &pName, &dwRet)", ret,
                              [&] { return install->getTypeNameByID(typeID, &text, &ret); });
  // The host's string is copied before it is freed; CoTaskMemFree accepts null. The name is
  // written even when the call failed, so callers must test the code first.
  name = text != nullptr ? text : "";
  CoTaskMemFree(text);
  return code;
}

DWORD SyStSymbTable::checkObjectType(StTypeID type, const GUID& objectID, IUnknown* navigator) const {
  std::string hostName;
  if (const DWORD code = objectTypeName(objectID, navigator, hostName); code != 0) return code;
  const size_t prefix = hostName.find(kObjectTypePrefix);
  // "TO_TempCtrl.3.1" becomes "_tempctrl.3.1". A name without the prefix is used whole.
  const std::string name =
      lowerCase(prefix == std::string::npos ? hostName : hostName.substr(prefix + std::strlen(kObjectTypePrefix)));
  const StSyBaseSymbEntry* declaring = entryOf(getTypeRefIDByTypeID(type));
  // A type with no declaring entry sets no restriction, so the object is accepted.
  if (declaring == nullptr) return 0;
  if (declaring->getName() == nullptr) return kSyRetFailed;
  // The declared name is compared as stored and only has to occur somewhere in the host name:
  // "tempctrl" is found in "_tempctrl.3.1". Otherwise canAssignTO decides.
  if (name.find(declaring->getName()->chars()) != std::string::npos) return 0;
  switch (canAssignTO(declaring->getId(), name)) {
    case 0: return 0;
    case kTONotInRange: return kSyRetNotFoundSymbol;
    case kTOIncompatible: return kSyRetWrongType;
    default: return kSyRetFailed;
  }
}

// Gives the system variable at this address a new element count by pointing it to another array
// type; its present type is not edited. The lower bound stays, so lower 1 and count 5 give 1..5.
// Returns false when nothing fits.
bool SyStSymbTable::setArrayDimension(LONG address, LONG count) {
  if (count <= 0 || hasError()) return false;
  StRangeID vr, nr;
  getGlobalEntry(vr, nr);
  StSymbEntryIDVect ids;
  getEntryIDsOfKind(ids, ST_KIND_SYSVAR);
  const StSyBaseSymbEntry* variable = nullptr;
  for (StSymbEntryID id : ids) {
    const StSyBaseSymbEntry* e = entryOf(id);
    if (e != nullptr && e->getVR() == vr && e->getNR() == nr && e->getAddress() == address) {
      variable = e;
      break;
    }
  }
  // A variable with an initial constant keeps its type, because checkAssignCompatibility demands
  // equal element counts of the two.
  if (variable == nullptr || variable->getInitCID().isValid()) return false;
  const StSyBaseTypeNode* node = nodeOf(variable->getTypeID());
  // Strings are arrays by kind too, so they have to be excluded by their special code.
  if (node == nullptr || node->getKind() != ST_TYPE_ARRAY || node->getSpecialCode() == ST_SPECIAL_STRING) return false;
  LONG lower = 0, upper = 0;
  if (!getArrayBounds(variable->getTypeID(), lower, upper)) return false;
  // The array type entry refers to its element type's entry; one without answers itself.
  StSymbEntryID elemRef = getTypeEntry(variable->getTypeRef());
  if (elemRef == variable->getTypeRef()) elemRef = StSymbEntryID::invalid;
  StTypeID newType;
  // A matching array type is looked for first, so asking for the same size again does not add
  // another entry.
  StSymbEntryID typeEntry = findArrayTypeEntry(vr, nr, node->getElemType(), elemRef, lower, lower + count - 1, newType);
  if (!typeEntry.isValid()) {
    typeEntry = addArrayTypeEntry(nullptr, vr, nr, node->getElemType(), elemRef, lower, lower + count - 1,
                                  StSymbEntryID::invalid, false);
    newType = getEntryTypeID(typeEntry);
  }
  if (!typeEntry.isValid() || !newType.isValid()) return false;
  return setEntryType(variable->getId(), newType, typeEntry) == 0;
}
