// The frame instance's configuration, check-and-build, online and stream operations.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/cm/msg_handler.h"
#include "base/cm/msg_param.h"
#include "base/fs/fs_data.h"
#include "base/fs/fs_defs.h"
#include "base/progress/progress_helper.h"
#include "bo/boframe/frame/frame_inst.h"
#include "co/trace/diagnostics.h"
#include "hostif/project_services.h"
#include "hostif/protection.h"
#include "platform/taskmem.h"

namespace {

// loadData flags the operations request before they read.
constexpr DWORD kLoadForCfgRead = kLoadMaskCfg;  // 0xD
// Has every bit of kLoadForCfgRead, whose low digit 0xD appears here too, plus more, so a change
// works on at least the data that a read loads. Both setCfgActConfiguration and changeUnit load
// with it before they touch anything.
constexpr DWORD kLoadForCfgChange = 0xF3FFD;
// The contents an update job brings up to date.
constexpr DWORD kUpdateContents = 0x5F;
// setOnlineInterface flag: drop the value jobs only.
constexpr DWORD kOnlineFlagUseOnly = 0x1;

// Messages about uploaded system variables: no value for the address, a type conflict, other.
constexpr DWORD kMsgSysVarNoValue = 4179;
constexpr DWORD kMsgSysVarTypeConflict = 4184;
constexpr DWORD kMsgSysVarUnspecified = 50000;
// The kinds a SysVarReport entry can carry. reportSysVarProblems turns 5 into message 4179 and 10
// into 4184, and any other kind into 50000.
constexpr LONG kReportNoValue = 5;
constexpr LONG kReportTypeConflict = 10;
// Upload mode that accepts values loosely.
constexpr DWORD kSysVarUploadLoose = 1;
// The widest text of a message parameter.
constexpr int kParamChars = 10;

// A job starter's code in the job's component.
DWORD jobResult(DWORD code) { return CProcessFinishedCaller::widenResult(code, kJobComponentPart); }

}  // namespace

// ---- IMC_Configuration ----

STDMETHODIMP CBOFrameInst::getCfgActConfiguration(ConfigurationDsc* pDsc, DWORD* pdwRet) {
  // Returns the number and the text of the current configuration as one pair. Problems found in
  // the body go out through *pdwRet while the HRESULT stays S_OK, so a caller has to test both;
  // only a failed allocation changes the HRESULT.
  constexpr const char* fn = "CBOFrameInst::getCfgActConfiguration";
  return comFrame<Gate>(this, {.function = fn, .result = pdwRet, .outputs = {pDsc}}, [&]() -> HRESULT {
    if (const LONG code = m_pBOFrameBaseInst->loadData(kLoadForCfgRead, 0, nullptr); code != 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "loadData failed");
      *pdwRet = frameResult(static_cast<DWORD>(code));
      return S_OK;
    }
    const ULONG cfg = m_pBOFrameBaseInst->getConfiguration();
    const String text = m_pBOFrameBaseInst->getConfigurationDsc(cfg);
    // An empty text is no reason to stop: the caller gets the code kRetNoConfigurationText and
    // still a filled pair, with the number and an empty string.
    if (text.length() == 0) {
      traceObj(TRACE_WARNING, __LINE__, fn, "Configuration 0x%08X not found - no Configuration set?",
               static_cast<unsigned>(cfg));
      *pdwRet = kRetNoConfigurationText;
    }
    // One byte more for the terminator, which memcpy then copies along. An empty text therefore
    // gives a one-byte block holding "" and not a null pointer.
    const size_t size = static_cast<size_t>(text.length()) + 1;
    // The block has to come from the COM task allocator because it leaves this method inside
    // *pDsc, and the receiver frees it with CoTaskMemFree.
    char* copy = static_cast<char*>(CoTaskMemAlloc(size));
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::memcpy(copy, text.chars(), size);
    *pDsc = ConfigurationDsc{cfg, copy};
    doAction(GA_Use);
    return S_OK;
  });
}

// Switches the configuration in a fixed order: load, test the number, compare it with the current
// one, set it, and only then tell the others. Each early return leaves before doAction and notify,
// so nobody reacts to a change that did not take place.
STDMETHODIMP CBOFrameInst::setCfgActConfiguration(DWORD dwCfg, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::setCfgActConfiguration";
  return comFrame<Gate>(this, {.function = fn, .result = pdwRet, .gate = {.action = GA_Modify}}, [&]() -> HRESULT {
    if (const LONG code = m_pBOFrameBaseInst->loadData(kLoadForCfgChange, 0, nullptr); code != 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "loadData failed");
      *pdwRet = frameResult(static_cast<DWORD>(code));
      return S_OK;
    }
    if (!m_pBOFrameBaseInst->isValidConfiguration(dwCfg)) {
      traceObj(TRACE_WARNING, __LINE__, fn, "Configuration 0x%08X is not valid", static_cast<unsigned>(dwCfg));
      *pdwRet = kRetInvalidConfiguration;
      return S_OK;
    }
    // Setting the value that is already there counts as success with code 0. It neither marks the
    // instance as modified nor sends notifications, and the running async services are kept.
    if (dwCfg == m_pBOFrameBaseInst->getConfiguration()) {
      traceObj(TRACE_NOTE, __LINE__, fn, "Configuration 0x%08X is already set", static_cast<unsigned>(dwCfg));
      return S_OK;
    }
    if (m_pBOFrameBaseInst->setConfiguration(dwCfg) != 0) return S_OK;
    doAction(GA_Modify);
    // Reached only after setConfiguration has returned 0, so whoever reacts to one of these codes
    // and asks for the configuration finds the new one.
    for (DWORD code : {NOTIFY_RELOAD_30, NOTIFY_CONFIGURATION_33, NOTIFY_LIMITS, NOTIFY_STRUCTURE}) notify(code);
    // Async services were set up under the previous configuration, so they are dropped once the
    // new one is in place.
    removeAllAsyncServices();
    return S_OK;
  });
}

// ---- units ----

STDMETHODIMP CBOFrameInst::getCurrentUnit(LONG lPhysDim, LONG* plUnit, DWORD* pdwRet) {
  // Looks up the current unit of a physical dimension. A failed load is reduced to
  // kRetInstInternal here, whereas getCfgActConfiguration passes the loader's own code on.
  constexpr const char* fn = "CBOFrameInst::getCurrentUnit";
  return comFrame<Gate>(this, {.function = fn, .result = pdwRet, .outputs = {plUnit}}, [&]() -> HRESULT {
    if (m_pBOFrameBaseInst->loadData(kLoadMaskUnits, 0, nullptr) != 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "loadData failed");
      *pdwRet = kRetInstInternal;
      return S_OK;
    }
    *plUnit = m_pBOFrameBaseInst->currentUnitOf(lPhysDim);
    // -1 is the lookup's answer for a dimension it does not know. It stays in *plUnit, and
    // kRetNoPhysDim tells the caller not to use it as a unit.
    if (*plUnit == -1) {
      traceObj(TRACE_WARNING, __LINE__, fn, "%i is not an physikal dimension", static_cast<int>(lPhysDim));
      *pdwRet = kRetNoPhysDim;
    }
    doAction(GA_Use);
    return S_OK;
  });
}

// Changes the current unit of one physical dimension. It loads with the wide change mask and not
// with kLoadMaskUnits, which is enough for the reading methods beside it.
STDMETHODIMP CBOFrameInst::changeUnit(LONG lPhysDim, LONG lUnit, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::changeUnit";
  return comFrame<Gate>(this, {.function = fn, .result = pdwRet, .gate = {.action = GA_Modify}}, [&]() -> HRESULT {
    if (m_pBOFrameBaseInst->loadData(kLoadForCfgChange, 0, nullptr) != 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "loadData failed");
      *pdwRet = kRetInstInternal;
      return S_OK;
    }
    *pdwRet = frameResult(static_cast<DWORD>(m_pBOFrameBaseInst->changeCurrentUnit(lPhysDim, lUnit)));
    // A refused change ends here with its code, so the instance is not marked as modified and
    // onChangeUnit does not run.
    if (*pdwRet != 0) {
      traceObj(TRACE_WARNING, __LINE__, fn, "error changing unit - physical dimension := %i, new unit := %i",
               static_cast<int>(lPhysDim), static_cast<int>(lUnit));
      return S_OK;
    }
    doAction(GA_Modify);
    // Comes last, so the reaction to the change finds the new unit already stored.
    onChangeUnit(lPhysDim, lUnit);
    return S_OK;
  });
}

// Converts a value between units. The second argument has no name and is ignored; lB and lC go to
// convertUnitValue in that order, together with a copy of the value.
STDMETHODIMP CBOFrameInst::convertValue(VARIANT value, LONG, LONG lB, LONG lC, VARIANT* pResult, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::convertValue";
  return comFrame<Gate>(this, {.function = fn, .result = pdwRet, .outputs = {pResult}}, [&]() -> HRESULT {
    // The conversion works in place on a deep copy. VariantCopy duplicates strings and arrays, so
    // the caller's argument stays as it was and the result shares no memory with it.
    VARIANT copy;
    VariantInit(&copy);
    if (FAILED(VariantCopy(&copy, &value))) return E_OUTOFMEMORY;
    *pdwRet = frameResult(static_cast<DWORD>(m_pBOFrameBaseInst->convertUnitValue(copy, lB, lC)));
    // The plain assignment moves ownership of the copy to the caller, so it must not be cleared on
    // this path. A VariantClear here would free a string or array that *pResult still points to.
    if (*pdwRet == 0) {
      *pResult = copy;  // the caller owns it now
    } else {
      // Nobody receives the copy after a failed conversion, so whatever it holds is freed here and
      // *pResult is not written.
      VariantClear(&copy);
    }
    doAction(GA_Use);
    return S_OK;
  });
}

STDMETHODIMP CBOFrameInst::getCompatibleIdx(LONG lIdx, LONG* plCompatible, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::getCompatibleIdx";
  return comFrame<Gate>(this, {.function = fn, .result = pdwRet, .outputs = {plCompatible}}, [&]() -> HRESULT {
    if (m_pBOFrameBaseInst->loadData(kLoadMaskUnits, 0, nullptr) != 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "loadData failed");
      *pdwRet = kRetInstInternal;
      return S_OK;
    }
    *plCompatible = m_pBOFrameBaseInst->getCompatibleIdx(lIdx);
    // As in getCurrentUnit, -1 means that nothing was found. It is handed out together with
    // kRetNoCompatibleIdx, while the HRESULT remains S_OK.
    if (*plCompatible == -1) {
      traceObj(TRACE_WARNING, __LINE__, fn, "no compatible idx found for %i", static_cast<int>(lIdx));
      *pdwRet = kRetNoCompatibleIdx;
    }
    doAction(GA_Use);
    return S_OK;
  });
}

// ---- IMC_CheckAndBuild ----

HRESULT CBOFrameInst::startBuildJob(Job job, IMC_ProcessProgress* callback, DWORD option, DWORD token,
                                    DWORD* pdwRet) {
  // Indexed with the number of the job, so the order of these names has to follow the values of
  // Job. An enumerator put in between would make the traces name the wrong method.
  static constexpr const char* kNames[] = {"CBOFrameInst::checkAll", "CBOFrameInst::buildAll",
                                           "CBOFrameInst::cleanAll"};
  const char* fn = kNames[static_cast<int>(job)];
  return comFrame(this, {.function = fn, .result = pdwRet, .inputs = {callback}}, [&](TraceCtx& ctx) -> HRESULT {
    // Created before the gate so that it covers every return below, refusals included. It holds
    // pdwRet and not a value, so it can see the code that is set later.
    CProcessFinishedCaller finished(callback, pdwRet, SHAREDBO_COMPONENT_PART);
    const DWORD constant = versionConstantValue();
    // Admitted in the body and not by comFrame, because a refusal inside comFrame would come
    // before the finished guard exists. The data check is off, which is why the check job tests
    // m_pBOFrameBaseInst itself.
    const Gate gate{.token = token, .rule = TokenRule::BuildOnly, .checkData = false};
    if (const std::optional<HRESULT> refusal = gate.admit(*this, ctx, pdwRet)) return *refusal;
    CBOFrameThread* thread = getBOThreadPtr();
    if (thread == nullptr) {
      traceObj(TRACE_ERROR, __LINE__, fn, "couldn't get thread");
      *pdwRet = kRetInstInternal;
      return S_OK;
    }
    // Only a check needs the system variables loaded before its job starts. The pointer test
    // stands first, so the short circuit keeps loadData from being called through an empty
    // pointer.
    if (job == Job::Check && (!m_pBOFrameBaseInst || m_pBOFrameBaseInst->loadData(kLoadMaskSysVar, 0, nullptr) != 0)) {
      traceObj(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseInst is invalid");
      *pdwRet = kRetInstInternal;
      return E_FAIL;
    }
    DWORD code = 0;
    switch (job) {
      case Job::Check: code = thread->check(callback, option, constant, 0); break;
      case Job::Build: code = thread->build(callback, option, constant, 0); break;
      case Job::Clean: code = thread->clean(callback, option, constant, 0); break;
    }
    *pdwRet = jobResult(code);
    // A code of 0 means the job has started and now holds the callback itself, so the guard must
    // let go. Otherwise the end would be reported when this method returns, with the job still
    // running.
    if (code == 0) finished.detach();
    // Runs for a clean whether or not its job could be started.
    if (job == Job::Clean) {
      if (const DWORD ident = updateRTInstIdent(); ident != 0) {
        traceObj(TRACE_ERROR, __LINE__, fn, "error calling updateRTInstIdent");
        // The start's error has priority: the ident's code is stored only while *pdwRet is still
        // 0.
        if (*pdwRet == 0) *pdwRet = frameResult(ident);
      }
    }
    return S_OK;
  });
}

// The three entry points differ only in the Job value. dwProtect is the token that the gate in
// startBuildJob tests, and dwOption goes unchanged to the thread.
STDMETHODIMP CBOFrameInst::checkAll(IMC_ProcessProgress* pICB, DWORD dwOption, DWORD dwProtect, DWORD* pdwRet) {
  return startBuildJob(Job::Check, pICB, dwOption, dwProtect, pdwRet);
}

STDMETHODIMP CBOFrameInst::buildAll(IMC_ProcessProgress* pICB, DWORD dwOption, DWORD dwProtect, DWORD* pdwRet) {
  return startBuildJob(Job::Build, pICB, dwOption, dwProtect, pdwRet);
}

STDMETHODIMP CBOFrameInst::cleanAll(IMC_ProcessProgress* pICB, DWORD dwOption, DWORD dwProtect, DWORD* pdwRet) {
  return startBuildJob(Job::Clean, pICB, dwOption, dwProtect, pdwRet);
}

STDMETHODIMP CBOFrameInst::getExtraBuildDepsObjNameList(DWORD, DWORD, DWORD* pdwCount, LPSTR** ppNames,
                                                        DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::getExtraBuildDepsObjNameList";
  const ComFrame<> frame{.function = fn, .result = pdwRet, .outputs = {pdwCount, ppNames}, .guardMemory = false};
  return comFrame(this, frame, [&] {
    *pdwRet = kRetInstNotSupported;
    traceObj(TRACE_ERROR, __LINE__, fn, "not supported");
    // Fails with E_NOTIMPL in addition to the code in *pdwRet, while getOnlineInterface, equally
    // unsupported, returns S_OK. A caller that treats both alike has to look at *pdwRet.
    return E_NOTIMPL;
  });
}

// ---- IMC_OnlineInit ----

STDMETHODIMP CBOFrameInst::setOnlineInterface(DWORD dwProtect, IUnknown* pOnline, DWORD dwFlags, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::setOnlineInterface";
  // With dwFlags 0 the pointer decides: null goes offline, anything else goes online. With other
  // flags the pointer is not used at all, and the call counts as mere use.
  const GlobAction action = dwFlags == 0 ? (pOnline == nullptr ? GA_GoOffline : GA_GoOnline) : GA_Use;
  // The state is tested for a real switch and for bit 0x1. With dwFlags 2, for example, both
  // conditions are false, so the gate tests the token but not the state.
  const Gate gate{.token = dwProtect,
                  .rule = TokenRule::BuildOnly,
                  .action = action,
                  .checkState = dwFlags == 0 || (dwFlags & kOnlineFlagUseOnly) != 0,
                  .checkData = false,
                  .refusal = E_FAIL};
  return comFrame<Gate>(this, {.function = fn, .result = pdwRet, .gate = gate}, [&]() -> HRESULT {
    // Drops the async services and leaves the online interface as it is, so the instance stays
    // online if it was.
    if ((dwFlags & kOnlineFlagUseOnly) != 0) {
      removeAllAsyncServices();
      doAction(GA_Use);
    }
    if (dwFlags == 0 && pOnline == nullptr) {
      // Host jobs are ended while the online interface is still held; dropOnline comes second so
      // that no such job loses it halfway.
      endHostJobs();
      dropOnline();
    }
    else if (dwFlags == 0)
      setOnline(pOnline);
    // Asks for the interface now held and not for pOnline, because with nonzero flags the argument
    // was ignored and an earlier interface may still be set.
    if (getOnline() != nullptr) {
      traceObj(TRACE_NOTE, __LINE__, fn, "o.k. - valid interface pointer");
    } else {
      // Without an online interface the high-priority symbol access has no use. A failure to
      // remove it is only traced, and the call still succeeds.
      if (removeHighPrioSymAcc() != 0) traceObj(TRACE_ERROR, __LINE__, fn, "removeHighPrioSymAcc failed");
      traceObj(TRACE_NOTE, __LINE__, fn, "o.k. - zero interface pointer");
    }
    // Recorded after the switch. The 0x1 path has already recorded its GA_Use above, so it must
    // not be counted again here.
    if (dwFlags == 0) doAction(action);
    return S_OK;
  });
}

// Always answers S_OK with kRetInstNotSupported, so only *pdwRet shows that no interface was
// delivered. The token is ignored.
STDMETHODIMP CBOFrameInst::getOnlineInterface(DWORD, IUnknown** ppOnline, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::getOnlineInterface";
  return comFrame(this, {.function = fn, .result = pdwRet, .outputs = {ppOnline}, .guardMemory = false}, [&] {
    *pdwRet = kRetInstNotSupported;
    traceObj(TRACE_ERROR, __LINE__, fn, "not supported");
    return S_OK;
  });
}

// ---- IMC_ObjectOnline, IMC_InternalUpdate ----

DWORD CBOFrameInst::onlineJobSteps(const char* function, bool copy, DWORD contents, DWORD a, DWORD b, DWORD c,
                                   IMC_ProcessProgress* callback, CProcessFinishedCaller& finished) {
  // Common part of onlineCopy and uploadContents, whose return value becomes their *pdwRet. A copy
  // only uses the instance, while an upload modifies it, so the two need different states.
  const GlobAction action = copy ? GA_Use : GA_Modify;
  if (!canDo(action)) {
    traceObj(TRACE_ERROR, __LINE__, function, "state error");
    return kRetInstState;
  }
  // Holds for both directions, whatever the trace says. Nothing is started and the code is 0, but
  // finished stays attached, so the caller's guard still covers the end of the call.
  if (isProxy()) {
    traceObj(TRACE_NOTE, __LINE__, function, "onlineCopy not supported for proxys");
    return 0;
  }
  if (getOnline() == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, function, "not online");
    return kRetNotOnline;
  }
  CBOFrameThread* thread = getBOThreadPtr();
  if (thread == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, function, copy ? "getBOThreadPtr failed" : "couldn't get thread");
    return kRetInstInternal;
  }
  // The third argument of the copy moves to the front: onlineCopy(1, 2, 3) becomes
  // thread->onlineCopy(callback, 3, 1, 2). An upload ignores a, b and c, and a copy ignores
  // contents.
  const DWORD code = copy ? thread->onlineCopy(callback, c, a, b)
                          : thread->upload(callback, nullptr, contents, 0, versionConstantValue(), 1);
  if (code == 0) finished.detach();
  doAction(action);
  return frameResult(code);
}

STDMETHODIMP CBOFrameInst::onlineCopy(DWORD dwArg1, DWORD dwArg2, DWORD dwArg3, IMC_ProcessProgress* pICB,
                                      DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::onlineCopy";
  return comFrame(this, {.function = fn, .result = pdwRet}, [&]() -> HRESULT {
    CComQIPtr<IMC_ProjectNavigate> nav(getIContext());
    CProcessFinishedCaller finished(pICB, pdwRet, SHAREDBO_COMPONENT_PART);
    // The callback is not among the frame's inputs, so it is tested here. Without one nobody could
    // learn of the job's end, and the call fails with E_FAIL before any step is taken.
    if (pICB == nullptr) {
      traceObj(TRACE_ERROR, __LINE__, fn, "pCallBack is invalid");
      *pdwRet = kRetInstInternal;
      return E_FAIL;
    }
    *pdwRet = onlineJobSteps(fn, true, 0, dwArg1, dwArg2, dwArg3, pICB, finished);
    return S_OK;
  });
}

STDMETHODIMP CBOFrameInst::uploadContents(DWORD dwContents, IMC_ProcessProgress* pICB, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::uploadContents";
  return comFrame(this, {.function = fn, .result = pdwRet}, [&]() -> HRESULT {
    CComQIPtr<IMC_ProjectNavigate> nav(getIContext());
    CProcessFinishedCaller finished(pICB, pdwRet, SHAREDBO_COMPONENT_PART);
    if (pICB == nullptr) {
      traceObj(TRACE_ERROR, __LINE__, fn, "pICallBack is invalid");
      *pdwRet = kRetInstInternal;
      return E_FAIL;
    }
    *pdwRet = onlineJobSteps(fn, false, dwContents, 0, 0, 0, pICB, finished);
    return S_OK;
  });
}

HRESULT CBOFrameInst::loadWithExecuter(bool download, DWORD token, IMC_ProcessProgress* callback, DWORD a,
                                       DWORD b, IMC_AsyncExecute** executer, DWORD* pdwRet) {
  // Prepares asynchronous execution and then runs the ordinary download or upload, which gets the
  // same token, callback and arguments.
  const char* fn = download ? "CBOFrameInst::downloadAE" : "CBOFrameInst::uploadAE";
  // The executer is optional, as the null tests below show. The frame's gate tests the token
  // alone; state and data are left out.
  const ComFrame<Gate> frame{.function = fn,
                             .result = pdwRet,
                             .outputs = {{executer, false}},
                             .inputs = {callback},
                             .gate = {.token = token, .rule = TokenRule::ProjectOrBuild, .checkState = false,
                                      .checkData = false},
                             .zero = ComZero::Given};
  return comFrame(this, frame, [&]() -> HRESULT {
    // The thread may be missing: markAsAsyncExecute then gets a null callback thread, and its
    // return code decides whether the call goes on.
    CBOFrameThread* thread = getBOThreadPtr();
    CAsyncExecuter* made = nullptr;
    *pdwRet = markAsAsyncExecute(thread != nullptr ? thread->callbackThread() : nullptr,
                                 executer != nullptr ? &made : nullptr);
    if (*pdwRet != 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "markAsAsyncExecute failed");
      return S_OK;
    }
    // Handed out before the load begins, so the caller holds the executer even when the download
    // or upload then returns an error.
    if (executer != nullptr) *executer = made;
    // The bool parameter download hides the method of the same name, so this-> is needed to reach
    // the method.
    return download ? this->download(token, callback, a, b, pdwRet) : this->upload(token, callback, a, b, pdwRet);
  });
}

STDMETHODIMP CBOFrameInst::downloadAE(DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD dwArg1, DWORD dwArg2,
                                      IMC_AsyncExecute** ppExecuter, DWORD* pdwRet) {
  return loadWithExecuter(true, dwProtect, pICB, dwArg1, dwArg2, ppExecuter, pdwRet);
}

STDMETHODIMP CBOFrameInst::uploadAE(DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD dwArg1, DWORD dwArg2,
                                    IMC_AsyncExecute** ppExecuter, DWORD* pdwRet) {
  return loadWithExecuter(false, dwProtect, pICB, dwArg1, dwArg2, ppExecuter, pdwRet);
}

STDMETHODIMP CBOFrameInst::update(DWORD dwOption, IMC_ProcessProgress* pICB, DWORD dwProtect, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::update";
  return comFrame(this, {.function = fn, .result = pdwRet}, [&](TraceCtx& ctx) -> HRESULT {
    CProcessFinishedCaller finished(pICB, pdwRet, SHAREDBO_COMPONENT_PART);
    if (pICB == nullptr) {
      traceObj(TRACE_ERROR, __LINE__, fn, "pCallBack is invalid");
      *pdwRet = kRetInstInternal;
      return E_FAIL;
    }
    // Admitted after the guard and the callback test, as in startBuildJob. Only the project's
    // token is accepted, and the data check is off because the body never touches
    // m_pBOFrameBaseInst.
    const Gate gate{.token = dwProtect, .rule = TokenRule::ProjectOnly, .action = GA_Modify, .checkData = false};
    if (const std::optional<HRESULT> refusal = gate.admit(*this, ctx, pdwRet)) return *refusal;
    CBOFrameThread* thread = getBOThreadPtr();
    if (thread == nullptr) {
      traceObj(TRACE_ERROR, __LINE__, fn, "couldn't get thread");
      *pdwRet = kRetInstInternal;
      return S_OK;
    }
    // The caller chooses only the option; the contents are fixed to kUpdateContents.
    const DWORD code = thread->update(pICB, dwOption, kUpdateContents);
    *pdwRet = jobResult(code);
    if (code == 0) finished.detach();
    doAction(GA_Modify);
    return S_OK;
  });
}

// ---- download and upload streams ----

STDMETHODIMP CBOFrameInst::getHeaderStream(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::getHeaderStream";
  return comFrame(this, {.function = fn, .result = pdwRet, .inputs = {pStream}}, [&](TraceCtx& ctx) -> HRESULT {
    FsSecCl section(pStream);
    section.setRadix(10);
    const Gate gate{.token = dwProtect, .rule = TokenRule::ObjectOnly};
    if (const std::optional<HRESULT> refusal = gate.admit(*this, ctx, pdwRet)) return *refusal;
    // Cut only after the gate has agreed, so a refused call leaves the stream's content alone.
    // Without the cut, a shorter new text could leave the tail of the old one behind.
    section.setSize(0);
    section << static_cast<DWORD>(m_pBOFrameBaseInst->getConfiguration());
    section.flush();
    doAction(GA_Use);
    return S_OK;
  });
}

STDMETHODIMP CBOFrameInst::getUnitStream(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::getUnitStream";
  return comFrame(this, {.function = fn, .result = pdwRet, .inputs = {pStream}}, [&](TraceCtx& ctx) -> HRESULT {
    FsSecCl section(pStream);
    section.setRadix(10);
    const Gate gate{.token = dwProtect, .rule = TokenRule::ObjectOnly};
    if (const std::optional<HRESULT> refusal = gate.admit(*this, ctx, pdwRet)) return *refusal;
    // Both tables are fetched before the stream is cut, so a failure in either one returns with
    // the old content still in place.
    UnitConvList list;
    if (const LONG code = m_pBOFrameBaseInst->unitConversions(list); code != 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "get getUnitTable failed");
      *pdwRet = frameResult(static_cast<DWORD>(code));
      return S_OK;
    }
    CurrentUnitMap units;
    if (const LONG code = m_pBOFrameBaseInst->currentUnitTable(units); code != 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "get getUnitEntryTable failed");
      *pdwRet = frameResult(static_cast<DWORD>(code));
      return S_OK;
    }
    section.setSize(0);
    writeUnitsSection(section, list, units);
    section.flush();
    doAction(GA_Use);
    return S_OK;
  });
}

STDMETHODIMP CBOFrameInst::getSysVarStream(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::getSysVarStream";
  return comFrame(this, {.function = fn, .result = pdwRet, .inputs = {pStream}}, [&](TraceCtx& ctx) -> HRESULT {
    FsSecData section;
    section.attach(pStream, 1);
    // Zero values too: the device's file must hold every variable, whatever its value, or an
    // upload of it no longer matches the project's variables.
    section.setKeepAll(true);
    const Gate gate{.token = dwProtect, .rule = TokenRule::ObjectOnly};
    if (const std::optional<HRESULT> refusal = gate.admit(*this, ctx, pdwRet)) return *refusal;
    // The defaults are written straight into the section, so the cut has to come before them. If
    // writing fails, the return skips the explicit flush and the GA_Use.
    section.setSize(0);
    if (const LONG code = m_pBOFrameBaseInst->writeSysVarDefaults(section); code != 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "writeDefVal failed");
      *pdwRet = frameResult(static_cast<DWORD>(code));
      return S_OK;
    }
    section.flush();
    doAction(GA_Use);
    return S_OK;
  });
}

// Reads uploaded units into the instance. The two unnamed arguments are ignored, so no token is
// tested here.
STDMETHODIMP CBOFrameInst::processUnitsUploadStream(DWORD, IStream* pStream, DWORD, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::processUnitsUploadStream";
  return comFrame(this, {.function = fn, .result = pdwRet, .inputs = {pStream}}, [&]() -> HRESULT {
    {
      // The inner block ends the section's life before doAction marks the instance as modified.
      FsSecCl section(pStream);
      if (!canDo(GA_Modify)) {
        traceObj(TRACE_ERROR, __LINE__, fn, "state error");
        *pdwRet = kRetInstState;
      } else if (!m_pBOFrameBaseInst) {
        traceObj(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseInst is invalid");
        *pdwRet = kRetInstInternal;
      }
      // Errors above only set the code and do not return, so this test keeps readDefVal from
      // running after a state error or through an empty pointer.
      if (*pdwRet == 0) {
        *pdwRet = static_cast<DWORD>(m_pBOFrameBaseInst->readDefVal(section));
        if (*pdwRet != 0) traceObj(TRACE_ERROR, __LINE__, fn, "readUnits failed - 0x%08X", *pdwRet);
      }
      // Sent on every path through the block, unlike in processSysVarsUploadStream, where it
      // depends on a real change.
      notify(NOTIFY_UNIT_31);
      removeAllAsyncServices();
    }
    doAction(GA_Modify);
    return S_OK;
  });
}

// Writes one message for each reported variable, in the order of the report. An empty report
// writes nothing.
void CBOFrameInst::reportSysVarProblems(CmMessageHandler& handler, const SysVarReport& report) {
  for (const auto& [kind, address] : report) {
    DWORD number = kMsgSysVarUnspecified;
    if (kind == kReportNoValue) {
      number = kMsgSysVarNoValue;
    } else if (kind == kReportTypeConflict) {
      number = kMsgSysVarTypeConflict;
    } else {
      traceObj(TRACE_ERROR, __LINE__, "CBOFrameInst::processSysVarsUploadStream",
               "unspecified error during processing the uploaded sysvar stream");
    }
    // The address packs two numbers: the upper 16 bits are the Nr and the lower 16 the Idx.
    // 0x0003000A, for example, gives "Nr 3" and "Idx 10".
    const DWORD word = static_cast<DWORD>(address);
    char nr[kParamChars + 1];
    char idx[kParamChars + 1];
    const int n1 = std::snprintf(nr, sizeof nr, "Nr %d", static_cast<int>(word >> 16));
    const int n2 = std::snprintf(idx, sizeof idx, "Idx %d", static_cast<int>(word & 0xFFFF));
    // snprintf returns the length it needed, so a result above 10 means that the text was cut.
    // 16-bit numbers stay below that, since "Idx 65535" has 9 characters. If one text fails, both
    // are replaced, so no half address is shown.
    if (n1 < 0 || n1 > kParamChars || n2 < 0 || n2 > kParamChars) {
      std::strcpy(nr, "???");
      std::strcpy(idx, "???");
    }
    CmMsgParam p1;
    CmMsgParam p2;
    p1.setText(nr);
    p2.setText(idx);
    handler.outputMsg(number, &p1, &p2);
  }
}

STDMETHODIMP CBOFrameInst::processSysVarsUploadStream(DWORD dwMode, IStream* pStream, IUnknown* pDisplay,
                                                      DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::processSysVarsUploadStream";
  return comFrame(this, {.function = fn, .result = pdwRet, .inputs = {pStream}}, [&]() -> HRESULT {
    // A named variable and not a temporary, because the handler is given the raw pointer and is
    // used until the end of the method.
    const std::u16string prefix = wideText(getObjectName());
    CmStdMessageHandler handler(pDisplay, prefix.c_str());
    {
      FsSecData section;
      section.attach(pStream, 0);
      if (!canDo(GA_Modify)) {
        traceObj(TRACE_ERROR, __LINE__, fn, "state error");
        *pdwRet = kRetInstState;
      } else if (!m_pBOFrameBaseInst) {
        traceObj(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseInst is invalid");
        *pdwRet = kRetInstInternal;
      } else {
        // Both are filled by readDefVal: report with the variables that caused problems, changed
        // with whether any value differs. Mode 1 makes it read loosely, and every other mode
        // strictly.
        SysVarReport report;
        bool changed = false;
        const LONG code =
            m_pBOFrameBaseInst->readDefVal(section, dwMode != kSysVarUploadLoose, report, changed);
        if (code != 0) {
          traceObj(TRACE_ERROR, __LINE__, fn, "readDefVal failed - 0x%08X", static_cast<unsigned>(code));
          *pdwRet = frameResult(static_cast<DWORD>(code));
        }
        // Called even after an error code, so that problems collected before the failure are still
        // shown to the user.
        reportSysVarProblems(handler, report);
        // Listeners are told and services dropped only when values really changed; uploading the
        // same values again causes neither.
        if (changed) {
          notify(NOTIFY_CONFIGURATION_33);
          notify(NOTIFY_SYSVAR_26);
          removeAllAsyncServices();
        }
      }
    }
    doAction(GA_Modify);
    return S_OK;
  });
}

// ---- IMC_InternalSysVar ----

STDMETHODIMP CBOFrameInst::checkSysVarAll(DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::checkSysVarAll";
  return comFrame(this, {.function = fn, .result = pdwRet}, [&](TraceCtx& ctx) -> HRESULT {
    // Never detached, because the check runs within this call and no job takes over the callback.
    CProcessFinishedCaller finished(pICB, pdwRet, SHAREDBO_COMPONENT_PART);
    const Gate gate{.token = dwProtect, .rule = TokenRule::ObjectOnly, .checkData = false};
    if (const std::optional<HRESULT> refusal = gate.admit(*this, ctx, pdwRet)) return *refusal;
    const std::u16string prefix = wideText(getTraceName());
    // The callback serves a second time as the display for the messages that checkSymbolValues
    // writes.
    CmStdMessageHandler handler(pICB, prefix.c_str());
    const DWORD code = checkSymbolValues(&handler);
    // Keeps a code that is already set and takes the result of the check only when there is none.
    if (*pdwRet == 0) *pdwRet = frameResult(code);
    return S_OK;
  });
}
