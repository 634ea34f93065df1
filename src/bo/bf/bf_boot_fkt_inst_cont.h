// CBfBootFktInstCont: the boot-function instances of one technology-object instance. It owns
// every instance (by instance ID) and the constant table of their values, and reaches the
// type container and the shared symbol table of the type. The main instance "@BfMain" is made
// by init; sub-instances come and go through CBfBootFktInst::createInstance and
// removeInstance, which call newFkt and delFkt here.
//
// So far this is the part the instances need: creation and deletion, the hooks bit, the
// change flags, the configuration-variable version step, and name resolution over the
// instance tree. Derived containers override createBfInst to make the generated classes.
//
// Thread rules: one thread at a time (the owning instance object's).
#pragma once

#include <map>
#include <memory>

#include "base/st/symacc/sy_var_scanner.h"
#include "bo/bf/bf_boot_fkt_inst.h"
#include "bo/bf/bf_boot_fkt_typ_cont.h"
#include "bo/bf/bf_const_val_table.h"
#include "bo/bf/bf_symb_table.h"

// Bits of the change flags.
inline constexpr DWORD BF_CHANGED_STRUCTURE = 0x1;
inline constexpr DWORD BF_CHANGED_LIMITS = 0x2;  // "min-, default- or maxvalue changed"
// Flags of changeCfgVarVersion.
inline constexpr DWORD BF_VERSION_STEP = 0x10000001;
inline constexpr DWORD BF_VERSION_NEW_IDENTITY = 0x10000002;

class CBfBootFktInstCont {
 public:
  static constexpr DWORD kHooksBit = 0x1;

  CBfBootFktInstCont(CBfSymbTableHolder symbols, CBfBootFktTypCont* types);
  virtual ~CBfBootFktInstCont();
  CBfBootFktInstCont(const CBfBootFktInstCont&) = delete;
  CBfBootFktInstCont& operator=(const CBfBootFktInstCont&) = delete;

  // Creates the main instance "@BfMain" (index 0) and its values; false when it exists
  // already or cannot be made.
  bool init();
  CBfBootFktInst* getMainInst() const { return m_main; }

  // Creates the instance of id (through createBfInst) and enters it; null when the ID is
  // taken or its SID has no boot-function type.
  CBfBootFktInst* newFkt(const CBfInstID& id);
  // Deletes the instance of id with its sub-instances: 0, or 5 when there is none.
  LONG delFkt(const CBfInstID& id);
  CBfBootFktInst* getInst(const CBfInstID& id) const;
  size_t instanceCount() const { return m_instances.size(); }

  // Resolves name from start over the sub-instances: the last instance reached (null when a
  // name is unknown), the last SID and the rest of the name behind the last instance step.
  CBfBootFktInst* getLastInst(const String& name, CBfBootFktInst* start, StSymbEntryID& sid, String& rest);
  // The operand of rest within a type's ranges, carrying the given values.
  StASMBfOperandPtr getOperandFromTyp(const String& rest, StConstantVal* min, StConstantVal* act, StConstantVal* max,
                                      StRangeID vr, StRangeID nr);

  bool hooksOn() const { return (m_flags & kHooksBit) != 0; }
  void setHooks(bool on) { m_flags = on ? (m_flags | kHooksBit) : (m_flags & ~kHooksBit); }
  DWORD getChangeFlags() const { return m_changeFlags; }
  void setChangeFlags(DWORD bits) { m_changeFlags |= bits; }
  void clearChangeFlags() { m_changeFlags = 0; }
  // Steps the data version (and with BF_VERSION_NEW_IDENTITY the structure version) of the
  // configuration variables.
  void changeCfgVarVersion(DWORD flags);
  DWORD getCfgVarDataVersion() const { return m_dataVersion; }
  DWORD getCfgVarStructVersion() const { return m_structVersion; }

  // After an actual value changed (before onModify). Base: nothing.
  virtual void onVarChanged(const StASMBfOperand& /*op*/) {}
  // Drops the unit records of a value that goes away. Base: there are none.
  virtual void removeUnitEntry(StConstEntryID /*cid*/) {}

  CBfConstValTable& constants() { return m_constants; }
  CBfSymbTable* symbTable() const { return m_symbols == nullptr ? nullptr : *m_symbols; }
  CBfBootFktTypCont* types() const { return m_types; }

 protected:
  // The instance object of id; derived containers make the generated classes here.
  virtual std::unique_ptr<CBfBootFktInst> createBfInst(const CBfInstID& id);

 private:
  CBfSymbTableHolder m_symbols;
  CBfBootFktTypCont* m_types;
  CBfConstValTable m_constants;
  std::map<CBfInstID, std::unique_ptr<CBfBootFktInst>> m_instances;
  CBfBootFktInst* m_main = nullptr;
  std::unique_ptr<SyVarScannerFlexLexer> m_scanner;
  DWORD m_flags = 0;
  DWORD m_changeFlags = 0;
  DWORD m_dataVersion = 0;
  DWORD m_structVersion = 0;
};
