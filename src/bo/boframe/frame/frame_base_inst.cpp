/*
 * Carries one instance through its life: init ties it to its type's description and to its owner,
 * load and save move its data parts between memory and the sections of a storage, and terminate
 * lets go of the type. load and save only order the steps; loadData and saveData go through the
 * parts by data flag and leave most parts to a helper. m_status ties the methods together: once it
 * holds an error, the methods that check it refuse further work. Changes of version stamps are
 * passed on to the owner, and snapshots of three stamps let a caller find out or undo what
 * changed.
 */
#include "bo/boframe/frame/frame_base_inst.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "base/fs/fs_tostore.h"
#include "bo/boframe/frame_symb_table.h"
#include "bo/boframe/inst_var_cont.h"
#include "co/trace/trace.h"
#include "platform/com_ptr.h"

namespace {

// The kinds in the order of their version calculation and flag adaptation.
constexpr DWORD kKindOrder[] = {KIND_CFG, KIND_ACTIVATION, KIND_UNITS, KIND_SYSVAR, KIND_CFGVAR, KIND_ALMCFG};

// Gives the data flags that must be present together for a kind to count as loaded or saved. The 0
// for an unknown kind is not neutral: hasAll is true for an empty mask, so a kind added to
// kKindOrder without a case here would be marked as changed at every load at once.
DWORD loadMaskOf(DWORD kind) {
  switch (kind) {
    case KIND_CFG: return kLoadMaskCfg;
    case KIND_ACTIVATION: return kLoadMaskActivation;
    case KIND_UNITS: return kLoadMaskUnits;
    case KIND_SYSVAR: return kLoadMaskSysVar;
    case KIND_CFGVAR: return kLoadMaskCfgVar;
    case KIND_ALMCFG: return kLoadMaskAlmCfg;
    default: return 0;
  }
}

// Needs every bit of the mask, not just one. With mask 0x6, flags 0x2 give 0x2 and so false, while
// flags 0x7 give 0x6 and so true.
bool hasAll(DWORD flags, DWORD mask) { return (flags & mask) == mask; }

// The version flags under which snapshots are taken and stamps restored: online, data, version.
constexpr DWORD kVfSnapshot = VF_ONLINE | VF_VERSION | VF_DATA;
// What the host is told of a changed version.
constexpr DWORD kVfChanged = VF_VERSION;
// Notification codes of compareVersionSnapshot.
constexpr DWORD kNotifyStructure = 17;
constexpr DWORD kNotifyCfgVarChanged = 55;
constexpr DWORD kNotifyCfgChanged = 30;
constexpr DWORD kNotifyUnitsChanged = 31;
constexpr DWORD kNotifySysVarChanged = 26;
constexpr DWORD kNotifySysVarValues = 33;
// The result of getObjectStorage for an object without storage yet.
constexpr DWORD kNoStorageYet = 5;

}  // namespace

// ---- CVersionSnapshot ----

LONG CVersionSnapshot::restore(DWORD kind, QVX_VersionStamp& out) const {
  // Set before the lookup, so a caller who gets BOF_NO_SUCH_KIND still holds a defined stamp.
  out = g_stampNull;
  auto it = m_stamps.find(kind);
  if (it == m_stamps.end()) return BOF_NO_SUCH_KIND;
  out = it->second;
  return BOF_OK;
}

// A kind that was not put into the snapshot counts as different, so compareVersionSnapshot reports
// it as changed.
bool CVersionSnapshot::isEqual(const QVX_VersionStamp& stamp, DWORD kind) const {
  auto it = m_stamps.find(kind);
  return it != m_stamps.end() && it->second == stamp;
}

// ---- life ----

CBOFrameBaseInst::CBOFrameBaseInst(CBOFrameBaseType* type)
    : CBOFrameInstVarCont(type), m_pBOFrameBaseType(type), m_status(type == nullptr ? BOF_NO_TYPE : BOF_OK) {
  // A null type gets here too. The status set above then makes init, load and save refuse the
  // instance.
  setConTypeCont(type);
}

CBOFrameBaseInst::~CBOFrameBaseInst() {
  // Traces through traceAt and not traceInst, which may ask the owner for the object's name; the
  // owner need not be there any more at this point.
  TraceCtx ctx(__FILE__, "CBOFrameBaseInst::~CBOFrameBaseInst");
  traceAt(ctx, 6, __LINE__, "DTOR");
}

// Works before init as well: without an owner getObjName gives an empty name. The format and its
// arguments follow printf rules, so free text has to go through "%s".
void CBOFrameBaseInst::traceInst(int level, int line, const char* function, const char* format, ...) const {
  TraceCtx ctx(__FILE__, function);
  String name;
  // The name walks the host's project; a message the trace does not write never shows it.
  if (getTraceClient().isTraceReleased(level)) getObjName(name);
  va_list args;
  va_start(args, format);
  traceNamedV(ctx, level, line, "Obj", name.chars(), format, args);
  va_end(args);
}

// The common guard at the start of most public steps. It returns true when the caller must stop,
// and the caller then hands back m_status, so the first error stays visible in later calls.
bool CBOFrameBaseInst::badStatus(const char* function, const char* text) const {
  if (m_status == BOF_OK) return false;
  traceInst(TRACE_ERROR, __LINE__, function, "%s", text);
  return true;
}

void CBOFrameBaseInst::getObjName(String& name) const {
  if (m_pBOFrameInst != nullptr) {
    m_pBOFrameInst->getObjName(name);
  } else {
    name = String();
  }
}

void CBOFrameBaseInst::onConfigurationChanged(ULONG oldCfg, ULONG newCfg) {
  if (m_pBOFrameInst != nullptr) m_pBOFrameInst->onConfigurationChanged(oldCfg, newCfg);
}

void CBOFrameBaseInst::onDynArrayChanged(LONG adr) {
  if (m_pBOFrameInst != nullptr) m_pBOFrameInst->onDynArrayChanged(adr);
}

LONG CBOFrameBaseInst::init(IBOFrameInstOwner* owner) {
  constexpr const char* fn = "CBOFrameBaseInst::init";
  if (badStatus(fn, "bad status")) return m_status;
  // A type is present after construction with BOF_OK, but terminate clears it without setting an
  // error, so an instance that is initialised again after terminate ends here.
  if (m_pBOFrameBaseType == nullptr) {
    traceInst(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseType is invalid");
    return m_status = BOF_NO_TYPE;
  }
  // The reference on the type's description comes first, since the description file is asked for
  // only after it succeeded. terminate gives it back through releaseDescription.
  const LONG ref = m_pBOFrameBaseType->addReffDescription();
  if (ref != BOF_OK) return m_status = ref;
  m_dscFile = m_pBOFrameBaseType->getDscFile();
  if (m_dscFile == nullptr) {
    traceInst(TRACE_ERROR, __LINE__, fn, "couldn't get dsc-file");
    return m_status = BOF_NO_TYPE;
  }
  // The owner is set last: when an earlier step fails it is not taken over, and the failures above
  // are traced without its object name.
  m_pBOFrameInst = owner;
  return BOF_OK;
}

LONG CBOFrameBaseInst::terminate() {
  if (m_pBOFrameBaseType == nullptr) {
    TraceCtx ctx(__FILE__, "CBOFrameBaseInst::terminate");
    traceAt(ctx, TRACE_ERROR, __LINE__, "m_pBOFrameBaseType is invalid");
    return m_status = BOF_NO_TYPE;
  }
  // The instance's variable data goes while the type and its description are still held; only then
  // is the reference given back and are the pointers obtained from the type cleared. A second
  // terminate finds no type and leaves BOF_NO_TYPE in m_status.
  freeVarData();
  m_pBOFrameBaseType->releaseDescription();
  m_pBOFrameBaseType = nullptr;
  m_dscFile = nullptr;
  // The qualified name calls the base version directly, without virtual dispatch to an override in
  // a derived class.
  CBOFrameInstVarCont::freeSysVarTab();
  m_typeSysVarTab = nullptr;
  m_constValTable.reset();
  return BOF_OK;
}

// ---- storage ----

LONG CBOFrameBaseInst::getStorage(IStorage** storage) {
  // Gets the object's storage from the owner's context. Two answers are no error: 0, and a code
  // whose low 16 bits are kNoStorageYet. Any other outcome is kept in m_status and blocks the
  // instance from then on.
  if (storage == nullptr) return BOF_INTERNAL;
  *storage = nullptr;
  IMC_Context* context = m_pBOFrameInst != nullptr ? m_pBOFrameInst->getFrameContext() : nullptr;
  if (context == nullptr) {
    traceInst(TRACE_ERROR, __LINE__, "CBOFrameBaseInst::getStorage", "m_pBOFrameInst is invalid");
    return m_status = BOF_INTERNAL;
  }
  DWORD result = 0;
  const HRESULT hr = context->getObjectStorage(storage, &result);
  // Only the low word is compared, but the full value is returned. An answer of 0x00010005 passes
  // here and reaches the caller as it is, which is why the callers mask with 0xFFFF again.
  if (hr == S_OK && (result == 0 || (result & 0xFFFF) == kNoStorageYet)) return static_cast<LONG>(result);
  traceInst(TRACE_ERROR, __LINE__, "CBOFrameBaseInst::getStorage",
            "error calling getObjectStorage - hr=0x%08X dwRet=0x%08X", static_cast<DWORD>(hr), result);
  // A failed call may still have filled in a pointer. It is released here because the callers
  // leave on such an error and are not to receive a storage with it.
  if (*storage != nullptr) {
    (*storage)->Release();
    *storage = nullptr;
  }
  // When only the HRESULT failed, result is still 0. Returning that would read as BOF_OK, so
  // BOF_INTERNAL takes its place.
  return m_status = result == 0 ? static_cast<LONG>(BOF_INTERNAL) : static_cast<LONG>(result);
}

// ---- save ----

LONG CBOFrameBaseInst::save(IStorage* storage, DWORD dataFlags, DWORD mode) {
  // The order matters: versions are calculated while the modify flags still show what changed, and
  // are stored before the data. adaptDataFlags then widens dataFlags, which saveData and
  // resetModifyFlags both use. The changed kinds are reset last, so a save that failed earlier
  // leaves them marked and the next save picks them up again.
  constexpr const char* fn = "CBOFrameBaseInst::save";
  if (badStatus(fn, "bad status")) return m_status;
  LONG code = calculateVersions(mode);
  if (code != BOF_OK) {
    traceInst(TRACE_ERROR, __LINE__, fn, "calculateVersions failed");
    return code;
  }
  if ((code = saveVersions(storage, mode)) != BOF_OK) {
    traceInst(TRACE_ERROR, __LINE__, fn, "saveVersions failed");
    return code;
  }
  if ((code = adaptDataFlags(dataFlags, mode)) != BOF_OK) {
    traceInst(TRACE_ERROR, __LINE__, fn, "adaptDataFlags failed");
    return code;
  }
  if ((code = saveData(dataFlags, mode, storage)) != BOF_OK) {
    traceInst(TRACE_ERROR, __LINE__, fn, "saveData failed");
    return code;
  }
  if ((code = resetModifyFlags(dataFlags, mode)) != BOF_OK) {
    traceInst(TRACE_ERROR, __LINE__, fn, "resetModifyFlags failed");
  }
  return code;
}

LONG CBOFrameBaseInst::calculateVersions(DWORD /*mode*/) {
  for (DWORD kind : kKindOrder) {
    if (isModifySet(kind)) calculateVersion(kind);
  }
  return BOF_OK;
}

// Adds to the request the parts of each kind that is both changed and in memory, so a change is
// not left out because the caller named only some of the data. A changed kind that is not loaded
// is skipped, as there is nothing to write.
LONG CBOFrameBaseInst::adaptDataFlags(DWORD& dataFlags, DWORD /*mode*/) {
  if ((dataFlags & DF_ALL) != 0) {
    const DWORD changed = changedKinds();
    // Runs in step with kKindOrder: entry i tells whether kind i is in memory. Adding or moving a
    // kind in one list needs the same change in the other.
    const bool inMemory[] = {isConfigurationLoaded(), isActivationLoaded(), isUnitLoaded(),
                             isActValLoaded(),        isCfgVarLoaded(),     isAlmCfgLoaded()};
    for (size_t i = 0; i < std::size(kKindOrder); ++i) {
      if (inMemory[i] && (changed & kKindOrder[i]) != 0) dataFlags |= loadMaskOf(kKindOrder[i]);
    }
  }
  // Set for every request, so after this step saveData and loadData take the storage handed to
  // them and do not ask the owner's context for one.
  dataFlags |= DF_STORAGE_GIVEN;
  return BOF_OK;
}

LONG CBOFrameBaseInst::resetModifyFlags(DWORD dataFlags, DWORD mode) {
  DWORD changed = changedKinds();
  // Loading at once is tested first and wins when both mode bits are set. It only adds kinds: one
  // is marked as changed when its whole load mask was requested. Keeping the changes leaves the
  // set untouched.
  if ((mode & kModeLoadAtOnce) != 0) {
    for (DWORD kind : kKindOrder) {
      if (hasAll(dataFlags, loadMaskOf(kind))) changed |= kind;
    }
  } else if ((mode & kModeKeepChanged) != 0) {
    return BOF_OK;
  } else {
    // Without a special mode only these four kinds are cleared. KIND_CFGVAR and KIND_ALMCFG stay
    // marked if they were, and unloadData then does not add their data to what it frees.
    changed &= ~(DWORD{KIND_CFG} | KIND_ACTIVATION | KIND_UNITS | KIND_SYSVAR);
  }
  setChangedKinds(changed);
  return BOF_OK;
}

// Writes one section by way of a member function, so opening, closing and error handling are the
// same for the configuration and the units. The section is closed even when the part fails, and a
// failed close counts as a write error, but the part's own code has precedence.
LONG CBOFrameBaseInst::savePart(FsTOStore& store, const char* name, const char* openFailed, const char* failed,
                                PartFn part) {
  constexpr const char* fn = "CBOFrameBaseInst::saveData";
  FsSecCl* section = store.openOrCreateSect(name, FS_OPEN_WRITE);
  if (section == nullptr) {
    traceInst(TRACE_ERROR, __LINE__, fn, "%s", openFailed);
    return BOF_OPEN_FAILED;
  }
  LONG code = (this->*part)(*section);
  if (store.CloseSect(section) != 0 && code == BOF_OK) code = BOF_WRITE_ERROR;
  if (code != BOF_OK) traceInst(TRACE_ERROR, __LINE__, fn, "%s", failed);
  return code;
}

LONG CBOFrameBaseInst::saveConstPart(FsTOStore& store) {
  constexpr const char* fn = "CBOFrameBaseInst::saveData";
  // Counterpart of arrangeSysVar(true), which runs in saveVarValPart after the values are written
  // and in the load helpers after reading. The call with false has to come before the table is
  // streamed. If it fails, the table is still written and the code is returned at the end.
  LONG code = isActValLoaded() ? arrangeSysVar(false) : BOF_OK;
  if (code != BOF_OK) traceInst(TRACE_ERROR, __LINE__, fn, "arrangeSysVar failed");
  FsSecCl* section = store.openOrCreateSect(kSectConst, FS_OPEN_WRITE);
  if (section == nullptr) {
    traceInst(TRACE_ERROR, __LINE__, fn, "openConst failed");
    return code != BOF_OK ? code : BOF_OPEN_FAILED;
  }
  // Cuts the section to nothing before streaming. Otherwise a table shorter than the stored one
  // would leave the end of the old one behind it.
  section->setSize(0);
  *section << static_cast<const StSyConstValTable&>(*m_constValTable);
  // Read before closing, because the section must not be used once CloseSect has been called for
  // it.
  const bool streamError = section->getError() != FS_SEC_OK;
  const bool closeFailed = store.CloseSect(section) != 0;
  if (streamError || closeFailed) {
    traceInst(TRACE_ERROR, __LINE__, fn, "saveConstValTable failed");
    if (code == BOF_OK) code = BOF_WRITE_ERROR;
  }
  return code;
}

LONG CBOFrameBaseInst::saveVarValPart(FsTOStore& store) {
  constexpr const char* fn = "CBOFrameBaseInst::saveData";
  FsSecCl* section = store.openOrCreateSect(kSectVarVal, FS_OPEN_WRITE);
  if (section == nullptr) {
    traceInst(TRACE_ERROR, __LINE__, fn, "openVarVal failed");
    return BOF_OPEN_FAILED;
  }
  LONG code = saveActVals(*section);
  if (store.CloseSect(section) != 0 && code == BOF_OK) code = BOF_WRITE_ERROR;
  if (code != BOF_OK) {
    traceInst(TRACE_ERROR, __LINE__, fn, "saveSysVar failed");
    return code;
  }
  // Undoes the arrangement made for saving, now that the values have been written. This relies on
  // saveData handling the constants before the values; in the reverse order the instance would
  // stay in the form meant for the storage.
  if (m_constValTable && (code = arrangeSysVar(true)) != BOF_OK) {
    traceInst(TRACE_ERROR, __LINE__, fn, "arrangeSysVar failed");
  }
  return code;
}

LONG CBOFrameBaseInst::saveData(DWORD dataFlags, DWORD /*mode*/, IStorage* storage) {
  constexpr const char* fn = "CBOFrameBaseInst::saveData";
  if (badStatus(fn, "status")) return m_status;
  LONG result = BOF_OK;
  CComPtr<IStorage> fetched;
  if ((dataFlags & DF_STORAGE_GIVEN) == 0) {
    const LONG code = getStorage(&fetched);
    if (code != BOF_OK && (code & 0xFFFF) != kNoStorageYet) return code;
    result = code;
    storage = fetched;
  }
  FsTOStore store(storage);
  // One failing part does not stop the others: each requested part is still tried, and the first
  // code other than BOF_OK is returned. If the configuration gives BOF_OPEN_FAILED and the units
  // BOF_WRITE_ERROR, the caller sees BOF_OPEN_FAILED.
  auto keepFirst = [&result](LONG code) {
    if (result == BOF_OK) result = code;
  };
  if ((dataFlags & DF_CFGHEAD) != 0) {
    // A part that was requested but is not in memory is an error and not a silent skip, since the
    // caller would otherwise believe the storage to be complete.
    if (isConfigurationLoaded() && m_status == BOF_OK) {
      keepFirst(savePart(store, kSectCfgHead, "openCfgHeader failed", "saveConfiguration failed",
                         &CBOFrameBaseInst::saveConfigurationPart));
    } else {
      traceInst(TRACE_ERROR, __LINE__, fn, "saveConfiguration requested but not possible");
      keepFirst(BOF_WRITE_ERROR);
    }
  }
  if ((dataFlags & DF_UNITS) != 0) {
    if (isUnitLoaded()) {
      keepFirst(savePart(store, kSectUnits, "openUnits failed", "saveUnit failed", &CBOFrameBaseInst::saveUnitPart));
    } else {
      traceInst(TRACE_ERROR, __LINE__, fn, "saveUnit requested but not possible");
      keepFirst(BOF_WRITE_ERROR);
    }
  }
  if ((dataFlags & DF_CONST) != 0) {
    if (m_constValTable) {
      keepFirst(saveConstPart(store));
    } else {
      traceInst(TRACE_ERROR, __LINE__, fn, "saveConstValTable requested but not possible");
      keepFirst(BOF_WRITE_ERROR);
    }
  }
  if ((dataFlags & DF_VARVAL) != 0) {
    if (isActValLoaded()) {
      keepFirst(saveVarValPart(store));
    } else {
      traceInst(TRACE_ERROR, __LINE__, fn, "saveSysVar requested but not possible");
      keepFirst(BOF_WRITE_ERROR);
    }
  }
  return result;
}

// ---- load ----

LONG CBOFrameBaseInst::load(IStorage* storage, DWORD dataFlags, DWORD mode) {
  // There are two ways through. A reinit rebuilds data without touching versions or modify flags.
  // The normal way reads the versions, starts with clean modify flags, frees what is in memory and
  // reads the data only if the mode asks for it at once; otherwise the parts come in with a later
  // loadData.
  constexpr const char* fn = "CBOFrameBaseInst::load";
  if (badStatus(fn, "bad status")) return m_status;
  setSysVarTabTimeCode(static_cast<USHORT>(getTimeCode()));
  if ((mode & kModeReinit) != 0) {
    LONG code = freeData(kDataDerivedReinit, mode);
    if (code == BOF_OK) code = loadData(kDataDerivedReinit, mode, nullptr);
    // The second pass only fills the gaps: loadData leaves alone what the first pass brought in
    // and gives the remaining parts their initial values, as DF_NO_STORAGE keeps it from reading.
    if (code == BOF_OK) code = loadData(DF_NO_STORAGE | kDataAllParts, mode, nullptr);
    if (code != BOF_OK) {
      traceInst(TRACE_ERROR, __LINE__, fn, "loadData failed");
      return code;
    }
    return m_status;
  }
  LONG code = loadVersions(storage, mode);
  if (code != BOF_OK) {
    traceInst(TRACE_ERROR, __LINE__, fn, "loadVersions failed");
    return code;
  }
  clearModifyFlags(kAllKinds);
  if ((code = adaptDataFlags(dataFlags, mode)) != BOF_OK) {
    traceInst(TRACE_ERROR, __LINE__, fn, "adaptDataFlags failed");
    return code;
  }
  if ((code = resetModifyFlags(dataFlags, mode)) != BOF_OK) {
    traceInst(TRACE_ERROR, __LINE__, fn, "resetModifyFlags failed");
    return code;
  }
  // The old data has to go before loadData, which skips each part that is already in memory;
  // without this the instance would keep its old values under the versions just read.
  if ((code = freeData(dataFlags, mode)) != BOF_OK) {
    traceInst(TRACE_ERROR, __LINE__, fn, "resetModifyFlags failed");
    return code;
  }
  if ((mode & kModeLoadAtOnce) == 0) return BOF_OK;
  dataFlags |= DF_STORAGE_GIVEN;
  // One flag out of DF_ALL is enough to load all parts, so a load at once does not leave the
  // instance with only some of them.
  if ((dataFlags & DF_ALL) != 0) dataFlags |= kDataAllParts;
  if ((code = loadData(dataFlags, mode, storage)) != BOF_OK) traceInst(TRACE_ERROR, __LINE__, fn, "loadData failed");
  return code;
}

bool CBOFrameBaseInst::isLoadNeeded(DWORD dataFlags) {
  // Only the low 24 bits can ask for a part. Flags with bits in the top byte alone, such as
  // 0x80000000, end here.
  if ((dataFlags & 0x00FFFFFF) == 0) return false;
  if ((dataFlags & DF_CFGHEAD) != 0 && !isConfigurationLoaded()) return true;
  if ((dataFlags & DF_ACTIVATION) != 0 && !isActivationLoaded()) return true;
  // Units, configuration variables and alarm configuration count only when their full mask is
  // requested, because their masks may share bits with other parts. A single shared bit must not
  // trigger a load on their behalf.
  if (hasAll(dataFlags, kLoadMaskUnits) && !isUnitLoaded()) return true;
  if ((dataFlags & DF_CONST) != 0 && !m_constValTable) return true;
  if ((dataFlags & DF_SYSVARTAB) != 0 && hasSysVars() && !isSysVarTabLoaded()) return true;
  if ((dataFlags & DF_VARVAL) != 0 && !isActValLoaded()) return true;
  if (hasAll(dataFlags, kLoadMaskCfgVar) && !isCfgVarLoaded()) return true;
  if (hasAll(dataFlags, kLoadMaskAlmCfg) && !isAlmCfgLoaded()) return true;
  return false;
}

LONG CBOFrameBaseInst::loadTypeData(DWORD dataFlags, DWORD mode) {
  constexpr const char* fn = "CBOFrameBaseInst::loadTypeData";
  if (badStatus(fn, "status")) return m_status;
  if (m_pBOFrameBaseType == nullptr) {
    traceInst(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseType is invalid");
    return m_status = BOF_NO_TYPE;
  }
  const LONG code = m_pBOFrameBaseType->loadData(dataFlags, mode);
  if (code != BOF_OK) {
    traceInst(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseType->loadData failed");
    return m_status = code;
  }
  // An instance without system variables of its own works with the type's table, so it has to be
  // fetched after the type has loaded it. Not getting it is an error that stays in m_status.
  if (!hasSysVars() && (dataFlags & DF_SYSVARTAB) != 0) {
    m_typeSysVarTab = m_pBOFrameBaseType->getSysVarTab();
    if (m_typeSysVarTab == nullptr) {
      traceInst(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseType->getSysVarTab failed");
      return m_status = BOF_NO_SYSVAR_TAB;
    }
  }
  return BOF_OK;
}

// Each load helper returns its errors through here. loadData ignores the helpers' return values
// and looks at m_status between the parts, so an error returned without this call would go
// unnoticed and the next part would be loaded.
LONG CBOFrameBaseInst::failPart(LONG code) {
  if (code != BOF_OK) m_status = code;
  return code;
}

LONG CBOFrameBaseInst::loadCfgHeadPart(FsTOStore* store) {
  constexpr const char* fn = "CBOFrameBaseInst::loadData";
  // No store means that there is nothing to read, and the configuration gets its initial values.
  // The other load helpers treat a null store the same way. In both branches a failure resets the
  // configuration, so no half-filled one is left behind.
  if (store == nullptr) {
    const LONG code = initConfiguration();
    if (code != BOF_OK) {
      traceInst(TRACE_ERROR, __LINE__, fn, "initConfiguration failed");
      resetConfiguration();
    }
    return failPart(code);
  }
  FsSecCl* section = store->openSectPtr(kSectCfgHead, 0);
  if (section == nullptr) {
    traceInst(TRACE_ERROR, __LINE__, fn, "openCfgHeader failed");
    return failPart(BOF_OPEN_FAILED);
  }
  const LONG code = loadConfiguration(*section);
  store->CloseSect(section);
  if (code != BOF_OK) {
    traceInst(TRACE_ERROR, __LINE__, fn, "loadConfiguration failed");
    resetConfiguration();
  }
  return failPart(code);
}

LONG CBOFrameBaseInst::loadUnitsPart(FsTOStore* store) {
  constexpr const char* fn = "CBOFrameBaseInst::loadData";
  LONG code = BOF_OK;
  if (store == nullptr) {
    if ((code = initUnit()) != BOF_OK) traceInst(TRACE_ERROR, __LINE__, fn, "initUnit failed");
  } else {
    FsSecCl* section = store->openSectPtr(kSectUnits, 0);
    if (section == nullptr) {
      traceInst(TRACE_ERROR, __LINE__, fn, "openUnits failed");
      return failPart(BOF_OPEN_FAILED);
    }
    code = loadUnit(*section);
    store->CloseSect(section);
    if (code != BOF_OK) traceInst(TRACE_ERROR, __LINE__, fn, "loadUnit failed");
  }
  // Shared by both branches. The return after a failed open does not need it, as nothing has been
  // read into the units by then.
  if (code != BOF_OK) clearUnits();
  return failPart(code);
}

LONG CBOFrameBaseInst::loadConstPart(FsTOStore* store) {
  constexpr const char* fn = "CBOFrameBaseInst::loadData";
  // Read into a local table first, so a stream error leaves m_constValTable empty and a half-read
  // table never becomes the instance's own.
  auto table = std::make_unique<CBOFrameConstValTable>();
  if (store != nullptr) {
    FsSecCl* section = store->openSectPtr(kSectConst, 0);
    if (section == nullptr) {
      traceInst(TRACE_ERROR, __LINE__, fn, "openConst failed");
      return failPart(BOF_OPEN_FAILED);
    }
    *section >> static_cast<StSyConstValTable&>(*table);
    const bool streamError = section->getError() != FS_SEC_OK;
    store->CloseSect(section);
    if (streamError) {
      traceInst(TRACE_ERROR, __LINE__, fn, "streamerror");
      return failPart(BOF_READ_ERROR);
    }
    // The member has to be set before arrangeSysVar and initSysVar run, since they take no table
    // as an argument. If either fails it is reset again, so the constants count as not loaded.
    m_constValTable = std::move(table);
    const LONG arranged = isActValLoaded() ? arrangeSysVar(true) : BOF_OK;
    if (arranged != BOF_OK) {
      traceInst(TRACE_ERROR, __LINE__, fn, "arrangeSysVar failed");
      m_constValTable.reset();
      return failPart(arranged);
    }
  } else {
    m_constValTable = std::move(table);
  }
  // Constants and values have to be joined once both are there, and the helper that comes second
  // does it. loadData takes the constants first, so it is mostly loadVarValPart; this branch
  // serves the case where the values were already in memory.
  if (isActValLoaded()) {
    const LONG code = initSysVar(store == nullptr);
    if (code != BOF_OK) {
      traceInst(TRACE_ERROR, __LINE__, fn, "initSysVar failed");
      m_constValTable.reset();
      return failPart(code);
    }
  }
  return BOF_OK;
}

LONG CBOFrameBaseInst::loadSysVarTabPart() {
  if (!hasSysVars() || isSysVarTabLoaded()) return BOF_OK;
  // The variable values load the table without the table's own flag (the configuration
  // variables' mask lacks it), so the type's table, which it needs, may not be loaded yet.
  if (m_pBOFrameBaseType != nullptr && m_pBOFrameBaseType->getSysVarTab() == nullptr) {
    m_pBOFrameBaseType->loadData(DF_SYSVARTAB, 0);
  }
  // The type's table, read once, serves until this instance changes its own.
  if (auto shared = m_pBOFrameBaseType != nullptr ? m_pBOFrameBaseType->getInstSysVarTab() : nullptr) {
    // The table is held together with the type, so this instance does not read the description
    // file. Only when the type has none to share is the section read below.
    shareSysVarTab(std::move(shared));
    return BOF_OK;
  }
  return failPart(readOwnSysVarTab());
}

LONG CBOFrameBaseInst::readOwnSysVarTab() {
  constexpr const char* fn = "CBOFrameBaseInst::loadData";
  // The table comes from the type's description file and not from the object's storage, which is
  // why this helper takes no store.
  FsSecCl* section = m_dscFile != nullptr ? m_dscFile->getSect(kSectSymb, 0) : nullptr;
  if (section == nullptr) {
    traceInst(TRACE_ERROR, __LINE__, fn, "openSys failed");
    return BOF_OPEN_FAILED;
  }
  const LONG code = loadSysVarTab(*section);
  static_cast<void>(m_dscFile->closeSect(kSectSymb));  // read only: closing loses nothing
  if (code != BOF_OK) {
    traceInst(TRACE_ERROR, __LINE__, fn, "loadSysVarTab failed");
    freeSysVarTab();
  }
  return code;
}

LONG CBOFrameBaseInst::loadVarValPart(FsTOStore* store) {
  constexpr const char* fn = "CBOFrameBaseInst::loadData";
  // The values need the variable table, so it is brought in first, even if the caller did not ask
  // for it. Its error is already in m_status and needs no failPart here.
  LONG code = loadSysVarTabPart();
  if (code != BOF_OK) return code;
  if (store != nullptr) {
    FsSecCl* section = store->openSectPtr(kSectVarVal, 0);
    if (section == nullptr) {
      traceInst(TRACE_ERROR, __LINE__, fn, "openVarVal failed");
      return failPart(BOF_OPEN_FAILED);
    }
    code = loadActVals(*section);
    store->CloseSect(section);
    if (code != BOF_OK) {
      traceInst(TRACE_ERROR, __LINE__, fn, "loadVarVal failed");
      clearActVals();
      return failPart(code);
    }
    // Without the constants the values cannot be joined yet. loadConstPart makes up for it when it
    // finds the values in memory.
    if (!m_constValTable) return BOF_OK;
    if ((code = arrangeSysVar(true)) != BOF_OK) {
      traceInst(TRACE_ERROR, __LINE__, fn, "arrangeSysVar failed");
      clearActVals();
      return failPart(code);
    }
  }
  // The argument tells initSysVar whether the values start from nothing: true without a store,
  // false when they have just been read. A failure clears the values, so they do not count as
  // loaded.
  if (m_constValTable && (code = initSysVar(store == nullptr)) != BOF_OK) {
    traceInst(TRACE_ERROR, __LINE__, fn, "initSysVar failed");
    clearActVals();
    return failPart(code);
  }
  return BOF_OK;
}

// Brings in the requested parts that are not in memory yet, so calling it again for loaded parts
// does no harm. The type's data comes first because the instance's parts build on it.
LONG CBOFrameBaseInst::loadData(DWORD dataFlags, DWORD mode, IStorage* storage) {
  constexpr const char* fn = "CBOFrameBaseInst::loadData";
  if (badStatus(fn, "status")) return m_status;
  LONG code = loadTypeData(dataFlags, mode);
  if (code != BOF_OK) {
    traceInst(TRACE_ERROR, __LINE__, fn, "loadTypeData failed");
    return m_status = code;
  }
  if (!isLoadNeeded(dataFlags)) {
    traceInst(TRACE_NOTE, __LINE__, fn, "nothing to load");
    return m_status;
  }
  CComPtr<IStorage> fetched;
  // With neither flag set the storage argument is ignored and the owner's context is asked.
  // DF_NO_STORAGE wins if both flags are set. Whenever storage is null afterwards, no store is
  // built and the parts take their initial values.
  if ((dataFlags & (DF_NO_STORAGE | DF_STORAGE_GIVEN)) == 0) {
    code = getStorage(&fetched);
    if (code != BOF_OK && (code & 0xFFFF) != kNoStorageYet) return code;
    storage = fetched;
  } else if ((dataFlags & DF_NO_STORAGE) != 0) {
    storage = nullptr;
  }
  std::unique_ptr<FsTOStore> store = storage != nullptr ? std::make_unique<FsTOStore>(storage) : nullptr;
  // The order is fixed: configuration, units, constants, variable table, values. Each step runs
  // only while m_status is BOF_OK, so the first error ends the sequence and is what the caller
  // gets.
  if ((dataFlags & DF_CFGHEAD) != 0 && !isConfigurationLoaded()) loadCfgHeadPart(store.get());
  if (m_status == BOF_OK && (dataFlags & DF_UNITS) != 0 && !isUnitLoaded()) loadUnitsPart(store.get());
  if (m_status == BOF_OK && (dataFlags & DF_CONST) != 0 && !m_constValTable) loadConstPart(store.get());
  if (m_status == BOF_OK && (dataFlags & DF_SYSVARTAB) != 0) loadSysVarTabPart();
  if (m_status == BOF_OK && (dataFlags & DF_VARVAL) != 0 && !isActValLoaded()) loadVarValPart(store.get());
  return m_status;
}

// ---- free ----

LONG CBOFrameBaseInst::freeData(DWORD dataFlags, DWORD /*mode*/) {
  if (badStatus("CBOFrameBaseInst::freeData", "bad status")) return m_status;
  if ((dataFlags & DF_CFGHEAD) != 0 && isConfigurationLoaded()) resetConfiguration();
  if ((dataFlags & DF_ACTIVATION) != 0 && isActivationLoaded()) freeActivation();
  // Needs the full mask, as in isLoadNeeded: a request that shares only one bit with the units
  // must not throw them away.
  if (hasAll(dataFlags, kLoadMaskUnits) && isUnitLoaded()) clearUnits();
  if ((dataFlags & DF_CONST) != 0) m_constValTable.reset();
  if ((dataFlags & DF_SYSVARTAB) != 0) {
    if (hasSysVars() && isSysVarTabLoaded()) freeSysVarTab();
    // Runs for instances without system variables too, for which the condition above is false. The
    // pointer to the type's table is then dropped, and loadTypeData fetches it again when needed.
    CBOFrameInstVarCont::freeSysVarTab();
    m_typeSysVarTab = nullptr;
  }
  if ((dataFlags & DF_VARVAL) != 0 && isActValLoaded()) clearActVals();
  if (hasAll(dataFlags, kLoadMaskCfgVar) && isCfgVarLoaded()) freeCfgVar();
  if (hasAll(dataFlags, kLoadMaskAlmCfg) && isAlmCfgLoaded()) freeAlmCfg();
  return BOF_OK;
}

void CBOFrameBaseInst::reloadInitial() {
  // The reset goes on whatever these answer: its own result comes from the steps after them.
  static_cast<void>(freeData(kDataAllParts, 0));
  static_cast<void>(loadData(DF_NO_STORAGE | kDataAllParts, 0, nullptr));
}

LONG CBOFrameBaseInst::unloadData(DWORD dataFlags, DWORD /*mode*/) {
  if (badStatus("CBOFrameBaseInst::unloadData", "bad status")) return m_status;
  // Adds to the request whatever can be read again without loss. The values and the configuration
  // variables are kept back if their own kind, the configuration or the units changed; the alarm
  // configuration depends on its own kind alone.
  if ((dataFlags & DF_ALL) != 0) {
    const DWORD changed = changedKinds();
    if ((changed & (KIND_CFG | KIND_UNITS | KIND_SYSVAR)) == 0) {
      if (hasSysVars() && isSysVarTabLoaded() && sysVarTab() != nullptr) {
        // Has to happen before freeData drops the table, since the mark is read from it. Only the
        // low 16 bits are kept: a mark of 0x00012345 is stored as 0x2345.
        setSysVarTabTimeCode(static_cast<USHORT>(sysVarTabChangeMark() & 0xFFFF));
      }
      dataFlags |= kLoadMaskSysVar;
    }
    if ((changed & (KIND_CFG | KIND_UNITS | KIND_CFGVAR)) == 0) dataFlags |= kLoadMaskCfgVar;
    if ((changed & KIND_ALMCFG) == 0) dataFlags |= kLoadMaskAlmCfg;
  }
  return freeData(dataFlags, 0);
}

void CBOFrameBaseInst::freeSysVarTab() { CBOFrameInstVarCont::freeSysVarTab(); }

LONG CBOFrameBaseInst::loadSysVarTab(FsSecCl& s) {
  // Reading the instance's table needs the type's table. The code is only returned here; it
  // reaches m_status through loadSysVarTabPart.
  if (m_pBOFrameBaseType == nullptr || m_pBOFrameBaseType->getSysVarTab() == nullptr) {
    traceInst(TRACE_ERROR, __LINE__, "CBOFrameBaseInst::loadSysVarTab", "getSysVarTab failed");
    return BOF_INTERNAL;
  }
  return CBOFrameInstVarCont::loadSysVarTab(s);
}

// ---- versions ----

CVersionStamp CBOFrameBaseInst::getVersion(DWORD kind, DWORD versionFlags) {
  constexpr const char* fn = "CBOFrameBaseInst::getVersion";
  if (badStatus(fn, "bad status")) return g_stampInvalid;
  // Takes exactly one kind, unlike calculateVersion below, which takes a set of bits. KIND_CFG and
  // KIND_UNITS combined match no case and give g_stampInvalid.
  switch (kind) {
    case KIND_CFG: return getConfigurationVersion(versionFlags);
    case KIND_UNITS: return getUnitVersion(versionFlags);
    case KIND_SYSVAR: return getSysVarVersion(versionFlags);
    case KIND_CFGVAR: return getCfgVarVersion(versionFlags);
    case KIND_ALMCFG: return getAlmCfgVersion(versionFlags);
    case KIND_ACTIVATION: return getActivationVersion(versionFlags);
    case KIND_HMI: return getHMIVersion(versionFlags);
    default:
      traceInst(TRACE_ERROR, __LINE__, fn, "invalid version type");
      return g_stampInvalid;
  }
}

void CBOFrameBaseInst::onChangedVersion(DWORD kind, DWORD versionFlags) {
  constexpr const char* fn = "CBOFrameBaseInst::onChangedVersion";
  if (badStatus(fn, "bad status")) return;
  if (m_pBOFrameInst == nullptr) {
    traceInst(TRACE_ERROR, __LINE__, fn, "m_pBOFrameInst is invalid");
    return;
  }
  m_pBOFrameInst->onChangedVersion(kind, versionFlags);
}

void CBOFrameBaseInst::calculateVersion(DWORD kinds) {
  badStatus("CBOFrameBaseInst::calculateVersion", "bad status");
  // The sequence follows kKindOrder. KIND_HMI has no calculation here, although getVersion can
  // return its stamp.
  if ((kinds & KIND_CFG) != 0) calculateConfigurationVersion();
  if ((kinds & KIND_ACTIVATION) != 0) calculateActivationVersion();
  if ((kinds & KIND_UNITS) != 0) calculateUnitVersion();
  if ((kinds & KIND_SYSVAR) != 0) calculateSysVarVersion();
  if ((kinds & KIND_CFGVAR) != 0) calculateCfgVarVersion();
  if ((kinds & KIND_ALMCFG) != 0) calculateAlmCfgVersion();
}

// Bit 0 means switched off, so flags of 0 stand for tracking on. The other bits of m_flags are
// left as they are when it is switched.
bool CBOFrameBaseInst::getVersionTracking() const { return (m_flags & 1) == 0; }

void CBOFrameBaseInst::setVersionTracking(bool on) {
  if (on) {
    m_flags &= ~1u;
  } else {
    m_flags |= 1u;
  }
}

void CBOFrameBaseInst::calculateConfigurationVersion() {
  if (!getVersionTracking()) return;
  CBOFrameInstVarCont::calculateConfigurationVersion();
  // The owner is told only if the modify flag is still set after the calculation. Clearing it
  // afterwards keeps a second calculation from reporting the same change again.
  if (isModifySet(KIND_CFG)) {
    onChangedVersion(KIND_CFG, kVfSnapshot);
    clearModifyFlags(KIND_CFG);
  }
}

void CBOFrameBaseInst::changeConfigurationVersion(DWORD versionFlags) {
  if (!getVersionTracking()) return;
  // The stamp is changed before the owner is told, so an owner that asks for the version during
  // the call gets the new one. The unit and system variable versions keep the same order.
  CBOFrameInstVarCont::changeConfigurationVersion(versionFlags);
  onChangedVersion(KIND_CFG, versionFlags | kVfChanged);
}

void CBOFrameBaseInst::setConfigurationVersion(const QVX_VersionStamp& stamp, DWORD versionFlags) {
  // Setting a given stamp does not depend on version tracking, unlike the change methods: tracking
  // stops new stamps from being made, but a stamp being restored must still arrive. The owner is
  // told in either case.
  CBOFrameInstVarCont::setConfigurationVersion(stamp, versionFlags);
  onChangedVersion(KIND_CFG, versionFlags | kVfChanged);
}

CVersionStamp CBOFrameBaseInst::getConfigurationVersion(DWORD versionFlags) {
  return CBOFrameInstVarCont::getConfigurationVersion(versionFlags);
}

void CBOFrameBaseInst::changeUnitVersion(DWORD versionFlags) {
  if (!getVersionTracking()) return;
  CBOFrameInstVarCont::changeUnitVersion(versionFlags);
  onChangedVersion(KIND_UNITS, versionFlags | kVfChanged);
}

void CBOFrameBaseInst::setUnitVersion(const QVX_VersionStamp& stamp, DWORD versionFlags) {
  CBOFrameInstVarCont::setUnitVersion(stamp, versionFlags);
  onChangedVersion(KIND_UNITS, versionFlags | kVfChanged);
}

CVersionStamp CBOFrameBaseInst::getUnitVersion(DWORD versionFlags) {
  return CBOFrameInstVarCont::getUnitVersion(versionFlags);
}

void CBOFrameBaseInst::changeSysVarVersion(DWORD versionFlags) {
  if (!getVersionTracking()) return;
  CBOFrameInstVarCont::changeSysVarVersion(versionFlags);
  onChangedVersion(KIND_SYSVAR, versionFlags | kVfChanged);
}

void CBOFrameBaseInst::setSysVarVersion(const QVX_VersionStamp& stamp, DWORD versionFlags) {
  CBOFrameInstVarCont::setSysVarVersion(stamp, versionFlags);
  onChangedVersion(KIND_SYSVAR, versionFlags | kVfChanged);
}

CVersionStamp CBOFrameBaseInst::getSysVarVersion(DWORD versionFlags) {
  return CBOFrameInstVarCont::getSysVarVersion(versionFlags);
}

// ---- snapshots ----

LONG CBOFrameBaseInst::createVersionSnapshot(DWORD flags, std::unique_ptr<CVersionSnapshot>* snapshot) {
  if (snapshot == nullptr) return BOF_NULL_POINTER;
  // Emptied first, so the caller does not keep an old snapshot when creating the new one fails.
  snapshot->reset();
  std::unique_ptr<CVersionSnapshot> taken(new (std::nothrow) CVersionSnapshot(flags));
  if (!taken) {
    traceInst(TRACE_ERROR, __LINE__, "CBOFrameBaseInst::createVersionSnapshot", "error create snapshot object");
    return BOF_INTERNAL;
  }
  // Only these three kinds are recorded, with the same version flags that compareVersionSnapshot
  // uses to read the current stamps. With different flags the two sides might not be comparable.
  taken->add(getConfigurationVersion(kVfSnapshot), KIND_CFG);
  taken->add(getUnitVersion(kVfSnapshot), KIND_UNITS);
  taken->add(getSysVarVersion(kVfSnapshot), KIND_SYSVAR);
  *snapshot = std::move(taken);
  return BOF_OK;
}

LONG CBOFrameBaseInst::compareVersionSnapshot(DWORD flags, const CVersionSnapshot* snapshot) {
  constexpr const char* fn = "CBOFrameBaseInst::compareVersionSnapshot";
  if (snapshot == nullptr) {
    traceInst(TRACE_ERROR, __LINE__, fn, "error no snapshot object");
    return BOF_INTERNAL;
  }
  if (m_pBOFrameInst == nullptr) {
    traceInst(TRACE_ERROR, __LINE__, fn, "m_pBOFrameInst is invalid");
    return BOF_INTERNAL;
  }
  IBOFrameInstOwner& owner = *m_pBOFrameInst;
  // Bit 0x8 sends its two notifications without comparing anything, and before the kinds are
  // looked at.
  if ((flags & 0x8) != 0) {
    owner.notify(kNotifyStructure);
    owner.notify(kNotifyCfgVarChanged);
  }
  // Compares one kind, tells the host when it changed, then drops the value jobs.
  auto compareKind = [&](DWORD kind, const CVersionStamp& now, std::initializer_list<DWORD> codes) -> LONG {
    if (!snapshot->isEqual(now, kind)) {
      for (DWORD code : codes) owner.notify(code);
    }
    // Runs whether or not the stamp changed. A result other than BOF_OK ends the comparison, so
    // the kinds after it are neither compared nor reported.
    return static_cast<LONG>(owner.removeAllAsyncServices());
  };
  LONG code = BOF_OK;
  // Bit 0x1 compares the configuration, bit 0x2 the configuration and the units, bit 0x4 the
  // system variables. Flags 0x2 thus check two kinds, and flags 0x5 check the configuration and
  // the system variables but not the units.
  if ((flags & 0x3) != 0 &&
      (code = compareKind(KIND_CFG, getConfigurationVersion(kVfSnapshot), {kNotifyCfgChanged})) != BOF_OK) {
    return code;
  }
  if ((flags & 0x2) != 0 &&
      (code = compareKind(KIND_UNITS, getUnitVersion(kVfSnapshot), {kNotifyUnitsChanged})) != BOF_OK) {
    return code;
  }
  if ((flags & 0x4) != 0) {
    code = compareKind(KIND_SYSVAR, getSysVarVersion(kVfSnapshot), {kNotifySysVarChanged, kNotifySysVarValues});
  }
  return code;
}

LONG CBOFrameBaseInst::restoreUnusedVerStamps(DWORD flags, const CVersionSnapshot* snapshot) {
  if (snapshot == nullptr) {
    traceInst(TRACE_ERROR, __LINE__, "CBOFrameBaseInst::restoreUnusedVerStamps", "error no snapshot object");
    return BOF_INTERNAL;
  }
  LONG result = BOF_OK;
  auto restoreKind = [&](DWORD kind, void (CBOFrameBaseInst::*set)(const QVX_VersionStamp&, DWORD)) {
    QVX_VersionStamp stamp{};
    const LONG code = snapshot->restore(kind, stamp);
    if (code != BOF_OK) {
      // The first missing kind decides the result, but the other kinds are still restored.
      if (result == BOF_OK) result = code;
      return;
    }
    (this->*set)(stamp, kVfSnapshot);
  };
  // The exact reverse of the bits in compareVersionSnapshot: a kind that is compared there keeps
  // its new stamp, the others get the old one back. With flags 0x2 only the system variables are
  // restored, with 0x4 the configuration and the units. The two methods have to be changed
  // together.
  if ((flags & 0x3) == 0) restoreKind(KIND_CFG, &CBOFrameBaseInst::setConfigurationVersion);
  if ((flags & 0x2) == 0) restoreKind(KIND_UNITS, &CBOFrameBaseInst::setUnitVersion);
  if ((flags & 0x4) == 0) restoreKind(KIND_SYSVAR, &CBOFrameBaseInst::setSysVarVersion);
  return result;
}

// ---- unit and default-value services of the instance variable container ----

namespace {
// Gives null if the object's actual class does not derive from CBOInstVarCont, so each service
// below has to check the result before using it.
CBOInstVarCont* instVarCont(CBOFrameBaseInst* self) { return dynamic_cast<CBOInstVarCont*>(self); }
}  // namespace

LONG CBOFrameBaseInst::currentUnitOf(LONG physGr) {
  CBOInstVarCont* cont = instVarCont(this);
  // The result is a unit and not a status, so a missing container shows as -1 here, while the
  // services below answer BOF_NOT_SUPPORTED.
  return cont != nullptr ? cont->getCurrentUnit(physGr) : -1;
}

LONG CBOFrameBaseInst::changeCurrentUnit(LONG physGr, LONG unit) {
  CBOInstVarCont* cont = instVarCont(this);
  return cont != nullptr ? cont->setCurrentUnit(physGr, unit) : BOF_NOT_SUPPORTED;
}

LONG CBOFrameBaseInst::unitConversions(UnitConvList& list) {
  CBOInstVarCont* cont = instVarCont(this);
  return cont != nullptr ? cont->getUnitTable(list) : BOF_NOT_SUPPORTED;
}

LONG CBOFrameBaseInst::currentUnitTable(CurrentUnitMap& units) {
  CBOInstVarCont* cont = instVarCont(this);
  return cont != nullptr ? cont->getCurrentUnits(units) : BOF_NOT_SUPPORTED;
}

LONG CBOFrameBaseInst::convertUnitValue(VARIANT& value, LONG from, LONG to) {
  CBOInstVarCont* cont = instVarCont(this);
  return cont != nullptr ? cont->convertVal(value, from, to) : BOF_NOT_SUPPORTED;
}

LONG CBOFrameBaseInst::writeSysVarDefaults(FsSecData& s) {
  CBOInstVarCont* cont = instVarCont(this);
  return cont != nullptr ? cont->writeSysVarDefVals(s) : BOF_NOT_SUPPORTED;
}
