// The instance class's worker: its thread procedure with the export and import jobs, their
// starters and the closing messages of the jobs.
#include "bo/bo/bo_thread.h"

#include "base/progress/progress_helper.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"

namespace {

constexpr const char* kBoThreadSrc = "bo/bo/bo_thread";

}  // namespace

// Stopping here, not only in the base destructor, matters because m_strFileName and this class's
// overrides are gone by the time the base destructor runs.
CBOThread::~CBOThread() { stopThread(); }  // as ~CBOFrameThread

String CBOThread::getThreadName() const {
  switch (m_dwJob) {
    case kJobExport: return String("TOExportRetainThread");
    case kJobImport: return String("ToImportRetainThread");
    default: return CBOFrameThread::getThreadName();
  }
}

// Runs the job chosen by m_dwJob on the worker thread. The finish guard holds a pointer to result,
// so the code must be stored there, not merely returned, for the guard to see it.
DWORD CBOThread::threadProc() {
  TraceCtx ctx(kBoThreadSrc, "CBOThread::threadProc");
  DWORD result = 0;
  CComPtr<IMC_ProcessProgress> callback = getCallback();
  CProcessFinishedCaller finish(callback, &result, kOwnComponentPart);
  if (!callback) {
    traceObj(TRACE_ERROR, __LINE__, ctx.functionName, "bad callback interface");
    result = kFailure;
    return result;
  }
  try {
    // Export and import report their end, success included, through this guard.
    if (m_dwJob == kJobExport) {
      result = internalExportOnlineData(callback);
    } else if (m_dwJob == kJobImport) {
      result = internalImportOnlineData(callback);
    } else {
      result = CBOFrameThread::threadProc();
      // A frame job that returns 0 gets no report from this guard; a non-zero code still goes out
      // through it.
      if (result == 0) finish.detach();
    }
  } catch (...) {
    traceCaughtAny(ctx, __LINE__);
    processFinished(callback, kJobException);
  }
  // Reached after a caught exception as well. The local callback pointer keeps its own reference,
  // which the guard still needs when it is destroyed on return, before callback itself.
  releaseInterfaces();
  return result;
}

DWORD CBOThread::internalPutOutMsg(CmMessageHandler* handler, DWORD kind, DWORD flag) {
  constexpr DWORD kMsgDownloaded = 2017;
  constexpr DWORD kMsgNothingToDownload = 2053;
  constexpr DWORD kMsgOtherObject = 5060;
  constexpr DWORD kMsgOtherObjectTyped = 5074;
  constexpr DWORD kMsgUploaded = 5057;
  constexpr DWORD kUploadTypedOffset = 14;
  constexpr DWORD kMsgCheckEnd = 6006;
  constexpr DWORD kTypedUpload = 0x20000000;
  if (handler == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, "CBOThread::internalPutOutMsg", "pMsgHdl is invalid");
    return kFailure;
  }
  const bool typed = (m_dwTypeOptions & kTypedUpload) != 0;
  DWORD number = 0;
  bool named = false;
  switch (kind) {
    case kPutOutDownloadEnd: number = flag != 0 ? kMsgDownloaded : kMsgNothingToDownload, named = true; break;
    case kPutOutUploadOther: number = typed ? kMsgOtherObjectTyped : kMsgOtherObject; break;
    case kPutOutUploadEnd:
      // The flag adds 1 and a typed upload adds 14: 5057 with neither, 5058 with the flag, 5071
      // when typed, and 5057 + 1 + 14 = 5072 with both.
      number = kMsgUploaded + (flag != 0 ? 1 : 0) + (typed ? kUploadTypedOffset : 0), named = true;
      break;
    case kPutOutCheckEnd: number = kMsgCheckEnd; break;
    // An unknown kind leaves before putOutMessage, so no message with number 0 is sent.
    default: return kNotSupported;
  }
  // The String must stay a named local, because the pointer from chars() is used in the following
  // call. Messages without a name get a null pointer instead.
  const String name = named ? getTraceName(": ") : String();
  putOutMessage(handler, number, named ? name.chars() : nullptr);
  return 0;
}

DWORD CBOThread::startOnlineDataJob(DWORD job, const char* function, IMC_ProcessProgress* callback,
                                    const String& fileName) {
  // The instance is checked only while no job runs; with one running, the call goes on to
  // startJob, whose answer is returned.
  if (!isRunning() && m_pBOInstance == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, function, "m_pBOInstance is invalid");
    return kFailure;
  }
  // The file name is stored by a function handed to startJob, not up front, since a running retain
  // job reads m_strFileName.
  return startJob(job, function, callback, kNeedsOnline | kNeedsType, [&]() -> DWORD {
    m_strFileName = fileName;
    return 0;
  });
}

DWORD CBOThread::exportOnlineData(IMC_ProcessProgress* callback, const String& fileName, DWORD, DWORD) {
  return startOnlineDataJob(kJobExport, "CBOThread::exportOnlineData", callback, fileName);
}

DWORD CBOThread::importOnlineData(IMC_ProcessProgress* callback, const String& fileName, DWORD, DWORD) {
  return startOnlineDataJob(kJobImport, "CBOThread::importOnlineData", callback, fileName);
}
