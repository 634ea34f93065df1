// CSymAccInterface: how symbol access reads and writes the variables of an instance. The
// instance's variable container implements it; symbol access calls it with variable addresses.
// Values answered by pointer stay the container's; values answered as StConstantValPtr are
// new copies for the caller.
//
// Thread rules: those of the implementing container.
#pragma once

#include <list>
#include <utility>

#include "base/st/stsymtab/st_constval.h"
#include "base/st/stsymtab/st_id.h"
#include "base/str/string.h"
#include "platform/types.h"

class CSymAccInterface {
 public:
  virtual ~CSymAccInterface() = default;

  // The actual value; flag is cleared.
  virtual StConstantVal* getActVal(LONG adr, bool& flag) = 0;
  // Minimum, maximum and default in the current unit and configuration; null when none.
  virtual StConstantValPtr getMinVal(LONG adr) = 0;
  virtual StConstantValPtr getMaxVal(LONG adr) = 0;
  virtual StConstantValPtr getStdVal(LONG adr) = 0;
  virtual bool setActVal(LONG adr, const StConstantVal& value, bool& changed) = 0;
  virtual bool isLockedEntry(LONG adr) = 0;
  virtual bool isDynArray(LONG adr) = 0;
  virtual StTypeID getTypeIdOfAdr(LONG adr) = 0;
  virtual bool getText(const String& typeName, String& text) = 0;
  virtual bool getText(LONG adr, String& text) = 0;
  virtual LONG getDefaultUnit(LONG physGr) = 0;
  virtual bool isBitField(LONG adr) = 0;
  virtual String loadResString(LONG id) = 0;
  virtual StConstantValPtr getZeroVal(LONG adr) = 0;
  virtual StConstantValPtr getAllOnesVal(LONG adr) = 0;
  // The address ranges {first, last} (both inclusive) the container holds for the symbol
  // table of the stab index, so that addresses find their table; none here.
  virtual void getAddressRanges(LONG /*stabIndex*/, std::list<std::pair<DWORD, DWORD>>& ranges) { ranges.clear(); }
};
