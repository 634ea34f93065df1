// FsSecSymbTab: the symbol-table section of object and type-description files (section
// "symb"). This is its place among the typed sections (kind and factory for OpenSect); the
// symbol table writes and reads its own content through it.
//
// Thread rules: a section belongs to one thread at a time.
#pragma once

#include "base/fs/fs_defs.h"
#include "base/fs/fs_names.h"
#include "platform/types.h"

class FsSecSymbTab : public FsSecCl {
 public:
  static constexpr LONG kKind = 6;
  static constexpr const char* kSection = g_sect_symb;

  FsSecSymbTab() = default;
  // For OpenSect; null when memory is exhausted.
  static FsSecCl* create();
  LONG getKind() override { return kKind; }
};
