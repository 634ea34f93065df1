// SyStSymbTable: placing the global scope's variables in their memory segment, free addresses,
// the numbering of a frame's system variables and the online address of a segment offset.

#include <algorithm>
#include <climits>
#include <vector>

#include "base/st/symacc/table/sy_st_symbtable.h"
#include "co/trace/trace.h"

namespace {

// Modes whose sizes count flattened elements and whose variables each start a 64 K block
// (mode 2) or follow one another (mode 3).
constexpr LONG kModeBlocks = 2;
constexpr LONG kModeElements = 3;
constexpr DWORD kBlockAlignment = 0x10000;
// The segment totals of byte-sized tables are multiples of this.
constexpr DWORD kByteSegmentAlignment = 8;
// An address or segment word splits at bit 24: the top byte holds the segment number and the low
// 24 bits the offset, so 0x0A000010 means segment 0x0A, offset 0x10.
constexpr DWORD kOffsetMask = 0x00FFFFFF;
constexpr DWORD kSegmentShift = 24;
constexpr DWORD kAccessSegment = 10;
constexpr DWORD kFormSegmentOffset = 1;

bool countsElements(LONG mode) { return mode == kModeBlocks || mode == kModeElements; }

// ST_ADDRESS_UNASSIGNED is the only mark of a missing place, so an address of 0 counts as placed.
bool isPlaced(const StSyBaseSymbEntry& entry) { return entry.getAddress() != ST_ADDRESS_UNASSIGNED; }

DWORD segmentOf(const StSyBaseSymbEntry& entry) { return entry.getSegment() >> kSegmentShift; }

// One placement pass over the variables: the unplaced ones go to the first free place from the
// running position, the placed ones only raise the highest end.
struct PlacePass {
  // Also the value findFreeOffset is expected to return when nothing is free, so no variable can
  // validly start at it.
  DWORD limit;
  // Kept in 64 bits so that adding a size near the 32-bit limit cannot wrap; it is clamped to the
  // limit before each search.
  DWORDLONG position;
  DWORDLONG highestEnd = 0;
  bool changed = false;
};

}  // namespace

// In the element modes a type without a positive count still takes one slot, so every variable
// keeps a number of its own. In byte tables a size that is zero or negative takes no room.
DWORDLONG SyStSymbTable::placeSizeOf(StTypeID type) const {
  if (countsElements(getTableMode())) {
    const LONG count = getElemCount(type);
    return count > 0 ? static_cast<DWORDLONG>(count) : 1;
  }
  const LONG size = getTypeSize(type, false);
  return size > 0 ? static_cast<DWORDLONG>(size) : 0;
}

// In block mode the next variable after one of 10 elements at offset 0 goes to 0x10000, not to 10.
// In element mode an alignment of 1 packs the two together, and byte tables follow the type.
DWORD SyStSymbTable::placeAlignmentOf(StTypeID type) const {
  switch (getTableMode()) {
    case kModeBlocks:
      return kBlockAlignment;
    case kModeElements:
      return 1;
    default:
      return types().getAlignment(type);
  }
}

// Element totals stay exact counts, while a byte total of 13 is rounded up to 16.
DWORD SyStSymbTable::segmentAlignment() const {
  return countsElements(getTableMode()) ? 1 : kByteSegmentAlignment;
}

// Maps each start address to the size held there. Two variables that share an address leave one
// record, that of the later one.
void SyStSymbTable::collectPlacedGlobals(SyOccupancyMap& placed) const {
  StRangeID vr;
  StRangeID nr;
  getGlobalEntry(vr, nr);
  std::vector<StSyBaseSymbEntry*> globals;
  getEntriesInRange(globals, vr, nr, false);
  for (const StSyBaseSymbEntry* e : globals) {
    if (e->getKind() != ST_KIND_GLOBVAR || !isPlaced(*e)) continue;
    placed[static_cast<DWORD>(e->getAddress())] = static_cast<DWORD>(placeSizeOf(e->getTypeID()));
  }
}

// Places the retained variables first and the others after them, in one pass state. Without reset,
// existing addresses are fixed and only unplaced variables move; with reset all of them are placed
// anew. When kArrangeNoSpace is returned, the addresses given up to then stay, so the caller must
// not treat the table as unchanged.
DWORD SyStSymbTable::arrangePlanInterfMemory(bool reset, StSymbEntryID frameID, DWORD start, DWORD limit,
                                             bool& changed) {
  TraceCtx ctx(__FILE__, "SyStSymbTable::arrangePlanInterfMemory");
  changed = false;
  StSyBaseSymbEntry* frame = mutableEntryOf(frameID);
  if (frame == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "tab(Status = %d) / frameid( = %d) invalid", static_cast<int>(getStatus()),
            static_cast<int>(frameID.value()));
    return kArrangeUnusable;
  }
  StFrameProperties* props = frame->getFrameProps();
  if (props == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting frame props");
    return kArrangeNoFrameProps;
  }

  StRangeID vr;
  StRangeID nr;
  getGlobalEntry(vr, nr);
  std::vector<StSyBaseSymbEntry*> variables;
  getEntriesInRange(variables, vr, nr, false);
  std::erase_if(variables, [](const StSyBaseSymbEntry* e) { return e->getKind() != ST_KIND_GLOBVAR; });
  // Runs parallel to the variables by index and holds the addresses from before a reset. A
  // variable that lands on its old address again therefore does not count as changed.
  std::vector<LONG> before;
  SyOccupancyMap placed;
  // Every fixed address has to be recorded before the first search, or a free variable could be
  // put on top of a fixed one that comes later in the list.
  for (StSyBaseSymbEntry* e : variables) {
    before.push_back(e->getAddress());
    if (reset) {
      e->setAddress(ST_ADDRESS_UNASSIGNED);
    } else if (isPlaced(*e)) {
      placed[static_cast<DWORD>(e->getAddress())] = static_cast<DWORD>(placeSizeOf(e->getTypeID()));
    }
  }

  const bool elementMode = countsElements(getTableMode());
  PlacePass pass{limit, start};
  // One variable of a pass: false when the segment has no room left for it.
  auto place = [&](StSyBaseSymbEntry& e, LONG old) {
    const DWORDLONG size = placeSizeOf(e.getTypeID());
    if (isPlaced(e)) {
      // A fixed variable leaves the running position alone, so gaps in front of it can still be
      // filled, but the segment has to reach at least to its end.
      pass.highestEnd = std::max(pass.highestEnd, static_cast<DWORDLONG>(static_cast<DWORD>(e.getAddress())) + size);
      return true;
    }
    // A size above the limit is turned away before the cast to 32 bits, which could otherwise cut
    // it down to a small size that seems to fit.
    const DWORD at = size > pass.limit ? pass.limit
                                       : findFreeOffset(static_cast<DWORD>(std::min<DWORDLONG>(pass.position, limit)),
                                                        static_cast<DWORD>(size), placeAlignmentOf(e.getTypeID()),
                                                        pass.limit, placed);
    // Addresses are stored as signed LONG, so offsets from INT_MAX upwards are refused even when
    // the limit would allow them.
    if (at == pass.limit || at > static_cast<DWORD>(INT_MAX - 1)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "no space in segment");
      return false;
    }
    e.setAddress(static_cast<LONG>(at));
    // Recorded at once, so that the next search sees this place as taken.
    placed[at] = static_cast<DWORD>(size);
    pass.position = DWORDLONG{at} + size;
    if (static_cast<LONG>(at) != old) pass.changed = true;
    return true;
  };

  // In the element modes this pass takes every variable, retained or not, and no second pass
  // follows.
  for (size_t i = 0; i < variables.size(); ++i) {
    if (!(elementMode || variables[i]->getRemanent())) continue;
    if (!place(*variables[i], before[i])) return kArrangeNoSpace;
  }
  // The larger of the two ends counts, since a fixed variable may lie beyond the last one placed
  // here. With a position of 13 and a fixed end of 20, a byte table gets 24.
  DWORDLONG retainSize = alignUp(std::max(pass.position, pass.highestEnd), segmentAlignment());
  // Without a reset the retain area never shrinks: a stored size of 64 stays 64 when the variables
  // now need only 40. A negative stored size counts as 0.
  if (!reset) retainSize = std::max<DWORDLONG>(retainSize, static_cast<DWORDLONG>(std::max<LONG>(props->retainSize, 0)));
  props->retainSize = static_cast<LONG>(std::min<DWORDLONG>(retainSize, INT_MAX));
  changed = pass.changed;
  if (elementMode) {
    props->retainSize = 0;
    props->frameSize = 0;
    return kArrangeOk;
  }

  bool warning = false;
  for (size_t i = 0; i < variables.size(); ++i) {
    StSyBaseSymbEntry& e = *variables[i];
    if (e.getRemanent()) continue;
    // Only reported: the variable keeps its address, the arrangement goes on and the result
    // becomes kArrangeWarning.
    if (isPlaced(e) && static_cast<DWORDLONG>(static_cast<DWORD>(e.getAddress())) < retainSize) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "Non-retain variable with fixed addr in retain segment found :%s",
              e.getName() != nullptr ? e.getName()->chars() : "");
      warning = true;
    }
    if (!place(e, before[i])) return kArrangeNoSpace;
  }
  changed = pass.changed;
  // The pass state still holds the ends of the retained variables, so the frame size covers both
  // groups.
  const DWORDLONG frameSize = alignUp(std::max(pass.position, pass.highestEnd), segmentAlignment());
  props->frameSize = static_cast<LONG>(std::min<DWORDLONG>(frameSize, INT_MAX));
  return warning ? kArrangeWarning : kArrangeOk;
}

// Returns 0 when the range is free. The lower bound is inclusive, the upper one exclusive. Only
// the type is known here, so a variable already placed at this address collides with itself.
DWORD SyStSymbTable::checkNewAddr(DWORD address, StTypeID type, DWORD lower, DWORD upper) const {
  if (address < lower || address >= upper) return kAddrOutOfRange;
  const DWORD alignment = placeAlignmentOf(type);
  // Has to come before the modulo, which would divide by zero.
  if (alignment == 0) return kAddrNoAlignment;
  if (address % alignment != 0) return kAddrOutOfRange;
  const DWORDLONG end = DWORDLONG{address} + placeSizeOf(type);
  // The whole variable must lie inside the segment, not only its first byte.
  if (end > upper) return kAddrOutOfRange;
  SyOccupancyMap placed;
  collectPlacedGlobals(placed);
  for (const auto& [at, size] : placed) {
    // Both ranges are half open: a variable at 8 with size 4 collides with a new one at 10, but
    // not with one at 12.
    if (at < end && DWORDLONG{at} + size > address) return kAddrOverlaps;
  }
  return 0;
}

// Returns the limit itself when the type cannot fit. Nothing is reserved, so the caller must store
// the address before asking for the next one, or it may get the same place again.
DWORD SyStSymbTable::findFreeAddr(StTypeID type, DWORD start, DWORD limit) const {
  SyOccupancyMap placed;
  collectPlacedGlobals(placed);
  const DWORDLONG size = placeSizeOf(type);
  if (size > limit) return limit;
  return findFreeOffset(start, static_cast<DWORD>(size), placeAlignmentOf(type), limit, placed);
}

// Assigns new addresses to all variables it selects, whatever they had. The total includes the
// retained part. When the second group does not fit, retainSize is already written while totalSize
// is not.
bool SyStSymbTable::arrangeSegment(StRangeID vr, StRangeID nr, LONG& totalSize, LONG& retainSize) {
  if (hasError()) return false;
  // Each name's first entry, in name order.
  std::vector<StSyBaseSymbEntry*> retained;
  std::vector<StSyBaseSymbEntry*> others;
  for (const auto& [name, record] : strings().names()) {
    StSyBaseSymbEntry* e = mutableEntryOf(record.id);
    if (e == nullptr || e->getVR() != vr || e->getNR() != nr || segmentOf(*e) != kSegData) continue;
    (e->getRemanent() ? retained : others).push_back(e);
  }
  // Places the list from offset on; false once an offset reaches INT_MAX.
  auto placeAll = [this](const std::vector<StSyBaseSymbEntry*>& list, DWORDLONG& offset) {
    for (StSyBaseSymbEntry* e : list) {
      // With an alignment of 4, a variable that follows an end of 5 starts at 8.
      offset = alignUp(offset, types().getAlignment(e->getTypeID()));
      if (offset >= INT_MAX) return false;
      e->setAddress(static_cast<LONG>(offset));
      offset += static_cast<DWORDLONG>(std::max<LONG>(getTypeSize(e->getTypeID(), false), 0));
      if (offset >= INT_MAX) return false;
    }
    return true;
  };
  DWORDLONG offset = 0;
  if (!placeAll(retained, offset)) return false;
  // Retained variables that end at 13 give a retain size of 16, and the others start there.
  offset = alignUp(offset, kByteSegmentAlignment);
  if (offset >= INT_MAX) return false;
  retainSize = static_cast<LONG>(offset);
  if (!placeAll(others, offset)) return false;
  totalSize = static_cast<LONG>(offset);
  return true;
}

// Looks at the whole table, not at one range. INT_MAX stands for no usable end: a table error, a
// retained variable without an address, or an end too large for LONG.
LONG SyStSymbTable::getRetainSegmentEnd() const {
  if (hasError()) return INT_MAX;
  DWORDLONG end = 0;
  for (const auto& [id, entry] : entries().entries()) {
    if (segmentOf(*entry) != kSegData || !entry->getRemanent()) continue;
    if (!isPlaced(*entry)) return INT_MAX;
    const DWORDLONG size = static_cast<DWORDLONG>(std::max<LONG>(getTypeSize(entry->getTypeID(), false), 0));
    // The segment byte is masked off first, so an address of 0x0A000010 with a size of 4 ends at
    // 0x14.
    end = std::max(end, (static_cast<DWORD>(entry->getAddress()) & kOffsetMask) + size);
  }
  end = alignUp(end, kByteSegmentAlignment);
  return end >= INT_MAX ? INT_MAX : static_cast<LONG>(end);
}

// Gives the frame's system variables consecutive element numbers, in name order and then along
// each name's chain of entries.
bool SyStSymbTable::numberFrameSysVars(StSymbEntryID frameID) {
  StSyBaseSymbEntry* frame = mutableEntryOf(frameID);
  StFrameProperties* props = frame != nullptr ? frame->getFrameProps() : nullptr;
  if (props == nullptr) return false;
  const StRangeID vr = props->membVRange;
  const StRangeID nr = props->membNRange;
  setFlags(kFlagSysVarsNumbered);
  props->frameSize = 0;
  LONGLONG frameSize = 0;
  for (const auto& [name, record] : strings().names()) {
    // No chain can be longer than the table, so this bound ends the walk even if the links form a
    // circle.
    size_t steps = entries().size();
    for (StSyBaseSymbEntry* e = mutableEntryOf(record.id); e != nullptr && steps-- > 0;
         e = mutableEntryOf(e->getNextID())) {
      if (e->getKind() != ST_KIND_SYSVAR || e->getVR() != vr || e->getNR() != nr) continue;
      // Only the low 24 bits are renumbered; the segment byte of an earlier address is kept, and
      // an unplaced variable gets segment 0.
      const DWORD segment = isPlaced(*e) ? static_cast<DWORD>(e->getAddress()) & ~kOffsetMask : 0;
      e->setAddress(static_cast<LONG>(segment | static_cast<DWORD>(frameSize)));
      // A single variable, an array counted as 10 elements and another single variable get the
      // numbers 0, 1 and 11.
      frameSize += std::max<LONG>(getElemCount(e->getTypeID()), 1);
      if (frameSize > kMaxSysVarFrame) return false;
      props->frameSize = static_cast<LONG>(frameSize);
    }
  }
  return true;
}

// The zero address context is tested first and takes precedence over the table mode. When neither
// branch applies, the descriptor is left as it was.
DWORD SyStSymbTable::makeSegmentAddress(DWORD offset, DWORD length, SyAddrDescr& out) const {
  DWORD address = 0;
  if (isZeroAddressContext()) {
    // The offset must stay below 0x01000000, since higher bits would mix with the segment number.
    address = offset | (kSegData << kSegmentShift);
  } else if (getTableMode() != 0 || isHmiContext()) {
    address = offset;
  } else {
    return kNoSegmentAccess;
  }
  out.valClass = kAccessSegment;
  out.word1 = length;
  out.address = address;
  out.word5 = kFormSegmentOffset;
  return 0;
}
