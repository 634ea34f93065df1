// SymbolAccessImpl: the online address description of an operand, as the online back-ends
// take it: from the table's TIS record, from the HMI address record for tables served by the
// drive-parameter service, or translated through a program unit's address list.
#include <cstring>

#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/engine/sy_pou_addr_list.h"
#include "co/trace/trace.h"

namespace {

// The record's unit name, cut to the descriptor's field, zero-filled behind it and always
// terminated.
void copyUnitName(const char* name, char (&field)[SyAddrDescr::kUnitNameSize]) {
  // The array reference keeps the field's real size, so sizeof covers the whole field. Copying one
  // byte less leaves the last zero as terminator.
  std::memset(field, 0, sizeof field);
  std::memcpy(field, name, strnlen(name, sizeof field - 1));
}

constexpr DWORD kOnlLow24 = 0x00FFFFFF;
constexpr DWORD kOnlTopShift = 24;
constexpr BYTE kAreaUnitData = 0xFD;
constexpr BYTE kAreaBlockData = 0xFA;
constexpr DWORD kKeyUnitData = 0xF3000000;
constexpr DWORD kKeyBlockData = 0xFA000000;
constexpr BYTE kTopUnitData = 0xF3;
constexpr BYTE kTopTask = 0xFC;
constexpr DWORD kOnlAccessSegment = 10;
constexpr LONG kOnlFormBlock = 3;
constexpr LONG kOnlFormArea = 4;
constexpr LONG kOnlFormExtra = 5;

// The first entry with the key wins. The pointer leads into the list, so it holds only while the
// list stays unchanged.
const SyPouAddrEntry* findKey(const SyPouAddrList& list, DWORD key) {
  for (const SyPouAddrEntry& entry : list)
    if (entry.key == key) return &entry;
  return nullptr;
}

// The length stays only for a memory segment.
void takeTranslation(const SyPouAddrEntry& entry, LONG form, DWORD address, SyAddrDescr& out) {
  // valClass must already be set in the descriptor, since it decides here whether word1 survives.
  // The object number keeps the low 16 bits of extra: 0x00010005 gives 5.
  out.word5 = static_cast<DWORD>(form);
  out.address = address;
  out.word4 = entry.extra;
  out.objNumber = static_cast<USHORT>(entry.extra);
  if (out.valClass != kOnlAccessSegment) out.word1 = 0;
}

}  // namespace

// Picks the list entry by the record's kind and the top byte of its address. Needs a descriptor
// already filled by descrOfTisRecord; each refusal comes before takeTranslation, so false leaves
// it as it was.
bool SymbolAccessImpl::translatePouAddress(const SyPouAddrList& list, const StTISAddress& record, SyAddrDescr& out) {
  const auto address = static_cast<DWORD>(record.address);
  const auto area = static_cast<BYTE>(address >> kOnlTopShift);
  const DWORD offset = address & kOnlLow24;
  if (record.kind == kOnlFormArea && area == kAreaUnitData) {
    const SyPouAddrEntry* entry = findKey(list, kKeyUnitData);
    if (entry == nullptr || !entry->valid) return false;
    // Both offsets are added within 24 bits, so a carry cannot reach the top byte: entry
    // 0xF3000100 and record 0xFD000020 give 0xF3000120.
    takeTranslation(*entry, kOnlFormArea, (((entry->address & kOnlLow24) + offset) & kOnlLow24) | kKeyUnitData, out);
    return true;
  }
  DWORD add = 0;
  const SyPouAddrEntry* entry = nullptr;
  if (record.kind == kOnlFormExtra && area == kAreaUnitData) {
    // Here the whole address is the key, not just its top byte, and the offset comes from the
    // record's reserved field.
    entry = findKey(list, address);
    add = record.reserved;
  } else if (record.kind == kOnlFormArea && area == kAreaBlockData) {
    entry = findKey(list, kKeyBlockData);
  }
  if (entry == nullptr || !entry->valid) return false;
  DWORD translated = entry->address;
  // The sum wraps inside the low 24 bits and the top byte stays: 0xF3000010 plus 4 gives
  // 0xF3000014.
  if (add != 0) translated = (translated & ~kOnlLow24) | ((translated + add) & kOnlLow24);
  const auto top = static_cast<BYTE>(translated >> kOnlTopShift);
  // The translated address decides the new form: top byte 0xF3 or 0xFC gives 4, 0 gives 3, and
  // another one is refused.
  const LONG form = top == kTopUnitData || top == kTopTask ? kOnlFormArea : top == 0 ? kOnlFormBlock : -1;
  if (form < 0) return false;
  takeTranslation(*entry, form, translated, out);
  return true;
}

void SymbolAccessImpl::descrOfTisRecord(const StTISAddress& record, SyAddrDescr& out) {
  out.valClass = record.valClass;
  out.word1 = record.size;
  out.address = static_cast<DWORD>(record.address);
  out.word5 = static_cast<DWORD>(record.kind);
  switch (record.kind) {
    case ST_TIS_UNIT_GLOBAL:
      copyUnitName(record.getUnitName(), out.unitName);
      break;
    case ST_TIS_SYSVAR_NUMBER:
      // Two numbers share the word, the first in the low half: 2 and 3 give 0x00030002.
      out.word4 = static_cast<DWORD>(record.getExtraFirst()) | (static_cast<DWORD>(record.getExtraSecond()) << 16);
      break;
    case ST_TIS_PROCESS_IMAGE:
    case ST_TIS_NONE:
      break;
    default:
      out.word4 = record.getExtraWord();
      out.objNumber = static_cast<USHORT>(record.getExtraWord());
      break;
  }
}

bool SymbolAccessImpl::getOnlAddress(DWORD option, const SyPouAddrList* list, const OperandEntry& entry,
                                     SyAddrDescr& out) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getOnlAddress");
  SyStSymbTable* table = stabs().getStab(entry.getStabNo(), true);
  if (table == nullptr || entry.getOperand() == nullptr) return false;
  if (stabs().useIVarService(entry.getStabNo())) {
    BubAnyPointer record;
    if (!table->getBubAddress(option, entry.getOperand(), record)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error getBuBAddress");
      return false;
    }
    std::memcpy(out.onlineAddr, record.bytes(), BubAnyPointer::kSize);
    return true;
  }
  StTISAddress record;
  bool valid = false;
  const bool made = table->getTISAddress(option, entry.getOperand(), valid, record);
  // A record can be made and still not be valid; then only a translation through the caller's list
  // can complete it, and without a list the call fails.
  if (made && valid) {
    descrOfTisRecord(record, out);
    return true;
  }
  if (made && list != nullptr) {
    // Fills the descriptor first because the translation overwrites parts of it. After a false
    // return its content must not be used.
    descrOfTisRecord(record, out);
    if (translatePouAddress(*list, record, out)) return true;
  }
  traceAt(ctx, TRACE_ERROR, __LINE__, "error getTISAddress");
  return false;
}
