// The records of program-unit lists: one unit with its kind bits and start line, one parameter
// with its type and initial value as texts.
#pragma once

#include <list>
#include <vector>

#include "base/str/string.h"
#include "hostif/poe_info.h"
#include "platform/types.h"

struct POEListEntry {
  String name;
  DWORD kindBits = 0;  // setPOEKindBits
  LONG startLine = 0;  // 0 unless the host tells it
};
using POEList = std::list<POEListEntry>;

struct POEParamEntry {
  String name;
  String typeName;
  String initValue;
  DWORD flags = 0;  // setParamKindBits
};
using POEParamList = std::vector<POEParamEntry>;

// Frees the host's texts of the record and clears it.
void freePOEInfo(ESPOEInfo& info);
