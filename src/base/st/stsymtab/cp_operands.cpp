// The operand builders of the compiler-side symbol table.
#include <climits>

#include "base/st/stsymtab/cp_symbtable.h"
#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_constlayout.h"
#include "base/st/stsymtab/st_entry_kinds.h"
#include "base/st/stsymtab/st_operand_const.h"
#include "base/st/stsymtab/st_operand_direct.h"
#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typerules.h"
#include "base/st/stsymtab/st_typeword.h"

namespace {

// Covers the two operand kinds that still stand for a member of the callee and have to be bound to
// an instance.
bool isParamKind(LONG kind) { return kind == ST_OPK_FUNCPARAM || kind == ST_OPK_FUNCPARAMREF; }

// An untyped literal takes the type as a literal does; a typed value converts.
bool convertStd(StConstantVal& value, LONG code) {
  const LONG own = value.getStdType();
  if (own == ST_ANYINT || own == ST_ANYREAL) return value.convertLiteral(code, false) == ST_LIT_OK;
  return value.convertType(code) == ST_CONV_OK;
}

}  // namespace

// Builds one operand for each member of the callee that passes the access filter, in the order
// frameMembers delivers them. Callees other than functions and function blocks give null, while a
// callee without matching members gives an empty list.
std::unique_ptr<CpfuncArgList> CpSymbTable::createArgList(StSymbEntryID calleeID, StSymbEntryID currFrame) const {
  const StSyBaseSymbEntry* callee = entryOf(calleeID);
  if (callee == nullptr || (callee->getKind() != ST_KIND_FUNCTION && callee->getKind() != ST_KIND_FUNCBLOCK)) {
    return nullptr;
  }
  auto args = std::make_unique<CpfuncArgList>();
  std::vector<StSyBaseSymbEntry*> members;
  frameMembers(*callee, members);
  for (const StSyBaseSymbEntry* m : members) {
    if (m->getAccess() != ST_ACCESS_READONLY && m->getAccess() != ST_ACCESS_READWRITE) continue;
    const StTypeID type = m->getTypeID();
    const LONG mode = getValClass(type);
    StASMOperandPtr op;
    // Members that are references get the reference operand, whose kind replaceByInstance later
    // uses to set reference access.
    if (isReference(m->getId())) {
      op = std::make_unique<StASMFuncParamRefOperand>(m->getId(), type, mode, 0);
    } else {
      op = std::make_unique<StASMFuncParamOperand>(m->getId(), type, mode, 0);
    }
    // Fresh copies for each member, so that whatever exchangeFrameIDs does to its arguments cannot
    // carry over to the next round.
    StSymbEntryID curr = currFrame;
    StSymbEntryID call = calleeID;
    op->exchangeFrameIDs(curr, call);
    op->setID(m->getTypeRef());
    args->push_back({std::move(op), 0});
  }
  return args;
}

// Makes a plain operand for the block or program itself, with offset 0 and without the frame
// exchange that createCallOperand performs.
StASMOperandPtr CpSymbTable::createFBOperand(StSymbEntryID id) const {
  const StSyBaseSymbEntry* e = entryOf(id);
  if (e == nullptr || (e->getKind() != ST_KIND_FUNCBLOCK && e->getKind() != ST_KIND_PROGRAM)) return nullptr;
  return std::make_unique<StASMFuncParamOperand>(id, e->getTypeID(), getValClass(e->getTypeID()), 0);
}

// The result keeps the instance's place in memory but takes type, machine mode and ID from the
// parameter. The parameter's own offset and source position are not carried over, so callers must
// read them first and apply them afterwards.
StASMOperandPtr CpSymbTable::replaceByInstance(const StASMOperand& param, const StASMOperand& instance) const {
  StASMOperandPtr copy = instance.clone();
  copy->setTypeAndMode(param.getOperandType(), param.getMachMode());
  copy->setID(param.getID());
  if (param.getOperandKind() == ST_OPK_FUNCPARAMREF) {
    // Only user operands can be switched to reference access; clones of other operand classes stay
    // as they are.
    if (auto* user = dynamic_cast<StASMUserOperand*>(copy.get())) user->setRefAccess();
  }
  return copy;
}

// Returns the operand for the call and rewrites both parameter lists in place, so that their
// entries address members of the given instance. The two lists are treated differently: input
// parameters may be skipped, output parameters are always replaced.
StASMOperandPtr CpSymbTable::createCallOperand(StSymbEntryID id, StSymbEntryID frame, const StASMOperand& instance,
                                               std::list<StASMOperandPtr>& params,
                                               std::list<StASMOperandPtr>& outParams) const {
  const StSyBaseSymbEntry* e = entryOf(id);
  if (e == nullptr || (e->getKind() != ST_KIND_FUNCBLOCK && e->getKind() != ST_KIND_PROGRAM)) return nullptr;
  // All output parameters are tested before anything is changed, so a null result leaves both
  // lists as they were. The second loop below relies on this when it dereferences them without a
  // test.
  for (const StASMOperandPtr& out : outParams) {
    if (!out || out->getOperandKind() != ST_OPK_FUNCPARAM) return nullptr;
  }
  const bool byRef = (e->getFramePropsConst()->flags & kFrameInstanceRef) != 0;
  StASMOperandPtr call;
  if (byRef) {
    call = std::make_unique<StASMFuncParamRefOperand>(id, e->getTypeID(), getValClass(e->getTypeID()), 0);
  } else {
    call = std::make_unique<StASMFuncParamOperand>(id, e->getTypeID(), getValClass(e->getTypeID()), 0);
  }
  // Copies again, because the frame exchange gets variables and the caller's IDs must stay as they
  // are.
  StSymbEntryID curr = frame;
  StSymbEntryID callee = id;
  call->exchangeFrameIDs(curr, callee);
  for (StASMOperandPtr& p : params) {
    const StSyBaseSymbEntry* member = p ? findEntry(p->getSymID()) : nullptr;
    // Empty operands, and operands whose symbol has no entry, stay in the list unchanged.
    if (member == nullptr) continue;
    // A reference member keeps its operand unless it counts as a second reference.
    if (isReference(member->getId()) && !isSecondReference(member->getId())) continue;
    // Only the low 24 bits of the member's address are an offset; the bits above are cut off. An
    // address of 0x05000010 and a fixed offset of 4 give 0x14. The sum must be formed before p is
    // replaced, since the replacement no longer has the fixed offset.
    const LONG offset = p->getFixOff() + static_cast<LONG>(static_cast<DWORD>(member->getAddress()) & 0x00FFFFFFu);
    if (isParamKind(p->getOperandKind())) {
      p = replaceByInstance(*p, instance);
      p->addOffset(offset);
    } else {
      // This operand already contains its fixed offset, so only the member's part is added: with
      // the numbers above, 20 - 4 = 16.
      p->addOffset(offset - p->getFixOff());
    }
  }
  for (StASMOperandPtr& p : outParams) {
    const StSyBaseSymbEntry* member = findEntry(p->getSymID());
    // An output parameter without an entry counts as address 0 and is still moved to the instance,
    // unlike an input parameter.
    const LONG address = member != nullptr ? member->getAddress() : 0;
    const LONG offset = p->getFixOff() + static_cast<LONG>(static_cast<DWORD>(address) & 0x00FFFFFFu);
    // Saved before the replacement, because the clone brings the source position of the instance
    // with it.
    const LONG srcOrd = p->getSrcOrd();
    const LONG ln = p->getLn();
    p = replaceByInstance(*p, instance);
    p->addOffset(offset);
    p->setSourcePos(srcOrd, ln);
  }
  return call;
}

// The creating methods pass the result of insert straight to this method, so a CID for which no
// constant is found must end here with null.
StASMOperandPtr CpSymbTable::constOperandFor(StConstEntryID cid) const {
  const StConstantVal* value = hasError() ? nullptr : getConstant(cid);
  if (value == nullptr) return nullptr;
  StTypeID type = value->getTypeID();
  if (!type.isValid()) {
    const LONG code = value->getStdType();
    // For standard types the type code also serves as the type ID, so a constant without a type ID
    // gets one from its code. Codes from ST_ANYTYPE upwards leave the type invalid.
    if (code >= 0 && code < ST_ANYTYPE) type = StTypeID{static_cast<DWORD>(code)};
  }
  auto element = std::make_unique<StConstantElem>(cid, StSymbEntryID::invalid);
  return std::make_unique<StASMConstOperand>(std::move(element), type, getValClass(type));
}

StASMOperandPtr CpSymbTable::createConstOperand(StConstEntryID cid) const { return constOperandFor(cid); }

StConstEntryID CpSymbTable::createInitConstant(StTypeID type, const std::list<CpInitElement>& elements,
                                               LONG& error) {
  // Preset so that the early returns below report a shape error without setting it again.
  error = INIT_SHAPE;
  const StSyBaseTypeNode* node = hasError() ? nullptr : types().findTypeNode(type);
  if (node == nullptr || elements.empty()) return StConstEntryID::invalid;
  const bool single = elements.size() == 1 && elements.front().count == 1 && elements.front().value != nullptr;
  // One value for a scalar, structure or string goes through insertConstant, which gets a clone
  // because the caller's elements are const. An array takes the list path even when it has only
  // one element.
  if (single && (node->getKind() != ST_TYPE_ARRAY || isStringType(type))) {
    StConstantValPtr value = elements.front().value->clone();
    LONG insertError = 0;
    StConstEntryID cid = insertConstant(type, value, insertError);
    // INSERT_FAILED means the constant could not be entered; any other insertion error is reported
    // as a failed conversion.
    error = cid.isValid() ? INIT_OK : (insertError == INSERT_FAILED ? INIT_ENTER : INIT_CONVERT);
    return cid;
  }
  // Several values, or a repeated one, are accepted only for a real array; strings do not count as
  // one here.
  if (node->getKind() != ST_TYPE_ARRAY || isStringType(type)) return StConstEntryID::invalid;
  const StTypeID elemType = node->getElemType();
  auto list = std::make_unique<StConstList>();
  LONG total = 0;
  for (const CpInitElement& init : elements) {
    // Compares the count with the space left instead of adding first, which avoids overflow and
    // limits the copies made below. With 10 elements and 7 filled, a count of 4 fails because only
    // 3 are left.
    if (init.value == nullptr || init.count < 1 || init.count > getElemCount(type) - total) {
      error = INIT_SHAPE;
      return StConstEntryID::invalid;
    }
    for (LONG i = 0; i < init.count; ++i) {
      // The list owns its values, so each repetition needs its own clone, which is then converted
      // separately.
      StConstantValPtr value = init.value->clone();
      const LONG code = getStdTypeCode(elemType);
      // Standard values for a standard element type are converted by code; strings, structures and
      // other element types are adapted to the element type as a whole.
      const bool converted = value->getClass() == ST_CONST_STD && code < ST_ANYTYPE
                                 ? convertStd(*value, code)
                                 : adaptConstantToType(elemType, *value);
      if (!converted) {
        error = INIT_CONVERT;
        return StConstEntryID::invalid;
      }
      list->push_back(std::move(value));
    }
    total += init.count;
  }
  // The array must be filled completely: 9 values for 10 elements fail, with error still at
  // INIT_SHAPE.
  if (total != getElemCount(type)) return StConstEntryID::invalid;
  StConstantValPtr value = std::make_unique<StStructConstantVal>(type, std::move(list), false);
  StConstEntryID cid = constants().insert(value);
  error = cid.isValid() ? INIT_OK : INIT_ENTER;
  return cid;
}

StASMOperandPtr CpSymbTable::createIntConstOperand(LONG value) {
  if (hasError()) return nullptr;
  StConstantValPtr c = std::make_unique<StStdConstantVal>(value, false, true);
  return constOperandFor(constants().insert(c));
}

StASMOperandPtr CpSymbTable::createConstOperandFromText(const String& text, LONG type) {
  if (hasError()) return nullptr;
  LONG error = 0;
  StConstantValPtr c = std::make_unique<StStdConstantVal>(text, type, error, 10, true);
  // Only an impossible literal stops here; with any other literal result the constant is still
  // entered.
  if (error == ST_LIT_IMPOSSIBLE) return nullptr;
  return constOperandFor(constants().insert(c));
}

StASMOperandPtr CpSymbTable::createConstOperandOfType(LONG value, StTypeID type) {
  if (hasError()) return nullptr;
  const LONG code = getStdTypeCode(type);
  StConstantValPtr c = std::make_unique<StStdConstantVal>(value, false, true);
  // The code is tested first, so types without a standard code never reach the conversion.
  if (code >= ST_ANYTYPE || !convertStd(*c, code)) return nullptr;
  return constOperandFor(constants().insert(c));
}

// Works only for a constant that still carries the symbol it came from. On false the operand is
// left untouched.
bool CpSymbTable::replaceConstByNamedConst(StASMOperandPtr& operand) const {
  if (hasError() || !operand || operand->getOperandKind() != ST_OPK_CONST) return false;
  const StConstantElem* element = operand->getConstElem();
  const StSyBaseSymbEntry* named = element != nullptr ? findEntry(element->getSymbolID()) : nullptr;
  if (named == nullptr) return false;
  auto user = std::make_unique<StASMUserOperand>(named->getId(), named->getTypeID(), getValClass(named->getTypeID()),
                                                 0, ST_OPSCOPE_CONST, StSymbEntryID::invalid);
  user->setID(named->getTypeRef());
  // Has to happen before the assignment below, which destroys the old operand along with its
  // source position.
  user->setSourcePos(operand->getSrcOrd(), operand->getLn());
  user->markNamedConstant();
  operand = std::move(user);
  return true;
}

// Handles three cases: an untyped constant takes the type, an operand that already has the type at
// most loses its symbol, and a different standard type is tested for assignability. Enumeration
// types that are not settled by these cases go on to the enumerator lookup at the end.
bool CpSymbTable::changeOperandType(StASMOperand* operand, StTypeID type, bool keepName) {
  if (hasError() || operand == nullptr || !type.isValid()) return false;
  StConstantElem* element = operand->getConstElem();
  const bool isEnum = isEnumType(type);
  if (!operand->getOperandType().isValid()) {
    if (element == nullptr) return false;
    if (!isEnum) {
      const LONG result = insertConstantElem(element, type);
      // A loss of precision is accepted here; other insertion errors leave the operand's type
      // unset.
      if (result != INSERT_OK && result != INSERT_LOSS) return false;
      operand->setTypeAndMode(type, getValClass(type));
      return true;
    }
  } else if (operand->getOperandType() == type && !(isEnum && type == m_enumType)) {
    // Nothing to convert. The type m_enumType does not take this branch, even when the operand
    // already has it, but goes on to the enumerator lookup.
    if (!keepName && element != nullptr) element->clearSymbol();
    return true;
  } else if (!isEnum) {
    // Only tests whether the types are assignable; the operand keeps its type, and on success its
    // constant loses the symbol.
    const bool ok = isAssignableStdType(getStdTypeCode(type), getStdTypeCode(operand->getOperandType()));
    if (ok && element != nullptr) element->clearSymbol();
    return ok;
  }
  // An enumeration: the constant must name one of its enumerators.
  const StSyBaseSymbEntry* named = element != nullptr ? findEntry(element->getSymbolID()) : nullptr;
  const StSyBaseSymbEntry* enumEntry = nullptr;
  StSymbEntryIDVect userTypes;
  getEntryIDsOfKind(userTypes, ST_KIND_USERTYPE);
  // Finds the user type entry for the type ID, because the scope of that entry is needed to look
  // up the enumerator. The loop does not stop at a match, so the last one counts.
  for (StSymbEntryID id : userTypes) {
    const StSyBaseSymbEntry* e = findEntry(id);
    if (e != nullptr && e->getTypeID() == type) enumEntry = e;
  }
  if (named == nullptr || named->getName() == nullptr || enumEntry == nullptr) return false;
  // Searches by name in the enumeration's own scope, so a constant of the same name from elsewhere
  // leads to the enumerator. The test below makes sure that what was found really belongs to this
  // type.
  const StSymbEntryID found = findVisibleEntryID(named->getName()->chars(), enumEntry->getVR(), enumEntry->getNR(),
                                                 ST_KIND_CONST);
  const StSyBaseSymbEntry* enumerator = findEntry(found);
  if (enumerator == nullptr || !types().isEnumValueOf(type, found)) return false;
  if (keepName) {
    *element = StConstantElem(enumerator->getInitCID(), found);
  } else {
    // Without keepName the element gets the enumerator's value but not its symbol, so
    // replaceConstByNamedConst can no longer be relied on to find the name.
    element->reset(enumerator->getInitCID(), true);
  }
  operand->setTypeAndMode(type, getValClass(type));
  return true;
}

// Call before creating temporaries for a new scope: later entries are created in this scope, and
// clearing the pool keeps temporaries of the previous scope from being handed out again.
void CpSymbTable::beginTemporaries(StRangeID scope) {
  m_tempScope = scope;
  if (m_temps) m_temps->clear();
}

// Hands out a free temporary of exactly this type, or creates one if none is free. A count above 1
// asks for an array of that many elements with bounds 0 to count - 1.
StASMOperandPtr CpSymbTable::createTempOperand(StTypeID type, LONG count) {
  if (hasError() || types().findTypeNode(type) == nullptr) return nullptr;
  if (count > 1) {
    // All string types are mapped to one element type, so arrays of strings share an array type
    // whatever the declared string type is.
    const StTypeID elem = isStringType(type) ? StTypeID{StSyTypeTable::kStringTypeID} : type;
    StTypeID array = StTypeID::invalid;
    StSymbEntryIDVect userTypes;
    getEntryIDsOfKind(userTypes, ST_KIND_USERTYPE);
    for (StSymbEntryID id : userTypes) {
      const StSyBaseSymbEntry* e = findEntry(id);
      const StSyBaseTypeNode* node = e != nullptr ? types().findTypeNode(e->getTypeID()) : nullptr;
      LONG lower = 0, upper = 0;
      // Reuses an existing array type with the same element type and bounds, so repeated requests
      // do not add new types. A count of 5 needs bounds 0 to 4.
      if (node != nullptr && node->getKind() == ST_TYPE_ARRAY && node->getElemType() == elem &&
          getArrayBounds(e->getTypeID(), lower, upper) && lower == 0 && upper == count - 1) {
        array = e->getTypeID();
        break;
      }
    }
    if (!array.isValid()) array = types().addArrayType(elem, 0, count - 1);
    if (!array.isValid()) return nullptr;
    type = array;
  }
  StSymbEntryID id = StSymbEntryID::invalid;
  // The pool is keyed by the final type, so for arrays the lookup must come after type has been
  // replaced.
  for (Temp& t : (*m_temps)[type]) {
    if (!t.inUse) {
      t.inUse = true;
      id = t.id;
      break;
    }
  }
  if (!id.isValid()) {
    StRangeID vr, nr;
    getGlobalEntry(vr, nr);
    StSyBaseSymbEntry* e = nullptr;
    // Temporaries have no name, so they can be reached only through the ID kept in the pool.
    id = createEntry(nullptr, m_tempScope, nr, ST_KIND_TEMPVAR, e);
    if (!id.isValid()) return nullptr;
    e->setTypeID(type);
    if (getExportMarking()) e->unmark();
    (*m_temps)[type].push_back({id, true});
  }
  return std::make_unique<StASMTempOperand>(id, type, getValClass(type), 0);
}

// Marks the temporary as free for the next request of its type; its symbol entry stays. Returns
// false for an ID that is not in the current pool, for example one from before the last
// beginTemporaries.
bool CpSymbTable::releaseTemp(StSymbEntryID id) {
  if (hasError()) return false;
  // The pool is keyed by type but only the ID is known here, so all types are searched.
  for (auto& [type, temps] : *m_temps) {
    for (Temp& t : temps) {
      if (t.id == id) {
        t.inUse = false;
        return true;
      }
    }
  }
  return false;
}

// Addresses the instance reference stored in the frame right after its header. Gives null when the
// owner's frame does not hold one.
StASMOperandPtr CpSymbTable::createInstanceRefOperand(StSymbEntryID ownerID) const {
  const StSyBaseSymbEntry* owner = entryOf(ownerID);
  const StFrameProperties* frame = owner != nullptr ? owner->getFramePropsConst() : nullptr;
  if (frame == nullptr || (frame->flags & kFrameInstanceRef) == 0) return nullptr;
  const LONG alignment = getStdTypeAlignment(ST_MEMADR);
  LONG offset = kFrameHeader;
  // Rounds up to the next aligned offset: with alignment 4, a header of 6 bytes leaves a remainder
  // of 2, so 2 is added and the offset becomes 8.
  if (alignment > 1 && offset % alignment != 0) offset += alignment - offset % alignment;
  const StTypeID type{ST_MEMADR};
  return std::make_unique<StASMDirectOperand>(StSymbEntryID::invalid, type, getValClass(type),
                                              kFrameSegment | (static_cast<DWORD>(offset) & 0x00FFFFFFu));
}

// Returns a copy that the caller owns, or null when the value is not known at compile time. An
// operand with a variable offset is refused because its element is chosen only at run time.
std::unique_ptr<StConstantElem> CpSymbTable::getOperandConstant(const StASMOperand& operand) const {
  if (hasError() || operand.getStorageClass() != ST_OPS_CONST || operand.getVarOffset() != nullptr) return nullptr;
  const StConstantElem* element = operand.getConstElem();
  // The value is looked for in a fixed order: first the one held by the element, then the constant
  // behind its CID, and last the initial value of the named symbol.
  if (element != nullptr && element->getValue() != nullptr) return std::make_unique<StConstantElem>(*element);
  const StConstantVal* value = element != nullptr ? getConstant(element->getCID()) : nullptr;
  if (value == nullptr) {
    const StSymbEntryID named = element != nullptr ? element->getSymbolID() : operand.getSymID();
    const StSyBaseSymbEntry* e = findEntry(named);
    value = e != nullptr ? getConstant(e->getInitCID()) : nullptr;
  }
  if (value == nullptr) return nullptr;
  // The operand may mean only a part of the constant. Structures are searched even at offset 0,
  // because the whole and its first element both start there and only the operand's type tells
  // them apart.
  if (operand.getFixOff() != 0 || value->getClass() == ST_CONST_STRUCT) {
    StConstantValPtr copy = value->clone();
    copy->setAddress(0);
    layoutElements(*copy, types(), false);
    const StConstantVal* part =
        findConstantAt(copy.get(), types(), false, operand.getFixOff(), operand.getOperandType(), 0);
    if (part == nullptr) return nullptr;
    // The part belongs to the local copy, which is destroyed on return, so it has to be cloned.
    return std::make_unique<StConstantElem>(part->clone());
  }
  return std::make_unique<StConstantElem>(value->clone());
}

// Prefers the actual length of a constant string over the size of its declared type, and gives -1
// when the operand is not a string.
LONG CpSymbTable::getOperandStringSize(const StASMOperand& operand) const {
  if (hasError()) return -1;
  const StConstantElem* element = operand.getConstElem();
  const StConstantVal* value = element != nullptr ? element->getValue() : nullptr;
  if (value == nullptr && element != nullptr) value = getConstant(element->getCID());
  if (value != nullptr && value->getClass() == ST_CONST_STRING) {
    // Adds the two length fields in front of the characters, each as wide as one character: 5
    // characters of 1 byte give 5 + 2 = 7.
    return value->getStringLength() + 2 * getStdTypeSize(value->getCharType());
  }
  if (isStringType(operand.getOperandType())) return getTypeSize(operand.getOperandType(), false);
  return -1;
}

// Appends one operand per structure member and does not clear the list first. If a later member
// has no address the result is false, but operands added before it stay in the list, so callers
// must not use the list then.
bool CpSymbTable::createMemberOperands(const StASMOperand& operand, std::list<StASMOperandPtr>& members) const {
  if (hasError() || operand.getOperandKind() != ST_OPK_USER) return false;
  StSymbEntryIDVect ids;
  if (getStructMemberIDs(findEntry(operand.getID()), ids) != 0) return false;
  for (StSymbEntryID id : ids) {
    const StSyBaseSymbEntry* m = findEntry(id);
    if (m == nullptr || !m->hasAddress()) return false;
    StASMOperandPtr op = operand.clone();
    op->setTypeAndMode(m->getTypeID(), getValClass(m->getTypeID()));
    op->setID(m->getTypeRef());
    // The clone already has the structure's own offset, so adding the member's address also works
    // for a structure inside another one.
    op->addOffset(m->getAddress());
    members.push_back(std::move(op));
  }
  return true;
}
