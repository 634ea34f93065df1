// The bodies of the jobs whose work is not part of this build yet: each started job ends with
// "not supported", which the thread procedure reports to the caller's callback.
#include "bo/frame/frame_thread.h"

#include "co/trace/trace.h"

DWORD CBOFrameThread::jobNotAvailable(const char* function) const {
  traceObj(TRACE_ERROR, __LINE__, function, "job not available");
  return kNotSupported;
}

DWORD CBOFrameThread::internalCheck(CmMessageHandler*, IMC_ProcessProgress*) {
  return jobNotAvailable("CBOFrameThread::internalCheck");
}

DWORD CBOFrameThread::internalBuild(CmMessageHandler*, IMC_ProcessProgress*) {
  return jobNotAvailable("CBOFrameThread::internalBuild");
}

DWORD CBOFrameThread::internalClean(CmMessageHandler*, IMC_ProcessProgress*) {
  return jobNotAvailable("CBOFrameThread::internalClean");
}

DWORD CBOFrameThread::internalOnlineCopy(CmMessageHandler*, IMC_ProcessProgress*) {
  return jobNotAvailable("CBOFrameThread::internalOnlineCopy");
}
