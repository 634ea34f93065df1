/*
 * Stores an announced number of 32-bit words behind a text header and reads them back. The first
 * writeValue writes that header, so setAnnouncedCount must come before it. readAll restarts at
 * position 0, and m_done carries the word count for both directions.
 */
#include "base/fs/obj/fs_cvalue.h"

#include <new>

#include "base/str/string.h"

FsSecCl* FsSecCValue::create() { return new (std::nothrow) FsSecCValue(); }

bool FsSecCValue::writeValue(ULONG word) {
  if (m_done == 0) {
    setRadix(10);
    *this << String(kVersion) << writeNewLine;
    setRadix(16);
    *this << m_announced << writeNewLine << '>';
    setBinary(true);
  }
  *this << word;
  ++m_done;
  // The extra word is already in the section when this reports that the announced count was
  // exceeded.
  return m_done > m_announced || getError() != FS_SEC_OK;
}

LONG FsSecCValue::readAll(std::vector<ULONG>& words, ULONG& count) {
  words.clear();
  count = 0;
  seek(0, 0);
  setBinary(false);
  setRadix(10);
  String version;
  *this >> version;
  if (getError() != FS_SEC_OK || version != kVersion) return FS_UNKNOWN_VERSION;
  setRadix(16);
  *this >> m_announced;
  readChar();
  char marker = readChar();
  if (marker == '>') {
    setBinary(true);
  } else {
    // The character belongs to the first text number, so both characters just read are given back.
    seek(-2, 1);
  }
  // The count comes from the section: every word takes 4 bytes in binary and at least one
  // character in text.
  DWORD fits = isBinary() ? remaining() / 4 : remaining();
  if (getError() == FS_SEC_OK && m_announced > fits) setFormatError();
  if (getError() == FS_SEC_OK) {
    try {
      words.reserve(m_announced);
    } catch (const std::bad_alloc&) {
      setBinary(false);
      return FS_FAILED;
    }
  }
  while (count < m_announced && getError() == FS_SEC_OK) {
    ULONG w = 0;
    *this >> w;
    if (getError() != FS_SEC_OK) break;
    words.push_back(w);
    ++count;
  }
  m_done = count;
  setBinary(false);
  return getError() == FS_SEC_OK && count == m_announced ? FS_OK : FS_FAILED;
}
