// FsSecProgState: the program-state section of an object file ("progstate"): the variables
// whose state the runtime keeps for a program, one entry per variable, each made from an
// operand of the compiled symbol table and turned back into one.
//
// Format (text, radix 10): a 40-byte header block, "\r\n" at position 40, then one line per
// entry. The header (kind 18, "\r\n", the version text, "\r\n", the entry count, "\r\n",
// blanks to 40) is reserved as blanks when the first entry is added and written in place by
// write, so entries can be appended before their count is known.
//
// Thread rules: a section belongs to one thread at a time.
#pragma once

#include <list>

#include "base/fs/fs_defs.h"
#include "base/fs/fs_names.h"
#include "base/st/stsymtab/st_operand.h"
#include "platform/types.h"

// Kinds of program-state entries.
enum FsProgStateKind : LONG {
  FS_PS_NONE = 0,
  FS_PS_USER = 1,    // user operands (also references to user variables)
  FS_PS_DIRECT = 2,  // direct process-image operands
  FS_PS_SYSVAR = 3,  // system-variable operands
  FS_PS_ID = 4,      // an id alone
};

// Bits of value word 2 above its 28-bit value (the operand's MachMode).
inline constexpr ULONG FS_PS_VALUE_MASK = 0x0FFFFFFF;
inline constexpr ULONG FS_PS_ARRAY = 0x40000000;
inline constexpr ULONG FS_PS_NOT_NEGATED = 0x80000000;

// One entry. From an operand: a SymID, b type ID, c unit ID (user), object ID (system
// variable) or address word (direct), d FixOff, e scope (user) or bit offset (direct).
struct FsProgStateEntry {
  LONG id = 0;
  ULONG value1 = 0;
  ULONG value2 = 0;
  LONG kind = FS_PS_NONE;
  ULONG a = 0xFFFFFFFF;
  ULONG b = 0xFFFFFFFF;
  ULONG c = 0xFFFFFFFF;
  LONG d = 0;
  ULONG e = 0xFFFFFFFF;

  // An entry of kind 4 for mode 1, kind 0 for any other mode.
  static FsProgStateEntry forId(LONG id, LONG mode);
  // Kind 1, 2 or 3 by the operand's kind; false (entry untouched) for other operands.
  static bool fromOperand(LONG id, const StASMOperand& op, bool negated, ULONG value1, FsProgStateEntry& out);
  // The operand the entry was made from; null for kinds 0 and 4.
  StASMOperandPtr toOperand() const;
  bool isNegated() const { return (value2 & FS_PS_NOT_NEGATED) == 0; }
};

bool operator==(const FsProgStateEntry& x, const FsProgStateEntry& y);
FsSecCl& operator<<(FsSecCl& s, const FsProgStateEntry& e);
FsSecCl& operator>>(FsSecCl& s, FsProgStateEntry& e);

class FsSecProgState : public FsSecCl {
 public:
  static constexpr LONG kKind = 18;
  static constexpr const char* kSection = g_sect_progstate;
  static constexpr const char* kVersion = "PrgState 0.2";
  static constexpr DWORD kHeaderSize = 40;

  FsSecProgState() = default;
  // For OpenSect; null when memory is exhausted.
  static FsSecCl* create();
  LONG getKind() override { return kKind; }

  // Appends the entry (the header block is reserved before the first one).
  void addEntry(const FsProgStateEntry& entry);
  // Rewrites the header in place when modified and writable: 1 when a section error is set.
  [[nodiscard]] LONG write() override;
  // Reads the header: 0; 1 when the kind is not 18 (count 0) or on a section error (cleared);
  // the foreign-version flag (1) for a version text it does not know.
  [[nodiscard]] LONG read() override;
  // The entries with id in [first, last]; none (and 0) at once when last < first. Returns the
  // section error.
  [[nodiscard]] LONG readEntries(LONG first, LONG last, std::list<FsProgStateEntry>& out);

  ULONG getEntryCount() const { return m_count; }
  bool isForeignVersion() const { return m_foreignVersion; }

 private:
  ULONG m_count = 0;
  bool m_foreignVersion = false;
};

// Pads with blanks to position 40, writing "\r\n" there when `lineEnd` is set (header blocks).
void fsPadHeaderBlock(FsSecCl& s, bool lineEnd);
// The number at the start of a header word ("18\r" reads 18); false when there is none.
bool fsParseHeaderWord(const String& word, LONG& number);
