// The records of runtime-database streams: the section header, the version stamp in the
// device's form, the record header of stand-alone files, the reply head of device replies and
// the system header of a runtime-database file with its dependency entries.
#pragma once

#include <vector>

#include "hostif/version_stamp.h"
#include "onl/YDBservice/gen_exstream.h"
#include "onl/YDBservice/gen_exstring.h"
#include "platform/types.h"

// Section ids with a meaning of their own.
inline constexpr WORD kYdbEndSection = 0xFFFE;
// The wanted id of GetDataSectionHdr that means: the next section of a known id.
inline constexpr WORD kYdbAnyKnownSection = 1;
// The value word of reply sections.
inline constexpr WORD kYdbReplySection = 1;

// Eight bytes in front of each data section: id, value word, data length.
struct Ydb_SectionHeader {
  static constexpr DWORD kSize = 8;
  WORD id = 0;
  WORD value = 0;
  DWORD length = 0;
};
Gen_ExStream& operator<<(Gen_ExStream& stream, const Ydb_SectionHeader& header);
Gen_ExStream& operator>>(Gen_ExStream& stream, Ydb_SectionHeader& header);

// A version stamp as the device stores it: the GUID's first three fields big-endian.
struct Ydb_VersionStamp {
  static constexpr DWORD kSize = 20;
  BYTE guid[16] = {};
  WORD major = 0;
  WORD minor = 0;
};
void toYdbVersionStamp(const QVX_VersionStamp& in, Ydb_VersionStamp& out, bool swapCounters);
void fromYdbVersionStamp(const Ydb_VersionStamp& in, QVX_VersionStamp& out, bool swapCounters);
Gen_ExStream& operator<<(Gen_ExStream& stream, const Ydb_VersionStamp& stamp);
Gen_ExStream& operator>>(Gen_ExStream& stream, Ydb_VersionStamp& stamp);

// A counted text: u32 length, then the characters (code 1).
Gen_ExStream& operator<<(Gen_ExStream& stream, const Gen_ExString& text);
// Fails the stream when the text could not take the length, or when the length passes the
// container's end (no allocation for a length the data cannot hold).
Gen_ExStream& operator>>(Gen_ExStream& stream, Gen_ExString& text);

// The 24-byte head of a stand-alone file that carries its own version information. Its
// multi-byte fields travel big-endian whatever the container's byte order: it is written and
// read as raw bytes.
struct Ydb_RecordHeader {
  static constexpr DWORD kSize = 24;
  static constexpr WORD kTag = 0x7070;
  static constexpr BYTE kBigEndian = 1;

  WORD tag = kTag;
  BYTE one = 1;
  BYTE byteOrder = kBigEndian;
  BYTE kind = 0;
  BYTE marker = 0xF0;
  WORD reserved = 0;
  DWORD totalLength = 0;
  WORD version = 1;
  WORD spare[5] = {};

  // The header's 24 bytes in file order.
  void toBytes(BYTE out[kSize]) const;
  // False when fewer than kSize bytes or another tag.
  bool fromBytes(const BYTE* in, DWORD n);
  // The byte-order test of readers: the byte-order byte is 2.
  bool testByteOrder() const { return byteOrder == 2; }
};
Gen_ExStream& operator<<(Gen_ExStream& stream, const Ydb_RecordHeader& header);
Gen_ExStream& operator>>(Gen_ExStream& stream, Ydb_RecordHeader& header);

// The head of every reply section (10 bytes).
struct Ydb_ReplyHeader {
  DWORD result = 0;  // in configuration replies the servicehandle: the YDB type answered
  SHORT kind = 0;
  WORD code = 0;
  WORD detail = 0;
};
Gen_ExStream& operator<<(Gen_ExStream& stream, const Ydb_ReplyHeader& reply);
Gen_ExStream& operator>>(Gen_ExStream& stream, Ydb_ReplyHeader& reply);

// One dependency entry of a system header: a file name (or a path below the runtime folder)
// and the file's stamp.
struct Ydb_SysHeaderEntry {
  Gen_ExString path;
  Ydb_VersionStamp stamp;
};

// The system header at the start of a runtime-database file.
struct Ydb_SysHeader {
  Ydb_VersionStamp stamp;
  std::vector<Ydb_SysHeaderEntry> entries;
};
Gen_ExStream& operator<<(Gen_ExStream& stream, const Ydb_SysHeader& header);
Gen_ExStream& operator>>(Gen_ExStream& stream, Ydb_SysHeader& header);

// A file named in a system header as the worker jobs pass it: its stamp and YDB type.
struct YdbFileRef {
  QVX_VersionStamp stamp{};
  BYTE type = 0;
};
using YdbFileRefList = std::vector<YdbFileRef>;
