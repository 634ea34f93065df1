// The bodies of the jobs whose work is not part of this build yet: each started job ends with
// "not supported", which the thread procedure reports to the caller's callback.
#include "bo/frame/frame_thread.h"

#include "co/trace/trace.h"

DWORD CBOFrameThread::jobNotAvailable(const char* function) const {
  traceObj(TRACE_ERROR, __LINE__, function, "job not available");
  return kNotSupported;
}

DWORD CBOThread::internalExportOnlineData(IMC_ProcessProgress*) {
  return jobNotAvailable("CBOThread::internalExportOnlineData");
}

DWORD CBOThread::internalImportOnlineData(IMC_ProcessProgress*) {
  return jobNotAvailable("CBOThread::internalImportOnlineData");
}
