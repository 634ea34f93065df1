// Configuration values by name and handle (single and as lists), the single checks and the
// device's transaction buffer. The value transfer itself is done by the value paths
// (bo_config_paths.cpp); here are the argument, access-word and state rules around them.
#include <string>

#include "base/cm/msg_handler.h"
#include "base/cm/msg_out.h"
#include "base/cm/msg_param.h"
#include "bo/bfcfg/bo_config.h"
#include "co/tools/co_hosttools.h"
#include "hostif/project_services.h"
#include "platform/safearray.h"
#include "platform/text.h"

namespace {

// Only the low word is compared, so the list-item code is recognised whatever its high word says.
constexpr DWORD kListItemLow = CFG_RET_LIST_ITEM & 0xFFFF;
// The access word of the online write by handle: offline bit and write area.
constexpr DWORD kHdlOnlineWriteAccess = CFG_ACC_OFFLINE | CFG_ACC_AREA_200;
// Result words of the single check by the kinds of messages it wrote.
constexpr DWORD CFG_RET_CHECK_ERRORS = 0xBE0C0053;
constexpr DWORD CFG_RET_CHECK_WARNINGS = 0xBE0C0054;
constexpr DWORD CFG_RET_CHECK_INFOS = 0xBE0C0055;

// A list entry that is neither fine nor only "not found" ends a list.
bool endsList(DWORD code) { return code != 0 && (code & 0xFFFF) != kListItemLow; }

std::u16string wideText(const String& text) {
  // With length -1 the count includes the terminating null: a text of two letters gives 3, the
  // buffer takes 3 units and is cut back to 2. A result of 0 means failure and yields an empty
  // text.
  const int n = MultiByteToWideChar(CP_ACP, 0, text.chars(), -1, nullptr, 0);
  if (n <= 0) return std::u16string();
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.chars(), -1, out.data(), n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}


// Outputs the message numbered by code with nine empty parameters.
void outputCode(CmMessageHandler& handler, DWORD code) {
  CmMsgParam p[9];
  handler.outputMsg(code, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8]);
}

}  // namespace

// Lets getList and setList serve names and handles alike: make turns an index into an operand, or
// null when there is none, and traceMissing reports that index. byName also alters the answers:
// getList returns the failing HRESULT only for names, and in setList a missing name leaves an
// earlier code in place, while a missing handle overwrites it.
struct CBoConfig::ListSource {
  std::function<StASMBfOperandPtr(DWORD)> make;
  std::function<void(TraceCtx&, DWORD)> traceMissing;
  bool byName = false;
};

// Whether an online connection exists is added for checkAccessFlags, so the same access word can
// be judged differently with and without one.
DWORD CBoConfig::accessDirection(DWORD direction) const {
  return direction | (getOnline() != nullptr ? CFG_DIR_HAS_ONLINE : 0);
}

// ---- single values ----

HRESULT CBoConfig::getSingle(StASMBfOperandPtr op, DWORD dwAccess, VARIANT* pValue, DWORD* pdwRet) {
  *pdwRet = CFG_RET_OK;
  if (!op) {
    *pdwRet = CFG_RET_NOT_FOUND;
    return S_OK;
  }
  if (!checkAccessFlags(accessDirection(CFG_DIR_READ), dwAccess)) *pdwRet = CFG_RET_ACCESS_REFUSED;
  HRESULT hr = S_OK;
  if (*pdwRet == CFG_RET_OK) {
    // Offline wins when both bits are set; online is read only without the offline bit. getList
    // decides the other way round.
    if ((dwAccess & CFG_ACC_OFFLINE) != 0)
      hr = getActValOffline(op.get(), pValue, pdwRet);
    else if ((dwAccess & CFG_ACC_ONLINE) != 0)
      hr = getActValOnline(op.get(), dwAccess, pValue, pdwRet);
  }
  op.reset();
  doAction(GA_Use);
  return hr;
}

// Takes a maker rather than an operand, so the lookup runs only after access word and state have
// been accepted. The steps are fixed: beginChange, offline write, online write, endChange; after
// beginChange there is no return before endChange.
HRESULT CBoConfig::setSingle(TraceCtx& ctx, const std::function<StASMBfOperandPtr()>& makeOp, DWORD dwAccess,
                             DWORD onlineAccess, const VARIANT& value, DWORD* pdwRet) {
  if (!checkAccessFlags(accessDirection(CFG_DIR_WRITE), dwAccess)) {
    *pdwRet = CFG_RET_ACCESS_REFUSED;
    return S_OK;
  }
  // An offline write modifies the object's data, so the state has to allow GA_Modify; a purely
  // online write needs only GA_Use.
  const GlobAction action = (dwAccess & CFG_ACC_OFFLINE) != 0 ? GA_Modify : GA_Use;
  if (!canDo(action)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
    *pdwRet = CFG_RET_STATE;
    return S_OK;
  }
  *pdwRet = CFG_RET_OK;
  StASMBfOperandPtr op = makeOp();
  if (!op) {
    *pdwRet = CFG_RET_NOT_FOUND;
    return S_OK;
  }
  beginChange();
  HRESULT hr = S_OK;
  if ((dwAccess & CFG_ACC_OFFLINE) != 0) hr = setActValOffline(op.get(), &value, pdwRet);
  // With both bits set the online write follows only after the offline value was accepted, so a
  // refused value does not get that far. An onlineAccess of 0 means that the caller's own access
  // word is used.
  if (SUCCEEDED(hr) && (dwAccess & CFG_ACC_ONLINE) != 0 && *pdwRet == CFG_RET_OK)
    hr = setActValOnline(op.get(), onlineAccess == 0 ? dwAccess : onlineAccess, &value, pdwRet);
  // The flag is read before endChange closes the change. When the structure has changed, the code
  // of endChange becomes the answer in place of the write's.
  const bool structure = (m_pBfInstCont->getChangeFlags() & BF_CHANGED_STRUCTURE) != 0;
  const DWORD removal = endChange(true);
  if (structure) *pdwRet = removal;
  op.reset();
  if (hr != S_OK || *pdwRet != CFG_RET_OK) return hr;
  doAction(action);
  return S_OK;
}

STDMETHODIMP CBoConfig::getCfgActValByName(const char* name, DWORD dwAccess, VARIANT* pValue, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConfig::getCfgActValByName", .result = pdwRet, .inputs = {pValue}};
  return comFrame(this, frame, [&](TraceCtx&) {
    return getSingle(m_pBfInstCont->getOperandByName(String(name)), dwAccess, pValue, pdwRet);
  });
}

STDMETHODIMP CBoConfig::getCfgActValByHdl(CfgHdl hdl, DWORD dwAccess, VARIANT* pValue, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConfig::getCfgActValByHdl", .result = pdwRet, .inputs = {pValue}};
  return comFrame(this, frame, [&](TraceCtx&) {
    return getSingle(cfgHdlToOperand(hdl), dwAccess, pValue, pdwRet);
  });
}

STDMETHODIMP CBoConfig::setCfgActValByName(const char* name, DWORD dwAccess, VARIANT value, DWORD* pdwRet) {
  // The gate's access check is switched off because setSingle asks canDo itself; which action is
  // needed follows from dwAccess.
  const ComFrame<Gate> frame{
      .function = "CBoConfig::setCfgActValByName", .result = pdwRet, .gate = {.checkAccess = false}};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    return setSingle(
        ctx, [&] { return m_pBfInstCont->getOperandByName(String(name)); }, dwAccess, 0, value, pdwRet);
  });
}

STDMETHODIMP CBoConfig::setCfgActValByHdl(CfgHdl hdl, DWORD dwAccess, VARIANT value, DWORD* pdwRet) {
  const ComFrame<Gate> frame{
      .function = "CBoConfig::setCfgActValByHdl", .result = pdwRet, .gate = {.checkAccess = false}};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    // The online write by handle names the write area explicitly.
    return setSingle(ctx, [&] { return cfgHdlToOperand(hdl); }, dwAccess, kHdlOnlineWriteAccess, value, pdwRet);
  });
}

// ---- value lists ----

HRESULT CBoConfig::getList(TraceCtx& ctx, const ListSource& src, DWORD dwCount, DWORD dwAccess, VARIANT* pValues,
                           DWORD* pdwRet) {
  if (!checkAccessFlags(accessDirection(CFG_DIR_READ), dwAccess)) {
    *pdwRet = CFG_RET_ACCESS_REFUSED;
    return S_OK;
  }
  *pdwRet = CFG_RET_INTERNAL;
  // The result word is preset to the internal error, so a failed allocation needs no code of its
  // own, and the caller's VARIANT is still untouched then. Once parray is set, the VARIANT owns
  // the array and it must not be destroyed here.
  SAFEARRAY* array = SafeArrayCreateVectorEx(VT_VARIANT, 0, dwCount, nullptr);
  if (array == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayCreateVectorEx");
    return S_OK;
  }
  VariantClear(pValues);
  pValues->vt = VT_ARRAY | VT_VARIANT;
  pValues->parray = array;
  *pdwRet = CFG_RET_OK;
  if ((dwAccess & CFG_ACC_ONLINE) != 0) {
    // getActValOnline takes raw pointers, so owned keeps the operands alive until it returns. A
    // missing operand is pushed as null rather than skipped, which keeps entry i of the list in
    // step with value i.
    std::vector<StASMBfOperandPtr> owned;
    CfgOperandList ops;
    for (DWORD i = 0; i < dwCount; ++i) {
      owned.push_back(src.make(i));
      ops.push_back(owned.back().get());
    }
    const HRESULT hr = getActValOnline(ops, dwAccess, pValues, pdwRet, nullptr, nullptr, 0, nullptr);
    if (FAILED(hr) || (*pdwRet != CFG_RET_OK && (*pdwRet & 0xFFFF) != kListItemLow))
      traceAt(ctx, TRACE_ERROR, __LINE__, "error getActValOnline");
    owned.clear();
    doAction(GA_Use);
    return S_OK;
  }
  for (DWORD i = 0; i < dwCount; ++i) {
    StASMBfOperandPtr op = src.make(i);
    if (!op) {
      src.traceMissing(ctx, i);
      *pdwRet = CFG_RET_LIST_ITEM;
    }
    LONG index = static_cast<LONG>(i);
    OwnedVariant work;
    bool fetched = SUCCEEDED(SafeArrayGetElement(array, &index, &work.v));
    if (!fetched) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetElement");
      *pdwRet = CFG_RET_INTERNAL;
    }
    // Every entry that has an operand is read, also after one that was not found.
    HRESULT hr = S_OK;
    if (op && fetched) hr = getActValOffline(op.get(), &work.v, pdwRet);
    op.reset();
    if (FAILED(SafeArrayPutElement(array, &index, &work.v))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayPutElement");
      *pdwRet = CFG_RET_INTERNAL;
    }
    // The list ends at the first hard failure, and the array is cut to the entries handled so far:
    // a stop at index 2 of 5 leaves 3 elements, the failing one included. An entry that was merely
    // not found does not end it.
    if (FAILED(hr) || endsList(*pdwRet)) {
      SAFEARRAYBOUND bound{i + 1, 0};
      SafeArrayRedim(array, &bound);
      return src.byName ? hr : S_OK;
    }
  }
  doAction(GA_Use);
  return S_OK;
}

HRESULT CBoConfig::setList(TraceCtx& ctx, const ListSource& src, DWORD dwCount, DWORD dwAccess, const VARIANT& values,
                           DWORD* pdwRet) {
  if (!checkAccessFlags(accessDirection(CFG_DIR_WRITE), dwAccess)) {
    *pdwRet = CFG_RET_ACCESS_REFUSED;
    return S_OK;
  }
  const GlobAction action = (dwAccess & CFG_ACC_OFFLINE) != 0 ? GA_Modify : GA_Use;
  if (!canDo(action)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
    *pdwRet = CFG_RET_STATE;
    return S_OK;
  }
  *pdwRet = CFG_RET_INTERNAL;
  if ((values.vt & VT_ARRAY) == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "VARIANT is not an array");
    return S_OK;
  }
  SAFEARRAY* array = (values.vt & VT_BYREF) != 0 ? *values.pparray : values.parray;
  LONG lower = 0;
  LONG upper = -1;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetLBound");
    return S_OK;
  }
  if (FAILED(SafeArrayGetUBound(array, 1, &upper))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetUBound");
    return S_OK;
  }
  // Computed in 64 bits, since the span of two LONG bounds can exceed 32 bits. Bounds 1 to 3 match
  // a count of 3; an empty array has bounds such as 0 and -1 and matches 0.
  if (static_cast<LONGLONG>(dwCount) != static_cast<LONGLONG>(upper) - lower + 1) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "arraybound mismatch");
    return S_OK;
  }
  *pdwRet = CFG_RET_OK;
  beginChange();
  DWORD collected = CFG_RET_OK;
  HRESULT firstFail = S_OK;
  LONG i = lower;
  // k counts the entries of the source from 0 and i the array's own index from its lower bound:
  // with lower bound 1, name 0 belongs to element 1.
  for (DWORD k = 0; k < dwCount && i <= upper; ++k, ++i) {
    StASMBfOperandPtr op = src.make(k);
    if (!op) {
      src.traceMissing(ctx, k);
      if (!src.byName || collected == CFG_RET_OK) collected = CFG_RET_LIST_ITEM;
      continue;
    }
    OwnedVariant work;
    if (FAILED(SafeArrayGetElement(array, &i, &work.v))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetElement");
      if (!src.byName || collected == CFG_RET_OK) collected = CFG_RET_INTERNAL;
      break;
    }
    // Gathers the outcome of one write. Success leaves earlier codes alone; a failing result word
    // replaces the collected one, and an HRESULT other than S_OK without a code counts as
    // CFG_RET_LIST_ITEM. firstFail keeps the first HRESULT that is not S_OK.
    auto keep = [&](HRESULT hr) {
      if (hr == S_OK && *pdwRet == CFG_RET_OK) return;
      if (firstFail == S_OK) firstFail = hr;
      collected = *pdwRet != CFG_RET_OK ? *pdwRet : CFG_RET_LIST_ITEM;
    };
    *pdwRet = CFG_RET_OK;
    if ((dwAccess & CFG_ACC_OFFLINE) != 0) keep(setActValOffline(op.get(), &work.v, pdwRet));
    *pdwRet = CFG_RET_OK;
    // The result word was reset before, so the online write is judged on its own. Unlike in
    // setSingle, it is tried even after the offline write of this entry failed.
    if ((dwAccess & CFG_ACC_ONLINE) != 0) keep(setActValOnline(op.get(), dwAccess, &work.v, pdwRet));
    if (FAILED(firstFail) || endsList(collected)) break;
  }
  doAction(action);
  (void)endChange(true);  // a list answers its entries' code, not the removal's of the jobs
  *pdwRet = collected;
  return firstFail;
}

STDMETHODIMP CBoConfig::getCfgActValByNameList(DWORD dwCount, const char** names, DWORD dwAccess, VARIANT* pValues,
                                               DWORD* pdwRet) {
  // names is tied to dwCount > 0 because an empty list never reads it: make is called only with
  // indexes below dwCount.
  const ComFrame<Gate> frame{
      .function = "CBoConfig::getCfgActValByNameList", .result = pdwRet, .inputs = {pValues, {names, dwCount > 0}}};
  return comFrame(this, frame, [&](TraceCtx& inner) {
    return getList(inner, nameSource(names), dwCount, dwAccess, pValues, pdwRet);
  });
}

STDMETHODIMP CBoConfig::getCfgActValByHdlList(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, VARIANT* pValues,
                                              DWORD* pdwRet) {
  const ComFrame<Gate> frame{
      .function = "CBoConfig::getCfgActValByHdlList", .result = pdwRet, .inputs = {pValues, {pHdl, dwCount > 0}}};
  return comFrame(this, frame, [&](TraceCtx& inner) {
    return getList(inner, handleSource(pHdl), dwCount, dwAccess, pValues, pdwRet);
  });
}

STDMETHODIMP CBoConfig::setCfgActValByNameList(DWORD dwCount, const char** names, DWORD dwAccess, VARIANT values,
                                               DWORD* pdwRet) {
  const ComFrame<Gate> frame{
      .function = "CBoConfig::setCfgActValByNameList",
      .result = pdwRet,
      .inputs = {{names, dwCount > 0}},
      .gate = {.checkAccess = false}};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    return setList(ctx, nameSource(names), dwCount, dwAccess, values, pdwRet);
  });
}

STDMETHODIMP CBoConfig::setCfgActValByHdlList(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, VARIANT values,
                                              DWORD* pdwRet) {
  const ComFrame<Gate> frame{
      .function = "CBoConfig::setCfgActValByHdlList",
      .result = pdwRet,
      .inputs = {{pHdl, dwCount > 0}},
      .gate = {.checkAccess = false}};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    return setList(ctx, handleSource(pHdl), dwCount, dwAccess, values, pdwRet);
  });
}

// The lambdas keep the bare names pointer, so the source must not outlive the call that received
// the list. The same goes for handleSource.
CBoConfig::ListSource CBoConfig::nameSource(const char** names) {
  ListSource src;
  src.byName = true;
  src.make = [this, names](DWORD k) { return m_pBfInstCont->getOperandByName(String(names[k])); };
  src.traceMissing = [names](TraceCtx& ctx, DWORD k) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "invalid symbol %s", names[k]);
  };
  return src;
}

CBoConfig::ListSource CBoConfig::handleSource(const CfgHdl* pHdl) {
  ListSource src;
  src.make = [this, pHdl](DWORD k) { return cfgHdlToOperand(pHdl[k]); };
  src.traceMissing = [](TraceCtx& ctx, DWORD k) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "invalid handle on index %i", static_cast<int>(k));
  };
  return src;
}

// ---- single checks ----

WString CBoConfig::messagePrefix() {
  // The query yields null when the context does not offer project navigation; the object's plain
  // name then serves instead of the expanded one.
  CComQIPtr<IMC_ProjectNavigate> nav(getContext());
  const String name = nav ? getExpandedObjName(nav, getObjectID(), nullptr, ": ") : getObjectName();
  return WString(wideText(name).c_str());
}

HRESULT CBoConfig::checkSingle(TraceCtx& ctx, StASMBfOperandPtr op, DWORD dwMode, IMC_ErrorDisplay* pIDisplay,
                               DWORD* pdwRet) {
  (void)ctx;
  *pdwRet = CFG_RET_INTERNAL;
  if (!op) {
    *pdwRet = CFG_RET_NOT_FOUND;
    return S_OK;
  }
  // Messages run from checkBf through the handler and out to pIDisplay. Message mode and prefix
  // have to be set before checkBf, because it writes its messages while it runs.
  CmIfErrorDisplayMsgOut out(pIDisplay);
  CmMessageHandler handler(nullptr, &out);
  CmMsgMode mode;
  bool warnToErr = false;
  if (out.getMsgMode(mode, warnToErr, false)) handler.setMsgMode(mode);
  handler.setMsgPrefix(messagePrefix());
  // Mode 0 checks only the variable's values, any other mode its whole instance.
  *pdwRet = widenCfgCode(static_cast<DWORD>(m_pBfInstCont->checkBf(op.get(), &handler, dwMode == 0)));
  doAction(GA_Use);
  op.reset();
  // The most serious kind of message decides: one error with three warnings gives 0xBE0C0053,
  // warnings with infos 0xBE0C0054, infos alone 0xBE0C0055, and none of these kinds CFG_RET_OK.
  if (handler.getMsgCount(CM_KIND_ERROR) != 0)
    *pdwRet = CFG_RET_CHECK_ERRORS;
  else if (handler.getMsgCount(CM_KIND_WARNING) != 0)
    *pdwRet = CFG_RET_CHECK_WARNINGS;
  else if (handler.getMsgCount(CM_KIND_INFO) != 0)
    *pdwRet = CFG_RET_CHECK_INFOS;
  else
    *pdwRet = CFG_RET_OK;
  return S_OK;
}

STDMETHODIMP CBoConfig::checkCfgByHdl(CfgHdl hdl, DWORD dwMode, IMC_ErrorDisplay* pIDisplay, DWORD* pdwRet) {
  return comFrame<Gate>(this, {.function = "CBoConfig::checkCfgByHdl", .result = pdwRet}, [&](TraceCtx& ctx) {
    return checkSingle(ctx, cfgHdlToOperand(hdl), dwMode, pIDisplay, pdwRet);
  });
}

STDMETHODIMP CBoConfig::checkCfgByName(const char* name, DWORD dwMode, IMC_ErrorDisplay* pIDisplay, DWORD* pdwRet) {
  return comFrame<Gate>(this, {.function = "CBoConfig::checkCfgByName", .result = pdwRet}, [&](TraceCtx& ctx) {
    return checkSingle(ctx, m_pBfInstCont->getOperandByName(String(name)), dwMode, pIDisplay, pdwRet);
  });
}

// ---- transaction buffer ----

HRESULT CBoConfig::runTransactionJob(const char* fn, bool activate, IMC_ProcessProgress* pICB, DWORD* pdwRet) {
  // Both gate checks are off; the body tests the state itself, so that a refusal also reaches the
  // progress callback.
  const ComFrame<Gate> frame{.function = fn, .result = pdwRet, .gate = {.checkAccess = false, .checkContainer = false}};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    // Without a callback there is nowhere to send messages or the end of the job, so the result
    // word is the only answer.
    if (pICB == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "pICallBack is invalid");
      *pdwRet = CFG_RET_INTERNAL;
      return S_OK;
    }
    const WString prefix = messagePrefix();
    CmStdMessageHandler handler(pICB, prefix.chars());
    if (!canDo(GA_Use)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
      *pdwRet = CFG_RET_STATE;
      // A job that never starts still has to close the callback: the message goes out first, then
      // processFinished with the same code.
      outputCode(handler, *pdwRet);
      pICB->processFinished(*pdwRet);
      return S_OK;
    }
    if (getOnline() == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
      *pdwRet = CFG_RET_NOT_ONLINE;
    } else {
      *pdwRet = widenCfgCode(activate ? m_thread->activate(pICB) : m_thread->clear(pICB));
      if (*pdwRet != CFG_RET_OK) traceAt(ctx, TRACE_ERROR, __LINE__, activate ? "error on activate" : "error on clear");
    }
    // A started job reports its own end.
    if (*pdwRet != CFG_RET_OK) {
      // Reached for a missing online connection and for a job that could not be started; calling
      // processFinished after a successful start would report the end twice.
      outputCode(handler, *pdwRet);
      pICB->processFinished(*pdwRet);
    }
    doAction(GA_Use);
    return S_OK;
  });
}

STDMETHODIMP CBoConfig::activateCfgTransactionBuffer(IMC_ProcessProgress* pICB, DWORD* pdwRet) {
  return runTransactionJob("CBoConfig::activateCfgTransactionBuffer", true, pICB, pdwRet);
}

STDMETHODIMP CBoConfig::clearCfgTransactionBuffer(IMC_ProcessProgress* pICB, DWORD* pdwRet) {
  return runTransactionJob("CBoConfig::clearCfgTransactionBuffer", false, pICB, pdwRet);
}
