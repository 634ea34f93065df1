// FsSecAlarmUsing: the alarm references of an object file (section "alarmrefs"): the version
// text and "\r\n", the list of references in container form, "\r\n". A reference is its name,
// a literal blank, an unsigned and a signed number separated by a literal blank, and "\r\n".
//
// Thread rules: a section belongs to one thread at a time.
#pragma once

#include <list>

#include "base/fs/fs_names.h"
#include "base/fs/fs_sec_versioned.h"
#include "base/str/string.h"
#include "platform/types.h"

struct FsAlarmRef {
  String name;
  ULONG number = 0;
  LONG value = 30;  // what a reader starts each element from
};

bool operator==(const FsAlarmRef& a, const FsAlarmRef& b);
FsSecCl& operator<<(FsSecCl& s, const FsAlarmRef& e);
FsSecCl& operator>>(FsSecCl& s, FsAlarmRef& e);

class FsSecAlarmUsing : public FsSecVersioned {
 public:
  static constexpr LONG kKind = 19;
  static constexpr const char* kSection = g_sect_alarmrefs;
  static constexpr const char* kVersion = "AlarmReferences_Version 1.0";

  FsSecAlarmUsing() = default;
  // For OpenSect; null when memory is exhausted.
  static FsSecCl* create();
  LONG getKind() override { return kKind; }

  // Replaces the content; false when the section cannot be emptied or a section error arose.
  [[nodiscard]] bool writeTable(const std::list<FsAlarmRef>& entries);
  // False on a foreign version (flag set) or a section error, which stays set.
  [[nodiscard]] bool readTable(std::list<FsAlarmRef>& entries);
};
