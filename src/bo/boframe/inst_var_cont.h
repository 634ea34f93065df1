// CBOInstVarCont: the variable data of one instance: the actual value of every system variable
// per configuration mask (records naming values of the system-variable value table), the
// current unit of every physical dimension, the locked entries of dynamic arrays (elements
// beyond an array's current size) and the unit and system-variable version stamps computed
// over them. It implements the value and unit operations of CBOFrameInstVarCont; the instance
// data container derives from it and supplies the tables it works on.
//
// Units: a value shown in unit F becomes T.offset + F.factor * (v - F.offset) / T.factor in
// unit T (convertUnitValue). Values of the system variables are kept in the current unit; the
// type keeps its defaults and limits in the default unit.
//
// A value of the value table carries an online reference (its storage address: the variable's
// address when its operand is writable, 0x7FFFFFFF when not) and a default mark (shared flag)
// while it still is the type's default.
//
// Codes are the bare frame codes: 0, 2 dimension of a fixed unit missing, 10 missing table or
// type container, 21 write, 27 read, 36 not a unit, 37 physical dimension not valid, 38 unit
// not valid for the dimension, 0xFFFF internal. Traces use "Obj(%s): ".
//
// Thread rules: the owning instance's; one thread at a time.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <ostream>

#include "bo/boframe/frame_inst_var_cont.h"
#include "bo/boframe/units_section.h"
#include "bo/boframe/var_value_tables.h"
#include "bo/unitdim/bf_var_unit.h"
#include "platform/variant.h"

class CBOFrameConstValTable;
class CBOTypeVarCont;

enum BOInstVarCode : LONG {
  BO_VC_FIX_DIM_MISSING = 2,
  BO_VC_NOT_A_UNIT = 36,
  BO_VC_BAD_UNIT = 38,
};

// The online reference of a value that belongs to no writable operand.
inline constexpr LONG kNoOnlineRef = 0x7FFFFFFF;

// Converts value in place from unit row `from` into unit row `to` (same dimension, both unit
// rows; else false and unchanged). Integers are truncated toward zero and limited to
// [min, max] (the given limits, else the type's range); floats are limited likewise; other
// types stay as they are.
bool convertUnitValue(StStdConstantVal& value, LONG from, LONG to, const StConstantVal* min = nullptr,
                      const StConstantVal* max = nullptr);
// The same rule on a VARIANT in place, limited to the range of its own type (VT_I1, VT_UI1,
// VT_I2, VT_UI2, VT_I4, VT_UI4, VT_R4, VT_R8); other types stay as they are.
void convertUnitVariant(VARIANT& value, LONG from, LONG to);

class CBOInstVarCont : public virtual CBOFrameInstVarCont,
                       public virtual CBfVarUnitMap,
                       public CUnitEntryTable,
                       public CVarInstValueTable {
 public:
  // typeValues and dynArrayTab: the type's tables; varValueTab: the instance's system-variable
  // values; cfgValueTab: the configuration values the unit map describes. None owned; the
  // three tables may be null (operations then answer 10).
  CBOInstVarCont(CBOFrameTypeVarCont* typeVarCont, const CVarTypeValueTable* typeValues,
                 const CDynArrayTable* dynArrayTab, CBOFrameConstValTable* varValueTab,
                 CBOFrameConstValTable* cfgValueTab);
  ~CBOInstVarCont() override;

  // Units.
  LONG getCurrentUnit(LONG physGr);
  LONG setUnit(LONG physGr, LONG unit) override;
  // setUnit, then every value of the dimension (system variables limited to their converted
  // limits, configuration values without limits) converted from the old into the new unit.
  LONG setCurrentUnit(LONG physGr, LONG unit);
  // The configuration value of a CID that the unit records name; null when there is none.
  // The instance data part answers from its boot-function instances' constant table.
  virtual StConstantVal* findCfgValue(StConstEntryID cid) const;
  LONG getUnitSize();
  LONG getPhysGrIdx(LONG dimensionId);
  LONG getUnitTable(UnitConvList& list);
  LONG getCurrentUnits(CurrentUnitMap& units);
  StConstantValPtr convertVal(LONG adr, const StConstantVal& value, bool toCurrent, bool round, ULONG cfg) override;
  // The copy belongs to the caller; null when there is no conversion.
  StConstantValPtr convertVal(const StConstantVal& value, LONG adr, ULONG cfg, bool useCurrentCfg, bool round,
                              bool toCurrent);
  LONG convertVal(VARIANT& value, LONG from, LONG to);
  void clearUnits() override;
  LONG saveUnit(FsSecCl& s);
  LONG initUnit(FsSecCl& s);
  LONG initUnit();
  void calculateUnitVersion();

  // What the symbol-access engine asks: the dynamic arrays sized by adr in the current
  // configuration; whether the value table holds adr (in any configuration); the variable's
  // unit (getVarUnit), the current unit of a physical group (-1 for none, without a trace),
  // and a VARIANT converted in place between two units (convertVal; the element is not used).
  void getDependentArrays(LONG adr, std::list<LONG>& arrays) override;
  bool hasOwnValue(LONG adr) override;
  LONG getVarUnitEntry(LONG adr) override { return getVarUnit(adr); }
  LONG getCurrentUnitOf(LONG unitEntry) override { return unitEntry < 0 ? -1 : getCurrentUnit(unitEntry); }
  DWORD convertValue(VARIANT& value, LONG element, LONG fromUnit, LONG toUnit) override;

  // Values.
  StConstantVal* getActStdVal(LONG adr) override;
  StConstantVal* getActConstVal(LONG adr, ULONG cfg);
  LONG getVarUnit(LONG adr);
  bool getValCfgList(LONG adr, std::list<const VarInstValue*>& records);
  bool isLockedEntry(LONG adr) override;
  bool isOnlRel(LONG adr);
  bool isArraySizeVar(LONG adr);
  bool setActVal(LONG adr, const StConstantVal& value, bool& arraySizeChanged) override;
  void clearActVals() override;
  LONG saveActVals(FsSecCl& s);
  LONG loadActVals(FsSecCl& s);
  LONG initSysVar(bool fromType);
  LONG arrangeSysVar(bool mark);
  void calculateSysVarVersion();
  LONG writeSysVarDefVals(FsSecData& s);
  static bool isEqualConstVal(const StConstantVal& a, const StConstantVal& b);

  // Debugging aids: the tables as text; dumpToPipe writes to the diagnostic sink (standard
  // error) and answers whether it is writable.
  void dump(std::ostream& os);
  bool dumpToPipe();

  // The instance's system-variable value table, which its owner may replace on loading.
  void setVarValueTab(CBOFrameConstValTable* table) { m_pVarValueTab = table; }

  const CVarInstValueTable& instValues() const { return *this; }
  const CUnitEntryTable& currentUnits() const { return *this; }
  // Element (address, mask) -> the array-size variable that locked it.
  const std::map<VarExtKey, LONG>& lockedEntries() const { return m_lockedEntries; }

 protected:
  // Told after the size of a dynamic array changed through adr.
  virtual void onDynArrayChanged(LONG /*adr*/) {}
  // The online reference of adr from the type's symbol table; false without operand.
  virtual bool getOnlineRef(LONG adr, LONG& reference);
  // The flattened node count and the bounds of the array type at address array; false after
  // tracing why not.
  virtual bool getArrayShape(LONG array, LONG& nodes, LONG& lower, LONG& upper);
  // Gives the dynamic array at address array the element count size in the system-variable
  // table.
  virtual bool modifyArraySize(LONG array, LONG size);

  CVarInstValueTable& values() { return *this; }
  // False when two variables name one unshared value of the table.
  bool valuesOwnedOnce() const;
  CUnitEntryTable& units() { return *this; }

 private:
  CBOTypeVarCont* typeCont(const char* function);
  StConstEntryID appendValue(LONG adr, const StConstantVal& value, bool mark, const char* function);
  // Replaces the record's value by an unmarked copy; false after tracing.
  bool unmarkValue(LONG adr, VarInstValue& record, const char* function);
  void removeValues(LONG address, const char* function);
  void recreateValues(LONG address, const char* function);
  void lockElements(LONG array, DWORD mask, LONG sizeVar, LONG from, LONG to, bool removeValues,
                    const char* function);
  // Locks and unlocks the elements of every array that adr sizes for the new size.
  void resizeArrays(LONG adr, LONG newSize, LONG oldSize, LONG maxSize);
  bool namesArrayOnce(LONG array) const;

  std::map<VarExtKey, LONG> m_lockedEntries;
  const CVarTypeValueTable* m_pTypeValues;
  const CDynArrayTable* m_pDynArrayTab;
  CBOFrameConstValTable* m_pVarValueTab;
  CBOFrameConstValTable* m_pCfgValueTab;
};
