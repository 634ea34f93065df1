// CRTErrorDecoder: turns the error and reply codes of the device runtime's services into
// numbered messages reported through the caller's message handler, and into bare ES result
// codes (the caller adds its component bits). Components: UPP (the debug service's job replies
// and variable-access results), CFH with the YDB-header, YDB-service, SVS and ALH errors that
// travel with it, TOC, AES, IOM, RFA, TKI, FWH, the PLC communication layer (Z4dos), YDB and
// the runtime events. The numbers come from the tables of rt_error_tables.h; the texts are the
// message library's.
//
// No state: every operation is static and works on its arguments; a null handler receives no
// report. reportLastCFHError and the IOM reporters compose texts: the handlers are switched to
// message mode 4 while a composed message's texts are formatted and put back before the report.
// Used on the caller's thread.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/str/string.h"
#include "platform/types.h"

class CmMessageHandler;

// The error-parameter block of a UPP reply as the debug service delivers it (little-endian):
// the error-parameter code at bytes 0-1 and five 32-bit values at bytes 68-87; the decoder
// reads no other byte.
struct UppErrorParameterRecord {
  static constexpr std::size_t kSize = 88;
  static constexpr std::size_t kValueCount = 5;
  static constexpr std::size_t kValuesAt = 68;

  BYTE bytes[kSize] = {};

  WORD code() const { return static_cast<WORD>(bytes[0] | bytes[1] << 8); }
  std::int32_t value(std::size_t i) const {
    std::uint32_t v = 0;
    for (int b = 3; b >= 0; --b) v = v << 8 | bytes[kValuesAt + 4 * i + static_cast<std::size_t>(b)];
    return static_cast<std::int32_t>(v);
  }
};

class CRTErrorDecoder {
 public:
  // The result of the reporters.
  static constexpr DWORD kReported = 48;
  // Invalid arguments, an unlisted UPP access result, an IOM report without handler.
  static constexpr DWORD kInvalid = 0xFFFF;

  // UPP lookups: the ES code, with the table's trace; nothing reported.
  static DWORD mapUPPErrorOnESError(int uppError);
  static DWORD mapUPPAccResultOnESError(int accessResult);
  static DWORD mapUPPCodeOnESError(WORD code);
  // The job error (first message) and its error parameter (second message) of a UPP reply.
  static DWORD reportLastUPPError(const char* context, CmMessageHandler* handler, const int* uppError,
                                  const UppErrorParameterRecord* record);

  static void reportLastCFHYDBHeaderError(CmMessageHandler* handler, int headerError);
  // One composed message of the service, the error and its parameter. The extended handler
  // (may be null) formats the errors with bit 15 set.
  static DWORD reportLastCFHError(CmMessageHandler* handler, DWORD serviceError, WORD cfhError, WORD parameterKind,
                                  WORD parameterNumber, WORD parameterIndex, CmMessageHandler* extendedHandler,
                                  const String& serviceText);
  static DWORD reportLastTOCError(CmMessageHandler* handler, WORD code);
  static DWORD reportLastAESError(const char* first, const char* second, CmMessageHandler* handler, WORD code);
  // The IOM error's text with its context; into `text` when given, else reported as 6133.
  static DWORD reportOrGetIOMError(CmMessageHandler* handler, WORD code, const char* first, const char* second,
                                   String* text);
  static DWORD reportLastIOMError(CmMessageHandler* handler, WORD code, const char* first, const char* second);
  static String getLastIOMErrorText(CmMessageHandler* handler, WORD code, const char* first, const char* second);
  // The ES code of the remote-file error.
  static DWORD reportLastRFAError(CmMessageHandler* handler, WORD code);
  static DWORD reportLastTKIError(CmMessageHandler* handler, SHORT code);
  static DWORD reportLastFWHError(CmMessageHandler* handler, DWORD code);
  static DWORD reportLastZ4dosError(CmMessageHandler* handler, DWORD result);
  static DWORD reportLastYDBError(CmMessageHandler* handler, WORD code);
  // The event code of a runtime event.
  static int matpEvent(int event);
};
