// FsSecCValue: the value table of an object file ("values"): the initial values of a unit's
// data as an array of 32-bit words forming a tree (see fs_valtree.h). Written word by word
// after the announced count, read back as a whole.
//
// Format: the version text as a String in radix 10, "\r\n", the announced count in radix 16,
// "\r\n", ">", then the words as 4-byte little-endian values (the section switches to binary
// after ">"). Tables written by older tools have text numbers in place of ">" and the words.
//
// Thread rules: a section belongs to one thread at a time.
#pragma once

#include <vector>

#include "base/fs/fs_defs.h"
#include "base/fs/fs_names.h"
#include "platform/types.h"

class FsSecCValue : public FsSecCl {
 public:
  static constexpr LONG kKind = 22;
  static constexpr const char* kSection = g_sect_values;
  static constexpr const char* kVersion = "ValueTable_Version 1.0";

  FsSecCValue() = default;
  // For OpenSect; null when memory is exhausted.
  static FsSecCl* create();
  LONG getKind() override { return kKind; }

  // The number of words the next writeValue calls announce (set before the first).
  void setAnnouncedCount(ULONG count) { m_announced = count; }
  ULONG getAnnouncedCount() const { return m_announced; }
  // Appends the word (the header before the first). True when more words than announced
  // were written or a section error is set.
  [[nodiscard]] bool writeValue(ULONG word);
  // Reads the whole table: 0 when exactly the announced count was read, 1 otherwise;
  // 12 for another version text or a section error in it. A count the section cannot hold
  // is error 18 (nothing allocated). The words read stay in `words`.
  [[nodiscard]] LONG readAll(std::vector<ULONG>& words, ULONG& count);

 private:
  ULONG m_announced = 0;
  ULONG m_done = 0;
};
