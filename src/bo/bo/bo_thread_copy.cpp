// The instance class's step of the online copy: the configuration data from the download
// location into the device's working memory.
#include "bo/bo/bo_thread.h"
#include "co/trace/trace.h"
#include "onl/YDBservice/config_to_stream.h"

namespace {

// The one copy the configuration supports: from the download location into working memory.
constexpr DWORD kLocationDownload = 0x100;
constexpr DWORD kLocationWorking = 0x400;
constexpr DWORD kOnlineServiceError = 48;

}  // namespace

DWORD CBOThread::internalCopyConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity, ConfigTOStream* stream) {
  constexpr const char* fn = "CBOThread::internalCopyConfig";
  return runCopyStep(fn, handler, entity, stream, [&]() -> DWORD {
    if ((m_dwCopySource & kCopyLocationField) != kLocationDownload || (m_dwCopyTarget & kCopyLocationField) != kLocationWorking)
      return kNotSupported;
    if (stream->ConfigData(ConfigTOStream::CFGDATA_TORAM)) return 0;
    traceObj(TRACE_ERROR, __LINE__, fn, "error CFGDATA_TORAM");
    stream->reportLastError(handler, nullptr);
    return kOnlineServiceError;
  });
}
