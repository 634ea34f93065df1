#include "base/fs/obj/fs_seccode.h"

#include <new>

#include "base/str/string.h"

FsSecCl* FsSecCode::create() { return new (std::nothrow) FsSecCode(); }

bool FsSecCode::skipToCount() {
  while (getError() == FS_SEC_OK && remaining() > 0) {
    char c = readChar();
    if (c == ' ' || c == '\r' || c == '\n') continue;
    if (c == '#') {
      while (getError() == FS_SEC_OK && remaining() > 0 && readChar() != '\r') {
      }
      continue;
    }
    if (c == '>') return true;
    seek(-1, 1);
    return false;
  }
  return false;
}

bool FsSecCode::readCodeHeader(ULONG& count) {
  if (getError() != FS_SEC_OK) return false;
  setRadix(16);
  if (skipToCount()) {
    DWORD markerPos = position();
    String marker;
    *this >> marker;
    if (getError() != FS_SEC_OK) return false;
    if (marker != kBinaryMarker) {
      setErrorAt(FS_SEC_GUID, markerPos);
      return false;
    }
    seek(2, 1);  // the line end after the marker
    setBinary(true);
  }
  ULONG n = 0;
  *this >> n;
  // A count cut off by the end of the section reads as 0: an empty code section is no error.
  if (getError() != FS_SEC_OK && remaining() > 0) return false;
  count = getError() == FS_SEC_OK ? n : 0;
  return true;
}
