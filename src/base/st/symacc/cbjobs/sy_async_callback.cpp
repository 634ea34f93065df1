/*
 * Takes COM calls on the callback interface and hands each job to a callback thread as a heap
 * record that owns its data. A job call copies its arguments into a record, then postToThread
 * locks the shared link, checks that a thread is attached and runs the post, which takes over the
 * record. The link holds the thread pointer, a release event and the lock that guards both.
 * comFrame wraps the interface methods, and the IDispatch ones answer from the interface's type
 * information.
 */
#include "base/st/symacc/cbjobs/sy_async_callback.h"

#include <memory>
#include <utility>

#include "base/st/symacc/cbjobs/sy_cb_messages.h"
#include "base/st/symacc/cbjobs/sy_cb_thread.h"
#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "platform/com_runtime.h"
#include "platform/sync.h"

namespace {

constexpr const char* kSinkSource = "sy_async_callback.cpp";

}  // namespace

// Detaches from the thread under the link's lock, so another holder of that lock sees the link
// either complete or cleared. The event is set before its handle is dropped, and only while a
// thread is still attached.
CSyAsyncCallBack::~CSyAsyncCallBack() {
  if (m_link) {
    CCoMutexLock lock(m_link->lock);
    if (m_link->pThread != nullptr && m_link->hReleaseEvent != nullptr) SetEvent(m_link->hReleaseEvent);
    m_link->pThread = nullptr;
    m_link->hReleaseEvent = nullptr;
  }
  // Does nothing after FinalRelease has run, since the pointer is empty by then; it matters for an
  // object destroyed without that call.
  m_spIUnkMarshaler.Release();
}

// ATL calls this once after construction, and a failure returned here makes the creation fail.
// Calls through the free-threaded marshaler run directly on the caller's thread, so shared state
// such as the link needs its lock.
HRESULT CSyAsyncCallBack::FinalConstruct() {
  TraceCtx ctx(kSinkSource, "CSyAsyncCallBack::FinalConstruct");
  HRESULT hr = E_FAIL;
  try {
    // Writing to the raw pointer releases nothing, so the member must still be empty at this
    // point.
    hr = CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_spIUnkMarshaler.p);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "caught exeption calling CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_spIUnkMarshaler.p)");
    return E_FAIL;
  }
  if (FAILED(hr))
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_spIUnkMarshaler.p) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
  return hr;
}

void CSyAsyncCallBack::FinalRelease() {
  try {
    // Empties the member before the local gives up the reference at the end of the block, so code
    // that runs during the release already finds the member null.
    CComPtr<IUnknown> marshaler = std::exchange(m_spIUnkMarshaler, CComPtr<IUnknown>());
  } catch (...) {
    TraceCtx ctx(kSinkSource, "CSyAsyncCallBack::FinalRelease");
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exeption calling m_spIUnkMarshaler.Release()");
  }
}

// Runs post while holding the link's lock, so the destructor's detach cannot slip in between the
// null check and the use of the thread. Gives 0 when post reports success, and kRetNoThread for a
// missing link, a detached thread or a refused post. Without a thread, post is not called at all.
template <class Post>
DWORD CSyAsyncCallBack::postToThread(TraceCtx& ctx, Post&& post) {
  if (!m_link) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "invalid thread pointer");
    return kRetNoThread;
  }
  CCoMutexLock lock(m_link->lock);
  if (m_link->pThread == nullptr) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "invalid thread pointer");
    return kRetNoThread;
  }
  return post(*m_link->pThread) ? 0 : kRetNoThread;
}

// A failed delivery is reported through *pdwRet while the HRESULT stays S_OK, so a caller has to
// look at both. The other job methods with a pdwRet do the same.
STDMETHODIMP CSyAsyncCallBack::decodeYDB(DWORD jobID, IUnknown* pYDB, DWORD* pdwRet) {
  return comFrame(this, {.function = "CSyAsyncCallBack::decodeYDB", .result = pdwRet}, [&](TraceCtx& ctx) {
    auto record = std::make_unique<CAsyncCBDecodeYDBParams>();
    record->jobID = jobID;
    // The interface has to be set before the post, because the record is moved away there and can
    // no longer be changed here.
    if (!record->ydb.setInterface(pYDB)) {
      *pdwRet = kRetNoThread;
      traceAt(ctx, TRACE_ERROR, __LINE__, "error setting YDB interface cookie");
      return S_OK;
    }
    *pdwRet = postToThread(ctx, [&](CSyCBThread& thread) { return thread.postDecodeYDB(std::move(record)); });
    return S_OK;
  });
}

STDMETHODIMP CSyAsyncCallBack::deleteJob(DWORD jobID, DWORD /*dwUnused*/, DWORD* pdwRet) {
  return comFrame(this, {.function = "CSyAsyncCallBack::deleteJob", .result = pdwRet}, [&](TraceCtx& ctx) {
    // The record is moved only when the lambda runs. If postToThread finds no thread, the
    // unique_ptr still owns it and frees it on return.
    auto record = std::make_unique<CAsyncCBDeleteJobParams>();
    record->jobID = jobID;
    *pdwRet = postToThread(
        ctx, [&](CSyCBThread& thread) { return postRecord(&thread, WM_DELETEJOBMESSAGE, std::move(record)); });
    return S_OK;
  });
}

STDMETHODIMP CSyAsyncCallBack::updateJob(DWORD jobID, CJEntry entry, DWORD* pdwRet) {
  return comFrame(this, {.function = "CSyAsyncCallBack::updateJob", .result = pdwRet}, [&](TraceCtx& ctx) {
    auto record = std::make_unique<CAsyncCBUpdateJobParams>();
    record->jobID = jobID;
    // The caller's entry is only guaranteed to last for this call, so the record needs its own
    // copy. If that fails, nothing is posted and the caller gets kRetNoThread.
    if (!record->entry.assign(entry)) {
      *pdwRet = kRetNoThread;
      return S_OK;
    }
    // Traced after the copy but before the post, so the note says nothing about delivery.
    if (entry.pRqEntries != nullptr && entry.rqCount > 0)
      traceAt(ctx, TRACE_NOTE, __LINE__, "copy for update for collection job %u successfully ", jobID);
    *pdwRet = postToThread(
        ctx, [&](CSyCBThread& thread) { return postRecord(&thread, WM_UPDATEJOBMESSAGE, std::move(record)); });
    return S_OK;
  });
}

STDMETHODIMP CSyAsyncCallBack::startService(DWORD millisec, DWORD flags, DWORD jobID, DWORD cjID, DWORD* pdwRet) {
  return comFrame(this, {.function = "CSyAsyncCallBack::startService", .result = pdwRet}, [&](TraceCtx& ctx) {
    // The record lists job ID, collection job ID, time and flags, while the parameters start with
    // the time and flags. All four are DWORDs, so a swapped pair would compile unnoticed.
    auto record = std::make_unique<CAsyncCBStartServiceParams>();
    *record = {jobID, cjID, millisec, flags};
    *pdwRet = postToThread(
        ctx, [&](CSyCBThread& thread) { return postRecord(&thread, WM_STARTSERVICEMESSAGE, std::move(record)); });
    return S_OK;
  });
}

// The IDispatch operations answer from the interface's type information, as the standard
// implementation does; the frame checks only what that implementation checks itself.
STDMETHODIMP CSyAsyncCallBack::GetTypeInfoCount(UINT* pctinfo) {
  const ComFrame<> frame{
      .function = "CSyAsyncCallBack::GetTypeInfoCount", .outputs = {ComOut(pctinfo)}, .resultRequired = false};
  return comFrame(this, frame, [&] {
    *pctinfo = platform::DispTypeInfo::kTypeInfoCount;
    return S_OK;
  });
}

STDMETHODIMP CSyAsyncCallBack::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) {
  return comFrame(this, {.function = "CSyAsyncCallBack::GetTypeInfo", .resultRequired = false, .zero = ComZero::None},
                  [&] { return g_readVarAsyncCallbackTypeInfo.dispatchTypeInfo(iTInfo, ppTInfo); });
}

STDMETHODIMP CSyAsyncCallBack::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
  return comFrame(this,
                  {.function = "CSyAsyncCallBack::GetIDsOfNames", .resultRequired = false, .zero = ComZero::None},
                  [&] { return g_readVarAsyncCallbackTypeInfo.GetIDsOfNames(rgszNames, cNames, rgDispId); });
}

STDMETHODIMP CSyAsyncCallBack::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  return comFrame(this, {.function = "CSyAsyncCallBack::Invoke", .resultRequired = false, .zero = ComZero::None},
                  [&] {
                    // The cast picks the base interface that the type information describes; the
                    // dispatcher calls its methods through that pointer.
                    return g_readVarAsyncCallbackTypeInfo.dispatchInvoke(static_cast<IReadVarAsyncCallback*>(this),
                                                                         dispIdMember, riid, wFlags, pDispParams,
                                                                         pVarResult, pExcepInfo, puArgErr);
                  });
}

STDMETHODIMP CSyAsyncCallBack::OnDataChanged(VARIANT vValues, VARIANT vQualities, VARIANT vClientHandles) {
  return comFrame(this, {.function = "CSyAsyncCallBack::OnDataChanged", .resultRequired = false},
                  [&](TraceCtx& ctx) {
                    auto record = std::make_unique<CAsyncCBValuesParams>();
                    // The job ID arrives in the client-handles variant and is taken only when that
                    // is a VT_UI4; otherwise the record keeps its initial ID.
                    if (vClientHandles.vt == VT_UI4) record->jobID = vClientHandles.ulVal;
                    // Stops at the first copy that fails; the record then frees whatever was
                    // copied before it.
                    if (!copyVariant(record->values, vValues) || !copyVariant(record->qualities, vQualities) ||
                        !copyVariant(record->clientHandles, vClientHandles)) {
                      traceAt(ctx, TRACE_ERROR, __LINE__, "no memory");
                      return S_OK;  // nothing half-copied goes out
                    }
                    // The result is dropped because this method has no output for it; a missing
                    // thread shows only in the warning postToThread traces.
                    postToThread(ctx, [&](CSyCBThread& thread) { return thread.postValues(std::move(record)); });
                    return S_OK;
                  });
}
