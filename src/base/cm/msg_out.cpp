/*
 * Hands finished message lines to the host's error display or to standard error. Both display
 * routes follow the same order: query the interfaces, trace and drop an empty text, trace the
 * message with its severity, then call the display, so the trace holds a message even when no
 * display takes it. The extended route also sends the context, source name and base line kept from
 * earlier setter calls, which therefore have to come before the message they describe.
 */
#include "base/cm/msg_out.h"

#include <cstdio>

#include "base/str/wstring.h"
#include "co/trace/trace.h"

namespace {

struct KindTrace {
  const char* prefix;
  int level;
};

// Unknown kinds trace as errors, matching the type that cmDisplayType gives them.
KindTrace kindTrace(int kind) {
  switch (kind) {
    case 0:
      return {"MessageOut Info: ", TRACE_NOTE};
    case 1:
      return {"MessageOut Warning: ", TRACE_WARNING};
    case 3:
      return {"MessageOut Safety: ", TRACE_ERROR};
    default:
      return {"MessageOut Error: ", TRACE_ERROR};
  }
}

bool isEmpty(BSTR text) { return !text || !*text; }

// Traces the message with its kind's prefix; " (Supressed): " when it reaches no display.
void traceMessage(const char* function, BSTR text, int kind, bool shown) {
  const KindTrace t = kindTrace(kind);
  TraceCtx ctx(__FILE__, function);
  ctx.setLevelAndLine(t.level, __LINE__);
  const WString wide(text ? static_cast<const WCHAR*>(text) : u"");
  // The message goes in as an argument, not as the format, so a percent sign in it is printed as
  // it stands.
  traceMsg(ctx, "%s%s%s", t.prefix, shown ? "" : " (Supressed): ", wide.ansiChars());
}

void traceEmpty(const char* function) {
  TraceCtx ctx(__FILE__, function);
  ctx.setLevelAndLine(TRACE_WARNING, __LINE__);
  traceMsg(ctx, "MessageOut (Supressed) with empty Text!!");
}

}  // namespace

// Kind 4 or -1, for example, becomes 2, so a negative kind is never cast to a huge display type.
DWORD cmDisplayType(int kind) { return kind == 0 || kind == 1 || kind == 3 ? static_cast<DWORD>(kind) : 2; }

// ---- CmIfErrorDisplayMsgOut

CmIfErrorDisplayMsgOut::CmIfErrorDisplayMsgOut(IUnknown* display) : m_display(display) {}

void CmIfErrorDisplayMsgOut::setErrorDisplay(IUnknown* display) {
  m_display = display;
  if (!display) {
    m_context = CmMsgContext();
    m_baseLine = 0;
    m_sourceName.Empty();
  }
}

void CmIfErrorDisplayMsgOut::setSource(BSTR name, DWORD baseLine) {
  // The cast selects assignment from a plain wide string, which copies the characters; the caller
  // keeps ownership of its name.
  m_sourceName = static_cast<LPCOLESTR>(name);
  m_baseLine = baseLine;
}

bool CmIfErrorDisplayMsgOut::hasExtDisplay() {
  CComQIPtr<IMC_ErrorDisplayExt> ext(m_display.p);
  if (!ext) return false;
  BOOL uses = FALSE;
  return SUCCEEDED(ext->isUsingExtension(&uses)) && uses;
}

bool CmIfErrorDisplayMsgOut::getMsgMode(CmMsgMode& mode, bool& warnToErr, bool askExtension) {
  CComQIPtr<IMC_ErrorDisplay> plain(m_display.p);
  CComQIPtr<IMC_ErrorDisplayExt> ext(m_display.p);
  // Without an interface this start value passes through the switch below and gives handler mode
  // 3, while hr stays at E_FAIL and the result is false. The outputs are thus filled even on
  // failure.
  DWORD displayMode = 4;
  BOOL warn = FALSE;
  HRESULT hr = E_FAIL;
  if (ext)
    hr = ext->getMsgMode(&displayMode, &warn);
  else if (plain)
    hr = plain->getMsgMode(&displayMode, &warn);
  // The numbering differs for two modes: display 3 is the handler's text-only mode 4, and display
  // 4 is its mode 3, prefix and text.
  switch (displayMode) {
    case 1:
      mode.first = 1;
      break;
    case 2:
      mode.first = 2;
      break;
    case 3:
      mode.first = 4;
      break;
    case 4:
      mode.first = 3;
      break;
    default:
      mode.first = 0;
      break;
  }
  mode.second = askExtension ? hasExtDisplay() : false;
  warnToErr = warn != FALSE;
  return (plain || ext) && SUCCEEDED(hr);
}

void CmIfErrorDisplayMsgOut::showMsgExt(const ErrorDisplayMsgInfo& info) {
  CComQIPtr<IMC_ErrorDisplayExt> ext(m_display.p);
  if (ext) ext->showMsgExt(info);
}

void CmIfErrorDisplayMsgOut::msgOut(BSTR text, int kind, DWORD helpId, BSTR helpFile) {
  CComQIPtr<IMC_ErrorDisplay> plain(m_display.p);
  CComQIPtr<IMC_ErrorDisplayExt> ext(m_display.p);
  if (isEmpty(text)) {
    traceEmpty("CmIfErrorDisplayMsgOut::msgOut");
    return;
  }
  traceMessage("CmIfErrorDisplayMsgOut::msgOut", text, kind, plain || ext);
  const DWORD type = cmDisplayType(kind);
  if (ext)
    ext->showMsg(text, type, helpId, helpFile);
  else if (plain)
    plain->showMsg(text, type, helpId, helpFile);
}

// Has no fallback to the plain interface: a display that offers only IMC_ErrorDisplay gets nothing
// here, and the message is traced as suppressed.
void CmIfErrorDisplayMsgOut::msgOutExt(BSTR text, int kind, DWORD helpId, BSTR helpFile, DWORD line, DWORD number) {
  CComQIPtr<IMC_ErrorDisplayExt> ext(m_display.p);
  if (isEmpty(text)) {
    traceEmpty("CmIfErrorDisplayMsgOut::msgOutExt");
    return;
  }
  traceMessage("CmIfErrorDisplayMsgOut::msgOutExt", text, kind, static_cast<bool>(ext));
  if (!ext) return;
  ErrorDisplayMsgInfo info{};
  info.lineNo = line;
  info.msgNumber = number;
  info.relLine = line != 0 && m_baseLine != 0 ? line - m_baseLine + 1 : 0;
  info.dwHlpId = helpId;
  for (int i = 0; i < 4; ++i) info.context[i] = m_context.words[i];
  info.msgType = cmDisplayType(kind);
  info.objectName = m_sourceName.Length() ? m_sourceName.m_str : nullptr;
  info.msg = text;
  info.hlpFileName = helpFile;
  ext->showMsgExt(info);
}

// ---- CmMsgOut_StdErr

void CmMsgOut_StdErr::msgOut(BSTR text, int, DWORD, BSTR) {
  const WString wide(text ? static_cast<const WCHAR*>(text) : u"");
  std::fputs(wide.ansiChars(), stderr);
  std::fputc('\n', stderr);
}

void CmMsgOut_StdErr::msgOutExt(BSTR text, int kind, DWORD helpId, BSTR helpFile, DWORD, DWORD number) {
  // Writes no line end, because msgOut finishes the same line with the text and its newline.
  std::fprintf(stderr, "Extended Error %u: ", static_cast<unsigned>(number));
  msgOut(text, kind, helpId, helpFile);
}

CmMsgOut* cmDefaultMsgOut() {
  // Built on the first call and owned by the process; callers must not delete the returned
  // pointer.
  static CmMsgOut_StdErr output;
  return &output;
}
