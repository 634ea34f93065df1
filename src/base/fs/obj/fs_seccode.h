// FsSecCode: the code section of an object file ("code"). The section starts with an optional
// block of comment lines ("#" to the end of the line) and an optional binary marker (">" and
// the text "CodeSec_V2_0"), then the code count, then the code bytes, which consumers (the
// code-version digest) take unchanged from the section's stream.
//
// Thread rules: a section belongs to one thread at a time.
#pragma once

#include "base/fs/fs_defs.h"
#include "base/fs/fs_names.h"
#include "platform/types.h"

class FsSecCode : public FsSecCl {
 public:
  static constexpr LONG kKind = 4;
  static constexpr const char* kSection = g_sect_code;
  static constexpr const char* kBinaryMarker = "CodeSec_V2_0";

  FsSecCode() = default;
  // For OpenSect; null when memory is exhausted.
  static FsSecCl* create();
  LONG getKind() override { return kKind; }

  // Reads the header up to the code count (radix 16). False when an error is set already,
  // when the marker text is not "CodeSec_V2_0" (error 9 at its position), or when the count
  // could not be read before the end of the section; a count cut off by the end reads as 0.
  [[nodiscard]] bool readCodeHeader(ULONG& count);

 private:
  // Skips blanks, line ends and comment lines; the first other character is put back.
  // True when that character is the binary marker ">" (consumed).
  bool skipToCount();
};
