/*
 * Translates between runtime numbers and names for technology objects, alarms and tasks by asking
 * the engineering host over COM. The technology-object functions start from the project's
 * navigation and data interfaces. The alarm and task functions start from the current object and
 * climb to the device that holds it when the object lacks the interface they need. Zero means
 * success, but a "not online consistent" code comes back after the output has been filled, so a
 * caller can still use the name or number. The functions here keep nothing between calls, and
 * interfaces obtained on the way are released on return.
 */
#include "base/st/symacc/conv/sy_decodehlp.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/st/stsymtab/st_typeword.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/conv/sy_toname_parser.h"
#include "base/st/symacc/conv/sy_var_scanner.h"
#include "co/settings/cached_settings.h"
#include "co/com/co_smartptr.h"
#include "co/tools/co_globtools.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "h/co_parent_dv.h"
#include "hostif/parent.h"
#include "platform/bstr.h"
#include "platform/taskmem.h"
#include "platform/text.h"

namespace {

constexpr DWORD kNotOffered = kSyRetWrongType;
constexpr DWORD kNoProjectInterfaces = kSyRetFailed;
// Or-ed onto a result below kDecodeShortCodeLimit to make a full code: a parser result of 11
// (0x0B) becomes 0xBE04000B. A result of 0x10000 or more already has its upper bits set and passes
// unchanged.
constexpr DWORD kDecodeComponentBits = 0xBE040000;
constexpr DWORD kDecodeShortCodeLimit = 0x10000;
constexpr char kToPrefix[] = "_to.";

// An instance address: device part in the low, object part in the high word.
USHORT devicePart(DWORD address) { return static_cast<USHORT>(address & 0xFFFF); }
// For example, 0x00050002 is object 5 on device 2.
USHORT objectPart(DWORD address) { return static_cast<USHORT>(address >> 16); }

// A host text in task memory as a String; the text is freed.
String takeTaskMemText(LPSTR text) {
  // The copy has to be made before the free. A null text gives an empty String, and CoTaskMemFree
  // accepts null, so callers may pass on whatever a failed host call left behind.
  String result(text != nullptr ? text : "");
  CoTaskMemFree(text);
  return result;
}

// The value of the alarm literal "StructAlarmId#<id>", or false for any other first token;
// `token` receives the first token's text.
bool readAlarmLiteral(const String& name, DWORD& alarmID, String& token) {
  SyVarScannerFlexLexer scanner;
  scanner.setText(name.chars());
  const int code = scanner.yylex();
  // Filled before the type check on purpose: when the name is not a literal, getAlarmID looks up
  // this first token as the alarm's name.
  token = scanner.getValue();
  if (code != SY_TOK_TYPED || scanner.getTypeCode() != ST_STRUCT_ALARM_ID) return false;
  // getAlarmName writes IDs from 0x80000000 on as negative numbers; they read back the same.
  errno = 0;
  char* end = nullptr;
  // The accepted range joins the signed and the unsigned 32-bit range, hence the 64-bit parse.
  // "-2147483647" and "2147483649" both end as 0x80000001 after the cast below. Text with no
  // digits, trailing characters or a value outside the range is refused, and alarmID stays as it
  // was.
  const long long value = std::strtoll(scanner.getValue().chars(), &end, 10);
  if (errno != 0 || *end != 0 || end == scanner.getValue().chars() || value < INT32_MIN || value > UINT32_MAX)
    return false;
  alarmID = static_cast<DWORD>(value);
  return true;
}

// The interface I of the object, else of the device that holds it.
template <class I>
DWORD interfaceOfObjectOrDevice(IUnknown* object, IUnknown* project, CComQIPtr<I>& out) {
  // The object itself is preferred; the device is searched for only when the query fails. A null
  // object fails both ways and ends in kNotOffered. The accessor is needed only for the climb and
  // goes out of scope here, while `out` keeps its own reference.
  out = object;
  if (out) return 0;
  CComPtr<IMC_Ident> device;
  CComPtr<IMC_PmObjectAccessor> accessor;
  if (const DWORD code = CSyDecodeHelper::getDevIdentIF(object, project, device, accessor)) return code;
  out = device.p;
  return out ? 0 : kNotOffered;
}

// The project's interfaces the technology-object decoders need.
struct ProjectServices {
  // Both members are found by QueryInterface on the project, so a null project or one that lacks
  // an interface leaves a pointer empty instead of failing here. Check complete() before using
  // either of them.
  CComQIPtr<IMC_ProjectNavigate> navigation;
  CComQIPtr<IMC_PmObjectData> data;
  explicit ProjectServices(IUnknown* project) : navigation(project), data(project) {}
  bool complete() const { return navigation && data; }
};

DWORD instanceAddress(TraceCtx& ctx, int line, IMC_PmObjectData* data, const GUID& id, DWORD& address) {
  DWORD ret = 0;
  return hostCall(ctx, line, "spIOD->getInstAddrByID(myID, &addrDv, &dwRet)", ret,
                  [&] { return data->getInstAddrByID(id, &address, &ret); });
}

DWORD objectName(TraceCtx& ctx, int line, IMC_ProjectNavigate* navigation, const GUID& id, String& name) {
  DWORD ret = 0;
  LPSTR text = nullptr;
  const DWORD code = hostCall(ctx, line, "spIPrjNav->getObjectNameByID(spIdList[i], &spName, &dwRet)", ret,
                              [&] { return navigation->getObjectNameByID(id, &text, &ret); });
  name = takeTaskMemText(text);
  return code;
}

// The IDs of the project's objects of a class, in the host's order.
DWORD objectsOfClass(TraceCtx& ctx, IMC_ProjectNavigate* navigation, LONG objectClass, std::vector<GUID>& ids) {
  DWORD count = 0;
  GUID* list = nullptr;
  // This host method has no result word of its own, so a constant zero stands in and the HRESULT
  // alone decides.
  const DWORD noResult = 0;
  const DWORD code =
      hostCall(ctx, __LINE__, "spIPrjNav->getObjectIdListByClass(PmObjCl_TObject, &nSize, &spIdList)", noResult,
               [&] { return navigation->getObjectIdListByClass(objectClass, &count, &list); });
  // The IDs are copied so that the host's array can be freed at once. After a failure, or with no
  // array, `ids` keeps its former content, and the array is freed in either case.
  if (code == 0 && list != nullptr) ids.assign(list, list + count);
  CoTaskMemFree(list);
  return code;
}

DWORD identityID(IUnknown* identity, GUID& id) {
  CComQIPtr<IMC_Ident> ident(identity);
  if (!ident) return kNoProjectInterfaces;
  // An exception from the host is turned into the same failure code as a bad HRESULT. Only S_OK
  // counts as success; S_FALSE is treated as a failure because the ID might not have been written.
  try {
    if (ident->getID(&id) == S_OK) return 0;
  } catch (...) {
  }
  return kNoProjectInterfaces;
}

// The device that holds the object.
DWORD parentDevice(TraceCtx& ctx, const GUID& object, IUnknown* project, GUID& device) {
  const DWORD code = CCoDvNavHelper::getParentDevice(object, project, device);
  if (code != 0) traceAt(ctx, TRACE_ERROR, __LINE__, "error getParentDevice");
  return code;
}

// Called as the last step, once the caller's output is filled. A nonzero result from here
// therefore qualifies the output and does not withdraw it.
DWORD onlineResult(IMC_PmObjectData* data, const GUID& id) {
  return CSyDecodeHelper::isObjectOnlIdentic(data, id) ? 0 : CSyDecodeHelper::kNotOnlineConsistent;
}

// The current object's ID and instance address (the first steps of both getTOName forms).
DWORD currentObject(TraceCtx& ctx, const ProjectServices& services, IUnknown* object, GUID& id, DWORD& address) {
  // The services are checked first because the address query below goes through services.data
  // without a test of its own. A missing project interface and a missing object give the same
  // code.
  if (!services.complete() || object == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI IMC_ProjectNavigate/IMC_PmObjectData / no ident pointer");
    return kNoProjectInterfaces;
  }
  if (identityID(object, id) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling pIIdent->getID(&myID)");
    return kNoProjectInterfaces;
  }
  return instanceAddress(ctx, __LINE__, services.data, id, address);
}

// The technology object's name with the device prefix when its device is another one.
DWORD qualifiedName(TraceCtx& ctx, const ProjectServices& services, const GUID& id, const GUID& deviceID,
                    bool otherDevice, String& name) {
  // For an object named Axis the result is "_to.Axis" on the current device and "D2._to.Axis" when
  // it sits on another device named D2. `deviceID` is read only in the second case, so a caller
  // may pass a zero GUID when otherDevice is false. If the device's name cannot be read, `name`
  // already holds the form without prefix, so don't use it after a failure.
  String toName;
  if (const DWORD code = objectName(ctx, __LINE__, services.navigation, id, toName)) return code;
  name = String(kToPrefix) + toName;
  if (!otherDevice) return 0;
  String deviceName;
  if (const DWORD code = objectName(ctx, __LINE__, services.navigation, deviceID, deviceName)) return code;
  name = deviceName + "." + name;
  return 0;
}

// One object-name parser over the project and the current object's identity.
DWORD parseTOName(const String& name, GUID& toID, IUnknown* object, IUnknown* project) {
  CTONameParser parser(CComPtr<IUnknown>(project), CComPtr<IMC_Ident>(CComQIPtr<IMC_Ident>(object).p));
  return parser.parse(name, toID);
}

}  // namespace

// ---- shared steps ----

DWORD CSyDecodeHelper::canDecodeTask(DWORD taskID, IMC_TaskExtProps* taskProps) {
  TraceCtx ctx(__FILE__, "canDecodeTask");
  if (taskProps == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no IMC_TaskExtProps interface");
    return kHostCallFailed;
  }
  // The decoded ID is thrown away; callers want only the result code, which tells whether the host
  // can map the runtime task ID online.
  GUID engineeringID{};
  DWORD ret = 0;
  return hostCall(ctx, __LINE__, "pITaskProps->decodeRtTaskIDOnline(taskID, &esid, &dwRet)", ret,
                  [&] { return taskProps->decodeRtTaskIDOnline(taskID, &engineeringID, &ret); });
}

// Answers false both when the flag is missing and when the flags cannot be read, so a failed query
// shows up in onlineResult as kNotOnlineConsistent.
bool CSyDecodeHelper::isObjectOnlIdentic(IMC_PmObjectData* objectData, const GUID& objectID) {
  TraceCtx ctx(__FILE__, "isObjectOnlIdentic");
  DWORD flags = 0;
  DWORD ret = 0;
  const DWORD code = hostCall(ctx, __LINE__, "spIPmObjData->getFlagsByID(objID, PmStateFlags, &dwFlags, &dwRet)",
                              ret, [&] { return objectData->getFlagsByID(objectID, PmStateFlags, &flags, &ret); });
  return code == 0 && (flags & kOnlineIdentical) != 0;
}

DWORD CSyDecodeHelper::getPmObjAccIF(IUnknown* host, CComPtr<IMC_PmObjectAccessor>& accessor) {
  TraceCtx ctx(__FILE__, "getPmObjAccIF");
  CComQIPtr<IMC_PmCreateObjectAccessor> factory(host);
  if (!factory) return kNotOffered;
  // The host fills a local pointer, and the caller's accessor is replaced only once a new one
  // exists. getDevIdentIF releases its old accessor beforehand for that reason, as a failure here
  // would otherwise leave it in place.
  CComPtr<IMC_PmObjectAccessor> made;
  DWORD ret = 0;
  if (const DWORD code = hostCall(ctx, __LINE__, "spICOA->createAsyncObjectAccessor(&spIOA, &dwRet)", ret,
                                  [&] { return factory->createAsyncObjectAccessor(&made, &ret); }))
    return code;
  if (!made) return kNotOffered;
  accessor = made;
  return 0;
}

DWORD CSyDecodeHelper::getDevIdentIF(IUnknown* object, IUnknown* project, CComPtr<IMC_Ident>& device,
                                     CComPtr<IMC_PmObjectAccessor>& accessor) {
  TraceCtx ctx(__FILE__, "CSyDecodeHelper::getDevIdentIF");
  CComQIPtr<IMC_ParentInfo> parentInfo(object);
  // An object without parent information is accepted only if it is a device itself, and then it is
  // its own answer. On this path the accessor is not touched, so a caller that needs one must test
  // it afterwards, as getAlarmNavIF does.
  if (!parentInfo) {
    if (!CComQIPtr<IMC_DeviceObject>(object)) return kNotOffered;
    device = CComQIPtr<IMC_Ident>(object);
    return device ? 0 : kNotOffered;
  }
  GUID parentID{};
  BOOL hasParent = FALSE;
  const DWORD noResult = 0;
  if (const DWORD code = hostCall(ctx, __LINE__, "spIPI->getParent(&parentID, &bHasParent)", noResult,
                                  [&] { return parentInfo->getParent(&parentID, &hasParent); }))
    return code;
  if (!hasParent) return kNotOffered;
  // From here the way leads from the object's parent to that parent's ID, from there to the super
  // object's ID, and finally to the device opened through the same accessor. The accessor is
  // handed back to the caller along with the device.
  accessor.Release();
  if (const DWORD code = getPmObjAccIF(project, accessor)) return code;
  CComPtr<IMC_Ident> parent;
  DWORD ret = 0;
  if (const DWORD code = hostCall(
          ctx, __LINE__, "spIOA->getObjectByIDAndAccessMode(parentID, AccessAsync, &spIIdent, &dwRet)", ret,
          [&] { return accessor->getObjectByIDAndAccessMode(parentID, AccessAsync, &parent, &ret); }))
    return code;
  GUID parentObject{};
  // A call that reports success but yields no parent, or a parent whose ID cannot be read, must
  // stop here, since the ID is the input of the next lookup.
  if (!parent || identityID(parent, parentObject) != 0) return kHostCallFailed;
  CComQIPtr<IMC_ProjectNavigate> navigation(project);
  GUID deviceID{};
  ret = 0;
  // A project without the navigation interface is reported as E_NOINTERFACE from inside the call,
  // so it takes the same error path as a host failure.
  if (const DWORD code = hostCall(ctx, __LINE__, "spIPrjNav->getSuperObject(puID, &dvID, &dwRet)", ret, [&] {
        return navigation ? navigation->getSuperObject(parentObject, &deviceID, &ret) : E_NOINTERFACE;
      }))
    return code;
  ret = 0;
  return hostCall(ctx, __LINE__, "spIOA->getObjectByIDAndAccessMode(dvID, AccessAsync, &spIDevIdentRet, &dwRet)",
                  ret, [&] { return accessor->getObjectByIDAndAccessMode(deviceID, AccessAsync, &device, &ret); });
}

DWORD CSyDecodeHelper::getAlarmNavIF(IUnknown* object, IUnknown* project, CComPtr<IMC_Alarm_S_Navigate>& navigation,
                                     CComPtr<IMC_PmObjectAccessor>& accessor) {
  TraceCtx ctx(__FILE__, "getAlarmNavIF");
  // Keeps the result of the device's alarm container call for the case that no fallback is
  // allowed. Failures in the device branch are not returned at once, because the project-wide
  // object may still serve.
  DWORD pending = 0;
  if (object != nullptr) {
    CComPtr<IMC_Ident> device;
    if (getDevIdentIF(object, project, device, accessor) != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "failed to get device interface");
    } else if (CComQIPtr<IMC_AlarmSupport> support(device.p); support) {
      CComPtr<IUnknown> container;
      DWORD ret = 0;
      pending = hostCall(ctx, __LINE__, "spIAlmSupport->getAlarmContainerInterface(&spIUnkAlarmSNav, &dwRet)", ret,
                         [&] { return support->getAlarmContainerInterface(&container, &ret); });
      if (container) {
        navigation = CComQIPtr<IMC_Alarm_S_Navigate>(container.p);
        if (navigation) return 0;
        traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_Alarm_S_Navigate");
      }
    }
  }
  // Only platform 0 goes on to the project-wide common object. Elsewhere the search ends with the
  // container call's code, or with kHostCallFailed if that call gave zero or was never made.
  if (getEnvironmentPlatform() != 0) return pending != 0 ? pending : kHostCallFailed;
  // The device branch may have left an accessor, which is reused. It is missing when there was no
  // object, when the object was the device itself, or when the climb failed early.
  if (!accessor) {
    if (const DWORD code = getPmObjAccIF(project, accessor)) return code;
  }
  CComPtr<IMC_Ident> common;
  DWORD ret = 0;
  if (const DWORD code = hostCall(
          ctx, __LINE__,
          "ref_spIOA->getObjectByIDAndAccessMode(ESObjectID_PmGlobCommon, AccessAsync, &spIIdent, &dwRet)", ret,
          [&] { return accessor->getObjectByIDAndAccessMode(ESObjectID_PmGlobCommon, AccessAsync, &common, &ret); }))
    return code;
  navigation = CComQIPtr<IMC_Alarm_S_Navigate>(common.p);
  return navigation ? 0 : kNotOffered;
}

// ---- technology objects ----

DWORD CSyDecodeHelper::getTOName(const SyTOAddress& address, String& name, IUnknown* object, IUnknown* project) {
  TraceCtx ctx(__FILE__, "CSyDecodeHelper::getTOName");
  // Answered before the project is touched, so a null address needs neither an object nor a
  // project.
  if (address.isNull()) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "empty source address (%d.%d)", address.device, 0);
    name = kNilTOName;
    return 0;
  }
  const ProjectServices services(project);
  GUID ownID{};
  DWORD ownAddress = 0;
  if (const DWORD code = currentObject(ctx, services, object, ownID, ownAddress)) return code;
  std::vector<GUID> objects;
  if (const DWORD code = objectsOfClass(ctx, services.navigation, PmObjCl_TObject, objects)) return code;
  // kOwnDevice is replaced by the device part of the current object's address. With an own address
  // of 0x00030002 and object 5 wanted, the loop looks for 0x00050002, and the name gets no device
  // prefix.
  const USHORT wantedDevice = address.device == kOwnDevice ? devicePart(ownAddress) : address.device;
  // There is no direct lookup from address to object, so the project's technology objects are
  // tried in the host's order and the first match decides. A failed address query ends the whole
  // search with its code, not just this candidate.
  for (const GUID& id : objects) {
    DWORD candidate = 0;
    if (const DWORD code = instanceAddress(ctx, __LINE__, services.data, id, candidate)) return code;
    if (devicePart(candidate) != wantedDevice || objectPart(candidate) != address.object) continue;
    GUID deviceID{};
    if (const DWORD code = parentDevice(ctx, id, project, deviceID)) return code;
    const bool otherDevice = wantedDevice != devicePart(ownAddress);
    if (const DWORD code = qualifiedName(ctx, services, id, deviceID, otherDevice, name)) return code;
    return onlineResult(services.data, id);
  }
  traceAt(ctx, TRACE_ERROR, __LINE__, "TO with sys addr %d.%d not found", address.device, address.object);
  return kSyRetNotFoundSymbol;
}

DWORD CSyDecodeHelper::getTOName(const GUID& toID, String& name, IUnknown* object, IUnknown* project) {
  TraceCtx ctx(__FILE__, "CSyDecodeHelper::getTOName");
  const ProjectServices services(project);
  GUID ownID{};
  DWORD ownAddress = 0;
  if (const DWORD code = currentObject(ctx, services, object, ownID, ownAddress)) return code;
  DWORD toAddress = 0;
  if (const DWORD code = instanceAddress(ctx, __LINE__, services.data, toID, toAddress)) return code;
  // Only the device parts are compared: 0x00050002 and 0x00030002 share device 2, so the name
  // stays unprefixed and no parent device is looked up.
  const bool otherDevice = devicePart(toAddress) != devicePart(ownAddress);
  // The prefix names the technology object's own device, not the current object.
  GUID deviceID{};
  if (otherDevice) {
    if (const DWORD code = parentDevice(ctx, toID, project, deviceID)) return code;
  }
  if (const DWORD code = qualifiedName(ctx, services, toID, deviceID, otherDevice, name)) return code;
  return onlineResult(services.data, toID);
}

DWORD CSyDecodeHelper::getTOAddress(const String& name, SyTOAddress& address, IUnknown* object, IUnknown* project) {
  TraceCtx ctx(__FILE__, "CSyDecodeHelper::getTOAddress");
  // The counterpart of the null address in getTOName: an empty or nil name gives a
  // default-constructed address and needs no project.
  if (name.empty() || name == kNilTOName) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "empty source address");
    address = SyTOAddress{};
    return 0;
  }
  const ProjectServices services(project);
  if (!services.complete()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_ProjectNavigate/IMC_PmObjectData");
    return kNoProjectInterfaces;
  }
  GUID toID{};
  if (const DWORD code = parseTOName(name, toID, object, project)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error parsing to name %s", name.chars());
    // The parser's short codes are widened here, whereas getTOID returns them as they are. A
    // caller that compares codes has to know which of the two it called.
    return code < kDecodeShortCodeLimit ? (code | kDecodeComponentBits) : code;
  }
  GUID deviceID{};
  if (const DWORD code = parentDevice(ctx, toID, project, deviceID)) return code;
  CComPtr<IUnknown> deviceObject;
  DWORD ret = 0;
  if (const DWORD code = hostCall(ctx, __LINE__, "spIPrjNav->getObjectByID(devID, &spIIdentDevice, &dwRet)", ret,
                                  [&] { return services.navigation->getObjectByID(deviceID, &deviceObject, &ret); }))
    return code;
  // The address is asked from the device that holds the technology object, not from the current
  // object's device. If that device lacks the interface, the call below reports E_NOINTERFACE.
  CComQIPtr<IMC_InternalDevice> device(deviceObject.p);
  // Without an accessor the device is asked all the same.
  CComPtr<IMC_PmObjectAccessor> accessor;
  getPmObjAccIF(project, accessor);
  DWORD proxy = 0;
  ret = 0;
  if (const DWORD code = hostCall(ctx, __LINE__, "spIIntDev->getProxyTOAdr(toID, spIOA, &addr, &dwRet)", ret, [&] {
        return device ? device->getProxyTOAdr(toID, accessor, &proxy, &ret) : E_NOINTERFACE;
      }))
    return code;
  // The packed address is split by the same rule as instance addresses, and the output is written
  // before the online check, so it is also valid with kNotOnlineConsistent.
  address.device = devicePart(proxy);
  address.object = objectPart(proxy);
  return onlineResult(services.data, toID);
}

DWORD CSyDecodeHelper::getTOID(const String& name, GUID& objectID, IUnknown* object, IUnknown* project) {
  TraceCtx ctx(__FILE__, "CSyDecodeHelper::getTOID");
  const ProjectServices services(project);
  if (!services.complete()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_ProjectNavigate/IMC_PmObjectData");
    return kNoProjectInterfaces;
  }
  // objectID goes straight to the parser, and its content should be used only if the result is
  // zero or comes from the online check.
  if (const DWORD code = parseTOName(name, objectID, object, project)) return code;
  return onlineResult(services.data, objectID);
}

// ---- alarms ----

DWORD CSyDecodeHelper::getAlarmName(DWORD alarmID, String& name, IUnknown* object, IUnknown* project) {
  TraceCtx ctx(__FILE__, "CSyDecodeHelper::getAlarmName");
  CComPtr<IMC_Alarm_S_Navigate> navigation;
  CComPtr<IMC_PmObjectAccessor> accessor;
  // This function returns 0 on every path. If the host is unreachable or does not know the alarm,
  // the result falls back to the nil name for ID 0 and to a literal for other IDs.
  if (getAlarmNavIF(object, project, navigation, accessor) == 0) {
    BSTR data = nullptr;
    DWORD ret = 0;
    const DWORD code = hostCall(ctx, __LINE__, "spIAlNav->GetAlarm(alarmID, &data, &dwRet)", ret,
                                [&] { return navigation->GetAlarm(alarmID, &data, &ret); });
    // The text is converted before the BSTR is freed, and only after a success. SysFreeString
    // accepts null, so the free needs no condition.
    if (code == 0) name = bstrToAnsi(data);
    SysFreeString(data);
    if (code == 0) return 0;
  }
  if (alarmID == 0) {
    name = kNilAlarmName;
    return 0;
  }
  char text[64];
  // Printed as a signed number, so 0x80000001 becomes "StructAlarmId#-2147483647", which
  // readAlarmLiteral turns back into the same ID. The longest text has 25 characters, well within
  // the buffer.
  std::snprintf(text, sizeof text, "StructAlarmId#%d", static_cast<int>(alarmID));
  name = text;
  return 0;
}

DWORD CSyDecodeHelper::getAlarmID(const String& name, DWORD& alarmID, IUnknown* object, IUnknown* project) {
  TraceCtx ctx(__FILE__, "CSyDecodeHelper::getAlarmID");
  alarmID = 0;
  if (name.empty() || name == kNilAlarmName) return 0;
  String token;
  // A literal is resolved without the host, so the output of getAlarmName's fallback can be read
  // back even when no alarm interface is available.
  if (readAlarmLiteral(name, alarmID, token)) return 0;
  alarmID = 0;
  CComPtr<IMC_Alarm_S_Navigate> navigation;
  CComPtr<IMC_PmObjectAccessor> accessor;
  if (const DWORD code = getAlarmNavIF(object, project, navigation, accessor)) return code;
  DWORD ret = 0;
  return hostCall(ctx, __LINE__, "spIAlNav->getAlarmIdByName(vScan.name, &alarmID, &dwRet)", ret,
                  [&] { return navigation->getAlarmIdByName(token.chars(), &alarmID, &ret); });
}

// ---- tasks ----

DWORD CSyDecodeHelper::getTaskName(DWORD taskID, String& name, IUnknown* object, IUnknown* project) {
  TraceCtx ctx(__FILE__, "CSyDecodeHelper::getTaskName");
  // Set first so that any early return leaves a printable name.
  name = kUnknownTaskName;
  CComQIPtr<IMC_TaskExtProps> tasks;
  if (const DWORD code = interfaceOfObjectOrDevice(object, project, tasks)) return code;
  LPSTR text = nullptr;
  DWORD ret = 0;
  const DWORD code = hostCall(ctx, __LINE__, "spITask->getTaskNameByRtTaskID(taskID, &pName, &dwRet)", ret,
                              [&] { return tasks->getTaskNameByRtTaskID(taskID, &text, &ret); });
  const String hostName = takeTaskMemText(text);
  // The host is asked even for 0 and kNoTask, and a name it supplies wins. Only when it has none
  // do these two IDs become the nil task, which counts as success.
  if (code != 0 && (taskID == 0 || taskID == kNoTask)) {
    name = kNilTaskName;
    return 0;
  }
  // A task the host cannot name is a failure, not an empty name; the name stays "???".
  if (code != 0) return code;
  name = hostName;
  if (canDecodeTask(taskID, tasks) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Task %s ist not online consistent; return value 0x%08X", name.chars(), 0u);
    return kTaskNotOnlineConsistent;
  }
  return 0;
}

DWORD CSyDecodeHelper::getTaskID(const String& name, DWORD& taskID, IUnknown* object, IUnknown* project) {
  TraceCtx ctx(__FILE__, "CSyDecodeHelper::getTaskID");
  taskID = 0;
  // The nil name gives 0, so a kNoTask that getTaskName turned into the nil name comes back as 0
  // and not as kNoTask.
  if (name.empty() || name == kNilTaskName) return 0;
  CComQIPtr<IMC_CompilerSupport> compiler;
  if (const DWORD code = interfaceOfObjectOrDevice(object, project, compiler)) return code;
  QVX_TaskProps props{};
  DWORD ret = 0;
  const DWORD code = hostCall(ctx, __LINE__, "spICompSupp->getTaskInfo(strTask.chars(), &taskID, &taskProps, &dwRet)",
                              ret, [&] { return compiler->getTaskInfo(name.chars(), &taskID, &props, &ret); });
  // The two texts belong to the caller and are not needed here. They are freed before the result
  // is tested so that the error path frees them too; the zero initialisation makes this harmless
  // if the host filled nothing.
  CoTaskMemFree(props.lpszName);
  CoTaskMemFree(props.lpszText);
  if (code != 0) return code;
  // canDecodeTask fails on a null interface, so a compiler object that does not offer
  // IMC_TaskExtProps also ends in kTaskNotOnlineConsistent, with taskID already set.
  if (canDecodeTask(taskID, CComQIPtr<IMC_TaskExtProps>(compiler.p)) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Task %s ist not online consistent; return value 0x%08X", name.chars(),
            static_cast<unsigned>(ret));
    return kTaskNotOnlineConsistent;
  }
  return 0;
}

namespace {

// A host result word whose low 16 bits say this is cleared after a task's lookup.
constexpr DWORD kTaskResultCleared = 6;

// A host call of the task map: true only for exactly S_OK and result 0 (another success code
// skips what would follow without a trace); `last` takes the result word.
template <class Fn>
bool taskMapCall(TraceCtx& ctx, int line, const char* text, DWORD& last, Fn&& fn) {
  DWORD ret = 0;
  HRESULT hr = S_OK;
  try {
    hr = fn(ret);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, line, "caught exeption calling %s", text);
    hr = E_FAIL;
  }
  // Overwritten by each call, so `last` describes the latest call and not the worst one. A failing
  // HRESULT with result 0 is stored as kHostCallFailed below, while S_FALSE with result 0 stores 0
  // and still returns false.
  last = ret;
  if (FAILED(hr) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, line, "error calling %s hr = 0x%X (%s), ret=0x%X", text, static_cast<unsigned>(hr),
            HResultText(hr).c_str(), ret);
    if (ret == 0) last = kHostCallFailed;
    return false;
  }
  return hr == S_OK;
}

// The runtime ID and name of one task of a level.
void addTaskName(TraceCtx& ctx, IMC_TaskLevel* levels, IMC_CompilerSupport* compiler, const GUID& taskID,
                 std::map<DWORD, String>& names, DWORD& last) {
  // Two steps are needed: the level knows a task by its GUID and yields its name, and the compiler
  // interface turns that name into the runtime ID. The texts in `props` must stay allocated until
  // the second call and the map entry are done. emplace keeps the first name if two tasks report
  // the same runtime ID.
  QVX_TaskProps props{};
  if (taskMapCall(ctx, __LINE__, "spITaskLvl->getTaskPropsByID(pTskIDList[t], &props, &dwRet)", last,
                  [&](DWORD& ret) { return levels->getTaskPropsByID(taskID, &props, &ret); })) {
    DWORD rtTaskID = 0;
    QVX_TaskProps unused{};
    if (taskMapCall(ctx, __LINE__, "spICompSupp->getTaskInfo(props.lpszName, &tskID, &pr, &dwRet)", last,
                    [&](DWORD& ret) { return compiler->getTaskInfo(props.lpszName, &rtTaskID, &unused, &ret); }))
      names.emplace(rtTaskID, String(props.lpszName != nullptr ? props.lpszName : ""));
    CoTaskMemFree(unused.lpszName);
    CoTaskMemFree(unused.lpszText);
  }
  // Compares the low word only, so 6 and 0xBE040006 are both cleared. It runs after either step,
  // so such a result does not become the map's return value when this is the last task.
  if ((last & 0xFFFF) == kTaskResultCleared) last = 0;
  CoTaskMemFree(props.lpszName);
  CoTaskMemFree(props.lpszText);
}

}  // namespace

// Walks the task levels and the tasks in them, adding entries to `names` without clearing it
// first. A level or task that fails is skipped and the walk goes on, so the map may hold useful
// entries even when the result is nonzero.
DWORD CSyDecodeHelper::getTaskNameMap(IUnknown* object, IUnknown* project, std::map<DWORD, String>& names) {
  TraceCtx ctx(__FILE__, "CSyDecodeHelper::getTaskNameMap");
  CComQIPtr<IMC_TaskExtProps> tasks;
  if (const DWORD code = interfaceOfObjectOrDevice(object, project, tasks)) return code;
  CComQIPtr<IMC_TaskLevel> levels(tasks.p);
  CComQIPtr<IMC_CompilerSupport> compiler(tasks.p);
  if (!levels || !compiler) return kNotOffered;
  DWORD last = 0;
  DWORD levelCount = 0;
  CSmartCoTaskMemFree<GUID> levelIDs;
  if (taskMapCall(ctx, __LINE__, "spITaskLvl->getLevelIDList(VF_ALL, &nSize, &pLvlIDList, &dwRet)", last,
                  [&](DWORD& ret) { return levels->getLevelIDList(VF_ALL, &levelCount, &levelIDs, &ret); })) {
    // The list pointer is tested along with the count, since the host could report a count without
    // delivering an array.
    for (DWORD l = 0; l < levelCount && levelIDs; ++l) {
      DWORD taskCount = 0;
      CSmartCoTaskMemFree<GUID> taskIDs;
      if (!taskMapCall(ctx, __LINE__, "spITaskLvl->getTaskIDList(pLvlIDList[l], VF_ALL, &nCount, &pTskIDList, &dwRet)",
                       last, [&](DWORD& ret) {
                         return levels->getTaskIDList(levelIDs.get()[l], VF_ALL, &taskCount, &taskIDs, &ret);
                       }))
        continue;
      for (DWORD t = 0; t < taskCount && taskIDs; ++t)
        addTaskName(ctx, levels, compiler, taskIDs.get()[t], names, last);
    }
  }
  // Entries for "no task" are added last so that real tasks take precedence. If 0 is already in
  // the map, neither it nor kNoTask gets the nil name from here. This step also runs when the
  // level list could not be read.
  if (names.emplace(0, String(kNilTaskName)).second) names.emplace(kNoTask, String(kNilTaskName));
  return last;
}
