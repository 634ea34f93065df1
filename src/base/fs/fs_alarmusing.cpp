/*
 * Writes and reads alarm references as a versioned table, each entry's name, number and value
 * separated by blanks and read back in writing order.
 */
#include "base/fs/fs_alarmusing.h"

#include <new>

bool operator==(const FsAlarmRef& a, const FsAlarmRef& b) {
  return a.name == b.name && a.number == b.number && a.value == b.value;
}

FsSecCl& operator<<(FsSecCl& s, const FsAlarmRef& e) {
  return s << e.name << fsLitBlank << e.number << fsLitBlank << e.value << writeNewLine;
}

FsSecCl& operator>>(FsSecCl& s, FsAlarmRef& e) {
  s >> e.name;
  fsSkipLitBlank(s);
  s >> e.number;
  fsSkipLitBlank(s);
  return s >> e.value;
}

// Null when memory runs out, so callers must check.
FsSecCl* FsSecAlarmUsing::create() { return new (std::nothrow) FsSecAlarmUsing; }

bool FsSecAlarmUsing::writeTable(const std::list<FsAlarmRef>& entries) {
  if (!beginTable(kVersion)) return false;
  *this << entries << writeNewLine;
  return getError() == FS_SEC_OK;
}

bool FsSecAlarmUsing::readTable(std::list<FsAlarmRef>& entries) {
  // Emptied before the version check, so a refused table leaves no old entries.
  entries.clear();
  if (readVersion({kVersion}) < 0) return false;
  *this >> entries;
  return getError() == FS_SEC_OK;
}
