// FsSecUnUseTable: the unit-using table of an object file (section "unitused"): the units a
// compiled unit uses, with their interface and implementation versions. It is written in the
// version 3.2 form and read in the 3.2 and the older 1.0 form; filterUsed selects the entries
// the object-file code-version digest and the header checks work on.
//
// Entry text form (3.2): name, blank, text, blank, interface version (with its own blank),
// blank, flags, blank, used "1"/"0", blank, sequence, blank, number, blank, one more blank and
// the implementation version (with its blank). The 1.0 form stops after the number; its
// implementation version is the interface version. Blanks are literal (both encodings).
//
// Thread rules: a section belongs to one thread at a time.
#pragma once

#include <list>

#include "base/fs/fs_names.h"
#include "base/fs/fs_sec_versioned.h"
#include "base/str/string.h"
#include "platform/guid.h"
#include "platform/types.h"

struct FsUnitUseEntry {
  String name;
  String text;
  GUID interfaceVersion{};
  GUID implementationVersion{};
  ULONG flags = 0;
  bool used = false;
  LONG number = 0;
  USHORT sequence = 0xFFFF;  // the entries of one list are numbered 1, 2, 3, ...
};

bool operator==(const FsUnitUseEntry& a, const FsUnitUseEntry& b);
// By sequence number.
bool operator<(const FsUnitUseEntry& a, const FsUnitUseEntry& b);

// filterUsed modes.
inline constexpr int FS_UNUSE_USED_IN_SEQUENCE = 1;  // entries marked used, numbered 1, 2, 3, ...
inline constexpr int FS_UNUSE_FLAGGED = 2;           // entries whose flags have bit 0

class FsSecUnUseTable : public FsSecVersioned {
 public:
  static constexpr LONG kKind = 16;
  static constexpr const char* kSection = g_sect_unitused;
  static constexpr const char* kVersion = "UnitUsingTable_Version 3.2";
  static constexpr const char* kVersion10 = "UnitUsingTable_Version 1.0";

  FsSecUnUseTable() = default;
  // For OpenSect; null when memory is exhausted.
  static FsSecCl* create();
  LONG getKind() override { return kKind; }

  // Replaces the content with the entries in the 3.2 form; false when the section cannot be
  // emptied or a section error arose.
  [[nodiscard]] bool writeTable(const std::list<FsUnitUseEntry>& entries);
  // Reads the entries (emptied first) in the form the version text names. False on a foreign
  // version (flag set) or a section error, which stays set.
  [[nodiscard]] bool readTable(std::list<FsUnitUseEntry>& entries);

  // Keeps the entries the mode selects (other modes keep all). Mode 1 sorts the used entries
  // by sequence and answers 11 unless they run 1, 2, 3, ... without a gap; the running number
  // is 8 bits wide, so a 256th used entry always gives 11.
  static LONG filterUsed(std::list<FsUnitUseEntry>& entries, int mode);
};

FsSecCl& operator<<(FsSecCl& s, const FsUnitUseEntry& e);  // the 3.2 form
