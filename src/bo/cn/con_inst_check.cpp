// The check of all connections of an instance (CBoConInstCont::checkConnections): every
// violation goes out as a numbered message and the check goes on; the result is the code of
// the first problem found. Connections of an exclusive group are collected per target object
// and connector and judged at the end.
#include <array>
#include <map>
#include <vector>

#include "base/cm/msg_handler.h"
#include "base/cm/msg_param.h"
#include "bo/cn/con_containers.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "h/co_parent_dv.h"
#include "hostif/device_io.h"
#include "hostif/project_services.h"
#include "platform/taskmem.h"

namespace {

constexpr const char kConCheckSource[] = "bo/cn/bocncont";

constexpr DWORD kMsgConnectorMismatch = 6055;
constexpr DWORD kMsgRequiredOpen = 6021;
constexpr DWORD kMsgSinglePointUsedTwice = 6056;
constexpr DWORD kMsgOtherDevice = 8010;
constexpr DWORD kMsgProxyTarget = 8085;
constexpr DWORD kMsgExclusiveNoObject = 6022;
constexpr DWORD kMsgExclusiveConflict = 6031;

// Stands for "no object" in reportConflict, where it selects a message without an object name.
constexpr GUID kInvalidObject{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

// One connection of a connector of an exclusive group.
struct ExclusiveUseEntry {
  // The three flags describe the target's connector as the target reported it, while connectorName
  // below is the name of this instance's own connector, for use in the message.
  bool targetIncoming = false;
  bool targetOutgoing = false;
  bool targetMultipoint = false;
  String connectorName;
};
using ExclusiveTargets = std::map<USHORT, std::vector<ExclusiveUseEntry>>;
using ExclusiveObjects = std::map<GUID, ExclusiveTargets>;
using ExclusiveGroups = std::map<LONG, ExclusiveObjects>;

// The first problem's code wins.
void note(DWORD& result, DWORD code) {
  // Because later codes are ignored, the order of the checks decides which code the caller sees;
  // moving a check changes the result, though not the messages.
  if (result == 0) result = code;
}

// Sends a message with up to three text parameters; the others carry nothing.
void send(CmMessageHandler& messages, DWORD number, std::initializer_list<const char*> texts) {
  std::array<CmMsgParam, 3> params;
  // Slots without a text stay null pointers. Both arrays have three places and the loop does not
  // count, so a longer list must not be passed.
  std::array<CmMsgParam*, 3> given{};
  size_t i = 0;
  for (const char* text : texts) {
    params[i].setText(text);
    given[i] = &params[i];
    ++i;
  }
  messages.outputMsg(number, given[0], given[1], given[2]);
}

// The object's name; "???" when it cannot be read (the message goes out all the same).
String objectName(TraceCtx& ctx, IMC_ProjectNavigate* navigate, const GUID& object) {
  LPSTR text = nullptr;
  DWORD ret = 0;
  const DWORD code = hostCall(ctx, __LINE__, "spIPrjNav->getObjectNameByID((*citDst)().objID, &spDstName, &dwRetTmp)",
                              ret, [&] { return navigate->getObjectNameByID(object, &text, &ret); });
  String name(code == 0 && text != nullptr ? text : "???");
  // Also runs after a failed call; CoTaskMemFree accepts a null pointer.
  CoTaskMemFree(text);
  return name;
}

// What one check run works with.
struct CheckRun {
  // The first members are references and raw pointers to the arguments of checkConnections, so a
  // run must not outlive that call.
  const CBoConInstCont& cont;
  const GUID& own;
  IUnknown* host;
  IMC_PmObjectAccessor* accessor;
  CmMessageHandler& messages;
  TraceCtx& ctx;
  CComQIPtr<IMC_ProjectNavigate> navigate;
  // Must be filled before the first checkConnector, because checkPlace compares each target's
  // device with it.
  GUID ownDevice{};
  // Filled by checkTarget while the connectors are visited and used up by evaluateGroups
  // afterwards.
  ExclusiveGroups groups;
  DWORD result = 0;

  // Judges one connector: first each target by itself, then the number of targets, then their
  // place. A connector whose properties or targets cannot be read is noted and skipped, and the
  // run goes on with the next.
  void checkConnector(USHORT id) {
    CBoConProps props;
    if (cont.getConTypeCont() == nullptr || !cont.getConTypeCont()->getConProps(id, props)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling getConProps at type");
      note(result, kConInternal);
      return;
    }
    std::list<ESConID> targets;
    if (const DWORD code = cont.getTargetList(own, ESConID{own, id, 0}, host, targets); code != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling getTargetList");
      note(result, code);
      return;
    }
    for (const ESConID& target : targets) checkTarget(props, target);
    if (props.required && targets.empty()) {
      note(result, kConRequiredOpen);
      send(messages, kMsgRequiredOpen, {});
    }
    // Two targets on a connector that is not multipoint give one message, and so do five; it names
    // the connector, not the targets.
    if (!props.multipoint && targets.size() > 1) {
      note(result, kConRuleViolated);
      send(messages, kMsgSinglePointUsedTwice, {props.name.chars()});
    }
    // Connectors marked remote may lead to another device, so the place check is left out for
    // them.
    if (!props.remote) {
      for (const ESConID& target : targets) checkPlace(target);
    }
  }

  // Asks the target object for its view of the connector and compares it with this side. A target
  // that cannot be opened, or has no IMC_ConnectorNav, is noted without a message and takes no
  // part in the group check.
  void checkTarget(const CBoConProps& props, const ESConID& target) {
    CComPtr<IMC_Ident> ident;
    DWORD ret = 0;
    const DWORD opened = hostCall(
        ctx, __LINE__, "pIOA->getObjectByIDAndAccessMode((*citDst)().objID, AccessAsync, &spIIdent, &dwRetTmp)", ret,
        [&] { return accessor->getObjectByIDAndAccessMode(target.objectId, AccessAsync, &ident, &ret); });
    if (opened != 0) {
      note(result, opened);
      return;
    }
    CComQIPtr<IMC_ConnectorNav> nav(ident.p);
    if (!nav) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_ConnectorNav");
      note(result, kConInternal);
      return;
    }
    ESConProps record{};
    ret = 0;
    const DWORD read = hostCall(ctx, __LINE__, "spIConNav->getConnectorPropsByID((*citDst)(), &dstConProps, &dwRetTmp)",
                                ret, [&] { return nav->getConnectorPropsByID(target, &record, &ret); });
    // Compared only after a successful read; otherwise the empty record would count as a mismatch
    // on top of the read error.
    if (read == 0 && !props.matches(CBoConProps(record))) {
      const String name = objectName(ctx, navigate, target.objectId);
      send(messages, kMsgConnectorMismatch, {props.name.chars(), name.chars(), record.name != nullptr ? record.name : ""});
      note(result, kConRuleViolated);
    }
    if (read != 0) note(result, read);
    if (props.exclusiveGroup != kNoExclusiveGroup) {
      ExclusiveUseEntry entry{record.incoming != 0, record.outgoing != 0, record.multipoint != 0, props.name};
      // After a failed read the zeroed record supplies the flags, and the entry is filed under
      // connector 0 with no direction set.
      const USHORT targetId = read == 0 ? record.id : 0;
      // The key path is group, target object, target connector: two own connectors of group 1
      // leading to connector 5 of the same object end up as two entries in one list.
      groups[props.exclusiveGroup][target.objectId][targetId].push_back(entry);
    }
    // The name was allocated by the target and is freed last, because the mismatch message above
    // still reads it.
    CoTaskMemFree(record.name);
  }

  void checkPlace(const ESConID& target) {
    GUID device{};
    // Without the target's device neither test below is made.
    if (const DWORD code = CCoDvNavHelper::getParentDevice(target.objectId, host, device); code != 0) {
      note(result, code);
      return;
    }
    if (!IsEqualGUID(device, ownDevice)) {
      const String name = objectName(ctx, navigate, target.objectId);
      note(result, kConOtherDevice);
      send(messages, kMsgOtherDevice, {name.chars()});
    }
    // Independent of the device test: a proxy on another device brings two messages, and
    // kConOtherDevice is noted first.
    if (CBoConInstCont::isProxy(target.objectId, host)) {
      const String name = objectName(ctx, navigate, target.objectId);
      note(result, kConPropsMismatch);
      send(messages, kMsgProxyTarget, {name.chars()});
    }
  }

  // Entries of one list share the target connector, so the first one speaks for all.
  static bool leadsOut(const std::vector<ExclusiveUseEntry>& list) { return !list.empty() && list.front().targetOutgoing; }

  void evaluateGroups() {
    for (auto& [group, objects] : groups) {
      for (auto& [object, connectors] : objects) {
        while (!connectors.empty()) {
          // Each list is taken out before it is judged, so it is compared only with those still
          // waiting. With outgoing connectors 3 and 7 used once each, 3 is reported because 7
          // remains, then 7 finds nothing left and the pair is reported once.
          const std::vector<ExclusiveUseEntry> list = std::move(connectors.begin()->second);
          connectors.erase(connectors.begin());
          if (inConflict(list, connectors)) reportConflict(object, list);
        }
      }
    }
  }

  // An outgoing target connector conflicts when used more than once, or when another outgoing one
  // of the same object and group remains. Others conflict only when used more than once while
  // being incoming and multipoint.
  static bool inConflict(const std::vector<ExclusiveUseEntry>& list, const ExclusiveTargets& remaining) {
    if (leadsOut(list)) {
      if (list.size() > 1) return true;
      for (const auto& entry : remaining)
        if (leadsOut(entry.second)) return true;
      return false;
    }
    return list.size() > 1 && list.front().targetIncoming && list.front().targetMultipoint;
  }

  void reportConflict(const GUID& object, const std::vector<ExclusiveUseEntry>& list) {
    String names;
    // Only the names from this list appear, so two connectors A and B on one target connector read
    // "A, B".
    for (const ExclusiveUseEntry& e : list) {
      if (!names.empty()) names += ", ";
      names += e.connectorName;
    }
    if (IsEqualGUID(object, kInvalidObject)) {
      send(messages, kMsgExclusiveNoObject, {names.chars()});
    } else {
      const String name = objectName(ctx, navigate, object);
      send(messages, kMsgExclusiveConflict, {names.chars(), name.chars()});
    }
    // Groups are judged last, so this code is returned only if no connector check noted one
    // before.
    note(result, kConExclusiveConflict);
  }
};

}  // namespace

// Needs project navigation and the instance's own device before anything can be checked; if either
// is missing it returns at once, without sending a message.
DWORD CBoConInstCont::checkConnections(const GUID& own, IUnknown* host, IMC_PmObjectAccessor* accessor,
                                       CmMessageHandler& messages) const {
  TraceCtx ctx(kConCheckSource, "CBoConInstCont::checkConnections");
  CheckRun run{*this, own, host, accessor, messages, ctx, CComQIPtr<IMC_ProjectNavigate>(host), {}, {}, 0};
  if (!run.navigate) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting IMC_ProjectNavigate");
    return kConInternal;
  }
  if (const DWORD code = CCoDvNavHelper::getParentDevice(own, host, run.ownDevice); code != 0) return code;
  // Visits the connectors that have an entry in m_connections, including those with an empty
  // target list, which is how an open required connector is found.
  for (const auto& entry : m_connections) run.checkConnector(entry.first);
  // Has to follow the loop, since a conflict can involve several connectors and shows only when
  // all of them are collected.
  run.evaluateGroups();
  return run.result;
}
