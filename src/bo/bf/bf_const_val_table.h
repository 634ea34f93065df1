// CBfConstValTable: the constant table of the configuration. The boot-function symbol table
// keeps the initial values of a type in one; the instance container keeps every minimum,
// actual and maximum value of its boot-function instances in another. Values it creates by
// class are the configuration's value classes (bf_const_val.h), and it writes the values of a
// list of CIDs into a boot telegram.
//
// Structure values that borrow their members (an instance's MIN, ACT and MAX values) lose
// them before they are deleted, so removing one keeps the members under their own CIDs.
//
// Thread rules: one thread at a time (the container's or the type's).
#pragma once

#include <list>
#include <ostream>

#include "base/fs/fs_boottel.h"
#include "base/st/stsymtab/cp_consttable.h"
#include "base/st/stsymtab/st_id.h"
#include "platform/types.h"

class CBfConstValTable : public CpConstValTable {
 public:
  // Results of writeToTel.
  enum : LONG { TEL_WRITTEN = 0, TEL_INCOMPLETE = 1 };

  CBfConstValTable() = default;

  // An empty value of class 0 (elementary), 1 (structure) or 2 (text); null for others.
  StConstantValPtr createConstOfClass(LONG constClass) const override;
  // The same under the configuration's name.
  StConstantValPtr createConstVal(LONG constClass) const { return createConstOfClass(constClass); }
  // Stores the value (an equal shared value answers its CID); invalid for a null value.
  StConstEntryID insertConstVal(StConstantValPtr value);
  // 0, or 1 when the CID is not in the table. A structure's borrowed members stay.
  LONG removeConstVal(StConstEntryID id);

  // Appends the value of each CID to the telegram in list order: TEL_WRITTEN, or
  // TEL_INCOMPLETE at the first CID without a value (failedAt, when given, is its position). A
  // telegram left incomplete must not be used. A value without telegram form appends nothing.
  LONG writeToTel(const std::list<StConstEntryID>& ids, FsBootTel& tel, size_t* failedAt = nullptr) const;

  // " <count>", then one line per CID: the CID, " " and the value's dump ("NULL" for none).
  void dump(std::ostream& os) const override;
};
