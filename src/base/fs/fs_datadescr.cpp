/*
 * Runs one pass over the description as a small state machine on top of the section's text
 * operators. begin sets the direction, writes or checks the version and loads m_count1; addAddr or
 * getAddr counts it down, and beginDescr waits for zero before it loads m_count2 for the named
 * entries. The entry calls first ask inPart1 or inPart2, so a call out of order returns false and
 * leaves the section as it was.
 */
#include "base/fs/fs_datadescr.h"

#include <new>

FsSecCl* FsSecDataDescr::create() { return new (std::nothrow) FsSecDataDescr; }

bool FsSecDataDescr::begin(bool write, ULONG& count) {
  if (write ? m_reading : m_writing) return false;
  m_part2 = false;
  if (write) {
    if (setSize(0) != FS_OK) return false;
    setRadix(10);
    m_count1 = count;
    *this << String(kVersion) << writeNewLine << count << writeNewLine;
    // The count above is decimal, the addresses are not, so the radix changes between them:
    // address 255 goes out as ff.
    setRadix(16);
    m_failed = getError() != FS_SEC_OK;
    m_writing = !m_failed;
    return !m_failed;
  }
  clearError();
  setRadix(10);
  const bool known = readVersion({kVersion}) == 0;
  ULONG n = 0;
  *this >> n;
  setRadix(16);
  m_failed = getError() != FS_SEC_OK || !known;
  m_reading = !m_failed;
  m_count1 = m_failed ? 0 : n;
  count = m_count1;
  return !m_failed;
}

bool FsSecDataDescr::inPart1(bool writing) const {
  return (writing ? m_writing : m_reading) && !m_part2 && m_count1 > 0 && getError() == FS_SEC_OK;
}

bool FsSecDataDescr::inPart2(bool writing) const {
  return (writing ? m_writing : m_reading) && m_part2 && m_count2 > 0 && getError() == FS_SEC_OK;
}

bool FsSecDataDescr::addAddr(ULONG address) {
  if (!inPart1(true)) return false;
  *this << address << fsLitBlank;
  --m_count1;
  return getError() == FS_SEC_OK;
}

bool FsSecDataDescr::getAddr(ULONG& address) {
  if (!inPart1(false)) return false;
  *this >> address;
  fsSkipLitBlank(*this);
  --m_count1;
  return getError() == FS_SEC_OK;
}

bool FsSecDataDescr::beginDescr(LONG& count) {
  if (m_part2 || !(m_reading || m_writing) || m_failed || getError() != FS_SEC_OK || m_count1 != 0) return false;
  m_part2 = true;
  setRadix(10);
  if (m_writing) {
    *this << writeNewLine << count << writeNewLine;
  } else {
    *this >> count;
  }
  // A count of zero or less makes inPart2 refuse the first entry already.
  m_count2 = count;
  return getError() == FS_SEC_OK;
}

bool FsSecDataDescr::addDescr(const String& name, const std::list<ULONG>& numbers) {
  if (!inPart2(true)) return false;
  *this << name << fsLitBlank << numbers << writeNewLine;
  --m_count2;
  return getError() == FS_SEC_OK;
}

bool FsSecDataDescr::getDescr(String& name, std::list<ULONG>& numbers) {
  if (!inPart2(false)) return false;
  *this >> name;
  fsSkipLitBlank(*this);
  *this >> numbers;
  --m_count2;
  return getError() == FS_SEC_OK;
}
