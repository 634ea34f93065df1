/*
 * Sends runtime-database containers to the online device and answers with a host error or the
 * device's reply code. The request methods first obtain a Request, which pairs an interface from
 * the held host object with a pass of the gate, and answer E_FAIL when either is lacking.
 * Synchronous sends, asynchronous sends and uploads end in sendResult, which stores the host
 * result and reads the reply code out of the container. They share the route variant with the
 * service-object calls, and the event and gate given to stopWhen decide whether further requests
 * go out.
 */
#include "onl/YDBservice/ydb_service.h"

#include <memory>
#include <string>

#include "base/str/ansi_text.h"
#include "co/trace/trace.h"
#include "onl/YDBservice/ydb_text.h"
#include "platform/bstr.h"
#include "platform/combstr.h"
#include "platform/com_error.h"
#include "platform/safearray.h"
#include "onl/YDBservice/task_buffer.h"

namespace {

// The route of a request until SetRoute names one: seven 32-bit zeros.
constexpr ULONG kRouteWords = 7;
// The finish number of SendASyncEnd.
constexpr DWORD kFinishNumber = 1229;

WORD big16(const BYTE* p) { return static_cast<WORD>((p[0] << 8) | p[1]); }

}  // namespace

YDBservice::YDBservice(IUnknown* host) {
  // Must come before the early return below, because the destructor clears m_route even for an
  // invalid transport.
  VariantInit(&m_route);
  SAFEARRAY* words = SafeArrayCreateVector(VT_I4, 0, kRouteWords);
  if (words != nullptr) {
    // The type is set only with an array in hand; otherwise the variant stays empty, which
    // VariantClear accepts.
    m_route.vt = VT_ARRAY | VT_I4;
    m_route.parray = words;
  }
  CComQIPtr<IJ6Online> online(host);
  if (!online || !m_online.setInterface(online)) {
    m_lastError = kYdbNoInterface;
    return;
  }
  m_valid = true;
  CComQIPtr<IJ6YDBService> ydb(online);
  CComBSTR folder;
  // The folder is optional: without it the transport remains valid and m_root stays empty.
  if (ydb && SUCCEEDED(ydb->getRuntimeFolder(&folder.m_str))) {
    std::string root = toAnsi(folder.m_str);
    // Leaves the path below the runtime folder: "RT_DIR\data" becomes "data".
    ydb_text::replaceAll(root, "RT_DIR\\", "");
    m_root = root.c_str();
  }
}

YDBservice::~YDBservice() {
  m_valid = false;
  // A destructor cannot raise the COM error of a failed clear: it is traced.
  const HRESULT hr = VariantClear(&m_route);
  m_online.setInterface(nullptr);
  if (FAILED(hr)) {
    TraceCtx ctx(__FILE__, "YDBservice::~YDBservice");
    traceAt(ctx, TRACE_ERROR, __LINE__, "VariantClear failed: hr = 0x%X", static_cast<unsigned>(hr));
  }
}

void YDBservice::stopWhen(const CCoSendStop& stop) {
  HANDLE dup = nullptr;
  // An own handle keeps the event usable after the caller closes its handle. SYNCHRONIZE is the
  // only right needed, as the event is only waited on.
  if (stop.stopEvent != nullptr &&
      !DuplicateHandle(GetCurrentProcess(), stop.stopEvent, GetCurrentProcess(), &dup, SYNCHRONIZE, FALSE, 0))
    dup = nullptr;
  m_stop.reset(dup);
  m_gate = stop.gate;
}

CCoSendGate::Pass YDBservice::passToDevice() {
  // A timeout of zero polls the event without blocking. The event is tested first, so an ended job
  // gets no pass even while the gate is open.
  if (m_stop && WaitForSingleObject(m_stop.get(), 0) == WAIT_OBJECT_0) return CCoSendGate::Pass::closed();
  return m_gate ? m_gate->pass() : CCoSendGate::Pass();
}

CComPtr<IJ6Online> YDBservice::online() {
  if (m_stop && WaitForSingleObject(m_stop.get(), 0) == WAIT_OBJECT_0) return CComPtr<IJ6Online>();
  return m_online.getInterface();
}

template <class I>
YDBservice::Request<I> YDBservice::request() {
  CComPtr<IJ6Online> online = this->online();
  CComQIPtr<I> itf(online);
  // Covers both a null host interface, as after a stop, and a host without the wanted interface.
  // The empty Request tests false, and no pass is asked for.
  if (!itf) return {};
  // Braced initialisers are evaluated left to right, so the interface is in hand before the pass
  // is taken.
  return Request<I>{CComPtr<I>(itf.p), passToDevice()};
}

// Both kinds of result fit in one DWORD: a failing HRESULT has its top bit set, as E_FAIL is
// 0x80004005, while a reply code comes from 16 bits and cannot exceed 0xFFFF.
DWORD YDBservice::sendResult(HRESULT hr, IJ6YDB* container) {
  m_lastHostResult = hr;
  if (FAILED(hr)) return static_cast<DWORD>(hr);
  return GetReplyCode(container);
}

DWORD YDBservice::SendSync(IJ6YDB* container) {
  Request<IJ6YDBService> ydb = request<IJ6YDBService>();
  if (!ydb) return static_cast<DWORD>(E_FAIL);
  return sendResult(ydb->sendSync(m_route, container), container);
}

DWORD YDBservice::SendASyncPrepare(IJ6YDB* container, DWORD a, DWORD b, DWORD c, DWORD d, DWORD* e) {
  Request<IJ6YDBService> ydb = request<IJ6YDBService>();
  // Unlike SendASync, this neither stores the host result nor reads a reply code.
  if (!ydb) return static_cast<DWORD>(E_FAIL);
  // The service takes c and d in exchanged places.
  return static_cast<DWORD>(ydb->prepareAsync(container, a, b, d, c, e));
}

DWORD YDBservice::SendASync(IJ6YDB* container, DWORD a, DWORD b, DWORD c, DWORD d, DWORD* e, bool onlyPrepare) {
  Request<IJ6YDBService> ydb = request<IJ6YDBService>();
  if (!ydb) return static_cast<DWORD>(E_FAIL);
  HRESULT hr = ydb->prepareAsync(container, a, b, d, c, e);
  // The value prepareAsync left in *e is handed on to sendAsync, or 0 when the caller passed no
  // pointer. With onlyPrepare the result of the preparation alone goes to sendResult.
  if (SUCCEEDED(hr) && !onlyPrepare) hr = ydb->sendAsync(m_route, container, a, e != nullptr ? *e : 0);
  return sendResult(hr, container);
}

DWORD YDBservice::SendASyncEnd(IJ6YDB*, DWORD service) {
  Request<IJ6YDBService> ydb = request<IJ6YDBService>();
  if (!ydb) return static_cast<DWORD>(E_FAIL);
  // The container is not used, so there is no reply code to read and the host result itself is the
  // answer. SendASyncEndWith makes the same call with the caller's number, but does not store the
  // result.
  m_lastHostResult = ydb->finishAsync(kFinishNumber, service);
  return static_cast<DWORD>(m_lastHostResult);
}

DWORD YDBservice::UploadASync(IJ6YDB* container, DWORD service) {
  Request<IJ6YDBService> ydb = request<IJ6YDBService>();
  if (!ydb) return static_cast<DWORD>(E_FAIL);
  return sendResult(ydb->uploadAsync(container, service), container);
}

DWORD YDBservice::callConnectService(DWORD value, bool alternative) {
  // The Request supplies the interface passed as an argument, and its pass stays held until the
  // service object's call returns.
  Request<IJ6Online> online = request<IJ6Online>();
  if (!online) return static_cast<DWORD>(E_FAIL);
  CComPtr<IJ6ServiceObject> connect;
  const HRESULT hr = connect.CoCreateInstance(CLSID_J6ServiceObject);
  if (FAILED(hr)) return static_cast<DWORD>(hr);
  return static_cast<DWORD>(alternative ? connect->callServiceAlt(m_route, online.itf, value)
                                        : connect->callService(m_route, online.itf, value));
}

DWORD YDBservice::CallServiceObject(DWORD value) { return callConnectService(value, false); }

DWORD YDBservice::CallServiceObjectAlt(DWORD value) { return callConnectService(value, true); }

DWORD YDBservice::SendASyncSimple(IJ6YDB* a, DWORD b, DWORD c, DWORD* d) {
  Request<IJ6YDBService> ydb = request<IJ6YDBService>();
  if (!ydb) return static_cast<DWORD>(E_FAIL);
  // Same call as SendASyncPrepare(a, b, 0, 1, c, d): the exchange there puts c in front of the
  // fixed 1.
  return static_cast<DWORD>(ydb->prepareAsync(a, b, 0, c, 1, d));
}

DWORD YDBservice::SendASyncEndWith(DWORD, DWORD code, DWORD service) {
  Request<IJ6YDBService> ydb = request<IJ6YDBService>();
  if (!ydb) return static_cast<DWORD>(E_FAIL);
  return static_cast<DWORD>(ydb->finishAsync(code, service));
}

DWORD YDBservice::GetRemoteEndian(DWORD* order) {
  Request<IJ6YDBService> ydb = request<IJ6YDBService>();
  if (!ydb) return static_cast<DWORD>(E_FAIL);
  return static_cast<DWORD>(ydb->getRemoteEndian(order));
}

// Answers 0 also when there is no container or no reply head, so 0 alone does not prove that a
// reply arrived. In those cases m_replyWord keeps its earlier value.
DWORD YDBservice::GetReplyCode(IJ6YDB* container) {
  if (container == nullptr) return 0;
  CComQIPtr<IJ6YDB> ydb(container);
  BYTE* raw = nullptr;
  if (!ydb || FAILED(ydb->getReplyHead(&raw)) || raw == nullptr) return 0;
  TaskBuffer head(raw);
  // The head is big-endian: bytes 0x12 0x34 give 0x1234. The word is kept for GetReplyWord, since
  // only the code is returned.
  m_replyWord = static_cast<SHORT>(big16(head.get() + YDB_REPLY_HEAD_WORD));
  return big16(head.get() + YDB_REPLY_HEAD_CODE);
}

DWORD YDBservice::TestSaveMedium(DWORD* error) {
  if (error != nullptr) *error = 0;
  return 0;
}

void YDBservice::SetRoute(const String& route) {
  // The copy is made before the old route is cleared, so running out of memory leaves the old
  // route in place.
  CComBSTR text(route.chars());
  if (text.m_str == nullptr) _com_issue_error(E_OUTOFMEMORY);
  const HRESULT hr = VariantClear(&m_route);
  if (FAILED(hr)) _com_issue_error(hr);
  m_route.vt = VT_BSTR;
  // Detach hands the string to the variant, whose next VariantClear frees it; without it both
  // would free the same string.
  m_route.bstrVal = text.Detach();
}

CComPtr<IUnknown> YDBservice::GetInterfaceRef() {
  CComPtr<IJ6Online> online = this->online();
  return CComPtr<IUnknown>(online.p);
}

DWORD YDBservice::CallStateService(DWORD value) {
  Request<IJ6StateService> state = request<IJ6StateService>();
  if (!state) return static_cast<DWORD>(E_FAIL);
  // Receives the word callState puts out, which is not passed on.
  WORD dropped = 0;
  m_lastHostResult = state->callState(value, &dropped);
  return static_cast<DWORD>(m_lastHostResult);
}

DWORD YDBservice::GetSZLData(DWORD listId, DWORD index, VARIANT* data, DWORD timeout, DWORD* length) {
  Request<IJ6SZLService> szl = request<IJ6SZLService>();
  if (!szl) return static_cast<DWORD>(E_FAIL);
  // Only the result of the call itself is stored for reportError; the E_FAIL above, given also
  // after a stop, leaves m_lastHostResult as it was.
  m_lastHostResult = szl->getSZLData(listId, index, data, timeout, length);
  return static_cast<DWORD>(m_lastHostResult);
}
