// Apartments, calls between them, message filters, the free-threaded marshaler and the global
// interface table. The class registry is in com_runtime_classes.cpp.
//
// A call into another thread's STA is a Call record on the caller's stack, entered in the
// apartment's pending table under a fresh id; the id is posted to the apartment's hidden
// window, so whatever loop the owner runs (GetMessage, AtlWaitWithMessageLoop, or this file's
// outgoing wait) dispatches it. Whoever takes the id out of the table - the dispatch or the
// apartment's teardown - answers the call and sets its event; the caller never frees a
// record that is still in the table. Causality ids follow a logical call chain across
// threads, so a callback into a waiting thread is told apart (CALLTYPE_NESTED) from an
// unrelated call that arrives meanwhile (CALLTYPE_TOPLEVEL_CALLPENDING). A call also carries the
// threads that wait for it through the chain of nested calls, so a callee knows every thread
// that would wait for ever if it waited for one of them.
#include "platform/com_runtime.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "com_runtime_internal.h"
#include "platform/apartment_proxy.h"
#include "platform/com_module.h"
#include "platform/storage.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "platform/wintime.h"

namespace platform::com {

// Our own window class: any number of the private range serves.
inline constexpr UINT kCallMessage = WM_USER + 0x0C0;
inline constexpr char kWindowClass[] = "QvxComApartmentWindow";

struct Call {
  enum class Kind { invoke, release };
  Kind kind = Kind::invoke;
  ApartmentStub* stub = nullptr;  // invoke: kept alive by the waiting caller's reference
  WORD method = 0;
  HRESULT (*thunk)(void*, void*) = nullptr;
  void* context = nullptr;
  std::uint64_t causality = 0;
  DWORD callerThread = 0;
  // The caller and the threads waiting for it; on the caller's stack, read while the call runs.
  const std::vector<DWORD>* waiters = nullptr;
  HANDLE done = nullptr;
  // Written by the answering thread before it sets `done`.
  DWORD answer = SERVERCALL_ISHANDLED;
  HRESULT result = S_OK;
  IUnknown* releaseTarget = nullptr;  // release: the reference to drop on the owner thread
};

namespace {

struct ThreadState {
  int initCount = 0;
  std::shared_ptr<Apartment> apartment;
  IMessageFilter* filter = nullptr;
  struct Served {
    std::uint64_t causality;
    std::size_t waitersBefore;  // the size of `waiters` before this call's were added
  };
  std::vector<Served> serving;          // the incoming calls being run, innermost last
  // The threads that wait for one of the calls being run, directly or through nested calls.
  // An outer call cannot return before the inner ones, so its waiters wait for those too.
  std::vector<DWORD> waiters;
  std::vector<std::uint64_t> outgoing;  // causalities of the outgoing calls waited for
  // The threads waiting for the incoming call the thread's message filter decides on, or null.
  const std::vector<DWORD>* deciding = nullptr;
  // Auto-reset answer events, one per depth of nested outgoing calls: a call's answer sets
  // its event once and the caller's wait consumes it, so each serves the next call.
  std::vector<UniqueHandle> answerEvents;
  ~ThreadState();
};
thread_local ThreadState t_com;
// The id of the STA the thread is in, 0 outside one. Trivially destructible, unlike t_com, so
// stubs released by other thread-locals at thread exit can still read it.
thread_local std::uint64_t t_staId = 0;

struct Runtime {
  std::mutex mtaMutex;
  std::shared_ptr<Apartment> mta;  // guarded by mtaMutex
  int mtaMembers = 0;              // guarded by mtaMutex
  std::atomic<std::uint64_t> nextCausality{1};
  std::atomic<std::uint64_t> nextStaId{1};

  // Shared for look-ups: many worker threads fetch their callbacks from the table at once, one
  // look-up per call they hand on; only registrations and revocations take it alone.
  std::shared_mutex gitMutex;
  struct Entry {
    void* direct = nullptr;  // free-threaded or MTA interface; its reference
    std::shared_ptr<ApartmentStub> stub;
    ~Entry() {
      if (direct) static_cast<IUnknown*>(direct)->Release();
    }
  };
  std::unordered_map<DWORD, std::shared_ptr<Entry>> git;  // guarded by gitMutex
  DWORD nextCookie = 0x100;                                // guarded by gitMutex

  std::mutex proxyMutex;
  std::map<IID, ApartmentProxyFactory> proxies;  // guarded by proxyMutex

  // For each thread waiting on outgoing calls, the threads of the apartments they went to,
  // innermost last (a wait serves calls, which may call out again).
  std::mutex callWaitsMutex;
  std::unordered_map<DWORD, std::vector<DWORD>> callWaits;  // guarded by callWaitsMutex
};

Runtime& runtime() {
  static Runtime* r = new Runtime;  // never destroyed: threads may outlive static destruction
  return *r;
}

// The calling thread waits on an outgoing call into the apartment of thread `callee` while it
// lives.
class CallWaitScope {
 public:
  explicit CallWaitScope(DWORD callee) : m_caller(GetCurrentThreadId()) {
    Runtime& r = runtime();
    std::lock_guard lock(r.callWaitsMutex);
    r.callWaits[m_caller].push_back(callee);
  }
  ~CallWaitScope() {
    Runtime& r = runtime();
    std::lock_guard lock(r.callWaitsMutex);
    const auto it = r.callWaits.find(m_caller);
    if (it == r.callWaits.end()) return;
    it->second.pop_back();
    if (it->second.empty()) r.callWaits.erase(it);
  }
  CallWaitScope(const CallWaitScope&) = delete;
  CallWaitScope& operator=(const CallWaitScope&) = delete;

 private:
  DWORD m_caller;
};

void complete(Call& call, HRESULT result) {
  call.result = result;
  HANDLE done = call.done;  // the record may be gone once the event is set
  SetEvent(done);
}

// Answers or drops what was still queued for a dead apartment.
void answerAbandoned(std::unordered_map<std::uint64_t, Call*>& pending, bool release) {
  for (auto& [id, call] : pending) {
    if (call->kind == Call::Kind::invoke) {
      complete(*call, RPC_E_DISCONNECTED);
    } else {
      if (release) call->releaseTarget->Release();
      delete call;
    }
  }
}

// Ends an STA. With `release` (CoUninitialize) what it held is released on this thread; at
// thread exit nothing is, as other thread-local state may already be gone.
void endSta(ThreadState& t, bool release) {
  std::shared_ptr<Apartment> apt = t.apartment;
  std::unordered_map<std::uint64_t, Call*> pending;
  std::vector<void*> targets;
  {
    std::lock_guard lock(apt->mutex);
    apt->alive = false;
    pending.swap(apt->pending);
    for (ApartmentStub* stub : apt->stubs)
      if (void* target = stub->detachLocked()) targets.push_back(target);
  }
  answerAbandoned(pending, release);
  if (release) {
    for (void* target : targets) static_cast<IUnknown*>(target)->Release();
    if (IMessageFilter* filter = std::exchange(t.filter, nullptr)) filter->Release();
    revokeClassesOfApartment(apt.get());
    DestroyWindow(apt->hwnd);
  }
  CloseHandle(apt->incoming);
}

void leaveMta() {
  Runtime& r = runtime();
  std::lock_guard lock(r.mtaMutex);
  if (--r.mtaMembers == 0) r.mta.reset();
}

// A thread that ends without CoUninitialize: its apartment ends without releasing anything.
void endWithoutUninitialize(ThreadState& t) {
  if (t.initCount == 0) return;
  if (t.apartment->sta)
    endSta(t, false);
  else
    leaveMta();
  t.initCount = 0;
  t_staId = 0;
}

ThreadState::~ThreadState() { endWithoutUninitialize(*this); }

void dispatchCall(std::uint64_t id);

LRESULT apartmentWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kCallMessage) {
    dispatchCall(static_cast<std::uint64_t>(lParam));
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

bool registerWindowClass() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = apartmentWindowProc;
    wc.lpszClassName = kWindowClass;
    return RegisterClassA(&wc) != 0;
  }();
  return registered;
}

HRESULT enterSta(ThreadState& t) {
  if (!registerWindowClass()) return E_OUTOFMEMORY;
  auto apt = std::make_shared<Apartment>();
  apt->sta = true;
  apt->id = runtime().nextStaId.fetch_add(1, std::memory_order_relaxed);
  apt->threadId = GetCurrentThreadId();
  apt->incoming = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (apt->incoming == nullptr) return E_OUTOFMEMORY;
  apt->hwnd = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (apt->hwnd == nullptr) {
    CloseHandle(apt->incoming);
    return E_OUTOFMEMORY;
  }
  t_staId = apt->id;
  t.apartment = std::move(apt);
  return S_OK;
}

void enterMta(ThreadState& t) {
  Runtime& r = runtime();
  std::lock_guard lock(r.mtaMutex);
  if (!r.mta) r.mta = std::make_shared<Apartment>();
  ++r.mtaMembers;
  t.apartment = r.mta;
}

bool inSta(const ThreadState& t) { return t.initCount > 0 && t.apartment->sta; }

// Runs the calls queued for the thread's STA's window; leaves every other message queued. The
// window is the runtime's own, so its messages go straight to what its procedure would do. A
// call run here may leave the apartment: the pump then stops, as the apartment's teardown has
// answered what was queued for it, and holds the apartment until then.
void pumpIncoming(ThreadState& t) {
  const std::shared_ptr<Apartment> apt = t.apartment;
  MSG msg;
  while (t.apartment == apt && PeekMessageA(&msg, apt->hwnd, kCallMessage, kCallMessage, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {  // not ours: put it back for the thread's own loop
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // The wait that woke this pump took the one signal of every call queued so far: a wait
    // inside the call run now must still wake for those behind it, or they wait for its end.
    MSG next;
    if (PeekMessageA(&next, apt->hwnd, kCallMessage, kCallMessage, PM_NOREMOVE)) SetEvent(apt->incoming);
    dispatchCall(static_cast<std::uint64_t>(msg.lParam));
  }
}

void dispatchCall(std::uint64_t id) {
  ThreadState& t = t_com;
  if (!inSta(t)) return;
  const std::shared_ptr<Apartment> apt = t.apartment;
  Call* call = nullptr;
  {
    std::lock_guard lock(apt->mutex);
    auto it = apt->pending.find(id);
    if (it == apt->pending.end()) return;  // answered by a teardown already
    call = it->second;
    apt->pending.erase(it);
  }
  if (call->kind == Call::Kind::release) {
    call->releaseTarget->Release();
    delete call;
    return;
  }
  void* target = call->stub->target();
  if (target == nullptr) return complete(*call, RPC_E_DISCONNECTED);

  if (t.filter != nullptr) {
    DWORD callType = CALLTYPE_TOPLEVEL;
    if (!t.outgoing.empty())
      callType = std::find(t.outgoing.begin(), t.outgoing.end(), call->causality) != t.outgoing.end()
                     ? CALLTYPE_NESTED
                     : CALLTYPE_TOPLEVEL_CALLPENDING;
    INTERFACEINFO info{static_cast<IUnknown*>(target), call->stub->iid(), call->method};
    const std::vector<DWORD>* outer = std::exchange(t.deciding, call->waiters);
    const DWORD answer = t.filter->HandleInComingCall(callType, call->callerThread, GetTickCount(), &info);
    t.deciding = outer;
    if (answer == SERVERCALL_REJECTED || answer == SERVERCALL_RETRYLATER) {
      call->answer = answer;
      return complete(*call, S_OK);
    }
  }
  t.serving.push_back({call->causality, t.waiters.size()});
  t.waiters.insert(t.waiters.end(), call->waiters->begin(), call->waiters->end());
  HRESULT hr = E_FAIL;
  try {
    hr = call->thunk(target, call->context);
  } catch (...) {
    hr = RPC_E_SERVERFAULT;  // an exception never crosses to the caller's thread
  }
  // A call that left the apartment (its last CoUninitialize) emptied the list with it; the
  // calls it served since then have taken theirs out again.
  if (!t.serving.empty()) {
    t.waiters.resize(t.serving.back().waitersBefore);
    t.serving.pop_back();
  }
  complete(*call, hr);
}

// Enters `call` in the apartment's table and posts its id. RPC_E_DISCONNECTED when the
// apartment is gone; S_OK when the call will be answered.
HRESULT postCall(Apartment& apt, Call& call) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(apt.mutex);
    if (!apt.alive) return RPC_E_DISCONNECTED;
    id = apt.nextCallId++;
    apt.pending.emplace(id, &call);
  }
  if (!PostMessageA(apt.hwnd, kCallMessage, 0, static_cast<LPARAM>(id))) {
    std::lock_guard lock(apt.mutex);
    if (apt.pending.erase(id) > 0) return RPC_E_DISCONNECTED;  // its thread is gone
    return S_OK;  // the teardown took it and answers it
  }
  SetEvent(apt.incoming);
  return S_OK;
}

// The answer event of the calling thread's next outgoing call, or null.
HANDLE answerEvent(ThreadState& t) {
  const std::size_t depth = t.outgoing.size();
  while (t.answerEvents.size() <= depth) {
    UniqueHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!event) return nullptr;
    t.answerEvents.push_back(std::move(event));
  }
  return t.answerEvents[depth].get();
}

// A pause before a retry; an STA keeps serving incoming calls.
void pauseServing(ThreadState& t, DWORD milliseconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= milliseconds) return;
    if (!inSta(t)) {  // also when a call served here left the apartment
      Sleep(milliseconds - elapsed);
      return;
    }
    if (WaitForSingleObject(t.apartment->incoming, milliseconds - elapsed) == WAIT_OBJECT_0) pumpIncoming(t);
  }
}

// Waits for one of `handles` (a WaitForMultipleObjects result) while serving the STA's calls.
// A call served meanwhile may leave the apartment and enter another: each round serves the
// apartment the thread is in then, and outside one the wait goes on without serving.
DWORD waitServing(ThreadState& t, DWORD count, const HANDLE* handles, DWORD milliseconds) {
  std::vector<HANDLE> all(handles, handles + count);
  all.push_back(nullptr);
  const DWORD start = GetTickCount();
  for (;;) {
    DWORD remaining = INFINITE;
    if (milliseconds != INFINITE) {
      const DWORD elapsed = GetTickCount() - start;
      remaining = elapsed >= milliseconds ? 0 : milliseconds - elapsed;
    }
    if (!inSta(t)) return WaitForMultipleObjects(count, handles, FALSE, remaining);
    all[count] = t.apartment->incoming;
    const DWORD r = WaitForMultipleObjects(count + 1, all.data(), FALSE, remaining);
    if (r != WAIT_OBJECT_0 + count) return r;
    pumpIncoming(t);
  }
}

// Waits for the answer; an STA serves its own incoming calls meanwhile. The entry in
// `outgoing` is this wait's own, taken out by it alone, so nested waits keep their answer events
// apart also when a call served meanwhile leaves the apartment.
void waitForAnswer(ThreadState& t, Call& call) {
  t.outgoing.push_back(call.causality);
  if (waitServing(t, 1, &call.done, INFINITE) != WAIT_OBJECT_0) WaitForSingleObject(call.done, INFINITE);
  t.outgoing.pop_back();
}

// The private id a proxy answers with itself, so the table can see through it.
inline constexpr IID kProxyIid = platform::makeGuid("5C1C7D0E-3A57-4E55-9D1B-6B8E0C2B7A11");

ApartmentProxyCore* proxyCoreOf(IUnknown* punk) {
  IUnknown* p = nullptr;
  if (FAILED(punk->QueryInterface(kProxyIid, reinterpret_cast<void**>(&p))) || p == nullptr) return nullptr;
  auto* core = dynamic_cast<ApartmentProxyCore*>(p);
  p->Release();  // the caller's reference to punk keeps it
  return core;
}

class UnknownProxy final : public ApartmentProxy<IUnknown> {
 public:
  using ApartmentProxy::ApartmentProxy;
};

ApartmentProxyFactory findProxy(REFIID iid) {
  Runtime& r = runtime();
  std::lock_guard lock(r.proxyMutex);
  if (r.proxies.empty()) r.proxies.emplace(IID_IUnknown, &makeApartmentProxy<UnknownProxy>);
  auto it = r.proxies.find(iid);
  return it == r.proxies.end() ? nullptr : it->second;
}

// What a thread gets for `stub` asked for riid: the object on its own thread, else a proxy.
HRESULT unmarshalStub(const std::shared_ptr<ApartmentStub>& stub, REFIID riid, void** ppv) {
  const std::shared_ptr<Apartment>& apt = stub->apartment();
  if (isOwnerThread(*apt)) {
    void* target = stub->target();
    if (target == nullptr) return RPC_E_DISCONNECTED;  // the apartment is being torn down
    return static_cast<IUnknown*>(target)->QueryInterface(riid, ppv);
  }
  {
    std::lock_guard lock(apt->mutex);
    if (!apt->alive) return RPC_E_DISCONNECTED;
  }
  ApartmentProxyFactory factory = findProxy(riid);
  if (factory == nullptr) return REGDB_E_IIDNOTREG;
  std::shared_ptr<ApartmentStub> target = stub;
  if (riid != stub->iid()) target = stub->answerFor(riid);
  if (!target) {
    // Ask the object on its own thread; the stub of the answer is made there too.
    struct Context {
      const IID* riid;
      std::shared_ptr<Apartment> apartment;
      std::shared_ptr<ApartmentStub> answer;
    } context{&riid, apt, nullptr};
    const HRESULT hr = apartmentInvoke(
        *stub, 0,
        [](void* object, void* ctx) -> HRESULT {
          auto* c = static_cast<Context*>(ctx);
          void* itf = nullptr;
          const HRESULT qi = static_cast<IUnknown*>(object)->QueryInterface(*c->riid, &itf);
          if (FAILED(qi)) return qi;
          c->answer = std::make_shared<ApartmentStub>(c->apartment, itf, *c->riid);
          return S_OK;
        },
        &context);
    if (FAILED(hr)) return hr;
    target = stub->keepAnswer(std::move(context.answer));
  }
  void* proxy = factory(std::move(target));
  if (proxy == nullptr) return E_OUTOFMEMORY;
  *ppv = proxy;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// The global interface table object: one class for both ids, one object for the process, as
// on Windows (it holds no state of its own; every creation hands out the same one).

class GlobalInterfaceTable final : public IQVXGlobalInterfaceTableMTA {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IGlobalInterfaceTable || riid == uuidof<IQVXGlobalInterfaceTableMTA>()) {
      *ppv = static_cast<IQVXGlobalInterfaceTableMTA*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Never counted: the one table lives as long as the runtime.
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(RegisterInterfaceInGlobal)(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) override;
  STDMETHOD(RevokeInterfaceFromGlobal)(DWORD dwCookie) override;
  STDMETHOD(GetInterfaceFromGlobal)(DWORD dwCookie, REFIID riid, void** ppv) override;
};

STDMETHODIMP GlobalInterfaceTable::RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) {
  if (pUnk == nullptr || pdwCookie == nullptr) return E_INVALIDARG;
  *pdwCookie = 0;
  const std::shared_ptr<Apartment> cur = currentApartment();
  if (!cur) return CO_E_NOTINITIALIZED;
  void* itf = nullptr;
  const HRESULT hr = pUnk->QueryInterface(riid, &itf);
  if (FAILED(hr)) return hr;
  auto entry = std::make_shared<Runtime::Entry>();
  auto* punk = static_cast<IUnknown*>(itf);
  if (ApartmentProxyCore* core = proxyCoreOf(punk)) {
    entry->stub = core->stub();  // a proxy registers the object it stands for
    punk->Release();
  } else if (!cur->sta || PlatformIsFreeThreaded(punk)) {
    entry->direct = itf;
  } else {
    entry->stub = std::make_shared<ApartmentStub>(cur, itf, riid);
  }
  Runtime& r = runtime();
  std::lock_guard lock(r.gitMutex);
  const DWORD cookie = r.nextCookie++;
  r.git.emplace(cookie, std::move(entry));
  *pdwCookie = cookie;
  return S_OK;
}

STDMETHODIMP GlobalInterfaceTable::RevokeInterfaceFromGlobal(DWORD dwCookie) {
  if (!currentApartment()) return CO_E_NOTINITIALIZED;
  std::shared_ptr<Runtime::Entry> entry;  // released after the lock
  Runtime& r = runtime();
  {
    std::lock_guard lock(r.gitMutex);
    auto it = r.git.find(dwCookie);
    if (it == r.git.end()) return E_INVALIDARG;
    entry = std::move(it->second);
    r.git.erase(it);
  }
  return S_OK;
}

STDMETHODIMP GlobalInterfaceTable::GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (!currentApartment()) return CO_E_NOTINITIALIZED;
  std::shared_ptr<Runtime::Entry> entry;
  Runtime& r = runtime();
  {
    std::shared_lock lock(r.gitMutex);
    auto it = r.git.find(dwCookie);
    if (it == r.git.end()) return E_INVALIDARG;
    entry = it->second;
  }
  if (entry->direct != nullptr) return static_cast<IUnknown*>(entry->direct)->QueryInterface(riid, ppv);
  return unmarshalStub(entry->stub, riid, ppv);
}

// Class object of both table classes: static, never counted.
class GlobalInterfaceTableFactory final : public IClassFactory {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    // Never destroyed, like the runtime whose table it serves.
    static GlobalInterfaceTable& table = *new GlobalInterfaceTable;
    return table.QueryInterface(riid, ppv);
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }
};

// ---------------------------------------------------------------------------------------------
// The free-threaded marshaler: an inner object whose IMarshal delegates IUnknown to its outer.

class FreeThreadedMarshaler final : public IMarshal {
 public:
  explicit FreeThreadedMarshaler(IUnknown* outer) : inner_(this), outer_(outer != nullptr ? outer : &inner_) {}
  IUnknown* innerUnknown() { return &inner_; }

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return outer_->QueryInterface(riid, ppv); }
  STDMETHOD_(ULONG, AddRef)() override { return outer_->AddRef(); }
  STDMETHOD_(ULONG, Release)() override { return outer_->Release(); }

  STDMETHOD(GetUnmarshalClass)(REFIID, void*, DWORD dwDestContext, void*, DWORD, CLSID* pCid) override {
    if (pCid == nullptr) return E_POINTER;
    *pCid = CLSID_NULL;
    if (dwDestContext != MSHCTX_INPROC) return E_NOTIMPL;
    *pCid = CLSID_InProcFreeMarshaler;
    return S_OK;
  }
  STDMETHOD(GetMarshalSizeMax)(REFIID, void*, DWORD dwDestContext, void*, DWORD, DWORD* pSize) override {
    if (pSize == nullptr) return E_POINTER;
    *pSize = 0;
    if (dwDestContext != MSHCTX_INPROC) return E_NOTIMPL;
    *pSize = sizeof(Packet);
    return S_OK;
  }
  // In process the packet is the interface pointer itself, holding a reference unless weak.
  STDMETHOD(MarshalInterface)(IStream* pStm, REFIID riid, void* pv, DWORD dwDestContext, void*,
                              DWORD mshlflags) override {
    if (pStm == nullptr || pv == nullptr) return E_INVALIDARG;
    if (dwDestContext != MSHCTX_INPROC) return E_NOTIMPL;
    Packet packet{nullptr, mshlflags};
    HRESULT hr = static_cast<IUnknown*>(pv)->QueryInterface(riid, reinterpret_cast<void**>(&packet.itf));
    if (FAILED(hr)) return hr;
    ULONG written = 0;
    hr = pStm->Write(&packet, sizeof packet, &written);
    if (FAILED(hr) || written != sizeof packet || mshlflags == MSHLFLAGS_TABLEWEAK) packet.itf->Release();
    return FAILED(hr) ? hr : (written == sizeof packet ? S_OK : STG_E_MEDIUMFULL);
  }
  STDMETHOD(UnmarshalInterface)(IStream* pStm, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    Packet packet{};
    HRESULT hr = readPacket(pStm, packet);
    if (FAILED(hr)) return hr;
    hr = packet.itf->QueryInterface(riid, ppv);
    if (packet.flags == MSHLFLAGS_NORMAL) packet.itf->Release();  // a normal packet is read once
    return hr;
  }
  STDMETHOD(ReleaseMarshalData)(IStream* pStm) override {
    Packet packet{};
    const HRESULT hr = readPacket(pStm, packet);
    if (FAILED(hr)) return hr;
    if (packet.flags != MSHLFLAGS_TABLEWEAK) packet.itf->Release();
    return S_OK;
  }
  STDMETHOD(DisconnectObject)(DWORD) override { return S_OK; }

 private:
  struct Packet {
    IUnknown* itf;
    DWORD flags;
  };

  static HRESULT readPacket(IStream* pStm, Packet& packet) {
    if (pStm == nullptr) return E_INVALIDARG;
    ULONG read = 0;
    const HRESULT hr = pStm->Read(&packet, sizeof packet, &read);
    if (FAILED(hr)) return hr;
    return read == sizeof packet && packet.itf != nullptr ? S_OK : STG_E_READFAULT;
  }

  // The non-delegating IUnknown that owns the count.
  class Inner final : public IUnknown {
   public:
    explicit Inner(FreeThreadedMarshaler* owner) : owner_(owner) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
      if (ppv == nullptr) return E_POINTER;
      *ppv = nullptr;
      if (riid == IID_IUnknown) {
        *ppv = static_cast<IUnknown*>(this);
      } else if (riid == IID_IMarshal) {
        *ppv = static_cast<IMarshal*>(owner_);
      } else {
        return E_NOINTERFACE;
      }
      static_cast<IUnknown*>(*ppv)->AddRef();
      return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    STDMETHOD_(ULONG, Release)() override {
      const ULONG n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
      if (n == 0) delete owner_;
      return n;
    }

   private:
    FreeThreadedMarshaler* owner_;
    std::atomic<ULONG> refs_{1};
  };

  Inner inner_;
  IUnknown* outer_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

void endThreadApartment() {
  endWithoutUninitialize(t_com);
  t_com.answerEvents.clear();  // the thread makes no more calls: its handles go before it ends
}

std::shared_ptr<Apartment> currentApartment() {
  ThreadState& t = t_com;
  if (t.initCount > 0) return t.apartment;
  Runtime& r = runtime();
  std::lock_guard lock(r.mtaMutex);
  return r.mta;  // the implicit MTA, or null
}

bool isOwnerThread(const Apartment& apartment) { return apartment.sta && apartment.id == t_staId; }

HRESULT getBuiltinClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  // Never destroyed, like the runtime: objects may be created from destructors at exit.
  static GlobalInterfaceTableFactory& factory = *new GlobalInterfaceTableFactory;
  if (rclsid != CLSID_StdGlobalInterfaceTable && rclsid != CLSID_QVXGlobalInterfaceTableMTA)
    return REGDB_E_CLASSNOTREG;
  return factory.QueryInterface(riid, ppv);
}

}  // namespace platform::com

namespace platform {

using com::Apartment;
using com::Call;

ApartmentStub::ApartmentStub(std::shared_ptr<Apartment> apartment, void* target, REFIID iid)
    : apartment_(std::move(apartment)), target_(target), iid_(iid) {
  std::lock_guard lock(apartment_->mutex);
  apartment_->stubs.insert(this);
}

// The object's reference goes back on its own thread: at once when this is that thread,
// otherwise as a posted release that the owner runs when it next pumps (or at its teardown).
ApartmentStub::~ApartmentStub() {
  const bool owner = com::isOwnerThread(*apartment_);
  void* target = nullptr;
  Call* release = nullptr;
  std::uint64_t id = 0;
  std::vector<std::shared_ptr<ApartmentStub>> answers;  // go after the lock: they take it too
  {
    std::lock_guard lock(apartment_->mutex);
    answers.swap(answers_);
    apartment_->stubs.erase(this);
    target = std::exchange(target_, nullptr);
    if (target != nullptr && !owner && apartment_->alive) {
      release = new Call;
      release->kind = Call::Kind::release;
      release->releaseTarget = static_cast<IUnknown*>(target);
      id = apartment_->nextCallId++;
      apartment_->pending.emplace(id, release);
    }
  }
  if (target != nullptr && owner) {
    static_cast<IUnknown*>(target)->Release();
  } else if (release != nullptr && !PostMessageA(apartment_->hwnd, com::kCallMessage, 0, static_cast<LPARAM>(id))) {
    std::lock_guard lock(apartment_->mutex);
    if (apartment_->pending.erase(id) > 0) delete release;  // its thread is gone: the object leaks with it
  }
}

std::shared_ptr<ApartmentStub> ApartmentStub::answerFor(REFIID riid) const {
  std::lock_guard lock(apartment_->mutex);
  for (const auto& answer : answers_)
    if (answer->iid() == riid) return answer;
  return nullptr;
}

std::shared_ptr<ApartmentStub> ApartmentStub::keepAnswer(std::shared_ptr<ApartmentStub> answer) {
  std::shared_ptr<ApartmentStub> kept;
  {
    std::lock_guard lock(apartment_->mutex);
    for (const auto& earlier : answers_)
      if (earlier->iid() == answer->iid()) kept = earlier;
    if (!kept) answers_.push_back(answer);
  }
  return kept ? kept : answer;  // a second answer goes here, after the lock
}

ApartmentProxyCore::~ApartmentProxyCore() = default;

HRESULT ApartmentProxyCore::proxyQueryInterface(IUnknown* self, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == iid_ || riid == com::kProxyIid) {
    *ppv = self;
    proxyAddRef();
    return S_OK;
  }
  const HRESULT hr = com::unmarshalStub(stub_, riid, ppv);
  if (hr == REGDB_E_IIDNOTREG) return E_NOINTERFACE;
  return hr;
}

bool registerApartmentProxy(REFIID iid, ApartmentProxyFactory factory) {
  com::findProxy(iid);  // installs the built-in proxies first
  com::Runtime& r = com::runtime();
  std::lock_guard lock(r.proxyMutex);
  return r.proxies.emplace(iid, factory).second;
}

HRESULT apartmentInvoke(ApartmentStub& stub, WORD method, HRESULT (*thunk)(void*, void*), void* context) {
  Apartment& apt = *stub.apartment();
  if (com::isOwnerThread(apt)) {
    void* target = stub.target();
    return target == nullptr ? RPC_E_DISCONNECTED : thunk(target, context);
  }
  com::ThreadState& t = com::t_com;
  const std::uint64_t causality =
      t.serving.empty() ? com::runtime().nextCausality.fetch_add(1, std::memory_order_relaxed)
                        : t.serving.back().causality;
  std::vector<DWORD> waiters = t.waiters;
  waiters.push_back(GetCurrentThreadId());
  // Also while a retry of a call put off waits.
  const com::CallWaitScope waiting(apt.threadId);
  const DWORD start = GetTickCount();
  for (;;) {
    Call call;
    call.stub = &stub;
    call.method = method;
    call.thunk = thunk;
    call.context = context;
    call.causality = causality;
    call.callerThread = GetCurrentThreadId();
    call.waiters = &waiters;
    call.done = com::answerEvent(t);
    if (call.done == nullptr) return E_OUTOFMEMORY;
    const HRESULT posted = com::postCall(apt, call);
    if (SUCCEEDED(posted)) com::waitForAnswer(t, call);
    if (FAILED(posted)) return posted;
    if (call.answer == SERVERCALL_ISHANDLED) return call.result;

    // Refused by the callee's message filter: the caller's filter decides about a retry.
    if (!com::inSta(t) || t.filter == nullptr)
      return call.answer == SERVERCALL_REJECTED ? RPC_E_CALL_REJECTED : RPC_E_SERVERCALL_RETRYLATER;
    const DWORD retry = t.filter->RetryRejectedCall(apt.threadId, GetTickCount() - start, call.answer);
    if (static_cast<LONG>(retry) < 0) return RPC_E_CALL_REJECTED;
    if (retry >= 100) com::pauseServing(t, retry);
  }
}

}  // namespace platform

// ---------------------------------------------------------------------------------------------
// The public functions.

using platform::com::t_com;

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if (pvReserved != nullptr) return E_INVALIDARG;
  const bool sta = (dwCoInit & COINIT_APARTMENTTHREADED) != 0;
  platform::com::ThreadState& t = t_com;
  if (t.initCount > 0) {
    if (t.apartment->sta != sta) return RPC_E_CHANGED_MODE;
    ++t.initCount;
    return S_FALSE;
  }
  if (sta) {
    const HRESULT hr = platform::com::enterSta(t);
    if (FAILED(hr)) return hr;
  } else {
    platform::com::enterMta(t);
  }
  t.initCount = 1;
  return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  platform::com::ThreadState& t = t_com;
  if (t.initCount == 0) return;
  if (t.initCount > 1) {
    --t.initCount;
    return;
  }
  // The thread still counts as initialised while its objects go: their destructors may use COM.
  if (t.apartment->sta)
    platform::com::endSta(t, true);
  else
    platform::com::leaveMta();
  t.initCount = 0;
  t.apartment.reset();
  platform::com::t_staId = 0;
  t.serving.clear();
  t.waiters.clear();
  // `outgoing` stays: each entry belongs to a wait still on the thread's stack, which takes it out.
}

HRESULT CoWaitForMultipleHandles(DWORD dwFlags, DWORD dwTimeout, ULONG cHandles, LPHANDLE pHandles,
                                 LPDWORD lpdwindex) {
  if (pHandles == nullptr || lpdwindex == nullptr || cHandles == 0 || cHandles >= MAXIMUM_WAIT_OBJECTS)
    return E_INVALIDARG;
  *lpdwindex = 0;
  platform::com::ThreadState& t = t_com;
  const bool waitAll = (dwFlags & COWAIT_WAITALL) != 0;
  DWORD r = WAIT_FAILED;
  if (!platform::com::inSta(t)) {
    r = WaitForMultipleObjects(cHandles, pHandles, waitAll ? TRUE : FALSE, dwTimeout);
  } else if (!waitAll) {
    r = platform::com::waitServing(t, cHandles, pHandles, dwTimeout);
  } else {
    // Every handle in turn: what the system waits on stays signalled once set.
    const DWORD start = GetTickCount();
    for (ULONG i = 0; i < cHandles; ++i) {
      DWORD remaining = INFINITE;
      if (dwTimeout != INFINITE) {
        const DWORD elapsed = GetTickCount() - start;
        remaining = elapsed >= dwTimeout ? 0 : dwTimeout - elapsed;
      }
      r = platform::com::waitServing(t, 1, &pHandles[i], remaining);
      if (r != WAIT_OBJECT_0) break;
    }
  }
  if (r == WAIT_TIMEOUT) return RPC_S_CALLPENDING;
  if (r == WAIT_FAILED) return HRESULT_FROM_WIN32(GetLastError());
  if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + cHandles) {
    *lpdwindex = waitAll ? 0 : r - WAIT_OBJECT_0;
    return S_OK;
  }
  return E_UNEXPECTED;
}

HRESULT CoGetApartmentType(APTTYPE* pAptType, APTTYPEQUALIFIER* pAptQualifier) {
  if (pAptType == nullptr || pAptQualifier == nullptr) return E_INVALIDARG;
  *pAptType = APTTYPE_CURRENT;
  *pAptQualifier = APTTYPEQUALIFIER_NONE;
  platform::com::ThreadState& t = t_com;
  if (t.initCount > 0) {
    *pAptType = t.apartment->sta ? APTTYPE_STA : APTTYPE_MTA;
    return S_OK;
  }
  if (platform::com::currentApartment()) {
    *pAptType = APTTYPE_MTA;
    *pAptQualifier = APTTYPEQUALIFIER_IMPLICIT_MTA;
    return S_OK;
  }
  return CO_E_NOTINITIALIZED;
}

HRESULT CoRegisterMessageFilter(LPMESSAGEFILTER lpMessageFilter, LPMESSAGEFILTER* lplpMessageFilter) {
  if (lplpMessageFilter != nullptr) *lplpMessageFilter = nullptr;
  platform::com::ThreadState& t = t_com;
  if (t.initCount == 0) return CO_E_NOTINITIALIZED;
  if (!t.apartment->sta) return CO_E_NOT_SUPPORTED;
  if (lpMessageFilter != nullptr) lpMessageFilter->AddRef();
  IMessageFilter* previous = std::exchange(t.filter, lpMessageFilter);
  if (lplpMessageFilter != nullptr)
    *lplpMessageFilter = previous;
  else if (previous != nullptr)
    previous->Release();
  return S_OK;
}

HRESULT CoCreateFreeThreadedMarshaler(LPUNKNOWN punkOuter, LPUNKNOWN* ppunkMarshal) {
  if (ppunkMarshal == nullptr) return E_INVALIDARG;
  *ppunkMarshal = nullptr;
  auto* marshaler = new (std::nothrow) platform::com::FreeThreadedMarshaler(punkOuter);
  if (marshaler == nullptr) return E_OUTOFMEMORY;
  *ppunkMarshal = marshaler->innerUnknown();  // its count starts at 1
  return S_OK;
}

bool PlatformIsFreeThreaded(IUnknown* punk) {
  if (punk == nullptr) return false;
  IMarshal* marshal = nullptr;
  if (FAILED(punk->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal))) || marshal == nullptr)
    return false;
  CLSID cid = CLSID_NULL;
  const HRESULT hr = marshal->GetUnmarshalClass(IID_IUnknown, punk, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL, &cid);
  marshal->Release();
  return SUCCEEDED(hr) && cid == CLSID_InProcFreeMarshaler;
}

bool PlatformIsServingCallFrom(DWORD threadId) {
  const auto& waiters = t_com.waiters;
  return std::find(waiters.begin(), waiters.end(), threadId) != waiters.end();
}

bool PlatformIsServingACall() { return !t_com.waiters.empty(); }

bool PlatformWaitsOnCallTo(DWORD waiter, DWORD callee) {
  platform::com::Runtime& r = platform::com::runtime();
  std::lock_guard lock(r.callWaitsMutex);
  const auto it = r.callWaits.find(waiter);
  return it != r.callWaits.end() && std::find(it->second.begin(), it->second.end(), callee) != it->second.end();
}

bool PlatformIncomingCallIsFrom(DWORD threadId) {
  const std::vector<DWORD>* waiters = t_com.deciding;
  return waiters != nullptr && std::find(waiters->begin(), waiters->end(), threadId) != waiters->end();
}

SIZE_T PlatformGlobalInterfaceTableCount() {
  platform::com::Runtime& r = platform::com::runtime();
  std::shared_lock lock(r.gitMutex);
  return r.git.size();
}
