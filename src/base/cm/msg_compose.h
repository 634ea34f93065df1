// Helpers of the decoders that compose one message from the texts of several others:
// CmMsgModeScope switches a handler to message mode 4 (the text with its parameters, no prefix,
// no severity word) while the texts are formatted and puts the handler's own mode back;
// cmNarrowText gives the 8-bit form of a formatted text, cmWideText the wide form of a text.
#pragma once

#include "base/cm/msg_handler.h"
#include "base/str/string.h"
#include "base/str/wstring.h"

class CmMsgModeScope {
 public:
  static constexpr int kTextOnly = 4;

  // A null handler is left alone.
  explicit CmMsgModeScope(CmMessageHandler* handler) : m_handler(handler) {
    if (m_handler == nullptr) return;
    m_saved = {m_handler->getMsgMode(), m_handler->extDisplay()};
    m_handler->setMsgMode({kTextOnly, false});
  }
  ~CmMsgModeScope() { restore(); }
  CmMsgModeScope(const CmMsgModeScope&) = delete;
  CmMsgModeScope& operator=(const CmMsgModeScope&) = delete;

  // Puts the saved mode back now (before the composed message is reported); once.
  void restore() {
    if (m_handler != nullptr) m_handler->setMsgMode(m_saved);
    m_handler = nullptr;
  }

 private:
  CmMessageHandler* m_handler;
  CmMsgMode m_saved{};
};

// The text in the system's 8-bit code page, and back.
String cmNarrowText(const WString& text);
WString cmWideText(const char* text);
