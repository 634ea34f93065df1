// Address assignment of the compiler-side symbol table: structure members, frames, globals,
// frame constants and the STRING map of a type's layout.
#include <algorithm>
#include <climits>

#include "base/st/stsymtab/cp_symbtable.h"
#include "base/st/stsymtab/st_entry_kinds.h"
#include "base/st/stsymtab/st_typeword.h"

namespace {

// The second modulo keeps the remainder non-negative for offsets below zero: with alignment 4, -6
// gives remainder 2 and moves up to -4. With alignment 8, 13 becomes 16. Alignments 0 and 1 leave
// the offset as it is.
LONGLONG alignOffsetUp(LONGLONG offset, DWORD alignment) {
  if (alignment <= 1) return offset;
  LONGLONG rest = ((offset % alignment) + alignment) % alignment;
  return rest == 0 ? offset : offset + (alignment - rest);
}

// Type nodes nest at most this deep in a string map (a damaged type table cannot loop).
constexpr int kMaxLayoutDepth = 64;

}  // namespace

// ---- members

const StSyBaseTypeNode* CpSymbTable::memberNode(const StSyBaseSymbEntry& member) const {
  // A reference member occupies the space of an address, not of its declared type. Size, alignment
  // and placement all go through this node, so they agree with each other.
  const EntryAttrs* a = findAttrs(member.getId());
  StTypeID type = a != nullptr && a->reference ? StTypeID{ST_MEMADR} : member.getTypeID();
  return types().findTypeNode(type);
}

LONG CpSymbTable::memberSize(const StSyBaseSymbEntry& member) const {
  const StSyBaseTypeNode* node = memberNode(member);
  return node != nullptr ? node->getSize() : 0;
}

DWORD CpSymbTable::memberAlignment(const StSyBaseSymbEntry& member) const {
  const StSyBaseTypeNode* node = memberNode(member);
  return node != nullptr ? node->getAlignment() : 0;
}

// Later steps dereference the node without a test, which is why one unknown ID or type fails the
// whole list. Members collected before the failure remain in the output list.
bool CpSymbTable::collectMembers(const StSymbEntryIDVect& ids, CpMemberList& members) const {
  if (hasError()) return false;
  for (StSymbEntryID id : ids) {
    StSyBaseSymbEntry* e = findEntry(id);
    const StSyBaseTypeNode* node = e != nullptr ? memberNode(*e) : nullptr;
    if (node == nullptr) return false;
    members.push_back({e, node});
  }
  return true;
}

// Without a fixed alignment the result is the largest one among the members, or 0 for an empty
// list. A fixed alignment is returned unless a member needs more: fixed 4 with a member of 8 gives
// 0, meaning it cannot be met.
DWORD CpSymbTable::maxAlignment(const CpMemberList& members, DWORD fixedAlignment) {
  DWORD largest = 0;
  for (const CpMember& m : members) largest = std::max(largest, m.node->getAlignment());
  if (fixedAlignment == 0) return largest;
  return largest > fixedAlignment ? 0 : fixedAlignment;
}

// Each member is padded for the one after it, and the last for endAlignment, so start is used as
// given and is not aligned here. From start 0, a 1-byte member followed by a 4-byte one aligned to
// 4 land at 0 and 4, and the end is 8. The returned end is the offset behind the last member.
LONG CpSymbTable::placeMembers(const CpMemberList& members, LONG start, DWORD endAlignment) const {
  // Held to 31 bits: a type without alignment counts INT_MAX bytes, and callers test the
  // result against the segment and frame limits.
  LONGLONG offset = start;
  for (size_t i = 0; i < members.size() && offset < INT_MAX; ++i) {
    StSyBaseSymbEntry& e = *members[i].entry;
    // A member that already has an address keeps it and does not advance the offset.
    if (e.hasAddress()) continue;
    e.setAddress(static_cast<LONG>(offset));
    DWORD next = i + 1 < members.size() ? members[i + 1].node->getAlignment() : endAlignment;
    offset += types().alignedSize(members[i].node->getTypeID(), static_cast<LONG>(offset), next);
  }
  return static_cast<LONG>(std::min<LONGLONG>(offset, INT_MAX));
}

// Members without an address are passed over while the rest still move, so a false result does not
// mean that nothing changed.
bool CpSymbTable::shiftAddresses(const CpMemberList& members, LONG delta) {
  bool all = true;
  for (const CpMember& m : members) {
    if (!m.entry->hasAddress()) {
      all = false;
      continue;
    }
    m.entry->setAddress(m.entry->getAddress() + delta);
  }
  return all;
}

// A trial run of the layout from offset 0 that sets no address, so a list that is too large is
// refused before any member has been placed. A size of INT_MAX marks a type without alignment.
bool CpSymbTable::checkMembersFit(const CpMemberList& members) const {
  LONGLONG sum = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    DWORD next = i + 1 < members.size() ? members[i + 1].node->getAlignment() : 1;
    LONG size = types().alignedSize(members[i].node->getTypeID(), static_cast<LONG>(sum), next);
    sum += size;
    if (size == INT_MAX || sum > kMaxSegmentEnd) return false;
  }
  return true;
}

// ---- frames

void CpSymbTable::frameMembers(const StSyBaseSymbEntry& owner, std::vector<StSyBaseSymbEntry*>& members) const {
  const StRangeID vr = owner.getMembVRange();
  const StRangeID nr = owner.getMembNRange();
  // Members are found by scanning the whole table for the owner's variable range. The number range
  // narrows the match only when it is valid, and an owner without a variable range has no members.
  if (!vr.isValid()) return;
  for (const auto& [id, entry] : entries().entries()) {
    if (entry->getVR() == vr && (!nr.isValid() || entry->getNR() == nr)) members.push_back(entry.get());
  }
}

// Places frame entries that have no address yet and collects the IDs the caller should see.
// Interface members must be placed first: their addresses make this loop leave them alone, and
// frameSize must already lie behind them. On failure, entries placed so far keep their addresses.
bool CpSymbTable::placeLocals(StSymbEntryID ownerID, StSymbEntryIDVect& listed) {
  StSyBaseSymbEntry* owner = entryOf(ownerID);
  StFrameProperties* frame = owner != nullptr ? owner->getFrameProps() : nullptr;
  if (frame == nullptr) return false;
  std::vector<StSyBaseSymbEntry*> members;
  frameMembers(*owner, members);
  for (StSyBaseSymbEntry* e : members) {
    const EntryAttrs* a = findAttrs(e->getId());
    const bool reference = a != nullptr && a->reference;
    if (e->getSegment() == kFrameSegment && !e->hasAddress()) {
      // With frameSize 13, a 4-byte local aligned to 4 goes to 16 and frameSize becomes 20.
      LONGLONG at = alignOffsetUp(frame->frameSize, memberAlignment(*e));
      LONGLONG end = at + memberSize(*e);
      if (at < 0 || end > kMaxFrameEnd) return false;
      e->setAddress(static_cast<LONG>(at));
      frame->frameSize = static_cast<LONG>(end);
      // assignedWord follows the frame end only for locals that are neither temporary nor
      // references and have no initial constant. It therefore marks the end of the last such
      // local, not of the whole frame.
      if (e->getKind() != ST_KIND_TEMPVAR && !reference && !e->getInitCID().isValid()) {
        frame->assignedWord = frame->frameSize;
      }
    }
    // Flagged entries have been placed above like the others; they are only kept out of the list.
    if (a != nullptr && (a->flags & kEntryVoidOrReported) != 0) continue;
    const DWORD segment = e->getSegment();
    if (segment == kFrameSegment || segment == kTaskFrameSegment) {
      listed.push_back(e->getId());
    } else if (e->getKind() == ST_KIND_GLOBVAR && e->getAccess() == ST_ACCESS_READONLY) {
      // The flag is set together with the listing, so a read-only global is not listed again by a
      // later call.
      attrs(e->getId()).flags |= kEntryVoidOrReported;
      listed.push_back(e->getId());
    }
  }
  return true;
}

// Packs the globals upward from start and returns the end of the last one placed. Direct variables
// and entries with a non-zero segment are skipped, while an entry that already has an address
// fails the call. The failing ID is set only when a variable does not fit into the segment;
// globals placed before that keep their addresses.
bool CpSymbTable::placeGlobals(const StSymbEntryIDVect& ids, LONG start, LONG& runningSize, LONG& end,
                               StSymbEntryID& firstPast64K, StSymbEntryID& failing) {
  end = start;
  if (hasError()) return false;
  for (StSymbEntryID id : ids) {
    StSyBaseSymbEntry* e = findEntry(id);
    if (e == nullptr) return false;
    if (e->getKind() == ST_KIND_DIRECTVAR) continue;
    if (e->hasAddress()) return false;
    if (e->getSegment() != 0) continue;
    const LONGLONG at = alignOffsetUp(end, memberAlignment(*e));
    const LONG size = memberSize(*e);
    if (at + size > kMaxSegmentEnd) {
      failing = id;
      return false;
    }
    e->setAddress(static_cast<LONG>(at));
    end = static_cast<LONG>(at + size);
    // runningSize carries over between calls and counts pure sizes without alignment gaps, so it
    // can differ from end. Only the variable that takes it across the limit is reported, and only
    // if the caller holds no earlier one.
    const bool wasBelow = runningSize <= kGlobalsWarnSize;
    runningSize += size;
    if (wasBelow && runningSize > kGlobalsWarnSize && !firstPast64K.isValid()) firstPast64K = id;
  }
  return true;
}

// Unsplit, the first constant is the whole frame size and the second is invalid. Split, they are
// the retain part and the remainder: a frame of 40 with 16 retained gives 16 and 24.
bool CpSymbTable::frameSizeConstants(StSymbEntryID ownerID, StConstEntryID& first, StConstEntryID& second,
                                     bool split) {
  const StSyBaseSymbEntry* owner = entryOf(ownerID);
  const StFrameProperties* frame = owner != nullptr ? owner->getFramePropsConst() : nullptr;
  if (frame == nullptr) return false;
  if (!split) {
    first = sharedIntConstant(frame->frameSize);
    second = StConstEntryID::invalid;
    return first.isValid();
  }
  first = sharedIntConstant(frame->retainSize);
  second = sharedIntConstant(frame->frameSize - frame->retainSize);
  return first.isValid() && second.isValid();
}

// The member must already be placed and must lie in the owner's variable range, since the constant
// takes its address at the time of the call and does not follow later shifts.
StConstEntryID CpSymbTable::memberOffsetConstant(StSymbEntryID ownerID, StSymbEntryID memberID) {
  const StSyBaseSymbEntry* owner = entryOf(ownerID);
  const StSyBaseSymbEntry* member = entryOf(memberID);
  if (owner == nullptr || member == nullptr || !member->hasAddress() || member->getVR() != owner->getMembVRange()) {
    return StConstEntryID::invalid;
  }
  return sharedIntConstant(member->getAddress());
}

// Sets an address once; an entry that already has one is refused and keeps it.
bool CpSymbTable::setEntryAddress(StSymbEntryID id, LONG address) {
  StSyBaseSymbEntry* e = entryOf(id);
  if (e == nullptr || e->hasAddress()) return false;
  e->setAddress(address);
  return true;
}

// INT_MAX signals an owner without a frame, and retainSize is then left untouched.
LONG CpSymbTable::getFrameSizes(StSymbEntryID ownerID, LONG& retainSize) const {
  const StSyBaseSymbEntry* owner = entryOf(ownerID);
  const StFrameProperties* frame = owner != nullptr ? owner->getFramePropsConst() : nullptr;
  if (frame == nullptr) return INT_MAX;
  retainSize = frame->retainSize;
  return frame->frameSize;
}

// A function's result is the TASKVAR among its members that bears the function's own name; the
// first match is taken.
StSymbEntryID CpSymbTable::findResultVar(const StSyBaseSymbEntry& function) const {
  if (function.getName() == nullptr) return StSymbEntryID::invalid;
  std::vector<StSyBaseSymbEntry*> members;
  frameMembers(function, members);
  for (StSyBaseSymbEntry* e : members) {
    if (e->getKind() == ST_KIND_TASKVAR && e->getName() != nullptr && *e->getName() == *function.getName()) {
      return e->getId();
    }
  }
  return StSymbEntryID::invalid;
}

// Lays out result and parameters upward from 0, then shifts them down by the rounded frame size so
// that they end up at negative addresses. With a 4-byte result and parameters of 2 and 4 bytes,
// each aligned to its size, the offsets are 0, 4 and 8 and the frame size is 12. After the shift
// the result is at -12 and the parameters at -8 and -4.
LONG CpSymbTable::buildFunctionType(StSymbEntryID functionID, const StSymbEntryIDVect& params, LONG givenSize) {
  StSyBaseSymbEntry* function = entryOf(functionID);
  if (function == nullptr || function->getKind() != ST_KIND_FUNCTION) return BUILD_ENTRY;
  StFrameProperties& frame = *function->getFrameProps();
  // The instance-reference flag is cleared only before the first layout. If it is set afterwards,
  // a repeated build keeps it.
  if ((frame.flags & kFrameLaidOut) == 0) frame.flags &= ~kFrameInstanceRef;
  frame.flags |= kFrameLaidOut;
  StSyBaseSymbEntry* result = findEntry(findResultVar(*function));
  if (result == nullptr) return BUILD_ENTRY;
  // This zero is provisional: the final address depends on the frame size and is set near the end.
  if (!result->hasAddress()) result->setAddress(0);
  CpMemberList members;
  if (!collectMembers(params, members) || !checkMembersFit(members)) return BUILD_LAYOUT;
  const bool resultFlag = function->getFunctionFlag();
  DWORD frameAlignment = std::max<DWORD>(maxAlignment(members, 0), std::max<DWORD>(memberAlignment(*result), 1));
  LONG end = 0;
  if (!resultFlag) {
    // placeMembers does not align its start, so the space behind the result is rounded up here for
    // the first parameter.
    const DWORD first = members.empty() ? 1 : members.front().node->getAlignment();
    const LONG start = static_cast<LONG>(alignOffsetUp(memberSize(*result), first));
    end = placeMembers(members, start, 1);
  } else {
    // With the function flag, parameters begin at 0 and the result goes to -1, the last byte of
    // the frame. Unless the caller gives a size, one byte is added for it: parameters ending at 8
    // give 9, rounded up to a frame of 16, so they occupy -16 to -8 and do not touch the result.
    end = placeMembers(members, 0, 8);
    frameAlignment = std::max<DWORD>(frameAlignment, 8);
    end = givenSize > 0 ? givenSize : end + 1;
  }
  const LONGLONG frameSize = alignOffsetUp(end, frameAlignment);
  if (frameSize > kMaxFrameEnd) return BUILD_LAYOUT;
  // The member list starts with the result type, while the argument list holds parameters only. A
  // matching function type is looked up first, and a new one is added only if there is none.
  StTypeIDList memberTypes{result->getTypeID()};
  StTypeIDList arguments;
  for (const CpMember& m : members) {
    memberTypes.push_back(m.node->getTypeID());
    arguments.push_back(m.node->getTypeID());
  }
  StSyFuncTypeNode::Layout layout{frameAlignment, end, frameAlignment, static_cast<LONG>(frameSize)};
  StTypeID type = types().findFuncType(memberTypes, arguments, layout, false, functionID);
  if (!type.isValid()) type = types().addFuncType(memberTypes, arguments, layout, false, functionID);
  if (!type.isValid()) return BUILD_LAYOUT;
  function->setTypeID(type);
  function->setAddress(static_cast<LONG>(-frameSize));
  if (!shiftAddresses(members, static_cast<LONG>(-frameSize))) return BUILD_LAYOUT;
  result->setAddress(resultFlag ? -1 : function->getAddress());
  StSymbEntryIDVect locals;
  // Locals grow upward from the frame's own frameSize, which does not include the parameter area
  // computed above. The list of locals is not needed here and is dropped.
  return placeLocals(functionID, locals) ? BUILD_OK : BUILD_LAYOUT;
}

// Function blocks and programs keep their interface members in the frame itself: these go first,
// from the current frameSize upward, and the remaining locals follow. Unlike in buildFunctionType,
// nothing is shifted to negative addresses.
LONG CpSymbTable::buildFrame(StSymbEntryID ownerID, StSymbEntryIDVect& placed) {
  StSyBaseSymbEntry* owner = entryOf(ownerID);
  if (owner == nullptr || (owner->getKind() != ST_KIND_FUNCBLOCK && owner->getKind() != ST_KIND_PROGRAM)) {
    return BUILD_ENTRY;
  }
  StFrameProperties& frame = *owner->getFrameProps();
  if ((frame.flags & kFrameLaidOut) == 0) frame.flags &= ~kFrameInstanceRef;
  frame.flags |= kFrameLaidOut;
  std::vector<StSyBaseSymbEntry*> all;
  frameMembers(*owner, all);
  StSymbEntryIDVect interfaceIDs;
  for (StSyBaseSymbEntry* e : all) {
    const LONG access = e->getAccess();
    // Only these three access kinds belong to the interface. Other members are left to
    // placeLocals.
    if (access == ST_ACCESS_READONLY || access == ST_ACCESS_WRITEONLY || access == ST_ACCESS_READWRITE) {
      interfaceIDs.push_back(e->getId());
    }
  }
  CpMemberList members;
  if (!collectMembers(interfaceIDs, members) || !checkMembersFit(members)) return BUILD_LAYOUT;
  const LONG end = placeMembers(members, frame.frameSize, 1);
  if (end > kMaxFrameEnd) return BUILD_LAYOUT;
  // Must be stored before placeLocals runs, which starts at frameSize and would otherwise put
  // locals on top of the interface members.
  frame.frameSize = end;
  return placeLocals(ownerID, placed) ? BUILD_OK : BUILD_LAYOUT;
}

// Counts by access kind among the members of a function or function block. The counts are zeroed
// first, so they read 0 when another kind of owner is refused.
bool CpSymbTable::countParameters(StSymbEntryID ownerID, LONG& inputs, LONG& inOuts, LONG& outputs) const {
  inputs = inOuts = outputs = 0;
  const StSyBaseSymbEntry* owner = entryOf(ownerID);
  if (owner == nullptr || (owner->getKind() != ST_KIND_FUNCTION && owner->getKind() != ST_KIND_FUNCBLOCK)) {
    return false;
  }
  std::vector<StSyBaseSymbEntry*> members;
  frameMembers(*owner, members);
  for (const StSyBaseSymbEntry* e : members) {
    switch (e->getAccess()) {
      case ST_ACCESS_READONLY: ++inputs; break;
      case ST_ACCESS_READWRITE: ++inOuts; break;
      case ST_ACCESS_WRITEONLY:
        // An output without a valid type, such as the result of a function that returns nothing,
        // is not counted.
        if (e->getTypeID().isValid()) ++outputs;
        break;
      default: break;
    }
  }
  return true;
}

// Only the entry's direct type reference is examined. If it names anything but a function block,
// the result is invalid.
StSymbEntryID CpSymbTable::getFBTypeOfInstance(StSymbEntryID id) const {
  const StSyBaseSymbEntry* e = entryOf(id);
  const StSyBaseSymbEntry* type = e != nullptr ? findEntry(e->getTypeRef()) : nullptr;
  return type != nullptr && type->getKind() == ST_KIND_FUNCBLOCK ? type->getId() : StSymbEntryID::invalid;
}

// ---- STRING map

bool CpSymbTable::typeHoldsString(StTypeID type, int depth) const {
  const StSyBaseTypeNode* node = types().findTypeNode(type);
  // An unknown type or one nested too deeply counts as free of STRINGs.
  if (node == nullptr || depth > kMaxLayoutDepth) return false;
  if (node->getSpecialCode() == ST_SPECIAL_STRING) return true;
  if (node->getKind() == ST_TYPE_ARRAY) return typeHoldsString(node->getElemType(), depth + 1);
  if (node->getKind() == ST_TYPE_STRUCT || node->getKind() == ST_TYPE_FUNC) {
    for (StTypeID member : node->getPost()) {
      if (typeHoldsString(member, depth + 1)) return true;
    }
  }
  return false;
}

namespace {

// Ends an open last range at offset (or drops it when empty) and appends the new range.
void appendRange(CpStringMap& ranges, CpStringRange range) {
  CpStringRange& last = ranges.back();
  // An open range has no content yet, so the new range replaces it and takes over its start and
  // the larger alignment. An alignment gap in front of the new data thus belongs to the new range.
  if (last.kind == CpStringRange::OPEN) {
    range.start = last.start;
    range.alignment = std::max(range.alignment, last.alignment);
    last = std::move(range);
    return;
  }
  // A range with content ends where the new one begins, which leaves no hole between the two.
  last.end = range.start;
  ranges.push_back(std::move(range));
}

// An open range is a placeholder behind a STRING or at the start of a map. Whatever data comes
// next takes it over.
void openRange(CpStringMap& ranges, LONG start) {
  CpStringRange open;
  open.start = start;
  ranges.push_back(open);
}

// A last range still open goes; else it ends at the type's size.
void closeMap(CpStringMap& ranges, LONG size) {
  if (ranges.back().kind == CpStringRange::OPEN) {
    ranges.pop_back();
  } else {
    ranges.back().end = size;
  }
}

}  // namespace

// Adds a type at offset to the map and moves offset behind it; ranges must already hold an entry,
// since the last one is extended. For a 2-byte value, an 84-byte STRING aligned to 2 and a 4-byte
// value aligned to 4, the map is plain 0 to 2, STRING 2 to 86 and plain 86 to 92, with the gap
// before 88 inside the last range.
bool CpSymbTable::walkStringMap(StTypeID type, LONG& offset, CpStringMap& ranges, int depth) const {
  const StSyBaseTypeNode* node = types().findTypeNode(type);
  if (node == nullptr || depth > kMaxLayoutDepth) return false;
  const LONG size = node->getSize();
  // Offsets stay within 31 bits even for a damaged type table.
  if (size < 0 || static_cast<LONGLONG>(offset) + size > INT_MAX) return false;
  if (node->getSpecialCode() == ST_SPECIAL_STRING) {
    CpStringRange text;
    text.kind = CpStringRange::STRING;
    text.start = offset;
    text.end = offset + size;
    text.alignment = std::max<DWORD>(node->getAlignment(), 1);
    appendRange(ranges, std::move(text));
    offset += size;
    openRange(ranges, offset);
    return true;
  }
  switch (node->getKind()) {
    case ST_TYPE_ARRAY:
      // An array with STRINGs becomes a single range, whatever its element count. Its sub map
      // describes one element, with offsets counted from the start of that element.
      if (typeHoldsString(node->getElemType(), depth + 1)) {
        CpStringRange array;
        array.kind = CpStringRange::STRING_ARRAY;
        array.start = offset;
        array.end = offset + size;
        array.alignment = std::max<DWORD>(node->getAlignment(), 1);
        LONG elemOffset = 0;
        openRange(array.sub, 0);
        if (!walkStringMap(node->getElemType(), elemOffset, array.sub, depth + 1)) return false;
        closeMap(array.sub, types().getSize(node->getElemType(), false));
        const DWORD elemAlignment = types().getAlignment(node->getElemType());
        // The distance from one element to the next, including padding, whereas the sub map above
        // is closed at the unpadded size.
        array.elemSize = types().alignedSize(node->getElemType(), 0, elemAlignment);
        appendRange(ranges, std::move(array));
        offset += size;
        openRange(ranges, offset);
        return true;
      }
      break;
    case ST_TYPE_STRUCT:
    case ST_TYPE_FUNC: {
      const LONG start = offset;
      for (StTypeID member : node->getPost()) {
        offset = static_cast<LONG>(alignOffsetUp(offset, types().getAlignment(member)));
        if (!walkStringMap(member, offset, ranges, depth + 1)) return false;
      }
      // Taken from the structure's size, because the walk stops behind the last member and would
      // miss the padding at the end.
      offset = start + size;
      return true;
    }
    default:
      break;
  }
  // Plain data: elementary, subrange, enumeration or an array without STRINGs.
  CpStringRange& last = ranges.back();
  // Neighbouring plain data merges into one range, so two numbers in a row give one entry with the
  // larger alignment. An end is set only when a STRING follows or the map is closed.
  last.kind = last.kind == CpStringRange::OPEN ? CpStringRange::PLAIN : last.kind;
  last.alignment = std::max(last.alignment, node->getAlignment());
  offset += size;
  return true;
}

// Expects an empty map and opens the first range that walkStringMap relies on. A type without
// STRINGs yields one plain range over its full size. After a false result from the walk, the map
// may be partly filled.
bool CpSymbTable::buildStringMap(StTypeID type, CpStringMap& ranges) const {
  if (hasError() || !ranges.empty()) return false;
  openRange(ranges, 0);
  LONG offset = 0;
  if (!walkStringMap(type, offset, ranges, 0)) return false;
  closeMap(ranges, types().getSize(type, false));
  return true;
}
