// The object header of an object file (section "header", FsSecObjHead): identity, stamps and
// the address ranges of a compiled unit, FsObjHeadInfo. It is written in format 4.1 and read
// in the formats 0.4, 3.21 and 4.1; the older bodies are turned into the 4.1 record. Also the
// trace-condition record of section "trace_condition".
//
// Section layout (text only): the magic number 1, "\r\n", the version text, "\r\n", the name,
// "\r\n", then the body of the format, one item per line. GUIDs, flags and a range's kind are
// in radix 16, other numbers in radix 10.
//
// Thread rules: a section belongs to one thread at a time.
#pragma once

#include <list>

#include "base/fs/fs_defs.h"
#include "base/fs/fs_names.h"
#include "base/str/string.h"
#include "platform/guid.h"
#include "platform/types.h"

// Kind bits of a header range.
inline constexpr ULONG FS_RANGE_TRANSLATE = 0x200;     // the range translates addresses
inline constexpr ULONG FS_RANGE_ALTERNATIVE = 0x20000;  // ... to the alternative address
// Header flag bit: the ranges are address translations.
inline constexpr ULONG FS_HEAD_TRANSLATION = 0x1;
// The magic number that starts the header of an object file.
inline constexpr LONG FS_OBJFILE_MAGIC = 1;

struct FsObjHeadRange {
  GUID id{};
  LONG number = -1;
  ULONG kind = 0;
  ULONG address = 0x7FFFFFFF;
  ULONG altAddress = 0x7FFFFFFF;
  ULONG size = 0;
  ULONG extra = 0;

  // The 40 bytes of the record in field order (as the code-version digest hashes it).
  void toBytes(BYTE (&out)[40]) const;
};

// Format versions a header was read in.
enum FsObjHeadFormat : BYTE {
  FS_HEAD_IN_MEMORY = 0,
  FS_HEAD_V04 = 1,
  FS_HEAD_V321 = 2,
  FS_HEAD_V41 = 3,
};

struct FsObjHeadInfo {
  String name;
  GUID objectId{};
  String text1;
  String text2;
  FILETIME time1{};
  GUID interfaceStamp{};
  FILETIME time2{};
  GUID codeVersion{};
  GUID unitId{};
  ULONG flags = 0;
  std::list<FsObjHeadRange> ranges;
  GUID stamps[3]{};  // the third holds the plain code digest
  LONG numbers[5]{};
  BYTE flag1 = 0;
  BYTE flag2 = 0;
  BYTE flag3 = 0;
  BYTE format = FS_HEAD_IN_MEMORY;
};

bool operator==(const FsObjHeadRange& x, const FsObjHeadRange& y);
// Every field but the format that was read.
bool sameHeader(const FsObjHeadInfo& x, const FsObjHeadInfo& y);

class FsSecObjHead : public FsSecCl {
 public:
  static constexpr LONG kKind = 2;
  static constexpr const char* kSection = g_sect_header;
  static constexpr const char* kVersion41 = "ObjectFileFormat_Version4.1";
  static constexpr const char* kVersion321 = "ObjectFileFormat_Version 3.21";
  static constexpr const char* kVersion04 = "ObjectFileFormat_Version 0.4";

  FsSecObjHead() = default;
  // For OpenSect; null when memory is exhausted.
  static FsSecCl* create();
  LONG getKind() override { return kKind; }

  // Writes the whole section in format 4.1 when modified and writable (else 0): the setSize
  // code when the section cannot be emptied, 1 (error cleared) on a section error.
  [[nodiscard]] LONG write() override;
  // 0; 12 (foreign-version flag set) for a version text it does not know; 1 (error
  // cleared) on a section error.
  [[nodiscard]] LONG read() override;

  FsObjHeadInfo& info() { return m_info; }
  bool isForeignVersion() const { return m_foreignVersion; }

 private:
  void writeBody41();
  void readBody41();
  void readBody321();
  void readBody04();
  void readCommon();
  void readTail();

  bool m_foreignVersion = false;
  FsObjHeadInfo m_info;
};

// The record of section "trace_condition".
struct FsTraceCondition {
  static constexpr const char* kVersion = "TrcCond_V1.0";
  String version = kVersion;
  GUID ids[4]{};
  LONG numbers[3] = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
};

FsSecCl& operator<<(FsSecCl& s, const FsTraceCondition& c);
// A record of another version reads with its third number reset to 0x7FFFFFFF.
FsSecCl& operator>>(FsSecCl& s, FsTraceCondition& c);
