// BaseObjectInstance: the data part of one technology-object instance, everything the instance
// stores as opposed to its COM behaviour. The frame base saves and loads the frame's parts
// (configuration, units, constants, system variables); this container adds what every
// technology object of the framework has beyond them, each with its own version stamp:
//
//   kind 64 activation flag            data flag 0x2       section "activation"
//   kind 8  boot-function instances    data flag 0x10000   section "bfsymb"
//   kind 16 alarm settings             data flag 0x400000  section "almcfg"
//   kind 1024 HMI version (read only): the configuration-variable structure version
//
// It also writes the object-data format stamp ("bodata") and all eight version stamps
// ("versionstamp": configuration, units, system-variable offline, system-variable online data,
// configuration-variable data and structure, alarm configuration, activation; one blank
// between two stamps). The generated instance classes derive from it and add their
// destructor, the implementation version and the creation of the generated boot-function
// classes.
//
// Codes are the bare frame codes (0, 10, 12, 21, 27, 57, 141, 0xFFFF). A failure of
// loadVersions becomes the sticky status of the data part, which its own operations and the
// frame's answer from then on. Traces use "Obj(%s): " with the owner's object name.
//
// Thread rules: the host's thread and, during jobs, one worker thread at a time; no locks.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "bo/alc/alarm_cont.h"
#include "bo/bf/bf_boot_fkt_inst_cont.h"
#include "bo/bf/bf_check_ext_helper.h"
#include "bo/bf/bo_io_data_entry.h"
#include "bo/boframe/inst_var_cont.h"
#include "bo/boframe/frame/frame_base_inst.h"
#include "co/version_stamp.h"
#include "platform/module.h"
#include "platform/types.h"

class BaseObjectType;

// The data flags of the parts this container adds.
inline constexpr DWORD DF_BFSYMB = 0x10000;
inline constexpr DWORD DF_ALMCFG = 0x400000;

// Object-data format stamp of section "bodata".
inline constexpr QVX_VersionStamp g_stampBOData{
    GUID{0x87436DFC, 0xE869, 0x4270, {0x99, 0x32, 0xE7, 0x11, 0x7C, 0xE6, 0x91, 0x4E}}, 0, 0};

// loadVersions: "bodata" holds another format.
inline constexpr LONG kBODataMismatch = 141;

// The object-data sections of this container.
inline constexpr char kSectBOData[] = "bodata";
inline constexpr char kSectVersionStamp[] = "versionstamp";
inline constexpr char kSectActivation[] = "activation";
inline constexpr char kSectBfSymb[] = "bfsymb";
inline constexpr char kSectAlmCfg[] = "almcfg";

// The unit-text library of the framework; the letter before ".dll" is the language's.
inline constexpr char kUnitTextLibrary[] = "j6bx01aa.dll";

// What the instance data part needs of its owner beyond the frame: the configuration's
// reaction to a changed configuration value. The instance class implements it.
class IBOCfgVarOwner {
 public:
  virtual void onCfgVarChanged(const StASMBfOperand& op) = 0;

 protected:
  ~IBOCfgVarOwner() = default;
};

class BaseObjectInstance : public CBOFrameBaseInst,
                           public CBOInstVarCont,
                           public CBfBootFktInstCont,
                           public CBfCheckExtHelper,
                           public CBoAlmCont {
 public:
  // type: the type data part (not owned; null or not a BaseObjectType gives status 10 at
  // init). The most derived class constructs the virtual bases with the same type.
  explicit BaseObjectInstance(CBOFrameBaseType* type);
  ~BaseObjectInstance() override;

  LONG init(IBOFrameInstOwner* owner) override;
  // Drops the own system-variable table, the boot-function tree and the unit-text library,
  // then the frame's parts and the type reference.
  LONG terminate() override;
  LONG saveVersions(IStorage* storage, DWORD mode) override;
  LONG loadVersions(IStorage* storage, DWORD mode) override;
  LONG saveData(DWORD dataFlags, DWORD mode, IStorage* storage) override;
  LONG loadData(DWORD dataFlags, DWORD mode, IStorage* storage) override;
  LONG loadTypeData(DWORD dataFlags, DWORD mode) override;
  LONG freeData(DWORD dataFlags, DWORD mode) override;
  // The boot-function tree that the reset frees is taken back by its build when nothing the
  // build reads has changed since it was built.
  void reloadInitial() override;
  bool getVersionTracking() const override { return CBOFrameBaseInst::getVersionTracking(); }
  void setVersionTracking(bool on) override { CBOFrameBaseInst::setVersionTracking(on); }
  LONG createVersionSnapshot(DWORD flags, std::unique_ptr<CVersionSnapshot>* snapshot) override;
  LONG compareVersionSnapshot(DWORD flags, const CVersionSnapshot* snapshot) override;
  LONG restoreUnusedVerStamps(DWORD flags, const CVersionSnapshot* snapshot) override;

  bool isActivationLoaded() override { return m_activationLoaded != 0; }
  bool isCfgVarLoaded() override { return getMainInst() != nullptr; }
  bool isAlmCfgLoaded() override { return CBoAlmCont::isLoaded(); }
  void freeActivation() override;
  void freeCfgVar() override { CBfBootFktInstCont::freeData(); }
  void freeAlmCfg() override { CBoAlmCont::clear(); }
  void calculateActivationVersion() override;
  void calculateCfgVarVersion() override;
  void calculateAlmCfgVersion() override;
  void changeActivationVersion(DWORD versionFlags) override;
  void changeCfgVarVersion(DWORD versionFlags) override;
  void changeAlmCfgVersion(DWORD versionFlags) override;
  void setActivationVersion(const QVX_VersionStamp& stamp, DWORD versionFlags) override;
  void setCfgVarVersion(const QVX_VersionStamp& stamp, DWORD versionFlags) override;
  void setAlmCfgVersion(const QVX_VersionStamp& stamp, DWORD versionFlags) override;
  CVersionStamp getActivationVersion(DWORD versionFlags) override;
  CVersionStamp getCfgVarVersion(DWORD versionFlags) override;
  CVersionStamp getAlmCfgVersion(DWORD versionFlags) override;
  CVersionStamp getHMIVersion(DWORD versionFlags) override;

  // The implementation version of the generated class: {0xFFFF, 0} here.
  virtual void getImplVersion(WORD& major, WORD& minor) const {
    major = 0xFFFF;
    minor = 0;
  }

  // The I/O addresses the instance uses on its device; a version with I/O fills the list. Here
  // an empty list and true.
  virtual bool getIOList(std::list<BoIODataEntry>& list) {
    list.clear();
    return true;
  }

  bool getActivation() const { return m_activation; }
  // Stores a different value and renews the activation version; 0.
  LONG setActivation(bool active);
  LONG status() const { return getStatus(); }

  // The section forms of "versionstamp" and "activation": false on a stream error.
  using ObjectStamps = QVX_VersionStamp[8];
  static bool writeObjectStamps(FsSecCl& s, const ObjectStamps& stamps);
  static bool readObjectStamps(FsSecCl& s, ObjectStamps& stamps);
  static bool writeActivation(FsSecCl& s, bool active);
  static bool readActivation(FsSecCl& s, bool& active);

  // The unit-text library, loaded on first use (language letter, then "b", then as named);
  // null when none can be loaded.
  HINSTANCE getUnitResInst() override;

  // Version operations of the frame's kinds: a changed unit version also renews the
  // configuration-variable structure, a changed system-variable version their data.
  void changeUnitVersion(DWORD versionFlags);
  void changeSysVarVersion(DWORD versionFlags);
  void calculateUnitVersion() override;
  void calculateSysVarVersion() override;

  // The value operations the frame drives; the frame may have made a new value table since.
  LONG saveUnit(FsSecCl& s) override { return CBOInstVarCont::saveUnit(s); }
  LONG loadUnit(FsSecCl& s) override { return CBOInstVarCont::initUnit(s); }
  LONG initUnit() override { return CBOInstVarCont::initUnit(); }
  LONG saveActVals(FsSecCl& s) override {
    setVarValueTab(getConstValTable());
    return CBOInstVarCont::saveActVals(s);
  }
  LONG loadActVals(FsSecCl& s) override {
    setVarValueTab(getConstValTable());
    return CBOInstVarCont::loadActVals(s);
  }
  LONG initSysVar(bool fromType) override {
    setVarValueTab(getConstValTable());
    return CBOInstVarCont::initSysVar(fromType);
  }
  LONG arrangeSysVar(bool mark) override {
    setVarValueTab(getConstValTable());
    return CBOInstVarCont::arrangeSysVar(mark);
  }

  // ---- hooks of the boot-function instance container ----
  LONG getConfiguration() override { return static_cast<LONG>(CBOFrameInstVarCont::getConfiguration()); }
  ULONG getConfiguration() const override { return CBOFrameInstVarCont::getConfiguration(); }
  LONG loadData(LONG flags, LONG mode, LONG extra) override;
  // The container's inputs and the current unit of every physical group: the tree's values
  // are written in them.
  std::vector<LONG> buildInputs() override;
  // The configuration-variable version needs calculating while its modify bit is set.
  bool isVersionCalculated(LONG kind) override { return !isModifySet(static_cast<DWORD>(kind)); }
  bool changeVersion() override { return getVersionTracking(); }
  void changeVersion(LONG phase) override { setVersionTracking(phase != 0); }
  void onVarChanged(const StASMBfOperand& op) override;
  LONG getDefaultUnit(LONG physGr) override { return CBOFrameInstVarCont::getDefaultUnit(physGr); }
  LONG getCurrentUnit(LONG physGr) override { return CBOInstVarCont::getCurrentUnit(physGr); }
  // A new active configuration reaches every boot-function instance (onCfgChanged).
  void onConfigurationChanged(ULONG oldCfg, ULONG newCfg) override;
  // The unit records of the boot-function values name CIDs of the container's constant table.
  // The value is handed out to be converted: the tree counts as changed.
  StConstantVal* findCfgValue(StConstEntryID cid) const override;
  void onDynArrayChanged(LONG adr) override { CBOFrameBaseInst::onDynArrayChanged(adr); }

  // ---- the alarm container's version operations ----
  void setAlmCfgVersion(const QVX_VersionStamp& stamp) override { setAlmCfgVersion(stamp, kVfSetCfgUnit); }

 protected:
  void setChangedKinds(DWORD kinds) override { assignChangedKinds(kinds); }
  void clearModifyFlags(DWORD kinds) override { clearModifyFlag(kinds); }

 private:
  struct LibraryRelease {
    void operator()(HINSTANCE module) const { FreeLibrary(module); }
  };
  using UnitLibrary = std::unique_ptr<std::remove_pointer_t<HINSTANCE>, LibraryRelease>;

  BaseObjectType* objectType() const;
  // "Obj(<name>): " and the message, at the level.
  void trace(int level, int line, const char* function, const char* format, ...) const;
  // The flag check of a version operation, traced when it fails.
  bool flagsPass(DWORD versionFlags, DWORD allowed, const char* function);
  LONG writeStamps(FsTOStore& store);
  LONG readStamps(FsTOStore& store);
  LONG saveActivationPart(FsTOStore& store);
  LONG saveBfPart(FsTOStore& store);
  LONG saveAlmPart(FsTOStore& store);
  LONG loadActivationPart(FsTOStore* store);
  LONG loadBfPart(FsTOStore* store);
  LONG loadAlmPart(FsTOStore* store);
  bool tryUnitLibrary(const String& name);

  // The owner's configuration-variable side, cast once per owner: the cross-cast through the
  // COM object's many bases costs more than the notification it serves.
  IBOCfgVarOwner* cfgVarOwner();

  UnitLibrary m_unitResInst;
  IBOFrameInstOwner* m_castOwner = nullptr;
  IBOCfgVarOwner* m_cfgVarOwner = nullptr;
  bool m_activation = true;
  CVersionStamp m_activationVersion{g_stampNull};
  BYTE m_activationLoaded = 0;
};
