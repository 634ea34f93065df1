#include "bo/boframe/frame/job_msg_handler.h"

namespace {

constexpr const char* kFrameworkLibrary = ".\\j6bx00tx.dll";
constexpr DWORD kFrameworkLibraryFlags = 1;

}  // namespace

CJobMessageHandler::CJobMessageHandler(IUnknown* display, const WString& prefix)
    : m_output(std::make_unique<CmIfErrorDisplayMsgOut>(display)),
      m_table(std::make_unique<CmBErrResTable>(kFrameworkLibrary, nullptr, kFrameworkLibraryFlags)) {
  setMsgOut(m_output.get());
  setMsgTable(m_table.get());
  CmMsgMode mode{0, false};
  bool warnToErr = false;
  m_output->getMsgMode(mode, warnToErr, false);
  setMsgMode(mode);
  setMsgPrefix(prefix);
}

// The base keeps pointers to the output and table, which the members free after this body.
CJobMessageHandler::~CJobMessageHandler() { setMsgOut(nullptr); }
