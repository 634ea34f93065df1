// Typed identifiers of the compiled symbol table. Every object of a symbol table (entry,
// constant, type, validity or name range, frame) is addressed by its own identifier type, so
// that an entry ID cannot be passed where a constant ID is expected. QVX_ID<V, Tag> holds one
// value of type V; Tag only makes the instantiations distinct. All bits set is the invalid ID.
//
// Also here: the two containers of entry IDs and the stream forms of 32-bit IDs (unsigned
// 32-bit numbers, so an invalid ID reads 4294967295 in text sections).
//
// Thread rules: plain values; the containers belong to one thread at a time.
#pragma once

#include <cstdint>
#include <istream>
#include <list>
#include <ostream>
#include <vector>

#include "base/falloc/alloc_pool.h"
#include "base/fs/fs_defs.h"
#include "platform/types.h"

template <class V, class Tag>
class QVX_ID {
 public:
  using value_type = V;

  static const QVX_ID invalid;
  static const QVX_ID zero;

  constexpr QVX_ID() : m_value(static_cast<V>(~V{})) {}
  constexpr explicit QVX_ID(V value) : m_value(value) {}
  QVX_ID& operator=(V value) {
    m_value = value;
    return *this;
  }

  constexpr V value() const { return m_value; }
  constexpr bool isValid() const { return m_value != static_cast<V>(~V{}); }

  friend constexpr bool operator==(QVX_ID a, QVX_ID b) { return a.m_value == b.m_value; }
  friend constexpr bool operator!=(QVX_ID a, QVX_ID b) { return a.m_value != b.m_value; }
  friend constexpr bool operator<(QVX_ID a, QVX_ID b) { return a.m_value < b.m_value; }

 private:
  V m_value;
};

template <class V, class Tag>
inline const QVX_ID<V, Tag> QVX_ID<V, Tag>::invalid{};
template <class V, class Tag>
inline const QVX_ID<V, Tag> QVX_ID<V, Tag>::zero{V{0}};

struct tagStSymbEntryID {};
struct tagStConstEntryID {};
struct tagStTypeID {};
struct tagStRangeID {};
struct tagStFrameID {};

using StSymbEntryID = QVX_ID<DWORD, tagStSymbEntryID>;
using StConstEntryID = QVX_ID<DWORD, tagStConstEntryID>;
// Values below 30 are the elementary type codes.
using StTypeID = QVX_ID<DWORD, tagStTypeID>;
// Validity ranges and name ranges share one identifier type.
using StRangeID = QVX_ID<DWORD, tagStRangeID>;
using StFrameID = QVX_ID<DWORD, tagStFrameID>;

// Section and text stream forms of 32-bit IDs: an unsigned 32-bit number. Like the other
// typed operators, the text form carries no separator of its own.
template <class Tag>
FsSecCl& operator<<(FsSecCl& s, QVX_ID<DWORD, Tag> id) {
  return s << static_cast<ULONG>(id.value());
}
template <class Tag>
FsSecCl& operator>>(FsSecCl& s, QVX_ID<DWORD, Tag>& id) {
  ULONG v = id.value();
  s >> v;
  if (s.getError() == FS_SEC_OK) id = v;
  return s;
}
template <class Tag>
std::ostream& operator<<(std::ostream& os, QVX_ID<DWORD, Tag> id) {
  return os << static_cast<unsigned long long>(id.value());
}
template <class Tag>
std::istream& operator>>(std::istream& is, QVX_ID<DWORD, Tag>& id) {
  unsigned long long v = 0;
  if (is >> v) id = static_cast<DWORD>(v);
  return is;
}

// The result container of the entry-ID queries of the symbol table.
class StSymbEntryIDVect : public std::vector<StSymbEntryID> {
 public:
  using std::vector<StSymbEntryID>::vector;
  virtual ~StSymbEntryIDVect() = default;
};

// A list of node size 12 on 32-bit Windows (two links and the ID); here the node is two
// 64-bit links and the padded ID.
inline constexpr std::size_t kStSymbEntryIDListNode = 2 * sizeof(void*) + 8;
using StSymbEntryIDListBase =
    std::list<StSymbEntryID, alloc_pool::CPoolAllocator<StSymbEntryID, kStSymbEntryIDListNode>>;

// The value list of an enumeration type and the owner entries collected for a filtered
// write. Nodes come from the static pools.
class StSymbEntryIDList : public StSymbEntryIDListBase {
 public:
  using StSymbEntryIDListBase::StSymbEntryIDListBase;
  StSymbEntryIDList() = default;
  StSymbEntryIDList(const StSymbEntryIDList&) = default;
  StSymbEntryIDList& operator=(const StSymbEntryIDList&) = default;
  virtual ~StSymbEntryIDList() = default;
};

// ID lists in the symbol table's section form: the count, then the IDs, each followed by a
// blank in text mode. The reader empties the list first, refuses a count the section cannot
// hold (error 18) and stops at the first error.
template <class List>
void stWriteIdList(FsSecCl& s, const List& ids) {
  s << static_cast<ULONG>(ids.size()) << fsBlank;
  for (const auto& id : ids) {
    if (s.getError() != FS_SEC_OK) break;
    s << id << fsBlank;
  }
}

template <class List>
void stReadIdList(FsSecCl& s, List& ids) {
  ids.clear();
  if (s.getError() != FS_SEC_OK) return;
  ULONG n = 0;
  s >> n;
  if (s.getError() != FS_SEC_OK) return;
  // Every ID takes at least one byte in either encoding.
  if (n > s.remaining()) {
    s.setFormatError();
    return;
  }
  for (ULONG i = 0; i < n && s.getError() == FS_SEC_OK; ++i) {
    typename List::value_type id;
    s >> id;
    if (s.getError() != FS_SEC_OK) break;
    ids.push_back(id);
  }
}

// The same on standard text streams: decimal numbers, each followed by a blank.
template <class List>
void stWriteIdList(std::ostream& os, const List& ids) {
  os << ids.size() << ' ';
  for (const auto& id : ids) os << id << ' ';
}

template <class List>
void stReadIdList(std::istream& is, List& ids) {
  ids.clear();
  unsigned long long n = 0;
  if (!(is >> n)) return;
  for (unsigned long long i = 0; i < n; ++i) {
    typename List::value_type id;
    if (!(is >> id)) break;
    ids.push_back(id);
  }
}
