// The consistency (version) entries of CSharedBaseObject. Entries live in the host's project
// database, not in the object: every operation asks the context for the host's interfaces
// afresh, passes the object id and ESProtectObject, and keeps no copy.
#include <cstring>
#include <map>
#include <memory>

#include "bo/sharedbo/shared_base_object.h"
#include "co/tools/co_globtools.h"
#include "co/trace/diagnostics.h"
#include "hostif/project_services.h"
#include "hostif/protection.h"
#include "platform/hresult.h"
#include "platform/taskmem.h"
#include "platform/wintime.h"

namespace {

// More names than the host's count (a signed 32-bit number) can carry.
constexpr size_t kMaxEntryCount = 0x80000000u;

// Compares only the low 16 bits, so a host code counts as "no such entry" whatever its upper half
// holds. Test codes with this helper, not with a plain comparison against kPmNoSuchEntry.
bool isNoSuchEntry(DWORD ret) { return (ret & 0xFFFF) == kPmNoSuchEntry; }
// Host calls fail in two ways, through the HRESULT or through the return code. When only the
// HRESULT failed, the code is still 0 and would read as success, so it becomes
// SHAREDBO_RET_INTERNAL; a nonzero code passes unchanged.
DWORD orInternal(DWORD ret) { return ret != 0 ? ret : SHAREDBO_RET_INTERNAL; }

// Compares every part of the stamp. The special stamps (null, time-tracked) are recognised by this
// same full match, so a stamp that shares only the GUID with one of them is an ordinary stamp.
bool sameStamp(const QVX_VersionStamp& a, const QVX_VersionStamp& b) {
  return a.guid == b.guid && a.major == b.major && a.minor == b.minor;
}

// Exact match without tolerance: a difference of one 100 ns tick already makes the times
// different.
bool sameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Runs one host call; an exception counts as E_FAIL, traced with `callText`.
template <class F>
HRESULT callHost(TraceCtx& ctx, int line, const char* callText, F&& fn) {
  // The exception must not leave this function, because the callers judge a call only by its
  // HRESULT and return code. Whatever `fn` wrote to the caller's variables before it threw stays
  // there.
  try {
    return fn();
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, line, "caught exception calling %s", callText);
    return E_FAIL;
  }
}

// A failed host call: traced with its call text, then the frame's code.
DWORD hostFailure(TraceCtx& ctx, int line, const char* callText, HRESULT hr, DWORD ret) {
  // Both results go into the trace, since either of them may be the one that failed. A call with
  // hr = S_OK and ret = 5 returns 5; one with hr = E_FAIL and ret = 0 returns
  // SHAREDBO_RET_INTERNAL.
  traceAt(ctx, TRACE_ERROR, line, "error calling %s hr = 0x%X (%s), ret=0x%X", callText, static_cast<unsigned>(hr),
          HResultText(hr).c_str(), ret);
  return orInternal(ret);
}

// The names of getObjVersionEntryList, freed with the array.
struct TaskMemNameList {
  // The host fills both fields through their addresses. They start empty so that the destructor
  // has nothing to free when the call fails before writing them.
  DWORD count = 0;
  LPSTR* names = nullptr;
  ~TaskMemNameList() {
    if (names == nullptr) return;
    // The names are separate allocations, so they go first, while the array that holds their
    // pointers still exists. A null slot is harmless, as CoTaskMemFree ignores null.
    for (DWORD i = 0; i < count; ++i) CoTaskMemFree(names[i]);
    CoTaskMemFree(names);
  }
};

// The host's project-data interface of the object's context; traced when missing.
template <class I>
CComPtr<I> hostInterface(IMC_Context* pContext, TraceCtx& ctx, int line, const char* missingText) {
  CComPtr<I> sp;
  // The HRESULT is not looked at; the pointer alone decides. A missing context and a context
  // without the interface therefore end the same way, with an empty pointer that the caller has to
  // test.
  if (pContext != nullptr) pContext->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&sp));
  if (!sp) traceAt(ctx, TRACE_ERROR, line, missingText);
  return sp;
}

// The entry operations go through this interface. Only the last-modify time in
// adjustConsistencyEntry needs the other one, IMC_PmObjectData.
CComPtr<IMC_InternalPmObjectData> internalObjectData(IMC_Context* pContext, TraceCtx& ctx, int line) {
  return hostInterface<IMC_InternalPmObjectData>(pContext, ctx, line, "error QI for IMC_InternalPmObjectData");
}

}  // namespace

// Reads one entry. `pStamp` may be null, while `pTime` goes to the host as it is. The result is 0
// or the host's own code, so a caller can pick out a missing entry with isNoSuchEntry.
DWORD CSharedBaseObject::getObjectVersionEntry(const char* lpszEntryName, QVX_VersionStamp* pStamp, FILETIME* pTime) {
  TraceCtx ctx(__FILE__, "CSharedBaseObject::getObjectVersionEntry");
  CComPtr<IMC_InternalPmObjectData> spIIntOD = internalObjectData(getIContext(), ctx, __LINE__);
  if (!spIIntOD) return SHAREDBO_RET_INTERNAL;
  // The host always writes a stamp; a caller that wants none gets it discarded.
  QVX_VersionStamp scratch = g_stampInvalid;
  QVX_VersionStamp* stamp = pStamp != nullptr ? pStamp : &scratch;
  DWORD dwRet = 0;
  const char* callText =
      "spIIntOD->getObjVersionEntry(getObjectID()(), ESProtectObject, lpszEntryName, &refVerStamp, &refFT, &dwRet)";
  const HRESULT hr = callHost(ctx, __LINE__, callText, [&] {
    return spIIntOD->getObjVersionEntry(getObjectID(), ESProtectObject, lpszEntryName, stamp, pTime, &dwRet);
  });
  // Both must hold: the HRESULT covers the call itself, `dwRet` the host's answer to it.
  if (SUCCEEDED(hr) && dwRet == 0) return SHAREDBO_RET_OK;
  // A missing entry takes this path too, so it is traced as an error here even if the caller
  // treats it as a normal case.
  return hostFailure(ctx, __LINE__, callText, hr, dwRet);
}

// Brings one entry to the wanted stamp or time, creating it when needed. The steps are separate
// host calls with no rollback: if a later step fails, an entry created in step 2 stays in the
// project without the wanted value.
DWORD CSharedBaseObject::adjustConsistencyEntry(const char* lpszEntryName, const QVX_VersionStamp* pStamp,
                                                const FILETIME* pTime) {
  TraceCtx ctx(__FILE__, "CSharedBaseObject::adjustConsistencyEntry");
  if (lpszEntryName == nullptr || pStamp == nullptr || pTime == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error: NULL pointer argument");
    return SHAREDBO_RET_INTERNAL;
  }
  // An object in this state gets no entries. The call still reports success, so callers such as
  // updateOAAppConsistencyInfo run through without special handling.
  if (getState() == GS_New) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "no consistency adjustment in state GL_INITIAL (%s)", lpszEntryName);
    return SHAREDBO_RET_OK;
  }
  CComPtr<IMC_InternalPmObjectData> spIIntOD = internalObjectData(getIContext(), ctx, __LINE__);
  if (!spIIntOD) return SHAREDBO_RET_INTERNAL;
  // Taken once, so that all steps address the same object.
  const GUID objID = getObjectID();

  // 1. Read the entry; an entry the host does not fill reads as invalid.
  QVX_VersionStamp qvxVerStampInst = g_stampInvalid;
  FILETIME lmft{};
  DWORD dwRet = 0;
  HRESULT hr = callHost(
      ctx, __LINE__,
      "spIIntOD->getObjVersionEntry(getObjectID()(), ESProtectObject, lpszEntryName, &qvxVerStampInst, &lmft, &dwRet)",
      [&] { return spIIntOD->getObjVersionEntry(objID, ESProtectObject, lpszEntryName, &qvxVerStampInst, &lmft, &dwRet); });
  // Only the HRESULT is judged here. `dwRet` is left to step 2, because "no such entry" is an
  // expected answer there and not a failure.
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling spIIntOD->getObjVersionEntry(getObjectID()(), ESProtectObject, lpszEntryName, "
            "&qvxVerStampInst, &lmft, &dwRet) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
    return SHAREDBO_RET_INTERNAL;
  }

  // 2. A missing entry is created.
  if (isNoSuchEntry(dwRet)) {
    const char* callText =
        "spIIntOD->addObjVersionEntryList(getObjectID()(), ESProtectObject, 1, const_cast<char**>(&lpszEntryName), "
        "&dwRet)";
    // `dwRet` still holds the "no such entry" code from the read. Without the reset, a host that
    // leaves it untouched on success would look as if it had failed. The later steps reset it for
    // the same reason.
    dwRet = 0;
    // The list call takes an array of writable texts, so the single name is wrapped in an array of
    // one, matching the count of 1 passed below.
    LPSTR names[1] = {const_cast<LPSTR>(lpszEntryName)};
    hr = callHost(ctx, __LINE__, callText,
                  [&] { return spIIntOD->addObjVersionEntryList(objID, ESProtectObject, 1, names, &dwRet); });
    if (FAILED(hr) || dwRet != 0) return hostFailure(ctx, __LINE__, callText, hr, dwRet);
  } else if (dwRet != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling getObjVersionEntry");
    // Any other host code goes back unchanged, so the caller sees the host's reason.
    return dwRet;
  }

  // 3. The null stamp changes only the entry's time.
  if (sameStamp(*pStamp, g_stampNull)) {
    const char* callText = "spIIntOD->setObjVersionEntryTime(getObjectID()(), ESProtectObject, lpszEntryName, ft, &dwRet)";
    dwRet = 0;
    // Example: with g_stampNull and a time T, the entry's time becomes T and the method ends here,
    // so no stamp is written. checkConsistencyEntry later compares T in turn.
    hr = callHost(ctx, __LINE__, callText,
                  [&] { return spIIntOD->setObjVersionEntryTime(objID, ESProtectObject, lpszEntryName, *pTime, &dwRet); });
    if (FAILED(hr) || dwRet != 0) return hostFailure(ctx, __LINE__, callText, hr, dwRet);
    return SHAREDBO_RET_OK;
  }

  // 4. A time-tracked entry stays while the object has not changed since the entry's time.
  if (sameStamp(qvxVerStampInst, g_stampTimeTracked)) {
    // The last-modify time comes from a different interface, which is requested only when a
    // time-tracked entry makes it necessary.
    CComPtr<IMC_PmObjectData> spOD =
        hostInterface<IMC_PmObjectData>(getIContext(), ctx, __LINE__, "error QI for IMC_PmObjectData");
    if (!spOD) return SHAREDBO_RET_INTERNAL;
    const char* callText = "spOD->getLastModifyTimeByID(getObjectID()(), &glastModTimeObject, &dwRet)";
    FILETIME glastModTimeObject{};
    dwRet = 0;
    hr = callHost(ctx, __LINE__, callText,
                  [&] { return spOD->getLastModifyTimeByID(objID, &glastModTimeObject, &dwRet); });
    if (FAILED(hr) || dwRet != 0) return hostFailure(ctx, __LINE__, callText, hr, dwRet);
    // Example: entry time 10:00 and object last modified at 10:00 leaves the entry alone. Modified
    // at 10:05, the times differ and step 5 replaces the time-tracked stamp with `*pStamp`. An
    // earlier modify time counts as a change as well, since the test is for equality.
    if (sameTime(glastModTimeObject, lmft)) return SHAREDBO_RET_OK;
  }

  // 5. The new stamp.
  const char* callText =
      "spIIntOD->setObjVersionEntryStamp(getObjectID()(), ESProtectObject, lpszEntryName, verStamp, &dwRet)";
  dwRet = 0;
  // Reached for newly created entries, for ordinary stamps and for time-tracked entries whose
  // object has changed. `pTime` plays no part here; it matters only for the null stamp.
  hr = callHost(ctx, __LINE__, callText,
                [&] { return spIIntOD->setObjVersionEntryStamp(objID, ESProtectObject, lpszEntryName, *pStamp, &dwRet); });
  if (FAILED(hr) || dwRet != 0) return hostFailure(ctx, __LINE__, callText, hr, dwRet);
  return SHAREDBO_RET_OK;
}

// Compares the project's entry with the expected version and changes nothing. It has three
// outcomes: match, entry missing, and internal error, the last covering both a failed read and a
// differing version.
DWORD CSharedBaseObject::checkConsistencyEntry(const char* lpszEntryName, const QVX_VersionStamp* pStamp,
                                               const FILETIME* pTime) {
  TraceCtx ctx(__FILE__, "CSharedBaseObject::checkConsistencyEntry");
  if (lpszEntryName == nullptr || pStamp == nullptr || pTime == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error: NULL pointer argument");
    return SHAREDBO_RET_INTERNAL;
  }
  QVX_VersionStamp stamp = g_stampInvalid;
  FILETIME time{};
  const DWORD ret = getObjectVersionEntry(lpszEntryName, &stamp, &time);
  if (ret != 0) {
    // Absence gets its own result so that the caller can tell "never written" from "written with
    // another version".
    if (isNoSuchEntry(ret)) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "consistency entry \"%s\" not exists", lpszEntryName);
      return SHAREDBO_RET_ENTRY_MISSING;
    }
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting consistency entry version for entry: %s", lpszEntryName);
    return SHAREDBO_RET_INTERNAL;
  }
  // A null stamp carries its version in the entry's time.
  const bool consistent = sameStamp(stamp, *pStamp) &&
                          (!sameStamp(stamp, g_stampNull) || CompareFileTime(&time, pTime) == 0) &&
                          !sameStamp(stamp, g_stampTimeTracked);
  // Equal ordinary stamps match and their times are ignored. Two null stamps match only if the
  // times are equal too. A time-tracked entry does not match here even when the caller expects
  // that very stamp.
  if (consistent) return SHAREDBO_RET_OK;
  // A version difference is tolerated for this one entry. Its absence is not, because that was
  // already reported above.
  if (std::strcmp(lpszEntryName, kHmiStampEntry) == 0) return SHAREDBO_RET_OK;
  traceAt(ctx, TRACE_ERROR, __LINE__, "internal version stamp differs from project version stamp (%s)", lpszEntryName);
  return SHAREDBO_RET_INTERNAL;
}

DWORD CSharedBaseObject::getLocalConsEntryList(std::vector<String>& entries) {
  TraceCtx ctx(__FILE__, "CSharedBaseObject::getLocalConsEntryList");
  // Cleared before anything can fail, so old names never survive in the caller's list after an
  // error.
  entries.clear();
  CComPtr<IMC_InternalPmObjectData> spIIntOD = internalObjectData(getIContext(), ctx, __LINE__);
  if (!spIIntOD) return SHAREDBO_RET_INTERNAL;
  const char* callText =
      "spIIntOD->getObjVersionEntryList(getObjectID()(), ESProtectObject, &nSize, &spEntryList, &dwRet)";
  // Declared before the host call so that its destructor frees the names on every way out, the
  // error return included.
  TaskMemNameList list;
  DWORD dwRet = 0;
  const HRESULT hr = callHost(ctx, __LINE__, callText, [&] {
    return spIIntOD->getObjVersionEntryList(getObjectID(), ESProtectObject, &list.count, &list.names, &dwRet);
  });
  if (FAILED(hr) || dwRet != 0) return hostFailure(ctx, __LINE__, callText, hr, dwRet);
  // No array means no entries, whatever the count says.
  if (list.names == nullptr) return SHAREDBO_RET_OK;
  for (DWORD i = 0; i < list.count; ++i) {
    // Project entries are left out. removeConsistencyEntries builds on this filter, so loosening
    // it would make that method delete them as well.
    if (list.names[i] != nullptr && !isProjectEntry(list.names[i])) entries.emplace_back(list.names[i]);
  }
  return SHAREDBO_RET_OK;
}

// Removes what getLocalConsEntryList returns, so project entries stay. With no local entries,
// removeConsEntries reports success without a removal call.
DWORD CSharedBaseObject::removeConsistencyEntries() {
  TraceCtx ctx(__FILE__, "CSharedBaseObject::removeConsistencyEntries");
  std::vector<String> entries;
  if (const DWORD ret = getLocalConsEntryList(entries); ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling getLocalConsEntryList");
    return ret;
  }
  return removeConsEntries(entries);
}

DWORD CSharedBaseObject::removeConsEntries(const std::vector<String>& entries) {
  TraceCtx ctx(__FILE__, "CSharedBaseObject::removeConsEntries");
  if (entries.empty()) return SHAREDBO_RET_OK;
  // The count is passed as a LONG. 0x7FFFFFFF names still fit; 0x80000000 would turn negative in
  // the cast below.
  if (entries.size() >= kMaxEntryCount) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "out of memory");
    return SHAREDBO_RET_INTERNAL;
  }
  CComPtr<IMC_InternalPmObjectData> spIIntOD = internalObjectData(getIContext(), ctx, __LINE__);
  if (!spIIntOD) return SHAREDBO_RET_INTERNAL;
  // The host takes writable texts: hand it copies, not the Strings' buffers.
  std::vector<std::unique_ptr<char[]>> copies;
  // Borrowed pointers into `copies`, which must therefore live until the host call has returned.
  std::vector<LPSTR> ppList;
  try {
    copies.reserve(entries.size());
    ppList.reserve(entries.size());
    for (const String& name : entries) {
      // One more byte for the terminating zero: "ab" needs 3.
      const size_t size = std::strlen(name.chars()) + 1;
      auto& copy = copies.emplace_back(std::make_unique<char[]>(size));
      std::memcpy(copy.get(), name.chars(), size);
      ppList.push_back(copy.get());
    }
  } catch (const std::bad_alloc&) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "out of memory");
    return SHAREDBO_RET_INTERNAL;
  }
  const char* callText =
      "spIIntOD->removeObjVersionEntryList(getObjectID()(), ESProtectObject, static_cast<long>(l.size()), ppList, "
      "&dwRet)";
  DWORD dwRet = 0;
  const HRESULT hr = callHost(ctx, __LINE__, callText, [&] {
    return spIIntOD->removeObjVersionEntryList(getObjectID(), ESProtectObject, static_cast<LONG>(ppList.size()),
                                               ppList.data(), &dwRet);
  });
  if (FAILED(hr) || dwRet != 0) return hostFailure(ctx, __LINE__, callText, hr, dwRet);
  return SHAREDBO_RET_OK;
}

// Has the host give the object a new instance identification. The null GUID is passed in place of
// a specific one, and success is reported only if both the HRESULT and the return code are good.
DWORD CSharedBaseObject::updateRTInstIdent() {
  TraceCtx ctx(__FILE__, "CSharedBaseObject::updateRTInstIdent");
  CComPtr<IMC_InternalPmObjectData> spIIntOD = internalObjectData(getIContext(), ctx, __LINE__);
  if (!spIIntOD) return SHAREDBO_RET_INTERNAL;
  const char* callText =
      "spIIntOD->changeInstanceIdentification(getObjectID()(), ESProtectObject, GUID_NULL, &vs, &dwRet)";
  QVX_VersionStamp vs{};  // the host's new identification stamp; not used further
  DWORD dwRet = 0;
  const HRESULT hr = callHost(ctx, __LINE__, callText, [&] {
    return spIIntOD->changeInstanceIdentification(getObjectID(), ESProtectObject, g_guidNull, &vs, &dwRet);
  });
  if (FAILED(hr) || dwRet != 0) return hostFailure(ctx, __LINE__, callText, hr, dwRet);
  return SHAREDBO_RET_OK;
}

// Makes the host's OA entries match `apps`. If the host has A, B and a non-OA entry X, and `apps`
// yields B and C, then A is removed, B and C are adjusted, and X is left alone. An empty `apps`
// removes all OA entries.
DWORD CSharedBaseObject::updateOAAppConsistencyInfo(const std::vector<OAAppRecord>& apps) {
  TraceCtx ctx(__FILE__, "CSharedBaseObject::updateOAAppConsistencyInfo");
  std::map<String, QVX_VersionStamp> wanted;
  for (const OAAppRecord& app : apps) {
    const String name = encodeOAAppEntry(app.id, app.name, app.pdi);
    // Two records with the same encoded name are an error even if their stamps agree. The check
    // runs before any host call, so the project is still unchanged on this return.
    if (!wanted.emplace(name, app.stamp).second) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "Failed to insert OA entry: %s", name.chars());
      return SHAREDBO_RET_INTERNAL;
    }
  }

  CComPtr<IMC_InternalPmObjectData> spIIntOD = internalObjectData(getIContext(), ctx, __LINE__);
  if (!spIIntOD) return SHAREDBO_RET_INTERNAL;
  const char* callText =
      "spIIntOD->getObjVersionEntryList(getObjectID()(), ESProtectObject, &listConsEntries.changeSize(), "
      "&listConsEntries.changePtr(), &dwRet)";
  TaskMemNameList listConsEntries;
  DWORD dwRet = 0;
  const HRESULT hr = callHost(ctx, __LINE__, callText, [&] {
    return spIIntOD->getObjVersionEntryList(getObjectID(), ESProtectObject, &listConsEntries.count,
                                            &listConsEntries.names, &dwRet);
  });
  if (FAILED(hr) || dwRet != 0) return hostFailure(ctx, __LINE__, callText, hr, dwRet);

  std::vector<String> stale;
  for (DWORD i = 0; listConsEntries.names != nullptr && i < listConsEntries.count; ++i) {
    const char* name = listConsEntries.names[i];
    // The isOAAppEntry test protects entries of other kinds, which are missing from `wanted` too
    // and would otherwise be deleted as stale.
    if (name != nullptr && isOAAppEntry(name) && wanted.count(String(name)) == 0) stale.emplace_back(name);
  }
  // Runs before any entry is written, so a failed removal leaves the wanted entries as they were.
  if (const DWORD ret = removeConsEntries(stale); ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Error removing consistency entries");
    return ret;
  }

  // The time is used only if an app's stamp is the null stamp; that entry then gets time zero.
  const FILETIME noTime{};
  for (const auto& [name, stamp] : wanted) {
    // Stops at the first failure. Entries handled before it keep their new stamps, and a repeated
    // call can start over since existing entries are simply adjusted again.
    if (const DWORD ret = adjustConsistencyEntry(name.chars(), &stamp, &noTime); ret != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "Error adjustConsistencyEntry");
      return ret;
    }
  }
  return SHAREDBO_RET_OK;
}
