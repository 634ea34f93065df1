// yconfigx: the configuration accessor of a technology object's runtime-database files on the
// device: the system headers of its files (written into a new container, inquired from the
// device, read by device path), the data, configuration and cam blocks inside data sections,
// the head of the device's last reply and its report. ConfigTOStream is the configuration
// stream of the download and upload; made without a host object it serves name lookups only,
// so its templates keep the medium-root placeholder "A:".
//
// Threads: one accessor per job, used by one thread at a time.
#pragma once

#include <functional>
#include <initializer_list>

#include "onl/YDBservice/ydb_contents.h"

class CmMessageHandler;
struct TraceCtx;

class yconfigx : public YDB_Contents {
 public:
  // Codes of requestCfgData besides the device's own.
  static constexpr DWORD kNotOnline = 0x18;
  static constexpr DWORD kFailed = 0xFFFF;
  // The reply kind of technology-object errors.
  static constexpr SHORT kTOCReplyKind = 152;
  // The reply code of an inquiry whose object or file the device does not hold.
  static constexpr WORD kReplyNotFound = 7;

  yconfigx();
  explicit yconfigx(IUnknown* host);
  yconfigx(const String& folder, DWORD mediumKind);

  bool isOnline() const { return transport() != nullptr && transport()->GetMediumKind() == kMediumOnline; }

  // ---- the last reply ----
  // Stores the reply and its extra words; answers the technology-object error flag.
  bool setReply(const Ydb_ReplyHeader& reply, SHORT extra1, SHORT extra2);
  DWORD setReplyDetail(DWORD detail);
  const Ydb_ReplyHeader& lastReply() const { return m_reply; }
  bool isTOCError() const { return m_tocError; }
  // Reports the transport's error or the last reply through the handler; 0 when there is
  // nothing to report (or no handler), else the code reported. The extended handler (may be
  // null) formats the device's extended errors.
  DWORD reportLastError(CmMessageHandler* handler, CmMessageHandler* extendedHandler);

  // ---- blocks inside a data section ----
  bool beginDataBlock(DWORD initialLength, SHORT kind, DWORD value, Gen_ExStream* unused = nullptr);
  bool endDataBlock();
  bool beginConfigBlock(WORD first, WORD second, DWORD initialLength, WORD a1, WORD a2, WORD b1, WORD b2, BYTE flag);
  bool endConfigBlock();
  bool beginCamBlock(double start, double end);
  bool endCamBlock(DWORD count);
  DWORD dataBlockCount() const { return m_dataBlocks; }
  void setDataBlockCount(DWORD count) { m_dataBlocks = count; }

  // ---- system headers ----
  // A new container of the type with the object's system header (dependency entries by file
  // name, type-200 entries by path below the runtime folder).
  bool setTOSysHeader(BYTE type, const QVX_VersionStamp& stamp, const YdbFileRefList& files);
  bool writeVersionStamp(const QVX_VersionStamp& stamp);
  // A new container of the type with a system header of file names.
  bool setSysHeader(BYTE type, const QVX_VersionStamp& stamp, const YdbFileRefList& files);
  bool writeSysHeader(const QVX_VersionStamp& stamp, const YdbFileRefList& files);
  // The device's system header of the object's file of the type; appends its entries.
  bool getTOSysHeader(BYTE type, QVX_VersionStamp& stamp, YdbFileRefList& files);
  // The system header of the file at the current device path ("rdsyhd"); appends its entries.
  bool uploadTOSysHeader(bool flag, QVX_VersionStamp& stamp, YdbFileRefList& files);
  bool setCamMode(SHORT mode);
  const Ydb_VersionStamp& lastVersionStamp() const { return m_stamp; }

  // An object's folder on the device: medium root, "\RT_DIR\CFG\TOCON\TO" and the object
  // number in five upper-case hexadecimal digits; without a number, the accessor's object's.
  String objectFolder(WORD toNumber) const;
  String objectFolder() const { return objectFolder(static_cast<WORD>(getObjLogAddr().getSecond())); }

  // CFGDATA_ACTIVATE / CFGDATA_CLEAN on the object's configuration: 0, the device's code,
  // 0x18 without device, 0xFFFF when the call fails.
  DWORD requestCfgData(DWORD request);

 protected:
  // A parser of one section of an uploaded file: the stream stands at its data, `end` is the
  // section's end. False ends the walk.
  using SectionParser = std::function<bool(const Ydb_SectionHeader& header, DWORD end)>;

  // The file upload frame (online transport only): the file of the type at its device path,
  // read through remote file access into a new container that stands at its start. False
  // (traced) when there is no such file or it cannot be taken.
  bool uploadFile(TraceCtx& ctx, BYTE type);
  // Whether the file uploaded last begins with a record header.
  bool fileHasRecordHeader() const { return m_fileHasRecordHeader; }
  // The sections from the current position to the end: those of the ids go to the parser,
  // the others are skipped with a warning; a section passing the end fails the walk.
  bool walkSections(TraceCtx& ctx, std::initializer_list<WORD> ids, const SectionParser& parser);
  // The bytes from the stream's position to end; 0 once the position has passed it.
  DWORD bytesLeftBefore(DWORD end) {
    const DWORD at = stream()->tell();
    return at < end ? end - at : 0;
  }

 private:
  void appendEntries(const Ydb_SysHeader& header, YdbFileRefList& files) const;
  bool patchLength(DWORD lengthField, DWORD value);

  Ydb_ReplyHeader m_reply;
  bool m_tocError = false;
  SHORT m_extra1 = -1;
  SHORT m_extra2 = 0;
  DWORD m_replyDetail = 0;
  Ydb_VersionStamp m_stamp;
  DWORD m_dataBlocks = 0;
  bool m_fileHasRecordHeader = false;
  DWORD m_dataLengthField = 0;
  DWORD m_dataStart = 0;
  DWORD m_dataContainerLength = 0;
  DWORD m_cfgLengthField = 0;
  DWORD m_cfgStart = 0;
  DWORD m_cfgContainerLength = 0;
  DWORD m_camCountField = 0;
  DWORD m_camStart = 0;
  DWORD m_camContainerLength = 0;
};

// The cam-table stream: sends the cam table's container to the object's configuration folder.
class Kurvenscheiben2Stream : public yconfigx {
 public:
  explicit Kurvenscheiben2Stream(IUnknown* host) : yconfigx(host) {}

  // Sends and evaluates the replies (a nonzero reply code becomes the transport's last error);
  // the container is released in every case. True when nothing failed.
  bool send2Cam();
};
