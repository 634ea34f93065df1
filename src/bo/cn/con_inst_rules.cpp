// The connection rules (CBoConInstCont::canConnect) as a table: one row per rule in the order
// they run, each with the condition that refuses, its trace and its result. Conditions that
// fetch what later rules look at (the destination's identity, properties and targets, the
// source's targets) keep it in the run's RuleRun.
#include <algorithm>
#include <iterator>
#include <vector>

#include "bo/cn/con_containers.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "platform/taskmem.h"

namespace {

constexpr const char kConRulesSource[] = "bo/cn/bocncont";

// A connector is identified by object and connector id together; connector 3 of one object and
// connector 3 of another are different ends.
bool sameConnector(const ESConID& a, const ESConID& b) {
  return IsEqualGUID(a.objectId, b.objectId) && a.connectorId == b.connectorId;
}

// What one canConnect run knows so far.
struct RuleRun {
  // These references bind to canConnect's own arguments and its trace context, so a run must not
  // outlive that call.
  const CBoConInstCont& cont;
  const GUID& own;
  const ESConID& source;
  const ESConID& destination;
  IUnknown* host;
  TraceCtx& ctx;
  CComPtr<IMC_Ident> ident;
  // Rules after destinationHasNoConnectorNav call through this pointer without a null check,
  // because that rule ends the run when it is null.
  CComQIPtr<IMC_ConnectorNav> nav;
  CBoConProps sourceProps;
  CBoConProps destinationProps;
  std::list<ESConID> sourceTargets;
  std::vector<ESConID> destinationTargets;
  DWORD code = 0;  // the result of a rule whose result is its call's code
};

// The result of a rule that answers its call's code.
constexpr DWORD kCallsCode = 0xFFFFFFFF;

// A condition returns true to refuse. It may also store data in the run, so conditions are not
// free to be skipped or reordered.
struct Rule {
  bool (*refuses)(RuleRun&);
  const char* trace;  // null: the condition traced itself
  int level;
  DWORD result;
};

// Runs first because later rules ask this container for the source's properties and targets under
// own, which only makes sense when both name the same object.
bool sourceIsNotOwn(RuleRun& r) { return !IsEqualGUID(r.source.objectId, r.own); }

bool destinationIsOwnObject(RuleRun& r) { return IsEqualGUID(r.destination.objectId, r.source.objectId); }

bool sourceConnectorUnknown(RuleRun& r) { return !r.cont.connections().contains(r.source.connectorId); }

bool destinationIdentityMissing(RuleRun& r) {
  r.code = CBoConInstCont::getObjectIdent(r.destination.objectId, r.host, r.ident);
  return r.code != 0;
}

bool destinationHasNoConnectorNav(RuleRun& r) {
  // Assigning the raw pointer makes CComQIPtr query for the interface; an object that does not
  // support it leaves nav null.
  r.nav = r.ident.p;
  return !r.nav;
}

bool destinationPropsUnreadable(RuleRun& r) {
  // Zeroed so that record.name is null, and harmless to free, if the call fails before writing it.
  ESConProps record{};
  DWORD ret = 0;
  r.code = hostCall(r.ctx, __LINE__, "spIConNav->getConnectorPropsByID(dstID(), &pr, &dwRet)", ret,
                    [&] { return r.nav->getConnectorPropsByID(r.destination, &record, &ret); });
  // The properties are built while the host's name is still allocated; the free has to stay below
  // this line.
  if (r.code == 0) r.destinationProps = CBoConProps(record);
  CoTaskMemFree(record.name);
  return r.code != 0;
}

bool sourcePropsUnreadable(RuleRun& r) { return !r.cont.getConProps(r.own, r.source, r.sourceProps); }

bool propsDoNotMatch(RuleRun& r) { return !r.sourceProps.matches(r.destinationProps); }

bool proxyWithoutRemote(RuleRun& r) {
  // Each end is tested against the other's flag: a destination that is not remote refuses a proxy
  // source, and a source that is not remote refuses a proxy destination.
  if (!r.destinationProps.remote && CBoConInstCont::isProxy(r.source.objectId, r.host)) return true;
  return !r.sourceProps.remote && CBoConInstCont::isProxy(r.destination.objectId, r.host);
}

bool sourceTargetsUnreadable(RuleRun& r) {
  r.code = r.cont.getTargetList(r.own, r.source, r.host, r.sourceTargets);
  return r.code != 0;
}

bool sourceAlreadyConnected(RuleRun& r) {
  // A source that is not multipoint is refused on its first existing target, whichever connector
  // that is. A multipoint source is refused only when the destination is already among its
  // targets.
  if (!r.sourceProps.multipoint && !r.sourceTargets.empty()) return true;
  return std::ranges::any_of(r.sourceTargets, [&](const ESConID& t) { return sameConnector(t, r.destination); });
}

bool destinationTargetsUnreadable(RuleRun& r) {
  DWORD count = 0;
  ESConID* list = nullptr;
  DWORD ret = 0;
  r.code = hostCall(r.ctx, __LINE__, "spIConNav->getTargetConnectorIDList(dstID(), &nSize, &spIDList, &dwRet)", ret,
                    [&] { return r.nav->getTargetConnectorIDList(r.destination, &count, &list, &ret); });
  // A null list leaves the targets empty whatever count says.
  if (r.code == 0 && list != nullptr) r.destinationTargets.assign(list, list + count);
  // Runs on failure too, so a list handed out along with an error code is still released.
  CoTaskMemFree(list);
  return r.code != 0;
}

// One existing connection to another connector passes; the destination refuses it itself.
bool destinationFull(RuleRun& r) { return !r.destinationProps.multipoint && r.destinationTargets.size() >= 2; }

// The same duplicate test as in sourceAlreadyConnected, seen from the other end: it catches a
// connection that the destination lists but the source does not.
bool connectionExists(RuleRun& r) {
  return std::ranges::any_of(r.destinationTargets, [&](const ESConID& t) { return sameConnector(t, r.source); });
}

// The order carries data as well as priority: identity comes before navigation interface, that
// before the destination's properties and targets, both property sets before they are compared,
// and each target list before the rules that search it. A new row must stand below the rows that
// fill what it reads.
constexpr Rule kRules[] = {
    {sourceIsNotOwn, "invalid object id in source connector", TRACE_ERROR, kConRefused},
    {destinationIsOwnObject, "connection to own object is not supported at the moment", TRACE_NOTE, kConRefused},
    {sourceConnectorUnknown, "invalid source connector id", TRACE_ERROR, kConRefused},
    {destinationIdentityMissing, "can't get IMC_Ident for destination object", TRACE_ERROR, kCallsCode},
    {destinationHasNoConnectorNav, "error getting IMC_ConnectorNav", TRACE_ERROR, kConInternal},
    {destinationPropsUnreadable, nullptr, TRACE_ERROR, kCallsCode},
    {sourcePropsUnreadable, "error calling getConProps", TRACE_ERROR, kConRefused},
    {propsDoNotMatch, "source and destination connector props do not match", TRACE_NOTE, kConPropsMismatch},
    {proxyWithoutRemote, "locale connector can't connect an proxy", TRACE_NOTE, kConPropsMismatch},
    {sourceTargetsUnreadable, nullptr, TRACE_ERROR, kCallsCode},
    {sourceAlreadyConnected, "source connector already connected", TRACE_NOTE, kConAlreadyConnected},
    {destinationTargetsUnreadable, nullptr, TRACE_ERROR, kCallsCode},
    {destinationFull, "target connector already connected", TRACE_NOTE, kConAlreadyConnected},
    {connectionExists, "connection already exists (case: multipoint)", TRACE_NOTE, kConAlreadyConnected},
};

}  // namespace

DWORD CBoConInstCont::canConnect(const GUID& own, const ESConID& source, const ESConID& destination,
                                 IUnknown* host) const {
  TraceCtx ctx(kConRulesSource, "CBoConInstCont::canConnect");
  RuleRun run{*this, own, source, destination, host, ctx, {}, {}, {}, {}, {}, {}, 0};
  for (const Rule& rule : kRules) {
    // The first refusal ends the run, so a pair that breaks several rules gets the result of the
    // topmost one.
    if (!rule.refuses(run)) continue;
    if (rule.trace != nullptr) traceAt(ctx, rule.level, __LINE__, "%s", rule.trace);
    // Rows with kCallsCode refuse only when run.code is nonzero, so this cannot turn a refusal
    // into the 0 that means allowed.
    return rule.result == kCallsCode ? run.code : rule.result;
  }
  return 0;
}

// The last entry equals kInvalidConnectorGuid, so the interface GUID of a default CBoConProps also
// gives true.
bool isInterfaceWithoutConsistencyReset(const GUID& interfaceGuid) {
  static constexpr GUID kWithoutReset[] = {
      {0x5AA3CF10, 0x3B8F, 0x11D4, {0xB1, 0x05, 0x00, 0x50, 0x04, 0x49, 0x1B, 0x45}},
      {0x2F1F7BC0, 0xFC3E, 0x11D4, {0xAE, 0x15, 0x00, 0x01, 0x02, 0xB5, 0x75, 0xF9}},
      {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  return std::ranges::any_of(kWithoutReset, [&](const GUID& g) { return IsEqualGUID(g, interfaceGuid); });
}
