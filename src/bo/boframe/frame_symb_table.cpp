/*
 * Stores a fresh change mark before markChanged announces it, so observers read the new one.
 */
#include "bo/boframe/frame_symb_table.h"

void CBOFrameSymbTable::setModified() {
  m_changeMark = getTimeCode();
  markChanged(m_changeMark);
}
