/*
 * Builds the containers that carry a technology object's system headers, blocks and cam table,
 * sends them and decodes the answers. A request creates a container with an open section, writes
 * its arguments, closes the section so that the length is filled in, sends synchronously and reads
 * the reply from the accessor's stream. Block writers reserve a length or count, keep its position
 * in a member and fill it in when the block ends. Replies to inquiries and cam downloads go
 * through setReply, whose flag later selects the decoder in reportLastError. The current file type
 * and the cam mode are members that carry over between calls.
 */
#include "onl/YDBservice/yconfigx.h"

#include <cstdio>
#include <string>

#include "base/cm/msg_handler.h"
#include "co/trace/trace.h"
#include "onl/YDBservice/rt_error_decoder.h"
#include "onl/YDBservice/ydb_text.h"

namespace {

// Requests of this accessor: the header values and sections.
constexpr DWORD kInquiryService = 17;
constexpr WORD kInquirySection = 0x0200;
constexpr WORD kInquiryRecord = 0xFF00;
constexpr DWORD kRemoteFileService = 0;
constexpr WORD kRemoteFileKind = 5;
constexpr WORD kRemoteFileSection = 0x0100;
constexpr char kReadSysHeaderCommand[] = "rdsyhd";
// Header modes of new files: the cam table and every other type.
constexpr DWORD kCamFileMode = 0;
constexpr DWORD kFileMode = 2;
constexpr BYTE kCamConfigType = 18;

// System-header layouts by container type.
bool headerWithoutAddress(BYTE t) { return t == 145 || t == 146 || t == 154 || t == 160 || t == 152; }
// Leaves 147 to 151, 153 and 155: the five types above and the range 156 to 159 get no address
// word after the system header.
bool headerWithAddress(BYTE t) { return t >= 145 && t <= 160 && !headerWithoutAddress(t) && (t < 156 || t > 159); }

// The part of a path after its last backslash.
String fileNameOf(const char* path) {
  // A path without a backslash comes back whole, and one that ends in a backslash gives an empty
  // name.
  std::string text = path;
  const size_t at = text.rfind('\\');
  return String(at == std::string::npos ? text.c_str() : text.c_str() + at + 1);
}

}  // namespace

// Each constructor selects this path mode, because setTOSysHeader and getTOSysHeader pass the mode
// on into the container header.
yconfigx::yconfigx() { setPathMode(kPathModeTO); }

yconfigx::yconfigx(IUnknown* host) : YDB_Contents(host) { setPathMode(kPathModeTO); }

yconfigx::yconfigx(const String& folder, DWORD mediumKind) : YDB_Contents(folder, mediumKind) {
  setPathMode(kPathModeTO);
}

// The flag needs a nonzero code while result and detail are both 0, and kind 152. The same code
// with a nonzero result or detail is left to the general decoder, and a reply with code 0 clears
// the flag of an earlier one.
bool yconfigx::setReply(const Ydb_ReplyHeader& reply, SHORT extra1, SHORT extra2) {
  m_reply = reply;
  m_extra1 = extra1;
  m_extra2 = extra2;
  m_tocError = reply.code != 0 && reply.result == 0 && reply.detail == 0 && reply.kind == kTOCReplyKind;
  return m_tocError;
}

DWORD yconfigx::setReplyDetail(DWORD detail) {
  m_replyDetail = detail;
  return detail;
}

// A transport error takes precedence over the stored reply. The extra words kept by setReply
// matter to the general decoder alone; the technology-object decoder gets just the code.
DWORD yconfigx::reportLastError(CmMessageHandler* handler, CmMessageHandler* extendedHandler) {
  const DWORD transportReport = transport() != nullptr ? transport()->reportError(handler) : 0;
  if (handler == nullptr) return 0;
  if (transportReport != 0) return transportReport;
  if (m_reply.code == 0 && m_reply.detail == 0) return 0;
  if (m_tocError) return CRTErrorDecoder::reportLastTOCError(handler, m_reply.code);
  return CRTErrorDecoder::reportLastCFHError(handler, m_reply.result, m_reply.code, m_reply.detail,
                                             static_cast<WORD>(m_extra1), static_cast<WORD>(m_extra2), extendedHandler,
                                             String());
}

// ---- blocks ----

bool yconfigx::patchLength(DWORD lengthField, DWORD value) {
  if (ydb() == nullptr) return false;
  Gen_ExStream patch(ydb());
  const DWORD end = patch.tell();
  // Overwrites the field in place, then returns to the old position so that the next write
  // continues after the block. The flush has to precede the seek back, or a value still buffered
  // could land at the end instead of in the field.
  ydb()->Seek(static_cast<LONG>(lengthField), YDB_SEEK_SET, nullptr);
  patch << static_cast<ULONG>(value);
  patch.flush();
  return SUCCEEDED(ydb()->Seek(static_cast<LONG>(end), YDB_SEEK_SET, nullptr));
}

bool yconfigx::beginDataBlock(DWORD initialLength, SHORT kind, DWORD value, Gen_ExStream*) {
  if (ydb() == nullptr) return false;
  Gen_ExStream out(ydb());
  m_dataContainerLength = out.getLength();
  // The length comes last in the head, so it lies four bytes before the position reached. For a
  // block begun at 100, value takes 100 to 103, kind 104 and 105, the length 106 to 109, and the
  // data starts at 110.
  out << static_cast<ULONG>(value) << kind << static_cast<ULONG>(initialLength);
  m_dataLengthField = out.tell() - 4;
  m_dataStart = out.tell();
  ++m_dataBlocks;
  return true;
}

bool yconfigx::endDataBlock() {
  if (ydb() == nullptr) return false;
  Gen_ExStream probe(ydb());
  // Counts the data without its head: data from 110 up to 150 gives 40. One pair of positions
  // serves this block kind, so a block must be ended before the next of its kind begins.
  return patchLength(m_dataLengthField, probe.tell() - m_dataStart);
}

bool yconfigx::beginConfigBlock(WORD first, WORD second, DWORD initialLength, WORD a1, WORD a2, WORD b1, WORD b2,
                                BYTE flag) {
  if (ydb() == nullptr) return false;
  Gen_ExStream out(ydb());
  m_cfgContainerLength = out.getLength();
  out << static_cast<USHORT>(first) << static_cast<USHORT>(second);
  // Here the length stands in the middle of the head, so its position is taken before it is
  // written. The four words and the flag after it are not counted, since m_cfgStart is set behind
  // them: a block begun at 200 has its length at 204 and its data at 217.
  m_cfgLengthField = out.tell();
  out << static_cast<ULONG>(initialLength) << static_cast<USHORT>(a1) << static_cast<USHORT>(a2)
      << static_cast<USHORT>(b1) << static_cast<USHORT>(b2) << flag;
  m_cfgStart = out.tell();
  return true;
}

bool yconfigx::endConfigBlock() {
  if (ydb() == nullptr) return false;
  Gen_ExStream probe(ydb());
  return patchLength(m_cfgLengthField, probe.tell() - m_cfgStart);
}

bool yconfigx::beginCamBlock(double start, double end) {
  if (ydb() == nullptr) return false;
  Gen_ExStream out(ydb());
  m_camContainerLength = out.getLength();
  out << static_cast<USHORT>(1) << start << end << static_cast<ULONG>(0);
  // Taken before the two closing words are written, while the count is still the last thing in the
  // stream.
  m_camCountField = out.tell() - 4;
  out << static_cast<USHORT>(1) << static_cast<USHORT>(1);
  m_camStart = out.tell();
  return true;
}

// Stores the number the caller passes, not a byte length as the other two blocks do.
bool yconfigx::endCamBlock(DWORD count) {
  if (ydb() == nullptr) return false;
  return patchLength(m_camCountField, count);
}

// ---- system headers ----

bool yconfigx::setTOSysHeader(BYTE type, const QVX_VersionStamp& stamp, const YdbFileRefList& files) {
  setYDBType(type);
  // Type 18 shares the cam container and has its own header mode, but the accessor's current type
  // stays 18, as set above.
  const BYTE containerType = type == kCamConfigType ? static_cast<BYTE>(YDB_CAM) : type;
  const DWORD mode = type == kCamConfigType ? kCamFileMode : kFileMode;
  if (!initYDBEx(containerType, static_cast<WORD>(getPathMode()), 0, 0, mode)) return false;
  Ydb_SysHeader header;
  toYdbVersionStamp(stamp, header.stamp, false);
  const std::string runtimePrefix = ydb_text::str(mediumRoot()) + "\\RT_DIR\\";
  for (const YdbFileRef& file : files) {
    Ydb_SysHeaderEntry entry;
    toYdbVersionStamp(file.stamp, entry.stamp, false);
    String name;
    if (file.type == YDB_CFGVAR) {
      // getRTpath takes no type argument, so the current type is switched for the call and put
      // back afterwards; otherwise the accessor would go on with the dependency's type.
      const BYTE own = setYDBType(YDB_CFGVAR);
      getRTpath(name);
      setYDBType(own);
      std::string path = ydb_text::str(name);
      // Cuts the runtime folder off the front only: with the root "A:", "A:\RT_DIR\CFG\X" becomes
      // "CFG\X". A path that starts otherwise is stored whole.
      if (path.compare(0, runtimePrefix.size(), runtimePrefix) == 0) path.erase(0, runtimePrefix.size());
      name = path.c_str();
    } else {
      name = getYDBFileName(file.type);
    }
    entry.path = Gen_ExString(name.chars());
    header.entries.push_back(entry);
  }
  // These types, and those outside 145 to 160, get a container without a system header; that
  // counts as success, and the entries collected above are dropped.
  if (containerType == 156 || containerType == 157 || containerType == 158 || containerType == 159) return true;
  if (containerType < 145 || containerType > 160) return true;
  *stream() << header;
  if (headerWithAddress(containerType)) *stream() << static_cast<USHORT>(getObjLogAddr().getSecond());
  return true;
}

bool yconfigx::writeVersionStamp(const QVX_VersionStamp& stamp) {
  // The converted stamp is kept even when there is no stream to write to, so lastVersionStamp
  // answers in both cases.
  toYdbVersionStamp(stamp, m_stamp, false);
  if (stream() != nullptr) *stream() << m_stamp;
  return true;
}

// Stores plain file names for all entries, without the path handling that setTOSysHeader gives to
// YDB_CFGVAR.
bool yconfigx::writeSysHeader(const QVX_VersionStamp& stamp, const YdbFileRefList& files) {
  if (stream() == nullptr) return false;
  Ydb_SysHeader header;
  toYdbVersionStamp(stamp, header.stamp, false);
  for (const YdbFileRef& file : files) {
    Ydb_SysHeaderEntry entry;
    toYdbVersionStamp(file.stamp, entry.stamp, false);
    entry.path = Gen_ExString(getYDBFileName(file.type).chars());
    header.entries.push_back(entry);
  }
  *stream() << header;
  return stream()->good();
}

bool yconfigx::setSysHeader(BYTE type, const QVX_VersionStamp& stamp, const YdbFileRefList& files) {
  setYDBType(type);
  if (!initYDB(type) || stream() == nullptr) return false;
  writeSysHeader(stamp, files);
  return true;
}

// Adds to the list without clearing it, so a caller can gather several headers. The file type is
// not stored in an entry; it is derived from the file name at the end of the path.
void yconfigx::appendEntries(const Ydb_SysHeader& header, YdbFileRefList& files) const {
  for (const Ydb_SysHeaderEntry& entry : header.entries) {
    YdbFileRef ref;
    fromYdbVersionStamp(entry.stamp, ref.stamp, false);
    ref.type = getYDBTypeOfFile(fileNameOf(entry.path.chars()));
    files.push_back(ref);
  }
}

bool yconfigx::getTOSysHeader(BYTE type, QVX_VersionStamp& stamp, YdbFileRefList& files) {
  TraceCtx ctx(__FILE__, "yconfigx::getTOSysHeader");
  // Cleared first, because true is also returned when there was nothing to ask or the device has
  // no such file. A caller recognises these cases by the zero GUID, not by the result.
  stamp.guid = GUID{};
  if (transport() == nullptr || transport()->GetMediumKind() >= kMediumFiles) return true;
  if (!createYDB(kInquiryService, static_cast<WORD>(getPathMode()), 0, 0, 0, kInquirySection)) return false;
  const auto own = static_cast<USHORT>(getObjLogAddr().getSecond());
  *stream() << static_cast<USHORT>(kInquiryRecord) << type << own << static_cast<USHORT>(m_camMode);
  setYDBType(type);
  // Must precede the send: until then the section header still holds the length 0.
  CloseDataSection();
  const DWORD sent = transport()->SendSync(ydb());
  // From 0x10000 on, the send itself failed and there is no reply to read. Smaller values, even
  // nonzero ones, go on to the reply, whose code then decides.
  if (sent >= 0x10000) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "inquire TO failed, typ: %d", static_cast<int>(type));
    return false;
  }
  GetDataSectionHdr(kInquirySection, true);
  Ydb_ReplyHeader reply;
  *stream() >> reply;
  setReply(reply, 0, 0);
  if (reply.code == kReplyNotFound) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "inquire failed: replycode %d", static_cast<int>(reply.code));
    return true;
  }
  if (reply.code != 0 || !stream()->good()) {
    // The send reported 0 although the reply carries an error or cannot be read, so the two
    // contradict each other.
    if (sent == 0) traceAt(ctx, TRACE_WARNING, __LINE__, "illegal protocol");
    traceAt(ctx, TRACE_ERROR, __LINE__, "inquire failed: replycode %d", static_cast<int>(reply.code));
    if (transport() != nullptr) transport()->setLastError(reply.result);
    return false;
  }
  Ydb_SysHeader header;
  USHORT instance = 0;
  *stream() >> header >> instance;
  if (!stream()->good()) return false;
  fromYdbVersionStamp(header.stamp, stamp, false);
  // The answer must name the object that was asked for. On a mismatch the stamp is already filled
  // in, but the file list is still untouched.
  if (instance != own) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "inquire TO failed, typ: %d, wrong instance ID: %d != %d.",
            static_cast<int>(type), static_cast<int>(own), static_cast<int>(instance));
    return false;
  }
  // A cam reply has one more word before the second stamp; it must be read to keep the stream
  // aligned.
  if (type == YDB_CAM) {
    USHORT cam = 0;
    *stream() >> cam;
  }
  Ydb_VersionStamp second;
  *stream() >> second;
  appendEntries(header, files);
  return true;
}

bool yconfigx::uploadTOSysHeader(bool, QVX_VersionStamp& stamp, YdbFileRefList& files) {
  stamp.guid = GUID{};
  if (transport() == nullptr || transport()->GetMediumKind() >= kMediumFiles) return true;
  if (!createYDB(kRemoteFileService, kRemoteFileKind, 0, 0, 0, kRemoteFileSection) || stream() == nullptr) return false;
  String path;
  if (!getRTpath(path)) return false;
  // The request is a text line, with the command and the device path separated by a blank and
  // ended by a line feed.
  const std::string line = std::string(kReadSysHeaderCommand) + " " + ydb_text::str(path) + "\n";
  stream()->writeBytes(line.data(), static_cast<DWORD>(line.size()));
  CloseDataSection();
  const DWORD sent = transport()->SendSync(ydb());
  if (sent != 0) {
    // Values above 0xFFFF hold the error in their low word: 0x10007 stores 7. Smaller nonzero
    // values fail too, but leave the last error as it was.
    if (sent > 0xFFFF) setLastError(static_cast<SHORT>(sent & 0xFFFF));
    return false;
  }
  if (GetDataSectionHdr(kRemoteFileSection, false) != kYdbReplySection) return false;
  Ydb_SysHeader header;
  *stream() >> header;
  if (stream()->good()) {
    fromYdbVersionStamp(header.stamp, stamp, false);
    appendEntries(header, files);
  }
  return true;
}

// The mode is remembered besides being written, since getTOSysHeader sends it with the inquiry and
// send2Cam decides by it whether to set the file name.
bool yconfigx::setCamMode(SHORT mode) {
  if (stream() != nullptr) *stream() << static_cast<USHORT>(mode);
  m_camMode = mode;
  return true;
}

DWORD yconfigx::requestCfgData(DWORD request) {
  CComPtr<IJ6Online> online = transport() != nullptr ? transport()->GetInterface() : CComPtr<IJ6Online>();
  if (!online) return kNotOnline;
  // The pass is a local object held until the method returns, so it covers the whole device call.
  const CCoSendGate::Pass pass = transport()->passToDevice();
  if (!pass) return kNotOnline;
  DWORD ret = 0;
  const HRESULT hr =
      online->requestCfgData(static_cast<WORD>(static_cast<USHORT>(getObjLogAddr().getSecond())), request, &ret);
  return FAILED(hr) ? kFailed : ret;
}

String yconfigx::objectFolder(WORD toNumber) const {
  char digits[8];
  // Five digits and the terminator fit the eight bytes, as a WORD needs four digits at most.
  // Object 300 gives "0012C", hence the folder "TO0012C".
  std::snprintf(digits, sizeof digits, "%.5X", static_cast<unsigned>(toNumber));
  const std::string root = transport() != nullptr ? ydb_text::str(transport()->GetRoot()) : ydb_text::str(mediumRoot());
  return ydb_text::toString(root + "\\RT_DIR\\CFG\\TOCON\\TO" + digits);
}

bool Kurvenscheiben2Stream::send2Cam() {
  TraceCtx ctx(__FILE__, "Kurvenscheiben2Stream::send2Cam");
  if (transport() == nullptr || ydb() == nullptr) return false;
  transport()->SetPath(objectFolder());
  if (m_camMode == 1) transport()->SetFileName(getYDBFileName(YDB_CAM));
  const DWORD sent = transport()->SendSync(ydb());
  bool ok = true;
  // Off the online medium a nonzero result is a failure. Online, this holds from 0x10000 on; a
  // smaller one means that the container holds replies to be evaluated.
  if (sent != 0 && (transport()->GetMediumKind() != kMediumOnline || sent >= 0x10000)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "cam-download failed");
    ok = false;
  } else if (sent != 0) {
    const DWORD total = stream()->getLength();
    Ydb_SectionHeader header;
    while (stream()->good() && GetNextDataSectionHdr(header, total)) {
      DWORD left = header.length;
      if (header.value == kYdbReplySection) {
        Ydb_ReplyHeader reply;
        *stream() >> reply;
        setReply(reply, 0, 0);
        // The reply head just read takes 10 bytes of the section: a length of 30 leaves 20 to
        // skip, and a length of 10 or less leaves none.
        left = header.length > 10 ? header.length - 10 : 0;
        // The walk goes on after an error, so with several failed replies the last one's code
        // remains as the transport's error.
        if (reply.code != 0) {
          transport()->setLastError(reply.code);
          traceAt(ctx, TRACE_ERROR, __LINE__, "cam-download failed: replycode %d", static_cast<int>(reply.code));
          ok = false;
        }
      }
      if (!SkipData(left, total)) break;
    }
  }
  releaseYDB();
  return ok;
}
