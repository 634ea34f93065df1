// The frame's constant-value table: the system-variable values and their defaults of a type
// and of every instance. CBOFrameConstValTable holds standard values only (its reader creates
// nothing else) and CBOFrameStdConstantVal is that standard value; its storage place holds the
// address of the variable the value belongs to, ST_ADDRESS_UNASSIGNED for none.
//
// Callers: the type data container reads the type's table, the instance data part reads or
// creates the instance's table, the instance variable container appends, removes and writes
// the instance's values. Failures are traced as errors and answered with the invalid CID or 1.
//
// Thread rules: a table belongs to its owner and is used by one thread at a time.
#pragma once

#include <list>

#include "base/fs/fs_data.h"
#include "base/st/stsymtab/cp_consttable.h"
#include "base/st/stsymtab/st_consttable.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "platform/types.h"

// Values come from the object pools (StConstantVal's allocator) and go back there.
class CBOFrameStdConstantVal : public StStdConstantVal {
 public:
  CBOFrameStdConstantVal() = default;
  CBOFrameStdConstantVal(LONG type, bool shared) : StStdConstantVal(type, shared) {}
  CBOFrameStdConstantVal(const String& text, LONG type, LONG& error, int radix, bool shared)
      : StStdConstantVal(text, type, error, radix, shared) {}
  CBOFrameStdConstantVal(const StStdConstantVal& other, bool shared) : StStdConstantVal(other, shared) {}

  // Copies stay of this class, so a clone of a table value can go back into the table.
  StConstantValPtr cloneShared(bool shared) const override;
  StConstantValPtr clone() const override;
};

class CBOFrameConstValTable : public CpConstValTable {
 public:
  CBOFrameConstValTable() = default;
  // Empties the value index, then the table.
  ~CBOFrameConstValTable() override;

  // Class 0 gives an empty CBOFrameStdConstantVal; every other class none, so a stored table
  // with other classes fails to read.
  StConstantValPtr createConstOfClass(LONG constClass) const override;

  // A copy of source for the variable at address: shared only for ST_ADDRESS_UNASSIGNED with
  // shared set. Invalid CID when the copy is not a frame value or cannot be inserted.
  StConstEntryID appendInstVal(LONG address, const StConstantVal& source, bool shared);
  // 0 without removing when keepShared and the constant is shared; else as remove.
  LONG removeConstantVal(StConstEntryID id, bool keepShared);
  // Inserts a clone with the given shared flag; invalid CID when id does not exist.
  StConstEntryID copyConstantVal(StConstEntryID id, bool shared);
  // A new unshared value of typeCode set from the argument. A value the setter refuses is
  // traced and inserted all the same (with no value set); a failed insert drops it.
  StConstEntryID appendConstantVal(LONG typeCode, LONG value);
  StConstEntryID appendConstantVal(LONG typeCode, double value);
  // Parsed in base 10; inserted only when the parse was exact or converted with loss.
  StConstEntryID appendConstantVal(LONG typeCode, const String& text);
  // ANYOBJECT only: device ID in bits 0-15, TO ID in bits 16-31.
  StConstEntryID appendConstantVal(LONG typeCode, ULONGLONG sysAddress);

  // Writes the values of the listed CIDs that belong to an address into the default-value
  // buffer, in CID order; each CID met is taken out of the list. 0, or 1 at the first value
  // that is missing or cannot be written.
  LONG writeSysVarDefVal(FsSecData& section, std::list<StConstEntryID>& ids);

 private:
  // Inserts value; on failure traces failText and drops the value.
  template <class... Args>
  StConstEntryID insertOrDrop(StConstantValPtr value, const char* failText, Args... args);
};
