// CBOFrameSymbTable: the system-variable symbol table of a type or an instance. It carries a
// change mark, the time code of its last change, so that its users (symbol access, the
// variable containers) can tell that the table they cached is no longer the one in place.
// The symbol-table container, the type data container and the instance variable container
// call setModified after they bound, read or resized the table.
//
// getTimeCode folds the current file time into 32 bits; the instance keeps its low 16 bits as
// the change mark of each system-variable table it loads.
//
// Thread rules: one thread at a time, as every symbol table; the observer is called on the
// thread that changed the table.
#pragma once

#include "base/st/symacc/sy_st_symbtable.h"
#include "platform/types.h"

// Told when a frame symbol table changed.
class IBOFrameSymbTableObserver {
 public:
  virtual void onSymbTableEvent(LONG eventCode) = 0;

 protected:
  ~IBOFrameSymbTableObserver() = default;
};

class CBOFrameSymbTable : public SyStSymbTable, public virtual StSymbTable {
 public:
  // The event code of setModified.
  static constexpr LONG kEventModified = 26;

  CBOFrameSymbTable() = default;
  ~CBOFrameSymbTable() override = default;

  // Change mark := getTimeCode(), then the observer (if any) is told kEventModified.
  void setModified();
  DWORD getChangeMark() const { return m_changeMark; }
  void setChangeMark(DWORD mark) { m_changeMark = mark; }
  // Not owned; null for none.
  void setObserver(IBOFrameSymbTableObserver* observer) { m_observer = observer; }

 private:
  DWORD m_changeMark = 0;
  IBOFrameSymbTableObserver* m_observer = nullptr;
};

// high + (high >> 16) + (low >> 16) + low of the file time, unsigned 32-bit with wrap-around.
DWORD timeCodeOf(const FILETIME& time);
// timeCodeOf the current file time (CoFileTimeNow).
DWORD getTimeCode();
