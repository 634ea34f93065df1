// Test helper for the COM runtime: a thread inside a COM apartment that runs a message loop
// and executes work handed to it, so tests can place objects and calls on chosen threads.
#pragma once

#include <functional>
#include <memory>

#include "platform/com_runtime.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace comtest {

// The thread enters its apartment (COINIT_APARTMENTTHREADED or COINIT_MULTITHREADED), then
// serves its queue until stop(): each run() is a posted thread message, other messages are
// dispatched (the apartment's incoming calls among them). stop() leaves the apartment
// (CoUninitialize) and waits for the thread.
class ComThread {
 public:
  explicit ComThread(DWORD coinit) : coinit_(coinit) {
    started_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ComThread::main, this, 0, &id_));
    WaitForSingleObject(started_, INFINITE);
  }
  ~ComThread() {
    stop();
    CloseHandle(started_);
  }
  ComThread(const ComThread&) = delete;
  ComThread& operator=(const ComThread&) = delete;

  DWORD id() const { return id_; }

  // Runs `work` on the thread; returns when it has run. The caller keeps dispatching its own
  // messages meanwhile, so calls from the thread into the caller's apartment are served.
  void run(std::function<void()> work) {
    HANDLE done = post(std::move(work));
    AtlWaitWithMessageLoop(done);
    CloseHandle(done);
  }
  // Hands `work` over and returns at once: the event it returns is set when `work` has run
  // (the caller closes it).
  HANDLE post(std::function<void()> work) {
    auto* task = new Task{std::move(work), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE done = nullptr;
    DuplicateHandle(GetCurrentProcess(), task->done, GetCurrentProcess(), &done, 0, FALSE, DUPLICATE_SAME_ACCESS);
    PostThreadMessageA(id_, kRunMessage, 0, reinterpret_cast<LPARAM>(task));
    return done;
  }
  void stop() {
    if (thread_ == nullptr) return;
    PostThreadMessageA(id_, WM_QUIT, 0, 0);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }

 private:
  static constexpr UINT kRunMessage = WM_APP + 1;
  struct Task {
    std::function<void()> work;
    HANDLE done;
  };

  static unsigned main(void* arg) {
    auto* self = static_cast<ComThread*>(arg);
    CoInitializeEx(nullptr, self->coinit_);
    MSG msg;
    PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // make the queue
    SetEvent(self->started_);
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      if (msg.hwnd == nullptr && msg.message == kRunMessage) {
        std::unique_ptr<Task> task(reinterpret_cast<Task*>(msg.lParam));
        task->work();
        SetEvent(task->done);
        CloseHandle(task->done);
      } else {
        DispatchMessageA(&msg);
      }
    }
    CoUninitialize();
    return 0;
  }

  DWORD coinit_;
  HANDLE started_ = nullptr;
  HANDLE thread_ = nullptr;
  unsigned id_ = 0;
};

}  // namespace comtest
