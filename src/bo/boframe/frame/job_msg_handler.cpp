#include "bo/boframe/frame/job_msg_handler.h"

namespace {

constexpr const char* kFrameworkLibrary = ".\\j6bx00tx.dll";
constexpr DWORD kFrameworkLibraryFlags = 1;

}  // namespace

CJobMessageHandler::CJobMessageHandler(IUnknown* display, const WString& prefix, Texts texts)
    : m_output(std::make_unique<CmIfErrorDisplayMsgOut>(display)) {
  setMsgOut(m_output.get());
  if (texts == Texts::Now) loadTexts();
  CmMsgMode mode{0, false};
  bool warnToErr = false;
  m_output->getMsgMode(mode, warnToErr, false);
  setMsgMode(mode);
  setMsgPrefix(prefix);
}

void CJobMessageHandler::loadTexts() {
  if (m_table) return;
  m_table = std::make_unique<CmBErrResTable>(kFrameworkLibrary, nullptr, kFrameworkLibraryFlags);
  setMsgTable(m_table.get());
}

// The base keeps pointers to the output and table, which the members free after this body.
CJobMessageHandler::~CJobMessageHandler() { setMsgOut(nullptr); }
