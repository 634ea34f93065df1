/*
 * Answers questions about project objects and devices by calling the host's COM interfaces and the
 * tool library. The functions share a pattern: get the needed interface by QueryInterface or by
 * class id, run the request through hostCall, and stop or fall back when it yields a nonzero code.
 * getObjLastModifiedTime picks one of two time sources by the kind of object, while
 * getExpandedObjName hands its work to expandName, which climbs from an object to its parents and
 * builds the name on the way back. That climb shares one NameWalk; nothing else is kept from call
 * to call. Arrays and names the host allocates are released here.
 */
#include "co/tools/co_hosttools.h"

#include <algorithm>
#include <cstdlib>

#include "co/trace/diagnostics.h"
#include "co/trace/host_call.h"
#include "co/trace/module_loader.h"
#include "platform/com_ptr.h"
#include "platform/makerlibs.h"
#include "platform/taskmem.h"

namespace {

constexpr DWORD kHostToolsInternalError = 0xFFFF;
constexpr DWORD kNoTimeStamp = 5;
// The 134774 days between the FILETIME epoch and the Unix epoch, times 86400 seconds.
constexpr LONGLONG kSecondsFrom1601To1970 = 11644473600LL;
// Parents deeper than this are taken for a cycle the visited list did not see.
constexpr size_t kMaxNameDepth = 256;

// Frees a task-memory array of task-memory texts.
struct TaskMemNames {
  // Both fields are filled by the host as out parameters, so count is only meaningful when names
  // is not null; the destructor checks the pointer first.
  LPSTR* names = nullptr;
  DWORD count = 0;
  ~TaskMemNames() {
    if (!names) return;
    for (DWORD i = 0; i < count; ++i) CoTaskMemFree(names[i]);
    CoTaskMemFree(names);
  }
};

// The state shared by all levels of one expandName recursion. The pointers are borrowed and must
// outlive the walk. The cycle flag is never cleared, which lets callers tell a "" caused by a
// cycle from a "" caused by a failed name query.
struct NameWalk {
  IMC_ProjectNavigate* nav;
  const int* stopClasses;
  const char* separator;
  std::vector<GUID> chain;  // the objects being expanded, outermost first
  bool cycle = false;
};

// The list must end with QVX_TYPECLASS_END, the only thing that stops the loop; a list holding
// just that value matches nothing.
bool isStopClass(const int* stopClasses, LONG typeClass) {
  for (const int* c = stopClasses; *c != QVX_TYPECLASS_END; ++c)
    if (*c == typeClass) return true;
  return false;
}

// Returns the parent's expanded name, the separator and the object's own name. With separator "/"
// and C below B below A the result is "A/B/C"; if B's type class is a stop class, B returns only
// its prefix "A" and C becomes "A/C". A failed parent query leaves the prefix empty, so the name
// simply starts at this object.
String expandName(NameWalk& walk, const GUID& objID) {
  TraceCtx ctx(__FILE__, "getExpandedObjName");
  IMC_ProjectNavigate* nav = walk.nav;
  // The chain holds only the objects still being expanded, so meeting one again means that it is
  // its own ancestor. The size limit also bounds the recursion: with 256 objects on the chain, the
  // next one is refused.
  if (std::find(walk.chain.begin(), walk.chain.end(), objID) != walk.chain.end() ||
      walk.chain.size() >= kMaxNameDepth) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "cycle in the parents of object %s", guidToString(objID).chars());
    walk.cycle = true;
    return String();
  }
  walk.chain.push_back(objID);

  DWORD ret = 0;
  LPSTR name = nullptr;
  if (hostCall(ctx, __LINE__, "pINav->getObjectNameByID(objID, &pszName, &dwRet)", ret,
               [&] { return nav->getObjectNameByID(objID, &name, &ret); })) {
    CoTaskMemFree(name);
    // Each return that is not caused by a cycle takes the object off the chain again, so that the
    // chain keeps matching the open recursion levels.
    walk.chain.pop_back();
    return String();
  }
  String ownName(name ? name : "");
  CoTaskMemFree(name);

  LONG objClass = 0;
  ret = 0;
  if (hostCall(ctx, __LINE__, "pINav->getObjClass(objID, &lClass, &dwRet)", ret,
               [&] { return nav->getObjClass(objID, &objClass, &ret); })) {
    walk.chain.pop_back();
    // Without the class there is no telling how to find the parent, so the name stays unqualified.
    return ownName;
  }

  String prefix;
  // A sub-object knows its parent directly as its super object; other objects are reached through
  // links instead.
  if (objClass == QVX_OBJCLASS_SUBOBJECT) {
    GUID superID{};
    ret = 0;
    if (!hostCall(ctx, __LINE__, "pINav->getSuperObject(objID, &superID, &dwRet)", ret,
                  [&] { return nav->getSuperObject(objID, &superID, &ret); }))
      prefix = expandName(walk, superID);
  } else {
    CComQIPtr<IMC_Link> link(nav);
    if (!link) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_Link");
    } else {
      // Only the second end is filled in, and the mask restricts the search to it, so this finds
      // the links that point at the object. The first end of such a link is then the parent.
      QVX_LinkData pattern{};
      pattern.second = objID;
      DWORD count = 0;
      DWORD* ids = nullptr;
      ret = 0;
      // Set by the lambda for the trace below; it keeps E_FAIL if the call throws before the
      // assignment.
      HRESULT hr = E_FAIL;
      if (hostCall(ctx, __LINE__, "spILink->findLinks(linkData, dwMask, &dwCount, &pLinkIDs)", ret, [&] {
            hr = link->findLinks(pattern, QVX_LINKMASK_SECOND, &count, &ids);
            return hr;
          })) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error calling findLinks hr = 0x%X", static_cast<unsigned>(hr));
      } else if (count > 0 && ids) {
        // When several links are found, only the first one decides the parent.
        QVX_LinkData data{};
        ret = 0;
        if (!hostCall(ctx, __LINE__, "spILink->getLinkData(objID, pLinkIDs[0], &linkData, &dwRet)", ret,
                      [&] { return link->getLinkData(objID, ids[0], &data, &ret); }))
          prefix = expandName(walk, data.first);
      }
      // Reached on success and on failure alike; CoTaskMemFree accepts null.
      CoTaskMemFree(ids);
    }
  }
  // A cycle found further up spoils the whole name, so each level gives up here. The chain is left
  // as it is because the walk is over.
  if (walk.cycle) return String();

  // Tested after the prefix is built, because a stopped object still passes its parents' names on.
  // If the interface or the type class cannot be had, the object counts as not stopped and keeps
  // its name.
  if (walk.stopClasses) {
    CComQIPtr<IMC_InstallNavigate> install(nav);
    if (!install) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error accessing IMC_InstallNavigate");
    } else {
      GUID typeID{};
      LONG typeClass = 0;
      ret = 0;
      if (!hostCall(ctx, __LINE__, "pINav->getTypeIDByObjectID(objID, &typeID, &dwRet)", ret,
                    [&] { return nav->getTypeIDByObjectID(objID, &typeID, &ret); })) {
        ret = 0;
        if (!hostCall(ctx, __LINE__, "spIInstNav->getTypeClass(typeID, &lTypeClass, &dwRet)", ret,
                      [&] { return install->getTypeClass(typeID, &typeClass, &ret); }) &&
            isStopClass(walk.stopClasses, typeClass)) {
          walk.chain.pop_back();
          return prefix;
        }
      }
    }
  }
  walk.chain.pop_back();
  // A null separator joins the names directly, and an empty prefix gets none, so a name does not
  // begin with a separator.
  if (!prefix.empty() && walk.separator) prefix += walk.separator;
  prefix += ownName;
  return prefix;
}

}  // namespace

String getDeviceHwCfgTypeName(const GUID& deviceType) {
  TraceCtx ctx(__FILE__, "getDeviceHwCfgTypeName");
  if (deviceType == g_guidDeviceIndependent) return String("INDEPENDENT");
  return guardCall(ctx, String(), [&] {
    const ModuleLoader& loader = currentModuleLoader();
    HMODULE lib = loader.loadLibrary(kToolLibraryName);
    auto query = findProc<PFN_J6TL_GetDeviceSectionAttributeByID>(loader, lib, "J6TL_GetDeviceSectionAttributeByID");
    String result;
    char* text = nullptr;
    // The text is taken over into result before it is freed, and the library is released only
    // after both.
    if (query && query(deviceType, "typeinfo", "desc_a", &text) == 0 && text) result = text;
    std::free(text);
    if (lib) loader.freeLibrary(lib);
    return result;
  });
}

bool getObjLastModifiedTime(IMC_Context* context, const ObjIdent& ident, FILETIME* out) {
  // Both helpers return 0 for success only, so an object without a time stamp (code 5) gives false
  // as well.
  if (ident.kind == 0) return getLastModifiedTime(context, ident.id.guid, out) == 0;
  if (ident.kind == 1) return getZ4TimeStampAsFileTime(context, ident.id.z4od, out) == 0;
  return false;
}

DWORD getLastModifiedTime(IUnknown* project, const GUID& objID, FILETIME* out) {
  TraceCtx ctx(__FILE__, "getLastModifiedTime");
  CComQIPtr<IMC_PmObjectData> data(project);
  if (!data || !out) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "can't get IMC_PmObjectData");
    return kHostToolsInternalError;
  }
  DWORD ret = 0;
  FILETIME ftModTime{};
  DWORD code = hostCall(ctx, __LINE__, "spIOD->getLastModifyTimeByID(objID, &ftModTime, &dwRet)", ret,
                        [&] { return data->getLastModifyTimeByID(objID, &ftModTime, &ret); });
  // The caller's value is overwritten only on success.
  if (code == 0) *out = ftModTime;
  return code;
}

DWORD getZ4TimeStampAsFileTime(IMC_Context* context, const Z4OD& od, FILETIME* out) {
  TraceCtx ctx(__FILE__, "getZ4TimeStampAsFileTime");
  if (!context || !out) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting context interface");
    return kHostToolsInternalError;
  }
  CComPtr<IUnknown> unknown;
  DWORD ret = 0;
  if (DWORD code = hostCall(ctx, __LINE__, "pICtx->getInterfaceByCLSID(__uuidof(QVXTavioApi), &spIUnk, &dwRet)", ret,
                            [&] { return context->getInterfaceByCLSID(uuidof<QVXTavioApi>(), &unknown, &ret); }))
    return code;
  CComQIPtr<IMC_TavioClassicInternals> api(unknown);
  if (!api) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Error QI IMC_TavioClassicInternals");
    return kHostToolsInternalError;
  }
  LONG time = 0;
  LONG result = 0;
  // GetTimeStamp reports through its own signed result, where -1 is a regular answer. hostCall
  // therefore gets a constant 0 and judges only the HRESULT or an exception; the result is
  // examined afterwards.
  const DWORD none = 0;
  if (DWORD code = hostCall(ctx, __LINE__, "spIZ4Api->GetTimeStamp(z4od, &tmZ4OD, &nRet)", none, [&] {
        const LONG* f = od.field;
        return api->GetTimeStamp(f[0], f[1], f[2], f[3], f[4], f[5], &time, &result);
      }))
    return code;
  // Must come before the general check: a missing time stamp is an expected outcome and is not
  // traced as an error.
  if (result == -1) return kNoTimeStamp;
  if (result != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling IMC_TavioClassicInternals::GetTimeStamp");
    return kHostToolsInternalError;
  }
  // Widened to 64 bits before the sum, then scaled from seconds to the 100-nanosecond units of
  // FILETIME. A time of 0 gives 116444736000000000, the start of 1970.
  const ULONGLONG ticks =
      static_cast<ULONGLONG>((static_cast<LONGLONG>(time) + kSecondsFrom1601To1970) * 10000000LL);
  out->dwLowDateTime = static_cast<DWORD>(ticks);
  out->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return 0;
}

// The streams are handed on from their current positions; nothing is rewound here.
DWORD compressOrUncompressStream(IMC_Context* context, IStream* source, IStream* target, BOOL compress) {
  TraceCtx ctx(__FILE__, "compressOrUncompressStream");
  if (!context) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting context interface");
    return kHostToolsInternalError;
  }
  CComPtr<IUnknown> unknown;
  DWORD ret = 0;
  if (DWORD code = hostCall(ctx, __LINE__, "pICtx->getInterfaceByCLSID(__uuidof(BeQvxZip), &spIUnk, &dwRet)", ret,
                            [&] { return context->getInterfaceByCLSID(uuidof<BeQvxZip>(), &unknown, &ret); }))
    return code;
  CComQIPtr<IMC_QvxZip> zip(unknown);
  if (!zip) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Error QI IMC_QvxZip");
    return kHostToolsInternalError;
  }
  ret = 0;
  return hostCall(ctx, __LINE__, "spIZip->compressOrUncompressStream(pSourceStrm, pDestStrm, bCompress, &dwRet)", ret,
                  [&] { return zip->compressOrUncompressStream(source, target, compress, &ret); });
}

DWORD getOAAppList(const GUID& objID, IUnknown* project, std::vector<OAAppEntry>& out) {
  TraceCtx ctx(__FILE__, "getOAAppList");
  // Cleared first, so an early failure leaves no entries of a previous call. A failing stamp query
  // further down returns at once and leaves what was gathered so far, including the entry it was
  // made for.
  out.clear();
  CComQIPtr<IMC_InternalPmObjectData> data(project);
  if (!data) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Error QI IMC_InternalPmObjectData");
    return kHostToolsInternalError;
  }
  TaskMemNames names;
  DWORD ret = 0;
  if (DWORD code = hostCall(ctx, __LINE__,
                            "spIIOD->getObjVersionEntryList(objID, ESProtectObject, &dwCount, &ppNames, &dwRet)", ret,
                            [&] { return data->getObjVersionEntryList(objID, ESProtectObject, &names.count, &names.names, &ret); }))
    return code;
  // A count without an array would send the loop through a null pointer.
  if (!names.names) names.count = 0;
  // An upper bound, as names that are no OA entries are skipped. It also keeps the vector from
  // reallocating while the loop fills it.
  out.reserve(names.count);
  for (DWORD i = 0; i < names.count; ++i) {
    const char* name = names.names[i];
    if (!isOAAppEntry(name)) continue;
    OAAppEntry& entry = out.emplace_back();
    if (!decodeOAConsEntry(name, entry.id, entry.name, entry.pdi))
      traceAt(ctx, TRACE_ERROR, __LINE__, "Error decoding OA-App Consistency Entry");
    FILETIME notKept{};
    ret = 0;
    if (DWORD code = hostCall(
            ctx, __LINE__,
            "spIIOD->getObjVersionEntry(objID, ESProtectObject, ppNames[i], &entry.stamp, &ftTime, &dwRet)", ret,
            [&] { return data->getObjVersionEntry(objID, ESProtectObject, name, &entry.stamp, &notKept, &ret); }))
      return code;
  }
  return 0;
}

String getExpandedObjName(IMC_ProjectNavigate* nav, const GUID& objID, const int* stopClasses, const char* separator) {
  TraceCtx ctx(__FILE__, "getExpandedObjName");
  if (!nav) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no IMC_ProjectNavigate interface");
    return String();
  }
  // The chain starts empty; expandName adds objID itself as its first element.
  NameWalk walk{nav, stopClasses, separator, {}};
  String name = expandName(walk, objID);
  return walk.cycle ? String() : name;
}
