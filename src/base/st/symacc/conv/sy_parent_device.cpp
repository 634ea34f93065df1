#include "base/st/symacc/conv/sy_parent_device.h"

#include <vector>

#include "co/com/co_smartptr.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "hostif/project_services.h"
#include "hostif/runtime_ids.h"
#include "platform/com_ptr.h"

namespace {

// An instance address: device part in the low word.
USHORT deviceWordOf(DWORD address) { return static_cast<USHORT>(address & 0xFFFF); }

// Code of an object no device of the project holds.
constexpr DWORD kNoParentDevice = 13;

}  // namespace

// Interim answer until the connections' device navigation is wired in: a device is its own
// device; any other object lies on the device whose instance address has its device part.
DWORD syGetParentDevice(const GUID& objectID, IUnknown* project, GUID& deviceID) {
  TraceCtx ctx(__FILE__, "syGetParentDevice");
  deviceID = GUID{};
  CComQIPtr<IMC_ProjectNavigate> navigation(project);
  CComQIPtr<IMC_PmObjectData> data(project);
  if (!navigation || !data) return kHostCallFailed;
  DWORD address = 0;
  DWORD ret = 0;
  if (const DWORD code = hostCall(ctx, __LINE__, "getInstAddrByID(objID, &addr, &dwRet)", ret,
                                  [&] { return data->getInstAddrByID(objectID, &address, &ret); }))
    return code;
  DWORD count = 0;
  CSmartCoTaskMemFree<GUID> devices;
  const DWORD noResult = 0;
  if (const DWORD code = hostCall(ctx, __LINE__, "getObjectIdListByClass(PmObjCl_Device, &nSize, &spIdList)", noResult,
                                  [&] { return navigation->getObjectIdListByClass(PmObjCl_Device, &count, &devices); }))
    return code;
  for (DWORD i = 0; i < count && devices; ++i) {
    const GUID& device = devices.get()[i];
    DWORD candidate = 0;
    ret = 0;
    if (const DWORD code = hostCall(ctx, __LINE__, "getInstAddrByID(devID, &addr, &dwRet)", ret,
                                    [&] { return data->getInstAddrByID(device, &candidate, &ret); }))
      return code;
    if (device == objectID || deviceWordOf(candidate) == deviceWordOf(address)) {
      deviceID = device;
      return 0;
    }
  }
  return kNoParentDevice;
}
