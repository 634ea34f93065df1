/*
 * Implements window classes, windows and per-thread message queues with the Win32 calling
 * conventions, on tables kept in platform::kernel. A window made from a registered class copies
 * its procedure and belongs to the creating thread. Messages posted to it go to that thread's
 * queue, where GetMessageA or PeekMessageA takes them and DispatchMessageA hands them to the
 * procedure. Tables and queues are used under kernelMutex, but window procedures are called with
 * it released, because they call back into these functions.
 */
#include "platform/window.h"

#include <algorithm>
#include <cstring>

#include "kernel.h"
#include "platform/hresult.h"
#include "platform/wintime.h"

using platform::kernel::KernelLock;
using platform::kernel::MessageQueue;
using platform::kernel::Window;
using platform::kernel::WindowClass;

namespace {

// As a filter, this handle selects only messages that carry no window, such as those from
// PostThreadMessageA.
HWND const kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

// A class can be named by its atom, passed in the pointer itself, so a value below 0x10000 must
// not be dereferenced. Null counts as an atom here too, which is why callers test for it first.
bool isAtom(LPCSTR name) { return reinterpret_cast<ULONG_PTR>(name) < 0x10000; }

// Folds only A to Z, so the result does not depend on the locale: "Edit" equals "EDIT", but bytes
// above 0x7F must match exactly.
bool sameName(const std::string& a, LPCSTR b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// REQUIRES kernelMutex.
std::shared_ptr<WindowClass> findClass(LPCSTR name) {
  for (const auto& cls : platform::kernel::windowClasses()) {
    if (isAtom(name) ? cls->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name)) : sameName(cls->name, name))
      return cls;
  }
  return nullptr;
}

// Common end of both registration functions. The duplicate check and the insertion happen under
// one lock, so two threads cannot both register a name. Only name, procedure and instance are kept
// from the caller's structure.
ATOM registerClass(LPCSTR name, WNDPROC proc, HINSTANCE instance) {
  if (name == nullptr || isAtom(name) || *name == 0 || proc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(platform::kernel::kernelMutex());
  if (findClass(name)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto& classes = platform::kernel::windowClasses();
  // Atoms of classes live in 0xC000..0xFFFF, as string atoms do on Windows.
  static ATOM nextAtom = 0xC000;
  // The 16-bit counter wraps from 0xFFFF to 0 after 16384 classes. It is not advanced after that,
  // so every later registration fails here; atoms of unregistered classes are not given out again.
  if (nextAtom == 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  auto cls = std::make_shared<WindowClass>();
  cls->name = name;
  cls->proc = proc;
  cls->instance = instance;
  cls->atom = nextAtom++;
  classes.push_back(cls);
  return cls->atom;
}

// The window filter applies first, then the message range, where 0 and 0 mean no range. WM_QUIT
// passes any range but must still satisfy the window filter.
bool passesFilter(const MSG& m, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (hwnd == kThreadMessagesOnly) {
    if (m.hwnd != nullptr) return false;
  } else if (hwnd != nullptr && m.hwnd != hwnd) {
    return false;
  }
  if ((filterMin == 0 && filterMax == 0) || m.message == WM_QUIT) return true;
  return m.message >= filterMin && m.message <= filterMax;
}

// Takes the first message that passes the filter. REQUIRES kernelMutex.
bool takeMessage(MessageQueue& queue, LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, bool remove) {
  // This quit goes ahead of everything posted and ignores both filters. As with the other sources
  // below, a peek leaves it in place and a removal delivers it once.
  if (queue.quitFirst) {
    *msg = MSG{nullptr, WM_QUIT, queue.quitFirstCode, 0, GetTickCount(), {0, 0}};
    if (remove) queue.quitFirst = false;
    return true;
  }
  // Messages that fail the filter keep their place and order for a later call.
  auto it = std::find_if(queue.posted.begin(), queue.posted.end(),
                         [&](const MSG& m) { return passesFilter(m, hwnd, filterMin, filterMax); });
  if (it != queue.posted.end()) {
    *msg = *it;
    if (remove) queue.posted.erase(it);
    return true;
  }
  // Looked at only when no posted message passed, so the matching messages are drained before the
  // loop ends. The quit belongs to the thread, so a filter on one window does not see it.
  if (queue.quitPending && (hwnd == nullptr || hwnd == kThreadMessagesOnly)) {
    *msg = MSG{nullptr, WM_QUIT, queue.quitCode, 0, GetTickCount(), {0, 0}};
    if (remove) queue.quitPending = false;
    return true;
  }
  return false;
}

// A filter window must be a live window of the calling thread. REQUIRES kernelMutex.
bool validFilterWindow(HWND hwnd) {
  if (hwnd == nullptr || hwnd == kThreadMessagesOnly) return true;
  auto window = platform::kernel::findWindow(hwnd);
  return window && window->threadId == GetCurrentThreadId();
}

// REQUIRES kernelMutex. Wakeups are only collected here, so that a woken thread does not
// immediately block on the mutex the poster still holds.
void post(MessageQueue& queue, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
          platform::kernel::DeferredWakeups& wakeups) {
  queue.posted.push_back(MSG{hwnd, message, wParam, lParam, GetTickCount(), {0, 0}});
  queue.wakeWaitersLater(wakeups);
}

}  // namespace

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (wc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return registerClass(wc->lpszClassName, wc->lpfnWndProc, wc->hInstance);
}

// A size mismatch means the caller was built with another structure layout, so no other field is
// read.
ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
  if (wc == nullptr || wc->cbSize != sizeof(WNDCLASSEXA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return registerClass(wc->lpszClassName, wc->lpfnWndProc, wc->hInstance);
}

// The instance is not compared; the name or atom alone identifies the class.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  if (className == nullptr) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  std::lock_guard lock(platform::kernel::kernelMutex());
  auto cls = findClass(className);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (cls->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  auto& classes = platform::kernel::windowClasses();
  // The search cannot fail, because cls came from this same container under the same lock.
  classes.erase(std::find(classes.begin(), classes.end(), cls));
  return TRUE;
}

// Inserts the window under the lock, then sends WM_CREATE with the lock released and the handle
// already valid. Position, size, style, menu and name are not stored in the window; they reach the
// procedure only through CREATESTRUCTA.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  if (className == nullptr) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  HWND hwnd = nullptr;
  WNDPROC proc = nullptr;
  {
    std::lock_guard lock(platform::kernel::kernelMutex());
    auto cls = findClass(className);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    if (parent != nullptr && parent != HWND_MESSAGE && !platform::kernel::findWindow(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    // The creating thread needs a queue before the handle exists, since PostMessageA fails for a
    // window whose thread has none.
    platform::kernel::currentQueue(true);
    auto window = std::make_shared<Window>();
    window->cls = cls;
    // The window gets its own copy, so SetWindowLongPtrA can replace the procedure of one window
    // without touching its class. The local copy serves the call made after unlocking.
    window->proc = proc = cls->proc;
    window->threadId = GetCurrentThreadId();
    window->instance = instance;
    // A message-only window is stored as having no parent, while WM_CREATE still sees
    // HWND_MESSAGE.
    window->parent = parent == HWND_MESSAGE ? nullptr : parent;
    hwnd = platform::kernel::insertWindow(std::move(window));
  }
  CREATESTRUCTA cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cy = height;
  cs.cx = width;
  cs.y = y;
  cs.x = x;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // A result of -1 refuses the creation. The error is set after DestroyWindow, because the
  // procedure runs again in there and may change it.
  if (proc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The procedure may have destroyed the window while handling WM_CREATE.
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// Only the owning thread may destroy a window. The handle stays valid through WM_DESTROY and
// WM_NCDESTROY and is removed after both have returned; the shared pointer keeps the object alive
// meanwhile.
BOOL DestroyWindow(HWND hwnd) {
  std::shared_ptr<Window> window;
  {
    std::lock_guard lock(platform::kernel::kernelMutex());
    window = platform::kernel::findWindow(hwnd);
    if (!window || window->destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (window->threadId != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // Set before any procedure runs, so a nested DestroyWindow from a destroy handler fails the
    // check above instead of recursing.
    window->destroying = true;
  }
  CallWindowProcA(window->proc, hwnd, WM_DESTROY, 0, 0);
  WNDPROC last = nullptr;
  {
    std::lock_guard lock(platform::kernel::kernelMutex());
    last = window->proc;  // WM_DESTROY may have restored a subclassed procedure
  }
  CallWindowProcA(last, hwnd, WM_NCDESTROY, 0, 0);
  std::lock_guard lock(platform::kernel::kernelMutex());
  platform::kernel::eraseWindow(hwnd);
  // Messages still queued for the window would reach nobody.
  if (auto* queue = platform::kernel::currentQueue(false)) {
    // The caller owns the window, so this is the queue its messages were posted to. The window is
    // erased under the same lock, so PostMessageA cannot add another one afterwards.
    std::erase_if(queue->posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
  }
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  std::lock_guard lock(platform::kernel::kernelMutex());
  return platform::kernel::findWindow(hwnd) ? TRUE : FALSE;
}

// The answer 0 for everything but WM_CLOSE's side effect also lets WM_CREATE succeed.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow(hwnd);
  return 0;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc != nullptr ? proc(hwnd, message, wParam, lParam) : 0;
}

// A thread id of 0 stands for an unknown window, and processId is then left unwritten.
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  DWORD threadId = 0;
  {
    std::lock_guard lock(platform::kernel::kernelMutex());
    if (auto window = platform::kernel::findWindow(hwnd)) threadId = window->threadId;
  }
  if (threadId == 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (processId != nullptr) *processId = GetCurrentProcessId();
  return threadId;
}

// Swaps one field and returns its former value. A new procedure takes effect with the next
// dispatch, since DispatchMessageA reads the field for each message.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard lock(platform::kernel::kernelMutex());
  auto window = platform::kernel::findWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR previous = 0;
  switch (index) {
    case GWLP_USERDATA:
      previous = window->userData;
      window->userData = value;
      break;
    case GWLP_WNDPROC:
      // Refused because DispatchMessageA calls the stored pointer without testing it.
      if (value == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      previous = reinterpret_cast<LONG_PTR>(window->proc);
      window->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_HINSTANCE:
      previous = reinterpret_cast<LONG_PTR>(window->instance);
      window->instance = reinterpret_cast<HINSTANCE>(value);
      break;
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
  // A previous value of 0 is told apart from failure by the last error, as on Windows.
  SetLastError(ERROR_SUCCESS);
  return previous;
}

// Success leaves the last error alone, unlike in the setter, so a caller must clear it beforehand
// to tell a stored 0 from a failure.
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  std::lock_guard lock(platform::kernel::kernelMutex());
  auto window = platform::kernel::findWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWLP_USERDATA:
      return window->userData;
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(window->instance);
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Forwarded before locking, because PostThreadMessageA takes the mutex itself.
  if (hwnd == nullptr) return PostThreadMessageA(GetCurrentThreadId(), message, wParam, lParam);
  // The order of these two declarations matters: locals are destroyed in reverse, so swapping them
  // would wake waiters with the mutex still held.
  platform::kernel::DeferredWakeups wakeups;  // given after the lock below is released
  std::lock_guard lock(platform::kernel::kernelMutex());
  auto window = platform::kernel::findWindow(hwnd);
  MessageQueue* queue = window ? platform::kernel::queueOfThread(window->threadId) : nullptr;
  if (queue == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  post(*queue, hwnd, message, wParam, lParam, wakeups);
  return TRUE;
}

// No queue is created for the target, so that thread must already have made one, for example by
// calling PeekMessageA.
BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  platform::kernel::DeferredWakeups wakeups;  // given after the lock below is released
  std::lock_guard lock(platform::kernel::kernelMutex());
  MessageQueue* queue = platform::kernel::queueOfThread(threadId);
  if (queue == nullptr) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  post(*queue, nullptr, message, wParam, lParam, wakeups);
  return TRUE;
}

// The quit is a flag and not a queued message, so a second call before it is taken just replaces
// the exit code.
void PostQuitMessage(int exitCode) {
  std::lock_guard lock(platform::kernel::kernelMutex());
  MessageQueue* queue = platform::kernel::currentQueue(true);
  queue->quitPending = true;
  // Widened with its sign, so that an exit code of -1 casts back to -1.
  queue->quitCode = static_cast<WPARAM>(static_cast<LONG_PTR>(exitCode));
  queue->wakeWaiters();
}

// Returns TRUE for a message, FALSE for WM_QUIT and -1 for bad arguments, so a loop that tests
// only for non-zero keeps running on errors.
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  KernelLock lock(platform::kernel::kernelMutex());
  if (msg == nullptr || !validFilterWindow(hwnd)) {
    SetLastError(msg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  MessageQueue* queue = platform::kernel::currentQueue(true);
  if (takeMessage(*queue, msg, hwnd, filterMin, filterMax, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
  // Attached under the same lock that covered the failed attempt, so a message cannot slip in
  // unnoticed between the two.
  const auto waiter = std::make_shared<platform::kernel::Waiter>();
  queue->addWaiter(waiter);
  {
    // A wakeup does not promise a matching message, so the filter is tried again each time. The
    // scope ends the wait before the waiter is detached.
    platform::kernel::StoppableWait wait(lock, waiter);
    while (!takeMessage(*queue, msg, hwnd, filterMin, filterMax, true)) wait.wait();
  }
  queue->removeWaiter(waiter.get());
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

// Does not wait for messages, and reports WM_QUIT with TRUE like any other message, unlike
// GetMessageA.
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  std::lock_guard lock(platform::kernel::kernelMutex());
  if (msg == nullptr || !validFilterWindow(hwnd)) {
    SetLastError(msg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  MessageQueue* queue = platform::kernel::currentQueue(true);
  return takeMessage(*queue, msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

// No character messages are generated from key messages.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  WNDPROC proc = nullptr;
  {
    std::lock_guard lock(platform::kernel::kernelMutex());
    auto window = platform::kernel::findWindow(msg->hwnd);
    if (!window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (window->threadId != GetCurrentThreadId()) {
      SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
      return 0;
    }
    // Read under the lock but called after its release, so the handler may post messages or
    // destroy the window.
    proc = window->proc;
  }
  return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask,
                                  DWORD flags) {
  const bool waitAll = (flags & MWMO_WAITALL) != 0;
  // One handle fewer than the usual maximum is allowed, because the message queue takes a place of
  // its own in the result, after the handles.
  if (count >= MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<platform::kernel::KernelObject>> objects;
  KernelLock lock(platform::kernel::kernelMutex());
  if (!platform::kernel::resolveHandles(count, handles, waitAll, objects)) return WAIT_FAILED;
  MessageQueue* queue = platform::kernel::currentQueue(true);
  return platform::kernel::waitLocked(lock, objects, waitAll, milliseconds, queue, wakeMask);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
  return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

namespace {

// Tells an empty queue, a message removed into the caller's MSG, and a WM_QUIT that was seen but
// left queued apart.
enum class Taken { none, message, quit };

// Takes the calling thread's next message, but leaves WM_QUIT (a quit or a terminate request)
// queued as it is, for the thread's own loop.
Taken takeUnlessQuit(MSG* msg) {
  std::lock_guard lock(platform::kernel::kernelMutex());
  MessageQueue* queue = platform::kernel::currentQueue(true);
  // Peeks first to learn the kind. The lock is held across both calls, so the second removes the
  // very message the first one showed.
  if (!takeMessage(*queue, msg, nullptr, 0, 0, false)) return Taken::none;
  if (msg->message == WM_QUIT) return Taken::quit;
  takeMessage(*queue, msg, nullptr, 0, 0, true);
  return Taken::message;
}

}  // namespace

// Waits for the handle while dispatching the thread's messages. A WM_QUIT ends the wait with FALSE
// and stays queued, so that the caller's own loop ends as well.
BOOL AtlWaitWithMessageLoop(HANDLE handle) {
  for (;;) {
    const DWORD result = MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT);
    if (result == WAIT_OBJECT_0) return TRUE;
    // With one handle, index 1 stands for the message queue; every other result, including an
    // abandoned mutex, ends the wait.
    if (result != WAIT_OBJECT_0 + 1) return FALSE;
    MSG msg;
    for (;;) {
      const Taken taken = takeUnlessQuit(&msg);
      if (taken == Taken::quit) return FALSE;
      if (taken == Taken::none) break;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      // Checked after each message, so a steady stream of them cannot delay the return. The wait
      // may consume the signal, as with an auto-reset event, so success has to be returned at
      // once.
      if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) return TRUE;
    }
  }
}
