// The IMC_InternalConfig methods of CBoConfig: the initial configuration, the instance handle
// of a configuration telegram, all values of one boot-function instance, and the complete
// check with its messages going to the caller's error display.
#include <memory>
#include <vector>

#include "base/cm/msg_handler.h"
#include "base/cm/msg_out.h"
#include "base/cm/msg_table.h"
#include "base/progress/progress_helper.h"
#include "bo/bf/bf_boot_fkt_inst.h"
#include "bo/bf/bf_boot_fkt_typ.h"
#include "bo/bf/bf_boot_fkt_typ_cont.h"
#include "bo/bf/bf_check_ext_helper.h"
#include "bo/bfcfg/bo_config.h"
#include "co/settings/co_settings.h"
#include "co/settings/language.h"
#include "co/tools/co_hosttools.h"
#include "hostif/project_services.h"
#include "platform/text.h"

namespace {

constexpr ULONG kUnpaired = 0x7FFFFFFF;
constexpr DWORD kRetExtCheckRefused = 0xBE13002A;
constexpr DWORD kRetCheckErrors = 0xBE130053;
constexpr DWORD kMsgCheckErrors = 6008;
constexpr DWORD kMsgExtCheckRefused = 6040;
// The framework's message texts; base errors only (no second library).
constexpr const char* kBaseErrorLibrary = ".\\j6bx00tx.dll";
constexpr DWORD kBaseErrorFlags = 1;
// A nonzero DWORD switches the summary error of the complete check off.
constexpr const char* kCheckErrorOffSetting = "checkerror\\off";

WString ansiToWide(const String& text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text.chars(), -1, nullptr, 0);
  if (n <= 0) return WString();
  std::vector<WCHAR> wide(static_cast<size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, text.chars(), -1, wide.data(), n);
  return WString(wide.data());
}

// The base error texts of the selected language, kept per thread between checks: reading the
// library again costs about a third of a check. A change of the selected language builds them
// again; a table without a library is not kept, so the next check tries the load once more.
// The caller holds its share for the check, so a renewal never frees a table in use.
std::shared_ptr<CmBErrResTable> baseErrorTable() {
  struct Kept {
    String language;
    std::shared_ptr<CmBErrResTable> table;
  };
  thread_local Kept kept;
  const String language = getSelectedLanguage();
  if (kept.table && kept.language == language) return kept.table;
  auto table = std::make_shared<CmBErrResTable>(kBaseErrorLibrary, nullptr, kBaseErrorFlags, language);
  kept = table->library() != nullptr ? Kept{language, table} : Kept{};
  return table;
}

bool checkErrorSwitchedOff() {
  DWORD value = 0;
  return CCoCorviaSettings::getValue(SETTINGS_ROOT_MACHINE, _bstr_t(kCheckErrorOffSetting), value) >= 0 && value != 0;
}

}  // namespace

STDMETHODIMP CBoConfig::setCfgInitial(DWORD dwProtect, DWORD* pdwRet) {
  const ComFrame<Gate> frame{
      .function = "CBoConfig::setCfgInitial", .result = pdwRet, .gate = {.token = dwProtect, .action = GA_Modify}};
  return comFrame(this, frame, [&](TraceCtx&) -> HRESULT {
    beginChange();
    *pdwRet = widenCfgCode(static_cast<DWORD>(m_pBfInstCont->setInitial()));
    (void)endChange(false);  // only a removal of the jobs, not asked for here, answers a code
    doAction(GA_Modify);
    return S_OK;
  });
}

STDMETHODIMP CBoConfig::getCfgInstanceHdl(DWORD dwBootSet, DWORD dwTelAddress, DWORD dwProtect, CfgHdl* pHdl,
                                          DWORD* pdwRet) {
  const ComFrame<Gate> frame{
      .function = "CBoConfig::getCfgInstanceHdl", .result = pdwRet, .inputs = {pHdl}, .gate = {.token = dwProtect}};
  return comFrame(this, frame, [&](TraceCtx&) -> HRESULT {
    CBfBootFktTypCont* types = m_pBfInstCont->types();
    const ULONG logAdr = types != nullptr ? types->getLogAdr(dwTelAddress) : kUnpaired;
    const LONG instance = static_cast<LONG>(logAdr == kUnpaired ? dwTelAddress : logAdr);
    StASMBfOperandPtr op = m_pBfInstCont->getOperand(instance);
    CBfBootFktInst* inst = op ? subInstanceOf(*op) : nullptr;
    CBfBootFktTyp* type = inst != nullptr ? inst->getType() : nullptr;
    if (type != nullptr && type->hasBootSet(static_cast<USHORT>(dwBootSet))) {
      *pHdl = operandToCfgHdl(*op);
    } else {
      *pdwRet = CFG_RET_NOT_FOUND;
    }
    doAction(GA_Use);
    return S_OK;
  });
}

STDMETHODIMP CBoConfig::setCfgInstanceVal(CfgHdl hdl, VARIANT values, DWORD dwProtect, DWORD* pdwRet) {
  const ComFrame<Gate> frame{
      .function = "CBoConfig::setCfgInstanceVal", .result = pdwRet, .gate = {.token = dwProtect, .action = GA_Modify}};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    StASMBfOperandPtr op = cfgHdlToOperand(hdl);
    CBfBootFktInst* sub = op ? subInstanceOf(*op) : nullptr;
    if (!op) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid handle");
      *pdwRet = CFG_RET_BAD_INST_HANDLE;
    } else if (sub == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid operand");
      *pdwRet = CFG_RET_BAD_INST_HANDLE;
    }
    beginChange();
    if (*pdwRet == CFG_RET_OK) *pdwRet = widenCfgCode(static_cast<DWORD>(sub->setValue(values)));
    (void)endChange(false);  // only a removal of the jobs, not asked for here, answers a code
    doAction(GA_Modify);
    return S_OK;
  });
}

STDMETHODIMP CBoConfig::checkCfgAll(DWORD dwProtect, IMC_ProcessProgress* pICB, IUnknown* pIExtCheck,
                                    DWORD* pdwRet) {
  const ComFrame<Gate> frame{
      .function = "CBoConfig::checkCfgAll", .result = pdwRet, .gate = {.checkAccess = false, .checkContainer = false}};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    if (pICB == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "pICallBack is invalid");
      *pdwRet = CFG_RET_INTERNAL;
      return S_OK;
    }
    CComPtr<IMC_ProcessProgress> callback(pICB);
    if (!containerReady(ctx)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "m_pBfInstCont is invalid");
      *pdwRet = CFG_RET_INTERNAL;
      processFinished(callback, *pdwRet);
      return E_FAIL;
    }
    if (dwProtect != ESProtectObject) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "protection error");
      *pdwRet = CFG_RET_PROTECTION;
    } else if (!canDo(GA_Use)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
      *pdwRet = CFG_RET_STATE;
    } else {
      runCompleteCheck(ctx, callback, pIExtCheck, pdwRet);
    }
    processFinished(callback, *pdwRet);
    return S_OK;
  });
}

// The complete check once frame, token and state let it through; the result word is reported
// by the caller.
void CBoConfig::runCompleteCheck(TraceCtx& ctx, IMC_ProcessProgress* pICB, IUnknown* pIExtCheck, DWORD* pdwRet) {
  CmIfErrorDisplayMsgOut out(pICB);
  const std::shared_ptr<CmBErrResTable> table = baseErrorTable();
  CmMessageHandler handler(table.get(), &out);
  CmMsgMode mode;
  bool warnToErr = false;
  out.getMsgMode(mode, warnToErr, false);
  handler.setMsgMode(mode);

  CComQIPtr<IMC_Ident> ident(static_cast<IMC_Config*>(this));
  GUID id{};
  if (ident && SUCCEEDED(ident->getID(&id))) {
    CComQIPtr<IMC_ProjectNavigate> nav(getContext());
    if (nav) handler.setMsgPrefix(ansiToWide(getExpandedObjName(nav, id, nullptr, ": ")));
  }

  // The extended checks reach the caller's object accessor, the context and the identity
  // through it; a caller without an accessor leaves them blind, so the check is refused and
  // says so.
  auto* ext = dynamic_cast<CBfCheckExtHelper*>(m_pBfInstCont);
  CComQIPtr<IMC_PmObjectAccessor> accessor(pIExtCheck);
  CComQIPtr<IMC_Context> context(getContext());
  if (ext == nullptr || !accessor || !ext->setObjectAccessor(accessor) || !ext->setContext(context) ||
      !ext->setIdent(ident)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error initializing varhelper");
    if (ext != nullptr) ext->releaseInterfaces();
    *pdwRet = kRetExtCheckRefused;
    handler.outputMsg(kMsgExtCheckRefused);
    return;
  }
  m_pBfInstCont->checkAll(&handler);
  m_pBfInstCont->checkExAll(&handler);
  ext->releaseInterfaces();
  doAction(GA_Use);

  if (!checkErrorSwitchedOff() && handler.getMsgCount(CM_KIND_ERROR) > 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error in check");
    *pdwRet = kRetCheckErrors;
    handler.outputMsg(kMsgCheckErrors);
  }
}
