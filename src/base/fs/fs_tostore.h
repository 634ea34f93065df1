// FsTOStore: a plain section store of a technology-object instance's data on a storage the
// caller gives. Its sections are opened, and created when missing, by name; destruction
// closes everything and commits a writable storage.
//
// Thread rules: one object is used by one thread at a time.
#pragma once

#include "base/fs/fs_seman.h"
#include "platform/storage.h"
#include "platform/types.h"

class FsTOStore : public virtual FsSectMan {
 public:
  FsTOStore() = default;
  explicit FsTOStore(IStorage* storage) : FsSectMan(storage) {}
  ~FsTOStore() override = default;

  // OpenSect; a missing section is opened again with FS_OPEN_CREATE. The section or null.
  FsSecCl* openOrCreateSect(const char* name, DWORD flags, const FsSecFactory& factory = {});
};
