// CBOFrameInstVarCont: the instance side of the frame's variable containers. It holds the
// current configuration, the type container it describes its variables with
// (m_pBOFrameTypeVarCont, not owned), the eight version stamps of configuration, units and
// system variables with their flag words, the system-variable symbol table and the set of
// dynamic arrays whose sizes are initialised. The system-variable table may be the type's,
// shared by its instances and never changed by them: an instance reads its own copy before
// anything changes its table (getSysVarTab), so no instance sees another's changes.
// Description queries go to the type container with the current configuration; the value
// operations are the instance variable container's.
//
// Version kinds (both flag words): KIND_CFG, KIND_UNITS, KIND_SYSVAR. Version-flag words
// select which stamp an operation reads or changes; checkVersionFlags refuses contradictory
// or unsupported words.
//
// Codes are the bare frame codes of BOVarContCode. Traces use "Obj(%s): " with the name from
// getObjName.
//
// Thread rules: the owning instance's; one thread at a time. A shared system-variable table is
// only read, so instances on other threads may read it at the same time.
#pragma once

#include <list>
#include <memory>
#include <set>
#include <utility>

#include "base/fs/fs_data.h"
#include "base/fs/fs_defs.h"
#include "base/st/symacc/table/sy_sym_acc_interface.h"
#include "bo/boframe/frame_symb_table.h"
#include "bo/boframe/frame_type_var_cont.h"
#include "co/version_stamp.h"
#include "platform/types.h"

// Version kinds.
enum BOVersionKind : DWORD {
  KIND_CFG = 0x1,
  KIND_UNITS = 0x2,
  KIND_SYSVAR = 0x4,
};

// Version-flag word.
enum BOVersionFlag : DWORD {
  VF_DATA = 0x1,
  VF_STRUCT = 0x2,
  VF_ONLINE = 0x10000000,
  VF_OFFLINE = 0x20000000,
  VF_VERSION = 0x40000000,
  VF_SIGNATURE = 0x80000000,
};

// Allowed flags of the version operations.
inline constexpr DWORD kVfGetCfgUnit = VF_ONLINE | VF_DATA | VF_VERSION | VF_SIGNATURE;       // 0xD0000001
inline constexpr DWORD kVfChangeCfgUnit = VF_ONLINE | VF_DATA;                                // 0x10000001
inline constexpr DWORD kVfSetCfgUnit = VF_ONLINE | VF_VERSION | VF_DATA;                      // 0x50000001
inline constexpr DWORD kVfGetSysVar = VF_ONLINE | VF_OFFLINE | VF_VERSION | VF_SIGNATURE | VF_DATA | VF_STRUCT;
inline constexpr DWORD kVfChangeSysVar = VF_ONLINE | VF_OFFLINE | VF_DATA | VF_STRUCT;        // 0x30000003
inline constexpr DWORD kVfSetSysVar = VF_ONLINE | VF_VERSION | VF_OFFLINE | VF_DATA;          // 0x70000001

// One problem of an uploaded system variable: {kind, address}; kind 5 no value, 10 type conflict.
using SysVarReport = std::list<std::pair<LONG, LONG>>;

class CBOFrameInstVarCont : public CSymAccInterface {
 public:
  explicit CBOFrameInstVarCont(CBOFrameTypeVarCont* typeVarCont);
  ~CBOFrameInstVarCont() override;
  CBOFrameInstVarCont(const CBOFrameInstVarCont&) = delete;
  CBOFrameInstVarCont& operator=(const CBOFrameInstVarCont&) = delete;

  // CSymAccInterface.
  StConstantVal* getActVal(LONG adr, bool& flag) override;
  StConstantValPtr getMinVal(LONG adr) override;
  StConstantValPtr getMaxVal(LONG adr) override;
  StConstantValPtr getStdVal(LONG adr) override;
  bool isDynArray(LONG adr) override { return m_dynArrays.count(adr) != 0; }
  StTypeID getTypeIdOfAdr(LONG adr) override { return getTypeIdByAdr(adr); }
  // The types come from the system-variable table in place: its version, which is drawn anew
  // for every table made and every change it announces (setModified after a resize or a read).
  DWORDLONG getTypeGeneration() const override;
  bool getText(const String& typeName, String& text) override;
  bool getText(LONG adr, String& text) override;
  LONG getDefaultUnit(LONG physGr) override;
  bool isBitField(LONG adr) override;
  // None for a locked entry or without the type.
  LONG getBitEntries(LONG adr, std::list<BitEntryText>& entries) override;
  String loadResString(LONG id) override;
  StConstantValPtr getZeroVal(LONG adr) override;
  StConstantValPtr getAllOnesVal(LONG adr) override;
  // The attribute record of the variable (A, ATO1, ATO2, then G in the low and TE in the next
  // byte); false where getVarExt has none.
  bool getVarDscRecord(LONG adr, DWORD (&words)[4]) override;
  // findAddrByAttr with the filter words in their order (attTrue, attFalse, attTO1True,
  // attTO1False, attTO2True, attTO2False, grtGroupSet) and the control word.
  LONG findVarAddrByAttr(const DWORD (&filters)[7], std::list<LONG>& addresses, DWORD control) override;

  // The type's hooks, forwarded with the current configuration.
  LONG getVarHookByAdr(LONG adr);
  LONG getVarHookByAdr2(LONG adr);
  LONG getVarHookById(LONG id);
  String getEmptyText();

  // Attributes; null for a locked entry or without type.
  VarExt* getVarExt(LONG adr);
  // Locked entries are removed from the type's answer; answers the list's length.
  LONG findAddrByAttr(const AttrQuery& query, std::list<LONG>& addresses, DWORD control);
  bool checkForAttr(LONG first, LONG last, const AttrQuery& query, DWORD control);

  // Configuration.
  virtual ULONG getConfiguration() const { return m_currentCfg; }
  // 5 for a configuration the type does not know; a change renews the configuration version
  // and calls onConfigurationChanged.
  virtual LONG setConfiguration(ULONG cfg);
  virtual void onConfigurationChanged(ULONG oldCfg, ULONG newCfg) = 0;
  virtual bool isValidConfiguration(ULONG cfg);
  virtual std::list<ULONG> getConfigurationEntrys();
  virtual String getConfigurationDsc(ULONG cfg);
  virtual std::list<ULONG> getConfigurationGroups();
  virtual String getConfigurationGroupDsc(ULONG group);
  virtual std::list<ULONG> getConfigurationGroupEntrys(ULONG group);
  virtual String getConfigurationGroupEntryDsc(ULONG group, ULONG entry);
  virtual void resetConfiguration();
  virtual LONG saveConfiguration(FsSecCl& s);
  virtual LONG loadConfiguration(FsSecCl& s);
  virtual LONG initConfiguration();
  virtual bool isConfigurationLoaded() const { return m_cfgLoaded != 0; }

  QVX_VersionStamp getConfigurationVersion(DWORD flags);
  void calculateConfigurationVersion();
  void changeConfigurationVersion(DWORD flags);
  void setConfigurationVersion(const QVX_VersionStamp& stamp, DWORD flags);

  // Units.
  virtual LONG getCompatibleIdx(LONG idx);
  virtual LONG getPossibleUnits(LONG physGr, std::list<LONG>& units);
  virtual LONG getPhysDims(std::list<LONG>& dims);
  virtual bool matchUnit(LONG physGr, LONG unit);
  virtual LONG setUnit(LONG physGr, LONG unit) = 0;
  virtual void clearUnits() = 0;
  // The unit state of an upload (the "Units" section form): applies each dimension's unit.
  // 0, 0xFFFF on a stream error, else the first failing setUnit's code.
  virtual LONG readDefVal(FsSecCl& s);
  virtual bool isUnitLoaded() const { return m_unitsLoaded != 0; }

  QVX_VersionStamp getUnitVersion(DWORD flags);
  void changeUnitVersion(DWORD flags);
  void setUnitVersion(const QVX_VersionStamp& stamp, DWORD flags);

  // Values.
  virtual StConstantVal* getActStdVal(LONG adr) = 0;
  // Converts a value of the type's unit into the current unit of adr under cfg; a new copy.
  virtual StConstantValPtr convertVal(LONG adr, const StConstantVal& value, bool toCurrent, bool round,
                                      ULONG cfg) = 0;
  virtual StConstantValPtr getMinVal(LONG adr, ULONG cfg);
  virtual StConstantValPtr getStdVal(LONG adr, ULONG cfg);
  virtual StConstantValPtr getMaxVal(LONG adr, ULONG cfg);
  // The system variables of an upload (an FsSecData section): 0, or 0xFFFF.
  virtual LONG readDefVal(FsSecData& s, bool strict, SysVarReport& report, bool& changed);
  virtual void clearActVals() = 0;
  virtual bool isActValLoaded() const { return m_actValsLoaded != 0; }

  QVX_VersionStamp getSysVarVersion(DWORD flags);
  void changeSysVarVersion(DWORD flags);
  void setSysVarVersion(const QVX_VersionStamp& stamp, DWORD flags);

  // System-variable table.
  virtual bool isSysVarTabLoaded() const { return m_sysVarTabLoaded != 0; }
  virtual void freeSysVarTab();
  // 0; 10 when the table read is unusable (it is dropped); 27 on a stream error.
  virtual LONG loadSysVarTab(FsSecCl& s);
  virtual bool hasDynArrays();
  // Takes the type's table, read once for all its instances, as the loaded table.
  void shareSysVarTab(std::shared_ptr<const CBOFrameSymbTable> table);
  // The instance's own table, for changing it: while the type's table is shared, the own copy
  // is read first (readOwnSysVarTab). Null when no table is loaded or the copy failed.
  CBOFrameSymbTable* getSysVarTab();
  // The table in place, own or shared, for reading.
  const CBOFrameSymbTable* sysVarTab() const;
  // The change mark of the table in place; a shared table has the instance's time code.
  DWORD sysVarTabChangeMark() const;
  // The change mark every system-variable table takes when it is loaded.
  void setSysVarTabTimeCode(USHORT code) { m_sysVarTabTimeCode = code; }

  bool isModifyFlagClear(DWORD bits) const { return (m_modifyFlags & bits) == 0; }
  void setModifyFlag(DWORD bits) { m_modifyFlags |= bits; }
  // Writers of the two flag words for the instance data container, which keeps further kinds.
  void assignChangedKinds(DWORD kinds) { m_changedKinds = kinds; }
  void addChangedKinds(DWORD kinds) { m_changedKinds |= kinds; }
  void clearModifyFlag(DWORD bits) { m_modifyFlags &= ~bits; }
  DWORD getChangedKinds() const { return m_changedKinds; }

  // The type id of the system variable at adr; invalid when there is none.
  StTypeID getTypeIdByAdr(LONG adr);
  virtual void getObjName(String& name) const = 0;
  // Back to the state after construction, except stamps and flag words.
  virtual void freeVarData();

  bool checkVersionFlags(DWORD flags, DWORD allowed);

 protected:
  CBOFrameTypeVarCont* typeVarCont() const { return m_pBOFrameTypeVarCont; }
  std::set<LONG>& dynArrays() { return m_dynArrays; }
  void setUnitsLoaded(bool loaded) { m_unitsLoaded = loaded ? 1 : 0; }
  void setActValsLoaded(bool loaded) { m_actValsLoaded = loaded ? 1 : 0; }
  // "Obj(<name>): " + the message, at the given level.
  void traceObj(int level, int line, const char* function, const char* format, ...) const;
  // Reads the instance's own copy of the shared system-variable table (loadSysVarTab from where
  // the shared one came): 0, or the code. A container without a source has none (10).
  virtual LONG readOwnSysVarTab() { return BO_VC_MISSING; }
  // The type container, or null after tracing "m_pBOFrameTypeVarCont is invalid".
  CBOFrameTypeVarCont* requireType(const char* function) const;
  // The stamps that the variable container computes (calculateUnitVersion,
  // calculateSysVarVersion).
  CVersionStamp& unitSignature() { return m_unitSignature; }
  CVersionStamp& unitVersion() { return m_unitVersion; }
  CVersionStamp& sysVarOfflineVersion() { return m_sysVarOfflineVersion; }
  CVersionStamp& sysVarOnlineDataVersion() { return m_sysVarOnlineDataVersion; }
  CVersionStamp& sysVarOnlineDataSignature() { return m_sysVarOnlineDataSignature; }
  CVersionStamp& sysVarOnlineStructVersion() { return m_sysVarOnlineStructVersion; }

 private:
  // checkVersionFlags, then "checkVersionFlags failed" traced for function when it refused.
  bool versionFlagsOk(DWORD flags, DWORD allowed, const char* function);
  StConstantValPtr typeValue(LONG adr, ULONG cfg, const char* function,
                             StStdConstantVal* (CBOFrameTypeVarCont::*getter)(LONG, ULONG) const);
  LONG applyUploadRecord(const FsSecDataValue& record, bool strict, SysVarReport& report, bool& changed);

  DWORD m_changedKinds = 0;
  DWORD m_modifyFlags = 0;
  ULONG m_currentCfg = 0;
  std::unique_ptr<CBOFrameSymbTable> m_sysVarTab;
  std::shared_ptr<const CBOFrameSymbTable> m_sharedSysVarTab;  // the type's, while no own table
  BYTE m_sysVarTabLoaded = 0;
  USHORT m_sysVarTabTimeCode = 0;
  CBOFrameTypeVarCont* m_pBOFrameTypeVarCont;
  CVersionStamp m_cfgVersion{g_stampNull};
  CVersionStamp m_cfgSignature{g_stampNull};
  BYTE m_cfgLoaded = 0;
  CVersionStamp m_unitVersion{g_stampNull};
  CVersionStamp m_unitSignature{g_stampNull};
  BYTE m_unitsLoaded = 0;
  CVersionStamp m_sysVarOfflineVersion{g_stampNull};
  CVersionStamp m_sysVarOnlineDataVersion{g_stampNull};
  CVersionStamp m_sysVarOnlineDataSignature{g_stampNull};
  CVersionStamp m_sysVarOnlineStructVersion{g_stampNull};
  BYTE m_actValsLoaded = 0;
  std::set<LONG> m_dynArrays;
};
