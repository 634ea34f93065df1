// CBOFrameBaseInst: the frame half of a technology-object instance's data container. It binds
// the instance's data to its type's data part (taking a description reference for its
// lifetime), saves and loads the object data in the instance's object store by the data-flag
// word and the host's persistence mode, loads parts on demand (initialising them from the type
// when the object has no storage) and frees them again, keeps the version stamps of each kind
// with the host informed, and takes and compares version snapshots. The derived instance data
// container adds the kinds 8, 16, 64 and 1024 through the abstract operations.
//
// Codes are the bare frame codes (BOFrameCode); once the status is not 0 every operation
// refuses with it. Traces use "Obj(%s): " with the owner's object name.
//
// Thread rules: the owning instance's; one thread at a time.
#pragma once

#include <map>
#include <memory>

#include "bo/boframe/frame_const_table.h"
#include "bo/boframe/frame_inst_var_cont.h"
#include "bo/boframe/units_section.h"
#include "bo/cn/con_containers.h"
#include "bo/boframe/frame/frame_base_type.h"
#include "bo/boframe/frame/frame_codes.h"
#include "co/version_stamp.h"
#include "hostif/context.h"
#include "platform/storage.h"
#include "platform/types.h"
#include "platform/variant.h"

// Further version kinds, held by the derived container.
enum BOVersionKindExt : DWORD {
  KIND_CFGVAR = 0x8,
  KIND_ALMCFG = 0x10,
  KIND_ACTIVATION = 0x40,
  KIND_HMI = 0x400,
};

// The data-flag word: the parts the frame itself handles, and the control bits.
enum BOFrameDataFlag : DWORD {
  DF_CFGHEAD = 0x1,
  DF_ACTIVATION = 0x2,
  DF_CONST = 0x10,
  DF_VARVAL = 0x20,
  DF_UNITS = 0x40,
  DF_SYSVARTAB = 0x100,
  DF_NO_STORAGE = 0x10000000,
  DF_STORAGE_GIVEN = 0x20000000,
  DF_ALL = 0x40000000,
};
// Every version kind.
inline constexpr DWORD kAllKinds = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x40 | 0x400;
inline constexpr DWORD kDataAllParts = 0x0FFFFFFF;
inline constexpr DWORD kDataDerivedReinit = 0x0F000000;

// Load masks: the data that must be present to hold a version kind completely.
inline constexpr DWORD kLoadMaskCfg = 0xD;
inline constexpr DWORD kLoadMaskActivation = 0x2;
inline constexpr DWORD kLoadMaskUnits = 0x71;
inline constexpr DWORD kLoadMaskSysVar = 0x3FF5;
inline constexpr DWORD kLoadMaskCfgVar = 0xF00FC;
inline constexpr DWORD kLoadMaskAlmCfg = 0x70000C;

// Mode bits of the host's persistence mode that the frame tests.
inline constexpr DWORD kModeKeepChanged = 0x1;   // saving: the changed-kinds flags stay
inline constexpr DWORD kModeReinit = 0x4;        // loading: reinitialise from the type
inline constexpr DWORD kModeLoadAtOnce = 0xA;    // loading: read now, the data counts as changed

// The section names of the frame's parts.
inline constexpr char kSectCfgHead[] = "cfghead";
inline constexpr char kSectUnits[] = "units";
inline constexpr char kSectConst[] = "const";
inline constexpr char kSectVarVal[] = "varval";
inline constexpr char kSectSymb[] = "symb";

// What the instance data part needs of the frame instance that owns it.
class FsTOStore;

class IBOFrameInstOwner {
 public:
  virtual void getObjName(String& name) const = 0;
  // The object's host context (not referenced for the caller); null when there is none.
  virtual IMC_Context* getFrameContext() const = 0;
  // Tells the host that the version of kind changed: 0, else a code (only traced by the caller).
  virtual DWORD onChangedVersion(DWORD kind, DWORD versionFlags) = 0;
  virtual void notify(DWORD code) = 0;
  // Removes every asynchronous value job of the object: 0, else a code.
  virtual DWORD removeAllAsyncServices() = 0;
  virtual void onConfigurationChanged(ULONG oldCfg, ULONG newCfg) = 0;
  virtual void onDynArrayChanged(LONG adr) = 0;

 protected:
  ~IBOFrameInstOwner() = default;
};

// Version stamps of several kinds taken at one moment; owned by the caller of
// createVersionSnapshot.
class CVersionSnapshot {
 public:
  explicit CVersionSnapshot(DWORD flags) : m_flags(flags) {}
  DWORD getFlags() const { return m_flags; }
  // Stores or replaces the stamp of the kind.
  void add(const QVX_VersionStamp& stamp, DWORD kind) { m_stamps.insert_or_assign(kind, CVersionStamp(stamp)); }
  // out := the stored stamp and 0; a missing kind gives the null stamp and 13.
  LONG restore(DWORD kind, QVX_VersionStamp& out) const;
  // False when the kind is missing; else whether GUID and both counters are equal.
  bool isEqual(const QVX_VersionStamp& stamp, DWORD kind) const;

 private:
  DWORD m_flags;
  std::map<DWORD, CVersionStamp> m_stamps;
};

class CBOFrameBaseInst : public virtual CBOFrameInstVarCont, public CBoConInstCont {
 public:
  // type: the type data part (not owned; null gives status 10). The most derived class
  // constructs the virtual base with the same type.
  explicit CBOFrameBaseInst(CBOFrameBaseType* type);
  ~CBOFrameBaseInst() override;

  // Binds the owner and takes a description reference of the type.
  virtual LONG init(IBOFrameInstOwner* owner);
  // Drops the variable data and the description reference.
  virtual LONG terminate();
  virtual bool isLoadNeeded(DWORD dataFlags);
  // The object's storage from the owner's context (one reference for the caller).
  virtual LONG getStorage(IStorage** storage);
  virtual LONG calculateVersions(DWORD mode);
  virtual LONG adaptDataFlags(DWORD& dataFlags, DWORD mode);
  virtual LONG resetModifyFlags(DWORD dataFlags, DWORD mode);
  virtual LONG saveVersions(IStorage* storage, DWORD mode) = 0;
  virtual LONG saveData(DWORD dataFlags, DWORD mode, IStorage* storage);
  virtual LONG loadVersions(IStorage* storage, DWORD mode) = 0;
  virtual LONG loadTypeData(DWORD dataFlags, DWORD mode);
  virtual LONG loadData(DWORD dataFlags, DWORD mode, IStorage* storage);
  virtual LONG freeData(DWORD dataFlags, DWORD mode);
  // The object's reset: frees every part and loads each anew without storage; a part that
  // fails leaves its code in the status. A derived data part may keep across it what the
  // reload would make the same again.
  virtual void reloadInitial();
  virtual CVersionStamp getVersion(DWORD kind, DWORD versionFlags);
  virtual void onChangedVersion(DWORD kind, DWORD versionFlags);
  virtual void calculateVersion(DWORD kinds);
  virtual bool getVersionTracking() const;
  virtual void setVersionTracking(bool on);
  virtual LONG createVersionSnapshot(DWORD flags, std::unique_ptr<CVersionSnapshot>* snapshot);
  virtual LONG compareVersionSnapshot(DWORD flags, const CVersionSnapshot* snapshot);
  virtual LONG restoreUnusedVerStamps(DWORD flags, const CVersionSnapshot* snapshot);
  virtual bool isActivationLoaded() = 0;
  virtual bool isCfgVarLoaded() = 0;
  virtual bool isAlmCfgLoaded() = 0;
  virtual void freeActivation() = 0;
  virtual void freeCfgVar() = 0;
  virtual void freeAlmCfg() = 0;
  virtual void calculateActivationVersion() = 0;
  virtual void calculateCfgVarVersion() = 0;
  virtual void calculateAlmCfgVersion() = 0;
  virtual void changeActivationVersion(DWORD versionFlags) = 0;
  virtual void changeCfgVarVersion(DWORD versionFlags) = 0;
  virtual void changeAlmCfgVersion(DWORD versionFlags) = 0;
  virtual void setActivationVersion(const QVX_VersionStamp& stamp, DWORD versionFlags) = 0;
  virtual void setCfgVarVersion(const QVX_VersionStamp& stamp, DWORD versionFlags) = 0;
  virtual void setAlmCfgVersion(const QVX_VersionStamp& stamp, DWORD versionFlags) = 0;
  virtual CVersionStamp getActivationVersion(DWORD versionFlags) = 0;
  virtual CVersionStamp getCfgVarVersion(DWORD versionFlags) = 0;
  virtual CVersionStamp getAlmCfgVersion(DWORD versionFlags) = 0;
  virtual CVersionStamp getHMIVersion(DWORD versionFlags) = 0;

  // Whether the instance has system variables of its own; without, it works on the type's
  // system-variable table itself.
  virtual bool hasSysVars() const { return true; }

  // The value operations of the instance variable container that the frame drives.
  virtual LONG saveUnit(FsSecCl& s) = 0;
  virtual LONG loadUnit(FsSecCl& s) = 0;
  virtual LONG initUnit() = 0;
  virtual LONG saveActVals(FsSecCl& s) = 0;
  virtual LONG loadActVals(FsSecCl& s) = 0;
  virtual LONG initSysVar(bool fromType) = 0;
  virtual LONG arrangeSysVar(bool mark) = 0;
  virtual void calculateUnitVersion() = 0;
  virtual void calculateSysVarVersion() = 0;

  // The unit and default-value services of the instance variable container (CBOInstVarCont)
  // that the frame instance's operations use. Each is passed to that container when the data
  // part is one; otherwise currentUnitOf answers -1 and the others BOF_NOT_SUPPORTED.
  // The current unit of the dimension; -1 when it has none.
  virtual LONG currentUnitOf(LONG physGr);
  // Makes unit the dimension's current unit and converts its values: 0 or a code.
  virtual LONG changeCurrentUnit(LONG physGr, LONG unit);
  // The unit conversions and the current units of the "Units" section: 0 or a code.
  virtual LONG unitConversions(UnitConvList& list);
  virtual LONG currentUnitTable(CurrentUnitMap& units);
  // Converts value from unit from into unit to in place: 0 or a code.
  virtual LONG convertUnitValue(VARIANT& value, LONG from, LONG to);
  // Writes the system variables' default values into the data section: 0 or a code.
  virtual LONG writeSysVarDefaults(FsSecData& s);

  // Writes the selected parts (storage, data flags, mode): versions first, then the data.
  LONG save(IStorage* storage, DWORD dataFlags, DWORD mode);
  // Loads the version stamps and frees the selected data, or reads it at once by the mode.
  LONG load(IStorage* storage, DWORD dataFlags, DWORD mode);
  // Drops data; with DF_ALL only the data of kinds that did not change.
  LONG unloadData(DWORD dataFlags, DWORD mode);

  // The container's version operations, with the host told (and the change only while
  // version tracking is on).
  void calculateConfigurationVersion();
  void changeConfigurationVersion(DWORD versionFlags);
  void setConfigurationVersion(const QVX_VersionStamp& stamp, DWORD versionFlags);
  CVersionStamp getConfigurationVersion(DWORD versionFlags);
  void changeUnitVersion(DWORD versionFlags);
  void setUnitVersion(const QVX_VersionStamp& stamp, DWORD versionFlags);
  CVersionStamp getUnitVersion(DWORD versionFlags);
  void changeSysVarVersion(DWORD versionFlags);
  void setSysVarVersion(const QVX_VersionStamp& stamp, DWORD versionFlags);
  CVersionStamp getSysVarVersion(DWORD versionFlags);

  // The container's table operations; loadSysVarTab needs the type's table.
  void freeSysVarTab() override;
  LONG loadSysVarTab(FsSecCl& s) override;

  // CBOFrameInstVarCont.
  void getObjName(String& name) const override;
  void onConfigurationChanged(ULONG oldCfg, ULONG newCfg) override;
  virtual void onDynArrayChanged(LONG adr);

  LONG getStatus() const { return m_status; }
  CBOFrameBaseType* getBOFrameBaseType() const { return m_pBOFrameBaseType; }
  IBOFrameInstOwner* getOwner() const { return m_pBOFrameInst; }
  CBOFrameConstValTable* getConstValTable() const { return m_constValTable.get(); }
  // The type's system-variable table when the instance works on it (hasSysVars false).
  CBOFrameSymbTable* getTypeSysVarTab() const { return m_typeSysVarTab; }

 protected:
  // The container's changed-kinds flags and modify flags (one bit per version kind). The
  // container offers no writers for them, so the derived container supplies those.
  virtual DWORD changedKinds() const { return getChangedKinds(); }
  virtual bool isModifySet(DWORD kind) const { return !isModifyFlagClear(kind); }
  virtual void setChangedKinds(DWORD kinds) = 0;
  virtual void clearModifyFlags(DWORD kinds) = 0;

  void traceInst(int level, int line, const char* function, const char* format, ...) const;
  // A failure of a derived container's own parts becomes the sticky status; answers the code.
  LONG setStatus(LONG code) { return m_status = code; }
  // Traces the bad status ("bad status" or "status") and answers whether it is bad.
  bool badStatus(const char* function, const char* text) const;

 private:
  using PartFn = LONG (CBOFrameBaseInst::*)(FsSecCl&);
  // Writes one part into the named section (opened for writing, closed again).
  LONG savePart(FsTOStore& store, const char* name, const char* openFailed, const char* failed, PartFn part);
  LONG saveConstPart(FsTOStore& store);
  LONG saveVarValPart(FsTOStore& store);
  LONG loadCfgHeadPart(FsTOStore* store);
  LONG loadUnitsPart(FsTOStore* store);
  LONG loadConstPart(FsTOStore* store);
  // Shares the type's table when it reads, else reads the instance's own.
  LONG loadSysVarTabPart();
  // The instance's own table from section "symb" of the open description.
  LONG readOwnSysVarTab() override;
  LONG loadVarValPart(FsTOStore* store);
  LONG failPart(LONG code);
  LONG saveConfigurationPart(FsSecCl& s) { return saveConfiguration(s); }
  LONG saveUnitPart(FsSecCl& s) { return saveUnit(s); }

  CBOFrameBaseType* m_pBOFrameBaseType;
  IBOFrameInstOwner* m_pBOFrameInst = nullptr;
  FsTODscFile* m_dscFile = nullptr;
  LONG m_status = BOF_OK;
  DWORD m_flags = 0;  // bit 0: version tracking off
  std::unique_ptr<CBOFrameConstValTable> m_constValTable;
  CBOFrameSymbTable* m_typeSysVarTab = nullptr;
};
