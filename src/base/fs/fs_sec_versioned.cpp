/*
 * Writes the version line that opens a table and, on reading, turns it back into an index into the
 * caller's list of accepted texts.
 */
#include "base/fs/fs_sec_versioned.h"

#include "base/str/string.h"

bool FsSecVersioned::beginTable(const char* version) {
  if (setSize(0) != FS_OK) return false;
  *this << String(version) << writeNewLine;
  return true;
}

int FsSecVersioned::readVersion(std::initializer_list<const char*> accepted) {
  m_foreignVersion = false;
  seek(0, 0);
  String text;
  *this >> text;
  if (getError() != FS_SEC_OK) return -1;
  int index = 0;
  for (const char* known : accepted) {
    // With the accepted texts "A" and "B", reading "B" gives 1.
    if (text == known) return index;
    ++index;
  }
  m_foreignVersion = true;
  return -1;
}

FsSecCl& fsLitBlank(FsSecCl& s) { return s << ' '; }

void fsSkipLitBlank(FsSecCl& s) {
  if (s.isBinary()) s.readChar();
}
