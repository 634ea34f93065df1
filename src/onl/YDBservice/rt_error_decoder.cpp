#include "onl/YDBservice/rt_error_decoder.h"

#include <cstdio>
#include <iterator>

#include "base/cm/msg_handler.h"
#include "co/trace/trace.h"

namespace {

constexpr const char* kSource = "onl/YDBservice/yRTErrorDecode";

// The messages of the component tables.
enum : DWORD {
  kMsgCommLinkDown = 4901,
  kMsgCommTimeout = 4902,
  kMsgCommRefused = 4903,
  kMsgCommBusy = 4904,
  kMsgCommNoRoute = 4905,
  kMsgCommNoDevice = 4906,
  kMsgCommAborted = 4907,
  kMsgCommOverload = 4908,
  kMsgCommProtocol = 4909,
  kMsgCommNoMemory = 4910,
  kMsgCommAccess = 4911,
  kMsgCommVersion = 4912,
  kMsgTocError1 = 4205,
  kMsgTocError2 = 4206,
  kMsgTocError3 = 4207,
  kMsgTocError4 = 4208,
  kMsgTocError5 = 4209,
  kMsgTocError6 = 4210,
  kMsgTocError7 = 4211,
  kMsgTocError8 = 4212,
  kMsgTocError81 = 4213,
  kMsgTocError82 = 4214,
  kMsgRfaNoFile = 4135,
  kMsgRfaNoFolder = 4136,
  kMsgRfaExists = 4137,
  kMsgRfaNoSpace = 4138,
  kMsgRfaNoMedium = 4139,
  kMsgRfaReadOnly = 4171,
  kMsgRfaBadName = 4172,
  kMsgRfaRead = 4246,
  kMsgRfaWrite = 4247,
  kMsgRfaSegment = 4248,
  kMsgUnlistedComponentError = 4000,
  kMsgUnlistedCode = 50000,
};

struct CodeRow {
  DWORD code;
  DWORD message;
};

// Host communication results by their low 16 bits.
constexpr CodeRow kZ4dosRows[] = {
    {0x011E, kMsgCommNoDevice}, {0x4022, kMsgCommBusy},     {0x4061, kMsgCommOverload}, {0x4107, kMsgCommAborted},
    {0x410E, kMsgCommTimeout},  {0x4110, kMsgCommRefused},  {0x4116, kMsgCommNoMemory}, {0x42A1, kMsgCommProtocol},
    {0x42B3, kMsgCommVersion},  {0x4306, kMsgCommLinkDown}, {0x8301, kMsgCommNoRoute},  {0xD231, kMsgCommAccess},
};
constexpr DWORD kAbort = 0x80004004;
constexpr DWORD kSilentUnlisted = 0x8404;

struct RfaRow {
  WORD code;
  DWORD message;
  DWORD esCode;
};
constexpr RfaRow kRfaRows[] = {
    {1, kMsgRfaNoFile, 0xA7},   {2, kMsgRfaNoFolder, 0x0C}, {3, kMsgRfaExists, 0xA6},   {4, kMsgRfaNoSpace, 0x82},
    {5, kMsgRfaNoMedium, 0xA5}, {6, kMsgRfaReadOnly, 0x8A}, {7, kMsgRfaBadName, 0x39},  {8, kMsgRfaRead, 0x1B},
    {9, kMsgRfaWrite, 0x15},    {10, kMsgRfaSegment, 0x94}, {11, kMsgRfaSegment, 0x94},
};

constexpr DWORD kTocMessages[] = {kMsgTocError1, kMsgTocError2, kMsgTocError3, kMsgTocError4,
                                  kMsgTocError5, kMsgTocError6, kMsgTocError7, kMsgTocError8};
constexpr WORD kToc81 = 81;
constexpr WORD kToc82 = 82;

void report(CmMessageHandler* handler, DWORD number) {
  CmMsgParam p[9];
  handler->outputMsg(number, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8]);
}

void traceUnlisted(const char* function, const char* format, DWORD code) {
  TraceCtx ctx(kSource, function);
  traceAt(ctx, TRACE_WARNING, __LINE__, format, static_cast<unsigned>(code));
}

}  // namespace

DWORD CRTErrorDecoder::z4dosMessage(DWORD result) {
  if (result == kAbort) return kMsgCommAborted;
  const DWORD low = result & 0xFFFF;
  for (const CodeRow& row : kZ4dosRows)
    if (row.code == low) return row.message;
  if (low != kSilentUnlisted)
    traceUnlisted("CRTErrorDecoder::reportLastZ4dosError", "possible Z4dos error, value defined in Z4otbehx.h: %d",
                  result);
  return kMsgUnlistedComponentError;
}

DWORD CRTErrorDecoder::tocMessage(WORD code) {
  if (code == 0) return 0;
  if (code <= std::size(kTocMessages)) return kTocMessages[code - 1];
  if (code == kToc81) return kMsgTocError81;
  if (code == kToc82) return kMsgTocError82;
  traceUnlisted("CRTErrorDecoder::reportLastTOCError", "possible new enum value defined in toc_eng_service_def.hh: %d",
                code);
  return kMsgUnlistedCode;
}

DWORD CRTErrorDecoder::rfaMessage(WORD code, DWORD* esCode) {
  for (const RfaRow& row : kRfaRows) {
    if (row.code != code) continue;
    if (esCode != nullptr) *esCode = row.esCode;
    return row.message;
  }
  traceUnlisted("CRTErrorDecoder::reportLastRFAError", "possible new enum value defined in ovsydbcomp.hh: %d", code);
  if (esCode != nullptr) *esCode = kReported;
  return kMsgUnlistedCode;
}

DWORD CRTErrorDecoder::reportLastZ4dosError(CmMessageHandler* handler, DWORD result) {
  if (handler == nullptr) return kReported;
  report(handler, z4dosMessage(result));
  return kReported;
}

DWORD CRTErrorDecoder::reportLastTOCError(CmMessageHandler* handler, WORD code) {
  if (handler == nullptr) return kReported;
  report(handler, tocMessage(code));
  return kReported;
}

DWORD CRTErrorDecoder::reportLastRFAError(CmMessageHandler* handler, WORD code) {
  if (handler == nullptr) return kReported;
  DWORD esCode = kReported;
  report(handler, rfaMessage(code, &esCode));
  return esCode;
}

DWORD CRTErrorDecoder::reportLastCFHError(CmMessageHandler* handler, DWORD service, WORD code) {
  if (handler == nullptr) return kReported;
  char serviceText[16];
  char codeText[16];
  std::snprintf(serviceText, sizeof serviceText, "%u", static_cast<unsigned>(service));
  std::snprintf(codeText, sizeof codeText, "%u", static_cast<unsigned>(code));
  CmMsgParam p[9];
  p[0].setText(serviceText);
  p[1].setText(codeText);
  handler->outputMsg(kMsgUnlistedCode, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8]);
  return kReported;
}
