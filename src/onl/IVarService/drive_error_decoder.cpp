/*
 * Chooses the text source for a drive error code, formats the text and outputs it inside a frame
 * message. The code first becomes a message number; the text is then formatted with or without the
 * parameter's name and index, stored as the last text and passed to the frame. The decoding method
 * runs the same report and copies the stored text afterwards, so it depends on that order.
 */
#include "onl/IVarService/drive_error_decoder.h"

#include <array>
#include <cstdio>

#include "base/cm/msg_compose.h"
#include "base/cm/msg_handler.h"
#include "co/trace/trace.h"

namespace {

constexpr const char* kSource = "onl/IVarService/yDriveErrorDecode";

// Numbers of the drive message library: the frames, and the unlisted code.
constexpr DWORD kDriveFrame = 50000;
constexpr DWORD kDriveParameterFrame = 50002;
constexpr DWORD kDriveUnlisted = 50000;
// The drive's own codes: their texts are in the drive's message file at 4224 + code.
constexpr WORD kOwnFirst = 32;
constexpr WORD kOwnLast = 512;
constexpr DWORD kOwnBase = 4224;
constexpr char kFormatFailed[] = "??";

// The drive codes that the drive message library lists under their own number.
struct KnownCodes {
  // Both ends belong to the range: {5, 7} covers 5, 6 and 7, while 4 lies in no row.
  WORD first;
  WORD last;
};
constexpr KnownCodes kKnownCodes[] = {
    {1, 3},     {5, 7},     {10, 10},   {32, 58},         {133, 134},       {136, 165},
    {192, 192}, {232, 236}, {289, 306}, {49163, 49163}, {49164, 49164}, {49173, 49173},
};

bool isKnown(WORD code) {
  for (const KnownCodes& row : kKnownCodes)
    if (code >= row.first && code <= row.last) return true;
  return false;
}

// Pads but does not cut: 7 gives "0007" and 12345 gives "12345".
String fourDigits(WORD value) {
  char text[16];
  // At least four digits, zero-padded (the precision pads, as "%04.4u" would).
  std::snprintf(text, sizeof text, "%.4u", static_cast<unsigned>(value));
  return String(text);
}

}  // namespace

void CDriveErrorDecoder::reportLastDriveError(CmMessageHandler* handler, CmMessageHandler* second, WORD code,
                                              WORD parameterNumber, WORD parameterIndex) {
  if (handler == nullptr) return;
  CmMsgModeScope handlerMode(handler);
  CmMsgModeScope secondMode(second);

  // Code 40 with a second handler becomes message 4264 (4224 + 40). Without one it goes to the
  // known list, where {32, 58} covers it, and stays 40.
  const bool extended = second != nullptr && code >= kOwnFirst && code <= kOwnLast;
  DWORD number = code;
  if (extended) {
    number = kOwnBase + code;
  } else if (!isKnown(code)) {
    TraceCtx ctx(kSource, "CDriveErrorDecoder::reportLastDriveError");
    traceAt(ctx, TRACE_WARNING, __LINE__, "possible new enum value defined: %d", static_cast<int>(code));
    // An unlisted code is formatted under this shared number; the code itself survives only in the
    // trace.
    number = kDriveUnlisted;
  }

  std::array<CmMsgParam, 9> p;
  WString text;
  DWORD frame = kDriveFrame;
  // Only two zeros mean that no parameter is named: number 0 with index 3 takes the other branch,
  // as P0000 and 0003.
  if (parameterNumber == 0 && parameterIndex == 0) {
    if (!extended && !handler->formatMsg(text, number)) text = cmWideText(kFormatFailed);
  } else {
    const String parameterText = String("P") + fourDigits(parameterNumber);
    const String indexText = fourDigits(parameterIndex);
    p[0].setText(parameterText.chars());
    p[1].setText(indexText.chars());
    CmMessageHandler* formatter = extended ? second : handler;
    // parameterText and indexText are named locals, so the character pointers given to p stay
    // valid through this call.
    if (!formatter->formatMsg(text, number, &p[0], &p[1])) text = cmWideText(kFormatFailed);
    frame = kDriveParameterFrame;
  }
  m_strLastMsg = cmNarrowText(text);
  // Restored explicitly, in reverse order of construction, so that outputMsg below does not run
  // under the scopes.
  secondMode.restore();
  handlerMode.restore();

  std::array<CmMsgParam, 9> framed;
  if (!text.empty()) framed[0].setText(text.chars());
  handler->outputMsg(frame, &framed[0], &framed[1], &framed[2], &framed[3], &framed[4], &framed[5], &framed[6],
                     &framed[7], &framed[8]);
}

void CDriveErrorDecoder::decodeLastDriveError(CmMessageHandler* handler, CmMessageHandler* second, WORD code,
                                              WORD parameterNumber, WORD parameterIndex, String& text) {
  reportLastDriveError(handler, second, code, parameterNumber, parameterIndex);
  // After a null handler this is still the text of an earlier call.
  text = m_strLastMsg;
}
