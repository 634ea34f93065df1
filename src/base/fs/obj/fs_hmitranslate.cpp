/*
 * Turns the translating ranges of an object header into a map by start address and looks addresses
 * up in it.
 */
#include "base/fs/obj/fs_hmitranslate.h"

FsHmiTranslate_ObjHead::FsHmiTranslate_ObjHead(const FsObjHeadInfo& header) {
  if ((header.flags & FS_HEAD_TRANSLATION) == 0) {
    m_ranges.emplace(0xFFFFFFFF, Target{0xFFFFFFFE, false, 0});
    return;
  }
  for (const FsObjHeadRange& r : header.ranges) {
    if ((r.kind & FS_RANGE_TRANSLATE) == 0) continue;
    bool alternative = (r.kind & FS_RANGE_ALTERNATIVE) != 0;
    m_ranges[r.address] = Target{r.address + r.size, alternative, alternative ? r.altAddress : r.address};
  }
}

bool FsHmiTranslate_ObjHead::translate(ULONG& address) const {
  // The candidate is the last range starting at or below the address. With 0x1000, size 0x100 and
  // alternative 0x8000, 0x1010 becomes 0x8010, while 0x1100 is refused.
  auto it = m_ranges.upper_bound(address);
  if (it == m_ranges.begin()) return false;
  --it;
  if (address >= it->second.end) return false;
  if (it->second.relocate) address = address - it->first + it->second.start;
  return true;
}

std::unique_ptr<StBubAddressTranslate> FsHmiTranslate_ObjHead::clone() const {
  return std::make_unique<FsHmiTranslate_ObjHead>(*this);
}
