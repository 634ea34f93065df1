/*
 * Implements a frame instance that adds configuration variables, alarm configuration and
 * activation to the data of its base instance. Loading and saving let the base do its part first
 * and then handle one storage section per added kind, chosen by the data flags. A change marks its
 * kind as changed and modified, and a later calculation announces the stamp and clears the modify
 * mark. The stamps travel apart from the data, through saveVersions and loadVersions, in one fixed
 * order. Snapshots let a caller compare stamps later and put back those of kinds that were not
 * affected.
 */
#include "bo/tobase/base_object_instance.h"

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "base/fs/fs_sec_versioned.h"
#include "base/fs/fs_tostore.h"
#include "bo/tobase/base_object_type.h"
#include "co/settings/language.h"
#include "co/tools/co_crypthash.h"
#include "co/trace/trace.h"
#include "platform/com_ptr.h"

namespace {

// The kinds this container adds to the changed-kinds and modify flags at construction.
constexpr DWORD kOwnKinds = KIND_CFGVAR | KIND_ALMCFG | KIND_ACTIVATION;
// Allowed version flags of the operations on the added kinds.
constexpr DWORD kVfChangeOne = VF_ONLINE | VF_DATA;                              // 0x10000001
// The masks ending in Both add the structure bit for the configuration variables, which keep a
// data stamp and a structure stamp. Activation and alarm configuration have one stamp each and use
// the masks ending in One.
constexpr DWORD kVfChangeBoth = VF_ONLINE | VF_DATA | VF_STRUCT;                 // 0x10000003
constexpr DWORD kVfSetOne = VF_ONLINE | VF_VERSION | VF_DATA;                    // 0x50000001
constexpr DWORD kVfSetBoth = VF_ONLINE | VF_VERSION | VF_DATA | VF_STRUCT;       // 0x50000003
// Signatures can be asked for but not set, so VF_SIGNATURE appears in the masks for reading and
// not in those for changing or setting.
constexpr DWORD kVfGetOne = VF_ONLINE | VF_VERSION | VF_SIGNATURE | VF_DATA;     // 0xD0000001
constexpr DWORD kVfGetBoth = kVfGetOne | VF_STRUCT;                              // 0xD0000003
constexpr DWORD kVfGetHMI = VF_OFFLINE | VF_VERSION | VF_DATA;                   // 0x60000001
// Serves as a request as well: getHMIVersion fetches the structure stamp with it, and
// calculateCfgVarVersion announces that stamp with it.
constexpr DWORD kVfStructVersion = VF_ONLINE | VF_VERSION | VF_STRUCT;           // 0x50000002
// What the host is told of a changed HMI version.
constexpr DWORD kVfHMIChanged = VF_OFFLINE | VF_VERSION | VF_DATA;               // 0x60000001
// The result of getObjectStorage for an object without storage yet.
constexpr LONG kNoStorageYet = 5;
constexpr char kBlank = ' ';

}  // namespace

// ---- life ----

void BaseObjectInstance::onConfigurationChanged(ULONG oldCfg, ULONG newCfg) {
  CBOFrameBaseInst::onConfigurationChanged(oldCfg, newCfg);
  // Without a tree (not built yet, or freed) there is nothing to bring in line.
  if (getMainInst() != nullptr) notifyCfgChanged();
}

// Gives out a writable pointer although the method is const. The access is noted as a change
// before the lookup, so this happens also for an id that is not in the table; null comes back
// while there is no main instance.
StConstantVal* BaseObjectInstance::findCfgValue(StConstEntryID cid) const {
  // The constant table exists from the container's init on, with the main instance.
  if (getMainInst() == nullptr) return nullptr;
  auto* self = const_cast<BaseObjectInstance*>(this);
  self->noteChanged();
  return self->CBfBootFktInstCont::constants().findConstVal(cid);
}

// Appends the current units to the inputs of the base container as flat pairs of group and unit:
// the entries (3, 7) and (5, 2) add 3, 7, 5, 2. A different unit therefore gives different inputs,
// which fits changeUnitVersion also changing the version of the configuration variables.
std::vector<LONG> BaseObjectInstance::buildInputs() {
  std::vector<LONG> inputs = CBfBootFktInstCont::buildInputs();
  CurrentUnitMap units;
  getCurrentUnits(units);
  for (const auto& [physGr, unit] : units) {
    inputs.push_back(physGr);
    inputs.push_back(unit);
  }
  return inputs;
}

// The containers take their tables from the type only if it is a BaseObjectType; otherwise the
// casts yield null and the containers get null pointers. A constructor has no result to report
// this with, so init does it.
BaseObjectInstance::BaseObjectInstance(CBOFrameBaseType* type)
    : CBOFrameInstVarCont(type),
      CBOFrameBaseInst(type),
      CBOInstVarCont(type, dynamic_cast<BaseObjectType*>(type) ? &dynamic_cast<BaseObjectType*>(type)->typeValues() : nullptr,
                     dynamic_cast<BaseObjectType*>(type) ? &dynamic_cast<BaseObjectType*>(type)->dynArrayTable() : nullptr,
                     nullptr, nullptr),
      CBfBootFktInstCont(dynamic_cast<BaseObjectType*>(type) ? dynamic_cast<BaseObjectType*>(type)->getBfSymbHolder() : nullptr,
                         dynamic_cast<BaseObjectType*>(type)),
      CBoAlmCont(dynamic_cast<BaseObjectType*>(type)) {
  // A new object starts with a fresh activation stamp and its own kinds marked as modified.
  // Without that mark, calculateActivationVersion and calculateAlmCfgVersion would return at once
  // and leave the first stamps uncalculated.
  m_activationVersion.renew();
  addChangedKinds(kOwnKinds);
  setModifyFlag(kOwnKinds);
  trace(TRACE_CTORDTOR, __LINE__, "BaseObjectInstance::BaseObjectInstance", "CTOR");
}

BaseObjectInstance::~BaseObjectInstance() {
  // No object name: the owner may be gone by now.
  TraceCtx ctx(__FILE__, "BaseObjectInstance::~BaseObjectInstance");
  traceAt(ctx, TRACE_CTORDTOR, __LINE__, "DTOR");
}

BaseObjectType* BaseObjectInstance::objectType() const { return dynamic_cast<BaseObjectType*>(getBOFrameBaseType()); }

// Fetches the object's name on every call, so it needs the base instance in working order. The
// destructor builds its trace by hand for that reason.
void BaseObjectInstance::trace(int level, int line, const char* function, const char* format, ...) const {
  TraceCtx ctx(__FILE__, function);
  String name;
  CBOFrameBaseInst::getObjName(name);
  va_list args;
  va_start(args, format);
  traceNamedV(ctx, level, line, "Obj", name.chars(), format, args);
  va_end(args);
}

// Refuses a type of a foreign class before the base is initialised, because the constructor handed
// null tables to the containers in that case. A null type passes this test and goes on to the
// base.
LONG BaseObjectInstance::init(IBOFrameInstOwner* owner) {
  constexpr const char* fn = "BaseObjectInstance::init";
  if (getBOFrameBaseType() != nullptr && objectType() == nullptr) {
    trace(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseType is invalid");
    return setStatus(BOF_NO_TYPE);
  }
  const LONG code = CBOFrameBaseInst::init(owner);
  if (code != BOF_OK) trace(TRACE_ERROR, __LINE__, fn, "CBOFrameBaseInst::init failed");
  return code;
}

// Takes things down in the reverse sense of building them: the system variable table first, while
// the instance still stands, then the container and the unit-text library, and the base instance
// last. The later steps run whatever the container's terminate gives, and the result is that of
// the base.
LONG BaseObjectInstance::terminate() {
  if (hasSysVars() && isSysVarTabLoaded()) CBOFrameBaseInst::freeSysVarTab();
  CBfBootFktInstCont::terminate();
  m_unitResInst.reset();
  const LONG code = CBOFrameBaseInst::terminate();
  if (code != BOF_OK) trace(TRACE_ERROR, __LINE__, "BaseObjectInstance::terminate", "CBOFrameBaseInst::terminate failed");
  return code;
}

// ---- versions in the object data ----

LONG BaseObjectInstance::saveVersions(IStorage* storage, DWORD /*mode*/) {
  // Two sections are written one after the other: first the format stamp, which loadVersions tests
  // before it trusts the layout of the second, then the object's stamps. The first is closed
  // before the second is opened.
  constexpr const char* fn = "BaseObjectInstance::saveVersions";
  FsTOStore store(storage);
  FsSecCl* section = store.openOrCreateSect(kSectBOData, FS_OPEN_WRITE);
  if (section == nullptr) {
    trace(TRACE_ERROR, __LINE__, fn, "openBOData faild");
    return BOF_OPEN_FAILED;
  }
  // Empties the section first, so no tail of a longer earlier content stays behind the new stamp.
  section->setSize(0);
  *section << g_stampBOData;
  // The error state is taken before closing, since the section is not touched after CloseSect.
  // CloseSect stands on the left of the || so that it also runs when writing has failed.
  const bool failed = section->getError() != FS_SEC_OK;
  if (store.CloseSect(section) != 0 || failed) {
    trace(TRACE_ERROR, __LINE__, fn, "streamerror");
    return BOF_WRITE_ERROR;
  }
  return writeStamps(store);
}

LONG BaseObjectInstance::writeStamps(FsTOStore& store) {
  constexpr const char* fn = "BaseObjectInstance::saveVersions";
  FsSecCl* section = store.openOrCreateSect(kSectVersionStamp, FS_OPEN_WRITE);
  if (section == nullptr) {
    trace(TRACE_ERROR, __LINE__, fn, "openStamp failed");
    return BOF_OPEN_FAILED;
  }
  // The positions in this array are the storage format: 0 configuration, 1 units, 2 and 3 system
  // variables offline and online, 4 and 5 data and structure of the configuration variables, 6
  // alarm configuration, 7 activation. readStamps assigns by the same indices, so both must change
  // together, and a new order calls for a new format stamp.
  const ObjectStamps stamps = {
      getConfigurationVersion(kVfSetOne), unitVersion(), sysVarOfflineVersion(), sysVarOnlineDataVersion(),
      getCfgVarDataVersion(), getCfgVarStructVersion(), CBoAlmCont::getAlmCfgVersion(), m_activationVersion};
  const bool failed = !writeObjectStamps(*section, stamps);
  if (store.CloseSect(section) != 0 || failed) {
    trace(TRACE_ERROR, __LINE__, fn, "streamerror");
    return BOF_WRITE_ERROR;
  }
  return BOF_OK;
}

// Failures go through setStatus here, unlike in saveVersions, which just returns its code.
// loadData and saveData turn away an object whose status is not BOF_OK.
LONG BaseObjectInstance::loadVersions(IStorage* storage, DWORD /*mode*/) {
  constexpr const char* fn = "BaseObjectInstance::loadVersions";
  FsTOStore store(storage);
  FsSecCl* section = store.openSectPtr(kSectBOData, 0);
  if (section == nullptr) {
    trace(TRACE_ERROR, __LINE__, fn, "openBOData failed");
    return setStatus(BOF_OPEN_FAILED);
  }
  // Starts as the invalid stamp, so a read that delivers nothing cannot pass for the expected
  // format.
  QVX_VersionStamp format = g_stampInvalid;
  *section >> format;
  const bool failed = section->getError() != FS_SEC_OK || !(format == g_stampBOData);
  store.CloseSect(section);
  if (failed) {
    trace(TRACE_ERROR, __LINE__, fn, "versionmismatch");
    return setStatus(kBODataMismatch);
  }
  return readStamps(store);
}

LONG BaseObjectInstance::readStamps(FsTOStore& store) {
  constexpr const char* fn = "BaseObjectInstance::loadVersions";
  FsSecCl* section = store.openSectPtr(kSectVersionStamp, 0);
  if (section == nullptr) {
    trace(TRACE_ERROR, __LINE__, fn, "openStamp failed");
    return setStatus(BOF_OPEN_FAILED);
  }
  // The stamps are read into a local array first. A stream error in the middle thus leaves the
  // members as they were instead of mixing old and new stamps.
  ObjectStamps stamps = {};
  const bool failed = !readObjectStamps(*section, stamps);
  store.CloseSect(section);
  if (failed) {
    trace(TRACE_ERROR, __LINE__, fn, "streamerror");
    return setStatus(BOF_READ_ERROR);
  }
  // The stamps go into their members as they are: no host notification, no flag change.
  const DWORD changed = getChangedKinds();
  CBOFrameInstVarCont::setConfigurationVersion(stamps[0], kVfSetOne);
  // Puts back the changed kinds read just before, so whatever setConfigurationVersion marked does
  // not make a freshly loaded object look changed.
  assignChangedKinds(changed);
  unitVersion() = stamps[1];
  sysVarOfflineVersion() = stamps[2];
  sysVarOnlineDataVersion() = stamps[3];
  restoreCfgVarStamps(stamps[4], stamps[5]);
  // The qualified call goes to the container directly. The method of the same name in this class
  // would mark the kind as changed and notify the host, which loading must not do.
  CBoAlmCont::setAlmCfgVersion(stamps[6]);
  m_activationVersion = stamps[7];
  return BOF_OK;
}

// ---- section forms ----

bool BaseObjectInstance::writeObjectStamps(FsSecCl& s, const ObjectStamps& stamps) {
  s.setSize(0);
  for (size_t i = 0; i < std::size(stamps); ++i) {
    // The blank stands between stamps, not before the first or after the last: stamps A, B, C are
    // written as A, blank, B, blank, C. readObjectStamps skips blanks at the same places.
    if (i != 0) s << kBlank;
    s << stamps[i];
  }
  return s.getError() == FS_SEC_OK;
}

bool BaseObjectInstance::readObjectStamps(FsSecCl& s, ObjectStamps& stamps) {
  // The text stamp reader skips the blank before each stamp; binary keeps it as a byte.
  for (size_t i = 0; i < std::size(stamps); ++i) {
    if (i != 0) fsSkipLitBlank(s);
    s >> stamps[i];
  }
  return s.getError() == FS_SEC_OK;
}

bool BaseObjectInstance::writeActivation(FsSecCl& s, bool active) {
  s.setSize(0);
  s << active;
  return s.getError() == FS_SEC_OK;
}

bool BaseObjectInstance::readActivation(FsSecCl& s, bool& active) {
  s >> active;
  return s.getError() == FS_SEC_OK;
}

// ---- save ----

LONG BaseObjectInstance::saveData(DWORD dataFlags, DWORD mode, IStorage* storage) {
  // Saving goes on after a failed part as long as the status stays BOF_OK, so one bad section does
  // not keep the others from being written. The caller gets the first error.
  constexpr const char* fn = "BaseObjectInstance::saveData";
  if (status() != BOF_OK) {
    trace(TRACE_ERROR, __LINE__, fn, "status");
    return status();
  }
  CComPtr<IStorage> fetched;
  if ((dataFlags & DF_STORAGE_GIVEN) == 0) {
    const LONG code = getStorage(&fetched);
    // Only the low 16 bits are compared, as the upper ones can carry further information: 0x130005
    // counts as no storage yet, while 0x130007 ends the call.
    if (code != BOF_OK && (code & 0xFFFF) != kNoStorageYet) return code;
    storage = fetched;
  }
  // The flag is added because the storage has been settled above, so the base is told to work with
  // the pointer it is handed.
  LONG result = CBOFrameBaseInst::saveData(dataFlags | DF_STORAGE_GIVEN, mode, storage);
  FsTOStore store(storage);
  // Keeps the earliest error: if the base succeeds, the activation part gives BOF_OPEN_FAILED and
  // the next part BOF_WRITE_ERROR, the result is BOF_OPEN_FAILED.
  auto keepFirst = [&result](LONG code) {
    if (result == BOF_OK) result = code;
  };
  if ((dataFlags & DF_ACTIVATION) != 0 && status() == BOF_OK) keepFirst(saveActivationPart(store));
  if ((dataFlags & DF_BFSYMB) != 0 && status() == BOF_OK) keepFirst(saveBfPart(store));
  if ((dataFlags & DF_ALMCFG) != 0 && status() == BOF_OK) keepFirst(saveAlmPart(store));
  return result;
}

namespace {

// Writes one part into its section (opened for writing, closed again): 0, 57 or 21.
template <class Write>
LONG writeSection(FsTOStore& store, const char* name, Write write, const std::function<void(const char*)>& fail,
                  const char* openFailed, const char* failed) {
  // The caller supplies the writing and the error trace as callables, since this free function has
  // no object whose name a trace could carry. The section is closed whether or not the writing
  // worked, and a failed close counts as a write error.
  FsSecCl* section = store.openOrCreateSect(name, FS_OPEN_WRITE);
  if (section == nullptr) {
    fail(openFailed);
    return BOF_OPEN_FAILED;
  }
  const bool ok = write(*section);
  if (store.CloseSect(section) != 0 || !ok) {
    fail(failed);
    return BOF_WRITE_ERROR;
  }
  return BOF_OK;
}

}  // namespace

// Refuses when the activation is not loaded. After freeActivation the member holds the default
// true, so writing it would turn a stored false into true.
LONG BaseObjectInstance::saveActivationPart(FsTOStore& store) {
  auto fail = [this](const char* text) { trace(TRACE_ERROR, __LINE__, "BaseObjectInstance::saveData", "%s", text); };
  if (!isActivationLoaded()) {
    fail("saveActivation requested but not possible");
    return BOF_WRITE_ERROR;
  }
  return writeSection(
      store, kSectActivation,
      [this](FsSecCl& s) { return writeActivation(s, m_activation); },
      fail, "openActivation failed", "saveActivation failed");
}

// The loaded test comes before the section is opened, so a request without data in memory leaves
// the stored section untouched.
LONG BaseObjectInstance::saveBfPart(FsTOStore& store) {
  auto fail = [this](const char* text) { trace(TRACE_ERROR, __LINE__, "BaseObjectInstance::saveData", "%s", text); };
  if (!isCfgVarLoaded()) {
    fail("saveBfInstCont requested but not possible");
    return BOF_WRITE_ERROR;
  }
  return writeSection(
      store, kSectBfSymb, [this](FsSecCl& s) { return saveBfInstCont(s); }, fail, "openBfVar failed",
      "saveBfInstCont failed");
}

// Follows the same rule as the other parts: an alarm configuration that is not in memory is an
// error, not an empty set to be written.
LONG BaseObjectInstance::saveAlmPart(FsTOStore& store) {
  auto fail = [this](const char* text) { trace(TRACE_ERROR, __LINE__, "BaseObjectInstance::saveData", "%s", text); };
  if (!isAlmCfgLoaded()) {
    fail("saveAlarmSet requested but not possible");
    return BOF_WRITE_ERROR;
  }
  return writeSection(
      store, kSectAlmCfg, [this](FsSecCl& s) { return saveAlarmSet(s); }, fail, "openAlmCfg failed",
      "saveAlarmSet failed");
}

// ---- load ----

LONG BaseObjectInstance::loadData(DWORD dataFlags, DWORD mode, IStorage* storage) {
  // Unlike saving, loading stops at the first part that fails and returns its code. Parts loaded
  // before it stay loaded, and a repeated call skips them.
  constexpr const char* fn = "BaseObjectInstance::loadData";
  if (status() != BOF_OK) {
    trace(TRACE_ERROR, __LINE__, fn, "status");
    return status();
  }
  // When nothing is missing, the base gets the original arguments and no storage is fetched here.
  if (!isLoadNeeded(dataFlags)) return CBOFrameBaseInst::loadData(dataFlags, mode, storage);
  CComPtr<IStorage> fetched;
  // Three cases: with neither flag the storage is fetched, with DF_STORAGE_GIVEN alone the
  // caller's pointer is used, and DF_NO_STORAGE forces null even if a pointer was passed or both
  // flags are set.
  if ((dataFlags & (DF_NO_STORAGE | DF_STORAGE_GIVEN)) == 0) {
    const LONG code = getStorage(&fetched);
    if (code != BOF_OK && (code & 0xFFFF) != kNoStorageYet) return code;
    storage = fetched;
  } else if ((dataFlags & DF_NO_STORAGE) != 0) {
    storage = nullptr;
  }
  LONG code = CBOFrameBaseInst::loadData(dataFlags | DF_STORAGE_GIVEN, mode, storage);
  if (code != BOF_OK) return code;
  // A null store tells the part loaders to set up initial values instead of reading. That happens
  // on DF_NO_STORAGE and also for an object that has no storage yet.
  std::unique_ptr<FsTOStore> store = storage != nullptr ? std::make_unique<FsTOStore>(storage) : nullptr;
  // A part that is already loaded is skipped, so values changed in memory are not overwritten by
  // the stored ones.
  if ((dataFlags & DF_ACTIVATION) != 0 && !isActivationLoaded()) code = loadActivationPart(store.get());
  if (code == BOF_OK && (dataFlags & DF_BFSYMB) != 0 && !isCfgVarLoaded()) code = loadBfPart(store.get());
  if (code == BOF_OK && (dataFlags & DF_ALMCFG) != 0 && !isAlmCfgLoaded()) code = loadAlmPart(store.get());
  return code;
}

// Without a store the object starts out active and counts as loaded, so a following save is
// accepted.
LONG BaseObjectInstance::loadActivationPart(FsTOStore* store) {
  constexpr const char* fn = "BaseObjectInstance::loadData";
  if (store == nullptr) {
    m_activation = true;
    m_activationLoaded = 1;
    return BOF_OK;
  }
  FsSecCl* section = store->openSectPtr(kSectActivation, 0);
  if (section == nullptr) {
    trace(TRACE_ERROR, __LINE__, fn, "openActivation failed");
    return BOF_OPEN_FAILED;
  }
  // Read into a local, so the member changes only after a successful read.
  bool active = true;
  const bool failed = !readActivation(*section, active);
  store->CloseSect(section);
  if (failed) {
    trace(TRACE_ERROR, __LINE__, fn, "loadActivation failed");
    // Back to not loaded, so saveActivationPart refuses rather than writing a value that was never
    // read.
    freeActivation();
    return BOF_READ_ERROR;
  }
  m_activation = active;
  m_activationLoaded = 1;
  return BOF_OK;
}

// Without a store the container builds its initial state, which can fail, unlike the initial
// activation. On either path a failure frees the configuration variables, so nothing half built or
// half read remains.
LONG BaseObjectInstance::loadBfPart(FsTOStore* store) {
  constexpr const char* fn = "BaseObjectInstance::loadData";
  if (store == nullptr) {
    const LONG code = setInitial();
    if (code != BOF_OK) {
      trace(TRACE_ERROR, __LINE__, fn, "CBfBootFktInstCont::setInitial failed");
      freeCfgVar();
    }
    return code;
  }
  FsSecCl* section = store->openSectPtr(kSectBfSymb, 0);
  if (section == nullptr) {
    trace(TRACE_ERROR, __LINE__, fn, "openBfVar failed");
    return BOF_OPEN_FAILED;
  }
  const bool ok = loadBfInstCont(*section);
  store->CloseSect(section);
  if (!ok) {
    trace(TRACE_ERROR, __LINE__, fn, "loadBfInstCont failed");
    freeCfgVar();
    return BOF_READ_ERROR;
  }
  return BOF_OK;
}

// Without a store the alarms are created anew instead of being read. If reading breaks off, the
// partly read set is freed.
LONG BaseObjectInstance::loadAlmPart(FsTOStore* store) {
  constexpr const char* fn = "BaseObjectInstance::loadData";
  if (store == nullptr) {
    createAlarms();
    return BOF_OK;
  }
  FsSecCl* section = store->openSectPtr(kSectAlmCfg, 0);
  if (section == nullptr) {
    trace(TRACE_ERROR, __LINE__, fn, "openAlmCfg failed");
    return BOF_OPEN_FAILED;
  }
  const bool ok = loadAlarmSet(*section);
  store->CloseSect(section);
  if (!ok) {
    trace(TRACE_ERROR, __LINE__, fn, "loadAlarmSet failed");
    freeAlmCfg();
    return BOF_READ_ERROR;
  }
  return BOF_OK;
}

// The typed null selects the overload that takes a storage; the third argument is ignored. With
// neither storage flag set, that overload fetches the storage itself.
LONG BaseObjectInstance::loadData(LONG flags, LONG mode, LONG /*extra*/) {
  return loadData(static_cast<DWORD>(flags), static_cast<DWORD>(mode), static_cast<IStorage*>(nullptr));
}

// Needs a valid BaseObjectType before anything is loaded. The message table is taken from the type
// only after the base has succeeded, and freeData gives the pointer up again under the same flag.
LONG BaseObjectInstance::loadTypeData(DWORD dataFlags, DWORD mode) {
  constexpr const char* fn = "BaseObjectInstance::loadTypeData";
  BaseObjectType* type = objectType();
  if (type == nullptr) {
    trace(TRACE_ERROR, __LINE__, fn, "pBOBaseType is invalid");
    return setStatus(BOF_NO_TYPE);
  }
  const LONG code = CBOFrameBaseInst::loadTypeData(dataFlags, mode);
  if (code != BOF_OK) {
    trace(TRACE_ERROR, __LINE__, fn, "CBOFrameBaseInst::loadTypeData failed");
    return code;
  }
  if ((dataFlags & TD_MSG_TABLE) != 0) setMsgTable(type->getMsgTable());
  return BOF_OK;
}

LONG BaseObjectInstance::freeData(DWORD dataFlags, DWORD mode) {
  const LONG code = CBOFrameBaseInst::freeData(dataFlags, mode);
  if (code != BOF_OK) {
    trace(TRACE_ERROR, __LINE__, "BaseObjectInstance::freeData", "CBOFrameBaseInst::freeData failed");
    return code;
  }
  if ((dataFlags & TD_MSG_TABLE) != 0) setMsgTable(nullptr);
  return BOF_OK;
}

void BaseObjectInstance::reloadInitial() {
  // The hold lives until the end of the method, so it covers the whole base call and is also
  // released if that call throws.
  const HoldForReload hold(*this);
  CBOFrameBaseInst::reloadInitial();
}

// Returns to the same value that loading without a store sets.
void BaseObjectInstance::freeActivation() {
  m_activationLoaded = 0;
  m_activation = true;
}

LONG BaseObjectInstance::setActivation(bool active) {
  // Setting the value it already has leaves the stamp alone, so a repeated call does not look like
  // a change.
  if (active != m_activation) {
    m_activation = active;
    changeActivationVersion(kVfChangeOne);
  }
  return BOF_OK;
}

// Keeps the result of the dynamic_cast together with the owner it was made from and casts again
// only when getOwner returns another pointer. A failed cast is remembered as null too, so an
// unsuitable owner does not cost a cast on every changed variable.
IBOCfgVarOwner* BaseObjectInstance::cfgVarOwner() {
  IBOFrameInstOwner* owner = getOwner();
  if (owner != m_castOwner) {
    m_cfgVarOwner = dynamic_cast<IBOCfgVarOwner*>(owner);
    m_castOwner = owner;
  }
  return m_cfgVarOwner;
}

void BaseObjectInstance::onVarChanged(const StASMBfOperand& op) {
  IBOCfgVarOwner* owner = cfgVarOwner();
  if (owner == nullptr) {
    trace(TRACE_ERROR, __LINE__, "BaseObjectInstance::onVarChanged", "m_pBOFrameInst is invalid");
    return;
  }
  owner->onCfgVarChanged(op);
}

// ---- version operations of the added kinds ----

bool BaseObjectInstance::flagsPass(DWORD versionFlags, DWORD allowed, const char* function) {
  // The caller passes its own name, so the trace points to the operation that was called with
  // wrong flags and not to this helper.
  if (checkVersionFlags(versionFlags, allowed)) return true;
  trace(TRACE_ERROR, __LINE__, function, "checkVersionFlags failed");
  return false;
}

void BaseObjectInstance::changeActivationVersion(DWORD versionFlags) {
  if (flagsPass(versionFlags, kVfChangeOne, "BaseObjectInstance::changeActivationVersion") && getVersionTracking()) {
    addChangedKinds(KIND_ACTIVATION);
    setModifyFlag(KIND_ACTIVATION);
    m_activationVersion.renew();
  }
  onChangedVersion(KIND_ACTIVATION, versionFlags | VF_VERSION);
}

// Does nothing while version tracking is off. The notifications come last, so a host that asks
// back during the call gets the new stamp.
void BaseObjectInstance::changeCfgVarVersion(DWORD versionFlags) {
  if (!flagsPass(versionFlags, kVfChangeBoth, "BaseObjectInstance::changeCfgVarVersion") || !getVersionTracking()) {
    return;
  }
  addChangedKinds(KIND_CFGVAR);
  setModifyFlag(KIND_CFGVAR);
  CBfBootFktInstCont::changeCfgVarVersion(versionFlags);
  // The HMI version is the structure stamp of the configuration variables (see getHMIVersion), so
  // a structure change has to be announced for both kinds. A change of data alone does not concern
  // the HMI.
  if ((versionFlags & VF_STRUCT) != 0) onChangedVersion(KIND_HMI, kVfHMIChanged);
  onChangedVersion(KIND_CFGVAR, versionFlags | VF_VERSION);
}

void BaseObjectInstance::changeAlmCfgVersion(DWORD versionFlags) {
  if (!flagsPass(versionFlags, kVfChangeOne, "BaseObjectInstance::changeAlmCfgVersion") || !getVersionTracking()) {
    return;
  }
  addChangedKinds(KIND_ALMCFG);
  setModifyFlag(KIND_ALMCFG);
  CBoAlmCont::changeAlmCfgVersion(versionFlags);
  onChangedVersion(KIND_ALMCFG, versionFlags | VF_VERSION);
}

// Takes over a stamp from outside, also while tracking is off. The kind counts as changed, but its
// modify flag is cleared; otherwise the next calculateActivationVersion would replace the given
// stamp by a computed one.
void BaseObjectInstance::setActivationVersion(const QVX_VersionStamp& stamp, DWORD versionFlags) {
  if (!flagsPass(versionFlags, kVfSetOne, "BaseObjectInstance::setActivationVersion")) return;
  addChangedKinds(KIND_ACTIVATION);
  clearModifyFlag(KIND_ACTIVATION);
  m_activationVersion = stamp;
  onChangedVersion(KIND_ACTIVATION, versionFlags | VF_VERSION);
}

void BaseObjectInstance::setCfgVarVersion(const QVX_VersionStamp& stamp, DWORD versionFlags) {
  if (!flagsPass(versionFlags, kVfSetBoth, "BaseObjectInstance::setCfgVarVersion")) return;
  addChangedKinds(KIND_CFGVAR);
  clearModifyFlag(KIND_CFGVAR);
  CBfBootFktInstCont::setCfgVarVersion(stamp, versionFlags);
  if ((versionFlags & VF_STRUCT) != 0) onChangedVersion(KIND_HMI, kVfHMIChanged);
  onChangedVersion(KIND_CFGVAR, versionFlags | VF_VERSION);
}

void BaseObjectInstance::setAlmCfgVersion(const QVX_VersionStamp& stamp, DWORD versionFlags) {
  if (!flagsPass(versionFlags, kVfSetOne, "BaseObjectInstance::setAlmCfgVersion")) return;
  addChangedKinds(KIND_ALMCFG);
  // Clearing the flag makes calculateAlmCfgVersion return early, so the stamp set here survives.
  clearModifyFlag(KIND_ALMCFG);
  CBoAlmCont::setAlmCfgVersion(stamp);
  onChangedVersion(KIND_ALMCFG, versionFlags | VF_VERSION);
}

CVersionStamp BaseObjectInstance::getActivationVersion(DWORD versionFlags) {
  if (!flagsPass(versionFlags, kVfGetOne, "BaseObjectInstance::getActivationVersion")) return g_stampInvalid;
  return m_activationVersion;
}

// Version goes before signature and data before structure when several bits are set. 0x50000001
// gives the data stamp, 0x50000002 the structure stamp, and 0xD0000003 the data stamp again. A
// request without a usable pair of bits gives the invalid stamp.
CVersionStamp BaseObjectInstance::getCfgVarVersion(DWORD versionFlags) {
  if (!flagsPass(versionFlags, kVfGetBoth, "BaseObjectInstance::getCfgVarVersion")) return g_stampInvalid;
  const bool data = (versionFlags & VF_DATA) != 0;
  const bool structure = (versionFlags & VF_STRUCT) != 0;
  if ((versionFlags & VF_VERSION) != 0) {
    if (data) return getCfgVarDataVersion();
    if (structure) return getCfgVarStructVersion();
  } else if ((versionFlags & VF_SIGNATURE) != 0) {
    if (data) return getDataSignature();
    if (structure) return getStructSignature();
  }
  return g_stampInvalid;
}

CVersionStamp BaseObjectInstance::getAlmCfgVersion(DWORD versionFlags) {
  if (!flagsPass(versionFlags, kVfGetOne, "BaseObjectInstance::getAlmCfgVersion")) return g_stampInvalid;
  return CBoAlmCont::getAlmCfgVersion();
}

// Callers ask with the offline data flags, while the answer is the online structure stamp of the
// configuration variables. The flags are therefore checked against their own mask and then
// replaced, not passed on.
CVersionStamp BaseObjectInstance::getHMIVersion(DWORD versionFlags) {
  if (!flagsPass(versionFlags, kVfGetHMI, "BaseObjectInstance::getHMIVersion")) return g_stampInvalid;
  return getCfgVarVersion(kVfStructVersion);
}

// ---- version calculation ----

void BaseObjectInstance::calculateActivationVersion() {
  if (!getVersionTracking() || !isModifySet(KIND_ACTIVATION)) return;
  // Set to invalid first, so a failing hash does not leave the old stamp in place as if it were
  // current.
  m_activationVersion = g_stampInvalid;
  // Hashes a defined byte, 1 or 0, rather than the memory of the bool.
  const BYTE flag = m_activation ? 1 : 0;
  CCoBufferedHash hash;
  hash.addData(&flag, 1);
  GUID digest = g_guidNull;
  if (hash.getHashAsGUID(&digest)) {
    // The stamp depends on the value alone: switching from true to false and back gives two
    // renewed stamps in between, but the calculation ends at the same stamp as before. Objects
    // with equal activation get equal stamps.
    m_activationVersion = CVersionStamp(digest, 0, 0);
  } else {
    trace(TRACE_ERROR, __LINE__, "BaseObjectInstance::calculateActivationVersion", "getHashAsGUID failed");
  }
  onChangedVersion(KIND_ACTIVATION, kVfSetOne);
  clearModifyFlag(KIND_ACTIVATION);
}

// Tests tracking only, not the modify flag, before it calls the container. Data, structure and HMI
// are announced separately because each has its own flags for the host.
void BaseObjectInstance::calculateCfgVarVersion() {
  if (!getVersionTracking()) return;
  CBfBootFktInstCont::calculateCfgVarVersion();
  onChangedVersion(KIND_CFGVAR, kVfSetOne);
  onChangedVersion(KIND_CFGVAR, kVfStructVersion);
  onChangedVersion(KIND_HMI, kVfHMIChanged);
  clearModifyFlag(KIND_CFGVAR);
}

void BaseObjectInstance::calculateAlmCfgVersion() {
  if (!getVersionTracking() || !isModifySet(KIND_ALMCFG)) return;
  CBoAlmCont::calculateAlmCfgVersion();
  onChangedVersion(KIND_ALMCFG, kVfSetOne);
  clearModifyFlag(KIND_ALMCFG);
}

// The base calculation runs whenever tracking is on; the modify flag, read afterwards, decides
// only whether the host is told.
void BaseObjectInstance::calculateUnitVersion() {
  if (!getVersionTracking()) return;
  CBOInstVarCont::calculateUnitVersion();
  if (isModifySet(KIND_UNITS)) {
    onChangedVersion(KIND_UNITS, kVfSetOne);
    clearModifyFlag(KIND_UNITS);
  }
}

void BaseObjectInstance::calculateSysVarVersion() {
  if (!getVersionTracking()) return;
  CBOInstVarCont::calculateSysVarVersion();
  if (isModifySet(KIND_SYSVAR)) {
    onChangedVersion(KIND_SYSVAR, kVfSetOne);
    clearModifyFlag(KIND_SYSVAR);
  }
}

// The current units are among the inputs of the configuration variables (see buildInputs), so
// their version has to follow a unit change. The call goes through changeCfgVarVersion of this
// class, which also marks the kind and notifies the host.
void BaseObjectInstance::changeUnitVersion(DWORD versionFlags) {
  CBOFrameBaseInst::changeUnitVersion(versionFlags);
  changeCfgVarVersion(BF_VERSION_NEW_IDENTITY);
}

void BaseObjectInstance::changeSysVarVersion(DWORD versionFlags) {
  CBOFrameBaseInst::changeSysVarVersion(versionFlags);
  changeCfgVarVersion(BF_VERSION_STEP);
}

// ---- snapshots ----

LONG BaseObjectInstance::createVersionSnapshot(DWORD flags, std::unique_ptr<CVersionSnapshot>* snapshot) {
  constexpr const char* fn = "BaseObjectInstance::createVersionSnapshot";
  if (snapshot == nullptr) {
    trace(TRACE_ERROR, __LINE__, fn, "error no snapshot object");
    return BOF_NULL_POINTER;
  }
  // The base creates the snapshot. An empty pointer counts as a failure even with a good result,
  // because the stamps are added through it below. For the configuration variables the data stamp
  // is recorded, which compareVersionSnapshot asks for with the same flags.
  if (CBOFrameBaseInst::createVersionSnapshot(flags, snapshot) != BOF_OK || !*snapshot) {
    trace(TRACE_ERROR, __LINE__, fn, "createVersionSnapshot failed");
    return BOF_INTERNAL;
  }
  (*snapshot)->add(getActivationVersion(kVfSetOne), KIND_ACTIVATION);
  (*snapshot)->add(getCfgVarVersion(kVfSetOne), KIND_CFGVAR);
  (*snapshot)->add(getAlmCfgVersion(kVfSetOne), KIND_ALMCFG);
  return BOF_OK;
}

LONG BaseObjectInstance::compareVersionSnapshot(DWORD flags, const CVersionSnapshot* snapshot) {
  constexpr const char* fn = "BaseObjectInstance::compareVersionSnapshot";
  if (snapshot == nullptr) {
    trace(TRACE_ERROR, __LINE__, fn, "error no snapshot object");
    return BOF_INTERNAL;
  }
  if ((flags & KIND_CFGVAR) != 0) {
    // An equal stamp takes the kind out of the flags, so the base goes on with the remaining
    // kinds.
    if (snapshot->isEqual(getCfgVarVersion(kVfSetOne), KIND_CFGVAR)) flags &= ~static_cast<DWORD>(KIND_CFGVAR);
    IBOFrameInstOwner* owner = getOwner();
    if (owner == nullptr) {
      trace(TRACE_ERROR, __LINE__, fn, "m_pBOFrameInst is invalid");
      return BOF_INTERNAL;
    }
    // The branch was chosen by the flags on entry, so the owner's asynchronous services are
    // removed for equal stamps too. If that fails, the comparison is not carried out.
    const LONG code = static_cast<LONG>(owner->removeAllAsyncServices());
    if (code != BOF_OK) return code;
  }
  return CBOFrameBaseInst::compareVersionSnapshot(flags, snapshot);
}

LONG BaseObjectInstance::restoreUnusedVerStamps(DWORD flags, const CVersionSnapshot* snapshot) {
  constexpr const char* fn = "BaseObjectInstance::restoreUnusedVerStamps";
  if (snapshot == nullptr) {
    trace(TRACE_ERROR, __LINE__, fn, "error no snapshot object");
    return BOF_INTERNAL;
  }
  // A failure of the base is reported in the result but does not stop the kinds below from being
  // restored.
  LONG result = CBOFrameBaseInst::restoreUnusedVerStamps(flags, snapshot);
  if (result != BOF_OK) trace(TRACE_ERROR, __LINE__, fn, "restoreUnusedVerStamps failed");
  using Setter = void (BaseObjectInstance::*)(const QVX_VersionStamp&, DWORD);
  const std::pair<DWORD, Setter> kinds[] = {{KIND_CFGVAR, &BaseObjectInstance::setCfgVarVersion},
                                            {KIND_ACTIVATION, &BaseObjectInstance::setActivationVersion},
                                            {KIND_ALMCFG, &BaseObjectInstance::setAlmCfgVersion}};
  for (const auto& [kind, set] : kinds) {
    QVX_VersionStamp stamp{};
    // Bits set in flags name the kinds to leave alone. With flags equal to KIND_CFGVAR, the
    // activation and alarm stamps come back from the snapshot and the configuration variables keep
    // theirs. A kind the snapshot cannot deliver is skipped without an error.
    if ((flags & kind) != 0 || snapshot->restore(kind, stamp) != BOF_OK) continue;
    (this->*set)(stamp, kVfSetOne);
  }
  return result;
}

// ---- unit-text library ----

bool BaseObjectInstance::tryUnitLibrary(const String& name) {
  // The holder takes the handle at once; a failed load gives null and leaves the holder empty,
  // which the next line tests.
  m_unitResInst.reset(LoadLibraryA(name.chars()));
  if (m_unitResInst) return true;
  trace(TRACE_ERROR, __LINE__, "BaseObjectInstance::getUnitResInst", "LoadLibrary failed for %s", name.chars());
  return false;
}

// Loads the library on first use and keeps it until terminate. The character before ".dll" selects
// the language: with a name like textsa.dll and a language starting with e, it tries textse.dll,
// textsb.dll and textsa.dll in turn. If none loads, the result is null and the next call tries
// again.
HINSTANCE BaseObjectInstance::getUnitResInst() {
  if (m_unitResInst) return m_unitResInst.get();
  std::string name = kUnitTextLibrary;
  const size_t dll = name.find(".dll");
  // Position 0 is excluded as well, since there would be no character before the extension to
  // exchange and dll - 1 would wrap around.
  if (dll == std::string::npos || dll == 0) {
    tryUnitLibrary(String(name.c_str()));
    return m_unitResInst.get();
  }
  const char original = name[dll - 1];
  const String language = getSelectedLanguage();
  // Without a selected language the name stays as it is, so the first attempt uses the original
  // letter.
  if (language.length() > 0) name[dll - 1] = language.chars()[0];
  if (tryUnitLibrary(String(name.c_str()))) return m_unitResInst.get();
  name[dll - 1] = 'b';
  if (tryUnitLibrary(String(name.c_str()))) return m_unitResInst.get();
  name[dll - 1] = original;
  tryUnitLibrary(String(name.c_str()));
  return m_unitResInst.get();
}
