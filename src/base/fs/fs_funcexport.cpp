/*
 * Stores the function-export table as a version text and a list of number pairs. The two entry
 * operators mirror each other, blank for blank, so a change to one needs the same change in the
 * other.
 */
#include "base/fs/fs_funcexport.h"

#include <new>

bool operator==(const FsFuncExport& a, const FsFuncExport& b) { return a.first == b.first && a.second == b.second; }

FsSecCl& operator<<(FsSecCl& s, const FsFuncExport& e) { return s << e.first << fsLitBlank << e.second << fsLitBlank; }

FsSecCl& operator>>(FsSecCl& s, FsFuncExport& e) {
  s >> e.first;
  fsSkipLitBlank(s);
  s >> e.second;
  fsSkipLitBlank(s);
  return s;
}

FsSecCl* FsSecUnFuncExportTable::create() { return new (std::nothrow) FsSecUnFuncExportTable; }

bool FsSecUnFuncExportTable::writeTable(const std::list<FsFuncExport>& entries) {
  if (!beginTable(kVersion)) return false;
  *this << entries << writeNewLine;
  return getError() == FS_SEC_OK;
}

bool FsSecUnFuncExportTable::readTable(std::list<FsFuncExport>& entries) {
  entries.clear();
  // The list is already empty here, so a foreign version leaves no old entries.
  if (readVersion({kVersion}) < 0) return false;
  *this >> entries;
  return getError() == FS_SEC_OK;
}
