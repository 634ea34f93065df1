/*
 * Reads an object's retain blocks from the device or writes them to it, as one synchronous request
 * per call. Both transfers follow the same sequence: beginRequest opens the container, section and
 * data block and puts in the address, a write adds its blocks, endRequest closes what was opened,
 * send passes the request on, and a reply section is looked at only for an online medium. The
 * yconfigx object carries container, stream and transport through these steps.
 */
#include "base/st/symxml/retain_transfer.h"

#include "co/trace/trace.h"
#include "onl/YDBservice/rt_error_decoder.h"
#include "onl/YDBservice/yconfigx.h"

namespace {

// Header values of the request container after its type.
constexpr WORD kHeaderWord = 1;
constexpr DWORD kHeaderMode = 0;
constexpr BYTE kReservedByte = 0;

// Begins the container, its section and the data block with the object's address.
enum class Begun { kYes, kNoContainer, kFailed };

// The address goes in as low word, then high word: 0x00120345 is sent as 0x0345 and 0x0012.
// kNoContainer is kept apart from kFailed because the callers return 0 for the first and
// kBuildFailed for the second.
Begun beginRequest(yconfigx& ydb, WORD section, SHORT kind, DWORD address) {
  if (!ydb.createYDB(CRetainDataHelper::kRetainType, kHeaderWord, 0, 0, kHeaderMode, section) || ydb.stream() == nullptr)
    return Begun::kNoContainer;
  if (!ydb.beginDataBlock(0, kind, 0)) return Begun::kFailed;
  *ydb.stream() << static_cast<char>(kReservedByte) << static_cast<USHORT>(address & 0xFFFF)
                << static_cast<USHORT>(address >> 16);
  return ydb.stream()->good() ? Begun::kYes : Begun::kFailed;
}

// Closes the data block before its section and checks the stream last, which covers the writes
// made in between without a check of their own.
bool endRequest(yconfigx& ydb) { return ydb.endDataBlock() && ydb.CloseDataSection() && ydb.stream()->good(); }

// Sends the request; a host failure or a device reply code is reported, false then.
bool send(yconfigx& ydb, CmMessageHandler* handler, const char* context) {
  TraceCtx ctx(__FILE__, context);
  DWORD sent = 0;
  try {
    sent = ydb.transport()->SendSync(ydb.ydb());
  } catch (...) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exeption calling ydb.m_pYDBrwServices->SendSync(ydb.m_pYDB)");
    // E_FAIL lies above 0xFFFF, so an exception is reported below as a host error and not as a
    // device reply code.
    sent = static_cast<DWORD>(E_FAIL);
  }
  if (sent == 0) return true;
  if (sent > 0xFFFF) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling ydb.m_pYDBrwServices->SendSync(ydb.m_pYDB) hr = 0x%X", sent);
    CRTErrorDecoder::reportLastZ4dosError(handler, sent);
  } else {
    traceAt(ctx, TRACE_ERROR, __LINE__, "retain-data request answered with reply code %u", sent);
    CRTErrorDecoder::reportLastCFHYDBHeaderError(handler, static_cast<int>(sent));
  }
  return false;
}

// The reply's blocks into the map; false when an id comes twice.
bool readBlocks(Gen_ExStream& in, RetainBlockMap& blocks) {
  ULONG count = 0;
  in >> count;
  // Count and length come from the reply. Checking the stream in both loops ends them as soon as
  // the data runs out, and growing the vector byte by byte ties its memory to what actually
  // arrived.
  for (ULONG i = 0; i < count && in.good(); ++i) {
    ULONG id = 0;
    ULONG length = 0;
    in >> id >> length;
    std::vector<BYTE> bytes;
    for (ULONG b = 0; b < length && in.good(); ++b) {
      BYTE value = 0;
      in >> value;
      bytes.push_back(value);
    }
    if (!in.good()) break;  // a short reply yields the blocks read so far
    if (!blocks.emplace(id, std::move(bytes)).second) return false;
  }
  return true;
}

}  // namespace

DWORD CRetainDataHelper::readTORetainData(IJ6Online* online, DWORD address, RetainBlockMap& blocks,
                                        CmMessageHandler* handler, const CCoSendStop& stop) {
  if (online == nullptr) return kNoOnline;
  yconfigx ydb(online);
  ydb.stopSendingWhen(stop);
  const Begun begun = beginRequest(ydb, kReadSection, kReadKind, address);
  if (begun == Begun::kNoContainer) return 0;
  if (begun == Begun::kFailed || !endRequest(ydb) || ydb.transport() == nullptr) return kBuildFailed;
  if (!send(ydb, handler, "CRetainDataHelper::readTORetainData")) return kSendFailed;
  // Without an online medium there is no reply to decode, so the map stays as it was and the read
  // counts as successful.
  if (ydb.transport()->GetMediumKind() != kMediumOnline || ydb.GetDataSectionHdr(kReadSection, true) != kYdbReplySection)
    return 0;
  Ydb_ReplyHeader reply;
  *ydb.stream() >> reply;
  if (!ydb.stream()->good()) return 0;
  if (reply.code != 0) {
    CRTErrorDecoder::reportLastCFHError(handler, reply.result, reply.code, reply.detail, 0, 0, nullptr, String());
    return kSendFailed;
  }
  return readBlocks(*ydb.stream(), blocks) ? 0 : kIdTwice;
}

DWORD CRetainDataHelper::writeTORetainData(IJ6Online* online, DWORD address, const RetainBlockMap& blocks,
                                         CmMessageHandler* handler, const CCoSendStop& stop) {
  if (online == nullptr) return kNoOnline;
  yconfigx ydb(online);
  ydb.stopSendingWhen(stop);
  const Begun begun = beginRequest(ydb, kWriteSection, kWriteKind, address);
  if (begun == Begun::kNoContainer) return 0;
  if (begun == Begun::kFailed || ydb.transport() == nullptr) return kBuildFailed;
  Gen_ExStream& out = *ydb.stream();
  // Same layout as readBlocks expects: the count, then id, length and bytes of each block. An
  // empty map still sends a count of 0.
  out << static_cast<ULONG>(blocks.size());
  for (const auto& [id, bytes] : blocks) {
    out << static_cast<ULONG>(id) << static_cast<ULONG>(bytes.size());
    for (const BYTE b : bytes) out << b;
  }
  if (!endRequest(ydb)) return kBuildFailed;
  if (!send(ydb, handler, "CRetainDataHelper::writeTORetainData")) return kSendFailed;
  if (ydb.transport()->GetMediumKind() != kMediumOnline) return 0;
  return ydb.GetDataSectionHdr(kWriteSection, true) == kYdbReplySection ? 0 : kSendFailed;
}
