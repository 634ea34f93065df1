// SyStSymbTable: initial values of entries, operands and members, new variable and
// system-variable entries, and the check of a technology-object type name against a TO type.
#include <string>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_constlayout.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "base/st/symacc/conv/sy_variant_convert.h"
#include "base/str/std_regex.h"
#include "co/trace/trace.h"

namespace {

// Equal values, whether either constant may be shared or not.
bool sameValue(const StConstantVal& a, const StConstantVal& b) {
  return equalConstantVal(*a.cloneShared(false), *b.cloneShared(false));
}

}  // namespace

// ---- reading

const StConstantVal* SyStSymbTable::initValueOf(const StSyBaseSymbEntry* entry) const {
  // Accepts a null entry, so lookups by id can be passed straight in; null then means either no
  // entry or no initial value.
  return entry != nullptr ? getConstant(entry->getInitCID()) : nullptr;
}

// Reports a null value as SY_CONV_INTERNAL, which lets callers hand over a part that was not found
// without testing it. With plain set, object and project are not used.
DWORD SyStSymbTable::convertInitValue(const StConstantVal* value, VARIANT& out, bool plain, IUnknown* object,
                                      IUnknown* project) {
  if (value == nullptr) return SY_CONV_INTERNAL;
  return plain ? SyVariantConvert::constVal2Variant(out, value)
               : SyVariantConvert::constVal2Variant(out, false, value, object, project);
}

// Converts an entry's initial value, or the default of its type if it has none. With element set,
// the value must be a structure and its component at index is converted instead.
bool SyStSymbTable::getInitValueVariant(StSymbEntryID id, VARIANT& out, bool element, LONG index, IUnknown* object,
                                        IUnknown* project) const {
  const StSyBaseSymbEntry* entry = entryOf(id);
  if (entry == nullptr) return false;
  const StConstantVal* value = initValueOf(entry);
  // A stand-in default, released only after the conversion has copied it.
  StConstantValPtr standIn;
  if (value == nullptr) {
    standIn = newConstantOfType(entry->getTypeID(), entry->getKind() == ST_KIND_SYSVAR);
    value = standIn.get();
  }
  if (value == nullptr) return false;
  if (element) {
    if (value->getClass() != ST_CONST_STRUCT) return false;
    value = value->getElement(static_cast<int>(index));
  }
  return convertInitValue(value, out, false, object, project) == SY_CONV_OK;
}

// Cuts out the part of a constant at a given position and type, or returns null if there is none.
// The result is a separate copy that the caller owns.
StConstantValPtr SyStSymbTable::partAt(const StConstantVal& whole, LONG position, bool countMode, StTypeID type) const {
  // Positions count from the value's own start; the stored value keeps its addresses.
  StConstantValPtr copy = whole.clone();
  copy->setAddress(0);
  // Elements get their addresses afresh from a base of 0, which has to happen before the search
  // because findConstantAt goes by those positions.
  layoutElements(*copy, types(), countMode);
  const StConstantVal* part = findConstantAt(copy.get(), types(), countMode, position, type, 0);
  // The part found lies inside the local copy, which is destroyed on return, so it is cloned.
  return part != nullptr ? part->clone() : nullptr;
}

// Finds the value an operand starts with, taking the first source that exists: the technology
// object's values for a system variable, the symbol's own constant, the constant of its type
// entry, and finally a default if withDefault is set.
StConstantValPtr SyStSymbTable::operandInitPart(const StASMOperand* operand, bool withDefault) const {
  if (operand == nullptr) return nullptr;
  StSymbEntryID id = operand->getSymID();
  // A constant operand names its symbol through its constant element, not through the operand's
  // own symbol id.
  if (operand->getStorageClass() == ST_OPS_CONST) {
    const StConstantElem* element = operand->getConstElem();
    if (element == nullptr) return nullptr;
    id = element->getSymbolID();
  }
  const StSyBaseSymbEntry* entry = entryOf(id);
  if (entry == nullptr) return nullptr;
  const bool sysVar = getTableMode() != 0 && isSysVarOperand(operand);
  const StConstantVal* value = initValueOf(entry);
  LONG position = operand->getFixOff();
  if (sysVar) {
    // The technology object's own start values win over the declaration; they cover all its
    // system variables, so the variable is found at its address.
    const StConstantVal* objectValues = initValueOf(entryOf(operand->getOwnerID()));
    if (objectValues != nullptr) {
      value = objectValues;
      // The object's value spans all variables, so the offset inside the variable is added to the
      // variable's address: offset 4 in a variable at address 40 is looked up at 44.
      position += entry->getAddress();
    }
  }
  // Once a value exists its result is final: if no part fits the position and type, null is
  // returned and the type's constant is not tried.
  if (value != nullptr) return partAt(*value, position, sysVar, operand->getOperandType());
  const StConstantVal* typeValue = initValueOf(entryOf(entry->getTypeRef()));
  if (typeValue != nullptr) return partAt(*typeValue, operand->getFixOff(), sysVar, operand->getOperandType());
  return withDefault ? newConstantOfType(operand->getOperandType(), sysVar) : nullptr;
}

bool SyStSymbTable::getOperandInitValue(const StASMOperand* operand, VARIANT& out, IUnknown* object,
                                        IUnknown* project) const {
  // Asks for a default, so an operand with a known symbol but no declared value still converts;
  // the text form below passes false and fails in that case.
  const StConstantValPtr part = operandInitPart(operand, true);
  return convertInitValue(part.get(), out, false, object, project) == SY_CONV_OK;
}

bool SyStSymbTable::getOperandInitValueText(const StASMOperand* operand, String& out, bool withType, IUnknown* object,
                                            IUnknown* project) const {
  const StConstantValPtr part = operandInitPart(operand, false);
  return part != nullptr &&
         SyVariantConvert::constVal2Variant(out, part.get(), withType, object, project) == SY_CONV_OK;
}

bool SyStSymbTable::getEntryInitValueText(StSymbEntryID id, String& out, bool withType, IUnknown* object,
                                          IUnknown* project) const {
  // Looks at the entry's own constant alone, without falling back to its type or a default as the
  // operand methods do.
  const StConstantVal* value = initValueOf(entryOf(id));
  return value != nullptr && SyVariantConvert::constVal2Variant(out, value, withType, object, project) == SY_CONV_OK;
}

bool SyStSymbTable::hasInitValue(StSymbEntryID id) const { return initValueOf(entryOf(id)) != nullptr; }

DWORD SyStSymbTable::getTaskVarInitValueText(StSymbEntryID id, String& out, bool withType) const {
  const StSyBaseSymbEntry* var = entryOf(id);
  if (var == nullptr) return kMemberVarNotFound;
  if (var->getKind() != ST_KIND_TASKVAR) return kMemberWrongKind;
  if (const StConstantVal* value = initValueOf(var); value != nullptr)
    return SyVariantConvert::constVal2Variant(out, value, withType);
  // A variable without its own constant is shown with its members' declared values or defaults.
  // The structure is temporary and is not stored.
  const StConstantValPtr members = memberValues(*var, nullptr, nullptr);
  if (members == nullptr) return SY_CONV_INTERNAL;
  return SyVariantConvert::constVal2Variant(out, members.get(), withType);
}

// ---- members of task variables

DWORD SyStSymbTable::memberPair(StSymbEntryID variable, StSymbEntryID member, const StSyBaseSymbEntry*& var,
                                const StSyBaseSymbEntry*& memb) const {
  // Shared precondition check of the member methods: looks up both entries and requires the first
  // to be a task variable. 0 means both pointers are set; on any other code they must not be used.
  var = entryOf(variable);
  if (var == nullptr) return kMemberVarNotFound;
  if (var->getKind() != ST_KIND_TASKVAR) return kMemberWrongKind;
  memb = entryOf(member);
  if (memb == nullptr) return SY_CONV_INTERNAL;
  return 0;
}

// Identifies a component by address, not by index, since members are matched to a structure
// constant through the address of their entry. The pointer stays owned by value and is writable,
// which setMemberInitValue uses to change it in place.
StConstantVal* SyStSymbTable::elementAtAddress(const StConstantVal& value, LONG address) {
  for (int i = 0; i < value.getElementCount(); ++i) {
    StConstantVal* element = value.getElement(i);
    if (element != nullptr && element->getAddress() == address) return element;
  }
  return nullptr;
}

// Reads a member's initial value as seen by this variable. With changedOnly, a value equal to the
// declared one is reported as kMemberUnchanged and out is not filled.
DWORD SyStSymbTable::getMemberInitValue(StSymbEntryID variable, StSymbEntryID member, VARIANT& out, bool changedOnly,
                                        bool plain, IUnknown* object, IUnknown* project) const {
  const StSyBaseSymbEntry* var = nullptr;
  const StSyBaseSymbEntry* memb = nullptr;
  if (const DWORD code = memberPair(variable, member, var, memb); code != 0) return code;
  if (memb->getKind() != ST_KIND_SYSVAR) return kMemberWrongKind;
  const StConstantVal* declared = initValueOf(memb);
  const StConstantVal* whole = initValueOf(var);
  if (whole == nullptr) {
    // A variable without its own constant has not overridden any member, so there is nothing
    // changed to report.
    if (changedOnly) return kMemberUnchanged;
    StConstantValPtr standIn;
    if (declared == nullptr) standIn = newConstantOfType(memb->getTypeID(), false);
    return convertInitValue(declared != nullptr ? declared : standIn.get(), out, plain, object, project);
  }
  if (whole->getClass() != ST_CONST_STRUCT) return SY_CONV_INTERNAL;
  const StConstantVal* element = elementAtAddress(*whole, memb->getAddress());
  if (element == nullptr) return SY_CONV_INTERNAL;
  if (changedOnly) {
    // A member with no declared value is compared with zero, so an element of 0 counts as
    // unchanged and one of 5 as changed.
    const bool same = declared != nullptr ? sameValue(*element, *declared) : element->isZero();
    if (same) return kMemberUnchanged;
  }
  return convertInitValue(element, out, plain, object, project);
}

DWORD SyStSymbTable::getMemberInitValueByName(StSymbEntryID variable, std::string_view name, VARIANT& out,
                                              bool changedOnly, bool plain, IUnknown* object,
                                              IUnknown* project) const {
  StSymbEntryID member;
  if (const DWORD code = memberOfVariable(variable, name, member); code != 0) return code;
  return getMemberInitValue(variable, member, out, changedOnly, plain, object, project);
}

// Searches the name through the variable's type entry. The kind of the variable is not tested
// here; the by-name callers get that from memberPair in the method they go on to.
DWORD SyStSymbTable::memberOfVariable(StSymbEntryID variable, std::string_view name, StSymbEntryID& member) const {
  const StSyBaseSymbEntry* var = entryOf(variable);
  if (var == nullptr) return kMemberVarNotFound;
  return getMemberIDByName(var->getTypeRef(), name, member);
}

// ---- changing

DWORD SyStSymbTable::setMemberInitValue(StSymbEntryID variable, StSymbEntryID member, const VARIANT& value,
                                        IUnknown* object, IUnknown* project) {
  // Converts the value to the member's type first, so a failed conversion leaves the table
  // untouched. Then it either overwrites the component in the variable's constant or, for the
  // first override, has storeMemberValues build that constant.
  const StSyBaseSymbEntry* var = nullptr;
  const StSyBaseSymbEntry* memb = nullptr;
  if (const DWORD code = memberPair(variable, member, var, memb); code != 0) return code;
  const LONG code = getStdTypeCode(memb->getTypeID());
  // Codes from ST_ANYTYPE upwards are all converted under ST_ANYTYPE; lower codes keep their own
  // type.
  StStdConstantVal fresh(code < ST_ANYTYPE ? code : ST_ANYTYPE, false);
  if (const DWORD converted = SyVariantConvert::variant2ConstVal(value, false, &fresh, object, project); converted != 0)
    return converted;
  StConstantVal* whole = getConstant(var->getInitCID());
  if (whole != nullptr) {
    StConstantVal* element = elementAtAddress(*whole, memb->getAddress());
    if (element == nullptr) return SY_CONV_INTERNAL;
    // Compared with the variable's current value, not the declared one, so setting a member back
    // to its declared value is a real change here.
    if (sameValue(*element, fresh)) return kMemberUnchanged;
    return element->assign(&fresh) == 0 ? DWORD{0} : DWORD{SY_CONV_INTERNAL};
  }
  return storeMemberValues(*var, *memb, fresh);
}

// Builds a complete structure constant for a variable. If memb is given, that member takes a copy
// of fresh, which must then not be null; other members take their declared value, or a default of
// their type.
StConstantValPtr SyStSymbTable::memberValues(const StSyBaseSymbEntry& var, const StSyBaseSymbEntry* memb,
                                            const StConstantVal* fresh) const {
  StRangeID vr, nr;
  bool structured = false;
  if (!getMemberRange(var.getId(), vr, nr, structured)) return nullptr;
  StSymbEntryIDVect ids;
  getEntryIDsInRange(ids, vr, nr, false);
  auto elements = std::make_unique<StConstList>();
  for (StSymbEntryID id : ids) {
    const StSyBaseSymbEntry* each = entryOf(id);
    if (each == nullptr) continue;
    const StConstantVal* own = initValueOf(each);
    StConstantValPtr element = memb != nullptr && each->getId() == memb->getId() ? fresh->clone()
                               : own != nullptr ? own->clone()
                                                : newConstantOfType(each->getTypeID(), false);
    // One member without a value makes the whole build fail, so a structure with gaps is never
    // returned.
    if (element == nullptr) return nullptr;
    // elementAtAddress later finds the component by this address, so it must match the member's
    // entry.
    element->setAddress(each->getAddress());
    elements->push_back(std::move(element));
  }
  return std::make_unique<StStructConstantVal>(var.getTypeID(), std::move(elements), false);
}

DWORD SyStSymbTable::storeMemberValues(const StSyBaseSymbEntry& var, const StSyBaseSymbEntry& memb,
                                       const StConstantVal& fresh) {
  const StConstantVal* declared = initValueOf(&memb);
  // A value that equals the declared one, or zero where none is declared, needs no constant, and
  // the variable stays without one.
  if (declared != nullptr ? sameValue(*declared, fresh) : fresh.isZero()) return kMemberUnchanged;
  StConstantValPtr whole = memberValues(var, &memb, &fresh);
  if (whole == nullptr) return SY_CONV_INTERNAL;
  const StConstEntryID cid = constants().insert(whole);
  StSyBaseSymbEntry* target = mutableEntryOf(var.getId());
  if (!cid.isValid() || target == nullptr) return SY_CONV_INTERNAL;
  // The link is set last, after the insertion has given a valid id, so a failure leaves the
  // variable as it was.
  target->setInitCID(cid);
  return 0;
}

DWORD SyStSymbTable::setMemberInitValueByName(StSymbEntryID variable, std::string_view name, const VARIANT& value,
                                              IUnknown* object, IUnknown* project) {
  StSymbEntryID member;
  if (const DWORD code = memberOfVariable(variable, name, member); code != 0) return code;
  return setMemberInitValue(variable, member, value, object, project);
}

// Detaches an entry's initial value. Returns false if the entry or the constant does not exist, or
// if the constant cannot be removed, in which case the entry keeps its link.
bool SyStSymbTable::removeInitValue(StSymbEntryID id) {
  StSyBaseSymbEntry* entry = mutableEntryOf(id);
  if (entry == nullptr) return false;
  const StConstantVal* value = getConstant(entry->getInitCID());
  if (value == nullptr) return false;
  // A shared constant may stand for other entries as well.
  if (!value->isShared() && constants().remove(entry->getInitCID()) != StSyConstValTable::REMOVED) return false;
  entry->setInitCID(StConstEntryID::invalid);
  return true;
}

// ---- new entries

StSymbEntryID SyStSymbTable::addVariableEntry(std::string_view name, StRangeID vr, StRangeID nr, LONG access,
                                              LONG address, StSymbEntryID typeEntry, StSymbEntryID unit) {
  // The type is checked before createEntry runs, so an unusable type entry leaves no half-filled
  // variable behind.
  const StTypeID type = getTypeIDOfEntry(typeEntry);
  if (hasError() || !type.isValid()) return StSymbEntryID::invalid;
  String text(std::string(name).c_str());
  StSyBaseSymbEntry* entry = nullptr;
  const StSymbEntryID id = createEntry(&text, vr, nr, ST_KIND_TASKVAR, entry);
  if (!id.isValid() || entry == nullptr) return StSymbEntryID::invalid;
  entry->setAccess(access);
  // An in/out variable is held by reference.
  if (access == ST_ACCESS_READWRITE) entry->setVarFlag(1);
  entry->setTypeID(type);
  entry->setTypeRef(typeEntry);
  entry->setAddress(address);
  entry->setUnitRef(unit);
  // The type entry is marked along with the variable that refers to it.
  if (getExportMarking()) {
    markEntry(id, false);
    markEntry(typeEntry, false);
  }
  return id;
}

// Adds a system variable of an elementary type to the member ranges of owner. Fails before
// creating anything if owner has no such ranges or the basic type gives no usable code.
StSymbEntryID SyStSymbTable::addSysVarEntry(std::string_view name, StSymbEntryID owner, StSymbEntryID toTypeRef,
                                            LONG basicType, LONG address, StSymbEntryID unit) {
  StRangeID vr, nr;
  bool structured = false;
  if (hasError() || !getMemberRange(owner, vr, nr, structured)) return StSymbEntryID::invalid;
  // The basic type is combined with the elementary flag to look up its code; results below 0 or
  // from ST_ANYTYPE upwards are refused.
  const LONG code = getTypeCode(ST_TS_ELEMENTARY | static_cast<StTypeSpec>(basicType));
  if (code < 0 || code >= ST_ANYTYPE) return StSymbEntryID::invalid;
  String text(std::string(name).c_str());
  StSyBaseSymbEntry* entry = nullptr;
  const StSymbEntryID id = createEntry(&text, vr, nr, ST_KIND_SYSVAR, entry);
  if (!id.isValid() || entry == nullptr) return StSymbEntryID::invalid;
  registerEntryInRanges(id);
  // For these elementary types the code itself serves as the type id, so no type entry is looked
  // up.
  entry->setTypeID(StTypeID{static_cast<DWORD>(code)});
  entry->setTOTypeRef(toTypeRef);
  entry->setAddress(address);
  entry->setUnitRef(unit);
  if (getExportMarking()) markEntry(id, false);
  return id;
}

// ---- technology-object types

DWORD SyStSymbTable::canAssignTO(StSymbEntryID toType, std::string_view typeName) const {
  // Returns 0 if the named type fits, otherwise a code for the step that failed: toType does not
  // resolve to a technology-object type, the name is not found in that type's ranges, or the types
  // have different bases.
  TraceCtx ctx(__FILE__, "SyStSymbTable::canAssignTO");
  const std::string name(typeName);
  const StSyBaseSymbEntry* resolved = entryOf(resolveTypeRef(toType));
  if (resolved == nullptr || resolved->getKind() != ST_KIND_TOTYPE) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "not a to-type-entry");
    return kTONotATOType;
  }
  // "tc.3.1" names version 3.1 of the type "tc".
  static const std::regex kVersionSuffix("\\.[0-9]+\\.[0-9]+");
  // The match refers into name, so name has to stay alive and unchanged until the suffix has been
  // cut off.
  std::smatch version;
  const std::string plain =
      std::regex_search(name, version, kVersionSuffix) ? name.substr(0, version.position(0)) : name;
  // The version is not compared: "tc.3.1" is searched as "tc", while "tc.3" keeps its ending
  // because the pattern needs two numbers.
  const StSymbEntryID found = getEntryIDByName(plain, resolved->getVR(), resolved->getNR(), ST_KIND_TOTYPE);
  if (!found.isValid()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "%s is not in name range", plain.c_str());
    return kTONotInRange;
  }
  if (!isSameBaseType(found, resolved->getId())) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "%s is no compatible type", plain.c_str());
    return kTOIncompatible;
  }
  return 0;
}
