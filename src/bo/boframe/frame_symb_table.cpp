#include "bo/boframe/frame_symb_table.h"

#include "platform/wintime.h"

void CBOFrameSymbTable::setModified() {
  m_changeMark = getTimeCode();
  if (m_observer != nullptr) m_observer->onSymbTableEvent(kEventModified);
}

DWORD timeCodeOf(const FILETIME& time) {
  const DWORD high = time.dwHighDateTime;
  const DWORD low = time.dwLowDateTime;
  return high + (high >> 16) + (low >> 16) + low;
}

DWORD getTimeCode() {
  FILETIME now{};
  CoFileTimeNow(&now);
  return timeCodeOf(now);
}
