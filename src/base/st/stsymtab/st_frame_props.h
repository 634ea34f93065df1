// StFrameProperties: the frame of an entry that owns one (functions, function blocks,
// programs, tasks, technology-object types and instances, device types, devices and units):
// the validity and name ranges of its members, the frame ID, the first source line and the
// sizes the address assignment computes. Only the first six values are persisted; the flags
// and the two further words belong to the address assignment.
//
// Thread rules: part of its entry, so one thread at a time.
#pragma once

#include <istream>
#include <ostream>

#include "base/fs/fs_defs.h"
#include "base/st/stsymtab/st_id.h"
#include "platform/types.h"

struct StFrameProperties {
  StRangeID membVRange;
  StRangeID membNRange;
  StFrameID frameID;
  LONG startLine = 0x7FFFFFFF;
  LONG retainSize = 0;
  LONG frameSize = 0;
  LONG assignedWord = 0;
  DWORD flags = 0;
  DWORD lastWord = 0xFFFFFFFF;

  // MembVRange, MembNRange, FrameID, StartLine, Framesize, Retainsize, each followed by a
  // blank. Readers stop at the first error and leave the rest unchanged.
  void writeFrameProps(FsSecCl& s) const;
  void writeFrameProps(std::ostream& os) const;
  void readFrameProps(FsSecCl& s);
  void readFrameProps(std::istream& is);
  void dump(std::ostream& os) const;
};
