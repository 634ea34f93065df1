// CBfBootFktInst: the configuration values of one boot function of one technology-object
// instance. For every variable member of its boot-function type (at every nesting depth) it
// keeps a minimum, an actual and a maximum value, and for every sub-function that is switched
// on a sub-instance. The instance container owns all instances and, through its constant
// table, all values; an instance refers to them by CID.
//
// Addresses number the configuration in pre-order: the main instance has index 0, the actual
// value of a symbol sits at index + 1 + the element counts of the symbols before it, and a
// sub-instance at index + the counts of all symbols + the counts of the sub-functions before
// it + 1.
//
// The generated classes of each version derive from it and override the hooks. A hook runs
// only while the container's hooks bit is set, and with the busy bit (bit 0 of the flag
// word) set; createInstance reads that bit to tell a hook's call from an outside one.
//
// Thread rules: one thread at a time (the container's).
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include "base/st/stsymtab/st_id.h"
#include "base/str/string.h"
#include "bo/bf/bf_inst_id.h"
#include "bo/bf/bf_operand.h"
#include "bo/unitdim/bf_var_unit.h"
#include "platform/types.h"
#include "platform/variant.h"

class CBfBootFktInstCont;
class CBfBootFktTyp;
class CBfConstValTable;
class CBfStructConstantVal;
class CBfSymbTable;
class CmMessageHandler;
class CmMsgParam;
class FsSecBootTels;
class FsSecCl;
class StSyBaseSymbEntry;

// Value kinds.
enum CBfValKind : LONG {
  BF_VAL_MIN = 1,
  BF_VAL_ACT = 2,
  BF_VAL_MAX = 3,
};

// Result codes of the instance operations (bare 16-bit codes of the component).
enum CBfInstResult : LONG {
  BF_OK = 0,
  BF_ALREADY_EXISTS = 4,
  BF_NOT_FOUND = 5,
  BF_ACCESS_DENIED = 6,
  BF_INVALID_VALUE = 10,
  BF_BAD_PARAMETER = 12,
  BF_SYMBOL_NOT_FOUND = 13,
  BF_NOT_A_UNIT = 36,         // not a unit, or the dimension is not set
  BF_NO_CURRENT_UNIT = 37,
  BF_DIMENSION_MISMATCH = 38,
  BF_FAILED = 0xFFFF,
};

// The CIDs of one value entry.
struct CSymbolValues {
  StConstEntryID min;
  StConstEntryID act;
  StConstEntryID max;

  // The CID of kind 1 (MIN), 2 (ACT) or 3 (MAX); invalid for any other kind.
  StConstEntryID getCID(LONG kind) const;
};

class CBfBootFktInst {
 public:
  using ValueMap = std::multimap<StSymbEntryID, CSymbolValues>;
  using SubInstMap = std::map<CBfInstID, CBfBootFktInst*>;
  static constexpr DWORD kBusyBit = 0x1;

  CBfBootFktInst(const CBfInstID& id, CBfBootFktTyp* type, CBfBootFktInstCont* container, CBfSymbTable* symbols,
                 CBfConstValTable* constants);
  // Frees the values, the sub-instances and the structure values.
  virtual ~CBfBootFktInst();
  CBfBootFktInst(const CBfBootFktInst&) = delete;
  CBfBootFktInst& operator=(const CBfBootFktInst&) = delete;

  // Builds the values; with hooks on, onConstruct runs as the last step.
  virtual bool init();
  virtual void onConstruct() {}
  virtual void onModify(StConstantVal* /*changed*/) {}
  virtual void onCfgChanged() {}
  virtual void onCreateInstance(StSymbEntryID* /*sid*/) {}
  // The configuration object's two-word notification (a unit change), passed on to every
  // instance.
  virtual void onChangeUnit(LONG /*physGr*/, LONG /*unit*/) {}
  // Plausibility checks of the generated classes; findings go out as messages.
  virtual void check(CmMessageHandler* /*handler*/) {}
  virtual void checkEx(CmMessageHandler* /*handler*/) {}
  virtual void dump(std::ostream& os) const;

  // onCfgChanged / onChangeUnit as the container's broadcasts call them: with the busy bit
  // set, only while the hooks are on.
  void callOnCfgChanged();
  void callOnNotify(LONG physGr, LONG unit);

  const CBfInstID& getBfInstID() const { return m_id; }
  StSymbEntryID getSymbolID() const { return m_id.getSID(); }
  String getName() const;
  // The names from the main instance down to this one, joined by "." (the main
  // instance's own name leads).
  String getFullName() const;
  CBfBootFktTyp* getType() const { return m_type; }
  CBfBootFktInstCont* getContainer() const { return m_container; }
  DWORD getFlags() const { return m_flags; }
  const ValueMap& values() const { return m_values; }
  const SubInstMap& subInstances() const { return m_subInsts; }

  // The value of a SID (the structure value of its sub-instance for a sub-function); null
  // when none.
  StConstantVal* getVal(StSymbEntryID sid, LONG kind) const;
  // By name relative to this instance: 0, 13 (no such instance or symbol), 0xFFFF.
  LONG getVal(const String& name, VARIANT& out, LONG kind);
  LONG setVal(const String& name, const VARIANT& in, LONG kind);
  bool getMinVal(const String& name, VARIANT& out) { return getVal(name, out, BF_VAL_MIN) == BF_OK; }
  bool getActVal(const String& name, VARIANT& out) { return getVal(name, out, BF_VAL_ACT) == BF_OK; }
  bool getMaxVal(const String& name, VARIANT& out) { return getVal(name, out, BF_VAL_MAX) == BF_OK; }
  bool setMinVal(const String& name, const VARIANT& in) { return setVal(name, in, BF_VAL_MIN) == BF_OK; }
  bool setActVal(const String& name, const VARIANT& in) { return setVal(name, in, BF_VAL_ACT) == BF_OK; }
  bool setMaxVal(const String& name, const VARIANT& in) { return setVal(name, in, BF_VAL_MAX) == BF_OK; }

  // Stores the VARIANT into value (the operand's value of kind); false when it does not fit.
  bool assignValue(const StASMBfOperand& op, StConstantVal* value, const VARIANT& in, LONG kind, bool version);
  // The elements of a VARIANT array into the standard actual values, in entry order.
  LONG setValue(const VARIANT& in);

  LONG createInstance(StSymbEntryID* sid);
  LONG createInstance(const String& name);
  LONG removeInstance(StSymbEntryID* sid);
  LONG removeInstance(const String& name);
  // Whether the sub-structure that the dotted name ends in exists: false for a name that
  // does not resolve, for a value member and for a sub-structure without instance.
  bool hasInstance(const String& name);
  // The index of the sub-instance of a sub-function; 0x7FFFFFFF when sid is none.
  LONG getSubInstIndex(StSymbEntryID sid) const;
  CBfBootFktInst* getSubInst(StSymbEntryID* sid) const;
  // The sub-instance with this ID; null when it is none of this instance's.
  CBfBootFktInst* getSubInst(const CBfInstID& id) const {
    const auto it = m_subInsts.find(id);
    return it == m_subInsts.end() ? nullptr : it->second;
  }

  // The symbol table's initial values of a symbol (one per element for an array); empty
  // when it has none.
  std::vector<const StConstantVal*> getInitValList(StSymbEntryID sid) const;
  std::vector<const StConstantVal*> getInitValList() const { return getInitValList(m_id.getSID()); }

  // --- checks ---
  // Without operand: the hook check, the values' enumeration checks, then every sub-instance
  // (0, or 0xFFFF for a missing sub-instance). With operand: that value's range and
  // enumeration check, a nonzero result reported as the message of its number.
  LONG checkBf(CmMessageHandler* handler, const StASMBfOperand* op = nullptr);
  LONG checkExBf(CmMessageHandler* handler);
  LONG checkValues(CmMessageHandler* handler);
  // Mode bits: 1 range, 2 enumeration, 4 refuse arrays, 8 refuse structures.
  LONG checkVal(StSymbEntryID sid, const StASMBfOperand& op, const StConstantVal* min, const StConstantVal* act,
                const StConstantVal* max, CmMessageHandler* handler, DWORD mode);
  // The message with its parameters through the handler (nothing without one).
  static void printErrorMsg(CmMessageHandler* handler, DWORD number, CmMsgParam* params[9]);
  // The name of a value in messages: the instance path below the main instance, ".", and the
  // operand's text; the operand's text alone for a value of the main instance.
  String valueFullName(const StASMBfOperand& op) const;

  // --- telegrams ---
  // The own telegrams, then the sub-instances': 0 or the first error.
  LONG writeToTel(FsSecBootTels& tels);
  LONG writeSubFktToTel(FsSecBootTels& tels);

  // --- section "bfsymb" ---
  bool saveBfInst(FsSecCl& s) const;
  bool loadBfInst(FsSecCl& s, LONG format);

  // --- units ---
  LONG setPhysGr(const String& name, LONG physGr);
  LONG setFixUnit(const String& name, LONG unit);
  LONG getPhysGr(const String& name, LONG& out);
  LONG getValUnit(const String& name, LONG unit, VARIANT& out, LONG kind);
  LONG setValUnit(const String& name, LONG unit, const VARIANT& in, LONG kind);
  LONG getMinValUnit(const String& name, LONG unit, VARIANT& out) { return getValUnit(name, unit, out, BF_VAL_MIN); }
  LONG getActValUnit(const String& name, LONG unit, VARIANT& out) { return getValUnit(name, unit, out, BF_VAL_ACT); }
  LONG getMaxValUnit(const String& name, LONG unit, VARIANT& out) { return getValUnit(name, unit, out, BF_VAL_MAX); }
  LONG setMinValUnit(const String& name, LONG unit, const VARIANT& in) { return setValUnit(name, unit, in, BF_VAL_MIN); }
  LONG setActValUnit(const String& name, LONG unit, const VARIANT& in) { return setValUnit(name, unit, in, BF_VAL_ACT); }
  LONG setMaxValUnit(const String& name, LONG unit, const VARIANT& in) { return setValUnit(name, unit, in, BF_VAL_MAX); }
  // 0, or 37 when the dimension has no current unit.
  LONG getCurrentUnit(LONG physGr, LONG& out);
  // Factor and offset of the current unit, then of the default unit: 0, or 5.
  LONG getUnitFactors(LONG physGr, double& curFactor, double& curOffset, double& defFactor, double& defOffset);
  // The display text of a unit row; empty when there is none.
  String getUnitText(LONG unit);

  CBfStructConstantVal* getMinStruct() const;
  CBfStructConstantVal* getActStruct() const;
  CBfStructConstantVal* getMaxStruct() const;

 protected:
  // Runs a hook with the busy bit set, only while the container's hooks are on.
  template <class Hook>
  void callHook(Hook hook);

 private:
  struct Triple {
    StConstantVal* min = nullptr;
    StConstantVal* act = nullptr;
    StConstantVal* max = nullptr;
  };
  using Members = std::vector<StConstantVal*>;
  struct MemberLists {
    Members min, act, max;
    void append(const Triple& t);
  };

  StConstantVal* initActVal(StSymbEntryID sid, LONG address, StConstantVal*& min, StConstantVal*& max);
  StConstantVal* initActValOf(const StSyBaseSymbEntry& entry, StSymbEntryID sid, LONG address, StConstantVal*& min,
                              StConstantVal*& max);
  StConstantVal* initStruct(StSymbEntryID sid, StSymbEntryID userType, LONG address, Triple& out);
  StConstantVal* initStructOnPath(StSymbEntryID sid, StSymbEntryID userType, LONG address, Triple& out);
  StConstantVal* initArray(StSymbEntryID sid, StSymbEntryID elementType, StTypeID array, LONG lower, LONG upper,
                           LONG address, Triple& out);
  StConstantVal* initElementary(StSymbEntryID sid, StTypeID type, const StConstantVal* init, Triple& out);
  // Inserts the three values (structure values over lists) and enters them under sid.
  bool addEntry(StSymbEntryID sid, StConstantValPtr min, StConstantValPtr act, StConstantValPtr max, Triple& out);
  StConstEntryID insert(StConstantValPtr value, StConstantVal*& stored);
  StConstantVal* constant(StConstEntryID cid) const;
  bool setSubFktMembers(StSymbEntryID sid, CBfBootFktInst* sub);
  // The operand and value that name ends in; owner (when given) becomes the instance that
  // holds the value, whose onModify a change of it reaches. member (when given) gets the CIDs
  // of the symbol whose values the operand was made from (invalid CIDs for a sub-instance): the
  // operand's values are those values for a name that ends in that symbol.
  LONG resolveOperand(const String& name, LONG kind, StASMBfOperandPtr& op, StConstantVal*& value,
                      CBfBootFktInst** owner = nullptr, CSymbolValues* member = nullptr);
  // The CID of a stored value; `guess` when it holds the value, else the table is asked (which
  // then indexes all values by address).
  StConstEntryID cidOfValue(const StConstantVal* value, StConstEntryID guess) const;
  // The three CIDs of the symbol that name ends in: 0 or 5.
  LONG unitCids(const String& name, StConstEntryID (&cids)[3]);
  LONG setUnitRecord(const String& name, BfVarUnit unit);
  // Steps 1 to 3 of the unit forms: the value and its stored unit, or a result.
  LONG unitValue(const String& name, LONG unit, LONG kind, StASMBfOperandPtr& op, StConstantVal*& value,
                 LONG& current, CBfBootFktInst** owner = nullptr);
  // One value entry of a record: false when the record is bad.
  bool loadEntry(FsSecCl& s, LONG format, StSymbEntryID sid, const CSymbolValues& cids);
  bool loadRecord(FsSecCl& s, LONG format, int depth);
  bool loadSubInst(FsSecCl& s, LONG format, int depth);
  // Reports a check result through the base error texts.
  static void reportBaseError(CmMessageHandler* handler, DWORD number, CmMsgParam* params[9]);
  void freeValues();
  // The container drops its whole constant table after the tree (freeData).
  bool droppingAllValues() const;

  ValueMap m_values;
  SubInstMap m_subInsts;
  CBfBootFktInstCont* m_container;
  CBfInstID m_id;
  CBfBootFktTyp* m_type;
  CBfSymbTable* m_symbols;
  CBfConstValTable* m_constants;
  StConstEntryID m_minStruct;
  StConstEntryID m_actStruct;
  StConstEntryID m_maxStruct;
  DWORD m_flags = 0;
  int m_initDepth = 0;
  std::vector<StSymbEntryID> m_initPath;  // the structure types being built, outermost first
};
