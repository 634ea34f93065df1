/*
 * Turns the error stored in a transport into a message for the user, where a host result other
 * than S_OK goes before the last error.
 */
#include "onl/YDBservice/ydb_rw_services.h"

#include "base/cm/msg_handler.h"
#include "onl/YDBservice/rt_error_decoder.h"

DWORD YDBrwServices::reportError(CmMessageHandler* handler) {
  if (m_lastHostResult != S_OK)
    return CRTErrorDecoder::reportLastZ4dosError(handler, static_cast<DWORD>(m_lastHostResult));
  // Online transports report only host results here.
  if (m_lastError == 0 || GetMediumKind() == kMediumOnline) return 0;
  if (handler != nullptr) {
    CmMsgParam p[9];
    handler->outputMsg(m_lastError & 0xFFFF, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8]);
  }
  return m_lastError;
}
