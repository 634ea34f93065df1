/*
 * Walks the project's object tree below a device and picks out a technology object by name.
 * collectChildren takes one level at a time from directChildren, drops the objects already listed
 * and descends into the rest, so one set of IDs is shared by the whole walk.
 * isLocalTObjectOrSubObject gathers that complete list first, then puts each object through
 * matchesTObject until one fits or a host call fails. A failure at any depth ends the walk or the
 * search with a nonzero code, so "not found" is false together with result 0.
 */
#include "base/st/symacc/conv/sy_pm_helper.h"

#include <set>

#include "co/com/co_smartptr.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "hostif/runtime_ids.h"
#include "platform/com_ptr.h"
#include "platform/variant.h"

namespace {

// findLinks: the source and the link type must match.
constexpr DWORD kSourceAndTypeMask = QVX_LINKMASK_FIRST | QVX_LINKMASK_TYPE;

// The direct children of a parent: sub-objects, then mapping-link destinations.
DWORD directChildren(TraceCtx& ctx, IMC_ProjectNavigate* navigation, IMC_Link* link, const GUID& parentID,
                     PmObjectList& children) {
  DWORD count = 0;
  CSmartCoTaskMemFree<GUID> subObjects;
  DWORD ret = 0;
  if (const DWORD code =
          hostCall(ctx, __LINE__, "pIPrjNav->getSubObjectIDList(parentID(), &nSubObjSize, &spSubObjIDList, &dwRet)",
                   ret, [&] { return navigation->getSubObjectIDList(parentID, &count, &subObjects, &ret); }))
    return code;
  // The count is used only together with a non-null array; without one the list stays empty and
  // the links are still read.
  if (subObjects) children.assign(subObjects.get(), subObjects.get() + count);
  // Only the fields chosen by kSourceAndTypeMask take part in the search, so the destination can
  // stay zero here.
  QVX_LinkData pattern{};
  pattern.first = parentID;
  pattern.type = kPmMappingLink;
  DWORD linkCount = 0;
  CSmartCoTaskMemFree<DWORD> links;
  const DWORD noResult = 0;
  // findLinks has no result word to pass on, so each failure becomes 0xFFFF.
  if (hostCall(ctx, __LINE__, "spILink->findLinks(lkData, dwMask, &nSizeLinks, &spLinks)", noResult,
               [&] { return link->findLinks(pattern, kSourceAndTypeMask, &linkCount, &links); }))
    return kHostCallFailed;
  for (DWORD i = 0; i < linkCount && links; ++i) {
    QVX_LinkData data{};
    ret = 0;
    const DWORD code = hostCall(ctx, __LINE__, "spILink->getLinkData(parentID(), spLinks[i], &lkData, &dwRet)", ret,
                                [&] { return link->getLinkData(parentID, links.get()[i], &data, &ret); });
    // The link's VARIANT is released before the code is checked, so that a failed getLinkData
    // leaks nothing either.
    VariantClear(&data.data);
    if (code != 0) return code;
    // An object that is both sub-object and link destination appears twice here; collectChildren
    // removes the second entry.
    children.push_back(data.second);
  }
  return 0;
}

// Appends the children of `parentID` not listed yet, each followed by what lies below it when
// recursive. `listed` holds every object already walked, so a cycle ends.
DWORD collectChildren(TraceCtx& ctx, IMC_ProjectNavigate* navigation, IMC_Link* link, const GUID& parentID,
                      PmObjectList& out, std::set<GUID>& listed, bool recursive) {
  PmObjectList children;
  if (const DWORD code = directChildren(ctx, navigation, link, parentID, children)) return code;
  for (const GUID& child : children) {
    // With a sub-object B of A and a mapping link from B back to A, B is appended, but A is
    // already in the set and is passed over, which ends the recursion.
    if (!listed.insert(child).second) continue;
    out.push_back(child);
    if (!recursive) continue;
    if (const DWORD code = collectChildren(ctx, navigation, link, child, out, listed, recursive)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling getAllChildObjects");
      return code;
    }
  }
  return 0;
}

// Judges a finished host call. The host's own word wins over the HRESULT: S_OK with ret 0x19 gives
// 0x19, a failed HRESULT with ret 0 gives 0xFFFF. On success result is left untouched.
bool hostCallOk(TraceCtx& ctx, int line, const char* text, DWORD& result, const DWORD& ret, HRESULT hr) {
  if (SUCCEEDED(hr) && ret == 0) return true;
  traceAt(ctx, TRACE_ERROR, line, "error calling %s hr = 0x%X (%s), ret=0x%X", text, static_cast<unsigned>(hr),
          HResultText(hr).c_str(), ret);
  result = ret != 0 ? ret : kHostCallFailed;
  return false;
}

// Whether the listed object is a technology object of that name; `result` set on a failed call.
bool matchesTObject(TraceCtx& ctx, IMC_ProjectNavigate* navigation, IMC_InstallNavigate* install, const GUID& id,
                    const String& name, DWORD& result) {
  // One ret serves all four calls without a reset, because each check lets the code go on only
  // while it is 0.
  DWORD ret = 0;
  CSmartCoTaskMemFree<char> text;
  HRESULT hr = navigation->getObjectNameByID(id, &text, &ret);
  if (!hostCallOk(ctx, __LINE__, "spIProjNav->getObjectNameByID((*it)(), &spName, &dwRet)", result, ret, hr))
    return false;
  // The name is compared first, so that the three further host calls are made only for objects
  // that bear it. A null text counts as an empty name.
  if (compareNoCase(String(text ? text.get() : ""), name) != 0) return false;
  LONG objectClass = 0;
  hr = navigation->getObjClass(id, &objectClass, &ret);
  if (!hostCallOk(ctx, __LINE__, "spIProjNav->getObjClass((*it)(), &objClass, &dwRet)", result, ret, hr)) return false;
  // The object class alone does not decide for a sub-object; the class of its type, read below,
  // must also be that of a technology object.
  if (objectClass != PmObjCl_TObject && objectClass != QVX_OBJCLASS_SUBOBJECT) return false;
  GUID typeID{};
  hr = navigation->getTypeIDByObjectID(id, &typeID, &ret);
  if (!hostCallOk(ctx, __LINE__, "spIProjNav->getTypeIDByObjectID((*it)(), &typeID, &dwRet)", result, ret, hr))
    return false;
  LONG typeClass = 0x7FFF;
  hr = install->getTypeClass(typeID, &typeClass, &ret);
  if (!hostCallOk(ctx, __LINE__, "spIInstNav->getTypeClass(typeID, &typeCl, &dwRet)", result, ret, hr)) return false;
  return typeClass == kPmTObjectTypeClass;
}

}  // namespace

DWORD getAllChildObjects(IMC_ProjectNavigate* navigation, const GUID& parentID, PmObjectList& children,
                         bool recursive) {
  TraceCtx ctx(__FILE__, "getAllChildObjects");
  children.clear();
  if (navigation == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no IMC_ProjectNavigate");
    return kHostCallFailed;
  }
  CComQIPtr<IMC_Link> link(navigation);
  if (!link) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_Link");
    return kHostCallFailed;
  }
  // The parent is entered beforehand, so a relation leading back to it never lists it as its own
  // child.
  std::set<GUID> listed{parentID};
  return collectChildren(ctx, navigation, link, parentID, children, listed, recursive);
}

bool isLocalTObjectOrSubObject(IUnknown* project, const GUID& deviceID, const String& name, GUID& objectID,
                               DWORD& result) {
  TraceCtx ctx(__FILE__, "isLocalTObjectOrSubObject");
  CComQIPtr<IMC_ProjectNavigate> navigation(project);
  PmObjectList objects;
  // A project without IMC_ProjectNavigate needs no check here: getAllChildObjects answers the null
  // pointer with 0xFFFF.
  result = getAllChildObjects(navigation, deviceID, objects, true);
  if (result != 0) return false;
  CComQIPtr<IMC_InstallNavigate> install(project);
  if (!install) {
    result = kHostCallFailed;
    return false;
  }
  // The first match in depth-first order wins; objectID is written only then.
  for (const GUID& id : objects) {
    try {
      if (matchesTObject(ctx, navigation, install, id, name, result)) {
        objectID = id;
        return true;
      }
    } catch (...) {
      reportDiagnostics();
      traceAt(ctx, TRACE_ERROR, __LINE__, "caught exception calling host for %s", name.chars());
      result = kHostCallFailed;
    }
    // A mismatch leaves result at 0 and the search goes on; a failed call or an exception has set
    // it and stops the search.
    if (result != 0) return false;
  }
  return false;
}
