// FsSecVersioned: the base of the typed sections that begin with a version text (the
// reference and interface tables of object files). It writes the version line, checks it on
// reading and keeps the foreign-version flag, set when a reader met a version text it does not
// know (the reader then reads nothing more).
//
// Also the literal blank of those records: written in both encodings. The text readers skip
// it as a separator, so only the binary encoding has to read it back.
//
// Thread rules: a section belongs to one thread at a time.
#pragma once

#include <initializer_list>

#include "base/fs/fs_defs.h"
#include "platform/types.h"

class FsSecVersioned : public FsSecCl {
 public:
  bool isForeignVersion() const { return m_foreignVersion; }

 protected:
  FsSecVersioned() = default;

  // Empties the section and writes the version text and "\r\n". False when the section
  // cannot be emptied.
  bool beginTable(const char* version);
  // Clears the flag and reads the version text from the start of the section. The index of
  // the accepted text it matched, or -1: on a section error, or with the flag set for a text
  // that is not accepted.
  int readVersion(std::initializer_list<const char*> accepted);

  bool m_foreignVersion = false;
};

// A blank written in both encodings.
FsSecCl& fsLitBlank(FsSecCl& s);
// Reads back a literal blank where the encoding keeps it (binary); the text readers skip it.
void fsSkipLitBlank(FsSecCl& s);
