// The frame instance's version stamps and consistency entries: entry names, the reaction to a
// changed version, the recalculation of versions, and the host's IMC_InternalObjVersion and
// IMC_InternalConsistency with buildConsistencyEntries.
#include <cstring>
#include <string>

#include "base/cm/msg_handler.h"
#include "base/progress/progress_helper.h"
#include "bo/boframe/frame/frame_inst.h"
#include "co/trace/diagnostics.h"
#include "hostif/protection.h"
#include "onl/YDBservice/config_to_stream.h"

namespace {

// The message that reports inconsistent version entries.
constexpr DWORD kMsgInconsistentEntries = 6098;

// Pairs a version kind with its runtime-database type. The table built from it decides which kinds
// count as data, which type an online stamp has and which entry names are built, so a new row
// affects all three.
struct KindYDB {
  DWORD kind;
  BYTE type;
};
// Runtime-database types of the online data stamps.
constexpr KindYDB kDataStampTypes[] = {
    {KIND_CFG, YDB_CFG_HEADER},    {KIND_UNITS, YDB_UNITS},   {KIND_SYSVAR, YDB_SYSVAR},
    {KIND_CFGVAR, YDB_CFGVAR},     {KIND_ALMCFG, YDB_ALMCFG}, {KIND_ACTIVATION, YDB_ACTIVATION},
};

// True only for a single kind that has a row in the table. A combination of kinds matches none,
// and KIND_HMI has no row either.
bool isDataKind(DWORD kind) {
  for (const KindYDB& k : kDataStampTypes)
    if (k.kind == kind) return true;
  return false;
}

// The YDB type of an online stamp; 0 when the combination has no entry.
BYTE onlineYDBType(DWORD kind, DWORD versionFlags) {
  // VF_DATA is tested first and wins when VF_STRUCT is set as well. KIND_CFGVAR with both flags
  // therefore gives YDB_CFGVAR and not YDB_CFGVAR_STRUCT.
  if ((versionFlags & VF_DATA) != 0) {
    for (const KindYDB& k : kDataStampTypes)
      if (k.kind == kind) return k.type;
    return 0;
  }
  if ((versionFlags & VF_STRUCT) != 0 && kind == KIND_CFGVAR) return YDB_CFGVAR_STRUCT;
  return 0;
}

// Rejects the two patterns that cannot be real stamps: all bytes 0x00 and all bytes 0xFF. A single
// differing byte is enough for a stamp to pass.
bool isNullOrInvalid(const QVX_VersionStamp& stamp) {
  static constexpr BYTE kZeros[sizeof(QVX_VersionStamp)] = {};
  BYTE ones[sizeof(QVX_VersionStamp)];
  std::memset(ones, 0xFF, sizeof ones);
  return std::memcmp(&stamp, kZeros, sizeof stamp) == 0 || std::memcmp(&stamp, ones, sizeof stamp) == 0;
}

}  // namespace

// ---- entry names ----

std::vector<CBOFrameInst::OnlineEntryName> CBOFrameInst::buildOnlineEntryNames() {
  // Yields seven entries, six from the table and one for the structure stamp, which has no row
  // there. entryName searches this list by type.
  std::vector<OnlineEntryName> names;
  auto add = [&names](BYTE type) {
    ConfigTOStream stream;
    stream.setYDBType(type);
    String path;
    String name;
    // If there is no path for the type, the entry is still added with an empty name. entryName can
    // then report a missing path instead of an unknown type.
    if (stream.getabsRTpathTemplate(path)) {
      name = "ONL_YDB:";
      name += path;
    }
    names.push_back({type, name});
  };
  for (const KindYDB& k : kDataStampTypes) add(k.type);
  add(YDB_CFGVAR_STRUCT);
  return names;
}

DWORD CBOFrameInst::entryName(const char* function, DWORD kind, DWORD versionFlags, bool offlineSysVarSilent,
                              const char*& name, bool& none) {
  // Both outputs are preset, so on an error name is a valid empty string. On success it may point
  // into m_onlineEntryNames, so it must not be kept beyond a change of that list.
  name = "";
  none = false;
  const bool online = (versionFlags & VF_ONLINE) != 0;
  const bool offline = (versionFlags & VF_OFFLINE) != 0;
  // With offlineSysVarSilent, any offline flag leads here, even next to VF_ONLINE. Without it the
  // flags must be offline alone, and the two together end in the error at the bottom.
  if (offline && (offlineSysVarSilent || !online)) {
    // The silent mode accepts VF_STRUCT beside VF_DATA, while the strict mode takes data alone.
    const bool dataOnly = (versionFlags & VF_DATA) != 0 && (offlineSysVarSilent || (versionFlags & VF_STRUCT) == 0);
    // Offline system variables have no entry of their own. That is a normal result with code 0,
    // and none tells the caller to stop without an error.
    if (dataOnly && offlineSysVarSilent && kind == KIND_SYSVAR) {
      none = true;
      return 0;
    }
    if (dataOnly && kind == KIND_HMI) {
      name = kHmiStampEntry;
      return 0;
    }
  } else if (online && !offline) {
    const BYTE type = onlineYDBType(kind, versionFlags);
    for (const OnlineEntryName& entry : m_onlineEntryNames) {
      // Type 0 means that the flags and the kind have no online entry. It must match nothing, so
      // the loop runs out and the error below is returned.
      if (type == 0 || entry.type != type) continue;
      if (entry.name.length() == 0) {
        traceObj(TRACE_ERROR, __LINE__, function, "getTOabsRTpathTemplate failed");
        return kInstInternal;
      }
      name = entry.name.chars();
      return 0;
    }
  }
  // Reached when neither side is given, when both are given in strict mode, when an offline kind
  // has no name, or when no online type fits.
  traceObj(TRACE_ERROR, __LINE__, function, "invalid version type");
  return kInstInternal;
}

String CBOFrameInst::getConsistencyEntryName(DWORD kind, DWORD versionFlags) {
  constexpr const char* fn = "CBOFrameInst::getConsistencyEntryName";
  if (!m_pBOFrameBaseInst) {
    traceObj(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseInst is invalid");
    return String();
  }
  // Names exist for versions only, so a signature flag is refused even if VF_VERSION is set too.
  if ((versionFlags & VF_VERSION) == 0 || (versionFlags & VF_SIGNATURE) != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "invalid version type");
    return String();
  }
  const char* name = "";
  bool none = false;
  // The result needs no test: on an error name is still "", so the caller gets an empty string,
  // the same as from the returns above.
  entryName(fn, kind, versionFlags, false, name, none);
  return String(name);
}

DWORD CBOFrameInst::onChangedVersion(DWORD kind, DWORD versionFlags) {
  constexpr const char* fn = "CBOFrameInst::onChangedVersion";
  if (!m_pBOFrameBaseInst) {
    traceObj(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseInst is invalid");
    return kInstInternal;
  }
  // A proxy has no entry to adjust, so it succeeds before the flags are even looked at.
  if (isProxy()) return 0;
  if ((versionFlags & VF_VERSION) == 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "invalid version type");
    return kInstInternal;
  }
  const char* name = "";
  bool none = false;
  if (const DWORD code = entryName(fn, kind, versionFlags, true, name, none); code != 0) return code;
  // Nothing to adjust for offline system variables, and calling on with the empty name would
  // address no entry.
  if (none) return 0;
  // The new stamp is read back from the data, so the version has to be stored there before this
  // method is called.
  const QVX_VersionStamp stamp = m_pBOFrameBaseInst->getVersion(kind, versionFlags);
  const FILETIME noTime{};
  const DWORD ret = adjustConsistencyEntry(name, &stamp, &noTime);
  if (ret != 0) traceObj(TRACE_ERROR, __LINE__, fn, "adjustConsistencyEntry failed");
  return ret;
}

// ---- versions ----

DWORD CBOFrameInst::calculateVersion(DWORD kinds) {
  // Recalculates the versions of the given kinds, a bit mask, after loading what they need. It
  // tests the data pointer itself, since calculateContainerVersion lets its gate skip that test.
  constexpr const char* fn = "CBOFrameInst::calculateVersion";
  if (!m_pBOFrameBaseInst) {
    traceObj(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseInst is invalid");
    return kInstInternal;
  }
  CBOFrameBaseInst& data = *m_pBOFrameBaseInst;
  const struct {
    DWORD kind;
    bool loaded;
    DWORD mask;
  } needs[] = {
      {KIND_CFG, data.isConfigurationLoaded(), kLoadMaskCfg},
      {KIND_ACTIVATION, data.isActivationLoaded(), kLoadMaskActivation},
      {KIND_UNITS, data.isUnitLoaded(), kLoadMaskUnits},
      {KIND_SYSVAR, data.isActValLoaded(), kLoadMaskSysVar},
      {KIND_CFGVAR, data.isCfgVarLoaded(), kLoadMaskCfgVar},
      {KIND_ALMCFG, data.isAlmCfgLoaded(), kLoadMaskAlmCfg},
  };
  DWORD flags = 0;
  // Collects the masks of parts that are both asked for and not yet loaded. KIND_CFG | KIND_UNITS
  // with the units already loaded gives kLoadMaskCfg alone, so loaded data is not requested again.
  for (const auto& need : needs)
    if ((kinds & need.kind) != 0 && !need.loaded) flags |= need.mask;
  if (const LONG code = data.loadData(flags, 0, nullptr); code != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "loadData failed - dwRet = 0x%08X", static_cast<unsigned>(code));
    return static_cast<DWORD>(code);
  }
  data.calculateVersion(kinds);
  return 0;
}

// ---- consistency entries ----

DWORD CBOFrameInst::checkConsistencyEntriesAndCount() {
  // Checks the entries first and their number second, and returns the first error. The count
  // matters only once the entries themselves have passed.
  constexpr const char* fn = "CBOFrameInst::checkConsistencyEntriesAndCount";
  if (const DWORD code = checkConsistencyEntries(); code != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error calling checkConsistencyEntries");
    return code;
  }
  std::vector<String> entries;
  if (const DWORD code = getLocalConsEntryList(entries); code != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error calling getLocalConsEntryList");
    return code;
  }
  // The numbers must be equal, so a surplus entry fails just as a missing one does.
  if (entries.size() != getConsistencyEntryCount()) {
    traceObj(TRACE_ERROR, __LINE__, fn, "invalid count of consistency entries");
    return kInvalidConsEntryCount;
  }
  return 0;
}

DWORD CBOFrameInst::removeConsistencyEntries() {
  constexpr const char* fn = "CBOFrameInst::removeConsistencyEntries";
  // A failure of the base class is traced but does not stop the method; the code returned is that
  // of the recalculation alone.
  if (CSharedBaseObject::removeConsistencyEntries() != 0)
    traceObj(TRACE_ERROR, __LINE__, fn, "error calling CSharedBaseObject::removeConsistencyEntries");
  const DWORD ret = recalculateConsistencyEntries();
  if (ret != 0) traceObj(TRACE_ERROR, __LINE__, fn, "error calling recalculateConsistencyEntries");
  return ret;
}

// Runs the steps between two snapshots of the version list and marks the instance as modified only
// if they differ. Rebuilding entries with the same versions therefore leaves it unmodified.
template <class Steps>
bool CBOFrameInst::compareVersionsAround(const char* function, Steps steps) {
  BOVersionList before;
  if (getVersionList(before) != 0) traceObj(TRACE_ERROR, __LINE__, function, "getVersionList failed");
  // Steps that return false end the comparison: no second list is fetched and no GA_Modify is
  // recorded.
  if (!steps()) return false;
  BOVersionList after;
  if (getVersionList(after) != 0) traceObj(TRACE_ERROR, __LINE__, function, "getVersionList failed");
  if (before != after) doAction(GA_Modify);
  return true;
}

// ---- IMC_InternalObjVersion ----

STDMETHODIMP CBOFrameInst::setHeaderVersion(DWORD dwProtect, DWORD dwKind, DWORD dwFlags, QVX_VersionStamp stamp,
                                            DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::setHeaderVersion";
  const ComFrame<Gate> frame{.function = fn,
                             .result = pdwRet,
                             .gate = {.token = dwProtect, .rule = TokenRule::ObjectOnly, .action = GA_Modify}};
  return comFrame(this, frame, [&]() -> HRESULT {
    // Tested before the switch, so a null or invalid stamp never reaches the stored versions.
    if (isNullOrInvalid(stamp)) {
      traceObj(TRACE_ERROR, __LINE__, fn, "invalid version");
      *pdwRet = kRetInvalidVersion;
      return S_OK;
    }
    CBOFrameBaseInst& data = *m_pBOFrameBaseInst;
    // Exactly one kind is accepted per call. A mask of several kinds matches no case and gives
    // kRetInvalidVersionType.
    switch (dwKind) {
      case KIND_CFG: data.setConfigurationVersion(stamp, dwFlags); break;
      case KIND_UNITS: data.setUnitVersion(stamp, dwFlags); break;
      case KIND_SYSVAR: data.setSysVarVersion(stamp, dwFlags); break;
      case KIND_CFGVAR: data.setCfgVarVersion(stamp, dwFlags); break;
      case KIND_ALMCFG: data.setAlmCfgVersion(stamp, dwFlags); break;
      case KIND_ACTIVATION: data.setActivationVersion(stamp, dwFlags); break;
      default:
        traceObj(TRACE_ERROR, __LINE__, fn, "invalid version type");
        *pdwRet = kRetInvalidVersionType;
        break;
    }
    doAction(GA_Modify);
    return S_OK;
  });
}

STDMETHODIMP CBOFrameInst::getContainerVersion(DWORD dwProtect, DWORD dwKind, DWORD dwFlags,
                                               QVX_VersionStamp* pStamp, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::getContainerVersion";
  return comFrame<Gate>(
      this,
      {.function = fn,
       .result = pdwRet,
       .outputs = {pStamp},
       .gate = {.token = dwProtect, .rule = TokenRule::ObjectOnly, .checkState = false}},
      [&]() -> HRESULT {
    // Lets only the six data kinds through. For any other one *pStamp is not written by the body,
    // and the code tells why.
    if (!isDataKind(dwKind)) {
      traceObj(TRACE_ERROR, __LINE__, fn, "invalid version type");
      *pdwRet = kRetInvalidVersionType;
      return S_OK;
    }
    *pStamp = m_pBOFrameBaseInst->getVersion(dwKind, dwFlags);
    return S_OK;
  });
}

STDMETHODIMP CBOFrameInst::calculateContainerVersion(DWORD dwProtect, DWORD dwKinds, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::calculateContainerVersion";
  const Gate gate{.token = dwProtect, .rule = TokenRule::ObjectOnly, .checkData = false};
  return comFrame<Gate>(this, {.function = fn, .result = pdwRet, .gate = gate}, [&]() -> HRESULT {
    *pdwRet = calculateVersion(dwKinds);
    return S_OK;
  });
}

// ---- IMC_InternalConsistency ----

STDMETHODIMP CBOFrameInst::checkConsistencyEntriesAndCount(DWORD dwProtect, IUnknown* pDisplay, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::checkConsistencyEntriesAndCount";
  return comFrame(this, {.function = fn, .result = pdwRet, .inputs = {pDisplay}}, [&](TraceCtx& ctx) -> HRESULT {
    // The display object may offer progress as well. If it does not, the query leaves progress
    // null, while messages still go to pDisplay.
    CComQIPtr<IMC_ProcessProgress> progress(pDisplay);
    CProcessFinishedCaller finished(progress, pdwRet, SHAREDBO_COMPONENT_PART);
    const Gate gate{.token = dwProtect, .rule = TokenRule::ObjectOnly, .checkData = false};
    if (const std::optional<HRESULT> refusal = gate.admit(*this, ctx, pdwRet)) return *refusal;
    const std::u16string prefix = wideText(getTraceName());
    CmStdMessageHandler handler(pDisplay, prefix.c_str());
    // Calls the overload without arguments, which does the actual checks; this one adds the token,
    // the display and the result code.
    const DWORD code = checkConsistencyEntriesAndCount();
    if (code != 0) {
      // The user sees one general message whichever check failed. The precise code goes to
      // *pdwRet, unless one is already there.
      handler.outputMsg(kMsgInconsistentEntries);
      if (*pdwRet == 0) *pdwRet = frameResult(code);
    }
    return S_OK;
  });
}

STDMETHODIMP CBOFrameInst::createAndSetConsistencyEntries(DWORD dwProtect, DWORD* pdwValue, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::createAndSetConsistencyEntries";
  const Gate gate{.token = dwProtect, .rule = TokenRule::ObjectOnly, .action = GA_Modify, .checkData = false};
  const ComFrame<Gate> frame{.function = fn, .result = pdwRet, .outputs = {pdwValue}, .gate = gate};
  return comFrame(this, frame, [&]() -> HRESULT {
    compareVersionsAround(fn, [&] {
      // A failure is only traced, and the steps still return true, so the versions are compared
      // afterwards in any case.
      if (createConsistencyEntries() != 0) traceObj(TRACE_ERROR, __LINE__, fn, "createAndSetConsistencyEntries failed");
      return true;
    });
    return S_OK;
  });
}

STDMETHODIMP CBOFrameInst::removeConsistencyEntries(DWORD dwProtect, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::removeConsistencyEntries";
  // Tests the token alone. Neither the state nor loaded data is required for removing entries.
  const Gate gate{.token = dwProtect, .rule = TokenRule::ObjectOnly, .checkState = false, .checkData = false};
  return comFrame<Gate>(this, {.function = fn, .result = pdwRet, .gate = gate}, [&]() -> HRESULT {
    *pdwRet = frameResult(removeConsistencyEntries());
    return S_OK;
  });
}

// ---- IMC_CheckAndBuild ----

STDMETHODIMP CBOFrameInst::buildConsistencyEntries(DWORD dwProtect, DWORD dwRemoveFirst, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::buildConsistencyEntries";
  const Gate gate{.token = dwProtect, .rule = TokenRule::ProjectOnly, .action = GA_Modify, .checkData = false};
  return comFrame<Gate>(this, {.function = fn, .result = pdwRet, .gate = gate}, [&]() -> HRESULT {
    // The lambda's bool only controls the comparison; the outcome for the caller is in *pdwRet, so
    // the return value is not used.
    compareVersionsAround(fn, [&] {
      if (dwRemoveFirst != 0) {
        *pdwRet = frameResult(removeConsistencyEntries());
        // A failed removal stops before the creation, so that the create step cannot overwrite its
        // code in *pdwRet.
        if (*pdwRet != 0) {
          traceObj(TRACE_ERROR, __LINE__, fn, "removeConsistencyEntries failed");
          return false;
        }
      }
      *pdwRet = frameResult(createConsistencyEntries());
      if (*pdwRet != 0) {
        traceObj(TRACE_ERROR, __LINE__, fn, "createAndSetConsistencyEntries failed");
        return false;
      }
      return true;
    });
    return S_OK;
  });
}
