// CBOFrameSymbTable: the system-variable symbol table of a type or an instance. It carries a
// change mark, the time code of its last change, so that its users (symbol access, the
// variable containers) can tell that the table they cached is no longer the one in place.
// The symbol-table container, the type data container and the instance variable container
// call setModified after they bound, read or resized the table.
//
// getTimeCode (sy_st_symbtable.h) folds the current file time into 32 bits; its low 16 bits are
// the table's session number, which the symbol handles of the table carry.
//
// Thread rules: one thread at a time, as every symbol table; the observer is called on the
// thread that changed the table.
#pragma once

#include "base/st/symacc/table/sy_st_symbtable.h"
#include "platform/types.h"

// Told when a frame symbol table changed: the table's owner.
using IBOFrameSymbTableObserver = ISyStabOwner;

class CBOFrameSymbTable : public SyStSymbTable, public virtual StSymbTable {
 public:
  CBOFrameSymbTable() = default;
  ~CBOFrameSymbTable() override = default;

  // Change mark := getTimeCode() (its low 16 bits the session number), then the observer (if
  // any) is told kEventModified.
  void setModified() override;
  DWORD getChangeMark() const { return m_changeMark; }
  // Also the session number (low 16 bits), so that handles follow a restored mark.
  void setChangeMark(DWORD mark) {
    m_changeMark = mark;
    setSessionNumber(static_cast<USHORT>(mark & 0xFFFF));
  }
  // Not owned; null for none.
  void setObserver(IBOFrameSymbTableObserver* observer) { setOwner(observer); }

 private:
  DWORD m_changeMark = 0;
};
