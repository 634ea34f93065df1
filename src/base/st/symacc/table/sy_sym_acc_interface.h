// CSymAccInterface: how symbol access reads and writes the variables of an instance. The
// instance's variable container implements it; symbol access calls it with variable addresses.
// Values answered by pointer stay the container's; values answered as StConstantValPtr are
// new copies for the caller.
//
// Thread rules: those of the implementing container.
#pragma once

#include <list>
#include <map>
#include <utility>

#include "base/st/stsymtab/st_constval.h"
#include "base/st/stsymtab/st_id.h"
#include "base/str/string.h"
#include "platform/types.h"
#include "platform/variant.h"

// One named bit of a bit field: its number and the text IDs of its set and cleared states
// and of its comment (-1 where a state has no text).
struct BitEntryText {
  LONG bit = 0;
  LONG setText = -1;
  LONG unsetText = -1;
  LONG comment = 0;
};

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
  // A number that moves whenever the type of any address may have changed, so that a caller may
  // keep a type it asked while the number stays; 0: the container keeps none, ask every time.
  virtual DWORDLONG getTypeGeneration() const { return 0; }
  virtual bool getText(const String& typeName, String& text) = 0;
  virtual bool getText(LONG adr, String& text) = 0;
  virtual LONG getDefaultUnit(LONG physGr) = 0;
  virtual bool isBitField(LONG adr) = 0;
  // Appends the variable's named bits, each bit number once; the list's length.
  virtual LONG getBitEntries(LONG adr, std::list<BitEntryText>& entries) = 0;
  virtual String loadResString(LONG id) = 0;
  virtual StConstantValPtr getZeroVal(LONG adr) = 0;
  virtual StConstantValPtr getAllOnesVal(LONG adr) = 0;
  // The address ranges {first, last} (both inclusive) the container holds for the symbol
  // table of the stab index, so that addresses find their table; none here.
  virtual void getAddressRanges(LONG /*stabIndex*/, std::list<std::pair<DWORD, DWORD>>& ranges) { ranges.clear(); }

  // ---- what the symbol-access engine asks besides; the defaults are those of a container
  // that keeps nothing of the kind. (Named apart from the frame containers' own operations of
  // other signatures, which they would otherwise hide.)
  // The addresses of the dynamic arrays whose size depends on the variable.
  virtual void getDependentArrays(LONG /*adr*/, std::list<LONG>& arrays) { arrays.clear(); }
  // Whether the address is bound to a value elsewhere, or holds a value of its own.
  virtual bool isLinkedValue(LONG /*adr*/) { return false; }
  virtual bool hasOwnValue(LONG adr) {
    bool flag = false;
    return getActVal(adr, flag) != nullptr;
  }
  // The permitted values of the address; false when it has no such list.
  virtual bool getPermittedValues(LONG /*adr*/, std::list<LONG>& /*values*/) { return false; }
  // The description data record of the variable (three words, a 16-bit word, an 8-bit word);
  // false when none.
  virtual bool getVarDscRecord(LONG /*adr*/, DWORD (&/*words*/)[4]) { return false; }
  // Appends the addresses of the variables whose attributes pass the seven filter words and
  // the control word; their number.
  virtual LONG findVarAddrByAttr(const DWORD (&/*filters*/)[7], std::list<LONG>& /*addresses*/, DWORD /*control*/) {
    return 0;
  }
  // Enumerations the container describes for a variable: the elements in key order as
  // key -> (text ID of the name, text ID of the text), the value of a key, the text of an ID.
  virtual bool hasVarEnumeration(LONG /*adr*/) { return false; }
  virtual bool getVarEnumElements(LONG /*adr*/, std::map<LONG, std::pair<LONG, LONG>>& elements) {
    elements.clear();
    return false;
  }
  virtual StConstantValPtr getVarEnumValue(LONG /*adr*/, LONG /*key*/) { return nullptr; }
  virtual bool getVarEnumText(LONG /*textId*/, String& /*text*/) { return false; }
  // Units: the unit entry (physical quantity) of the variable, -1 without one; the quantity's
  // current unit; a VARIANT converted in place between two units (0, or a code); element is
  // the position of an array element, 0 otherwise.
  virtual LONG getVarUnitEntry(LONG /*adr*/) { return -1; }
  virtual LONG getCurrentUnitOf(LONG unitEntry) { return getDefaultUnit(unitEntry); }
  virtual DWORD convertValue(VARIANT& /*value*/, LONG /*element*/, LONG /*fromUnit*/, LONG /*toUnit*/) { return 0; }
};
