#include "base/cm/acx_msg_table.h"

#include <vector>

#include "co/settings/language.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "platform/text.h"

namespace {

const WCHAR kUnknownErrorCode[] = u"Unknown ErrorCode";

// Wide text through the ANSI code page and back, as the texts are shown by ANSI displays.
WString throughAnsi(const std::vector<WCHAR>& wide, int length) {
  if (length <= 0) return WString();
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return WString();
  std::vector<char> ansi(static_cast<std::size_t>(bytes));
  WideCharToMultiByte(CP_ACP, 0, wide.data(), length, ansi.data(), bytes, nullptr, nullptr);
  std::vector<WCHAR> back(static_cast<std::size_t>(bytes) + 1, 0);
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), bytes, back.data(), bytes);
  back[n > 0 ? static_cast<std::size_t>(n) : 0] = 0;
  return WString(back.data());
}

void traceText(int level, int line, const char* format, const char* text) {
  TraceCtx ctx(__FILE__, "CmAcxMsgTable");
  traceAt(ctx, level, line, format, text ? text : "");
}

}  // namespace

CmAcxMsgTable::CmAcxMsgTable(const char* messageFileName, const char* textFileName, DWORD flags) {
  if (m_messages.init(messageFileName) != 0)
    traceText(TRACE_ERROR, __LINE__, "init text-rep with %s failed", messageFileName);

  m_reader = std::make_unique<CAcxReader>();
  m_fileSystem = std::make_unique<CAcxZFileSystem>();
  m_fileSystem->enableUnpack();
  m_textRepTable = std::make_unique<CAcxSTLTextRepTable>();
  m_errorHandler = std::make_unique<CmAcxMsgErrorHandler>();

  std::string name = textFileName ? textFileName : "";
  const std::size_t acx = name.find(".acx");
  if (acx == std::string::npos) return;
  char fallback = 'a';
  if ((flags & 0xFF) != 0 && acx > 0) {
    fallback = name[acx - 1];
    const String language = getSelectedLanguage();
    if (!language.empty()) name[acx - 1] = language[0];
  }
  m_textRep = getTextRep(name.c_str());
  if (!m_textRep && acx > 0) {
    traceText(TRACE_ERROR, __LINE__, "getTextRep failed for %s", name.c_str());
    for (const char letter : {'b', fallback}) {
      name[acx - 1] = letter;
      m_textRep = getTextRep(name.c_str());
      if (m_textRep) break;
      traceText(TRACE_ERROR, __LINE__, "getTextRep failed for %s", name.c_str());
    }
  }
  if (m_textRep)
    m_textFileName = name;
  else
    traceText(TRACE_ERROR, __LINE__, "getTextRep failed for %s", name.c_str());
}

CmAcxMsgTable::~CmAcxMsgTable() {
  TraceCtx ctx(__FILE__, "CmAcxMsgTable");
  guardCall(ctx, [&] {
    m_textRep.reset();
    m_reader.reset();
    m_textRepTable.reset();
    m_fileSystem.reset();
    m_errorHandler.reset();
  });
}

std::unique_ptr<CAcxTextRep> CmAcxMsgTable::getTextRep(const char* name) {
  auto rep = std::make_unique<CAcxTextRep>();
  rep->setReader(m_reader.get());
  rep->setFileSystem(m_fileSystem.get());
  rep->setTable(m_textRepTable.get());
  rep->setErrorHandler(m_errorHandler.get());
  if (!rep->load(name)) {
    traceText(TRACE_ERROR, __LINE__, "init text-rep with %s failed", name);
    return nullptr;
  }
  return rep;
}

WString CmAcxMsgTable::findMsg(DWORD number, int& kind, int& group, DWORD& helpId, WString& helpFile) {
  group = 0;
  helpId = kCmNoHelpId;
  helpFile = WString();
  kind = 4;
  const CmAcxMsgCont::Entry* entry = m_messages.find(number);
  if (m_textRep && entry) {
    kind = entry->kind;
    return getTextOfNumber(entry->textNumber);
  }
  TraceCtx ctx(__FILE__, "CmAcxMsgTable::findMsg");
  ctx.setLevelAndLine(TRACE_WARNING, __LINE__);
  traceMsg(ctx, "message-id %d not found", static_cast<int>(number));
  return WString(kUnknownErrorCode);
}

WString CmAcxMsgTable::getTextOfNumber(std::uint32_t textNumber) {
  if (!m_textRep) return WString();
  std::uint32_t size = 0;
  if (!m_textRep->getTextSize(textNumber, size) || size == 0) return WString();
  std::vector<char> buffer(static_cast<std::size_t>(size) + 3, 0);
  if (!m_textRep->readText(textNumber, buffer.data(), size)) return WString();
  const int bytes = static_cast<int>(size);

  switch (m_textRep->getEncoding()) {
    case ACX_ENC_ISO_8859_1: {
      std::vector<WCHAR> wide(static_cast<std::size_t>(bytes) + 1, 0);
      const int n = MultiByteToWideChar(CP_ACP, 0, buffer.data(), bytes, wide.data(), bytes);
      wide[n > 0 ? static_cast<std::size_t>(n) : 0] = 0;
      return WString(wide.data());
    }
    case ACX_ENC_UTF8: {
      std::vector<WCHAR> wide(static_cast<std::size_t>(bytes) + 1, 0);
      const int n = MultiByteToWideChar(CP_UTF8, 0, buffer.data(), bytes, wide.data(), bytes);
      if (n <= 0) {
        TraceCtx ctx(__FILE__, "CmAcxMsgTable::getText");
        ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
        traceMsg(ctx, "decode text failed");
        return WString();
      }
      return throughAnsi(wide, n);
    }
    case ACX_ENC_UTF16: {
      const int units = bytes / 2;
      std::vector<WCHAR> wide(static_cast<std::size_t>(units) + 1, 0);
      for (int i = 0; i < units; ++i)
        wide[static_cast<std::size_t>(i)] = static_cast<WCHAR>(static_cast<unsigned char>(buffer[2 * i]) |
                                                               static_cast<unsigned char>(buffer[2 * i + 1]) << 8);
      int length = 0;
      while (length < units && wide[static_cast<std::size_t>(length)] != 0) ++length;
      return throughAnsi(wide, length);
    }
    default: {
      TraceCtx ctx(__FILE__, "CmAcxMsgTable::getText");
      ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
      traceMsg(ctx, "unknown encoding");
      return WString();
    }
  }
}
