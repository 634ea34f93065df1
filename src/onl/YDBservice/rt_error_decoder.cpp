/*
 * Looks up numeric error codes in constant tables and puts the message numbers found there out
 * through the caller's handler, or hands back a bare result code. lookup and messageOf carry the
 * shared rule: a listed code yields its row, an unlisted one is traced and yields the table's
 * fallback. The plain reporters are little more than that lookup and one report. The CFH reporter
 * instead fills a CfhComposition, chooseError before composeParameterPart, while the handlers are
 * in their switched mode, and restores the modes before the final message. The IOM reporters share
 * one worker that either returns the text or reports it.
 */
#include "onl/YDBservice/rt_error_decoder.h"

#include <array>
#include <cstdio>
#include <string>

#include "base/cm/msg_compose.h"
#include "base/cm/msg_handler.h"
#include "co/trace/trace.h"
#include "onl/YDBservice/rt_error_tables.h"

namespace {

namespace tables = rt_error_tables;

constexpr const char* kSource = "onl/YDBservice/yRTErrorDecode";

// The messages the reporters put out themselves.
constexpr DWORD kMsgCfhFrame = 4083;
constexpr DWORD kMsgCfhExtendedFrame = 4281;
constexpr DWORD kMsgSvsFrame = 4101;
constexpr DWORD kMsgAlhFrame = 4094;
constexpr DWORD kMsgCfhShortReport = 4290;
constexpr DWORD kMsgIomText = 6133;
constexpr DWORD kMsgNoError = 50001;  // of the YDB-service table: no service text
// Zero stands for no frame chosen yet. chooseError leaves it for plain CFH errors and
// composeParameterPart then replaces it, so 0 never goes out as a message number.
constexpr DWORD kUnsetFrame = 0;

// Service codes that bring their own error table.
constexpr DWORD kServiceSvs = 149;
constexpr DWORD kServiceAlh = 150;
// Bit 15 marks an extended error; its message is the rest of the code + 4000.
constexpr WORD kExtendedBit = 0x8000;
constexpr DWORD kExtendedBase = 4000;
// Parameter kinds with a meaning of their own.
constexpr WORD kKindShortReport = 0;
constexpr WORD kKindParameterSuffix = 0xFFFE;
constexpr WORD kKindParameterMessage = 0xFFFF;
// The UPP error-parameter key is the code modulo this.
constexpr WORD kUppParameterKeyModulo = 1000;
constexpr DWORD kAbort = 0x80004004;
constexpr char kFormatFailed[] = "??";

// outputMsg and formatMsg are called with nine parameter pointers; a change here has to go along
// with the argument lists in report, formatted and reportOrGetIOMError.
constexpr int kMaxParams = 9;
using Params = std::array<CmMsgParam, kMaxParams>;

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

// The value is narrowed to int to match the %d in the table formats, so a code above 0x7FFFFFFF
// shows as a negative number.
void traceAtLevel(const char* function, int level, const char* format, std::int64_t value) {
  TraceCtx ctx(kSource, function);
  traceAt(ctx, level, __LINE__, format, static_cast<int>(value));
}

// The row of `code`, or null after the table's trace of an unlisted value (`traced`).
const tables::Row* lookup(const tables::Table& table, std::int64_t code, const char* function, std::int64_t traced) {
  // Key and traced value are separate because some callers reduce the code first: UPP parameter
  // code 2099 is looked up as 99, but the trace shows 2099.
  const tables::Row* row = table.find(code);
  if (row == nullptr && table.otherwise.trace != nullptr)
    traceAtLevel(function, table.otherwise.traceLevel, table.otherwise.trace, traced);
  return row;
}

// The result can be kNoMessage for a listed code that stays silent; callers whose table has such
// rows test for it before they report.
DWORD messageOf(const tables::Table& table, std::int64_t code, const char* function) {
  const tables::Row* row = lookup(table, code, function, code);
  return row != nullptr ? row->message : table.otherwise.message;
}

void report(CmMessageHandler* handler, DWORD number, Params& p) {
  handler->outputMsg(number, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8]);
}

void report(CmMessageHandler* handler, DWORD number) {
  Params p;
  report(handler, number, p);
}

// The text of `number` through `handler` (in mode 4), or "??".
std::string formatted(CmMessageHandler* handler, DWORD number, Params& p) {
  WString text;
  if (!handler->formatMsg(text, number, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8]))
    return kFormatFailed;
  // The std::string copies the characters before the temporary narrow String is destroyed.
  return cmNarrowText(text).chars();
}

std::string formatted(CmMessageHandler* handler, DWORD number) {
  Params p;
  return formatted(handler, number, p);
}

std::string fourDigits(WORD value) {
  // A WORD has at most five digits, so 16 bytes suffice: 7 gives "0007", 12345 stays "12345".
  char text[16];
  // At least four digits, zero-padded (the precision pads, as "%04.4u" would).
  std::snprintf(text, sizeof text, "%.4u", static_cast<unsigned>(value));
  return text;
}

// What reportLastCFHError composes.
struct CfhComposition {
  // First frame parameter; empty when the service has no text, and cleared for an extended error.
  std::string serviceText;
  std::string errorText;
  std::string detailText;
  DWORD errorNumber = 0;
  DWORD frame = kUnsetFrame;
  // Set when errorNumber came from the bit 15 rule; the error text is then formatted by the
  // extended handler.
  bool extended = false;
};

constexpr const char* kCfhFunction = "CRTErrorDecoder::reportLastCFHError";

std::string serviceTextOf(CmMessageHandler* handler, DWORD serviceError) {
  const DWORD number = messageOf(tables::ydbService(), serviceError, kCfhFunction);
  if (number == kMsgNoError) return std::string();
  return formatted(handler, number);
}

// The error's number and frame by the service; the extended rule before the tables.
void chooseError(CfhComposition& c, DWORD serviceError, WORD cfhError, bool canExtend) {
  // Code 0x8003 becomes 3 + 4000 = 4003 when extended. Without an extended handler the rule is
  // off: for service 149 the code is masked to 3 and gives 4098 from the SVS table.
  const bool extendedCode = (cfhError & kExtendedBit) != 0 && canExtend;
  const DWORD extendedNumber = (cfhError & ~kExtendedBit) + kExtendedBase;
  if (serviceError == kServiceSvs) {
    c.extended = extendedCode;
    c.errorNumber = c.extended ? extendedNumber
                               : messageOf(tables::svsError(), cfhError & ~kExtendedBit, kCfhFunction);
    c.frame = kMsgSvsFrame;
  } else if (serviceError == kServiceAlh) {
    // The code goes in unmasked and is not treated as extended, so 0x8003 misses this table and
    // gives 50000.
    c.errorNumber = messageOf(tables::alhError(), cfhError, kCfhFunction);
    c.frame = kMsgAlhFrame;
  } else if (extendedCode) {
    c.extended = true;
    c.errorNumber = extendedNumber;
    c.frame = kMsgCfhExtendedFrame;
  } else {
    c.errorNumber = messageOf(tables::cfhError(), cfhError, kCfhFunction);
  }
}

void reportComposition(CmMessageHandler* handler, DWORD frame, const CfhComposition& c) {
  Params p;
  p[0].setText(c.serviceText.c_str());
  p[1].setText(c.errorText.c_str());
  if (!c.detailText.empty()) p[2].setText(c.detailText.c_str());
  report(handler, frame, p);
}

// The parameter part (kinds other than 0) and the detail text.
void composeParameterPart(CfhComposition& c, CmMessageHandler* handler, CmMessageHandler* errorHandler, WORD kind,
                          WORD parameterNumber, WORD parameterIndex) {
  const bool hasParameter = parameterNumber != 0 || parameterIndex != 0;
  DWORD detailNumber = c.errorNumber;
  bool parameterMessage = false;
  if (kind == kKindParameterSuffix) {
    if (hasParameter) {
      const std::string suffix = " P" + fourDigits(parameterNumber) + "[" + fourDigits(parameterIndex) + "]";
      // A plain error puts the suffix in place of its text, because that text follows as the
      // detail: CFH error 3 with parameter 5, index 2 gives " P0005[0002]" and the text of 4063.
      // An extended error gets no detail, so the suffix is appended to its text.
      c.errorText = c.extended ? c.errorText + suffix : suffix;
    }
  } else if (kind == kKindParameterMessage) {
    parameterMessage = hasParameter;
  } else {
    detailNumber = messageOf(tables::cfhParameterKind(), kind, kCfhFunction);
  }

  if (!parameterMessage) {
    // An extended error keeps the frame from chooseError. For the others 4083 replaces even the
    // SVS and ALH frames.
    if (!c.extended) {
      c.frame = kMsgCfhFrame;
      c.detailText = formatted(handler, detailNumber);
    }
  } else {
    // The error's own message is formatted a second time, now with parameter and index as its
    // inserts, and replaces the text made without them. It must be the same handler as before,
    // since an extended number belongs to the extended handler.
    const std::string parameterText = "P" + fourDigits(parameterNumber);
    const std::string indexText = fourDigits(parameterIndex);
    Params p;
    p[0].setText(parameterText.c_str());
    p[1].setText(indexText.c_str());
    c.errorText = formatted(errorHandler, detailNumber, p);
    if (c.frame == kUnsetFrame) c.frame = kMsgCfhFrame;
  }
}

}  // namespace

// ---- UPP

DWORD CRTErrorDecoder::mapUPPErrorOnESError(int uppError) {
  constexpr const char* kFunction = "CRTErrorDecoder::mapUPPErrorOnESError";
  const tables::Table& table = tables::uppResponse();
  // find is called directly, not through lookup, so that the fixed text is traced ahead of the
  // table's own.
  const tables::Row* row = table.find(uppError);
  if (row == nullptr) {
    TraceCtx ctx(kSource, kFunction);
    traceAt(ctx, TRACE_ERROR, __LINE__, "unknown error response from target");
    traceAtLevel(kFunction, table.otherwise.traceLevel, table.otherwise.trace, uppError);
    return table.otherwise.esCode;
  }
  if (row->trace != nullptr) traceAtLevel(kFunction, TRACE_ERROR, row->trace, uppError);
  return row->esCode;
}

DWORD CRTErrorDecoder::mapUPPAccResultOnESError(int accessResult) {
  constexpr const char* kFunction = "CRTErrorDecoder::mapUPPAccResultOnESError";
  const tables::Table& table = tables::uppAccessResult();
  const tables::Row* row = lookup(table, accessResult, kFunction, accessResult);
  // An unlisted result gives 0xFFFF. That includes 0, since success is 255 in this table.
  if (row == nullptr) return table.otherwise.esCode;
  if (row->trace != nullptr) traceAtLevel(kFunction, TRACE_ERROR, row->trace, accessResult);
  return row->esCode;
}

DWORD CRTErrorDecoder::mapUPPCodeOnESError(WORD code) {
  const tables::Row* row = tables::uppCode().find(code);
  return row != nullptr ? row->esCode : tables::uppCode().otherwise.esCode;
}

DWORD CRTErrorDecoder::reportLastUPPError(const char* context, CmMessageHandler* handler, const int* uppError,
                                          const UppErrorParameterRecord* record) {
  constexpr const char* kFunction = "CRTErrorDecoder::reportLastUPPError";
  if (uppError == nullptr || record == nullptr) {
    TraceCtx ctx(kSource, kFunction);
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid parameters");
    return kInvalid;
  }
  DWORD result = mapUPPErrorOnESError(*uppError);
  const DWORD first = messageOf(tables::uppErrorMessage(), *uppError, kFunction);
  // Error 0 ends here: the record is not looked at.
  if (first == tables::kNoMessage) return result;
  if (handler != nullptr) report(handler, first);

  const WORD code = record->code();
  // Code 2063 has key 63, which gives message 4151 and ES code 116.
  const tables::Row* row = lookup(tables::uppErrorParameter(), code % kUppParameterKeyModulo, kFunction, code);
  if (row == nullptr) {
    if (handler != nullptr) report(handler, tables::uppErrorParameter().otherwise.message);
    return result;
  }
  if (row->message == tables::kNoMessage) return result;
  if (handler != nullptr) {
    Params p;
    p[0].setText(orEmpty(context));
    // Slot 0 holds the context, slots 1 to 5 the record's values.
    for (std::size_t i = 0; i < UppErrorParameterRecord::kValueCount; ++i) p[i + 1].setInt(record->value(i));
    report(handler, row->message, p);
  }
  // Reached without a handler too, so the result does not depend on reporting: error 6 gives 93,
  // but parameter code 66 turns it into 143.
  if (row->esCode != tables::kNoEsCode) result = row->esCode;
  return result;
}

// ---- CFH

void CRTErrorDecoder::reportLastCFHYDBHeaderError(CmMessageHandler* handler, int headerError) {
  // The lookup comes before the null test, so an unlisted code is traced even without a handler.
  const DWORD number = messageOf(tables::cfhHeader(), headerError, "CRTErrorDecoder::reportLastCFHYDBHeaderError");
  if (number == tables::kNoMessage || handler == nullptr) return;
  report(handler, number);
}

DWORD CRTErrorDecoder::reportLastCFHError(CmMessageHandler* handler, DWORD serviceError, WORD cfhError,
                                          WORD parameterKind, WORD parameterNumber, WORD parameterIndex,
                                          CmMessageHandler* extendedHandler, const String& serviceText) {
  if (handler == nullptr) return kReported;
  CmMsgModeScope handlerMode(handler);
  CmMsgModeScope extendedMode(extendedHandler);

  CfhComposition c;
  // A service text from the caller takes precedence and skips the service table along with its
  // trace.
  c.serviceText = !serviceText.empty() ? std::string(serviceText.chars()) : serviceTextOf(handler, serviceError);
  chooseError(c, serviceError, cfhError, extendedHandler != nullptr);
  CmMessageHandler* errorHandler = c.extended ? extendedHandler : handler;
  c.errorText = formatted(errorHandler, c.errorNumber);
  // An extended error goes out without service text, even when the caller passed one.
  if (c.extended) c.serviceText.clear();

  // For kind 0 the parameter number and index are ignored, and so is the frame from chooseError.
  if (parameterKind == kKindShortReport) {
    extendedMode.restore();
    handlerMode.restore();
    reportComposition(handler, kMsgCfhShortReport, c);
    return kReported;
  }
  composeParameterPart(c, handler, errorHandler, parameterKind, parameterNumber, parameterIndex);
  // The modes are put back in the reverse order of switching, so a handler passed in both roles
  // also ends in its starting mode.
  extendedMode.restore();
  handlerMode.restore();
  reportComposition(handler, c.frame, c);
  return kReported;
}

// ---- simple reporters

DWORD CRTErrorDecoder::reportLastTOCError(CmMessageHandler* handler, WORD code) {
  if (handler == nullptr) return kReported;
  report(handler, messageOf(tables::toc(), code, "CRTErrorDecoder::reportLastTOCError"));
  return kReported;
}

DWORD CRTErrorDecoder::reportLastAESError(const char* first, const char* second, CmMessageHandler* handler,
                                          WORD code) {
  if (handler == nullptr) return kReported;
  const DWORD number = messageOf(tables::aes(), code, "CRTErrorDecoder::reportLastAESError");
  // Codes 0 to 2 return 0 instead of kReported, which tells the caller that no message went out.
  if (number == tables::kNoMessage) return 0;
  Params p;
  p[0].setText(orEmpty(first));
  p[1].setText(orEmpty(second));
  report(handler, number, p);
  return kReported;
}

DWORD CRTErrorDecoder::reportLastRFAError(CmMessageHandler* handler, WORD code) {
  if (handler == nullptr) return kReported;
  const tables::Row* row = lookup(tables::rfa(), code, "CRTErrorDecoder::reportLastRFAError", code);
  report(handler, row != nullptr ? row->message : tables::rfa().otherwise.message);
  // Code 2 reports 4136 and returns 12; an unlisted code returns 48, the same value as kReported.
  return row != nullptr ? row->esCode : tables::rfa().otherwise.esCode;
}

DWORD CRTErrorDecoder::reportLastTKIError(CmMessageHandler* handler, SHORT code) {
  if (handler == nullptr) return kReported;
  // The code keeps its sign in the 64-bit key: -1 is looked up as -1, not as 65535, and being
  // unlisted reports message 48.
  report(handler, messageOf(tables::tki(), code, "CRTErrorDecoder::reportLastTKIError"));
  return kReported;
}

DWORD CRTErrorDecoder::reportLastFWHError(CmMessageHandler* handler, DWORD code) {
  if (handler == nullptr) return kReported;
  const DWORD number = messageOf(tables::fwh(), code, "CRTErrorDecoder::reportLastFWHError");
  if (number == tables::kNoMessage) return 0;
  report(handler, number);
  return kReported;
}

DWORD CRTErrorDecoder::reportLastZ4dosError(CmMessageHandler* handler, DWORD result) {
  if (handler == nullptr) return kReported;
  // The abort code has to stay whole, because its low word 0x4004 is not in the table. Other
  // results are cut: 0x80074022 is looked up as 0x4022 and reports 4904.
  const std::int64_t key = result == kAbort ? result : (result & 0xFFFF);
  const tables::Row* row = lookup(tables::z4dos(), key, "CRTErrorDecoder::reportLastZ4dosError", result);
  report(handler, row != nullptr ? row->message : tables::z4dos().otherwise.message);
  return kReported;
}

DWORD CRTErrorDecoder::reportLastYDBError(CmMessageHandler* handler, WORD code) {
  if (handler == nullptr) return kReported;
  report(handler, messageOf(tables::ydb(), code, "CRTErrorDecoder::reportLastYDBError"));
  return kReported;
}

int CRTErrorDecoder::matpEvent(int event) {
  TraceCtx ctx(kSource, "CRTErrorDecoder::matpEvent");
  traceAt(ctx, TRACE_NOTE, __LINE__, "RT event %d", event);
  const tables::Row* row = tables::rtEvent().find(event);
  return static_cast<int>(row != nullptr ? row->esCode : tables::rtEvent().otherwise.esCode);
}

// ---- IOM

DWORD CRTErrorDecoder::reportOrGetIOMError(CmMessageHandler* handler, WORD code, const char* first,
                                           const char* second, String* text) {
  const tables::Row* row = lookup(tables::iom(), code, "CRTErrorDecoder::reportOrGetIOMError", code);
  const DWORD number = row != nullptr ? row->message : tables::iom().otherwise.message;
  const int use = row != nullptr ? row->texts : tables::kNoTexts;
  const std::string firstText = orEmpty(first);
  const std::string secondText = orEmpty(second);
  std::string context;
  if (use == tables::kContextBoth || use == tables::kSecondAsParameter) context = firstText;
  // The separator goes only between two non-empty texts: "A" and "B" give "A, B", while an empty
  // first text gives just "B".
  if (use == tables::kContextBoth && !secondText.empty()) context += (context.empty() ? "" : ", ") + secondText;
  // Placed after the lookup, so an unlisted code is traced even without a handler; text stays
  // untouched.
  if (handler == nullptr) return kInvalid;

  Params p;
  if (use == tables::kSecondAsParameter) p[0].setText(secondText.c_str());
  if (use == tables::kBothAsParameters) {
    p[0].setText(firstText.c_str());
    p[1].setText(secondText.c_str());
  }
  WString message;
  handler->formatMsg(message, number, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8]);
  if (!context.empty()) {
    message += u": ";
    message += cmWideText(context.c_str());
  }
  if (text != nullptr) {
    *text = cmNarrowText(message);
    return kReported;
  }
  Params wrapped;
  wrapped[0].setText(message.chars());
  report(handler, kMsgIomText, wrapped);
  return kReported;
}

DWORD CRTErrorDecoder::reportLastIOMError(CmMessageHandler* handler, WORD code, const char* first,
                                          const char* second) {
  // The worker would answer 0xFFFF for a null handler; here the answer is kReported.
  if (handler == nullptr) return kReported;
  return reportOrGetIOMError(handler, code, first, second, nullptr);
}

String CRTErrorDecoder::getLastIOMErrorText(CmMessageHandler* handler, WORD code, const char* first,
                                            const char* second) {
  // Stays empty when the handler is null, as the worker then returns before writing to it.
  String text;
  reportOrGetIOMError(handler, code, first, second, &text);
  return text;
}
