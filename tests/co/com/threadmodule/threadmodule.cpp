// The thread module: an auto-deleting worker of the framework (CCoThread) that waits for its
// caller's event, started by the module's one export.
#include <memory>

#include "co/com/co_thread.h"
#include "platform/sync.h"
#include "threadmodule.h"

namespace {

constexpr DWORD kWorkerFlags = CO_THREAD_WORKER | CO_THREAD_MTA | CO_THREAD_AUTODELETE;

class CWaitingThread final : public CCoThread {
 public:
  explicit CWaitingThread(HANDLE release) : m_release(release) {}
  ~CWaitingThread() override { stopThread(); }
  String getThreadName() const override { return "WaitingThread"; }
  DWORD threadProc() override { return WaitForSingleObject(m_release, INFINITE); }

 private:
  HANDLE m_release;  // the caller's
};

}  // namespace

extern "C" BOOL StartWaitingThread(HANDLE release) {
  auto thread = std::make_unique<CWaitingThread>(release);
  // The thread owns the object from its start on; a failed start has deleted it.
  return thread.release()->startThread(nullptr, kWorkerFlags) ? TRUE : FALSE;
}
