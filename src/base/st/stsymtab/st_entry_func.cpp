/*
 * Saves, loads and dumps functions, function blocks and programs. One template per direction
 * serves both the section stream and the text stream, so the two forms share one field order, and
 * the virtual overloads merely pick the stream. Function blocks wrap the function part and append
 * their initial value; programs inherit that body unchanged. The version argument has no influence
 * on these bodies.
 */
#include "base/st/stsymtab/st_entry_func.h"

#include "base/st/stsymtab/st_entry_io.h"
#include "base/st/stsymtab/st_typenode_io.h"

// ---------------------------------------------------------------------------------------------
// StSyFuncSymbEntry.

void StSyFuncSymbEntry::setScope(LONG scope, BYTE unitIndex) {
  m_scope = scope;
  m_unitIndex = unitIndex;
}

template <class Out>
void StSyFuncSymbEntry::writeFunc(Out& out) const {
  writeFrameHead(out);
  stio::put(out, m_scope);
  stio::put(out, m_unitRef);
  stio::putByte(out, m_unitIndex);
  stio::put(out, m_funcIdx);
  stio::putBool(out, m_flag != 0);
}

// Must take the fields in exactly the order of writeFunc: the body carries no field names, so a
// swapped pair would load into the wrong members.
template <class In>
void StSyFuncSymbEntry::readFunc(In& in) {
  readFrameHead(in);
  stio::get(in, m_scope);
  stio::get(in, m_unitRef);
  stio::getByte(in, m_unitIndex);
  stio::get(in, m_funcIdx);
  // Seeded from the current flag because getBool leaves its target alone on failure; an entry
  // whose flag is 1 keeps 1 after a failed read.
  bool flag = m_flag != 0;
  stio::getBool(in, flag);
  m_flag = flag ? 1 : 0;
}

void StSyFuncSymbEntry::write(FsSecCl& s, LONG /*version*/) const { writeFunc(s); }
void StSyFuncSymbEntry::write(std::ostream& os, LONG /*version*/) const { writeFunc(os); }
void StSyFuncSymbEntry::read(FsSecCl& s, LONG /*version*/) { readFunc(s); }
void StSyFuncSymbEntry::read(std::istream& is, LONG /*version*/) { readFunc(is); }

void StSyFuncSymbEntry::dumpFunc(std::ostream& os) const {
  dumpFrameHead(os);
  // Without the cast the stream would print the byte as a character, index 65 as "A".
  os << "  Unit (SYD(idx)): " << m_unitRef << "(" << static_cast<unsigned>(m_unitIndex) << ") "
     << " FuncIdx: " << m_funcIdx << "  ";
  scopeName(os, m_scope);
}

void StSyFuncSymbEntry::dump(std::ostream& os) const { dumpFunc(os); }

// ---------------------------------------------------------------------------------------------
// StSyFuncBlockSymbEntry.

template <class Out>
void StSyFuncBlockSymbEntry::writeFields(Out& out) const {
  writeFunc(out);
  stio::put(out, m_initCID);
}

template <class In>
void StSyFuncBlockSymbEntry::readFields(In& in) {
  readFunc(in);
  stio::get(in, m_initCID);
}

void StSyFuncBlockSymbEntry::write(FsSecCl& s, LONG /*version*/) const { writeFields(s); }
void StSyFuncBlockSymbEntry::write(std::ostream& os, LONG /*version*/) const { writeFields(os); }
void StSyFuncBlockSymbEntry::read(FsSecCl& s, LONG /*version*/) { readFields(s); }
void StSyFuncBlockSymbEntry::read(std::istream& is, LONG /*version*/) { readFields(is); }

void StSyFuncBlockSymbEntry::dump(std::ostream& os) const {
  dumpFunc(os);
  os << " Init(CID): " << m_initCID;
}
