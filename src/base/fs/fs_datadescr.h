// FsSecDataDescr: the data description of an object file (section "unittoadrrefs"), written
// and read as a sequence of calls: begin announces the count of part 1 (addresses), addAddr
// or getAddr moves through it, beginDescr announces the count of part 2 (named lists of
// numbers) once part 1 is used up, and addDescr or getDescr moves through that. A section is
// either being written or being read; every call checks that it fits the state and answers
// false when it does not or when a section error is set.
//
// Format (text): "DataDescription_Version 1.0" and "\r\n"; the count of part 1 (radix 10) and
// "\r\n"; part 1: unsigned numbers in radix 16, each followed by a literal blank; "\r\n", the
// count of part 2 (signed, radix 10), "\r\n"; part 2: per entry a name, a literal blank, a
// list of unsigned numbers (radix 10) and "\r\n".
//
// Thread rules: a section belongs to one thread at a time.
#pragma once

#include <list>

#include "base/fs/fs_names.h"
#include "base/fs/fs_sec_versioned.h"
#include "base/str/string.h"
#include "platform/types.h"

class FsSecDataDescr : public FsSecVersioned {
 public:
  static constexpr LONG kKind = 21;
  static constexpr const char* kSection = g_sect_unittoadrrefs;
  static constexpr const char* kVersion = "DataDescription_Version 1.0";

  FsSecDataDescr() = default;
  // For OpenSect; null when memory is exhausted.
  static FsSecCl* create();
  LONG getKind() override { return kKind; }

  // Writing (refused while reading): empties the section and writes the header with count.
  // Reading (refused while writing): reads the header from the start and returns the count.
  bool begin(bool write, ULONG& count);
  bool addAddr(ULONG address);
  bool getAddr(ULONG& address);
  // Part 2; only once, after part 1 is used up.
  bool beginDescr(LONG& count);
  bool addDescr(const String& name, const std::list<ULONG>& numbers);
  bool getDescr(String& name, std::list<ULONG>& numbers);

  bool hasError() const { return m_failed; }
  bool isReading() const { return m_reading; }
  bool isWriting() const { return m_writing; }

 private:
  bool inPart1(bool writing) const;
  bool inPart2(bool writing) const;

  bool m_failed = false;
  bool m_reading = false;
  bool m_writing = false;
  bool m_part2 = false;
  ULONG m_count1 = 0;
  LONG m_count2 = 0;
};
