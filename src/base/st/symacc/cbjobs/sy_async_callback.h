// CSyAsyncCallBack: the sink of one callback thread (CSyCBThread). The online back-ends and the
// host's online services call it from their own threads: IMC_YDBDecode (runtime data, job
// start, update and deletion) and IReadVarAsyncCallback (ready values). It does no work: every
// call becomes a message posted to its thread. It aggregates the free-threaded marshaler, so
// every apartment gets the object itself.
//
// Its destruction tells the thread that no caller holds it any more (the release event). A
// thread that stops waiting for that (its bounded wait ran out) detaches first: later calls then
// answer 0xBE04FFFF ("invalid thread pointer") and the destructor touches no thread.
//
// Threads: any thread. The thread link is guarded by a lock held while a call posts, so a
// detach waits for a post in progress.
#pragma once

#include <memory>
#include <utility>

#include "base/st/symacc/cbjobs/sy_ydb_decode.h"
#include "base/str/string.h"
#include "co/co_lock.h"
#include "co/trace/trace.h"
#include "hostif/symbol.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

class CSyCBThread;

// The link between a sink and its thread, shared by both so that either may go first. The
// thread fills it before it hands the sink out and empties it when it stops waiting.
struct SyCBSinkLink {
  CCoMutex lock;
  CSyCBThread* pThread QVX_GUARDED_BY(lock) = nullptr;
  HANDLE hReleaseEvent QVX_GUARDED_BY(lock) = nullptr;  // owned by the thread
};

class CSyAsyncCallBack : public CComObjectRootEx<CComMultiThreadModel>,
                         public IMC_YDBDecode,
                         public IReadVarAsyncCallback {
 public:
  // The result word of a call that could not reach the thread.
  static constexpr DWORD kRetNoThread = 0xBE04FFFF;

  BEGIN_COM_MAP(CSyAsyncCallBack)
    COM_INTERFACE_ENTRY(IMC_YDBDecode)
    COM_INTERFACE_ENTRY(IReadVarAsyncCallback)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_spIUnkMarshaler.p)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()

  CSyAsyncCallBack() = default;
  virtual ~CSyAsyncCallBack();

  HRESULT FinalConstruct();
  void FinalRelease();

  // Links the sink to its thread (right after creation); the destructor sets the link's event.
  void setLink(std::shared_ptr<SyCBSinkLink> link) { m_link = std::move(link); }

  STDMETHOD(decodeYDB)(DWORD jobID, IUnknown* pYDB, DWORD* pdwRet) override;
  STDMETHOD(deleteJob)(DWORD jobID, DWORD dwUnused, DWORD* pdwRet) override;
  STDMETHOD(updateJob)(DWORD jobID, CJEntry entry, DWORD* pdwRet) override;
  STDMETHOD(startService)(DWORD millisec, DWORD flags, DWORD jobID, DWORD cjID, DWORD* pdwRet) override;

  // IDispatch from IReadVarAsyncCallback's type information: a late-bound client's Invoke of
  // OnDataChanged (g_readVarAsyncCallbackTypeInfo) reaches OnDataChanged.
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override;
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;
  STDMETHOD(OnDataChanged)(VARIANT vValues, VARIANT vQualities, VARIANT vClientHandles) override;

  CComPtr<IUnknown> m_spIUnkMarshaler;

 private:
  // Runs post(thread) under the link lock: kRetNoThread (traced) without a thread, or when post
  // answers false.
  template <class Post>
  DWORD postToThread(TraceCtx& ctx, Post&& post);

  String m_name{"CSyAsyncCallBack"};
  std::shared_ptr<SyCBSinkLink> m_link;  // set once, before the sink is handed out
};
