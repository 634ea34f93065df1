// CJobMessageHandler: the message handler of the worker jobs and of their starters' refusals.
// Output on the caller's display (its message mode taken), texts of the framework's message
// library in which a result code 0xBEmmxxxx reads as the text of its low word, and a prefix
// (the object's name) in front of every message.
//
// Threads: used by the thread that made it.
#pragma once

#include <memory>

#include "base/cm/msg_handler.h"
#include "base/cm/msg_out.h"
#include "base/cm/msg_table.h"

class CJobMessageHandler : public CmMessageHandler {
 public:
  // When the texts are loaded: at once, or by loadTexts before the first message (a starter's
  // handler speaks only when the job is refused, and loading the library costs a tenth of a
  // download).
  enum class Texts { Now, Later };
  CJobMessageHandler(IUnknown* display, const WString& prefix, Texts texts = Texts::Now);
  ~CJobMessageHandler() override;
  CJobMessageHandler(const CJobMessageHandler&) = delete;
  CJobMessageHandler& operator=(const CJobMessageHandler&) = delete;

  // Loads the message texts unless they are loaded.
  void loadTexts();

 private:
  std::unique_ptr<CmIfErrorDisplayMsgOut> m_output;
  std::unique_ptr<CmBErrResTable> m_table;
};
