/*
 * Reads and writes the header record of a description file as the text of one section. readHeader
 * and writeHeader open section "header" through getSect, pass the record through the stream
 * operators, note the section's error state and close the section again. The two operators share
 * one fixed field order, so a field added to one must be added to the other at the same place.
 */
#include "base/fs/fs_dsc.h"

#include "base/fs/fs_names.h"

bool operator==(const FsDscHeader& a, const FsDscHeader& b) {
  return a.fileStamp == b.fileStamp && a.stamps == b.stamps && a.stamp1 == b.stamp1 && a.stamp2 == b.stamp2 &&
         a.stamp3 == b.stamp3 && a.number == b.number && a.text1 == b.text1 && a.text2 == b.text2 &&
         a.value1 == b.value1 && a.value2 == b.value2;
}

FsSecCl& operator<<(FsSecCl& s, const FsDscHeader& h) {
  return s << g_dscMagicNumber << writeNewLine << h.fileStamp << writeNewLine << h.stamps << writeNewLine << h.stamp1
           << writeNewLine << h.stamp2 << writeNewLine << h.stamp3 << writeNewLine << h.number << writeNewLine
           << h.text1 << writeNewLine << h.text2 << writeNewLine << h.value1 << writeNewLine << h.value2
           << writeNewLine;
}

FsSecCl& operator>>(FsSecCl& s, FsDscHeader& h) {
  // The number is read only to move past it, so that the next read starts at fileStamp.
  LONG magic = 0;
  return s >> magic >> h.fileStamp >> h.stamps >> h.stamp1 >> h.stamp2 >> h.stamp3 >> h.number >> h.text1 >>
         h.text2 >> h.value1 >> h.value2;
}

FsSecCl* FsDsc::getSect(const char* name, DWORD flags, const FsSecFactory& factory) {
  FsSecCl* section = nullptr;
  if (OpenSect(name, section, flags, factory) != FS_OK) return nullptr;
  return section;
}

LONG FsDsc::readHeader(FsDscHeader* header) {
  if (header == nullptr) return FS_FAILED;
  FsSecCl* s = getSect(g_sect_header, 0);
  if (s == nullptr) return FS_FAILED;
  *s >> *header;
  // The error state belongs to the section, so it is taken while the section is still open.
  const bool readWell = s->getError() == FS_SEC_OK;
  LONG rc = closeSect(g_sect_header);
  // A damaged header is not a header: report it even though the section closed.
  return readWell ? rc : FS_FAILED;
}

LONG FsDsc::writeHeader(FsDscHeader* header) {
  if (header == nullptr) return FS_FAILED;
  FsSecCl* s = getSect(g_sect_header, FS_OPEN_WRITE);
  if (s == nullptr) return FS_FAILED;
  // The caller's record is changed too, and stays changed when the write then fails.
  header->fileStamp = g_dscFileStamp;
  // A shorter record must not leave the end of an older one behind.
  if (s->setSize(0) == FS_OK) *s << *header;
  const bool wroteWell = s->getError() == FS_SEC_OK;
  LONG rc = closeSect(g_sect_header);
  return wroteWell ? rc : FS_FAILED;
}

bool FsDsc::isOwnStamp(const QVX_VersionStamp& stamp) { return isCompatibleStamp(g_dscFileStamp, stamp); }
