// FsSecLinNr: the line-number section of an object file ("debug"): the source files of a
// unit, an optional map of symbols, and one line entry per code position, appended while the
// code is generated and read back one by one by the debugger services.
//
// Format (text, radix 10): a 40-byte header block (kind word, "\r\n", number A, blank, entry
// count, blanks to 40), "\r\n" at position 40; the file list (count, blank, each name and a
// blank), "\r\n"; when not empty the symbol map (count, blank, records), "\r\n"; then the line
// entries. The kind word is 5, or 4101 (0x1000 set) when a symbol map follows the file list.
// The header is reserved as blanks by the first addLine and written in place by write.
//
// Thread rules: a section belongs to one thread at a time.
#pragma once

#include <list>
#include <vector>

#include "base/fs/fs_defs.h"
#include "base/fs/fs_names.h"
#include "base/str/string.h"
#include "platform/types.h"

// A symbol of the map; the numbers are carried as values.
struct FsLinNrSymbol {
  String name;
  LONG number1 = 0;
  LONG number2 = 0;
  ULONG number3 = 0;
};

// A line entry; the file is given by name and stored as its 1-based index in the file list.
struct FsLinNrEntry {
  LONG key = 0;
  String file;  // empty: the entry names no file
  LONG value1 = 0;
  ULONG value2 = 0;
  LONG value3 = 0;
  std::list<LONG> numbers;
};

bool operator==(const FsLinNrSymbol& x, const FsLinNrSymbol& y);
bool operator==(const FsLinNrEntry& x, const FsLinNrEntry& y);
FsSecCl& operator<<(FsSecCl& s, const FsLinNrSymbol& e);
FsSecCl& operator>>(FsSecCl& s, FsLinNrSymbol& e);

class FsSecLinNr : public FsSecCl {
 public:
  static constexpr LONG kKind = 5;
  static constexpr LONG kKindWithSymbols = kKind | 0x1000;
  static constexpr const char* kSection = g_sect_debug;
  static constexpr ULONG kNoFile = 0xFFFFFFFF;

  FsSecLinNr() = default;
  // For OpenSect; null when memory is exhausted.
  static FsSecCl* create();
  LONG getKind() override { return m_symbols.empty() ? kKind : kKindWithSymbols; }

  // False (nothing added) when the name is in the list already.
  bool addFileName(const String& name);
  void addSymbol(const FsLinNrSymbol& symbol) { m_symbols.push_back(symbol); }
  // Appends the line (the header block, file list and symbol map before the first one).
  // False, nothing written, when the entry's file is not in the list.
  bool addLine(const FsLinNrEntry& entry);
  // Rewrites the header in place when modified and writable; 0.
  [[nodiscard]] LONG write() override;
  // Reads header, file list and symbol map: 0; 1 for another kind word (number A
  // 0x7FFFFFFF, count 0) or on a section error (cleared).
  [[nodiscard]] LONG read() override;
  // The next line; false when the count is used up, at the end, on a section error or for
  // a file index that names no file.
  [[nodiscard]] bool readNextLine(FsLinNrEntry& entry);

  void setNumberA(LONG n) { m_numberA = n; }
  LONG getNumberA() const { return m_numberA; }
  ULONG getEntryCount() const { return m_count; }
  const std::vector<String>& getFiles() const { return m_files; }
  const std::list<FsLinNrSymbol>& getSymbols() const { return m_symbols; }

 private:
  void writeBodyHeader();
  LONG failRead();

  LONG m_numberA = 0x7FFFFFFF;
  ULONG m_count = 0;
  ULONG m_read = 0;
  bool m_headerPending = true;
  std::vector<String> m_files;
  std::list<FsLinNrSymbol> m_symbols;
};
