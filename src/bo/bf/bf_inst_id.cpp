/*
 * Writes an instance ID as SID, blank and index, and reads it back, changing the target only when
 * both parts arrived without error.
 */
#include "bo/bf/bf_inst_id.h"

std::ostream& operator<<(std::ostream& os, const CBfInstID& id) {
  return os << id.getSID().value() << " " << id.getIndex();
}

FsSecCl& operator<<(FsSecCl& s, const CBfInstID& id) { return s << id.getSID() << fsBlank << id.getIndex(); }

FsSecCl& operator>>(FsSecCl& s, CBfInstID& id) {
  StSymbEntryID sid;
  LONG index = 0;
  s >> sid >> index;
  if (s.getError() == FS_SEC_OK) id = CBfInstID(sid, index);
  return s;
}
