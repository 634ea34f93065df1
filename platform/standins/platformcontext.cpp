// Stand-in of the platform-context library "j6cputax.dll". A context names the process and
// the thread that asked for it; attaching binds the calling thread to it and detaching
// unbinds it. Successful attaches and detaches are counted for tests
// (QvxStandin_PlatformContextCounts). Its DllMain appends "attach"/"detach" lines to the file
// named by QVX_STANDIN_DLLMAIN_LOG, when set, so tests can see the loader's notifications.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "common.h"
#include "platform/hresult.h"
#include "platform/makerlibs.h"

namespace {

constexpr DWORD kMagic = 0x43585651;  // "QVXC"

struct Context {
  DWORD magic;
  DWORD process;
  DWORD thread;
  DWORD reserved;
};
static_assert(sizeof(Context) == J6P_CONTEXT_BYTES);

std::atomic<LONG> g_attaches{0};
std::atomic<LONG> g_detaches{0};
thread_local int t_attached = 0;

bool valid(const void* p, Context& c) {
  if (!p) return false;
  std::memcpy(&c, p, sizeof c);
  return c.magic == kMagic && c.process == static_cast<DWORD>(::getpid());
}

}  // namespace

extern "C" {

HRESULT J6P_GetPlatformContextOfCurrentThread(void* context) {
  if (!context) return E_POINTER;
  const Context c{kMagic, static_cast<DWORD>(::getpid()), static_cast<DWORD>(standin::threadId()), 0};
  std::memcpy(context, &c, sizeof c);
  return S_OK;
}

HRESULT J6P_AttachCurrentThreadToPlatformContext(const void* context) {
  Context c{};
  if (!valid(context, c)) return E_INVALIDARG;
  ++t_attached;
  ++g_attaches;
  return S_OK;
}

HRESULT J6P_DetachCurrentThreadFromPlatformContext(const void* context) {
  Context c{};
  if (!valid(context, c)) return E_INVALIDARG;
  if (t_attached == 0) return E_UNEXPECTED;
  --t_attached;
  ++g_detaches;
  return S_OK;
}

BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (const char* log = std::getenv("QVX_STANDIN_DLLMAIN_LOG"); log && log[0])
    standin::appendToFile(log, reason == 1 ? "attach\n" : reason == 0 ? "detach\n" : "other\n");
  return TRUE;
}

void QvxStandin_PlatformContextCounts(LONG* attaches, LONG* detaches) {
  if (attaches) *attaches = g_attaches.load();
  if (detaches) *detaches = g_detaches.load();
}

}  // extern "C"
