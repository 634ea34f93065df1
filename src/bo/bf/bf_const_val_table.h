// CBfConstValTable: the constant table of an instance container, holding every minimum,
// actual and maximum value of its boot-function instances under a CID. Besides the table
// services it appends values to boot telegrams: each value writes itself as the telegram
// value type that matches its elementary type (strings as text).
//
// Thread rules: one thread at a time (the container's).
#pragma once

#include <list>

#include "base/fs/fs_boottel.h"
#include "base/st/stsymtab/cp_consttable.h"
#include "base/st/stsymtab/st_id.h"
#include "platform/types.h"

// Classes of createConstOfClass.
enum CBfConstClass : LONG {
  BF_CONST_STD = 0,
  BF_CONST_STRUCT = 1,
  BF_CONST_STRING = 2,
};

class CBfConstValTable : public CpConstValTable {
 public:
  CBfConstValTable() = default;

  // An empty value of class 0 (standard), 1 (structure) or 2 (string); null for others.
  StConstantValPtr createConstOfClass(LONG constClass) const override;

  // Appends the value of each CID to the telegram in list order: 0, or 1 when a CID has no
  // value or a value has no telegram form (the values before stay appended).
  LONG writeToTel(const std::list<StConstEntryID>& ids, FsBootTel& tel) const;
};

// Appends one value to a telegram: 0, or 1 when the value has no telegram form.
LONG writeConstToTel(const StConstantVal& value, FsBootTel& tel);
