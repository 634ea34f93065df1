/*
 * Writes the line entries of a unit one after another and reads them back in the same order. Files
 * and symbols are collected in memory and go out with the first accepted addLine, so they must be
 * added before it. write then fills in the header that addLine reserved, because the entry count
 * is known only at the end. For reading, read comes first and readNextLine follows until it
 * answers false.
 */
#include "base/fs/obj/fs_linnr.h"

#include <algorithm>
#include <new>

#include "base/fs/obj/fs_progstate.h"

bool operator==(const FsLinNrSymbol& x, const FsLinNrSymbol& y) {
  return x.name == y.name && x.number1 == y.number1 && x.number2 == y.number2 && x.number3 == y.number3;
}

bool operator==(const FsLinNrEntry& x, const FsLinNrEntry& y) {
  return x.key == y.key && x.file == y.file && x.value1 == y.value1 && x.value2 == y.value2 &&
         x.value3 == y.value3 && x.numbers == y.numbers;
}

FsSecCl& operator<<(FsSecCl& s, const FsLinNrSymbol& e) {
  return s << e.name << fsBlank << e.number1 << fsBlank << e.number2 << fsBlank << e.number3 << writeNewLine;
}

FsSecCl& operator>>(FsSecCl& s, FsLinNrSymbol& e) { return s >> e.name >> e.number1 >> e.number2 >> e.number3; }

FsSecCl* FsSecLinNr::create() { return new (std::nothrow) FsSecLinNr(); }

bool FsSecLinNr::addFileName(const String& name) {
  if (std::find(m_files.begin(), m_files.end(), name) != m_files.end()) return false;
  m_files.push_back(name);
  return true;
}

void FsSecLinNr::writeBodyHeader() {
  fsPadHeaderBlock(*this, true);
  *this << m_files << writeNewLine;
  if (!m_symbols.empty()) *this << m_symbols << writeNewLine;
  m_headerPending = false;
}

bool FsSecLinNr::addLine(const FsLinNrEntry& entry) {
  setModified(true);
  setRadix(10);
  ULONG index = kNoFile;
  if (!entry.file.empty()) {
    auto it = std::find(m_files.begin(), m_files.end(), entry.file);
    if (it == m_files.end()) return false;
    // The first file in the list gets index 1, the third gets 3; readNextLine subtracts the 1
    // again.
    index = static_cast<ULONG>(it - m_files.begin()) + 1;
  }
  if (m_headerPending) writeBodyHeader();
  *this << entry.key << fsBlank << index << fsBlank << entry.value1 << fsBlank << entry.value2 << fsBlank
        << entry.value3 << fsBlank << entry.numbers << writeNewLine;
  if (getError() == FS_SEC_OK) ++m_count;
  return getError() == FS_SEC_OK;
}

LONG FsSecLinNr::write() {
  if (!isModified() || !isWritable()) return FS_OK;
  // The end position is kept so that lines added after this call still go behind the existing
  // ones.
  DWORD end = position();
  seek(0, 0);
  setRadix(10);
  *this << getKind() << writeNewLine << m_numberA << fsBlank << m_count;
  fsPadHeaderBlock(*this, false);
  seek(static_cast<LONG>(end), 0);
  setModified(false);
  return FS_OK;
}

LONG FsSecLinNr::failRead() {
  m_numberA = 0x7FFFFFFF;
  // With a count of 0, readNextLine stops at once after a failed read.
  m_count = 0;
  clearError();
  return FS_FAILED;
}

LONG FsSecLinNr::read() {
  seek(0, 0);
  setRadix(10);
  String word;
  readWord(word);
  LONG kind = 0;
  bool haveKind = getError() == FS_SEC_OK && fsParseHeaderWord(word, kind);
  if (haveKind && kind != kKind && kind != kKindWithSymbols) return failRead();
  m_read = 0;
  *this >> m_numberA >> m_count >> m_files;
  if (haveKind && kind == kKindWithSymbols) *this >> m_symbols;
  if (getError() != FS_SEC_OK) return failRead();
  // The stored file list is in place, so a later addLine must not write a second one.
  m_headerPending = false;
  return FS_OK;
}

bool FsSecLinNr::readNextLine(FsLinNrEntry& entry) {
  if (m_read >= m_count || remaining() == 0 || getError() != FS_SEC_OK) return false;
  FsLinNrEntry e;
  ULONG index = 0;
  *this >> e.key >> index >> e.value1 >> e.value2 >> e.value3 >> e.numbers;
  if (getError() != FS_SEC_OK) return false;
  // The line is counted before its file index is checked, so a refused line is used up. The
  // caller's entry changes only on success.
  ++m_read;
  if (index != kNoFile) {
    // The index comes from the section: it must name one of the files read.
    if (index == 0 || index > m_files.size()) return false;
    e.file = m_files[index - 1];
  }
  entry = std::move(e);
  return true;
}
