/*
 * Answers questions about the objects connected to a connector and about the I/O areas of the
 * parent device by walking through host interfaces. The connection queries go from the connector
 * number to the full connector id, on to the target ids and then to each target object. The
 * address checks go from the object's identity to its parent, the parent's physical device and
 * that device's area list. The held interfaces must be set before a query, and each query fetches
 * them again. Host failures are traced and end the query with false, except a failed type name
 * lookup, which counts as a type that does not match.
 */
#include "bo/bf/bf_check_ext_helper.h"

#include <cstring>

#include "bo/bf/bf_io_areas.h"
#include "co/com/co_smartptr.h"
#include "co/trace/trace.h"
#include "hostif/config.h"
#include "hostif/instance.h"
#include "hostif/parent.h"
#include "hostif/project_services.h"

namespace {

// Offline access to a connected object's value.
constexpr DWORD kOfflineValue = 2;
// The configuration number of an object the type filter does not accept.
constexpr LONG kNoConfiguration = -1;

// A host call failed when its HRESULT is negative or its result code is not 0.
bool hostFailed(HRESULT hr, DWORD ret) { return FAILED(hr) || ret != 0; }

constexpr const char* kNotInitialized = "not propperly initialized";

}  // namespace

CBfExtValue::CBfExtValue(const VARIANT& value, String objName) : m_objName(std::move(objName)) {
  // VariantCopy clears its destination before copying, so m_value must already be a valid VARIANT
  // here.
  VariantInit(&m_value);
  VariantCopy(&m_value, &value);
}

// Takes over the VARIANT bit by bit, including any string or interface it owns. The source is then
// reset to VT_EMPTY; otherwise both destructors would free the same content.
CBfExtValue::CBfExtValue(CBfExtValue&& other) noexcept : m_objName(std::move(other.m_objName)) {
  std::memcpy(&m_value, &other.m_value, sizeof m_value);
  VariantInit(&other.m_value);
}

CBfExtValue::~CBfExtValue() { VariantClear(&m_value); }

// findTargets sets count to 0 when the host delivers no array, so loops up to count may index ids
// without a null check.
class CBfCheckExtHelper::TargetList {
 public:
  DWORD count = 0;
  CSmartCoTaskMemFree<ESConID> ids;
};

bool CBfCheckExtHelper::releaseInterfaces() {
  return m_context.setInterface(nullptr) && m_accessor.setInterface(nullptr) && m_ident.setInterface(nullptr);
}

// The comparison is a case-sensitive substring search: the filter "Axis" accepts "PosAxis" but not
// "axis". An empty filter is accepted before ident is looked at, so it passes even a null ident. A
// failed name query gives the same false as a mismatch, so callers pass over the object instead of
// aborting.
bool CBfCheckExtHelper::checkType(const char* typeFilter, IMC_Ident* ident) {
  TraceCtx ctx(__FILE__, "CBfCheckExtHelper::checkType");
  if (typeFilter == nullptr || *typeFilter == '\0') return true;
  if (ident == nullptr) return false;
  CSmartCoTaskMemFree<char> typeName;
  const HRESULT hr = ident->getTypeName(&typeName);
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getTypeName %s, %s", HResultText(hr).c_str(),
            typeName ? typeName.get() : "");
    return false;
  }
  return typeName && std::strstr(typeName, typeFilter) != nullptr;
}

DWORD CBfCheckExtHelper::getObjectIdent(const GUID& objectId, IMC_PmObjectAccessor* accessor,
                                        CComPtr<IMC_Ident>& ident) {
  TraceCtx ctx(__FILE__, "CBfCheckExtHelper::getObjectIdent");
  // Emptied first so that no object from an earlier lookup remains when this one fails, and no
  // held reference is overwritten by the call below.
  ident.Release();
  if (accessor == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "null pointer parameters");
    return kExtFailed;
  }
  DWORD ret = 0;
  const HRESULT hr = accessor->getObjectByIDAndAccessMode(objectId, AccessAsync, &ident, &ret);
  if (hostFailed(hr, ret) || !ident) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getObjectByIDAndAccessMode %s, 0x%X", HResultText(hr).c_str(),
            static_cast<unsigned>(ret));
    ident.Release();
    return kExtFailed;
  }
  return 0;
}

// Searches the object's whole connector list for the number, because the target query needs the
// complete ESConID. A missing list counts as an empty one, and own is written only on a match.
DWORD CBfCheckExtHelper::getESConID(IMC_ConnectorNav* nav, USHORT connectorId, ESConID& own) {
  TraceCtx ctx(__FILE__, "CBfCheckExtHelper::getESConID");
  if (nav == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "null pointer parameters");
    return kExtFailed;
  }
  DWORD count = 0;
  DWORD ret = 0;
  CSmartCoTaskMemFree<ESConID> ids;
  const HRESULT hr = nav->getConnectorIDList(&count, &ids, &ret);
  if (hostFailed(hr, ret)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getConnectorIDList %s, 0x%X", HResultText(hr).c_str(),
            static_cast<unsigned>(ret));
    // A failed HRESULT can come with ret 0, which the caller would read as success, so kExtFailed
    // replaces it.
    return ret != 0 ? ret : kExtFailed;
  }
  for (DWORD i = 0; ids && i < count; ++i) {
    if (ids[i].connectorId == connectorId) {
      own = ids[i];
      return 0;
    }
  }
  return kNoSuchConnector;
}

// ret carries the result of both steps, while hr stays S_OK if the first one fails. A connector
// that does not exist therefore fails here with code 13, whereas an existing connector without
// targets succeeds with count 0, and the queries then return true without appending anything.
bool CBfCheckExtHelper::findTargets(TraceCtx& ctx, IMC_ConnectorNav* nav, USHORT connectorId, TargetList& targets) {
  ESConID own{};
  HRESULT hr = S_OK;
  DWORD ret = getESConID(nav, connectorId, own);
  if (ret == 0) {
    hr = nav->getTargetConnectorIDList(own, &targets.count, &targets.ids, &ret);
    if (!targets.ids) targets.count = 0;
  }
  if (hostFailed(hr, ret)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getESConID/getTargetConnectorIDList:  %s 0x%08X",
            HResultText(hr).c_str(), static_cast<unsigned>(ret));
    return false;
  }
  return true;
}

bool CBfCheckExtHelper::identOf(TraceCtx& ctx, const ESConID& target, IMC_PmObjectAccessor* accessor,
                                CComPtr<IMC_Ident>& ident, String& name) {
  if (const DWORD ret = getObjectIdent(target.objectId, accessor, ident); ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getObjectIdent: 0x%08X", static_cast<unsigned>(ret));
    return false;
  }
  CSmartCoTaskMemFree<char> text;
  if (FAILED(ident->getName(&text)) || !text) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getName");
    return false;
  }
  name = text.get();
  return true;
}

// Has three outcomes: a value is appended, an empty value is skipped with true, or a failure
// returns false. hr starts as E_NOINTERFACE so that an object without IMC_Config fails the same
// test as a failed call.
bool CBfCheckExtHelper::appendValue(TraceCtx& ctx, IMC_Ident* ident, const char* varName, const String& name,
                                    CBfExtValueList& list) {
  CComQIPtr<IMC_Config> config(ident);
  HRESULT hr = E_NOINTERFACE;
  DWORD ret = 0;
  VARIANT value;
  VariantInit(&value);
  if (config) hr = config->getCfgActValByName(varName, kOfflineValue, &value, &ret);
  bool ok = !hostFailed(hr, ret);
  if (ok && value.vt != VT_EMPTY) {
    CBfExtValue& added = list.emplace_back(value, name);
    // The constructor cannot report a failed copy, but it leaves VT_EMPTY, which differs from the
    // type of value here. The entry is then removed again so that the list holds no empty values.
    ok = added.value().vt == value.vt;  // the copy failed otherwise
    if (!ok) list.pop_back();
  }
  // The list entry owns its own copy, so the host's value is cleared on success and on failure
  // alike.
  VariantClear(&value);
  if (!ok) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI IMC_Config/getCfgActValByName/VariantCopy: %s, %s 0x%08X",
            varName != nullptr ? varName : "", HResultText(hr).c_str(), static_cast<unsigned>(ret));
  }
  return ok;
}

// Appends one entry for a rejected object too, so after a successful run the new entries match the
// connected objects one to one and in order. getExtValList differs in this: it leaves rejected
// objects out.
bool CBfCheckExtHelper::appendConfiguration(TraceCtx& ctx, const char* typeFilter, IMC_Ident* ident, const String& name,
                                            CBfExtValueList& list) {
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = kNoConfiguration;
  if (checkType(typeFilter, ident)) {
    CComQIPtr<IMC_Configuration> configuration(ident);
    HRESULT hr = E_NOINTERFACE;
    DWORD ret = 0;
    ConfigurationDsc dsc{};
    if (configuration) hr = configuration->getCfgActConfiguration(&dsc, &ret);
    // Freed before the error check so that both paths release the text. If the call was never
    // made, dsc is still zeroed, and CoTaskMemFree accepts null.
    CoTaskMemFree(dsc.text);
    if (hostFailed(hr, ret)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error QI IMC_Config/getCfgActConfiguration: %s, 0x%08X",
              HResultText(hr).c_str(), static_cast<unsigned>(ret));
      return false;
    }
    number.lVal = static_cast<LONG>(dsc.id);
  }
  list.emplace_back(number, name);
  return true;
}

// The common walk of getExtValList and getExtConfiguration. The context is only tested for being
// bound; the work is done through the object's own navigator and the accessor. An object that
// cannot be opened or named ends the walk before fn sees it, and entries made for earlier objects
// stay in the caller's list.
template <class Fn>
bool CBfCheckExtHelper::forEachConnected(TraceCtx& ctx, USHORT connectorId, Fn&& fn) {
  CComPtr<IMC_Ident> own = getIdent();
  CComQIPtr<IMC_ConnectorNav> nav(own);
  CComPtr<IMC_PmObjectAccessor> accessor = getObjectAccessor();
  if (!getContext() || !nav || !accessor) {
    traceAt(ctx, TRACE_ERROR, __LINE__, kNotInitialized);
    return false;
  }
  TargetList targets;
  if (!findTargets(ctx, nav, connectorId, targets)) return false;
  for (DWORD i = 0; i < targets.count; ++i) {
    CComPtr<IMC_Ident> ident;
    String name;
    if (!identOf(ctx, targets.ids[i], accessor, ident, name)) return false;
    if (!fn(ident, name)) return false;
  }
  return true;
}

bool CBfCheckExtHelper::getExtValList(const char* typeFilter, const char* varName, USHORT connectorId,
                                      CBfExtValueList& list) {
  TraceCtx ctx(__FILE__, "CBfCheckExtHelper::getExtValList");
  return forEachConnected(ctx, connectorId, [&](IMC_Ident* ident, const String& name) {
    // A rejected object yields true, which means "go on"; only a failed value query stops the
    // walk.
    return !checkType(typeFilter, ident) || appendValue(ctx, ident, varName, name, list);
  });
}

bool CBfCheckExtHelper::getExtConfiguration(const char* typeFilter, USHORT connectorId, CBfExtValueList& list) {
  TraceCtx ctx(__FILE__, "CBfCheckExtHelper::getExtConfiguration");
  return forEachConnected(ctx, connectorId, [&](IMC_Ident* ident, const String& name) {
    return appendConfiguration(ctx, typeFilter, ident, name, list);
  });
}

// Asks the project for each name by object id and opens no target object, so it needs the context
// and the identity but no accessor, and does not use forEachConnected.
bool CBfCheckExtHelper::getExtObjNameList(const char* /*unused*/, USHORT connectorId, std::list<String>& names) {
  TraceCtx ctx(__FILE__, "CBfCheckExtHelper::getExtObjNameList");
  CComQIPtr<IMC_ProjectNavigate> project(getContext());
  CComPtr<IMC_Ident> own = getIdent();
  CComQIPtr<IMC_ConnectorNav> nav(own);
  if (!project || !nav) {
    traceAt(ctx, TRACE_ERROR, __LINE__, kNotInitialized);
    return false;
  }
  TargetList targets;
  if (!findTargets(ctx, nav, connectorId, targets)) return false;
  for (DWORD i = 0; i < targets.count; ++i) {
    CSmartCoTaskMemFree<char> name;
    DWORD ret = 0;
    const HRESULT hr = project->getObjectNameByID(targets.ids[i].objectId, &name, &ret);
    if (hostFailed(hr, ret) || !name) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error getObjectNameByID: %s, 0x%08X", HResultText(hr).c_str(),
              static_cast<unsigned>(ret));
      return false;
    }
    names.emplace_back(name.get());
  }
  return true;
}

bool CBfCheckExtHelper::checkIOAddress(WORD firstAddress, WORD length, bool input, DWORD areaType) {
  TraceCtx ctx(__FILE__, "CBfCheckExtHelper::checkIOAddress");
  CComPtr<IMC_Ident> ident = getIdent();
  CComPtr<IMC_PmObjectAccessor> accessor = getObjectAccessor();
  if (!ident || !accessor) {
    traceAt(ctx, TRACE_ERROR, __LINE__, kNotInitialized);
    return false;
  }
  // The last address is inclusive and computed as DWORD so that it cannot wrap: 65530 with length
  // 10 gives 65539, which fits no area, where a WORD would give 3.
  const DWORD lastAddress = static_cast<DWORD>(firstAddress) + length - 1;
  return internalCheckIOAddress(ident, accessor, firstAddress, lastAddress, input, areaType);
}

// The type is checked before telegramLength is called with it. The length depends on the direction
// as well as the type. The check calls internalCheckIOAddress directly, so an override of
// checkIOAddress has no effect on it.
bool CBfCheckExtHelper::checkTelArea(WORD firstAddress, DWORD telegramType, bool input, DWORD areaType) {
  TraceCtx ctx(__FILE__, "CBfCheckExtHelper::checkTelArea");
  if (telegramType < 1 || telegramType >= kTelegramTypeCount) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid telegram type");
    return false;
  }
  CComPtr<IMC_Ident> ident = getIdent();
  CComPtr<IMC_PmObjectAccessor> accessor = getObjectAccessor();
  if (!ident || !accessor) {
    traceAt(ctx, TRACE_ERROR, __LINE__, kNotInitialized);
    return false;
  }
  const DWORD lastAddress = static_cast<DWORD>(firstAddress) + telegramLength(telegramType, input) - 1;
  return internalCheckIOAddress(ident, accessor, firstAddress, lastAddress, input, areaType);
}

// Goes from the object to its parent's id, then to the parent's identity, and asks that for the
// device. Returns null after tracing when a step fails.
CComPtr<IUnknown> CBfCheckExtHelper::physicalDevice(TraceCtx& ctx, IMC_Ident* ident, IMC_PmObjectAccessor* accessor) {
  CComQIPtr<IMC_ParentInfo> parentInfo(ident);
  GUID parentId{};
  BOOL hasParent = FALSE;
  DWORD lookup = 0;
  CComPtr<IMC_Ident> parent;
  // The order matters: parentId is used only after getParent has succeeded and reported a parent.
  // lookup is set by the last operand alone, so a traced code of 0 means that the parent itself
  // could not be determined.
  if (!parentInfo || FAILED(parentInfo->getParent(&parentId, &hasParent)) || !hasParent ||
      (lookup = getObjectIdent(parentId, accessor, parent)) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting device: 0x%08X", static_cast<unsigned>(lookup));
    return nullptr;
  }
  CComQIPtr<IMC_DevNavigate> devNav(parent);
  CComPtr<IUnknown> device;
  HRESULT hr = E_NOINTERFACE;
  DWORD ret = 0;
  if (devNav) hr = devNav->getPhysicalDevice(&device, &ret);
  if (hostFailed(hr, ret) || !device) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI IMC_DevNavigate/getPhysicalDevice: %s, 0x%08X",
            HResultText(hr).c_str(), static_cast<unsigned>(ret));
    return nullptr;
  }
  return device;
}

// False means either that a step failed, which is traced, or that no area fits, which is not.
bool CBfCheckExtHelper::internalCheckIOAddress(IMC_Ident* ident, IMC_PmObjectAccessor* accessor, WORD firstAddress,
                                               DWORD lastAddress, bool input, DWORD areaType) {
  TraceCtx ctx(__FILE__, "CBfCheckExtHelper::internalCheckIOAddress");
  CComPtr<IUnknown> device = physicalDevice(ctx, ident, accessor);
  if (!device) return false;
  DWORD hostType = 0;
  if (!toHostAreaType(areaType, &hostType)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid address area type");
    return false;
  }
  CComQIPtr<IMC_PhysicalDeviceDetails> details(device);
  HRESULT hr = E_NOINTERFACE;
  WORD count = 0;
  CSmartCoTaskMemFree<ESIOAddrInfo> areas;
  DWORD detail = 0;
  DWORD ret = 0;
  if (details) hr = details->GetIOAddrInfo(hostType, &count, &areas, &detail, &ret);
  if (hostFailed(hr, ret)) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error QI IMC_PhysicalDeviceDetails from Physical "
            "Device/GetIOAddrInfo %s, 0x%08X",
            HResultText(hr).c_str(), static_cast<unsigned>(ret));
    return false;
  }
  // Direction 0 serves ranges with the flag set, direction 1 those without; others serve both.
  const DWORD wrongDirection = input ? kIOAreaDirection1 : kIOAreaDirection0;
  for (WORD i = 0; areas && i < count; ++i) {
    const ESIOAddrInfo& area = areas[i];
    // One area must hold the whole range; adjoining areas are not combined. An area at 256 with
    // length 16 ends before 272: the range 264 to 271 fits because 272 >= 272, but 264 to 272 does
    // not because 272 < 273. The 64-bit sums keep large values from wrapping.
    const bool contains = area.firstAddress <= firstAddress &&
                          static_cast<ULONGLONG>(area.firstAddress) + area.length >= ULONGLONG{lastAddress} + 1;
    // An area in the wrong direction does not end the search, since a later one may cover the same
    // addresses in the right direction.
    if (contains && area.direction != wrongDirection) return true;
  }
  return false;
}
