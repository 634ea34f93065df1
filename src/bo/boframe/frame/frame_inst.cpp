/*
 * Carries a technology-object instance through its life: it takes over the data part, saves and
 * loads it, resets it to initial values and tears it down. Host calls pass checks of token, state
 * and data part, then run their steps, and most end with doAction, which moves the object state.
 * The steps share m_pBOFrameBaseInst and the standard symbol table that points into it, so the
 * table is cleared when that data is loaded, unloaded or destroyed. initInstance has to succeed
 * before the data operations are admitted, and shutDown gives the data part up again.
 */
#include "bo/boframe/frame/frame_inst.h"

#include <cstdarg>
#include <cstdio>

#include "base/progress/progress_helper.h"
#include "co/tools/co_hosttools.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "hostif/project_services.h"
#include "hostif/protection.h"
#include "platform/text.h"

namespace {

// loadData flags of the operations that build the whole instance data.
constexpr DWORD kDataAllNoStorage = DF_NO_STORAGE | kDataAllParts;  // 0x1FFFFFFF
// Data flags of save and load of the object data.
constexpr DWORD kDataObjectAll = DF_ALL;
// Mode bit of saveObjectData and saveESDataContents: save for use only (no save transition).
constexpr DWORD kModeSaveForUse = 0x1;
// Mode bit of loadObjectData and loadESDataContents: the load modifies the object.
constexpr DWORD kModeLoadModifies = 0x2;
// Contents bits and the data they need.
struct ContentsFlags {
  DWORD contents;
  DWORD dataFlags;
};
// Each row adds its own load mask, so a new contents bit needs a row here before
// saveESDataContents and loadESDataContents carry its data. Bits without a row are dropped
// silently.
constexpr ContentsFlags kContentsFlags[] = {
    {ESDataContents_Configuration, kLoadMaskCfg}, {ESDataContents_Activation, kLoadMaskActivation},
    {ESDataContents_Unit, kLoadMaskUnits},        {ESDataContents_SysVar, kLoadMaskSysVar},
    {ESDataContents_CfgVar, kLoadMaskCfgVar},     {ESDataContents_AlmCfg, kLoadMaskAlmCfg},
};

// The logical address in one word: first part low, second part high.
DWORD packLogAddr(const CLogAddr& address) {
  // The WORD casts cut each part to 16 bits, so a negative first part cannot spill ones into the
  // upper half. First 5 and second 2 give 0x00020005; getObjLogAddr splits such a word the same
  // way.
  return static_cast<DWORD>(static_cast<WORD>(address.getFirst())) |
         (static_cast<DWORD>(static_cast<WORD>(address.getSecond())) << 16);
}

}  // namespace

bool operator==(const BOVersionEntry& lhs, const BOVersionEntry& rhs) {
  return lhs.kind == rhs.kind && lhs.flags == rhs.flags && lhs.stamp == rhs.stamp;
}

CBOFrameInst::CBOFrameInst() = default;
CBOFrameInst::~CBOFrameInst() = default;

HRESULT CBOFrameInst::FinalConstruct() { return CSharedBaseObject::FinalConstruct(); }

// The last release ends the object's jobs as its shut-down does, before any part of it goes.
void CBOFrameInst::FinalRelease() {
  releaseAsyncServices();
  CSharedBaseObject::FinalRelease();
}

// ---- names and traces ----

std::u16string CBOFrameInst::wideText(const String& text) {
  // With length -1 the call counts the terminator too: "abc" gives n = 4, and the final resize to
  // 3 drops the zero. An empty text gives n = 1 and an empty result; a failed conversion gives 0
  // and ends here as an empty string.
  const int n = MultiByteToWideChar(CP_ACP, 0, text.chars(), -1, nullptr, 0);
  if (n <= 0) return std::u16string();
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.chars(), -1, out.data(), n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

String CBOFrameInst::getTraceName() const {
  // The expanded name needs the project navigation of the host context. Without it, for example
  // before a context is set, the plain object name is used.
  CComQIPtr<IMC_ProjectNavigate> nav(getIContext());
  if (nav) return getExpandedObjName(nav, getObjectID(), nullptr, ": ");
  return getObjectName();
}

void CBOFrameInst::traceObj(int level, int line, const char* function, const char* format, ...) const {
  TraceCtx ctx(__FILE__, function);
  // The name walks the host's project; a message the trace does not write never shows it.
  const String name = getTraceClient().isTraceReleased(level) ? getTraceName() : String();
  va_list args;
  va_start(args, format);
  traceNamedV(ctx, level, line, "Obj", name.chars(), format, args);
  va_end(args);
}

// ---- the operation frame ----

bool CBOFrameInst::tokenAccepted(DWORD token, TokenRule rule) const {
  // The switch has no default: a rule value outside the enumeration falls through to the final
  // return and is refused.
  switch (rule) {
    case TokenRule::None: return true;
    case TokenRule::ProjectOnly: return token == ESProtectProject;
    case TokenRule::ObjectOnly: return token == ESProtectObject;
    case TokenRule::BuildOnly: return token == ESProtectBuild;
    case TokenRule::ProjectOrBuild: return token == ESProtectProject || token == ESProtectBuild;
    case TokenRule::ProjectOrObjectOnShadow:
      return token == ESProtectProject || (token == ESProtectObject && isShadow());
    case TokenRule::ProjectOrObjectOnSource:
      return token == ESProtectProject || (token == ESProtectObject && !isShadow());
  }
  return false;
}

// An empty optional means the operation may go on. Otherwise *result is already written and the
// caller must return the contained HRESULT at once, without running its steps or doAction. Because
// result is written through unchecked, it must not be null.
std::optional<HRESULT> CBOFrameInst::Gate::admit(CBOFrameInst& inst, TraceCtx& ctx, DWORD* result) const {
  const char* fn = ctx.functionName;
  if (!inst.tokenAccepted(token, rule)) {
    inst.traceObj(TRACE_ERROR, __LINE__, fn, "protection error");
    *result = kRetInstProtection;
    return refusal;
  }
  if (checkState && !inst.canDo(action)) {
    inst.traceObj(TRACE_ERROR, __LINE__, fn, "state error");
    *result = kRetInstState;
    return refusal;
  }
  // The `refusal` setting does not apply here: a missing data part answers E_FAIL even where
  // refused tokens and states answer S_OK. Steps that run behind this check may therefore use
  // m_pBOFrameBaseInst without testing it.
  if (checkData && !inst.m_pBOFrameBaseInst) {
    inst.traceObj(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseInst is invalid");
    *result = kRetInstInternal;
    return E_FAIL;
  }
  return std::nullopt;
}

SyStSymbTable* CBOFrameInst::sysVarStab() const {
  if (!m_pBOFrameBaseInst) return nullptr;
  return m_pBOFrameBaseInst->hasSysVars() ? m_pBOFrameBaseInst->getSysVarTab() : m_pBOFrameBaseInst->getTypeSysVarTab();
}

bool CBOFrameInst::setSysVarStab() {
  // The data part goes along as the owner of the table. Without a data part both arguments are
  // null, which has the same effect as clearStandardStab.
  return SymbolExtAccessBase::setStabReference(sysVarStab(), m_pBOFrameBaseInst.get());
}

DWORD CBOFrameInst::dataFlagsFromContents(DWORD contents) {
  // The storage flag is set even for empty contents, since the callers hand over a storage. Unit
  // and SysVar together give DF_STORAGE_GIVEN | kLoadMaskUnits | kLoadMaskSysVar.
  DWORD flags = DF_STORAGE_GIVEN;
  for (const ContentsFlags& c : kContentsFlags)
    if ((contents & c.contents) != 0) flags |= c.dataFlags;
  return flags;
}

// ---- life ----

bool CBOFrameInst::initInstance(CBOFrameType* type, const GUID& objectId, std::unique_ptr<CBOFrameBaseInst> data,
                                IMC_Context* context) {
  constexpr const char* fn = "CBOFrameInst::initInstance";
  // The data part arrives by value, so a return before the move below destroys it together with
  // the parameter.
  if (type == nullptr || !data) {
    traceObj(TRACE_ERROR, __LINE__, fn, "pBOFrameType || pBOFrameBaseInst is invalid");
    return false;
  }
  if (!initSharedObjInstance(type, objectId, context)) return false;
  bindAsyncServiceContext();
  // Has to come before the move, which leaves `data` null. The connection part keeps only a plain
  // pointer, which shutDownSteps takes back before the data part is destroyed.
  setConInstCont(data.get());
  m_pBOFrameBaseInst = std::move(data);
  CLogAddr address;
  // A missing address does not stop the initialisation: the reset address is stored, and
  // onObjLogAddrChanged can set the real one later.
  if (getObjLogAddr(address) != 0) {
    traceObj(TRACE_WARNING, __LINE__, fn, "getObjLogAddr failed");
    address.reset();
  }
  setLogicalAddress(packLogAddr(address));
  // Runs last among the bindings because the data part receives this instance as its owner and may
  // ask it for name and context. On failure the instance still owns the data part, although the
  // result is false.
  if (m_pBOFrameBaseInst->init(this) != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseInst->init failed");
    return false;
  }
  clearStandardStab();
  return true;
}

DWORD CBOFrameInst::getObjLogAddr(CLogAddr& address) {
  constexpr const char* fn = "CBOFrameInst::getObjLogAddr";
  CComQIPtr<IMC_PmObjectData> data(getIContext());
  if (!data) {
    traceObj(TRACE_ERROR, __LINE__, fn, "m_pIContext is invalid");
    return kInstInternal;
  }
  DWORD word = 0;
  DWORD ret = 0;
  // Success needs both S_OK and a zero result word. A failing call that leaves ret at 0 is
  // answered with kInstInternal, so the caller never mistakes it for success. The address is
  // written only on success.
  const HRESULT hr = data->getInstAddrByID(getObjectID(), &word, &ret);
  if (hr != S_OK || ret != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "getInstAddrByID failed");
    return ret != 0 ? ret : kInstInternal;
  }
  // Low word first, high word second: 0x00020005 becomes first 5 and second 2.
  address.set(static_cast<LONG>(word & 0xFFFF), static_cast<LONG>(word >> 16));
  return 0;
}

const DWORD* CBOFrameInst::getVersionConstant() {
  // Asked on every version change: a virtual call where a cast would search the type's bases.
  const CBoTypeIdentImpl* type = typeIdent();
  return type != nullptr ? type->getVersionConstant() : nullptr;
}

bool CBOFrameInst::isProxy() {
  if (!m_pBOFrameBaseInst) {
    traceObj(TRACE_ERROR, __LINE__, "CBOFrameInst::isProxy", "m_pBOFrameBaseInst is invalid");
    return false;
  }
  // The cast selects the version-stamp comparison for the proxy type id. A data part without a
  // type counts as no proxy.
  const CBOFrameBaseType* type = m_pBOFrameBaseInst->getBOFrameBaseType();
  return type != nullptr && !(static_cast<const QVX_VersionStamp&>(type->getProxyTypeId()) == g_stampInvalid);
}

void CBOFrameInst::onDynArrayChanged() {
  traceObj(TRACE_NOTE, __LINE__, "CBOFrameInst::onDynArrayChanged", "dynamic array changed");
}

void CBOFrameInst::onConfigurationChanged() {
  traceObj(TRACE_NOTE, __LINE__, "CBOFrameInst::onConfigurationChanged", "configuration changed");
}

// The old and new values are dropped, and the call goes to the virtual overload without arguments,
// so an override in a derived class is reached from the data part as well.
void CBOFrameInst::onConfigurationChanged(ULONG, ULONG) { onConfigurationChanged(); }

void CBOFrameInst::onDynArrayChanged(LONG) { onDynArrayChanged(); }

void CBOFrameInst::onChangeUnit(LONG, LONG) {
  traceObj(TRACE_NOTE, __LINE__, "CBOFrameInst::onChangeUnit", "unit changed");
  // The running services are removed before the notifications go out, so none of them spans the
  // change of unit.
  removeAllAsyncServices();
  for (DWORD code : {NOTIFY_UNIT_31, NOTIFY_STRUCTURE, NOTIFY_LIMITS}) notify(code);
}

bool CBOFrameInst::reloadSymbolData(LONG index) {
  // Only the standard table can be reloaded here. This is the counterpart of clearStandardStab:
  // after a load without kModeLoadAtOnce the table stays unset, and this call loads the system
  // variables and binds it.
  if (index != kStandardStab) return false;
  if (!m_pBOFrameBaseInst || m_pBOFrameBaseInst->loadData(kLoadMaskSysVar, 0, nullptr) != 0) {
    traceObj(TRACE_ERROR, __LINE__, "CBOFrameInst::reloadSymbolData", "m_pBOFrameBaseInst is invalid");
    return false;
  }
  return setSysVarStab();
}

void CBOFrameInst::onObjLogAddrChanged() {
  CLogAddr address;
  // Unlike in initInstance, a failure keeps the logical address stored before.
  if (getObjLogAddr(address) != 0) {
    traceObj(TRACE_ERROR, __LINE__, "CBOFrameInst::onObjLogAddrChanged", "error calling getObjLogAddr");
    return;
  }
  setLogicalAddress(packLogAddr(address));
}

void CBOFrameInst::onLinkDeleted() { CBoConInstBase::onLinkDeleted(); }

void CBOFrameInst::notify(DWORD code) { CSharedBaseObject::notify(code); }

DWORD CBOFrameInst::removeAllAsyncServices() { return CSyAsyncServiceHandler::removeAllAsyncServices(); }

void CBOFrameInst::dropOnline() {
  // Only the reads at the device end: an offline object goes on serving its stored values.
  if (removeDeviceAsyncServices() != 0)
    traceObj(TRACE_ERROR, __LINE__, "CBOFrameInst::dropOnline", "errorr calling removeDeviceAsyncServices");
  // Done even when removing the device services failed; that failure is only traced. It must
  // follow the removal, which still needs the way to the device.
  setOnline(nullptr);
}

// ---- state handlers ----

void CBOFrameInst::onCreateObject() {
  constexpr const char* fn = "CBOFrameInst::onCreateObject";
  if (!m_pBOFrameBaseInst) {
    traceObj(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseInst is invalid");
    return;
  }
  // Builds all parts without a storage. The consistency entries come afterwards because they
  // describe the loaded data.
  m_pBOFrameBaseInst->loadData(kDataAllNoStorage, 0, nullptr);
  if (createConsistencyEntries() != 0) traceObj(TRACE_ERROR, __LINE__, fn, "createConsistencyEntries failed");
}

void CBOFrameInst::onShutDown() {
  TraceCtx ctx(__FILE__, "CBOFrameInst::onShutDown");
  // A failing removal is traced but does not stop the sequence, so the base class gets its
  // shut-down in either case.
  if (removeAllAsyncServices() != 0) traceAt(ctx, TRACE_ERROR, __LINE__, "errorr calling removeAllAsyncServices");
  if (removeHighPrioSymAcc() != 0) traceAt(ctx, TRACE_ERROR, __LINE__, "errorr calling removeHighPrioSymAcc");
  CSharedBaseObject::onShutDown();
}

void CBOFrameInst::onReload() {
  removeAllAsyncServices();
  for (DWORD code : {NOTIFY_LOADED, NOTIFY_RELOAD_30, NOTIFY_UNIT_31, NOTIFY_STRUCTURE, NOTIFY_LIMITS}) notify(code);
}

// ---- IMC_PersistObject ----

DWORD CBOFrameInst::saveObjectSteps(IStorage* storage, DWORD mode) {
  constexpr const char* fn = "CBOFrameInst::saveObjectData";
  // The caller has already checked the data part. The order is data part, connection part, shared
  // object; the first failure ends the sequence, and what was written to the storage before it
  // stays there. Codes leave here already passed through frameResult.
  if (const LONG code = m_pBOFrameBaseInst->save(storage, kDataObjectAll, mode); code != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error saving CBOFrameBaseInst");
    return frameResult(static_cast<DWORD>(code));
  }
  if (const DWORD code = CBoConInstBase::save(storage, mode); code != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error saving CBoConInstBase");
    return frameResult(code);
  }
  if (const DWORD code = saveSharedObjInstance(storage, mode); code != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error saving SharedObjInstance");
    return frameResult(code);
  }
  return 0;
}

STDMETHODIMP CBOFrameInst::saveObjectData(IStorage* pStg, DWORD dwMode, IMC_ProcessProgress* pICB, DWORD dwProtect,
                                          DWORD* pdwRet) {
  return comFrame(this, {.function = "CBOFrameInst::saveObjectData", .result = pdwRet}, [&](TraceCtx& ctx) -> HRESULT {
    // Created before the gate so that it covers refused calls too. It takes the pointer rather
    // than a value because the result word is settled only later.
    CProcessFinishedCaller finished(pICB, pdwRet, SHAREDBO_COMPONENT_PART);
    // The condition is "use mode or shadow": mode 0 on a source object gives GA_Save, while mode
    // 1, or a shadow in whatever mode, gives GA_Use and so no save transition.
    const GlobAction action = (dwMode & kModeSaveForUse) != 0 || isShadow() ? GA_Use : GA_Save;
    const Gate gate{.token = dwProtect, .rule = TokenRule::ProjectOrObjectOnSource, .action = action};
    if (const std::optional<HRESULT> refusal = gate.admit(*this, ctx, pdwRet)) return *refusal;
    *pdwRet = saveObjectSteps(pStg, dwMode);
    // A failed save makes no transition, so the object keeps its former state.
    if (*pdwRet == 0) doAction(action);
    return S_OK;
  });
}

DWORD CBOFrameInst::loadObjectSteps(IStorage* storage, DWORD mode) {
  constexpr const char* fn = "CBOFrameInst::loadObjectData";
  // Reads the parts in the order in which saveObjectSteps writes them.
  if (const LONG code = m_pBOFrameBaseInst->load(storage, kDataObjectAll, mode); code != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error loading CBOFrameBaseInst");
    return frameResult(static_cast<DWORD>(code));
  }
  if (const DWORD code = CBoConInstBase::load(storage, mode); code != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error loading CBoConInstBase");
    return frameResult(code);
  }
  // The load may have replaced the table that the symbol access points to, so the reference is
  // dropped first. With kModeLoadAtOnce the new table is bound right away, otherwise on a later
  // reloadSymbolData.
  clearStandardStab();
  if ((mode & kModeLoadAtOnce) != 0) setSysVarStab();
  if (const DWORD code = loadSharedObjInstance(storage, mode); code != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error loading SharedObjInstance");
    return frameResult(code);
  }
  return 0;
}

STDMETHODIMP CBOFrameInst::loadObjectData(IStorage* pStg, DWORD dwMode, IMC_ProcessProgress* pICB, DWORD dwProtect,
                                          DWORD* pdwRet) {
  return comFrame(this, {.function = "CBOFrameInst::loadObjectData", .result = pdwRet}, [&](TraceCtx& ctx) -> HRESULT {
    CProcessFinishedCaller finished(pICB, pdwRet, SHAREDBO_COMPONENT_PART);
    const GlobAction action = (dwMode & kModeLoadModifies) != 0 ? GA_Modify : GA_Load;
    // The object token is valid on the shadow here but on the source in saveObjectData. The two ES
    // methods have it the other way round: saving from the shadow, loading into the source. The
    // project token passes in all four.
    const Gate gate{.token = dwProtect, .rule = TokenRule::ProjectOrObjectOnShadow, .action = action};
    if (const std::optional<HRESULT> refusal = gate.admit(*this, ctx, pdwRet)) return *refusal;
    *pdwRet = loadObjectSteps(pStg, dwMode);
    if (*pdwRet == 0) doAction(action);
    return S_OK;
  });
}

STDMETHODIMP CBOFrameInst::unloadObjectData(DWORD dwMode, DWORD dwProtect, DWORD* pdwRet) {
  // The gate keeps its default action GA_Use, so the state must allow use. There is no doAction
  // afterwards: unloading frees data but is no state transition.
  const ComFrame<Gate> frame{.function = "CBOFrameInst::unloadObjectData",
                             .result = pdwRet,
                             .gate = {.token = dwProtect, .rule = TokenRule::ProjectOnly},
                             .traceNull = false,
                             .guardMemory = false};
  return comFrame(this, frame, [&]() -> HRESULT {
    *pdwRet = static_cast<DWORD>(m_pBOFrameBaseInst->unloadData(kDataObjectAll, dwMode));
    // The table reference is cleared only after a successful unload. If clearing fails, the whole
    // call reports kRetInstInternal.
    if (*pdwRet == 0 && !clearStandardStab()) *pdwRet = kRetInstInternal;
    return S_OK;
  });
}

void CBOFrameInst::endHostJobs() {
  if (CBOFrameThread* thread = getBOThreadPtr()) thread->askToEnd();
}

void CBOFrameInst::shutDownSteps() {
  TraceCtx ctx(__FILE__, "CBOFrameInst::shutDown");
  // The order matters: jobs are asked to end and the online interface goes while the data part
  // still exists. The steps after that run through even if one fails, because the object has to be
  // taken apart in any case.
  endHostJobs();
  setOnline(nullptr);
  clearStandardStab();
  if (!m_pBOFrameBaseInst || m_pBOFrameBaseInst->terminate() != 0)
    traceAt(ctx, TRACE_ERROR, __LINE__, "terminate failed");
  // These two calls remove plain pointers into the data part and must stay ahead of the reset, or
  // they would point to freed memory.
  setConInstCont(nullptr);
  unbindDataPart();
  m_pBOFrameBaseInst.reset();
  // Null type, invalid id and null context take back what initInstance had set in the shared part.
  if (!initSharedObjInstance(nullptr, g_guidInvalid, nullptr))
    traceAt(ctx, TRACE_ERROR, __LINE__, "initSharedObjInstance failed");
  // Qualified because the host's shutDown(DWORD) shares the name; this one ends the symbol
  // checker.
  CSymbolCheckerAccessor::shutDown();
}

STDMETHODIMP CBOFrameInst::shutDown(DWORD dwProtect) {
  // The host method has no result word, so Gate::admit, which writes through one, is not used.
  // Token and state are tested by hand and a refusal shows as E_FAIL. A missing data part is no
  // refusal: shutDownSteps traces it and goes on.
  return comFrame(this, {.function = "CBOFrameInst::shutDown", .resultRequired = false}, [&](TraceCtx& ctx) {
    if (!tokenAccepted(dwProtect, TokenRule::ProjectOrObjectOnShadow)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "protection error");
      return E_FAIL;
    }
    if (!canDo(GA_ShutDown)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
      return E_FAIL;
    }
    shutDownSteps();
    doAction(GA_ShutDown);
    return S_OK;
  });
}

// ---- IMC_TObject, IMC_ObjectInstance ----

STDMETHODIMP CBOFrameInst::setInitial(DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::setInitial";
  // The method receives no token, so the gate keeps rule None and tests only the state for
  // GA_Modify and the data part.
  return comFrame<Gate>(this, {.function = fn, .result = pdwRet, .gate = {.action = GA_Modify}}, [&]() -> HRESULT {
    // Read before reloadInitial, which may change it; the comparison further down decides whether
    // clients are notified.
    const ULONG oldCfg = m_pBOFrameBaseInst->getConfiguration();
    // Let go before the reload so that no symbol access keeps a table from the old data.
    SymbolTypeAccessBase::setStabReference(nullptr, nullptr, true);
    m_pBOFrameBaseInst->reloadInitial();
    *pdwRet = createConsistencyEntries();
    if (*pdwRet != 0) traceObj(TRACE_ERROR, __LINE__, fn, "createConsistencyEntries failed");
    // Runs even when the consistency entries failed, because the data has been reloaded by then
    // and the object counts as modified.
    doAction(GA_Modify);
    // With an unchanged configuration, running services stay and no notification is sent. If it
    // went from 3 to 1, for instance, the four codes go out first and then the services are
    // removed.
    if (m_pBOFrameBaseInst->getConfiguration() != oldCfg) {
      for (DWORD code : {NOTIFY_RELOAD_30, NOTIFY_CONFIGURATION_33, NOTIFY_LIMITS, NOTIFY_STRUCTURE}) notify(code);
      removeAllAsyncServices();
    }
    return S_OK;
  });
}

// ---- IMC_InternalShadow ----

STDMETHODIMP CBOFrameInst::saveESDataContents(IStorage* pStg, DWORD dwContents, DWORD dwMode, DWORD dwProtect,
                                              DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::saveESDataContents";
  const GlobAction action = (dwMode & kModeSaveForUse) != 0 || isShadow() ? GA_Use : GA_Save;
  const Gate gate{.token = dwProtect, .rule = TokenRule::ProjectOrObjectOnShadow, .action = action};
  return comFrame<Gate>(this, {.function = fn, .result = pdwRet, .gate = gate}, [&]() -> HRESULT {
    const LONG code = m_pBOFrameBaseInst->save(pStg, dataFlagsFromContents(dwContents), dwMode);
    if (code != 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "error saving CBOFrameBaseInst");
      *pdwRet = frameResult(static_cast<DWORD>(code));
    }
    doAction(action);
    return S_OK;
  });
}

DWORD CBOFrameInst::loadESSteps(IStorage* storage, DWORD contents, DWORD mode) {
  constexpr const char* fn = "CBOFrameInst::loadESDataContents";
  std::unique_ptr<CVersionSnapshot> snapshot;
  // Taken before the load overwrites the data, since compareVersionSnapshot at the end needs the
  // earlier versions. The same contents bits must go to both calls.
  DWORD ret = static_cast<DWORD>(m_pBOFrameBaseInst->createVersionSnapshot(contents, &snapshot));
  if (ret != 0 || !snapshot) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error createObjectSnapshot");
    // A call that succeeds but delivers no snapshot counts as an internal error, as there would be
    // nothing to compare with. Codes leave this method bare; loadESDataContents passes them
    // through frameResult once.
    return ret != 0 ? ret : kInstInternal;
  }
  ret = static_cast<DWORD>(m_pBOFrameBaseInst->load(storage, dataFlagsFromContents(contents), mode));
  if (ret != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error loading CBOFrameBaseInst");
    return ret;
  }
  // Cleared before the consistency entries are rebuilt, so nothing in between reads through a
  // table from before the load.
  clearStandardStab();
  ret = createConsistencyEntries();
  if (ret != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "createConsistencyEntries failed");
    return ret;
  }
  if ((mode & kModeLoadAtOnce) != 0) setSysVarStab();
  ret = static_cast<DWORD>(m_pBOFrameBaseInst->compareVersionSnapshot(contents, snapshot.get()));
  if (ret != 0) traceObj(TRACE_ERROR, __LINE__, fn, "error compareVersionSnapshot");
  return ret;
}

STDMETHODIMP CBOFrameInst::loadESDataContents(IStorage* pStg, DWORD dwContents, DWORD dwMode, DWORD dwProtect,
                                              DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::loadESDataContents";
  const GlobAction action = (dwMode & kModeLoadModifies) != 0 ? GA_Modify : GA_Load;
  const Gate gate{.token = dwProtect, .rule = TokenRule::ProjectOrObjectOnSource, .action = action};
  return comFrame<Gate>(this, {.function = fn, .result = pdwRet, .gate = gate}, [&]() -> HRESULT {
    *pdwRet = frameResult(loadESSteps(pStg, dwContents, dwMode));
    notify(NOTIFY_LOADED);
    doAction(action);
    return S_OK;
  });
}
