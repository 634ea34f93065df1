/*
 * Answers the host compiler's callbacks during a compile and collects what it reports.
 * isUsingExtension answers TRUE, and the extended call showMsgExt is the one that fills
 * m_messages, while showMsg drops what it is given. getMsgMode hands out the mode constant and
 * asks for warnings to count as errors. Each method body runs as a lambda inside comFrame, which
 * also receives the method's name and the trace source, and each lambda returns S_OK.
 */
#include "sc/sc_build_err_disp.h"

#include "co/tools/co_globtools.h"
#include "co/trace/com_frame.h"

namespace {
constexpr const char* kErrDispSource = "sc/scsymchk";
}  // namespace

STDMETHODIMP CSymbolChecker::CScBuildErrDisp::showMsg(BSTR, DWORD, DWORD, BSTR) {
  return comFrame(this,
                  {.function = "CScBuildErrDisp::showMsg", .guardMemory = false, .resultRequired = false,
                   .checkedHolder = nullptr, .source = kErrDispSource},
                  [] { return S_OK; });
}

STDMETHODIMP CSymbolChecker::CScBuildErrDisp::showMsgExt(ErrorDisplayMsgInfo msgInfo) {
  return comFrame(this,
                  {.function = "CScBuildErrDisp::showMsgExt", .guardMemory = false, .resultRequired = false,
                   .checkedHolder = nullptr, .source = kErrDispSource},
                  [&] {
                    // The braces fill Message in field order, text first and number second.
                    // Nothing is filtered or merged, so the same message reported twice gives two
                    // records.
                    m_messages.push_back({bstrToAnsi(msgInfo.msg), msgInfo.msgNumber});
                    return S_OK;
                  });
}

STDMETHODIMP CSymbolChecker::CScBuildErrDisp::isUsingExtension(BOOL* pUsesExtension) {
  return comFrame(this,
                  {.function = "CScBuildErrDisp::getUsesExtension", .outputs = {pUsesExtension}, .outputsUsed = 1,
                   .inputsUsed = 0, .guardMemory = false, .resultRequired = false, .checkedHolder = nullptr,
                   .source = kErrDispSource},
                  [&] {
                    *pUsesExtension = TRUE;
                    return S_OK;
                  });
}

// Either pointer may be missing: only the given ones are written.
STDMETHODIMP CSymbolChecker::CScBuildErrDisp::getMsgMode(DWORD* pmode, BOOL* warntoerr) {
  return comFrame(this,
                  {.function = "CScBuildErrDisp::getMsgMode", .guardMemory = false, .resultRequired = false,
                   .checkedHolder = nullptr, .source = kErrDispSource},
                  [&] {
                    if (pmode != nullptr) *pmode = kMsgMode;
                    if (warntoerr != nullptr) *warntoerr = TRUE;
                    return S_OK;
                  });
}
