// CBfBootFktInstCont: the boot-function instances of one technology-object instance. It owns
// every instance (by instance ID) and the constant table of their values, keeps the unit
// record of every value (the unit map, a virtual base it shares with the instance variable
// container), and reaches the type container and the shared symbol table of the type. The main
// instance "@BfMain" is made by init; sub-instances come and go through
// CBfBootFktInst::createInstance and removeInstance, which call newFkt and delFkt here.
//
// Besides the tree it resolves dotted names to instances and operands, broadcasts
// configuration events to the instances, keeps the change flags and the version stamps of the
// configuration variables, runs the checks, writes the configuration telegrams with their two
// signatures, and saves and loads the whole tree as the object-data section "bfsymb".
//
// The instance data container derives from it and overrides the hooks (configuration, units,
// versions); the base hooks trace that they must be overwritten and answer a neutral result.
//
// Section "bfsymb" (text): the header stamp {EC8EC43A-F055-4F2B-9893-C10694016017} with the
// record format (0: actual values only, 1: minimum, actual and maximum) and 0, then the
// record of the main instance (see CBfBootFktInst::saveBfInst).
//
// Thread rules: one thread at a time (the owning instance object's).
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include "base/cm/msg_handler.h"
#include "base/fs/fs_boottel.h"
#include "base/st/symacc/conv/sy_var_scanner.h"
#include "bo/bf/bf_boot_fkt_inst.h"
#include "bo/bf/bf_boot_fkt_typ_cont.h"
#include "bo/bf/bf_const_val_table.h"
#include "bo/bf/bf_symb_table.h"
#include "bo/unitdim/bf_var_unit.h"
#include "co/version_stamp.h"
#include "platform/types.h"
#include "platform/variant.h"

// Bits of the change flags.
inline constexpr DWORD BF_CHANGED_STRUCTURE = 0x1;
inline constexpr DWORD BF_CHANGED_LIMITS = 0x2;  // "min-, default- or maxvalue changed"
// Flags of changeCfgVarVersion and setCfgVarVersion (the high bits name the version kind).
inline constexpr DWORD BF_VERSION_STEP = 0x10000001;
inline constexpr DWORD BF_VERSION_NEW_IDENTITY = 0x10000002;
inline constexpr DWORD BF_VERSION_DATA_BIT = 0x1;
inline constexpr DWORD BF_VERSION_STRUCT_BIT = 0x2;
// Kind of the configuration variables in isVersionCalculated.
inline constexpr LONG BF_KIND_CFGVAR = 8;
// getConfiguration: no configuration is active.
inline constexpr LONG BF_NO_CONFIGURATION = -1;
// Result of the container operations: there is no main instance.
inline constexpr LONG BF_NO_MAIN = 42;

// The header GUID of the section "bfsymb".
inline constexpr GUID g_guidBfSymb{0xEC8EC43A, 0xF055, 0x4F2B, {0x98, 0x93, 0xC1, 0x06, 0x94, 0x01, 0x60, 0x17}};
// The record format written (format 0 holds actual values only).
inline constexpr WORD kBfSymbFormat = 1;

class CBfBootFktInstCont : public virtual CBfVarUnitMap {
 public:
  static constexpr DWORD kHooksBit = 0x1;
  static constexpr DWORD kCheckExBit = 0x4;  // set while checkExAll runs

  CBfBootFktInstCont(CBfSymbTableHolder symbols, CBfBootFktTypCont* types);
  ~CBfBootFktInstCont() override;
  CBfBootFktInstCont(const CBfBootFktInstCont&) = delete;
  CBfBootFktInstCont& operator=(const CBfBootFktInstCont&) = delete;

  // --- hooks of the instance data container ---
  // freeData with notifications; 0.
  virtual LONG terminate();
  // "Instanzen  ", the instances, the type container, "Instanzkonstantentabelle ", "Config: ".
  virtual void dump(std::ostream& os) const;
  // The active configuration; -1 when none.
  virtual LONG getConfiguration();
  virtual LONG loadData(LONG flags, LONG mode, LONG extra);
  virtual bool isVersionCalculated(LONG kind);
  // True when a structure change is to change the versions.
  virtual bool changeVersion();
  // Phase 0 before the data is freed, 1 after.
  virtual void changeVersion(LONG phase);
  // The data and structure signatures from the telegrams of writeDefVal.
  virtual void calculateCfgVarVersion();
  virtual void setCfgVarVersion(const QVX_VersionStamp& stamp, DWORD flags);
  virtual void changeCfgVarVersion(DWORD flags);
  // After an actual value changed (before onModify).
  virtual void onVarChanged(const StASMBfOperand& op);
  virtual HINSTANCE getUnitResInst();
  virtual LONG getDefaultUnit(LONG physGr);
  virtual LONG getCurrentUnit(LONG physGr);

  // What a build of the tree reads besides the type: the active configuration and whether the
  // hooks run. The instance data container adds its current units.
  virtual std::vector<LONG> buildInputs();

  // --- tree life ---
  // Creates the constant table and the main instance "@BfMain" (index 0) with its values;
  // false without symbol table, when it exists already or cannot be made.
  bool init();
  // Back to the initial configuration: 0, or 42 when no main instance results. A tree that
  // nothing changed since setInitial built it, with the same build inputs, is kept: what
  // freeing and building it would tell the hooks (structure changes, changed values) is
  // told again in the same order instead.
  LONG setInitial();
  // The trees init has made so far.
  size_t buildCount() const { return m_builds; }
  // The times calculateCfgVarVersion computed the signatures over the tree's telegrams.
  size_t signingCount() const { return m_signings; }
  // A change of the tree, its values or their unit records after it was built: the next
  // setInitial builds anew.
  void noteChanged() { ++m_generation; }
  // The tree's report of a changed actual value: to onVarChanged (and kept while a build runs).
  void varChanged(const StASMBfOperand& op);
  // The tree's version step of a changed value: to changeCfgVarVersion (kept likewise).
  void valueStep();
  // Drops the tree, the unit records and the values; the result of changeVersion (1).
  void freeData(bool withoutNotification = false);

  // While it lives, the next freeData of a tree that nothing changed since setInitial built it
  // sets the tree aside instead of deleting it, telling the hooks what the deletion would. Set
  // aside, the tree is out of every lookup (as if deleted); a setInitial with the same build
  // inputs takes it back and tells the hooks what building it would. Whatever is still aside
  // at the end goes without telling anything: its deletion was told already. For a reload that
  // frees the tree and builds it again (the object's reset).
  class HoldForReload {
   public:
    explicit HoldForReload(CBfBootFktInstCont& container);
    ~HoldForReload();
    HoldForReload(const HoldForReload&) = delete;
    HoldForReload& operator=(const HoldForReload&) = delete;

   private:
    CBfBootFktInstCont& m_container;
  };
  // True while a tree is set aside.
  bool holdsTree() const { return m_held != nullptr; }
  // While freeData drops the tree: the constant table and the unit records go as a whole
  // afterwards, so the instances need not take their values out one by one.
  bool droppingAllValues() const { return m_droppingAll; }
  CBfBootFktInst* getMainInst() const { return m_main; }

  // Creates the instance of id (through createBfInst) and enters it; null when the ID is
  // taken or its SID has no boot-function type. Its init is the caller's.
  CBfBootFktInst* newFkt(const CBfInstID& id);
  // Deletes the instance of id with its sub-instances: 0, or 5 when there is none.
  LONG delFkt(const CBfInstID& id);
  CBfBootFktInst* getInst(const CBfInstID& id) const;
  size_t instanceCount() const { return m_instances.size(); }
  // The first instance (in ID order) with id among its sub-instances; null when none.
  CBfBootFktInst* findParentInst(const CBfInstID& id) const;
  // True when the SID of id has a boot-function type and no instance exists for id.
  bool isSubFktWithoutInst(const CBfInstID& id) const;
  // The CID under which the constant table holds value (by identity); invalid when none.
  StConstEntryID getCIDOfValue(const StConstantVal* value) const;

  // --- names and operands ---
  // Resolves name from start over the sub-instances: the last instance reached (null when a
  // name is unknown), the last SID and the rest of the name behind the last instance step.
  // first (when given) gets the SID of rest's first identifier when the walk looked it up in
  // the ranges it is declared in; invalid otherwise.
  CBfBootFktInst* getLastInst(const String& name, CBfBootFktInst* start, StSymbEntryID& sid, String& rest,
                              CBfResolvedName* first = nullptr);
  // getLastInst with rest as the place in name where it starts; restAt stays kNoRest when
  // nothing was resolved (no table or no start).
  static constexpr int kNoRest = -1;
  CBfBootFktInst* getLastInstAt(const String& name, CBfBootFktInst* start, StSymbEntryID& sid, int& restAt,
                                CBfResolvedName* first = nullptr);
  // The rest of name from restAt on.
  static String restOf(const String& name, int restAt);
  // The operand of a name from the main instance; null when it names nothing with values.
  StASMBfOperandPtr getOperandByName(const String& name);
  // The operand of rest within a type's ranges, carrying the given values and instance ID.
  StASMBfOperandPtr getOperandFromTyp(const String& rest, StConstantVal* min, StConstantVal* act, StConstantVal* max,
                                      StRangeID vr, StRangeID nr, const CBfInstID& id = CBfInstID(),
                                      const CBfResolvedName* first = nullptr);
  // The operand of a symbol of an existing instance with the values of three CIDs.
  StASMBfOperandPtr createSimpleASMBfOperand(StSymbEntryID sid, const CBfInstID& id, StConstEntryID min,
                                             StConstEntryID act, StConstEntryID max);
  // The operand of the sub-instance whose index is address, carrying the ID of the instance
  // that holds it; null when none.
  StASMBfOperandPtr getOperand(LONG address);
  // The member operands of op with the instances of the tree: 0, or 0xFFFF.
  LONG getSubOperands(const StASMBfOperand& op, StASMBfOperandList& list);
  // Sets the actual value of op: 0, 12 without operand, 13 no instance or value, 10 refused.
  LONG setActValByOperand(const StASMBfOperand* op, const VARIANT& value);
  // The access attribute of op's symbol in its instance's type; 0 without instance.
  LONG getAccess(const StASMBfOperand& op) const;
  // Creates the sub-instance that name ends in: 0, 4, 13, 42 or the instance's result.
  LONG createInstance(const String& name);

  // The comment text of a type member by name, for every configuration.
  bool getBfText(const char* name, String& text) const { return getBfText(String(name), text); }
  bool getBfText(const String& name, String& text) const {
    return m_types != nullptr && m_types->getBfText(TypeExtKey(name, ~DWORD{0}), text);
  }

  // --- notifications and flags ---
  void notifyCfgChanged();
  void onChangeUnit(LONG physGr, LONG unit);
  bool hooksOn() const { return (m_flags & kHooksBit) != 0; }
  void setHooks(bool on) { m_flags = on ? (m_flags | kHooksBit) : (m_flags & ~kHooksBit); }
  DWORD getMode() const { return m_flags; }
  DWORD getChangeFlags() const { return m_changeFlags; }
  // Sets (or clears) mask; a set structure bit also renews the versions when changeVersion
  // asks for it. Returns changeVersion ().
  bool setChangeFlags(DWORD mask, bool set = true);
  void clearChangeFlags() { m_changeFlags = 0; }
  bool recalculation() const { return m_recalc != 0; }
  // The configuration object keeps the two stamps apart (its flag 4).
  void setSeparateStamps(bool on) { m_separateStamps = on ? 1 : 0; }
  // Both stamps as read back from the object data, without any version logic.
  void restoreCfgVarStamps(const QVX_VersionStamp& data, const QVX_VersionStamp& structure) {
    m_dataVersion = data;
    m_structVersion = structure;
  }
  const CVersionStamp& getCfgVarDataVersion() const { return m_dataVersion; }
  const CVersionStamp& getCfgVarStructVersion() const { return m_structVersion; }
  const CVersionStamp& getDataSignature() const { return m_dataSignature; }
  const CVersionStamp& getStructSignature() const { return m_structSignature; }

  // Drops the unit records of a value that goes away.
  void removeUnitEntry(StConstEntryID cid) { removeBfValue(cid); }

  // --- checks ---
  void setMsgTable(CmMsgTable* table) { m_msgTable = table; }
  CmMsgTable* getMsgTable() const { return m_msgTable; }
  // The whole tree: 0, or 42 without main instance.
  LONG checkAll(CmMessageHandler* handler);
  LONG checkExAll(CmMessageHandler* handler);
  // One operand's instance (only that value with single set): 0, 12, 13 or the instance's.
  LONG checkBf(const StASMBfOperand* op, CmMessageHandler* handler, bool single);

  // --- telegrams ---
  // The telegrams of every sub-instance of the main instance: 0, 42, or the first error.
  LONG writeDefVal(FsSecBootTels& tels);

  // --- section "bfsymb" ---
  bool saveBfInstCont(FsSecCl& s) const;
  bool loadBfInstCont(FsSecCl& s);

  CBfConstValTable& constants() { return *m_constants; }
  const CBfConstValTable& constants() const { return *m_constants; }
  CBfSymbTable* symbTable() const { return m_symbols == nullptr ? nullptr : *m_symbols; }
  CBfBootFktTypCont* types() const { return m_types; }

 protected:
  // The instance object of id; derived containers make the generated classes here.
  virtual std::unique_ptr<CBfBootFktInst> createBfInst(const CBfInstID& id);

 private:
  // getLastInst by a kept walk of name from current; false (nothing changed but current) when
  // the instances met are of other types than the walk's.
  bool replayWalk(const CBfNameWalk& walk, CBfBootFktInst*& current, StSymbEntryID& sid, int& restAt,
                  CBfResolvedName* first) const;
  // One "[" step of getLastInst: false when resolution ends.
  bool indexStep(class CBfPathTokens& tokens, CBfBootFktInst*& current, StSymbEntryID last, int& restAt);
  // The main instance's records after the header.
  bool loadMain(FsSecCl& s, LONG format);
  // Runs fn with the container's message table in the handler, then puts the old one back.
  template <class Fn>
  LONG withMsgTable(CmMessageHandler* handler, Fn fn);
  // Adds the telegrams of tels to the two digests; false when one cannot be read.
  bool hashTelegrams(FsSecBootTels& tels, class CCoBufferedHash& data, class CCoBufferedHash& structure);

  // One thing a build told the hooks: a change-flag call, a value's version step or a changed
  // value (its operand).
  struct BuildEvent {
    enum class Kind { Flags, Step, Value } kind;
    DWORD mask = 0;
    bool set = false;
    StASMBfOperandPtr value;
  };
  // True when the tree is the one the last build made and the inputs are those it read.
  bool keptAsBuilt(const std::vector<LONG>& inputs) const;
  // True when the tree is the one the last build made, unchanged since.
  bool asBuilt() const { return m_asBuilt && m_main != nullptr && m_generation == m_builtAt; }
  // Computes the two signatures over the tree's telegrams: false when the telegrams cannot be
  // written or read.
  bool sign();
  // Frees and builds the tree, keeping what the build tells the hooks.
  void build(std::vector<LONG> inputs);
  // Tells the hooks what freeing the kept tree (its removed sub-instances) and building it
  // again would.
  void replayBuild(size_t removedSubInstances);
  // The tree that freeData set aside under a HoldForReload, with its last build's record.
  struct HeldTree {
    std::map<CBfInstID, std::unique_ptr<CBfBootFktInst>> instances;
    CBfBootFktInst* main = nullptr;
    std::unique_ptr<CBfConstValTable> constants;
    CBfVarUnitMap units;
    std::vector<BuildEvent> events;
    std::vector<LONG> inputs;
  };
  // Sets the tree aside as freeData would delete it.
  void holdTree(bool withoutNotification);
  // True when a tree is aside, none is in place and the inputs are those its build read.
  bool heldAsBuilt(const std::vector<LONG>& inputs) const;
  // Puts the tree set aside back in place as the last build.
  void takeHeld();
  // Deletes the tree set aside without telling the hooks.
  void dropHeld();
  // True when a call of the tree is to be kept: a build runs and no kept call is under way.
  bool keeps() const { return m_recording && m_eventDepth == 0; }

  CBfSymbTableHolder m_symbols;
  CBfBootFktTypCont* m_types;
  std::unique_ptr<CBfConstValTable> m_constants;
  std::map<CBfInstID, std::unique_ptr<CBfBootFktInst>> m_instances;
  CBfBootFktInst* m_main = nullptr;
  std::unique_ptr<SyVarScannerFlexLexer> m_scanner;
  CmMsgTable* m_msgTable = nullptr;
  DWORD m_flags = kHooksBit;
  DWORD m_changeFlags = 0;
  BYTE m_recalc = 0;
  BYTE m_separateStamps = 0;
  bool m_droppingAll = false;
  CVersionStamp m_dataVersion{g_stampNull};
  CVersionStamp m_structVersion{g_stampNull};
  CVersionStamp m_dataVersionCopy{g_stampNull};
  CVersionStamp m_structVersionCopy{g_stampNull};
  CVersionStamp m_dataSignature{g_stampInvalid};
  CVersionStamp m_structSignature{g_stampInvalid};
  // The last build: its calls of the hooks, its inputs and the change count it left.
  std::vector<BuildEvent> m_buildEvents;
  std::vector<LONG> m_buildInputs;
  size_t m_builtAt = 0;
  bool m_asBuilt = false;
  bool m_recording = false;
  int m_eventDepth = 0;
  std::unique_ptr<HeldTree> m_held;
  bool m_holdOnFree = false;
  bool m_quiet = false;  // the removals of a held tree's deletion tell the hooks nothing
  size_t m_generation = 0;
  size_t m_builds = 0;
  // The build whose unchanged tree the signatures were computed over (the tree is that build's
  // again after a kept or held tree's replay); 0 when they belong to no build.
  size_t m_signedBuild = 0;
  size_t m_signings = 0;
};
