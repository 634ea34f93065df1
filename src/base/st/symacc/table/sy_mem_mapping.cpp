// SyStSymbTable: the memory map of a segment (what variable lies at each offset), and the
// host's record of one map entry.

#include <utility>
#include <vector>

#include "base/st/symacc/table/sy_segment_map.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "co/trace/trace.h"
#include "platform/bstr.h"
#include "platform/taskmem.h"

namespace {

// The members and elements the map descends into.
constexpr DWORD kMapMemberFilter = 0x01020081;
// The initial value of an ANYOBJECT leaf.
constexpr const char16_t* kNilObject = u"TO#NIL";

// Types at which the descent ends. A STRING counts as one leaf, so its characters get no map
// entries of their own.
bool isLeafWord(StTypeSpec word) {
  return (isBasicType(word) && basicTypeCode(word) != ST_ANYTYPE) || word == ST_TS_STRING;
}

}  // namespace

// The value is initialised before the path is copied, so the caller can clear it even after
// E_OUTOFMEMORY.
HRESULT SegmentMapEntry::copyToLayout(ESSegmentLayout& out) const {
  out.size = m_size;
  out.typeNumber = McConvert::unmapTypeSpec(m_typeWord);
  VariantInit(&out.initValue);
  out.path = taskMemCopy(m_path);
  if (out.path == nullptr) return E_OUTOFMEMORY;
  return VariantCopy(&out.initValue, &m_initValue.get());
}

bool SyStSymbTable::getMemMappingOfSegment(SyMemoryMap& map, LONG size, LONG start) {
  TraceCtx ctx(__FILE__, "SyStSymbTable::getMemMappingOfSegment");
  if (hasError()) return false;
  if (entries().size() == 0) return true;
  StRangeID vr;
  StRangeID nr;
  getGlobalEntry(vr, nr);
  // Added in 64 bits because the end may lie beyond a LONG: start 0x7FFFFFF0 with size 0x20 would
  // wrap to a negative end.
  const LONGLONG end = static_cast<LONGLONG>(start) + size;
  // The entry table may not change while operands are made: collect first.
  std::vector<StSymbEntryID> mapped;
  for (const auto& [id, entry] : entries().entries()) {
    if (entry->getVR() != vr || entry->getNR() != nr || entry->getScope() == ST_SCOPE_IMPORT) continue;
    const LONG kind = entry->getKind();
    const bool wanted = (kind == ST_KIND_GLOBVAR && isHmiContext()) || (kind == ST_KIND_INTFVAR && isZeroAddressContext());
    const LONG address = entry->getAddress();
    // The start of the variable decides, not its extent: for start 100 and size 50, a variable at
    // 149 is taken and one at 150 is not.
    if (wanted && address >= start && address < end) mapped.push_back(id);
  }
  for (StSymbEntryID id : mapped) {
    StASMOperandPtr operand;
    // An entry that yields no operand is passed over, whereas a failure while mapping an operand
    // ends the call and leaves the entries added so far in the map.
    if (createOperand(id, operand, false) != OPERAND_OK || operand == nullptr) continue;
    if (!getMemMappingOfOperand(map, *operand, start)) return false;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "SegStart %d  SegSize %d, Entries %d", static_cast<int>(start),
          static_cast<int>(size), static_cast<int>(map.size()));
  return true;
}

// An enumeration answers the word of its base type, so it is treated like a plain variable of that
// type. Structures and arrays keep their own word.
StTypeSpec SyStSymbTable::mapTypeWordOf(StTypeID type) const {
  const StTypeSpec word = types().getTypeWord(type);
  if (isBasicType(word) && basicTypeCode(word) != ST_ANYTYPE) return word;
  LONG base = ST_ANYTYPE;
  return isEnumType(type, base) ? fromBasicType(static_cast<StTypeSpec>(base)) : word;
}

bool SyStSymbTable::getMemMappingOfOperand(SyMemoryMap& map, StASMOperand& operand, LONG start) {
  // References and system variables are left out of the map, which counts as success so that their
  // siblings are still mapped.
  if (operand.getAccessMode() == ST_OPA_REF_ACCESS || isSysVarOperand(&operand)) return true;
  const StTypeSpec word = mapTypeWordOf(operand.getOperandType());
  if (isLeafWord(word)) return mapLeaf(map, operand, word, start);

  // The parent borrows the operand, while the members are operands of their own that last until
  // this level of the recursion returns.
  OperandEntry parent(&operand, getStabNo());
  std::vector<StASMOperandPtr> members;
  if (!getOperandsInRange(parent, members, kMapMemberFilter, 0, -1, false, true)) return false;
  for (StASMOperandPtr& member : members) {
    if (!getMemMappingOfOperand(map, *member, start)) return false;
  }
  return true;
}

bool SyStSymbTable::mapLeaf(SyMemoryMap& map, const StASMOperand& operand, StTypeSpec word, LONG start) {
  TraceCtx ctx(__FILE__, "SyStSymbTable::mapLeaf");
  const StSyBaseSymbEntry* entry = entryOf(operand.getSymID());
  if (entry == nullptr) return false;
  // The operand's offset counts from its variable: a variable at 1000, a member offset of 8 and a
  // segment start of 960 give map offset 48.
  const LONG offset = static_cast<LONG>(static_cast<LONGLONG>(operand.getFixOff()) + entry->getAddress() - start);
  SegmentMapEntry record(getOperandName(&operand), word, getTypeSize(operand.getOperandType(), false));
  if (word == fromBasicType(ST_ANYOBJECT)) {
    record.initValue().vt = VT_BSTR;
    record.initValue().bstrVal = SysAllocString(kNilObject);
  } else if (!getOperandInitValue(&operand, record.initValue())) {
    // A leaf without an initial value still gets its record; clearing leaves the value VT_EMPTY
    // whatever the failed call put there.
    VariantClear(&record.initValue());
  }
  // One offset holds one leaf. A second one answers false, which passes up through the recursion
  // and ends the mapping. The test comes before the record is moved into the map because the trace
  // still reads its path.
  if (map.count(offset) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "address %d of symbol %s (%s) is already in map", static_cast<int>(offset),
            record.path().chars(), entry->getName() != nullptr ? entry->getName()->chars() : "");
    return false;
  }
  map.emplace(offset, std::move(record));
  return true;
}
