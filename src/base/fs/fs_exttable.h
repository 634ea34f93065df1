// FsSecExtTable: the external-reference table of an object file (section "externrefs"): the
// symbols, units and qualified unit members a compiled unit refers to, and the version stamps
// it was compiled against, as five lists. The lists check their own uniqueness rules on add.
// The table's canonical form (read, then written into a new memory section) is what the
// code-version digest hashes.
//
// Format (text): the version text and "\r\n", then the lists 1 to 5 in container form, each
// followed by "\r\n", then the number 0 and "\r\n". Inside the elements the blanks are literal
// (written in both encodings); numbers are in radix 10 unless an element says 16.
//
// Thread rules: a section belongs to one thread at a time.
#pragma once

#include <list>

#include "base/fs/fs_names.h"
#include "base/fs/fs_sec_versioned.h"
#include "base/str/string.h"
#include "co/version_stamp.h"
#include "platform/storage.h"
#include "platform/types.h"

// List 1: a symbol the unit refers to. The numbers are carried and compared as values.
struct FsExtSymbRef {
  String name;
  SHORT kind = 0;
  LONG value1 = 0;
  LONG value2 = 0;
  ULONG flags = 0;
  LONG value3 = 0;
  std::list<USHORT> words;
};

// Lists 2 and 3: a unit (or, in list 3, a member "unit#member") and its version stamp.
struct FsExtUnitRef {
  String name;
  QVX_VersionStamp stamp{};
  USHORT number = 0;
};

// List 4: a named stamp.
struct FsExtNamedStamp {
  String name;
  QVX_VersionStamp stamp{};
};

// List 5: a stamp with a number.
struct FsExtStamp {
  QVX_VersionStamp stamp{};
  USHORT number = 0;
};

bool operator==(const FsExtSymbRef& a, const FsExtSymbRef& b);
bool operator==(const FsExtUnitRef& a, const FsExtUnitRef& b);
bool operator==(const FsExtNamedStamp& a, const FsExtNamedStamp& b);
bool operator==(const FsExtStamp& a, const FsExtStamp& b);

FsSecCl& operator<<(FsSecCl& s, const FsExtSymbRef& e);
FsSecCl& operator>>(FsSecCl& s, FsExtSymbRef& e);
FsSecCl& operator<<(FsSecCl& s, const FsExtUnitRef& e);  // the stamp in radix 16
FsSecCl& operator>>(FsSecCl& s, FsExtUnitRef& e);
FsSecCl& operator<<(FsSecCl& s, const FsExtNamedStamp& e);  // the stamp in radix 10
FsSecCl& operator>>(FsSecCl& s, FsExtNamedStamp& e);
FsSecCl& operator<<(FsSecCl& s, const FsExtStamp& e);  // the stamp in radix 16
FsSecCl& operator>>(FsSecCl& s, FsExtStamp& e);

class FsExtSymbRefList : public std::list<FsExtSymbRef> {
 public:
  // False (nothing added) when the name is present.
  bool add(const FsExtSymbRef& ref);
  const FsExtSymbRef* find(const char* name) const;
};

class FsExtUnitRefList : public std::list<FsExtUnitRef> {
 public:
  // False (nothing added) when an entry has the same name or the same stamp.
  bool add(const FsExtUnitRef& ref);
  const FsExtUnitRef* findByName(const char* name) const;
  const FsExtUnitRef* findByStamp(const QVX_VersionStamp& stamp) const;
};

// Qualified references: names of the form unit "#" member. The member part is the text after
// the first "#" (the whole name without one), the unit part the text before it (empty without).
class FsExtQualRefList : public std::list<FsExtUnitRef> {
 public:
  // False when an entry has the member part of ref's name.
  bool addByMember(const FsExtUnitRef& ref);
  // Names ref unit#member; false when an entry has both parts.
  bool add(const char* unit, const char* member, FsExtUnitRef ref);
  const FsExtUnitRef* findByMember(const char* member) const;
  const FsExtUnitRef* find(const char* unit, const char* member) const;

  static String memberPart(const String& name);
  static String unitPart(const String& name);
};

class FsExtNamedStampList : public std::list<FsExtNamedStamp> {
 public:
  void add(const FsExtNamedStamp& stamp) { push_back(stamp); }
};

class FsExtStampList : public std::list<FsExtStamp> {
 public:
  // False when the stamp is present.
  bool add(const FsExtStamp& stamp);
};

class FsSecExtTable : public FsSecVersioned {
 public:
  static constexpr LONG kKind = 11;
  static constexpr const char* kSection = g_sect_externrefs;
  static constexpr const char* kVersion = "ExternTable_Version 1.0";

  FsSecExtTable() = default;
  // For OpenSect; null when memory is exhausted.
  static FsSecCl* create();
  LONG getKind() override { return kKind; }

  // Replaces the content with the lists (a null list is written empty). True when no
  // section error arose; false also when the section cannot be emptied.
  [[nodiscard]] bool writeTable(const FsExtSymbRefList* symbols, const FsExtUnitRefList* units, const FsExtQualRefList* qualified,
                  const FsExtNamedStampList* namedStamps, const FsExtStampList* stamps);
  // Reads the lists from the start (a null list is read and dropped). False on a foreign
  // version (flag set) or a section error, which stays set.
  [[nodiscard]] bool readTable(FsExtSymbRefList* symbols, FsExtUnitRefList* units, FsExtQualRefList* qualified,
                 FsExtNamedStampList* namedStamps, FsExtStampList* stamps);

  // The table read from this section and written again into a new memory section: its
  // stream (positioned at 0, one reference for the caller), or null when reading or writing
  // failed.
  IStream* getCanonicalCopy();
};
