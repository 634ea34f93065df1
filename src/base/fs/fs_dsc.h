// Type-description files: the compound file that describes a technology-object type (its
// configuration header, interface, variables, enumerations, constants, boot functions,
// connectors, alarms and symbol table, one section each). FsDsc gives access to the
// description sections over any section manager and reads and writes the header record
// FsDscHeader in section "header"; FsDscFile binds FsDsc to a file. The technology-object
// type's own additions are FsTODsc and FsTODscFile (fs_todsc.h). The contents of the sections
// other than "header" belong to their owners.
//
// Section "header" (text): the magic number 3, the file stamp, the stamp list, stamps 1 to 3,
// the number, texts 1 and 2 and values 1 and 2, each followed by "\r\n".
//
// Thread rules: one object is used by one thread at a time.
#pragma once

#include <list>

#include "base/fs/fs_defs.h"
#include "base/fs/fs_fileman.h"
#include "base/fs/fs_seman.h"
#include "base/str/string.h"
#include "co/version_stamp.h"
#include "platform/types.h"

// The stamp that marks a type-description file: writeHeader puts it into every header.
inline constexpr QVX_VersionStamp g_dscFileStamp{
    {0x183021FFu, 0x2E4E, 0x4315, {0xB6, 0x13, 0x7E, 0x3A, 0x69, 0x21, 0x0C, 0x36}}, 0, 0};

// The magic number at the start of section "header" of a type-description file.
inline constexpr LONG g_dscMagicNumber = 3;

struct FsDscHeader {
  QVX_VersionStamp fileStamp = g_stampInvalid;
  std::list<QVX_VersionStamp> stamps;
  QVX_VersionStamp stamp1 = g_stampInvalid;
  QVX_VersionStamp stamp2 = g_stampInvalid;
  QVX_VersionStamp stamp3 = g_stampInvalid;
  ULONG number = 0;
  String text1;
  String text2;
  USHORT value1 = 0;
  USHORT value2 = 0;
};

bool operator==(const FsDscHeader& a, const FsDscHeader& b);
// The section form above, magic number first (read back and not compared).
FsSecCl& operator<<(FsSecCl& s, const FsDscHeader& h);
FsSecCl& operator>>(FsSecCl& s, FsDscHeader& h);

class FsDsc : public virtual FsSectMan {
 public:
  FsDsc() = default;
  ~FsDsc() override = default;

  // OpenSect (FS_OPEN_* flags); the section, or null on any failure.
  FsSecCl* getSect(const char* name, DWORD flags, const FsSecFactory& factory = {});
  [[nodiscard]] LONG closeSect(const char* name) { return CloseSect(name); }

  // Reads section "header" into the record: the close result, or 1 for a null record, a
  // missing section or a header that cannot be read.
  [[nodiscard]] virtual LONG readHeader(FsDscHeader* header);
  // Sets the record's file stamp to the description-file stamp and replaces section "header"
  // with the record: the close result, or 1 for a null record, a section that cannot be
  // opened for writing or a failed write.
  [[nodiscard]] virtual LONG writeHeader(FsDscHeader* header);
  // True for a stamp compatible with the description-file stamp (same GUID).
  virtual bool isOwnStamp(const QVX_VersionStamp& stamp);
};

class FsDscFile : public FsFileMan, public virtual FsDsc {
 public:
  FsDscFile() = default;
  ~FsDscFile() override = default;
};
