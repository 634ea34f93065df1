// CDriveErrorDecoder: turns the error code that a drive returns for a failed parameter access
// into a message. The text of the code is formatted through the handler over the drive message
// library, or, for the drive's own codes 32 to 512, through the second handler over the drive's
// message file; it is kept as the last text and reported wrapped in a frame message (50000, or
// 50002 when the access names a drive parameter). One decoder belongs to one caller's thread.
#pragma once

#include "base/str/string.h"
#include "platform/types.h"

class CmMessageHandler;

class CDriveErrorDecoder {
 public:
  CDriveErrorDecoder() = default;
  virtual ~CDriveErrorDecoder() = default;

  // A null handler does nothing (the last text stays); a null second handler leaves the
  // drive's own codes to the known list.
  void reportLastDriveError(CmMessageHandler* handler, CmMessageHandler* second, WORD code, WORD parameterNumber,
                            WORD parameterIndex);
  // As reportLastDriveError, then `text` receives the last text.
  void decodeLastDriveError(CmMessageHandler* handler, CmMessageHandler* second, WORD code, WORD parameterNumber,
                            WORD parameterIndex, String& text);

  const String& lastMessage() const { return m_strLastMsg; }

 private:
  String m_strLastMsg;
};
