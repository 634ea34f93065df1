/*
 * Climbs from an object of the host project to the device that holds it, one ancestor per step.
 * The public method keeps the current object and hands it to a step helper, which reads its class
 * and then finishes, moves to the super object or follows the parent link. The helper writes the
 * next object back into the same variable, so the loop carries no other state. A non-zero code
 * from a step ends the walk and is returned unchanged.
 */
#include "h/co_parent_dv.h"

#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "hostif/project_services.h"
#include "hostif/runtime_ids.h"
#include "platform/taskmem.h"

namespace {

constexpr const char kParentDvSource[] = "h/co_parent_dv";
// Written to the out ID before the walk starts, so a failed walk leaves this value there and not
// an ID from an earlier call.
constexpr GUID kInvalidObject{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
// The parent link: link type 1, found by its second end and its type.
constexpr DWORD kParentLinkType = 1;
constexpr DWORD kParentLinkMask = QVX_LINKMASK_SECOND | QVX_LINKMASK_TYPE;

// The object at the first end of the object's parent link: 0, kParentNotFound or a code.
DWORD parentByLink(TraceCtx& ctx, IMC_Link* link, const GUID& object, GUID& parent) {
  QVX_LinkData pattern{};
  pattern.second = object;
  pattern.type = kParentLinkType;
  DWORD count = 0;
  DWORD* ids = nullptr;
  const DWORD noResult = 0;
  if (hostCall(ctx, __LINE__, "spILink->findLinks(lkData, dwMask, &nSize, &spLinks)", noResult,
               [&] { return link->findLinks(pattern, kParentLinkMask, &count, &ids); }) != 0) {
    // Freed on the failure path too; CoTaskMemFree accepts null, so a call that failed before
    // allocating needs no test.
    CoTaskMemFree(ids);
    return kHostCallFailed;
  }
  DWORD code = CCoDvNavHelper::kParentNotFound;
  if (count > 0 && ids != nullptr) {
    QVX_LinkData data{};
    DWORD ret = 0;
    code = hostCall(ctx, __LINE__, "spILink->getLinkData(idObj, spLinks[0], &lkData, &dwRet)", ret,
                    [&] { return link->getLinkData(object, ids[0], &data, &ret); });
    // The link data carries a VARIANT that may own memory, so it is cleared whether or not the
    // call succeeded; first is a plain GUID and stays readable.
    VariantClear(&data.data);
    if (code == 0) parent = data.first;
  }
  CoTaskMemFree(ids);
  return code;
}

// One step of the walk: done (device set), or the next object to look at.
DWORD stepTowardsDevice(TraceCtx& ctx, IUnknown* host, GUID& object, GUID& device, bool& done) {
  CComQIPtr<IMC_ProjectNavigate> navigate(host);
  CComQIPtr<IMC_Link> link(host);
  if (!navigate) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting IMC_ProjectNavigate");
    return kHostCallFailed;
  }
  LONG objClass = 0;
  DWORD ret = 0;
  if (const DWORD code = hostCall(ctx, __LINE__, "spIPrjNav->getObjClass(idObj, &cl, &dwRet)", ret,
                                  [&] { return navigate->getObjClass(object, &objClass, &ret); }))
    return code;
  if (objClass == PmObjCl_Device) {
    device = object;
    done = true;
    return 0;
  }
  if (objClass == QVX_OBJCLASS_SUBOBJECT) {
    GUID super{};
    ret = 0;
    if (const DWORD code = hostCall(ctx, __LINE__, "spIPrjNav->getSuperObject(idObj, &idTmp, &dwRet)", ret,
                                    [&] { return navigate->getSuperObject(object, &super, &ret); }))
      return code;
    object = super;
    return 0;
  }
  // IMC_Link is tested only here, so a device, or a chain of sub-objects ending at one, resolves
  // on a host without it.
  if (!link) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting IMC_Link");
    return kHostCallFailed;
  }
  // The same variable serves as object and as parent: parentByLink writes it after its last read
  // of the object, and only on success.
  return parentByLink(ctx, link, object, object);
}

}  // namespace

DWORD CCoDvNavHelper::getParentDevice(const GUID& object, IUnknown* host, GUID& device) {
  TraceCtx ctx(kParentDvSource, "CCoDvNavHelper::getParentDevice");
  device = kInvalidObject;
  GUID current = object;
  for (int step = 0; step < kMaxWalk; ++step) {
    bool done = false;
    if (const DWORD code = stepTowardsDevice(ctx, host, current, device, done); code != 0 || done) return code;
  }
  traceAt(ctx, TRACE_ERROR, __LINE__, "no device within %d steps: the project's parents form a cycle", kMaxWalk);
  return kParentNotFound;
}
