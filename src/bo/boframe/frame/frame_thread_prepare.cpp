// The section version check of the worker-job frame: the project's stamps of a section kind
// against the header of the object's file on the device, and the new file of the section begun
// on the stream with the project's stamp, its dependencies and the type's runtime identifier.
#include "bo/boframe/frame/frame_thread.h"

#include <algorithm>

#include "bo/boframe/frame/frame_device_header.h"
#include "co/settings/rtmm.h"
#include "co/trace/trace.h"
#include "hostif/project_services.h"
#include "onl/YDBservice/config_to_stream.h"

namespace {

using frame_header::kKindActivation;
using frame_header::kKindAlarms;
using frame_header::kKindConfig;
using frame_header::kKindHeader;
using frame_header::kKindSysVar;
using frame_header::kKindUnits;
// Shared by the helpers below as well, so their trace lines appear under the name of
// internalPrepareStream, which calls them.
constexpr const char* kPrepareFn = "CBOFrameThread::internalPrepareStream";

bool sameStamp(const QVX_VersionStamp& a, const QVX_VersionStamp& b) { return a == b; }

}  // namespace

namespace frame_header {

// Fills the stamps that a check of this kind needs, its own and those of the sections it depends
// on; the others in local stay as they were. Returns false when one of the stamps read is
// g_stampInvalid.
bool readLocalStamps(DWORD kind, LocalStamps& local, const StampEntry& entry) {
  struct Read {
    DWORD when;
    DWORD kind;
    bool structurePart;
    CVersionStamp* into;
  };
  // The when mask says which checked kinds need the row, kind and structurePart what is asked of
  // entry. For kKindConfig four rows apply: header, units, values and structure. For kKindSysVar
  // three apply: header, units and system variables.
  const Read reads[] = {
      {kKindHeader | kKindSysVar | kKindConfig, kKindHeader, false, &local.header},
      {kKindActivation, kKindActivation, false, &local.activation},
      {kKindUnits | kKindSysVar | kKindConfig, kKindUnits, false, &local.units},
      {kKindSysVar, kKindSysVar, false, &local.sysVar},
      {kKindConfig, kKindConfig, false, &local.cfgValues},
      {kKindConfig, kKindConfig, true, &local.cfgStruct},
      {kKindAlarms, kKindAlarms, false, &local.alarms},
  };
  bool ok = true;
  for (const Read& r : reads) {
    if ((kind & r.when) == 0) continue;
    *r.into = entry(r.kind, r.structurePart);
    // The loop goes on after an invalid stamp, so the caller's entry function gets to trace each
    // one that fails and not just the first.
    if (sameStamp(*r.into, g_stampInvalid)) ok = false;
  }
  return ok;
}

// The stamp goes through a local QVX_VersionStamp and is copied back even when the call fails, so
// deviceStamp may be used after a false answer.
bool readDeviceHeader(ConfigTOStream& stream, BYTE type, CVersionStamp& deviceStamp, YdbFileRefList& deviceList) {
  QVX_VersionStamp read = deviceStamp;
  const bool ok = stream.getTOSysHeader(type, read, deviceList);
  deviceStamp = read;
  return ok;
}

// Has no failure answer: when either call fails, the stamp becomes g_stampNull, which the caller
// compares like any other stamp. The upload is not tried once setSysHeader has failed.
void readValuesHeader(ConfigTOStream& stream, CVersionStamp& deviceStamp, YdbFileRefList& deviceList) {
  QVX_VersionStamp read = g_stampNull;
  if (!stream.setSysHeader(YDB_CFGVAR, g_stampNull, YdbFileRefList{}) ||
      !stream.uploadTOSysHeader(true, read, deviceList))
    read = g_stampNull;
  deviceStamp = read;
}

}  // namespace frame_header

DWORD CBOFrameThread::readLocalStamps(DWORD kind, LocalStamps& local) const {
  const bool ok = frame_header::readLocalStamps(kind, local, [this](DWORD entryKind, bool structurePart) {
    const CVersionStamp stamp = getObjVersionEntry(entryKind, structurePart);
    if (sameStamp(stamp, invalidStamp())) traceObj(TRACE_ERROR, __LINE__, kPrepareFn, "getVersion failed");
    return stamp;
  });
  return ok ? 0 : kVersionInvalid;
}

// Looks up the runtime identifier of the job's type, which beginSectionFile later writes behind
// the new header. On any failure it traces and returns a nonzero code, and rtid must not be used.
DWORD CBOFrameThread::runtimeIdOf(IMC_TypeIdent* type, IMC_InstallNavigate* install, DWORD jobResult,
                                  QVX_VersionStamp& rtid) const {
  GUID typeId = m_jobTypeId.value_or(GUID{});
  // A type id already stored for the job wins; the type object is asked just when m_jobTypeId is
  // empty.
  if (const HRESULT hr = m_jobTypeId ? S_OK : type->getTypeId(&typeId); FAILED(hr)) {
    traceObj(TRACE_ERROR, __LINE__, kPrepareFn, "getTypeId failed - hr = 0x%08X", static_cast<unsigned>(hr));
    return kFailure;
  }
  if (install == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, kPrepareFn, "create InstallNavigate failed - Ret = 0x%08X",
             static_cast<unsigned>(E_NOINTERFACE));
    return kFailure;
  }
  DWORD ret = jobResult;
  const HRESULT hr = install->getRTIDByTypeID(typeId, &rtid, &ret);
  if (FAILED(hr) || ret != 0) {
    traceObj(TRACE_ERROR, __LINE__, kPrepareFn, "getRTIDByTypeID failed - hr = 0x%08X; ret = 0x%08X",
             static_cast<unsigned>(hr), static_cast<unsigned>(ret));
    // The service's own code is passed on when there is one. A failed HRESULT with ret still 0
    // becomes kFailure, so a failure cannot leave here as 0.
    return ret != 0 ? ret : kFailure;
  }
  return 0;
}

DWORD CBOFrameThread::readDeviceHeader(CmMessageHandler* handler, ConfigTOStream& stream, BYTE type,
                                       CVersionStamp& deviceStamp, YdbFileRefList& deviceList) const {
  if (frame_header::readDeviceHeader(stream, type, deviceStamp, deviceList)) return 0;
  traceObj(TRACE_ERROR, __LINE__, kPrepareFn, "get to-sysheader failed");
  return stream.reportLastError(handler, nullptr);
}

// Begins the new file of the section: first the header with stamp and dependencies, then the
// runtime identifier. The identifier is written just when the header was accepted, and either
// failure is reported through the stream's last error.
DWORD CBOFrameThread::beginSectionFile(CmMessageHandler* handler, ConfigTOStream& stream, BYTE type,
                                       const CVersionStamp& stamp, const YdbFileRefList& dependencies,
                                       const QVX_VersionStamp& rtid) const {
  // The values file takes setSysHeader, the same call readValuesHeader uses for it; the other
  // types take setTOSysHeader.
  const bool written = type == YDB_CFGVAR ? stream.setSysHeader(type, stamp, dependencies)
                                          : stream.setTOSysHeader(type, stamp, dependencies);
  if (written && stream.writeVersionStamp(rtid)) return 0;
  traceObj(TRACE_ERROR, __LINE__, kPrepareFn, "setTOSysHeader failed");
  return stream.reportLastError(handler, nullptr);
}

// Picks file type, project stamp and dependencies for the kind, reads the device's header, sets
// changed when the stamps differ and begins the new file. PrepareArgs is const but refers to the
// caller's variables, so writes to a.changed, a.complement and a.deviceStamp reach the caller.
// Both lists are left for compareDependencies.
DWORD CBOFrameThread::compareWithDevice(const PrepareArgs& a, const LocalStamps& local, const QVX_VersionStamp& rtid,
                                        YdbFileRefList& localList, YdbFileRefList& deviceList) const {
  BYTE type = 0;
  CVersionStamp own = invalidStamp();
  DWORD result = 0;
  if (a.structurePart) {
    if (a.kind != kKindConfig) return kFailure;
    type = YDB_CFGVAR_STRUCT;
    own = local.cfgStruct;
    // The complement of the structure is the values file. Its header is read first into the same
    // deviceStamp and list, so the list must be cleared before the structure's own header is read.
    // complement is only ever lowered here, never raised.
    if (a.complement) {
      frame_header::readValuesHeader(*a.stream, a.deviceStamp, deviceList);
      if (!sameStamp(a.deviceStamp, local.cfgValues)) {
        traceObj(TRACE_NOTE, __LINE__, kPrepareFn, "different complement version");
        a.complement = false;
      }
      deviceList.clear();
    }
    result = readDeviceHeader(a.handler, *a.stream, type, a.deviceStamp, deviceList);
    localList = {{local.header, YDB_CFG_HEADER}, {local.units, YDB_UNITS}};
    // The values count as a dependency of the structure just when the project has some: the list
    // has two entries with a null values stamp and three otherwise.
    if (!sameStamp(local.cfgValues, g_stampNull)) localList.push_back({local.cfgValues, YDB_CFGVAR});
  } else if (a.kind == kKindConfig) {
    type = YDB_CFGVAR;
    own = local.cfgValues;
    if (a.complement) {
      result = readDeviceHeader(a.handler, *a.stream, YDB_CFGVAR_STRUCT, a.deviceStamp, deviceList);
      if (!sameStamp(a.deviceStamp, local.cfgStruct)) {
        traceObj(TRACE_NOTE, __LINE__, kPrepareFn, "different complement version");
        a.complement = false;
      }
      // The structure's dependencies are not the values file's: counted against the values'
      // empty list they would mark unchanged values changed on every download.
      deviceList.clear();
    }
    // Comes after the complement check because it overwrites deviceStamp, which must hold the
    // values' stamp for the comparison below. If the read fails and the project has no values
    // either, both stamps are null and the section counts as unchanged.
    frame_header::readValuesHeader(*a.stream, a.deviceStamp, deviceList);
  } else {
    struct Simple {
      DWORD kind;
      BYTE type;
      const CVersionStamp* stamp;
    };
    const Simple simple[] = {{kKindHeader, YDB_CFG_HEADER, &local.header}, {kKindUnits, YDB_UNITS, &local.units},
                             {kKindSysVar, YDB_SYSVAR, &local.sysVar},     {kKindAlarms, YDB_ALMCFG, &local.alarms},
                             {kKindActivation, YDB_ACTIVATION, &local.activation}};
    for (const Simple& s : simple)
      if (s.kind == a.kind) type = s.type, own = *s.stamp;
    // No row matched. The kind is compared for equality, so a mask joining several kinds ends here
    // too, before anything is written to the stream.
    if (type == 0) return kFailure;
    // The other kinds of this branch keep an empty local list, so for them any dependency found on
    // the device counts as a change.
    if (type == YDB_SYSVAR) localList = {{local.header, YDB_CFG_HEADER}, {local.units, YDB_UNITS}};
    result = readDeviceHeader(a.handler, *a.stream, type, a.deviceStamp, deviceList);
  }
  if (!sameStamp(a.deviceStamp, own)) {
    traceObj(TRACE_NOTE, __LINE__, kPrepareFn, "different versions => up/download");
    a.changed = true;
  }
  // The file is begun whether or not the stamps differ. An error from beginning it replaces one
  // kept from the header read.
  if (const DWORD written = beginSectionFile(a.handler, *a.stream, type, own, localList, rtid); written != 0)
    result = written;
  return result;
}

// Matches the two lists by file type, not by position. A differing stamp sets changed; a
// dependency the device's header lacks is an error, except for the values file. checkDependencies
// is cleared when a difference settles the matter.
DWORD CBOFrameThread::compareDependencies(const YdbFileRefList& localList, const YdbFileRefList& deviceList,
                                          bool& changed, bool& checkDependencies) const {
  DWORD result = 0;
  for (const YdbFileRef& entry : localList) {
    const auto found = std::find_if(deviceList.begin(), deviceList.end(),
                                    [&](const YdbFileRef& d) { return d.type == entry.type; });
    if (found == deviceList.end()) {
      // Values may be absent from the device's list: header, units and values here against header
      // and units there gives no error and no change.
      if (entry.type == YDB_CFGVAR) continue;
      traceObj(TRACE_ERROR, __LINE__, kPrepareFn, "dependencylist is inconsistency");
      result = kFailure;
      continue;
    }
    if (sameStamp(found->stamp, entry.stamp)) continue;
    traceObj(TRACE_NOTE, __LINE__, kPrepareFn, "different dependencys => up/download");
    changed = true;
    // A difference in the values alone marks the section changed but lets the remaining entries be
    // checked; one in another type ends the loop.
    if (entry.type == YDB_CFGVAR) continue;
    checkDependencies = false;
    break;
  }
  // The device names more dependencies than the project, for example three against two once the
  // project's values are gone. This forces the transfer but leaves result as it is.
  if (deviceList.size() > localList.size()) {
    traceObj(TRACE_ERROR, __LINE__, kPrepareFn, "dependencylist is inconsistency");
    changed = true;
    checkDependencies = false;
  }
  return result;
}

// Runs the check in a fixed order: project stamps, runtime identifier, device header with the new
// file, dependencies. A nonzero result skips the steps after it. changed is reset here, while
// checkDependencies and complement carry the caller's wishes in and the findings out.
DWORD CBOFrameThread::internalPrepareStream(CmMessageHandler* handler, ConfigTOStream* stream, DWORD kind,
                                            bool structurePart, CVersionStamp& deviceStamp, bool& changed,
                                            bool& checkDependencies, bool& complement) {
  RTMMTraceScope scope("0", kPrepareFn);
  CComPtr<IMC_TypeIdent> type = m_ifType.getInterface();
  CComPtr<IMC_Context> context = m_ifContext.getInterface();
  CComPtr<IMC_InstallNavigate> install;
  // The answer is not tested here: install stays null when the context is missing or lacks the
  // interface, and runtimeIdOf turns that into an error.
  if (context) context->QueryInterface(uuidof<IMC_InstallNavigate>(), reinterpret_cast<void**>(&install.p));
  if (handler == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, kPrepareFn, "pMsgHandler is invalid");
    // Returns at once, since without a handler there is nowhere to put out the result.
    return kFailure;
  }
  DWORD result = 0;
  if (stream == nullptr || !type) {
    traceObj(TRACE_ERROR, __LINE__, kPrepareFn, "invalid pointer");
    result = kFailure;
  }
  LocalStamps local;
  if (result == 0) result = readLocalStamps(kind, local);
  QVX_VersionStamp rtid = g_stampNull;
  if (result == 0) result = runtimeIdOf(type, install, result, rtid);
  changed = false;
  YdbFileRefList localList, deviceList;
  if (result == 0) {
    const PrepareArgs args{handler, stream, kind, structurePart, deviceStamp, changed, complement};
    result = compareWithDevice(args, local, rtid, localList, deviceList);
  }
  // Once the stamps differ the section is transferred anyway, so the dependencies are then
  // compared only if the caller asked for it.
  if (result == 0 && (!changed || checkDependencies))
    result = compareDependencies(localList, deviceList, changed, checkDependencies);
  if (result != 0) putOutResult(handler, result);
  return result;
}
