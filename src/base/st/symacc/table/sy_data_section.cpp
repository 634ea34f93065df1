// SyStSymbTable: the initial values of the data segment written into a data section.

#include "base/fs/fs_data.h"
#include "base/st/stsymtab/st_constlayout.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "co/trace/trace.h"

namespace {

constexpr DWORD kSectionSegmentShift = 24;

// The segment number is the top byte of the segment word, so 0x02000000 means segment 2. Segment 0
// is accepted beside the data segment.
bool inDataSection(const StSyBaseSymbEntry& entry) {
  const DWORD segment = static_cast<DWORD>(entry.getSegment()) >> kSectionSegmentShift;
  return segment == SyStSymbTable::kSegData || segment == 0;
}

}  // namespace

// Lays the constant out from address 0, not from the place of a variable as writeDataSection does.
bool SyStSymbTable::layoutConstant(StConstantVal* constant, bool countMode) const {
  if (constant == nullptr) return false;
  constant->setAddress(0);
  layoutElements(*constant, types(), countMode);
  return true;
}

// Works through the entries in table order and stops at the first failure; values written for
// earlier entries then remain in data.
DWORD SyStSymbTable::writeDataSection(FsSecData* data, bool countMode, bool allowStructured) {
  TraceCtx ctx(__FILE__, "SyStSymbTable::writeDataSection");
  if (data == nullptr || hasError()) return kDataSectionFailed;
  LONG written = 0;
  for (const auto& [id, entry] : entries().entries()) {
    if (!inDataSection(*entry)) continue;
    // Tested before the initial value is looked up, so one unplaced variable of the data segment
    // ends the run even when it has nothing to write.
    if (entry->getAddress() == ST_ADDRESS_UNASSIGNED) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "Section not arranged");
      return kDataSectionNotArranged;
    }
    const StConstEntryID cid = entry->getInitCID();
    if (!cid.isValid()) continue;
    StConstantVal* constant = getConstant(cid);
    if (constant == nullptr) return kDataSectionFailed;
    if (constant->getClass() == ST_CONST_STRUCT && !allowStructured) return kDataSectionStructured;
    // The value lies where its variable was placed; its elements follow from there.
    constant->setAddress(entry->getAddress());
    layoutElements(*constant, types(), countMode);
    if (constant->writeToImage(*data, 0) != 0) return kDataSectionFailed;
    ++written;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "%ld Initial Values written", static_cast<long>(written));
  return kDataSectionOk;
}
