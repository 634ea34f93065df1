/*
 * Builds, changes and frees the values of one function instance. init walks the type's members,
 * puts a minimum, an actual and a maximum constant for each into the constant table, keeps their
 * CIDs in m_values under the member's SID, and ties them together in three structure constants.
 * Sub-instances come later through createInstance and fill the structure slots that init left
 * empty. Access by name goes through resolveOperand, and writes end in assignValue, which tells
 * the container first and the hook last. freeValues takes everything down again, the three
 * structures at the end because removing a sub-instance still needs them.
 */
#include "bo/bf/bf_boot_fkt_inst.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "base/st/stsymtab/st_entry.h"
#include "bo/bf/bf_boot_fkt_inst_cont.h"
#include "bo/bf/bf_boot_fkt_typ.h"
#include "bo/bf/bf_const_val_table.h"
#include "bo/bf/bf_sid_number.h"
#include "bo/bf/bf_const_val.h"
#include "bo/bf/bf_symb_table.h"
#include "bo/bf/bf_variant_convert.h"
#include "co/trace/trace.h"
#include "platform/safearray.h"

namespace {


// Structures nest at most this deep when their values are built.
constexpr int kMaxValueDepth = 64;

// Adds in unsigned arithmetic, where overflow wraps instead of being undefined: 0x7FFFFFFF plus 1
// gives the bit pattern 0x80000000. Only the low 32 bits of step count.
LONG addAddress(LONG base, long long step) {
  return static_cast<LONG>(static_cast<DWORD>(base) + static_cast<DWORD>(step));
}

// The initial values of a symbol: its initial constant, or that constant's elements for an
// array (one per element in index order); empty when it has none.
std::vector<const StConstantVal*> initValList(const CBfSymbTable& symbols, StSymbEntryID sid) {
  std::vector<const StConstantVal*> list;
  const StConstantVal* init = symbols.getConstVal(symbols.getInitValCID(sid));
  if (init == nullptr) return list;
  if (init->getClass() == ST_CONST_STD || init->getClass() == ST_CONST_STRING) {
    list.push_back(init);
    return list;
  }
  for (LONG k = 0; k < init->getElementCount(); ++k) {
    // An element that is not there adds nothing, so the list can be shorter than getElementCount
    // says.
    if (const StConstantVal* element = init->getElement(static_cast<int>(k))) list.push_back(element);
  }
  return list;
}

// The first of initValList without building the list: the initial constant itself, or its
// first element that is there; null when none.
const StConstantVal* firstInitVal(const CBfSymbTable& symbols, StSymbEntryID sid) {
  const StConstantVal* init = symbols.getConstVal(symbols.getInitValCID(sid));
  // Null, a standard constant and a string are all answered here; only constants with elements
  // reach the loop.
  if (init == nullptr || init->getClass() == ST_CONST_STD || init->getClass() == ST_CONST_STRING) return init;
  for (LONG k = 0; k < init->getElementCount(); ++k) {
    if (const StConstantVal* element = init->getElement(static_cast<int>(k))) return element;
  }
  return nullptr;
}

}  // namespace

StConstEntryID CSymbolValues::getCID(LONG kind) const {
  switch (kind) {
    case BF_VAL_MIN:
      return min;
    case BF_VAL_ACT:
      return act;
    case BF_VAL_MAX:
      return max;
    default:
      // An unknown kind yields the invalid CID rather than one of the three values.
      return StConstEntryID::invalid;
  }
}

// The three lists grow together, also by null pointers, so one position means the same member in
// all of them.
void CBfBootFktInst::MemberLists::append(const Triple& t) {
  min.push_back(t.min);
  act.push_back(t.act);
  max.push_back(t.max);
}

CBfBootFktInst::CBfBootFktInst(const CBfInstID& id, CBfBootFktTyp* type, CBfBootFktInstCont* container,
                               CBfSymbTable* symbols, CBfConstValTable* constants)
    : m_container(container), m_id(id), m_type(type), m_symbols(symbols), m_constants(constants) {}

CBfBootFktInst::~CBfBootFktInst() { freeValues(); }

// Runs a hook with the busy bit set, which createInstance reads to tell a hook's call from an
// outside one. Does nothing without a container or while its hooks are off.
template <class Hook>
void CBfBootFktInst::callHook(Hook hook) {
  if (m_container == nullptr || !m_container->hooksOn()) return;
  // The whole flag word is saved, not just the bit. In a nested call the inner hook saves a word
  // that is already busy and restores it so; only the outermost one clears the bit.
  const DWORD saved = m_flags;
  m_flags |= kBusyBit;
  hook();
  m_flags = saved;
}

void CBfBootFktInst::callOnCfgChanged() {
  callHook([this] { onCfgChanged(); });
}

void CBfBootFktInst::callOnNotify(LONG physGr, LONG unit) {
  callHook([this, physGr, unit] { onChangeUnit(physGr, unit); });
}

String CBfBootFktInst::getName() const {
  const String* name = m_symbols == nullptr ? nullptr : m_symbols->getEntryName(m_id.getSID());
  return name == nullptr ? String() : *name;
}

StConstantVal* CBfBootFktInst::constant(StConstEntryID cid) const {
  return m_constants == nullptr ? nullptr : m_constants->findConstVal(cid);
}

StConstEntryID CBfBootFktInst::insert(StConstantValPtr value, StConstantVal*& stored) {
  // Noted before the call, because value is emptied when the table takes ownership. The raw
  // pointer then refers to the table's object.
  stored = value.get();
  const StConstEntryID cid = m_constants->insert(value);
  // Stored when the table took the value over; an equal shared one keeps its own CID.
  if (!cid.isValid() || value != nullptr) stored = nullptr;
  return cid;
}

// Stores three constants and files their CIDs under sid. m_values can hold several entries for one
// SID, which is how array elements are kept.
bool CBfBootFktInst::addEntry(StSymbEntryID sid, StConstantValPtr min, StConstantValPtr act, StConstantValPtr max,
                              Triple& out) {
  CSymbolValues cids;
  cids.min = insert(std::move(min), out.min);
  cids.act = insert(std::move(act), out.act);
  cids.max = insert(std::move(max), out.max);
  // A null pointer here also stands for a constant that was matched with an equal shared one. Each
  // member needs objects of its own, since assignValue writes into them in place.
  if (out.min == nullptr || out.act == nullptr || out.max == nullptr) return false;
  m_values.emplace(sid, cids);
  return true;
}

// Must run before values are read or sub-instances are hung in, as both rely on the entries and
// structures made here.
bool CBfBootFktInst::init() {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::init");
  if (m_type == nullptr || m_symbols == nullptr || m_constants == nullptr) return false;
  const LONG own = m_id.getIndex();
  MemberLists lists;
  const size_t members = m_type->symbols().size() + m_type->subFkts().size();
  for (Members* list : {&lists.min, &lists.act, &lists.max}) list->reserve(members);
  long long offset = 0;
  for (const auto& entry : m_type->symbols()) {
    // Addresses count on from the instance's own index, and a member takes as many as it has
    // nodes. With own index 10 and node counts 1, 3 and 1, the members get 11, 12 and 15.
    const LONG address = addAddress(own, offset + 1);
    Triple t;
    t.act = initActVal(entry.first, address, t.min, t.max);
    if (t.act != nullptr) t.act->setAddress(address);
    // A member without values still takes its slot, as a null triple. Without it the later
    // positions would shift, and setSubFktMembers computes its slot from the number of symbols.
    lists.append(t);
    offset += m_symbols->countEntryNodes(entry.first);
  }
  // One empty slot per sub-function, behind the symbols and in the type's order; createInstance
  // fills it.
  for (size_t i = 0; i < m_type->subFkts().size(); ++i) lists.append(Triple{});

  const StTypeID structType = m_symbols->getEntryTypeID(m_id.getSID());
  StConstantVal* stored = nullptr;
  m_minStruct = insert(std::make_unique<CBfStructConstantVal>(structType, std::move(lists.min)), stored);
  if (stored == nullptr) return false;
  m_actStruct = insert(std::make_unique<CBfStructConstantVal>(structType, std::move(lists.act)), stored);
  if (stored == nullptr) return false;
  // The address is set on the actual structure alone, just as the members above get theirs on the
  // actual value.
  stored->setAddress(own);
  m_maxStruct = insert(std::make_unique<CBfStructConstantVal>(structType, std::move(lists.max)), stored);
  if (stored == nullptr) return false;
  // Runs last, when all values and structures are in place, so the hook can already read members
  // and create sub-instances.
  callHook([this] { onConstruct(); });
  return true;
}

// Entry of the recursion: structures and arrays come back here for their members. The address is
// for placing nested members; the caller sets it on the returned value itself.
StConstantVal* CBfBootFktInst::initActVal(StSymbEntryID sid, LONG address, StConstantVal*& min,
                                          StConstantVal*& max) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::initActVal");
  const StSyBaseSymbEntry* entry = m_symbols->findEntry(sid);
  if (entry == nullptr) return nullptr;
  // Deeper nesting than any real configuration has comes from a damaged table.
  if (m_initDepth >= kMaxValueDepth) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "structure of SID(%i) nested too deep", sidNumber(sid));
    return nullptr;
  }
  // Counts levels, not members, since it is taken back after each call. Starting at 0, 64 nested
  // levels are built and the 65th gets null.
  ++m_initDepth;
  StConstantVal* act = initActValOf(*entry, sid, address, min, max);
  --m_initDepth;
  return act;
}

StConstantVal* CBfBootFktInst::initActValOf(const StSyBaseSymbEntry& entry, StSymbEntryID sid, LONG address,
                                            StConstantVal*& min, StConstantVal*& max) {
  Triple out;
  StConstantVal* act = nullptr;
  StRangeID vr;
  StRangeID nr;
  // The entry itself is the structure when it is a user type (the element type of an array).
  const StSymbEntryID userType = m_symbols->getMemberRange(sid, vr, nr) ? sid : entry.getTypeRef();
  const StSyBaseSymbEntry* userEntry = m_symbols->findEntry(userType);
  // The user type's own type ID goes first; a variable that refers to no known entry falls back on
  // the ID in its own entry.
  const StTypeID type = userEntry != nullptr ? userEntry->getTypeID() : entry.getTypeID();
  LONG lower = 0;
  LONG upper = 0;
  // The order of the tests decides: a user type with a member range is a structure, a type with
  // bounds is an array, and whatever is left is a single value.
  if (m_symbols->getMemberRange(userType, vr, nr)) {
    act = initStruct(sid, userType, address, out);
  } else if (m_symbols->getArrayBounds(type, lower, upper)) {
    // Without a user entry there is no element SID, and the invalid one sends initArray down its
    // branch for elementary elements.
    const StSymbEntryID elementType = userEntry != nullptr ? userEntry->getTypeRef() : StSymbEntryID::invalid;
    act = initArray(sid, elementType, type, lower, upper, address, out);
  } else {
    act = initElementary(sid, entry.getTypeID(), firstInitVal(*m_symbols, sid), out);
  }
  min = out.min;
  max = out.max;
  return act;
}

StConstantVal* CBfBootFktInst::initStruct(StSymbEntryID sid, StSymbEntryID userType, LONG address, Triple& out) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::initStruct");
  // A damaged table may nest a structure in itself; where it recurs it gets no values.
  if (std::find(m_initPath.begin(), m_initPath.end(), userType) != m_initPath.end()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "structure of SID(%i) contains itself", sidNumber(sid));
    return nullptr;
  }
  // Only types still being built are on the path. Two members of the same type side by side are
  // fine, since the first is popped before the second starts; a type inside itself is caught.
  m_initPath.push_back(userType);
  StConstantVal* act = initStructOnPath(sid, userType, address, out);
  m_initPath.pop_back();
  return act;
}

StConstantVal* CBfBootFktInst::initStructOnPath(StSymbEntryID sid, StSymbEntryID userType, LONG address,
                                                Triple& out) {
  StSymbEntryIDVect members;
  StRangeID vr;
  StRangeID nr;
  m_symbols->getMemberRange(userType, vr, nr);
  m_symbols->getEntryIDsInRange(members, vr, nr, false);
  MemberLists lists;
  long long offset = 0;
  for (StSymbEntryID member : members) {
    // Entries of another kind get neither a slot nor an address, so they do not move the members
    // behind them.
    if (m_symbols->getEntryKind(member) != ST_KIND_TASKVAR) continue;
    // The scheme of init, one level down: a structure at 20 whose members have 1 and 2 nodes
    // places them at 21 and 22.
    const LONG memberAddress = addAddress(address, offset + 1);
    Triple t;
    t.act = initActVal(member, memberAddress, t.min, t.max);
    if (t.act != nullptr) t.act->setAddress(memberAddress);
    lists.append(t);
    offset += m_symbols->countEntryNodes(member);
  }
  const StSyBaseSymbEntry* typeEntry = m_symbols->findEntry(userType);
  const StTypeID type = typeEntry != nullptr ? typeEntry->getTypeID() : StTypeID::invalid;
  if (!addEntry(sid, std::make_unique<CBfStructConstantVal>(type, std::move(lists.min)),
                std::make_unique<CBfStructConstantVal>(type, std::move(lists.act)),
                std::make_unique<CBfStructConstantVal>(type, std::move(lists.max)), out)) {
    return nullptr;
  }
  return out.act;
}

// Builds the elements first, with their entries taken out of m_values again, then files the array
// and after it the elements under the array's SID.
StConstantVal* CBfBootFktInst::initArray(StSymbEntryID sid, StSymbEntryID elementType, StTypeID array, LONG lower,
                                         LONG upper, LONG address, Triple& out) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::initArray");
  MemberLists lists;
  std::vector<CSymbolValues> elements;
  StRangeID vr;
  StRangeID nr;
  if (elementType.isValid() && m_symbols->getMemberRange(elementType, vr, nr)) {
    const long long each = m_symbols->countEntryNodes(elementType);
    // Both bounds belong to the array: 1 to 3 gives k from 0 to 2. The difference is formed in
    // long long because it can exceed the range of LONG.
    for (long long k = 0; k <= static_cast<long long>(upper) - lower; ++k) {
      Triple t;
      // With the array at 100 and 4 nodes per element, the elements sit at 101, 105 and 109, which
      // leaves room for the members of each.
      t.act = initActVal(elementType, addAddress(address, k * each + 1), t.min, t.max);
      const auto it = m_values.find(elementType);
      // An element that could not be built has left no entry under its type, and the whole array
      // is then given up.
      if (it == m_values.end()) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "arrayentry for TID(%i) not found", sidNumber(elementType));
        return nullptr;
      }
      elements.push_back(it->second);
      // Taken out so that the next round finds its own entry under the same type SID. The copy in
      // elements is filed under the array's SID at the end.
      m_values.erase(it);
      if (t.act != nullptr) t.act->setAddress(addAddress(address, k * each + 1));
      lists.append(t);
    }
  } else {
    const std::vector<const StConstantVal*> inits = initValList(*m_symbols, sid);
    const StTypeID element = m_symbols->getArrayElemType(array);
    // The initial values set the number of elements, with the bounds as the limit: three values
    // for bounds 0 to 9 make three elements.
    for (size_t k = 0; k < inits.size() && static_cast<long long>(k) <= static_cast<long long>(upper) - lower; ++k) {
      Triple t;
      StConstantVal* act = initElementary(sid, element, inits[k], t);
      if (act == nullptr) return nullptr;
      // Entries with equal keys keep their order of insertion, so the newest is the last one
      // before upper_bound, even if sid already had others.
      const auto last = std::prev(m_values.upper_bound(sid));  // the entry just added
      elements.push_back(last->second);
      m_values.erase(last);
      act->setAddress(addAddress(address, static_cast<long long>(k) + 1));
      lists.append(t);
    }
  }
  // Filed while the elements' entries are still held back. setValue walks m_values in order and so
  // meets the array first, steps over it and then takes the elements.
  if (!addEntry(sid, std::make_unique<CBfStructConstantVal>(array, std::move(lists.min)),
                std::make_unique<CBfStructConstantVal>(array, std::move(lists.act)),
                std::make_unique<CBfStructConstantVal>(array, std::move(lists.max)), out)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "insert ArrayVal failed");
    return nullptr;
  }
  // The whole-array entry first, then the elements in index order.
  for (const CSymbolValues& element : elements) m_values.emplace(sid, element);
  return out.act;
}

StConstantVal* CBfBootFktInst::initElementary(StSymbEntryID sid, StTypeID type, const StConstantVal* init,
                                              Triple& out) {
  StConstantValPtr min = m_symbols->createConstantOfType(type);
  StConstantValPtr max = m_symbols->createConstantOfType(type);
  if (min == nullptr || max == nullptr) return nullptr;
  // The limits start as the widest range of the type; a later write with BF_VAL_MIN or BF_VAL_MAX
  // can narrow them.
  min->setMinimum();
  max->setMaximum();
  // Without an initial value the variable starts at its type's zero.
  StConstantValPtr act = init != nullptr ? init->cloneShared(false) : m_symbols->createConstantOfType(type);
  if (act == nullptr) return nullptr;
  // Unshared before they go into the table. Equal limits of two variables of one type could
  // otherwise end up as one constant, and addEntry refuses a constant that was not taken over.
  min->setShared(false);
  max->setShared(false);
  if (!addEntry(sid, std::move(min), std::move(act), std::move(max), out)) return nullptr;
  return out.act;
}

// Looks for a sub-instance first and answers with its structure; otherwise the SID is searched
// among the instance's own values.
StConstantVal* CBfBootFktInst::getVal(StSymbEntryID sid, LONG kind) const {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::getVal");
  if (const CBfBootFktInst* sub = getSubInst(&sid)) {
    switch (kind) {
      case BF_VAL_MIN:
        return sub->getMinStruct();
      case BF_VAL_ACT:
        return sub->getActStruct();
      case BF_VAL_MAX:
        return sub->getMaxStruct();
      default:
        traceAt(ctx, TRACE_ERROR, __LINE__, "instance not found for SID(%i)", sidNumber(sid));
        return nullptr;
    }
  }
  const auto it = m_values.find(sid);
  if (it == m_values.end()) {
    // Only a task variable is expected to have a value. For other kinds, such as a sub-function
    // that has not been created, null is an ordinary answer and is not traced.
    if (m_symbols != nullptr && m_symbols->getEntryKind(sid) == ST_KIND_TASKVAR) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "no value found for SID(%i) in instance ID(%i, %x)", sidNumber(sid),
              sidNumber(m_id.getSID()), static_cast<unsigned>(m_id.getIndex()));
    }
    return nullptr;
  }
  return constant(it->second.getCID(kind));
}

// Turns a name into an operand and one of its values. The container walks to the innermost
// instance the name reaches, that instance supplies the three values, and the container then works
// out the rest of the name on them.
LONG CBfBootFktInst::resolveOperand(const String& name, LONG kind, StASMBfOperandPtr& op, StConstantVal*& value,
                                    CBfBootFktInst** owner, CSymbolValues* member) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::resolveOperand");
  StSymbEntryID sid;
  int restAt = 0;
  CBfResolvedName first;
  CBfBootFktInst* inst =
      m_container == nullptr ? nullptr : m_container->getLastInstAt(name, this, sid, restAt, &first);
  // A sub-function that the type knows but that has not been created counts as not found, since it
  // has no values yet.
  if (inst == nullptr || (inst->m_type->isSubFkt(sid) && inst->getSubInst(&sid) == nullptr)) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "no instance found for %s", name.chars());
    return BF_SYMBOL_NOT_FOUND;
  }
  // The three values of a plain member with one lookup (names resolve by the hundreds while a
  // tree is built); a sub-instance or a missing value takes getVal's way.
  const auto found = inst->getSubInst(&sid) == nullptr ? inst->m_values.find(sid) : inst->m_values.end();
  StConstantVal* const values[3] = {
      found != inst->m_values.end() ? inst->constant(found->second.min) : inst->getVal(sid, BF_VAL_MIN),
      found != inst->m_values.end() ? inst->constant(found->second.act) : inst->getVal(sid, BF_VAL_ACT),
      found != inst->m_values.end() ? inst->constant(found->second.max) : inst->getVal(sid, BF_VAL_MAX)};
  // Stays at the default when the values came from a sub-instance or were missing.
  if (member != nullptr) *member = found != inst->m_values.end() ? found->second : CSymbolValues{};
  // A rest that is all the name resolved takes its SID alone: no copy of it is needed.
  const String rest = first.whole ? String() : CBfBootFktInstCont::restOf(name, restAt);
  op = m_container->getOperandFromTyp(rest, values[0], values[1], values[2], inst->m_type->getValidRange(),
                                      inst->m_type->getNameRange(), CBfInstID(), &first);
  value = nullptr;
  if (op != nullptr) {
    // An unknown kind leaves value null and ends below as a symbol not found.
    value = kind == BF_VAL_MIN ? op->getMinVal() : kind == BF_VAL_ACT ? op->getActVal() : kind == BF_VAL_MAX ? op->getMaxVal() : nullptr;
  }
  if (value == nullptr) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "symbol %s not found", CBfBootFktInstCont::restOf(name, restAt).chars());
    return BF_SYMBOL_NOT_FOUND;
  }
  // Written on success only, so a caller can preset it, as setVal does with this.
  if (owner != nullptr) *owner = inst;
  return BF_OK;
}

// The guess saves the search through the table; a wrong or invalid one only leads to that search.
// Needs a container.
StConstEntryID CBfBootFktInst::cidOfValue(const StConstantVal* value, StConstEntryID guess) const {
  // A value is stored under one CID only: where the guess holds it, the table would name it too.
  if (guess.isValid() && m_container->constants().findConstVal(guess) == value) return guess;
  return m_container->getCIDOfValue(value);
}

LONG CBfBootFktInst::getVal(const String& name, VARIANT& out, LONG kind) {
  StASMBfOperandPtr op;
  StConstantVal* value = nullptr;
  // The two kinds of failure stay apart: an unknown name returns the code of the lookup, a value
  // that cannot be converted returns BF_FAILED.
  const LONG result = resolveOperand(name, kind, op, value);
  if (result != BF_OK) return result;
  return CfgVariantConvert::constVal2Variant(out, value) ? BF_OK : BF_FAILED;
}

LONG CBfBootFktInst::setVal(const String& name, const VARIANT& in, LONG kind) {
  StASMBfOperandPtr op;
  StConstantVal* value = nullptr;
  CBfBootFktInst* owner = this;
  const LONG result = resolveOperand(name, kind, op, value, &owner);
  if (result != BF_OK) return result;
  // A member of a sub-structure: that structure's hook hears of the change.
  return owner->assignValue(*op, value, in, kind, false) ? BF_OK : BF_FAILED;
}

// The common end of all writes. It changes the constant in place, so its CID and the structures
// pointing at it stay valid.
bool CBfBootFktInst::assignValue(const StASMBfOperand& op, StConstantVal* value, const VARIANT& in, LONG kind,
                                 bool version) {
  if (value == nullptr) return false;
  // Writing the same value again succeeds without flags, notification or hook, so a hook that
  // repeats a value starts no further round.
  if (CfgVariantConvert::isEqual(in, value)) return true;
  if (!CfgVariantConvert::variant2ConstVal(in, value)) return false;
  if (m_container == nullptr) return true;
  // Changed limits only raise a flag; varChanged and the onModify hook are for the actual value.
  if (kind == BF_VAL_MIN || kind == BF_VAL_MAX) {
    m_container->setChangeFlags(BF_CHANGED_LIMITS);
    return true;
  }
  // setValue asks for this step with each element it changes, setVal does not.
  if (version) m_container->valueStep();
  m_container->varChanged(op);
  // Comes last, so the hook sees the new value and a container that already knows of it.
  callHook([this, value] { onModify(value); });
  return true;
}

// Spreads a one-dimensional array over the actual values in the order of m_values, which is by SID
// and, within an array, by element. The walk ends with whichever runs out first: surplus elements
// are ignored, and values without an element stay as they are.
LONG CBfBootFktInst::setValue(const VARIANT& in) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::setValue");
  if ((in.vt & VT_ARRAY) == 0 || in.parray == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "VARIANT is not an array");
    return BF_BAD_PARAMETER;
  }
  LONG lower = 0;
  LONG upper = 0;
  if (FAILED(SafeArrayGetLBound(in.parray, 1, &lower))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetLBound");
    return BF_FAILED;
  }
  if (FAILED(SafeArrayGetUBound(in.parray, 1, &upper))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetUBound");
    return BF_FAILED;
  }
  VARTYPE elementType = VT_EMPTY;
  SafeArrayGetVartype(in.parray, &elementType);
  auto it = m_values.begin();
  // The index is wider than LONG, so counting past an upper bound of 0x7FFFFFFF cannot overflow.
  for (long long index = lower; index <= upper && it != m_values.end(); ++index, ++it) {
    StConstantVal* act = constant(it->second.act);
    if (act == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "value for CID(%i) not found", sidNumber(it->second.act));
      return BF_FAILED;
    }
    // Entries that are not standard constants use up no element. For a structure followed by two
    // numbers, a two-element array skips the structure and fills both numbers. Running out of
    // entries while an element is waiting is an error.
    while (act->getClass() != ST_CONST_STD) {
      if (++it == m_values.end() || (act = constant(it->second.act)) == nullptr) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "bad Variant");
        return BF_BAD_PARAMETER;
      }
    }
    VARIANT element;
    VariantInit(&element);
    LONG position = static_cast<LONG>(index);
    // Remains a failure for element types that neither branch takes: strings, interface pointers
    // and anything wider than 8 bytes.
    HRESULT hr = E_FAIL;
    if (elementType == VT_VARIANT) {
      hr = SafeArrayGetElement(in.parray, &position, &element);
    } else if (elementType != VT_BSTR && elementType != VT_UNKNOWN && elementType != VT_DISPATCH &&
               SafeArrayGetElemsize(in.parray) <= sizeof(element.llVal)) {
      // A typed array: its element has the layout of the VARIANT's value field.
      hr = SafeArrayGetElement(in.parray, &position, &element.llVal);
      // The type is set only once the data is there; until then the VARIANT stays empty.
      if (SUCCEEDED(hr)) element.vt = elementType;
    }
    if (FAILED(hr)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetElement");
      return BF_FAILED;
    }
    StASMBfOperandPtr op = m_symbols->createSimpleASMBfOperand(it->first, constant(it->second.min), act,
                                                               constant(it->second.max), m_id);
    const bool assigned = op != nullptr && assignValue(*op, act, element, BF_VAL_ACT, true);
    // Released before the result is tested, so both outcomes free what the element holds.
    VariantClear(&element);
    // Elements before the failing one have already been assigned and keep their new values.
    if (!assigned) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "bad Variant");
      return BF_BAD_PARAMETER;
    }
  }
  return BF_OK;
}

bool CBfBootFktInst::hasInstance(const String& name) {
  StSymbEntryID sid;
  String rest;
  CBfBootFktInst* owner = m_container->getLastInst(name, this, sid, rest);
  // The owner is the instance the name leads to, and sid the member in it. The container is asked
  // before the owner's own list, and both have to agree that the instance is there.
  if (owner == nullptr || m_container->isSubFktWithoutInst(CBfInstID(sid, owner->getSubInstIndex(sid)))) return false;
  return owner->getSubInst(&sid) != nullptr;
}

// Gives a sub-function its place in the address scheme of init: with own index 10 and an offset of
// 5, the index is 16.
LONG CBfBootFktInst::getSubInstIndex(StSymbEntryID sid) const {
  long long offset = 0;
  if (m_type == nullptr || m_symbols == nullptr || !m_type->subFktOffset(*m_symbols, sid, offset))
    return CBfInstID::kNoIndex;
  const long long index = m_id.getIndex() + offset;
  return addAddress(static_cast<LONG>(static_cast<DWORD>(index)), 1);
}

CBfBootFktInst* CBfBootFktInst::getSubInst(StSymbEntryID* sid) const {
  if (sid == nullptr) return nullptr;
  // SID and index together form the key, the same pair createInstance uses. The instance found
  // belongs to the container, which makes and deletes it.
  const auto it = m_subInsts.find(CBfInstID(*sid, getSubInstIndex(*sid)));
  return it == m_subInsts.end() ? nullptr : it->second;
}

std::vector<const StConstantVal*> CBfBootFktInst::getInitValList(StSymbEntryID sid) const {
  if (m_symbols == nullptr) return {};
  return initValList(*m_symbols, sid);
}

// Null both for a CID without a constant, as before init, and for a constant of another class.
CBfStructConstantVal* CBfBootFktInst::getMinStruct() const {
  return dynamic_cast<CBfStructConstantVal*>(constant(m_minStruct));
}
CBfStructConstantVal* CBfBootFktInst::getActStruct() const {
  return dynamic_cast<CBfStructConstantVal*>(constant(m_actStruct));
}
CBfStructConstantVal* CBfBootFktInst::getMaxStruct() const {
  return dynamic_cast<CBfStructConstantVal*>(constant(m_maxStruct));
}

// Hangs the three structures of a sub-instance into those of this instance, or empties the slots
// when sub is null.
bool CBfBootFktInst::setSubFktMembers(StSymbEntryID sid, CBfBootFktInst* sub) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::setSubFktMembers");
  CBfStructConstantVal* own[] = {getMinStruct(), getActStruct(), getMaxStruct()};
  if (own[0] == nullptr || own[1] == nullptr || own[2] == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no min/act/max val found for instance ID(%i, %x)", sidNumber(m_id.getSID()),
            static_cast<unsigned>(m_id.getIndex()));
    return false;
  }
  // Sub-functions follow the symbols, as init laid them out: with 5 symbols, the third
  // sub-function has position 7.
  size_t position = m_type->symbols().size();
  for (const auto& entry : m_type->subFkts()) {
    if (entry.first == sid) break;
    ++position;
  }
  StConstantVal* members[] = {nullptr, nullptr, nullptr};
  // All three are fetched before the first slot is written, so a missing one leaves this
  // instance's structures unchanged.
  if (sub != nullptr) {
    members[0] = sub->getMinStruct();
    members[1] = sub->getActStruct();
    members[2] = sub->getMaxStruct();
    if (members[0] == nullptr || members[1] == nullptr || members[2] == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "no min/act/max val found for instance ID(%i, %x)",
              sidNumber(sub->m_id.getSID()), static_cast<unsigned>(sub->m_id.getIndex()));
      return false;
    }
  }
  for (int k = 0; k < 3; ++k) {
    if (!own[k]->setMember(position, members[k])) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "list of min/act/max val's is be a mess for instance ID(%i, %x)",
              sidNumber(m_id.getSID()), static_cast<unsigned>(m_id.getIndex()));
      return false;
    }
  }
  return true;
}

// Checks type, existence and permission in that order, so a refused call has created nothing.
LONG CBfBootFktInst::createInstance(StSymbEntryID* sid) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::createInstance");
  if (sid == nullptr || m_type == nullptr || !m_type->isSubFkt(*sid)) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "instance for SID(%i) not exist", sid == nullptr ? -1 : sidNumber(*sid));
    return BF_NOT_FOUND;
  }
  if (getSubInst(sid) != nullptr) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "instance for SID(%i) already exist", sidNumber(*sid));
    return BF_ALREADY_EXISTS;
  }
  const bool busy = (m_flags & kBusyBit) != 0;
  // Outside a hook the flag read with true decides, inside one the flag read with false. Busy
  // refers to this instance's own hooks, not to those of its parent.
  const bool allowed = (m_type->getSubFktFlags(*sid, true) && !busy) || (m_type->getSubFktFlags(*sid, false) && busy);
  if (!allowed) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "access denied for instance SID(%i)", sidNumber(*sid));
    return BF_ACCESS_DENIED;
  }
  const CBfInstID id(*sid, getSubInstIndex(*sid));
  CBfBootFktInst* sub = m_container == nullptr ? nullptr : m_container->newFkt(id);
  if (sub == nullptr) return BF_FAILED;
  sub->init();  // its result does not stop the creation
  if (!m_subInsts.emplace(id, sub).second) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "instance for ID(%i, %x) couldn't be inserted", sidNumber(*sid),
            static_cast<unsigned>(id.getIndex()));
    // The new instance is given back to the container, since no list here would refer to it.
    m_container->delFkt(id);
    return BF_ALREADY_EXISTS;
  }
  if (!setSubFktMembers(*sid, sub)) return BF_FAILED;
  // Called after the instance is listed and its structures are linked, so the hook can find it and
  // reach its values.
  callHook([this, sid] { onCreateInstance(sid); });
  m_container->setChangeFlags(BF_CHANGED_STRUCTURE);
  return BF_OK;
}

LONG CBfBootFktInst::removeInstance(StSymbEntryID* sid) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::removeInstance");
  if (sid == nullptr || getSubInst(sid) == nullptr) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "instance for SID(%i) not exist", sid == nullptr ? -1 : sidNumber(*sid));
    return BF_NOT_FOUND;
  }
  // Worked out while the instance is still listed; the erase and the delete below both need it.
  const CBfInstID id(*sid, getSubInstIndex(*sid));
  // Dropped from the list first, so that no lookup meets the instance while it is being deleted.
  m_subInsts.erase(id);
  // The members go before the instance does, so no structure value points at freed values
  // (when the whole table goes, its structures go with them).
  const bool members = droppingAllValues() || setSubFktMembers(*sid, nullptr);
  if (m_container->delFkt(id) != BF_OK) return BF_FAILED;
  m_container->setChangeFlags(BF_CHANGED_STRUCTURE);
  // A failure to empty the slots does not stop the removal; it is reported once the instance is
  // gone.
  return members ? BF_OK : BF_FAILED;
}

LONG CBfBootFktInst::createInstance(const String& name) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::createInstance");
  StSymbEntryID sid;
  // The type is asked, not the list of instances, so a known name without an instance passes here
  // and gets its answer from the SID version.
  if (m_type == nullptr || !m_type->getSubFktSID(name, sid)) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "instance %s not exist", name.chars());
    return BF_NOT_FOUND;
  }
  return createInstance(&sid);
}

LONG CBfBootFktInst::removeInstance(const String& name) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::removeInstance");
  StSymbEntryID sid;
  if (m_type == nullptr || !m_type->getSubFktSID(name, sid)) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "instance %s not exist", name.chars());
    return BF_NOT_FOUND;
  }
  return removeInstance(&sid);
}

bool CBfBootFktInst::droppingAllValues() const {
  return m_container != nullptr && m_container->droppingAllValues();
}

// Called by the destructor. When the container drops the whole constant table, the constants are
// left to it and only the lists and sub-instances are cleared.
void CBfBootFktInst::freeValues() {
  if (m_constants == nullptr) return;
  const bool oneByOne = !droppingAllValues();
  if (oneByOne) {
    for (const auto& entry : m_values) {
      for (StConstEntryID cid : {entry.second.min, entry.second.act, entry.second.max}) {
        // The unit entry refers to the CID, so it goes before the constant does.
        if (m_container != nullptr) m_container->removeUnitEntry(cid);
        m_constants->removeConstVal(cid);
      }
    }
  }
  m_values.clear();
  while (!m_subInsts.empty()) {
    // A copy, because removeInstance erases the list entry the SID comes from.
    StSymbEntryID sid = m_subInsts.begin()->first.getSID();
    // If the stored key no longer matches the computed index, removeInstance finds nothing and the
    // entry is erased here. Either way the list shrinks by one each round, so the loop ends.
    if (removeInstance(&sid) == BF_NOT_FOUND) m_subInsts.erase(m_subInsts.begin());
  }
  // Kept until now because removeInstance empties slots in these structures.
  if (oneByOne) {
    for (StConstEntryID cid : {m_minStruct, m_actStruct, m_maxStruct}) m_constants->removeConstVal(cid);
  }
}

void CBfBootFktInst::dump(std::ostream& os) const {
  os << "Name(" << getName().chars() << ") TYPE(" << (m_type != nullptr ? m_type->getSID().value() : ~0u)
     << ") CID(" << m_actStruct.value() << ")\n";
  os << "  " << m_subInsts.size() << " SubFkt: ";
  for (const auto& entry : m_subInsts) {
    // Only the index is printed in hexadecimal; the stream returns to decimal for the numbers that
    // follow.
    os << " ID(" << entry.first.getSID().value() << ", " << std::hex << entry.first.getIndex() << std::dec << ")";
  }
  os << "\n  " << m_values.size() << " Symbole:";
  for (const auto& [sid, cids] : m_values) {
    os << " {SID(" << sid.value() << ") MIN(" << cids.min.value() << ") ACT(" << cids.act.value() << ") MAX("
       << cids.max.value() << ")}";
  }
  os << "\n";
}
