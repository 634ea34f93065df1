/*
 * Saves, loads and dumps packages and namespaces, whose bodies are the ranges that locate their
 * members. Package types need no code here, as they keep the base class behaviour.
 */
#include "base/st/stsymtab/st_entry_scope.h"

#include "base/st/stsymtab/st_typenode_io.h"

// ---------------------------------------------------------------------------------------------
// StSyPackageSymbEntry.

template <class Out>
void StSyPackageSymbEntry::writeFields(Out& out) const {
  writeHead(out);
  stio::put(out, m_subNameRange);
}

template <class In>
void StSyPackageSymbEntry::readFields(In& in) {
  readHead(in);
  stio::get(in, m_subNameRange);
}

void StSyPackageSymbEntry::write(FsSecCl& s, LONG /*version*/) const { writeFields(s); }
void StSyPackageSymbEntry::write(std::ostream& os, LONG /*version*/) const { writeFields(os); }
void StSyPackageSymbEntry::read(FsSecCl& s, LONG /*version*/) { readFields(s); }
void StSyPackageSymbEntry::read(std::istream& is, LONG /*version*/) { readFields(is); }

void StSyPackageSymbEntry::dump(std::ostream& os) const {
  dumpHead(os);
  os << "  SubnameRange: " << m_subNameRange << "  ";
}

// ---------------------------------------------------------------------------------------------
// StSyNameSpaceSymbEntry.

template <class Out>
void StSyNameSpaceSymbEntry::writeFields(Out& out) const {
  writeHead(out);
  stio::put(out, m_subNameRange);
  stio::put(out, m_subValidRange);
}

// Both ranges have the same type, so exchanging these two reads would compile and silently swap
// names and validity; keep the order of writeFields. The unit reference is not restored and stays
// as it was before the read.
template <class In>
void StSyNameSpaceSymbEntry::readFields(In& in) {
  readHead(in);
  stio::get(in, m_subNameRange);
  stio::get(in, m_subValidRange);
}

void StSyNameSpaceSymbEntry::write(FsSecCl& s, LONG /*version*/) const { writeFields(s); }
void StSyNameSpaceSymbEntry::write(std::ostream& os, LONG /*version*/) const { writeFields(os); }
void StSyNameSpaceSymbEntry::read(FsSecCl& s, LONG /*version*/) { readFields(s); }
void StSyNameSpaceSymbEntry::read(std::istream& is, LONG /*version*/) { readFields(is); }

void StSyNameSpaceSymbEntry::dump(std::ostream& os) const {
  dumpHead(os);
  os << "  SubNameRange:  " << m_subNameRange << "  " << "  SubValidRange: " << m_subValidRange << "  ";
}
