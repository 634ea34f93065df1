/*
 * Connects the instance facade with its access engine. Plain operations test for an engine, some
 * of them the object state first, and hand the call over; in the other direction InstanceSide
 * passes the engine's requests for events, jobs and online objects back to the facade. Online
 * consistency is decided from object flags and, where these do not suffice, from version entries,
 * both read through the host context. The asynchronous services work with the context and identity
 * link set by bindAsyncServiceContext until releaseAsyncServices revokes the link and removes
 * them.
 */
#include "base/st/symacc/facade/sy_inst_access.h"

#include <cstring>

#include "base/st/symacc/engine/sy_access_owner.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/engine/sy_value_operations.h"
#include "co/trace/trace.h"
#include "hostif/ident.h"
#include "hostif/project_services.h"
#include "hostif/protection.h"
#include "hostif/runtime_ids.h"
#include "platform/com_ptr.h"
#include "platform/taskmem.h"

// The method frame takes the holder the facade keeps, not a cross cast per call.
static_assert(com_frame_detail::KeepsContextHolder<SymbolAccessBase>);

namespace {

// The object flags of isOnlConsistent.
constexpr DWORD kFlagSyncBusy = 0x1000;
constexpr DWORD kFlagOnlConsistent = 0x4;
constexpr DWORD kFlagsAllConsistent = 0xE0;
constexpr DWORD kFlagCompareEntries = 0x20;
// The global state's modified bit.
constexpr DWORD kStateModified = 0x2;
// Both bits of a version entry that is consistent online.
constexpr DWORD kEntryConsistent = 0xC0;

}  // namespace

// The instance's side of the engine: its events, jobs, online interface and online back-ends;
// the value operations run over the engine's internal value accesses.
class SymbolAccessBase::InstanceSide final : public ISyInstanceAccess {
 public:
  // Only stores the reference: the facade is still under construction when it creates this object.
  // The facade also owns it, so the reference stays valid for as long as it is needed.
  explicit InstanceSide(SymbolAccessBase& facade) : m_facade(facade) {}

  // Created on the first call that finds an engine; before that the result is null and the next
  // call tries again. Once made, the object is kept and is not rebuilt if engine() later returns
  // something else.
  SyValueOperations* valueOps() {
    SymbolAccessImpl* engine = m_facade.engine();
    if (!m_ops && engine != nullptr) m_ops = std::make_unique<SyValueOperations>(*engine, *engine);
    return m_ops.get();
  }

  void raiseEvent(LONG event) override { m_facade.raiseSymEvent(event); }
  CSyAsyncServiceHandler* getAsyncServiceHandler() override { return &m_facade; }
  IUnknown* getOnlineInterface() override { return m_facade.getSymOnlineInterface(); }
  void setAddressAndContext(LONG stabNo) override { m_facade.setAddressAndContext(stabNo); }
  CComPtr<IMC_Ident> getIdent() override { return m_facade.objectIdent(); }

  std::unique_ptr<OnlVarServices> createOnlVarServices(bool driveParameters) override {
    return m_facade.createSymOnlVarServices(driveParameters);
  }

 private:
  SymbolAccessBase& m_facade;
  std::unique_ptr<SyValueOperations> m_ops;
};

SymbolAccessBase::SymbolAccessBase() : m_side(std::make_unique<InstanceSide>(*this)) {}

// Defaulted here because InstanceSide is defined in this file and unique_ptr can delete only a
// complete type.
SymbolAccessBase::~SymbolAccessBase() = default;

// The pointer is borrowed: m_side keeps ownership, so it must not be used after the facade is
// gone.
ISyInstanceAccess* SymbolAccessBase::instanceAccess() { return m_side.get(); }

SyValueOperations* SymbolAccessBase::valueOps() { return m_side->valueOps(); }

// A use while the object is online, a change otherwise: decided before the state test.
DWORD SymbolAccessBase::asyncWriteAction() {
  return getSymOnlineInterface() != nullptr ? kActionUse : kActionModify;
}

HRESULT SymbolAccessBase::setActValByNameListQHighPrio(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values,
                                                       VARIANT* pQualities, DWORD* pdwRet) {
  return comFrame(this,
                  symFrame("SymbolAccessBase::setActValByNameListQHighPrio", pdwRet, {pQualities},
                           symGate(kActionModify)),
                  [&] {
                    return valueOps()->setActValByNameListQHighPrio(dwCount, names, dwOption, values, pQualities,
                                                                    pdwRet);
                  });
}

// The callback threads decode object, alarm and task names with the object's context and identity;
// the context is read from its holder each time a thread is made, so one set later is seen.
// The threads get the object's identity link, never the object itself: the link keeps no count
// on it, so a read cannot keep its owner alive.
void SymbolAccessBase::bindAsyncServiceContext() {
  const CContextHolder* holder = contextHolder();
  // The link is created once and reused by later binds, which simply set its target again, also
  // after a revoke. The counted pointer from objectIdent ends with its statement, leaving the link
  // with an uncounted one.
  if (!m_identLink) {
    CComObject<SyIdentLink>* made = nullptr;  // count 0: the holder takes the first reference
    if (SUCCEEDED(CComObject<SyIdentLink>::CreateInstance(&made))) m_identLink = made;
  }
  // Without a link the threads decode without the object's identity.
  if (m_identLink) m_identLink->link(objectIdent());
  setAsyncServiceContext(holder != nullptr ? holder->contextLocation() : nullptr, m_identLink);
}

// The revoke comes first, so a thread still running during the removal gets "disconnected" for new
// identity calls instead of reaching an object that is going away. A failed removal is only
// traced, as there is no result to return.
void SymbolAccessBase::releaseAsyncServices() {
  if (m_identLink) m_identLink->revoke();
  if (removeAllAsyncServices() != 0) {
    TraceCtx ctx(kSymSource, "SymbolAccessBase::releaseAsyncServices");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling removeAllAsyncServices");
  }
}

// ---- online consistency ----

// The facade is part of the instance's COM object: its identity is the instance's.
CComPtr<IMC_Ident> SymbolAccessBase::objectIdent() {
  // The cast picks one interface as the starting point of the query. The result is counted, and
  // null if the object does not offer IMC_Ident, which objectId turns into false.
  return CComQIPtr<IMC_Ident>(static_cast<IMC_Symbol*>(this));
}

bool SymbolAccessBase::objectId(GUID& id) {
  CComPtr<IMC_Ident> ident = objectIdent();
  return ident && SUCCEEDED(ident->getID(&id));
}

// The service reports failure in two ways, by HRESULT and by ret, and both must be good. The flags
// are meaningful only when this returns 0.
DWORD SymbolAccessBase::objectFlags(DWORD& flags) {
  CComPtr<IMC_PmObjectData> objectData = CComQIPtr<IMC_PmObjectData>(hostContext());
  GUID id{};
  DWORD ret = 0;
  if (!objectData || !objectId(id)) return kOnlCheckFailed;
  if (FAILED(objectData->getFlagsByID(id, PmStateFlags, &flags, &ret)) || ret != 0) return kOnlCheckFailed;
  return 0;
}

// Returns 0 for consistent, kOnlSyncBusy, kNotOnlConsistent, or kOnlCheckFailed when the answer
// could not be determined. Callers must not read the last one as "different".
DWORD SymbolAccessBase::isOnlConsistent(LONG stabIndex) {
  TraceCtx ctx(kSymSource, "SymbolAccessBase::isOnlConsistent");
  DWORD flags = 0;
  if (objectFlags(flags) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getID/getFlagsByID");
    return kOnlCheckFailed;
  }
  // Busy outranks the other flags: 0x1004 returns kOnlSyncBusy although the consistent bit 0x4 is
  // set.
  if ((flags & kFlagSyncBusy) != 0) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "Online consistency synchronization is busy (tab %d)!", stabIndex);
    return kOnlSyncBusy;
  }
  bool onlCheck = false;
  // The flag read here chooses which bits count below: the single bit 0x4, or the group 0xE0 with
  // the version entries as second chance.
  if (!getOnlCheckFlag(stabIndex, onlCheck)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error isTypeConsistent");
    return kOnlCheckFailed;
  }
  const bool modified = (getSymObjectState() & kStateModified) != 0;
  // Without the check, flags 0x4 give 0 for an unmodified object and kNotOnlConsistent for a
  // modified one; version entries are not consulted.
  if (!onlCheck) return (flags & kFlagOnlConsistent) != 0 && !modified ? 0 : kNotOnlConsistent;
  // Unmodified with 0xE0 is consistent at once. With 0xC0 the compare bit 0x20 is missing and the
  // answer is negative. With 0x20 alone, or 0xE0 on a modified object, the version entries decide,
  // so a modified object can still turn out consistent.
  if ((flags & kFlagsAllConsistent) == kFlagsAllConsistent && !modified) return 0;
  if ((flags & kFlagCompareEntries) == 0) return kNotOnlConsistent;
  return compareVersionEntries(ctx);
}

DWORD SymbolAccessBase::compareVersionEntries(TraceCtx& ctx) {
  String header, units;
  if (!getOnlVersionEntryNames(header, units)) return kOnlCheckFailed;
  DWORD headerFlags = 0, unitFlags = 0;
  if (versionEntryFlags(ctx, header, headerFlags) != 0 || versionEntryFlags(ctx, units, unitFlags) != 0)
    return kOnlCheckFailed;
  // Both bits are needed in both entries: 0xC0 and 0xC1 pass, while 0xC0 and 0x80 do not. Other
  // bits are masked out.
  if ((headerFlags & kEntryConsistent) == kEntryConsistent && (unitFlags & kEntryConsistent) == kEntryConsistent)
    return 0;
  traceAt(ctx, TRACE_WARNING, __LINE__, "basic TO configuration or phys.dims are not consistent");
  return kNotOnlConsistent;
}

// Gives 0 with the entry's flags set, or kOnlCheckFailed, in which case the flags must not be
// used.
DWORD SymbolAccessBase::versionEntryFlags(TraceCtx& ctx, const String& name, DWORD& flags) {
  CComPtr<IMC_InternalPmObjectData> objectData = CComQIPtr<IMC_InternalPmObjectData>(hostContext());
  if (!objectData) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_InternalPmObjectData");
    return kOnlCheckFailed;
  }
  GUID id{};
  if (!objectId(id)) return kOnlCheckFailed;
  DWORD ret = 0;
  const HRESULT hr = guardCall(ctx, E_FAIL, [&] {
    return objectData->getObjVersionEntryFlags(id, ESProtectObject, name.chars(), &flags, &ret);
  });
  // Stricter than SUCCEEDED: another success code such as S_FALSE does not count as an answer.
  if (hr == S_OK && ret == 0) return 0;
  traceAt(ctx, TRACE_ERROR, __LINE__, "error getObjVersionEntryFlags %s hr = 0x%X, ret=0x%X", name.chars(),
          static_cast<unsigned>(hr), ret);
  // Only ret is examined, not hr. Setting both bits for a missing entry lets the test in
  // compareVersionEntries pass without a special case.
  if (syShortCode(ret) != kPmNoSuchEntry) return kOnlCheckFailed;
  flags = kEntryConsistent;  // an entry the object does not have is no difference
  return 0;
}

// ---- the user task's runtime identifier ----

bool SymbolAccessBase::getRtIDofUserTask(const String& name, DWORD& id) {
  // The id is written only on success, so a caller's preset value survives a false result.
  TraceCtx ctx(kSymSource, "SymbolAccessBase::getRtIDofUserTask");
  CComPtr<IMC_CompilerSupport> support = CComQIPtr<IMC_CompilerSupport>(hostContext());
  if (!support) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "Task %s not found; not a Device context", name.chars());
    return false;
  }
  DWORD taskId = 0, ret = 0;
  QVX_TaskProps props{};
  const HRESULT hr = support->getTaskInfo(name.chars(), &taskId, &props, &ret);
  // The strings returned in props belong to this caller. They are freed before the result is
  // tested, so both exits are covered; props starts zeroed and CoTaskMemFree accepts null, so a
  // failed call does no harm here.
  CoTaskMemFree(props.lpszName);
  CoTaskMemFree(props.lpszText);
  if (SUCCEEDED(hr) && ret == 0) {
    id = taskId;
    return true;
  }
  traceAt(ctx, TRACE_WARNING, __LINE__, "Task %s not found;  hr=0x%X dwRet = %d", name.chars(),
          static_cast<unsigned>(hr), ret);
  return false;
}

// ---- plain operations ----

DWORD SymbolAccessBase::getIndepMsgFiles(String& first, String& second) {
  TraceCtx ctx(kSymSource, "SymbolAccessBase::getIndepMsgFiles");
  if (engine() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "base error");
    return kRetSymBase;
  }
  return engine()->getIndepMsgFiles(first, second);
}

DWORD SymbolAccessBase::setIndepMsgFiles(String first, String second) {
  TraceCtx ctx(kSymSource, "SymbolAccessBase::setIndepMsgFiles");
  if (engine() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "base error");
    return kRetSymBase;
  }
  return engine()->setIndepMsgFiles(first, second);
}

// A missing engine gives kSyRetNoOperand here, not kRetSymBase as in the two lookups below. None
// of the three tests the object state itself.
DWORD SymbolAccessBase::getSymbolAddr(const OperandEntry& entry, DWORD& address) {
  return engine() != nullptr ? engine()->getSymbolAddr(entry, address) : kSyRetNoOperand;
}

DWORD SymbolAccessBase::getSysVarAddrByName(const char* name, DWORD& address, LONG& stabNo, bool acceptAny) {
  return engine() != nullptr ? engine()->getSysVarAddrByName(name, address, stabNo, acceptAny) : kRetSymBase;
}

// The engine takes the table number before the address, the reverse of this signature.
DWORD SymbolAccessBase::getSymbolAddrByHdl(const VARIANT& handle, DWORD& address, LONG& stabNo) {
  return engine() != nullptr ? engine()->getSymbolAddrByHdl(handle, stabNo, address) : kRetSymBase;
}

// The state is tested before the engine, so a refused object reports kStateRefused even when it
// has no engine.
DWORD SymbolAccessBase::getSysVarHdlByAddr(DWORD address, VARIANT& handle) {
  if (!stateAllows()) return kStateRefused;
  return engine() != nullptr ? engine()->getSysVarHdlByAddr(address, handle) : kRetSymBase;
}

// Codes 0 to 29 are returned as they are and anything higher becomes 30: 12 stays 12, 45 gives 30.
// On an error typeCode is left untouched.
DWORD SymbolAccessBase::getSysVarTypeByAddr(DWORD address, LONG& typeCode) {
  if (!stateAllows()) return kStateRefused;
  if (engine() == nullptr) return kRetSymBase;
  OperandEntryAuto entry;
  if (const DWORD code = engine()->getSysVarHdlByAddr(address, entry)) return code;
  // The operand is dereferenced below, so an entry without a known table or operand has to end
  // here.
  if (getStab(entry.getStabNo()) == nullptr || entry.getOperand() == nullptr) return kRetSymBase;
  constexpr LONG kLastElementaryCode = 29;
  constexpr LONG kNotElementary = 30;
  const DWORD type = entry.getOperand()->getOperandType().value();
  // The comparison is unsigned and precedes the narrowing, so a value such as 0x80000000 becomes
  // 30 and not a negative code.
  typeCode = type <= static_cast<DWORD>(kLastElementaryCode) ? static_cast<LONG>(type) : kNotElementary;
  return 0;
}

DWORD SymbolAccessBase::getAttributesByAddr(DWORD address, DWORD (&record)[4]) {
  if (!stateAllows()) return kStateRefused;
  return engine() != nullptr ? engine()->getAttributesByAddr(address, record) : kRetSymBase;
}

// Unlike the overload with the four-word record, this one makes no state test and reports a
// missing engine as kSyRetNoOperand.
DWORD SymbolAccessBase::getAttributesByAddr(DWORD address, DWORD& bitField) {
  return engine() != nullptr ? engine()->getAttributesByAddr(address, bitField) : kSyRetNoOperand;
}

// The array is taken by reference to its full size, so passing anything but eight filter words
// does not compile.
DWORD SymbolAccessBase::getVarContAddrList(const DWORD (&filters)[8], bool withValueOnly,
                                           std::list<LONG>& addresses) {
  if (!stateAllows()) return kStateRefused;
  return engine() != nullptr ? engine()->getVarContAddrList(filters, withValueOnly, addresses) : kRetSymBase;
}

DWORD SymbolAccessBase::getVarContValues(const std::list<LONG>& addresses, std::vector<OwnedVariant>& values) {
  if (!stateAllows()) return kStateRefused;
  return engine() != nullptr ? engine()->getVarContValues(addresses, values) : kRetSymBase;
}

DWORD SymbolAccessBase::notifyValueChange(const std::list<LONG>& addresses) {
  if (!stateAllows()) return kStateRefused;
  return engine() != nullptr ? engine()->notifyValueChange(addresses) : kRetSymBase;
}

// False covers both a missing engine and a refusal by the engine.
bool SymbolAccessBase::setValueChangeNotifier(ISySymAccessHook* hook) {
  return engine() != nullptr && engine()->setValueChangeNotifier(hook);
}

// False can also mean that there is no engine, so it does not prove the address unknown.
bool SymbolAccessBase::existVarContEntry(DWORD address) {
  return engine() != nullptr && engine()->existVarContEntry(address);
}

HRESULT SymbolAccessBase::getSymbolName(const VARIANT& handle, DWORD* typeCode, LPSTR* name, DWORD* result) {
  return engine() != nullptr ? engine()->getSymbolName(handle, typeCode, name, result) : S_OK;
}

// Lookup kind, visibility and both range ids are fixed here; callers vary only the name and the
// table.
DWORD SymbolAccessBase::findMcSymbol(const char* name, LONG stabNo, OperandEntryAuto& entry) {
  if (engine() == nullptr) return kSyRetNoOperand;
  return engine()->findMcSymbol(name, SymbolAccessImpl::kLookupSymbols, entry, StRangeID::invalid, StRangeID::invalid, false,
                                SymbolAccessImpl::kLookupVisible, stabNo, false);
}

// Without an engine the handler receives no messages; only the returned code shows that nothing
// was checked.
DWORD SymbolAccessBase::checkSymbolValues(CmMessageHandler* handler) {
  return engine() != nullptr ? engine()->checkSymbolValues(handler) : kSyRetNoOperand;
}
