// The host's version-stamp record: a GUID naming a line of versions plus 16-bit major and
// minor change counters, as the project data hands it out and the section streams store it.
// The framework's rules for stamps (renewal, order, compatibility) are in co/version_stamp.h.
#pragma once

#include "platform/guid.h"
#include "platform/types.h"

// The host's record (20 bytes).
struct QVX_VersionStamp {
  GUID guid;
  WORD major;
  WORD minor;
};
static_assert(sizeof(QVX_VersionStamp) == 20);
