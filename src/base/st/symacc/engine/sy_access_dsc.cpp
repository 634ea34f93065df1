// SymbolAccessImpl: the description of one symbol under the caller's mask, and the name and
// type code of a handle.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/table/sy_attribute_bits.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "base/st/symacc/conv/sy_variant_convert.h"
#include "co/trace/trace.h"

namespace {

// Stands for the type word until one is determined, and is what getTypeName returns when the mask
// does not ask for a type code.
constexpr StTypeSpec kUnknownWord = 0x101E;
// The type code that makes getEntryDescription derive the class from the symbol's kind instead of
// taking a plain value.
constexpr LONG kDscNotElementary = 30;
constexpr LONG kStringTypeCode = 100;
constexpr LONG kClassTask = 7;
// A short code, so it must be compared after syShortCode, as getVarDsc does.
constexpr DWORD kDscNoSysVar = 0x32;
constexpr const char* kTaskTypeName = "TASK";

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 0x7F may have.
void lowerInPlace(String& text) {
  std::string lower = text.chars();
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  text = lower.c_str();
}

// Relies on the order of the ST_KIND constants: a new kind placed between ST_KIND_FUNCTION and
// ST_KIND_TASK would count as a unit as well.
bool isDescribedUnitKind(LONG kind) { return kind >= ST_KIND_FUNCTION && kind <= ST_KIND_TASK; }

LONG entryKindOf(const StSyBaseSymbEntry* entry) { return entry == nullptr ? ST_KIND_NONE : entry->getKind(); }

}  // namespace

// Finds the symbol by name and passes it to the overload for entries. A mask that shares no bit
// with the owner's set returns 0 and leaves dsc as it was.
DWORD SymbolAccessImpl::getEntryDescription(DWORD mask, const char* name, CSySymbolDescr& dsc) {
  if ((mask & owner().getDscMaskSet()) == 0) return 0;
  stabs().resetScopes();
  OperandEntryAuto entry;
  const DWORD code = findMcSymbol(name, kLookupAll, entry, StRangeID::invalid, StRangeID::invalid, false,
                                  kLookupVisible, kAllStabs, false);
  // Both an operand and a zero code are required. A lookup error is reported as kSyShortNotFound
  // whatever its code; a missing operand despite code 0 becomes kSyRetNoOperand.
  if (entry.getOperand() == nullptr || code != 0) {
    TraceCtx ctx(__FILE__, "SymbolAccessImpl::getEntryDescription");
    traceAt(ctx, TRACE_ERROR, __LINE__, "symbol not found: %s", name != nullptr ? name : "");
    return code != 0 ? kSyShortNotFound : kSyRetNoOperand;
  }
  // Without kDscName in the mask the overload does not fetch a name, so the requested name, in
  // lower case, is the one that remains.
  dsc.m_name = name;
  return getEntryDescription(mask, entry, dsc);
}

// Fills the description in stages that build on each other: name and attributes, a provisional
// type code and class, their refinement for user types, comment and initial value, the owner's
// hook, and finally the type name. A failure on the way returns at once and leaves dsc partly
// filled. The final return value is the hook's code.
DWORD SymbolAccessImpl::getEntryDescription(DWORD mask, OperandEntry& entry, CSySymbolDescr& dsc) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getEntryDescription");
  if ((mask & owner().getDscMaskSet()) == 0) return 0;
  SyStSymbTable* table = stabs().getStab(entry.getStabNo());
  const StASMOperand* operand = entry.getOperand();
  if (table == nullptr || operand == nullptr) return kSyRetNoOperand;
  table->resolveOperandEntry(entry);
  if ((mask & kDscName) != 0) {
    const DWORD code = getOperandName(entry, dsc.m_name);
    if (code != 0) return code;
  }
  lowerInPlace(dsc.m_name);
  if ((mask & kDscAttributes) != 0 && !owner().getSymbolFlags(entry, dsc)) return kSyRetNoOperand;
  const StTypeID type = operand->getOperandType();
  // A direct operand has an elementary type, so its description is complete here; comment, initial
  // value, hook and getVarDsc are skipped. Attributes were already filled above.
  if (operand->getOperandKind() == ST_OPK_DIRECT) {
    const StTypeSpec word = SyStSymbTable::makeElemTypeWord(table->getStdTypeCode(type));
    dsc.m_dscClass = CSySymbolDescr::kClassValue;
    dsc.m_typeCode = getTypeCodeOfSpec(word);
    dsc.m_typeName = typeSpecToName(word);
    return 0;
  }
  dsc.m_typeCode = getTypeCodeOfSpec(SyStSymbTable::makeElemTypeWord(table->getStdTypeCode(type)));
  // An elementary type code means a plain value. For kDscNotElementary the kind of the symbol
  // entry decides, and kClassUserType is then narrowed by refineUserType.
  dsc.m_dscClass = dsc.m_typeCode == kDscNotElementary ? getDscClassOfTypeKind(entryKindOf(entry.getSymEntry()))
                                                       : CSySymbolDescr::kClassValue;
  if (dsc.m_dscClass == CSySymbolDescr::kClassUserType) refineUserType(mask, entry, *table, dsc);
  if ((mask & kDscComment) != 0 && table->getStabNo() == SyStabCont::kStandardStab) {
    getSysVarComment(entry, dsc.m_comment);
  }
  bool expandable = false;
  // An operand without a valid type skips the query and counts as not expandable.
  if (type.isValid() && !table->isExpandableType(type, expandable)) return kSyRetNoOperand;
  // A program unit: the variable's or the type's entry is a function, function block, program
  // or task.
  const bool programUnit = isDescribedUnitKind(entryKindOf(entry.getVarEntry())) ||
                           isDescribedUnitKind(entryKindOf(entry.getSymEntry()));
  // An initial value is given for variables of a single value; structures that can be expanded and
  // program units have none to show.
  if ((mask & kDscInitValue) != 0 && !expandable && !programUnit && entry.getVarEntry() != nullptr) {
    const StConstantVal* initial = table->getConstant(entry.getVarEntry()->getInitCID());
    if (initial != nullptr) {
      // Releases what the variant may still own before the conversion writes to it.
      VariantClear(&dsc.m_value1);
      SyVariantConvert::constVal2Variant(dsc.m_value1, false, initial, owner().getDecodeContext());
    }
  }
  // The hook may report kSyShortIncomplete. That code is passed through after the remaining steps,
  // so that markDscFailure can keep the record as far as it was filled.
  const DWORD hook = owner().fillInAttributes(mask, entry, dsc);
  if (hook != 0 && hook != kSyShortIncomplete) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Error fillInAttributes");
    return hook;
  }
  // False means that the type name is still open, as for an operand that is itself a user type. It
  // is then built here, and word is discarded so that m_typeCode keeps its refined value.
  if (getVarDsc(mask, entry, dsc)) return hook;
  dsc.m_typeName = "";
  DWORD word = kUnknownWord;
  getTypeName(mask, entry, dsc.m_typeName, dsc.m_dscClass, word);
  return hook;
}

// A user type refined by mask: an enumeration by its base type, an array by its element type,
// a structure as such.
DWORD SymbolAccessImpl::refineUserType(DWORD mask, OperandEntry& entry, SyStSymbTable& table, CSySymbolDescr& dsc) {
  const StTypeID type = entry.getOperand()->getOperandType();
  LONG base = kDscNotElementary;
  // On success the table stores the code of the base type in base, and the enumeration is reported
  // with that code.
  if (table.isEnumType(type, base)) {
    if ((mask & kDscTypeCode) != 0) dsc.m_typeCode = base;
    if ((mask & kDscClass) != 0) dsc.m_dscClass = CSySymbolDescr::kClassEnum;
  } else if (table.isArrayType(type)) {
    if ((mask & kDscTypeCode) != 0) {
      // An array of INT thus carries the code of INT, with the class saying that it is an array.
      dsc.m_typeCode = getTypeCodeOfSpec(SyStSymbTable::makeElemTypeWord(table.getStdTypeCode(table.getArrayElemType(type))));
    }
    if ((mask & kDscClass) != 0) dsc.m_dscClass = CSySymbolDescr::kClassArray;
  } else if (table.isStructType(type)) {
    if ((mask & kDscTypeCode) != 0) dsc.m_typeCode = kDscNotElementary;
    if ((mask & kDscClass) != 0) dsc.m_dscClass = CSySymbolDescr::kClassStruct;
  }
  return 0;
}

// Refines the class of a variable and names its type. It returns false when there is no table or
// operand, or when the operand is a user type, and leaves the type name to getEntryDescription.
bool SymbolAccessImpl::getVarDsc(DWORD mask, OperandEntry& entry, CSySymbolDescr& dsc) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getVarDsc");
  DWORD address = 0;
  // A missing address is not fatal: it is needed just for the permitted values below, and
  // kDscNoSysVar is not even traced.
  const DWORD code = getSymbolAddr(entry, address);
  if (code != 0 && syShortCode(code) != kDscNoSysVar) traceAt(ctx, TRACE_ERROR, __LINE__, "invalid od - adr not found");
  SyStSymbTable* table = stabs().getStab(entry.getStabNo());
  const StASMOperand* operand = entry.getOperand();
  if (table == nullptr || operand == nullptr || table->isUserTypeOperand(operand)) return false;
  const StTypeID type = operand->getOperandType();
  if ((mask & kDscClass) != 0 && dsc.m_dscClass == CSySymbolDescr::kClassValue) {
    CSymAccInterface* varCont = stabs().getVarCont(entry.getStabNo());
    std::list<LONG> permitted;
    if (table->isArrayType(type)) {
      // The table counts a string as an array, so this test has to come first for strings to keep
      // the class of a plain value.
      if (table->isStringType(type)) {
        dsc.m_typeCode = kStringTypeCode;
      } else {
        dsc.m_dscClass = CSySymbolDescr::kClassArray;
      }
    } else if (table->isStructType(type) || table->isFuncBlockEntry(operand->getID())) {
      dsc.m_dscClass = CSySymbolDescr::kClassStruct;
    } else if (table->isEnumType(type) ||
               (code == 0 && varCont != nullptr && varCont->getPermittedValues(static_cast<LONG>(address), permitted))) {
      dsc.m_dscClass = CSySymbolDescr::kClassEnum;
    } else if (table->isTaskOperand(entry)) {
      dsc.m_attributes |= SY_ATTR_TASK;
      dsc.m_dscClass = kClassTask;
      dsc.m_typeName = kTaskTypeName;
      // Returning here keeps the fixed type name, which getTypeName would replace.
      return true;
    }
  }
  // A name containing '%' keeps the type code set before this call, and no type name is looked up.
  if (std::strchr(dsc.m_name.chars(), '%') != nullptr) return true;
  DWORD word = kUnknownWord;
  getTypeName(mask, entry, dsc.m_typeName, dsc.m_dscClass, word);
  dsc.m_typeCode = getTypeCodeOfSpec(static_cast<StTypeSpec>(word));
  return true;
}

// Type text, word and class are produced together by buildTypeText, and the parts the mask does
// not ask for are withdrawn at the end. dscClass is both input and output.
void SymbolAccessImpl::getTypeName(DWORD mask, OperandEntry& entry, String& name, LONG& dscClass, DWORD& typeWord) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getTypeName");
  if ((mask & (kDscTypeName | kDscClass | kDscTypeCode)) == 0) return;
  SyStSymbTable* table = stabs().getStab(entry.getStabNo());
  if (table == nullptr || entry.getOperand() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no actual stab set");
    return;
  }
  // The type text and word from the type itself; a type declared by a user type keeps that
  // type's name.
  const LONG before = dscClass;
  String text;
  LONG state = SyStSymbTable::TT_INITIAL;
  // A failure is merely traced; the steps below go on with whatever text and word there are.
  if (!table->buildTypeText(entry.getOperand()->getOperandType(), text, typeWord, dscClass, state)) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "can not get type info");
  }
  // An enumeration's word is that of its base type.
  LONG base = kDscNotElementary;
  if (table->isEnumType(entry.getOperand()->getOperandType(), base)) {
    typeWord = SyStSymbTable::makeElemTypeWord(base);
  }
  const StSyBaseSymbEntry* declaring = entry.getSymEntry();
  name = declaring != nullptr && declaring->getKind() == ST_KIND_USERTYPE && declaring->getName() != nullptr
             ? *declaring->getName()
             : text;
  // The class found by buildTypeText is accepted when the caller had none yet and asked for it;
  // otherwise the caller's class is restored.
  if (!(before == CSySymbolDescr::kClassNone && (mask & kDscClass) != 0)) dscClass = before;
  if ((mask & kDscTypeName) == 0) name = "";
  if ((mask & kDscTypeCode) == 0) typeWord = kUnknownWord;
}

// A bad handle is reported in *result with S_OK, while null pointers and lack of memory give a
// failing HRESULT. On the early exits *name is not written, so read it after S_OK with a zero
// result.
HRESULT SymbolAccessImpl::getSymbolName(const VARIANT& handle, DWORD* typeCode, LPSTR* name, DWORD* result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getSymbolName");
  if (typeCode == nullptr || name == nullptr || result == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "pointer error");
    return E_POINTER;
  }
  *typeCode = kDscNotElementary;
  *result = 0;
  SySymbHdl decoded(handle, &stabs());
  if (decoded.getStatus() != 0) {
    *result = syWidened(decoded.getStatus());
    return S_OK;
  }
  SyStSymbTable* table = decoded.getTable();
  const StASMOperand* operand = decoded.peekOperand();
  if (table == nullptr || operand == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "can not get standard stab");
    *result = kSyRetFailed;
    return S_OK;
  }
  // The symbol ID takes precedence, and the operand's own ID is the fallback when there is none.
  const StSymbEntryID id = operand->getSymID().isValid() ? operand->getSymID() : operand->getID();
  *typeCode = static_cast<DWORD>(getTypeCodeOfSpec(table->getEntryTypeWord(id)));
  *name = taskMemCopy(table->getOperandName(operand));
  if (*name == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error comStrCpy");
    *result = kSyRetFailed;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
