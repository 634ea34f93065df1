/*
 * Converts the list of used units to and from its section text, and selects entries from it.
 * Writer and reader must agree on the order of fields and on each literal blank, so a change to
 * one needs the same change in the other. The version text read first decides whether an entry
 * ends with its own implementation version.
 */
#include "base/fs/fs_unuse.h"

#include <new>

#include "base/fs/fs_defs.h"

namespace {

// The interface version is written in radix 16; only its numeric text form depends on it.
void writeInterfaceVersion(FsSecCl& s, const GUID& guid) {
  // The previous radix is put back afterwards, so the numbers that follow are written in the
  // section's own radix.
  LONG old = s.getRadix();
  s.setRadix(16);
  s << guid;
  s.setRadix(old);
}

void readInterfaceVersion(FsSecCl& s, GUID& guid) {
  LONG old = s.getRadix();
  s.setRadix(16);
  s >> guid;
  s.setRadix(old);
}

void readEntry(FsSecCl& s, FsUnitUseEntry& e, bool form32) {
  s >> e.name;
  fsSkipLitBlank(s);
  s >> e.text;
  fsSkipLitBlank(s);
  readInterfaceVersion(s, e.interfaceVersion);
  fsSkipLitBlank(s);
  s >> e.flags;
  fsSkipLitBlank(s);
  s >> e.used;
  fsSkipLitBlank(s);
  s >> e.sequence;
  fsSkipLitBlank(s);
  s >> e.number;
  fsSkipLitBlank(s);
  if (!form32) {
    e.implementationVersion = e.interfaceVersion;
    return;
  }
  // The writer puts two blanks before the implementation version; the first was skipped after the
  // number, and this skips the second.
  fsSkipLitBlank(s);
  s >> e.implementationVersion;
}

}  // namespace

bool operator==(const FsUnitUseEntry& a, const FsUnitUseEntry& b) {
  return a.name == b.name && a.text == b.text && a.interfaceVersion == b.interfaceVersion &&
         a.implementationVersion == b.implementationVersion && a.flags == b.flags && a.used == b.used &&
         a.number == b.number && a.sequence == b.sequence;
}

// Entries with equal sequence numbers are equivalent for sorting even when operator== tells them
// apart.
bool operator<(const FsUnitUseEntry& a, const FsUnitUseEntry& b) { return a.sequence < b.sequence; }

FsSecCl& operator<<(FsSecCl& s, const FsUnitUseEntry& e) {
  s << e.name << fsLitBlank << e.text << fsLitBlank;
  writeInterfaceVersion(s, e.interfaceVersion);
  return s << fsLitBlank << e.flags << fsLitBlank << e.used << fsLitBlank << e.sequence << fsLitBlank << e.number
           << fsLitBlank << fsLitBlank << e.implementationVersion;
}

FsSecCl* FsSecUnUseTable::create() { return new (std::nothrow) FsSecUnUseTable; }

bool FsSecUnUseTable::writeTable(const std::list<FsUnitUseEntry>& entries) {
  if (!beginTable(kVersion)) return false;
  *this << entries;
  return getError() == FS_SEC_OK;
}

bool FsSecUnUseTable::readTable(std::list<FsUnitUseEntry>& entries) {
  entries.clear();
  int version = readVersion({kVersion, kVersion10});
  if (version < 0) return false;
  // The result is the position in the list passed to readVersion, so kVersion has to stay first
  // there.
  const bool form32 = version == 0;
  ULONG n = readCount();
  for (ULONG i = 0; i < n && getError() == FS_SEC_OK; ++i) {
    FsUnitUseEntry e;
    readEntry(*this, e, form32);
    // An entry that failed partway is dropped, but those read before it stay in the list even
    // though the result is false.
    if (getError() != FS_SEC_OK) break;
    entries.push_back(std::move(e));
  }
  return getError() == FS_SEC_OK;
}

LONG FsSecUnUseTable::filterUsed(std::list<FsUnitUseEntry>& entries, int mode) {
  if (mode == FS_UNUSE_FLAGGED) {
    entries.remove_if([](const FsUnitUseEntry& e) { return (e.flags & 1) == 0; });
    return FS_OK;
  }
  if (mode != FS_UNUSE_USED_IN_SEQUENCE) return FS_OK;
  entries.remove_if([](const FsUnitUseEntry& e) { return !e.used; });
  entries.sort();
  // Sequences 3, 1, 2 sort to 1, 2, 3 and pass. With 1, 2, 4 the third entry meets expected 3 and
  // fails, as does the second entry of 1, 1. On failure the list stays filtered and sorted.
  BYTE expected = 1;
  for (const FsUnitUseEntry& e : entries) {
    if (e.sequence != expected) return FS_WRONG_KIND;
    ++expected;
  }
  return FS_OK;
}
