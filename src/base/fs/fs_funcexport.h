// FsSecUnFuncExportTable: the function-export table of an object file (section "funcexport"):
// the version text and "\r\n", the list of entries in container form, "\r\n". An entry is two
// signed numbers, each followed by a literal blank; they are carried as values.
//
// Thread rules: a section belongs to one thread at a time.
#pragma once

#include <list>

#include "base/fs/fs_names.h"
#include "base/fs/fs_sec_versioned.h"
#include "platform/types.h"

struct FsFuncExport {
  LONG first = 0;
  LONG second = 0;
};

bool operator==(const FsFuncExport& a, const FsFuncExport& b);
FsSecCl& operator<<(FsSecCl& s, const FsFuncExport& e);
FsSecCl& operator>>(FsSecCl& s, FsFuncExport& e);

class FsSecUnFuncExportTable : public FsSecVersioned {
 public:
  static constexpr LONG kKind = 17;
  static constexpr const char* kSection = g_sect_funcexport;
  static constexpr const char* kVersion = "FuncExportTable_Version 0.1";

  FsSecUnFuncExportTable() = default;
  // For OpenSect; null when memory is exhausted.
  static FsSecCl* create();
  LONG getKind() override { return kKind; }

  // Replaces the content; false when the section cannot be emptied or a section error arose.
  [[nodiscard]] bool writeTable(const std::list<FsFuncExport>& entries);
  // False on a foreign version (flag set) or a section error, which stays set.
  [[nodiscard]] bool readTable(std::list<FsFuncExport>& entries);
};
