// Address translation for HMI access: StBubAddressTranslate is the interface the symbol
// access uses to map an address of a unit's data to the address the runtime knows;
// FsHmiTranslate_ObjHead derives the mapping from an object header whose ranges are address
// translations (header flag bit 0).
//
// Thread rules: none inside; an object is used by one thread at a time.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "base/fs/obj/fs_objhead.h"
#include "platform/types.h"

class StBubAddressTranslate {
 public:
  virtual ~StBubAddressTranslate() = default;
  // False when the address lies in no range; else true with the translated address.
  virtual bool translate(ULONG& address) const = 0;
  // Replaces the object held by `target` with a copy of this one.
  virtual void clone(std::unique_ptr<StBubAddressTranslate>& target) const = 0;
};

class FsHmiTranslate_ObjHead : public StBubAddressTranslate {
 public:
  // Every translating range [address, address + size) maps to its address, or to its
  // alternative address when the kind says so. A header without translations gives one entry
  // that contains no address.
  explicit FsHmiTranslate_ObjHead(const FsObjHeadInfo& header);

  bool translate(ULONG& address) const override;
  void clone(std::unique_ptr<StBubAddressTranslate>& target) const override;

 private:
  struct Target {
    ULONG end;
    bool relocate;
    ULONG start;
  };
  std::map<ULONG, Target> m_ranges;  // by start
};
