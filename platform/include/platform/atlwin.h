// ATL's window classes, as far as the system uses them: CWindow (a window handle with member
// forms of the window calls), CWindowImpl<T> (a C++ object that creates a window and gets its
// messages through its message map) and the message-map declarations.
//
// A CWindowImpl window belongs to the thread that called Create; its messages are dispatched
// to ProcessWindowMessage on that thread only. Differences from ATL:
// - No thunks: the object is found through the window's GWLP_USERDATA, which CWindowImpl
//   windows therefore reserve for themselves.
// - Create takes the rectangle as a RECT pointer or reference and the menu as an HMENU
//   (there are no _U_RECT / _U_MENUorID wrappers); every window is message-only (window.h).
// - No superclassing (DECLARE_WND_SUPERCLASS) and no subclassing of existing windows.
#pragma once

#include <cstddef>
#include <cstdio>
#include <mutex>

#include "platform/window.h"

// Message-map declarations (BEGIN_MSG_MAP ... END_MSG_MAP) define ProcessWindowMessage in the
// class; handlers have the form LRESULT handler(UINT msg, WPARAM, LPARAM, BOOL& handled).
#define BEGIN_MSG_MAP(theClass)                                                                           \
 public:                                                                                                  \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,         \
                            DWORD dwMsgMapID = 0) override {                                              \
    BOOL bHandled = TRUE;                                                                                 \
    (void)hWnd;                                                                                           \
    (void)uMsg;                                                                                           \
    (void)wParam;                                                                                         \
    (void)lParam;                                                                                         \
    (void)lResult;                                                                                        \
    (void)bHandled;                                                                                       \
    switch (dwMsgMapID) {                                                                                 \
      case 0:

#define MESSAGE_HANDLER(msg, func)                     \
  if (uMsg == (msg)) {                                 \
    bHandled = TRUE;                                   \
    lResult = func(uMsg, wParam, lParam, bHandled);    \
    if (bHandled) return TRUE;                         \
  }

// The unsigned distance form keeps a range that starts at 0 free of always-true compares.
#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func)                                                 \
  if (static_cast<UINT>(uMsg - (msgFirst)) <= static_cast<UINT>((msgLast) - (msgFirst))) {             \
    bHandled = TRUE;                                                                                   \
    lResult = func(uMsg, wParam, lParam, bHandled);                                                    \
    if (bHandled) return TRUE;                                                                         \
  }

#define ALT_MSG_MAP(msgMapID) \
  break;                      \
  case msgMapID:

#define END_MSG_MAP() \
  break;              \
  default:            \
    break;            \
    }                 \
    return FALSE;     \
    }

// The window class of a CWindowImpl type; null gives an automatic name "ATL:<address>".
#define DECLARE_WND_CLASS(WndClassName)          \
  static ::CWndClassInfo& GetWndClassInfo() {    \
    static ::CWndClassInfo wc(WndClassName);     \
    return wc;                                   \
  }

class CMessageMap {
 public:
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID) = 0;

 protected:
  ~CMessageMap() = default;
};

class CWindow {
 public:
  static constexpr RECT rcDefault{CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

  HWND m_hWnd = nullptr;

  CWindow(HWND hWnd = nullptr) : m_hWnd(hWnd) {}
  operator HWND() const { return m_hWnd; }
  void Attach(HWND hWnd) { m_hWnd = hWnd; }
  HWND Detach() {
    HWND h = m_hWnd;
    m_hWnd = nullptr;
    return h;
  }
  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
  BOOL DestroyWindow() {
    if (!::DestroyWindow(m_hWnd)) return FALSE;
    m_hWnd = nullptr;
    return TRUE;
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
  }
  DWORD GetWindowThreadID() const { return ::GetWindowThreadProcessId(m_hWnd, nullptr); }
};

template <DWORD t_dwStyle = 0, DWORD t_dwExStyle = 0>
class CWinTraits {
 public:
  static DWORD GetWndStyle(DWORD dwStyle) { return dwStyle == 0 ? t_dwStyle : dwStyle; }
  static DWORD GetWndExStyle(DWORD dwExStyle) { return dwExStyle == 0 ? t_dwExStyle : dwExStyle; }
};
using CControlWinTraits = CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0>;
using CNullTraits = CWinTraits<0, 0>;

// Registers its class once per process, on first use, from whichever thread comes first.
class CWndClassInfo {
 public:
  explicit CWndClassInfo(LPCSTR name) {
    if (name != nullptr) {
      std::snprintf(m_szName, sizeof m_szName, "%s", name);
    } else {
      std::snprintf(m_szName, sizeof m_szName, "ATL:%p", static_cast<void*>(this));
    }
  }
  CWndClassInfo(const CWndClassInfo&) = delete;
  CWndClassInfo& operator=(const CWndClassInfo&) = delete;

  ATOM Register(WNDPROC proc) {
    std::call_once(m_once, [&] {
      WNDCLASSEXA wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = proc;
      wc.lpszClassName = m_szName;
      m_atom = ::RegisterClassExA(&wc);
    });
    return m_atom;
  }
  LPCSTR GetName() const { return m_szName; }

 private:
  char m_szName[128];
  ATOM m_atom = 0;
  std::once_flag m_once;
};

namespace platform::atl {
// The object whose Create is running on this thread, picked up by its first message.
inline thread_local void* t_creatingWindow = nullptr;

// Rectangle argument of Create: null, a pointer or a reference (ATL's _U_RECT).
struct RectArg {
  const RECT* rect;
  RectArg(std::nullptr_t = nullptr) : rect(nullptr) {}
  RectArg(const RECT* r) : rect(r) {}
  RectArg(const RECT& r) : rect(&r) {}
};
}  // namespace platform::atl

template <class TBase = CWindow>
class CWindowImplRoot : public TBase, public CMessageMap {
 public:
  const MSG* m_pCurrentMsg = nullptr;
  DWORD m_dwState = 0;
  enum { WINSTATE_DESTROYED = 0x1 };

  const MSG* GetCurrentMessage() const { return m_pCurrentMsg; }

 protected:
  ~CWindowImplRoot() = default;
};

template <class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImplBaseT : public CWindowImplRoot<TBase> {
 public:
  WNDPROC m_pfnSuperWindowProc = ::DefWindowProcA;

  virtual WNDPROC GetWindowProc() { return WindowProc; }
  virtual void OnFinalMessage(HWND) {}

  LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::CallWindowProcA(m_pfnSuperWindowProc, this->m_hWnd, uMsg, wParam, lParam);
  }

  // The class procedure of every CWindowImpl window: binds the window to the object that
  // is creating it on this thread, then hands over to the object's own procedure.
  static LRESULT StartWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<CWindowImplBaseT*>(platform::atl::t_creatingWindow);
    if (self == nullptr) return ::DefWindowProcA(hWnd, uMsg, wParam, lParam);
    platform::atl::t_creatingWindow = nullptr;
    self->m_hWnd = hWnd;
    ::SetWindowLongPtrA(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    WNDPROC proc = self->GetWindowProc();
    ::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    return proc(hWnd, uMsg, wParam, lParam);
  }

  static LRESULT WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CWindowImplBaseT*>(::GetWindowLongPtrA(hWnd, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcA(hWnd, uMsg, wParam, lParam);
    MSG msg{hWnd, uMsg, wParam, lParam, 0, {0, 0}};
    const MSG* previous = self->m_pCurrentMsg;
    self->m_pCurrentMsg = &msg;
    LRESULT result = 0;
    const BOOL handled = self->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, result, 0);
    self->m_pCurrentMsg = previous;
    if (!handled) result = self->DefWindowProc(uMsg, wParam, lParam);
    if (uMsg == WM_NCDESTROY) self->m_dwState |= CWindowImplRoot<TBase>::WINSTATE_DESTROYED;
    // The final message is delivered once the outermost message of the window is done, so
    // OnFinalMessage may delete the object.
    if ((self->m_dwState & CWindowImplRoot<TBase>::WINSTATE_DESTROYED) && previous == nullptr) {
      HWND h = self->m_hWnd;
      self->m_hWnd = nullptr;
      self->m_dwState &= ~static_cast<DWORD>(CWindowImplRoot<TBase>::WINSTATE_DESTROYED);
      self->OnFinalMessage(h);
    }
    return result;
  }

  HWND Create(HWND hWndParent, platform::atl::RectArg rect, LPCSTR szWindowName, DWORD dwStyle, DWORD dwExStyle,
              HMENU hMenu, ATOM atom, LPVOID lpCreateParam) {
    if (atom == 0) return nullptr;
    const RECT r = rect.rect != nullptr ? *rect.rect : CWindow::rcDefault;
    platform::atl::t_creatingWindow = this;
    // Unsigned, as the sizes wrap for rcDefault: 0 - CW_USEDEFAULT is CW_USEDEFAULT again.
    const auto width = static_cast<int>(static_cast<UINT>(r.right) - static_cast<UINT>(r.left));
    const auto height = static_cast<int>(static_cast<UINT>(r.bottom) - static_cast<UINT>(r.top));
    HWND hWnd = ::CreateWindowExA(dwExStyle, MAKEINTATOM(atom), szWindowName, dwStyle, r.left, r.top, width, height,
                                  hWndParent, hMenu, nullptr, lpCreateParam);
    platform::atl::t_creatingWindow = nullptr;
    return hWnd;
  }

 protected:
  ~CWindowImplBaseT() = default;
};

template <class T, class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImpl : public CWindowImplBaseT<TBase, TWinTraits> {
 public:
  DECLARE_WND_CLASS(nullptr)

  HWND Create(HWND hWndParent, platform::atl::RectArg rect = nullptr, LPCSTR szWindowName = nullptr,
              DWORD dwStyle = 0, DWORD dwExStyle = 0, HMENU hMenu = nullptr, LPVOID lpCreateParam = nullptr) {
    const ATOM atom = T::GetWndClassInfo().Register(CWindowImplBaseT<TBase, TWinTraits>::StartWindowProc);
    return CWindowImplBaseT<TBase, TWinTraits>::Create(hWndParent, rect, szWindowName,
                                                       TWinTraits::GetWndStyle(dwStyle),
                                                       TWinTraits::GetWndExStyle(dwExStyle), hMenu, atom,
                                                       lpCreateParam);
  }

 protected:
  ~CWindowImpl() = default;
};
