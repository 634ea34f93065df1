// CRTErrorDecoder: turns the codes of the device runtime's components into numbered messages
// reported through a message handler. So far the reporters of the transports and the
// configuration accessor: host communication results, technology-object replies and
// remote-file errors; any other device reply is reported as an unspecified error with its
// service and code.
#pragma once

#include "platform/types.h"

class CmMessageHandler;

class CRTErrorDecoder {
 public:
  // The result all reporters answer.
  static constexpr DWORD kReported = 48;

  static DWORD reportLastZ4dosError(CmMessageHandler* handler, DWORD result);
  static DWORD reportLastTOCError(CmMessageHandler* handler, WORD code);
  // The ES code of the remote-file error.
  static DWORD reportLastRFAError(CmMessageHandler* handler, WORD code);
  // A device reply that no component table decodes yet: message 50000 with the servicehandle
  // and the reply code.
  static DWORD reportLastCFHError(CmMessageHandler* handler, DWORD service, WORD code);

  // The message numbers of the tables (for the tests and the message data).
  static DWORD z4dosMessage(DWORD result);
  static DWORD tocMessage(WORD code);
  static DWORD rfaMessage(WORD code, DWORD* esCode);
};
