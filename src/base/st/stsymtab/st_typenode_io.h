// Private to the symbol table: one set of field writers and readers for both persistent
// forms of its objects, the section stream (fsBlank after each value, nothing between values
// in binary) and standard text streams (decimal numbers, each followed by a blank).
#pragma once

#include <istream>
#include <ostream>

#include "base/fs/fs_defs.h"
#include "base/st/stsymtab/st_id.h"
#include "platform/types.h"

namespace stio {

inline void putBlank(FsSecCl& s) { s << fsBlank; }
inline void putBlank(std::ostream& os) { os << ' '; }

inline void put(FsSecCl& s, ULONG v) { s << v << fsBlank; }
inline void put(FsSecCl& s, LONG v) { s << v << fsBlank; }
template <class Tag>
void put(FsSecCl& s, QVX_ID<DWORD, Tag> id) {
  s << id << fsBlank;
}
inline void put(std::ostream& os, ULONG v) { os << v << ' '; }
inline void put(std::ostream& os, LONG v) { os << v << ' '; }
template <class Tag>
void put(std::ostream& os, QVX_ID<DWORD, Tag> id) {
  os << id << ' ';
}

// Readers leave the target unchanged when the value cannot be read.
inline void get(FsSecCl& s, ULONG& v) { s >> v; }
inline void get(FsSecCl& s, LONG& v) { s >> v; }
template <class Tag>
void get(FsSecCl& s, QVX_ID<DWORD, Tag>& id) {
  s >> id;
}
inline void get(std::istream& is, ULONG& v) {
  unsigned long long n = 0;
  if (is >> n) v = static_cast<ULONG>(n);
}
inline void get(std::istream& is, LONG& v) {
  long long n = 0;
  if (is >> n) v = static_cast<LONG>(n);
}
template <class Tag>
void get(std::istream& is, QVX_ID<DWORD, Tag>& id) {
  is >> id;
}

inline bool good(const FsSecCl& s) { return s.getError() == FS_SEC_OK; }
inline bool good(const std::istream& is) { return !is.fail(); }

// An ID list, then one further blank (text forms).
template <class Out, class List>
void putList(Out& out, const List& ids) {
  stWriteIdList(out, ids);
  putBlank(out);
}

}  // namespace stio
