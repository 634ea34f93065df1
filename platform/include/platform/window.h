// Message queues and hidden windows: the means by which threads of the system hand each
// other work (post a message to a thread's window, the thread's message loop dispatches it
// to the window procedure), and the waits that keep dispatching while they block.
//
// Each thread gets its queue on its first PeekMessageA, GetMessageA, MsgWaitForMultipleObjects,
// PostQuitMessage or CreateWindowExA; a window belongs to the thread that created it and is
// served by that thread's queue. Posted messages of one queue arrive in posting order. When
// a thread ends, its queue and its remaining windows are gone (without WM_DESTROY).
//
// Differences from Windows (docs/platform/threads-and-messages.md):
// - Every window is hidden and message-only, whatever its style and parent; there is no
//   painting, input, focus, timers or window geometry. Only WM_CREATE, WM_DESTROY and
//   WM_NCDESTROY are sent by the system (no WM_NCCREATE and the like).
// - There is no SendMessage; threads hand work over by posting.
// - MsgWaitForMultipleObjects reports input whenever a message of the wake mask is queued,
//   not only input that arrived since the queue was last looked at (as MWMO_INPUTAVAILABLE
//   does on Windows), so a wait never sleeps over a queued message. With waitAll it returns
//   when every object is signalled or input is queued.
// - Window classes are process-wide and found by name (case-insensitive ASCII) or atom;
//   the module handle does not take part.
#pragma once

#include "platform/sync.h"
#include "platform/types.h"

struct HMENU__;
using HMENU = HMENU__*;
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;

struct POINT {
  LONG x;
  LONG y;
};
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;  // GetTickCount when posted
  POINT pt;    // always 0, 0
};
using LPMSG = MSG*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};
struct WNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
};

// lParam of WM_CREATE.
struct CREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};
using LPCREATESTRUCTA = CREATESTRUCTA*;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr DWORD WS_EX_LEFT = 0x00000000;
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

inline HWND const HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3));

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;

inline constexpr DWORD QS_KEY = 0x0001;
inline constexpr DWORD QS_MOUSEMOVE = 0x0002;
inline constexpr DWORD QS_MOUSEBUTTON = 0x0004;
inline constexpr DWORD QS_POSTMESSAGE = 0x0008;
inline constexpr DWORD QS_TIMER = 0x0010;
inline constexpr DWORD QS_PAINT = 0x0020;
inline constexpr DWORD QS_SENDMESSAGE = 0x0040;
inline constexpr DWORD QS_HOTKEY = 0x0080;
inline constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
inline constexpr DWORD QS_RAWINPUT = 0x0400;
inline constexpr DWORD QS_ALLINPUT = 0x04FF;

inline constexpr DWORD MWMO_WAITALL = 0x0001;
inline constexpr DWORD MWMO_ALERTABLE = 0x0002;
inline constexpr DWORD MWMO_INPUTAVAILABLE = 0x0004;

inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_USERDATA = -21;

// Window-manager error codes not in hresult.h.
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_WINDOW_OF_OTHER_THREAD = 1408;
inline constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
inline constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
inline constexpr DWORD ERROR_INVALID_INDEX = 1413;
inline constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;

// A class name may also be an atom (MAKEINTATOM). 0 on failure: ERROR_CLASS_ALREADY_EXISTS,
// ERROR_INVALID_PARAMETER (no name, no procedure, wrong cbSize).
ATOM RegisterClassA(const WNDCLASSA* wc);
ATOM RegisterClassExA(const WNDCLASSEXA* wc);
// Fails with ERROR_CLASS_HAS_WINDOWS while windows of the class exist.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
inline LPCSTR MAKEINTATOM(ATOM atom) { return reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(atom)); }

// Creates a window of the calling thread and sends it WM_CREATE (lParam: CREATESTRUCTA*);
// a WM_CREATE result of -1 destroys it again and the call fails. `parent` may be null,
// HWND_MESSAGE or a live window. Null on failure (ERROR_CANNOT_FIND_WND_CLASS,
// ERROR_INVALID_WINDOW_HANDLE for a dead parent).
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Only the owning thread may destroy a window (ERROR_ACCESS_DENIED otherwise). Sends
// WM_DESTROY and WM_NCDESTROY, then drops the window's queued messages.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// WM_CLOSE destroys the window; every other message gives 0.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The owning thread's id (0 for a dead window); *processId gets the process id.
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);
// GWLP_USERDATA, GWLP_WNDPROC and GWLP_HINSTANCE; other indexes fail with ERROR_INVALID_INDEX.
// Set returns the previous value.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);

// To the owning thread's queue; a dead window fails with ERROR_INVALID_WINDOW_HANDLE.
// A null hwnd posts to the calling thread, as PostThreadMessageA.
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Fails with ERROR_INVALID_THREAD_ID when that thread has no queue (yet, or any more).
BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// WM_QUIT (wParam = exitCode) follows once the queue holds no other posted message.
void PostQuitMessage(int exitCode);

// Filters: hwnd null takes every message of the thread, (HWND)-1 only thread messages
// (hwnd null), a window only that window's; min = max = 0 takes every number, otherwise
// min..max, and WM_QUIT always passes the number filter.
// GetMessageA waits; returns 0 for WM_QUIT, -1 for a bad filter window or null msg.
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// There are no keyboard messages to translate: returns FALSE.
BOOL TranslateMessage(const MSG* msg);
// Calls the procedure of msg->hwnd, which must be a window of the calling thread; a thread
// message (hwnd null) is not dispatched (returns 0).
LRESULT DispatchMessageA(const MSG* msg);

// As WaitForMultipleObjects, plus WAIT_OBJECT_0 + count when the calling thread's queue
// holds a message of `wakeMask` (QS_POSTMESSAGE, QS_ALLPOSTMESSAGE, QS_ALLINPUT; the other
// kinds of input never occur). count may be 0 (handles may then be null); at most
// MAXIMUM_WAIT_OBJECTS - 1.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask);
// MWMO_WAITALL as waitAll; MWMO_INPUTAVAILABLE is what every wait does here; MWMO_ALERTABLE
// is ignored (no APCs).
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask,
                                  DWORD flags);

// Waits for `handle` while dispatching every message of the calling thread, testing the
// handle after each; TRUE once signalled, FALSE when the wait fails or a WM_QUIT is next.
// Differs from ATL, which consumes WM_QUIT: the quit (or the terminate request of
// TerminateThread) stays queued for the thread's own loop, which must see it to end.
BOOL AtlWaitWithMessageLoop(HANDLE handle);
