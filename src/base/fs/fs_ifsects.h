// The interface sections of an object or type-description file whose content the owners of
// the interface write and read: FsSecUnInterface (section "unitinterf", the unit's interface)
// and FsSecUnDataEx (section "bss_symbolic", the extended data description). Here they are
// typed sections with their kind and a factory for OpenSect; read and write keep the plain
// section's behaviour.
//
// Thread rules: a section belongs to one thread at a time.
#pragma once

#include "base/fs/fs_defs.h"
#include "base/fs/fs_names.h"
#include "platform/types.h"

class FsSecUnInterface : public FsSecCl {
 public:
  static constexpr LONG kKind = 15;
  static constexpr const char* kSection = g_sect_unitinterf;

  FsSecUnInterface() = default;
  // For OpenSect; null when memory is exhausted.
  static FsSecCl* create();
  LONG getKind() override { return kKind; }
};

class FsSecUnDataEx : public FsSecCl {
 public:
  static constexpr LONG kKind = 20;
  static constexpr const char* kSection = g_sect_bss_symbolic;

  FsSecUnDataEx() = default;
  // For OpenSect; null when memory is exhausted.
  static FsSecCl* create();
  LONG getKind() override { return kKind; }
};
