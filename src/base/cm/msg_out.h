// Message outputs: take the finished message line of a message handler and show it.
//
// - CmMsgOut: the interface (msgOut; msgOutExt with line and message number).
// - CmIfErrorDisplayMsgOut: the host's error display (IMC_ErrorDisplay, and in newer hosts
//   IMC_ErrorDisplayExt); every message is also traced. The interfaces are queried anew for
//   each message, so a display that gains or loses one is followed. An empty text is never
//   shown.
// - CmMsgOut_StdErr: the standard error stream; one process-wide instance is the default
//   output of every handler without another one (cmDefaultMsgOut).
//
// Kinds: 0 information, 1 warning, 2 error, 3 safety-relevant error (display types alike;
// any other kind is shown as an error).
//
// Thread rules: no locks; an output is used by the thread of the handler that owns it.
#pragma once

#include <utility>

#include "hostif/error_display.h"
#include "platform/com_ptr.h"
#include "platform/combstr.h"
#include "platform/types.h"

// Message mode of a handler (0 to 4) and whether it uses the extended display.
using CmMsgMode = std::pair<int, bool>;

// The caller's opaque context, copied into every extended message.
struct CmMsgContext {
  DWORD words[4] = {};
};

class CmMsgOut {
 public:
  virtual ~CmMsgOut() = default;
  virtual void msgOut(BSTR text, int kind, DWORD helpId, BSTR helpFile) = 0;
  virtual void msgOutExt(BSTR text, int kind, DWORD helpId, BSTR helpFile, DWORD line, DWORD number) = 0;
};

class CmIfErrorDisplayMsgOut : public CmMsgOut {
 public:
  // Holds a reference to the display (which may be null).
  explicit CmIfErrorDisplayMsgOut(IUnknown* display);
  ~CmIfErrorDisplayMsgOut() override = default;
  CmIfErrorDisplayMsgOut(const CmIfErrorDisplayMsgOut&) = delete;
  CmIfErrorDisplayMsgOut& operator=(const CmIfErrorDisplayMsgOut&) = delete;

  // Replaces the display; a null display also clears context, base line and source name.
  void setErrorDisplay(IUnknown* display);
  IUnknown* errorDisplay() const { return m_display.p; }
  void setContext(const CmMsgContext& context) { m_context = context; }
  // The object or source the messages refer to and the first line of that source.
  void setSource(BSTR name, DWORD baseLine);

  // Asks the display for its mode (display 1->1, 2->2, 3->4, 4->3, else 0; 4 without a
  // display interface) and, with askExtension, whether it uses the extension. False without
  // a display interface or when the display's call fails.
  bool getMsgMode(CmMsgMode& mode, bool& warnToErr, bool askExtension);
  // True when the display offers IMC_ErrorDisplayExt and reports that it uses it.
  bool hasExtDisplay();
  // Passes a ready record to the extended display, when there is one.
  void showMsgExt(const ErrorDisplayMsgInfo& info);

  void msgOut(BSTR text, int kind, DWORD helpId, BSTR helpFile) override;
  void msgOutExt(BSTR text, int kind, DWORD helpId, BSTR helpFile, DWORD line, DWORD number) override;

 private:
  CComPtr<IUnknown> m_display;
  CmMsgContext m_context;
  DWORD m_baseLine = 0;
  CComBSTR m_sourceName;
};

class CmMsgOut_StdErr : public CmMsgOut {
 public:
  // The text in the ANSI code page and a line end.
  void msgOut(BSTR text, int kind, DWORD helpId, BSTR helpFile) override;
  // "Extended Error <number>: " before the text.
  void msgOutExt(BSTR text, int kind, DWORD helpId, BSTR helpFile, DWORD line, DWORD number) override;
};

// The process-wide standard-error output.
CmMsgOut* cmDefaultMsgOut();

// Display type of a message kind: 0, 1 and 3 as they are, anything else 2.
DWORD cmDisplayType(int kind);
