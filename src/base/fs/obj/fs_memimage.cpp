/*
 * Builds the whole image first, because the section's header needs the word count before the first
 * word is written.
 */
#include "base/fs/obj/fs_memimage.h"

#include <vector>

#include "base/st/stsymtab/st_symbtable.h"

bool writeMemImage(FsSecCValue& section, CpMemImage& image, const StSymbTable& table) {
  std::vector<ULONG> words;
  if (!image.build(table, words)) return false;
  section.setAnnouncedCount(static_cast<ULONG>(words.size()));
  for (ULONG word : words) {
    // writeValue answers true on failure.
    if (section.writeValue(word)) return false;
  }
  return true;
}
