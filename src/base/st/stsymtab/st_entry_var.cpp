/*
 * Prints temporary variables, and stores, loads and prints mapped and direct ones. For a mapped
 * variable, setMappingInfo packs the location, the address and a GUID given as four words into one
 * value, which the write, read and dump steps pass on whole. For a direct variable the address
 * picks which of two fields is stored. isInIOArea makes that choice for the writer, the reader and
 * the access queries alike, so a change there also changes the stored form.
 */
#include "base/st/stsymtab/st_entry_var.h"

#include "base/st/stsymtab/st_typenode_io.h"

// ---------------------------------------------------------------------------------------------
// StSyTempSymbEntry.

void StSyTempSymbEntry::dumpName(std::ostream& os) const { os << "-------  "; }

// ---------------------------------------------------------------------------------------------
// StSyMappedVarSymbEntry.

namespace {

// The GUID whose 16 bytes in memory order are the four words, each little-endian.
GUID guidOfWords(DWORD w0, DWORD w1, DWORD w2, DWORD w3) {
  GUID g{};
  g.Data1 = w0;
  // The low half lies first in memory: w1 = 0x44443333 gives Data2 = 0x3333 and Data3 = 0x4444.
  g.Data2 = static_cast<WORD>(w1 & 0xFFFF);
  g.Data3 = static_cast<WORD>(w1 >> 16);
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first: w2 = 0x04030201 fills Data4[0] to Data4[3] with 1, 2, 3, 4, and w3 fills
    // the second half the same way.
    g.Data4[i] = static_cast<BYTE>(w2 >> (8 * i));
    g.Data4[4 + i] = static_cast<BYTE>(w3 >> (8 * i));
  }
  return g;
}

}  // namespace

void StSyMappedVarSymbEntry::setMappingInfo(DWORD /*ignored*/, StSymbEntryID location, LONG address, DWORD guid0,
                                            DWORD guid1, DWORD guid2, DWORD guid3) {
  m_mapping = StVarMappingInfo(location, address, guidOfWords(guid0, guid1, guid2, guid3));
}

template <class Out>
void StSyMappedVarSymbEntry::writeFields(Out& out) const {
  writeHead(out);
  m_mapping.write(out);
  stio::putBlank(out);
}

template <class In>
void StSyMappedVarSymbEntry::readFields(In& in) {
  readHead(in);
  m_mapping.read(in);
}

void StSyMappedVarSymbEntry::write(FsSecCl& s, LONG /*version*/) const { writeFields(s); }
void StSyMappedVarSymbEntry::write(std::ostream& os, LONG /*version*/) const { writeFields(os); }
void StSyMappedVarSymbEntry::read(FsSecCl& s, LONG /*version*/) { readFields(s); }
void StSyMappedVarSymbEntry::read(std::istream& is, LONG /*version*/) { readFields(is); }

void StSyMappedVarSymbEntry::dump(std::ostream& os) const {
  dumpHead(os);
  m_mapping.dump(os);
}

// ---------------------------------------------------------------------------------------------
// StSyDirectVarSymbEntry.

namespace {

constexpr DWORD kInputArea = 0xF8;
constexpr DWORD kOutputArea = 0xF6;

}  // namespace

bool StSyDirectVarSymbEntry::isInIOArea() const {
  // The address is signed, so it is made unsigned before the shift: 0xF8000010 gives 0xF8, while a
  // sign-extending shift would give 0xFFFFFFF8 and match neither area.
  DWORD area = static_cast<DWORD>(getAddress()) >> 24;
  return area == kInputArea || area == kOutputArea;
}

bool StSyDirectVarSymbEntry::isReadable() const {
  return isInIOArea() || m_access == ST_ACCESS_LOCAL || m_access == ST_ACCESS_READONLY;
}

bool StSyDirectVarSymbEntry::isWritable() const { return isInIOArea() || m_access == ST_ACCESS_LOCAL; }

template <class Out>
void StSyDirectVarSymbEntry::writeFields(Out& out) const {
  writeHead(out);
  stio::put(out, isInIOArea() ? m_scope : m_access);
}

template <class In>
void StSyDirectVarSymbEntry::readFields(In& in) {
  readHead(in);
  // The choice depends on the address, so the head has to be read first. The field that is not
  // stored keeps the value it had before.
  stio::get(in, isInIOArea() ? m_scope : m_access);
}

void StSyDirectVarSymbEntry::write(FsSecCl& s, LONG /*version*/) const { writeFields(s); }
void StSyDirectVarSymbEntry::write(std::ostream& os, LONG /*version*/) const { writeFields(os); }
void StSyDirectVarSymbEntry::read(FsSecCl& s, LONG /*version*/) { readFields(s); }
void StSyDirectVarSymbEntry::read(std::istream& is, LONG /*version*/) { readFields(is); }

void StSyDirectVarSymbEntry::dump(std::ostream& os) const {
  dumpHead(os);
  os << "  Access: ";
  accessName(os, m_access);
  os << "  Scope: ";
  scopeName(os, m_scope);
}
