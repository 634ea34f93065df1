// The thread messages of a value job's callback thread (CSyCBThread) and their parameter
// records. wParam carries a heap record that the receiving thread owns and frees (1029 carries
// none); lParam is 0. A record whose post failed stays with the sender, which frees it:
// postRecord takes it as a unique_ptr and hands it over only when the post succeeded.
//
// Threads: records are made on any thread and belong to the callback thread once posted.
#pragma once

#include <memory>

#include "base/st/symacc/cbjobs/sy_job_entry.h"
#include "base/st/symacc/cbjobs/sy_onl_addr_list.h"
#include "base/st/symacc/cbjobs/sy_ydb_decode.h"
#include "base/st/symacc/conv/sy_owned_variant.h"
#include "co/com/co_handle.h"
#include "co/com/co_ifcookie.h"
#include "co/com/co_thread.h"
#include "hostif/symbol.h"
#include "platform/types.h"
#include "platform/variant.h"

inline constexpr UINT WM_POSTVALUESMESSAGE = WM_USER + 1;
inline constexpr UINT WM_CB_RESERVED = WM_USER + 2;  // not a callback-thread message
inline constexpr UINT WM_INSERTJOBMESSAGE = WM_USER + 3;
inline constexpr UINT WM_DELETEJOBMESSAGE = WM_USER + 4;
inline constexpr UINT WM_DELETEALLJOBSMESSAGE = WM_USER + 5;
inline constexpr UINT WM_UPDATEJOBMESSAGE = WM_USER + 6;
inline constexpr UINT WM_POSTDECODEYDBMESSAGE = WM_USER + 7;
inline constexpr UINT WM_ONETIMEREADMESSAGE = WM_USER + 8;
inline constexpr UINT WM_STARTSERVICEMESSAGE = WM_USER + 9;

// A copy of src into to; false (to left empty) when it cannot be copied.
inline bool copyVariant(OwnedVariant& to, const VARIANT& src) {
  VariantClear(&to.get());
  return SUCCEEDED(VariantCopy(&to.get(), &src));
}

struct CAsyncCBValuesParams {
  DWORD jobID = 0;
  OwnedVariant values;
  OwnedVariant qualities;
  OwnedVariant clientHandles;
};

// The holder of a thread's decode callback, shared with the thread: emptied when it ends.
using SyDecodeHolder = std::shared_ptr<CCoIfHolder<IMC_YDBDecode>>;
// The holder of a thread's sink callback, shared with the thread: emptied when it ends.
using SyCallbackHolder = std::shared_ptr<CCoIfHolder<IReadVarAsyncCallback>>;

struct CAsyncCBInsertJobParams {
  DWORD jobID = 0;
  SyDecodeList decode;
  SyOwnedJobEntry entry;
  BYTE driveParam = 0;
};

// Sets its event when it goes (the record of a handled delete, or one freed unhandled).
class SyDoneSignal {
 public:
  explicit SyDoneSignal(std::shared_ptr<CCoHandle> event) : m_event(std::move(event)) {}
  ~SyDoneSignal() {
    if (m_event) SetEvent(m_event->get());
  }
  SyDoneSignal(const SyDoneSignal&) = delete;
  SyDoneSignal& operator=(const SyDoneSignal&) = delete;

 private:
  std::shared_ptr<CCoHandle> m_event;
};

// The job leaves the thread only: its removal at the server is whoever ends it's, with the
// device's owner (SyDeviceJobs), or was the back-end's, which ended it.
struct CAsyncCBDeleteJobParams {
  DWORD jobID = 0;
  // The deleting caller's wait ends when the thread is past every message it was handling.
  std::unique_ptr<SyDoneSignal> done;
};

struct CAsyncCBUpdateJobParams {
  DWORD jobID = 0;
  SyOwnedJobEntry entry;
};

struct CAsyncCBDecodeYDBParams {
  DWORD jobID = 0;
  CCoIfHolderPtr<IUnknown> ydb;  // may hold nothing
};

struct CAsyncCBOneTimeParams {
  DWORD jobID = 0;
  SyDecodeList decode;
  SyOnlAddrList addresses;
  BYTE driveParam = 0;
};

struct CAsyncCBStartServiceParams {
  DWORD jobID = 0;
  DWORD cjID = 0;
  DWORD millisec = 0;
  DWORD flags = 0;
};

// Posts msg with the record to the thread; the record goes to the thread only when the post
// succeeded, else it is freed here. False when the thread is null or the post failed.
template <class Record>
bool postRecord(CCoThreadWindow* pThread, UINT msg, std::unique_ptr<Record> record) {
  if (pThread == nullptr) return false;
  if (!pThread->postThreadMessage(msg, reinterpret_cast<WPARAM>(record.get()), 0)) return false;
  (void)record.release();  // the thread owns it now
  return true;
}
