// The COM runtime of the process: apartments per thread, the class registry behind
// CoCreateInstance, message filters, the free-threaded marshaler and the global interface
// tables through which interfaces cross threads.
//
// Apartments. A thread enters a single-threaded apartment (COINIT_APARTMENTTHREADED) or the one
// multithreaded apartment of the process (COINIT_MULTITHREADED) and leaves it with a balanced
// CoUninitialize. A thread that never initialised COM belongs to the MTA implicitly while any
// thread holds the MTA open; otherwise its COM calls fail with CO_E_NOTINITIALIZED.
//
// The apartment rule (docs/platform/com-runtime.md): an interface registered in the global
// interface table from a single-threaded apartment and fetched on another thread comes back as
// an apartment proxy (apartment_proxy.h) whose calls run on the registering thread while that
// thread pumps messages. Objects that aggregate the free-threaded marshaler, and interfaces
// registered from the MTA, are handed out directly. Interfaces passed as arguments of proxied
// calls are not marshalled: the system passes cookies or free-threaded objects.
//
// Differences from Windows:
// - In process only: no local or remote servers, no marshalling across processes. CLSCTX
//   values other than the in-process ones are accepted but find only classes registered with
//   CoRegisterClassObject.
// - A class from the registry is created in the caller's apartment whatever its ThreadingModel.
// - Libraries are unloaded only by CoFreeUnusedLibraries, never by the last CoUninitialize.
// - IMessageFilter::MessagePending is never called: while an STA thread waits for an outgoing
//   call it serves incoming calls and leaves every other message queued.
// - A thread that ends without leaving its STA disconnects it (waiting callers get
//   RPC_E_DISCONNECTED) but releases nothing it held, as on Windows.
#pragma once

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/hresult.h"
#include "platform/types.h"
#include "platform/unknown.h"

struct IStream;

// Result codes of the runtime that hresult.h does not define.
inline constexpr HRESULT CO_E_NOT_SUPPORTED = static_cast<HRESULT>(0x80004021u);
// An exception left the called method on the object's thread.
inline constexpr HRESULT RPC_E_SERVERFAULT = static_cast<HRESULT>(0x80010105u);

// ---------------------------------------------------------------------------------------------
// Apartments.

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;   // accepted, no effect
inline constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;  // accepted, no effect

// S_OK for the thread's first call, S_FALSE for a repeated call of the same model (the count
// goes up: balance every success with CoUninitialize), RPC_E_CHANGED_MODE when the thread is in
// the other model (the count stays), E_INVALIDARG for a non-null reserved pointer.
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
HRESULT CoInitialize(LPVOID pvReserved);  // single-threaded apartment
// Lowers the count; the last call leaves the apartment: an STA releases its message filter,
// its class registrations, what the global interface table and proxies held of its objects,
// and answers calls still queued for it with RPC_E_DISCONNECTED. Without a count: nothing.
void CoUninitialize();

enum APTTYPE : int { APTTYPE_CURRENT = -1, APTTYPE_STA = 0, APTTYPE_MTA = 1, APTTYPE_NA = 2, APTTYPE_MAINSTA = 3 };
enum APTTYPEQUALIFIER : int {
  APTTYPEQUALIFIER_NONE = 0,
  APTTYPEQUALIFIER_IMPLICIT_MTA = 1,
};
// The calling thread's apartment (APTTYPE_STA or APTTYPE_MTA; an uninitialised thread in the
// implicit MTA gets APTTYPEQUALIFIER_IMPLICIT_MTA); CO_E_NOTINITIALIZED outside any.
HRESULT CoGetApartmentType(APTTYPE* pAptType, APTTYPEQUALIFIER* pAptQualifier);

// The wait of a thread that may be called back while it waits: in a single-threaded apartment
// it serves the apartment's incoming calls (as an STA's outgoing call does) and leaves every
// other message queued; elsewhere it is a plain wait. With COWAIT_WAITALL it ends when every
// handle is signalled, else when one is (*lpdwindex: its index). S_OK, RPC_S_CALLPENDING after
// the time-out, E_INVALIDARG for no handles, too many or a null pointer, or the HRESULT form
// of the wait's error.
// Differs from Windows: no window message other than the apartment's calls is dispatched.
inline constexpr DWORD COWAIT_WAITALL = 0x1;
inline constexpr HRESULT RPC_S_CALLPENDING = static_cast<HRESULT>(0x80010115u);
HRESULT CoWaitForMultipleHandles(DWORD dwFlags, DWORD dwTimeout, ULONG cHandles, LPHANDLE pHandles,
                                 LPDWORD lpdwindex);

// ---------------------------------------------------------------------------------------------
// Message filters (per single-threaded apartment).

// The other side of a call: here the thread id of the calling or called thread.
using HTASK = DWORD;

struct INTERFACEINFO {
  IUnknown* pUnk;  // the object called
  IID iid;         // the interface called
  WORD wMethod;    // the method's vtable index (QueryInterface is 0)
};
using LPINTERFACEINFO = INTERFACEINFO*;

inline constexpr DWORD CALLTYPE_TOPLEVEL = 1;
inline constexpr DWORD CALLTYPE_NESTED = 2;
inline constexpr DWORD CALLTYPE_ASYNC = 3;
inline constexpr DWORD CALLTYPE_TOPLEVEL_CALLPENDING = 4;
inline constexpr DWORD CALLTYPE_ASYNC_CALLPENDING = 5;

inline constexpr DWORD SERVERCALL_ISHANDLED = 0;
inline constexpr DWORD SERVERCALL_REJECTED = 1;
inline constexpr DWORD SERVERCALL_RETRYLATER = 2;

inline constexpr DWORD PENDINGTYPE_TOPLEVEL = 1;
inline constexpr DWORD PENDINGTYPE_NESTED = 2;
inline constexpr DWORD PENDINGMSG_CANCELCALL = 0;
inline constexpr DWORD PENDINGMSG_WAITNOPROCESS = 1;
inline constexpr DWORD PENDINGMSG_WAITDEFPROCESS = 2;

struct DECLSPEC_NOVTABLE IMessageFilter : IUnknown {
  // An incoming call: SERVERCALL_ISHANDLED runs it, SERVERCALL_REJECTED or
  // SERVERCALL_RETRYLATER send it back to the caller's RetryRejectedCall.
  STDMETHOD_(DWORD, HandleInComingCall)(DWORD dwCallType, HTASK htaskCaller, DWORD dwTickCount,
                                         LPINTERFACEINFO lpInterfaceInfo) PURE;
  // An outgoing call came back rejected: -1 (0xFFFFFFFF) cancels it (RPC_E_CALL_REJECTED),
  // a value below 100 retries at once, another value retries after that many milliseconds.
  STDMETHOD_(DWORD, RetryRejectedCall)(HTASK htaskCallee, DWORD dwTickCount, DWORD dwRejectType) PURE;
  STDMETHOD_(DWORD, MessagePending)(HTASK htaskCallee, DWORD dwTickCount, DWORD dwPendingType) PURE;

 protected:
  ~IMessageFilter() = default;
};
QVX_DECLARE_UUID(IMessageFilter, "00000016-0000-0000-C000-000000000046");
inline constexpr const IID& IID_IMessageFilter = uuidof<IMessageFilter>();
using LPMESSAGEFILTER = IMessageFilter*;

// Installs the calling STA thread's filter (null: none) and hands back the previous one with
// its reference (released when lplpMessageFilter is null). CO_E_NOT_SUPPORTED in the MTA,
// CO_E_NOTINITIALIZED outside COM.
HRESULT CoRegisterMessageFilter(LPMESSAGEFILTER lpMessageFilter, LPMESSAGEFILTER* lplpMessageFilter);

// True while the calling thread runs an incoming call that thread `threadId` waits for: one it
// made, or one made in a chain of nested calls that started with a call of it, through any
// number of other apartments. That thread waits for this one, so this one must not wait for it.
bool PlatformIsServingCallFrom(DWORD threadId);
// True while the calling thread runs an incoming call of another thread (one of any chain).
bool PlatformIsServingACall();
// True while the calling thread's message filter decides on an incoming call (inside its
// HandleInComingCall) that thread `threadId` waits for, in the same sense: a wait of this thread
// for that one may take the call, since it comes on that thread's behalf.
bool PlatformIncomingCallIsFrom(DWORD threadId);
// True while thread `waiter` waits on an outgoing call into the apartment of thread `callee`
// (also one made from inside a wait of another): that apartment's calls may be what holds it.
bool PlatformWaitsOnCallTo(DWORD waiter, DWORD callee);

// ---------------------------------------------------------------------------------------------
// Marshalling and the free-threaded marshaler.

inline constexpr DWORD MSHCTX_LOCAL = 0;
inline constexpr DWORD MSHCTX_NOSHAREDMEM = 1;
inline constexpr DWORD MSHCTX_DIFFERENTMACHINE = 2;
inline constexpr DWORD MSHCTX_INPROC = 3;
inline constexpr DWORD MSHLFLAGS_NORMAL = 0;
inline constexpr DWORD MSHLFLAGS_TABLESTRONG = 1;
inline constexpr DWORD MSHLFLAGS_TABLEWEAK = 2;

struct DECLSPEC_NOVTABLE IMarshal : IUnknown {
  STDMETHOD(GetUnmarshalClass)(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext, DWORD mshlflags,
                               CLSID* pCid) PURE;
  STDMETHOD(GetMarshalSizeMax)(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext, DWORD mshlflags,
                               DWORD* pSize) PURE;
  STDMETHOD(MarshalInterface)(IStream* pStm, REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                              DWORD mshlflags) PURE;
  STDMETHOD(UnmarshalInterface)(IStream* pStm, REFIID riid, void** ppv) PURE;
  STDMETHOD(ReleaseMarshalData)(IStream* pStm) PURE;
  STDMETHOD(DisconnectObject)(DWORD dwReserved) PURE;

 protected:
  ~IMarshal() = default;
};
QVX_DECLARE_UUID(IMarshal, "00000003-0000-0000-C000-000000000046");
inline constexpr const IID& IID_IMarshal = uuidof<IMarshal>();

// What the free-threaded marshaler names as its unmarshal class for in-process contexts.
inline constexpr CLSID CLSID_InProcFreeMarshaler = platform::makeGuid("0000033A-0000-0000-C000-000000000046");

// An aggregatable inner object answering IMarshal for punkOuter (which it does not AddRef);
// *ppunkMarshal is its non-delegating IUnknown. Its GetUnmarshalClass answers
// CLSID_InProcFreeMarshaler for MSHCTX_INPROC, which is how this runtime recognises an object
// callable from any thread. MarshalInterface/UnmarshalInterface write and read the raw
// pointer for MSHCTX_INPROC and refuse other contexts (E_NOTIMPL).
HRESULT CoCreateFreeThreadedMarshaler(LPUNKNOWN punkOuter, LPUNKNOWN* ppunkMarshal);

// True when `punk` answers IMarshal with the free-threaded marshaler.
bool PlatformIsFreeThreaded(IUnknown* punk);

// ---------------------------------------------------------------------------------------------
// Global interface tables.

struct DECLSPEC_NOVTABLE IGlobalInterfaceTable : IUnknown {
  STDMETHOD(RegisterInterfaceInGlobal)(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) PURE;
  STDMETHOD(RevokeInterfaceFromGlobal)(DWORD dwCookie) PURE;
  STDMETHOD(GetInterfaceFromGlobal)(DWORD dwCookie, REFIID riid, void** ppv) PURE;

 protected:
  ~IGlobalInterfaceTable() = default;
};
QVX_DECLARE_UUID(IGlobalInterfaceTable, "00000146-0000-0000-C000-000000000046");
inline constexpr const IID& IID_IGlobalInterfaceTable = uuidof<IGlobalInterfaceTable>();
inline constexpr CLSID CLSID_StdGlobalInterfaceTable = platform::makeGuid("00000323-0000-0000-C000-000000000046");

// The host's free-threaded table: the same methods under the host's interface id. It is built
// into the runtime because its cookies must be accepted by the standard table and the reverse:
// both are views of one table with one cookie space.
struct DECLSPEC_NOVTABLE IQVXGlobalInterfaceTableMTA : IGlobalInterfaceTable {
 protected:
  ~IQVXGlobalInterfaceTableMTA() = default;
};
QVX_DECLARE_UUID(IQVXGlobalInterfaceTableMTA, "ECA421B1-0284-4163-A18D-47E45FED4E25");
inline constexpr CLSID CLSID_QVXGlobalInterfaceTableMTA = platform::makeGuid("F7A48574-8EC8-4221-875F-18CD2F64F516");

// Table semantics (both classes):
// - RegisterInterfaceInGlobal asks pUnk for riid (E_NOINTERFACE when it does not answer) and
//   keeps that reference until the cookie is revoked. Cookies are never 0 and never reused.
// - GetInterfaceFromGlobal answers in the registering apartment, for free-threaded objects and
//   for registrations from the MTA with the object itself; elsewhere with an apartment proxy
//   (REGDB_E_IIDNOTREG when no proxy is declared for riid), after asking the object for riid
//   on its own thread. RPC_E_DISCONNECTED once the registering STA has ended, on every thread:
//   the registering thread in a new apartment is no longer in it. E_INVALIDARG for an unknown
//   cookie.
// - Revoking releases the table's reference (on the registering thread, later, when called
//   elsewhere); proxies keep their own.
// - Every method needs an initialised thread (CO_E_NOTINITIALIZED).

// Number of live cookies, for leak checks in tests.
SIZE_T PlatformGlobalInterfaceTableCount();

// ---------------------------------------------------------------------------------------------
// Classes.

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;
inline constexpr DWORD REGCLS_MULTI_SEPARATE = 2;
inline constexpr DWORD REGCLS_SUSPENDED = 4;  // not supported: E_INVALIDARG

// Where the class object comes from, first match wins:
// 1. classes registered with CoRegisterClassObject for a context that shares a bit with
//    dwClsContext (a REGCLS_SINGLEUSE registration serves one request and is then gone);
// 2. the two global interface tables (in-process contexts);
// 3. with CLSCTX_INPROC_SERVER, HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32: its default
//    value names the library (a Linux path as written by DllRegisterServer, or a Windows name
//    under the library-name rule of module.h), which is loaded once and asked through its
//    exported DllGetClassObject.
// REGDB_E_CLASSNOTREG when nothing serves the class; HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)
// when the library does not load; CO_E_ERRORINDLL when it exports no DllGetClassObject;
// otherwise the factory's own answer. pServerInfo must be null.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pServerInfo, REFIID riid, LPVOID* ppv);
// Class object, then IClassFactory::CreateInstance(pUnkOuter, riid, ppv): an aggregation
// refusal (CLASS_E_NOAGGREGATION) comes back unchanged.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);

// Makes pUnk (a class object, usually an IClassFactory) the class object of rclsid for this
// process; the runtime holds a reference until CoRevokeClassObject or until the registering
// STA ends. *lpdwRegister receives a nonzero cookie.
HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags, LPDWORD lpdwRegister);
// E_INVALIDARG for an unknown cookie.
HRESULT CoRevokeClassObject(DWORD dwRegister);

// Asks every library loaded by CoGetClassObject whether it may go (DllCanUnloadNow == S_OK)
// and frees those that agree.
void CoFreeUnusedLibraries();
// Number of libraries CoGetClassObject holds loaded, for tests.
SIZE_T PlatformLoadedServerCount();

// HKEY_CLASSES_ROOT\<ProgID>\CLSID (default value). CO_E_CLASSSTRING when the ProgID or its
// class id is missing or malformed.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// HKEY_CLASSES_ROOT\CLSID\{clsid}\ProgID (default value) in task memory; REGDB_E_CLASSNOTREG
// when missing.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);
