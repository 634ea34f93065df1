// Private to the symbol entries: field writers and readers for the byte-sized fields (flags,
// unit indices, booleans) and GUIDs in both persistent forms, next to those of
// st_typenode_io.h. Bytes and booleans are numbers in the text forms, GUIDs the registry form.
#pragma once

#include <istream>
#include <ostream>

#include "base/fs/fs_defs.h"
#include "co/version_stamp.h"
#include "platform/guid.h"
#include "platform/types.h"

namespace stio {

inline void putBool(FsSecCl& s, bool v) { s << v << fsBlank; }
inline void putBool(std::ostream& os, bool v) { os << (v ? 1 : 0) << ' '; }
inline void putByte(FsSecCl& s, BYTE v) { s << static_cast<unsigned char>(v) << fsBlank; }
inline void putByte(std::ostream& os, BYTE v) { os << static_cast<unsigned>(v) << ' '; }
inline void putGuid(FsSecCl& s, const GUID& v) { s << v << fsBlank; }
inline void putGuid(std::ostream& os, const GUID& v) { os << v << ' '; }

// Readers leave the target unchanged when the value cannot be read; a text value out of the
// target's range fails the stream like the section stream does.
inline void getBool(FsSecCl& s, bool& v) { s >> v; }
inline void getBool(std::istream& is, bool& v) {
  unsigned long long n = 0;
  if (!(is >> n)) return;
  if (n > 1) {
    is.setstate(std::ios::failbit);
    return;
  }
  v = n != 0;
}
inline void getByte(FsSecCl& s, BYTE& v) {
  unsigned char c = v;
  s >> c;
  if (s.getError() == FS_SEC_OK) v = c;
}
inline void getByte(std::istream& is, BYTE& v) {
  unsigned long long n = 0;
  if (!(is >> n)) return;
  if (n > 0xFF) {
    is.setstate(std::ios::failbit);
    return;
  }
  v = static_cast<BYTE>(n);
}
inline void getGuid(FsSecCl& s, GUID& v) { s >> v; }
inline void getGuid(std::istream& is, GUID& v) {
  GUID g{};
  if (is >> g) v = g;
}

}  // namespace stio
