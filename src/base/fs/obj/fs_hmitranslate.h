// Address translation for HMI access: FsHmiTranslate_ObjHead is the symbol table's address
// translator (StBubAddressTranslate) derived from an object header whose ranges are address
// translations (header flag bit 0).
//
// Thread rules: none inside; an object is used by one thread at a time.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "base/fs/obj/fs_objhead.h"
#include "base/st/stsymtab/st_addr_translate.h"
#include "platform/types.h"

class FsHmiTranslate_ObjHead : public StBubAddressTranslate {
 public:
  // Every translating range [address, address + size) maps to its address, or to its
  // alternative address when the kind says so. A header without translations gives one entry
  // that contains no address.
  explicit FsHmiTranslate_ObjHead(const FsObjHeadInfo& header);

  bool translate(ULONG& address) const override;
  std::unique_ptr<StBubAddressTranslate> clone() const override;

 private:
  struct Target {
    ULONG end;
    bool relocate;
    ULONG start;
  };
  std::map<ULONG, Target> m_ranges;  // by start
};
