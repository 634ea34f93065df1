/*
 * Turns operands into flat text entries and back, and keeps the entries in a section that grows by
 * appending. The first addEntry reserves the header block, later ones append and count, and write
 * goes back to fill in the header before returning to where it was. On loading, read must come
 * before readEntries, because it sets the m_count that bounds the scan.
 */
#include "base/fs/obj/fs_progstate.h"

#include <cstdlib>
#include <new>

#include "base/st/stsymtab/st_operand_direct.h"
#include "base/st/stsymtab/st_operand_user.h"

namespace {

ULONG idBits(StSymbEntryID id) { return id.value(); }
ULONG idBits(StTypeID id) { return id.value(); }

}  // namespace

// value2 stays 0, so isNegated answers true for such an entry although no operand was involved.
FsProgStateEntry FsProgStateEntry::forId(LONG id, LONG mode) {
  FsProgStateEntry e;
  e.id = id;
  e.kind = mode == 1 ? FS_PS_ID : FS_PS_NONE;
  return e;
}

bool FsProgStateEntry::fromOperand(LONG id, const StASMOperand& op, bool negated, ULONG value1,
                                   FsProgStateEntry& out) {
  FsProgStateEntry e;
  switch (op.getOperandKind()) {
    case ST_OPK_USER:
    case ST_OPK_USERREF: {
      const auto& user = static_cast<const StASMUserOperand&>(op);
      e.kind = FS_PS_USER;
      e.c = idBits(user.getUnitID());
      e.e = static_cast<ULONG>(user.getScope());
      break;
    }
    case ST_OPK_DIRECT: {
      const auto& direct = static_cast<const StASMDirectOperand&>(op);
      e.kind = FS_PS_DIRECT;
      e.c = direct.getAddressWord();
      e.e = static_cast<ULONG>(direct.getBitOffset());
      break;
    }
    case ST_OPK_SYSVAR:
      e.kind = FS_PS_SYSVAR;
      e.c = idBits(op.getOwnerID());
      break;
    default:
      return false;
  }
  e.id = id;
  e.value1 = value1;
  // The mode is cut to 28 bits so that it cannot spill into the flag bits. Mode 5 of an array that
  // is not negated gives 0x5 | 0x40000000 | 0x80000000 = 0xC0000005.
  e.value2 = static_cast<ULONG>(op.getMachMode()) & FS_PS_VALUE_MASK;
  if (op.isArray()) e.value2 |= FS_PS_ARRAY;
  if (!negated) e.value2 |= FS_PS_NOT_NEGATED;
  e.a = idBits(op.getSymID());
  e.b = idBits(op.getOperandType());
  e.d = op.getFixOff();
  out = e;
  return true;
}

// The array and negation bits are not handed to the new operand; a caller that needs the negation
// has to ask isNegated.
StASMOperandPtr FsProgStateEntry::toOperand() const {
  StSymbEntryID symID(a);
  StTypeID typeID(b);
  LONG machMode = static_cast<LONG>(value2 & FS_PS_VALUE_MASK);
  switch (kind) {
    case FS_PS_USER:
      return std::make_unique<StASMUserOperand>(symID, typeID, machMode, d, static_cast<LONG>(e), StSymbEntryID(c));
    case FS_PS_DIRECT: {
      auto op = std::make_unique<StASMDirectOperand>(symID, typeID, machMode, c);
      op->setBitOffset(static_cast<LONG>(e));
      op->addOffset(d);
      return op;
    }
    case FS_PS_SYSVAR: {
      auto op = std::make_unique<StASMSysVarOperand>(StSymbEntryID(c));
      op->setVariable(symID, typeID, machMode, d);
      return op;
    }
    default:
      return nullptr;
  }
}

bool operator==(const FsProgStateEntry& x, const FsProgStateEntry& y) {
  return x.id == y.id && x.value1 == y.value1 && x.value2 == y.value2 && x.kind == y.kind && x.a == y.a &&
         x.b == y.b && x.c == y.c && x.d == y.d && x.e == y.e;
}

// value2 goes before value1, unlike in the struct, and the reader below follows the same order.
FsSecCl& operator<<(FsSecCl& s, const FsProgStateEntry& e) {
  return s << e.id << fsBlank << e.value2 << fsBlank << e.value1 << fsBlank << e.kind << fsBlank << e.a << fsBlank
           << e.b << fsBlank << e.c << fsBlank << e.d << fsBlank << e.e << writeNewLine;
}

FsSecCl& operator>>(FsSecCl& s, FsProgStateEntry& e) {
  return s >> e.id >> e.value2 >> e.value1 >> e.kind >> e.a >> e.b >> e.c >> e.d >> e.e;
}

// The error test matters because a failed write may not move the position, and the loop would then
// not end. For a count of 3 the header takes 4 + 14 + 3 = 21 bytes and 19 blanks follow; a
// ten-digit count takes 30, so the header stays clear of the entries.
void fsPadHeaderBlock(FsSecCl& s, bool lineEnd) {
  while (s.getError() == FS_SEC_OK && s.position() < FsSecProgState::kHeaderSize) s << ' ';
  if (lineEnd) s << "\r\n";
}

bool fsParseHeaderWord(const String& word, LONG& number) {
  const char* text = word.chars();
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // strtol leaves end at the start when it finds no digits; number is then left as it was.
  if (end == text) return false;
  number = static_cast<LONG>(v);
  return true;
}

FsSecCl* FsSecProgState::create() { return new (std::nothrow) FsSecProgState(); }

void FsSecProgState::addEntry(const FsProgStateEntry& entry) {
  setModified(true);
  setRadix(10);
  if (m_count == 0 && position() < kHeaderSize) fsPadHeaderBlock(*this, true);
  *this << entry;
  // Counted after the write, so an entry that failed does not appear in the header's count.
  if (getError() == FS_SEC_OK) ++m_count;
}

LONG FsSecProgState::write() {
  if (!isModified() || !isWritable()) return FS_OK;
  // Remembered so that addEntry can go on appending after a write; the header text would otherwise
  // leave the position inside the block.
  DWORD end = position();
  seek(0, 0);
  setRadix(10);
  *this << getKind() << writeNewLine << String(kVersion) << writeNewLine << m_count << writeNewLine;
  fsPadHeaderBlock(*this, false);
  seek(static_cast<LONG>(end), 0);
  setModified(false);
  return getError() != FS_SEC_OK ? FS_FAILED : FS_OK;
}

LONG FsSecProgState::read() {
  seek(0, 0);
  setRadix(10);
  String word;
  readWord(word);
  LONG kind = 0;
  // A word that starts with a number other than 18 is refused here. A word without a number passes
  // on to the version check.
  if (getError() == FS_SEC_OK && fsParseHeaderWord(word, kind) && kind != kKind) {
    m_count = 0;
    clearError();
    return FS_FAILED;
  }
  String version;
  *this >> version >> m_count;
  if (getError() != FS_SEC_OK) {
    m_count = 0;
    clearError();
    return FS_FAILED;
  }
  // m_count keeps the value read even for an unknown version, so the entries can still be scanned.
  m_foreignVersion = version != kVersion;
  return m_foreignVersion ? 1 : FS_OK;
}

LONG FsSecProgState::readEntries(LONG first, LONG last, std::list<FsProgStateEntry>& out) {
  out.clear();
  if (last < first) return FS_SEC_OK;
  seek(static_cast<LONG>(kHeaderSize), 0);
  setRadix(10);
  // Entries are in the order they were added, not sorted by id, so the whole section is scanned.
  // On an error the list keeps the matches found before it.
  for (ULONG i = 0; i < m_count && getError() == FS_SEC_OK; ++i) {
    FsProgStateEntry e;
    *this >> e;
    if (getError() != FS_SEC_OK) break;
    if (e.id >= first && e.id <= last) out.push_back(e);
  }
  return getError();
}
