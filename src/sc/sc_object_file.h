// ScStorageObjectFile: an object file (FsObjFileBase) on a storage the caller holds, as the
// checker's internal storage and the compile output are, with the MD5 digest of a section;
// and the COM identity test the checker compares storages and sources with.
#pragma once

#include "base/fs/obj/fs_objfile.h"
#include "co/tools/co_crypthash.h"
#include "platform/guid.h"
#include "platform/com_ptr.h"
#include "platform/storage.h"

// Both null, or the same COM object (compared by IUnknown).
inline bool scSameObject(IUnknown* a, IUnknown* b) {
  if (a == nullptr || b == nullptr) return a == b;
  CComPtr<IUnknown> x;
  CComPtr<IUnknown> y;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&x));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&y));
  return x == y;
}

class ScStorageObjectFile : public FsObjFileBase {
 public:
  explicit ScStorageObjectFile(IStorage* storage) : FsSectMan(storage) {}

  // The MD5 digest of the section's bytes; false when the section is missing or the hash fails.
  bool digestSection(const char* name, GUID& digest) {
    CoCryptHashStream hash;
    return loadSection(name, [&](IStream* stream) { return hash.hashStream(stream); }) && hash.getHashAsGUID(&digest);
  }
};
