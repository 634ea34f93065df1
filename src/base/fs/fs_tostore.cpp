/*
 * Opens a named section and creates it only when the first attempt reports FS_NOT_FOUND; other
 * errors give null.
 */
#include "base/fs/fs_tostore.h"

FsSecCl* FsTOStore::openOrCreateSect(const char* name, DWORD flags, const FsSecFactory& factory) {
  FsSecCl* section = nullptr;
  LONG rc = OpenSect(name, section, flags, factory);
  if (rc == FS_NOT_FOUND) rc = OpenSect(name, section, flags | FS_OPEN_CREATE, factory);
  return rc == FS_OK ? section : nullptr;
}
