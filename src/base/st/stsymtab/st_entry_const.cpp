/*
 * Stores, loads and dumps constants, type specifications and the variable kinds. Bodies are put
 * together from small groups (initial-value ID, unit and scope, type reference) that each class
 * arranges in its own order, and every reader must mirror its writer exactly, since no field is
 * tagged. Global, system and interface variables append their fields to the common variable block.
 * The version changes the layout of constants and type specifications only.
 */
#include "base/st/stsymtab/st_entry_const.h"

#include <string>

#include "base/st/stsymtab/st_entry_io.h"
#include "base/st/stsymtab/st_typenode_io.h"

// ---------------------------------------------------------------------------------------------
// StSyConstSymbEntry.

template <class Out>
void StSyConstSymbEntry::writeConstHead(Out& out) const {
  writeHead(out);
  stio::put(out, m_initCID);
}

template <class In>
void StSyConstSymbEntry::readConstHead(In& in) {
  readHead(in);
  stio::get(in, m_initCID);
}

// A group of its own because its position varies: constants and type specifications have it only
// in V4.1 bodies, global variables in every version, after the variable block.
template <class Out>
void StSyConstSymbEntry::writeUnitScope(Out& out) const {
  stio::put(out, m_unitRef);
  stio::put(out, m_scope);
}

template <class In>
void StSyConstSymbEntry::readUnitScope(In& in) {
  stio::get(in, m_unitRef);
  stio::get(in, m_scope);
}

// Kept apart from the unit and scope because type specifications store their name range between
// the two.
template <class Out>
void StSyConstSymbEntry::writeTypeRef(Out& out) const {
  stio::put(out, m_typeRef);
}

template <class In>
void StSyConstSymbEntry::readTypeRef(In& in) {
  stio::get(in, m_typeRef);
}

template <class Out>
void StSyConstSymbEntry::writeFields(Out& out, LONG version) const {
  writeConstHead(out);
  // In other versions the body ends with the initial-value ID; unit, scope and type reference are
  // then not stored.
  if (version != ST_ENTRY_VERSION_V41) return;
  writeUnitScope(out);
  writeTypeRef(out);
}

template <class In>
void StSyConstSymbEntry::readFields(In& in, LONG version) {
  readConstHead(in);
  // Must test the same version as the writer. For other versions the remaining fields keep the
  // values they had before the read.
  if (version != ST_ENTRY_VERSION_V41) return;
  readUnitScope(in);
  readTypeRef(in);
}

void StSyConstSymbEntry::write(FsSecCl& s, LONG version) const { writeFields(s, version); }
void StSyConstSymbEntry::write(std::ostream& os, LONG version) const { writeFields(os, version); }
void StSyConstSymbEntry::read(FsSecCl& s, LONG version) { readFields(s, version); }
void StSyConstSymbEntry::read(std::istream& is, LONG version) { readFields(is, version); }

// Prefix of every dump in this file. It prints all fields, including those that the stored form of
// the version or kind leaves out.
void StSyConstSymbEntry::dumpConst(std::ostream& os) const {
  dumpHead(os);
  os << "  Unit (SYD(idx)): " << m_unitRef << " ";
  scopeName(os, m_scope);
  os << '\n' << std::string(12, ' ') << "   Init (CID): " << m_initCID << "  Typverweis (SYD): " << m_typeRef;
}

void StSyConstSymbEntry::dump(std::ostream& os) const { dumpConst(os); }

// ---------------------------------------------------------------------------------------------
// StSyTypeSpecSymbEntry.

template <class Out>
void StSyTypeSpecSymbEntry::writeFields(Out& out, LONG version) const {
  writeConstHead(out);
  // Only the unit and scope depend on the version. V4.1 gives head, initial-value ID, unit, scope,
  // name range, type reference; other versions give the same sequence without unit and scope.
  if (version == ST_ENTRY_VERSION_V41) writeUnitScope(out);
  stio::put(out, m_subNameRange);
  writeTypeRef(out);
}

template <class In>
void StSyTypeSpecSymbEntry::readFields(In& in, LONG version) {
  readConstHead(in);
  // Reading with the wrong version would take the unit and scope for the name range and type
  // reference, or the reverse, and shift everything that follows in the stream.
  if (version == ST_ENTRY_VERSION_V41) readUnitScope(in);
  stio::get(in, m_subNameRange);
  readTypeRef(in);
}

void StSyTypeSpecSymbEntry::write(FsSecCl& s, LONG version) const { writeFields(s, version); }
void StSyTypeSpecSymbEntry::write(std::ostream& os, LONG version) const { writeFields(os, version); }
void StSyTypeSpecSymbEntry::read(FsSecCl& s, LONG version) { readFields(s, version); }
void StSyTypeSpecSymbEntry::read(std::istream& is, LONG version) { readFields(is, version); }

void StSyTypeSpecSymbEntry::dump(std::ostream& os) const {
  dumpConst(os);
  os << "  SubnameRange: " << m_subNameRange;
}

// ---------------------------------------------------------------------------------------------
// StSyVarSymbEntry.

bool StSyVarSymbEntry::isReadable() const {
  // Task and global variables are readable whatever their access code, even unknown or write-only.
  // For the other kinds, codes 1, 2, 4 and 5 are readable, 0 and 3 are not.
  LONG kind = getKind();
  if (kind == ST_KIND_TASKVAR || kind == ST_KIND_GLOBVAR) return true;
  return m_access != ST_ACCESS_UNKNOWN && m_access != ST_ACCESS_WRITEONLY;
}

// Has no exception by kind, unlike isReadable: a global variable with access 0 is readable but not
// writable. Local (1) and temporary (5) access count as writable.
bool StSyVarSymbEntry::isWritable() const {
  return m_access != ST_ACCESS_UNKNOWN && m_access != ST_ACCESS_READONLY;
}

// The flag is stored for every variable kind here but has an effect only for task variables.
bool StSyVarSymbEntry::isFlaggedTaskVar() const { return m_varFlag != 0 && getKind() == ST_KIND_TASKVAR; }

template <class Out>
void StSyVarSymbEntry::writeVar(Out& out) const {
  writeConstHead(out);
  writeTypeRef(out);
  stio::put(out, m_access);
  // Both flags share one word, one bit each. Any nonzero value sets the bit, so a flag of 5 is
  // loaded again as 1.
  ULONG flags = (m_varFlag != 0 ? kVarFlagBit : 0) | (m_segmentFlag != 0 ? kSegmentFlagBit : 0);
  stio::put(out, flags);
}

template <class In>
void StSyVarSymbEntry::readVar(In& in) {
  readConstHead(in);
  readTypeRef(in);
  stio::get(in, m_access);
  ULONG flags = 0;
  stio::get(in, flags);
  // After a failed read the local word holds no stored flags; decoding it could clear both
  // members, so they keep their former values.
  if (!stio::good(in)) return;
  // Other bits of the word are ignored and are lost when the entry is written again.
  m_varFlag = (flags & kVarFlagBit) != 0 ? 1 : 0;
  m_segmentFlag = (flags & kSegmentFlagBit) != 0 ? 1 : 0;
}

// The version is ignored because variable bodies have one layout for all versions.
void StSyVarSymbEntry::write(FsSecCl& s, LONG /*version*/) const { writeVar(s); }
void StSyVarSymbEntry::write(std::ostream& os, LONG /*version*/) const { writeVar(os); }
void StSyVarSymbEntry::read(FsSecCl& s, LONG /*version*/) { readVar(s); }
void StSyVarSymbEntry::read(std::istream& is, LONG /*version*/) { readVar(is); }

void StSyVarSymbEntry::dumpVar(std::ostream& os) const {
  dumpConst(os);
  accessName(os, m_access);
}

void StSyVarSymbEntry::dump(std::ostream& os) const { dumpVar(os); }

// ---------------------------------------------------------------------------------------------
// StSyGlobVarSymbEntry.

void StSyGlobVarSymbEntry::setScope(LONG scope, BYTE unitIndex) {
  // The base setter gets both arguments first; the unit index is then kept in this class's own
  // field, which is the one stored and dumped.
  StSyVarSymbEntry::setScope(scope, unitIndex);
  m_unitIndex = unitIndex;
}

template <class Out>
void StSyGlobVarSymbEntry::writeFields(Out& out) const {
  // The unit and scope come after the access code and flag word here, not directly after the
  // initial-value ID as in constants.
  writeVar(out);
  writeUnitScope(out);
  stio::putBool(out, m_remanent != 0);
  stio::putByte(out, m_unitIndex);
}

template <class In>
void StSyGlobVarSymbEntry::readFields(In& in) {
  readVar(in);
  readUnitScope(in);
  // getBool needs a real bool, while the member is a number. Starting from the current value keeps
  // the setting if a failed read leaves the local untouched.
  bool remanent = m_remanent != 0;
  stio::getBool(in, remanent);
  m_remanent = remanent ? 1 : 0;
  stio::getByte(in, m_unitIndex);
}

void StSyGlobVarSymbEntry::write(FsSecCl& s, LONG /*version*/) const { writeFields(s); }
void StSyGlobVarSymbEntry::write(std::ostream& os, LONG /*version*/) const { writeFields(os); }
void StSyGlobVarSymbEntry::read(FsSecCl& s, LONG /*version*/) { readFields(s); }
void StSyGlobVarSymbEntry::read(std::istream& is, LONG /*version*/) { readFields(is); }

void StSyGlobVarSymbEntry::dump(std::ostream& os) const {
  dumpVar(os);
  // Without the cast the byte would print as a character: index 65 would appear as "A".
  os << "  Unit-idx: (" << static_cast<unsigned>(m_unitIndex) << ") " << (m_remanent != 0 ? " remanent " : " ");
}

// ---------------------------------------------------------------------------------------------
// StSySysVarSymbEntry.

template <class Out>
void StSySysVarSymbEntry::writeFields(Out& out) const {
  // The reference to the TO type is the last field, after the complete variable block.
  writeVar(out);
  stio::put(out, m_toTypeRef);
}

template <class In>
void StSySysVarSymbEntry::readFields(In& in) {
  readVar(in);
  stio::get(in, m_toTypeRef);
}

void StSySysVarSymbEntry::write(FsSecCl& s, LONG /*version*/) const { writeFields(s); }
void StSySysVarSymbEntry::write(std::ostream& os, LONG /*version*/) const { writeFields(os); }
void StSySysVarSymbEntry::read(FsSecCl& s, LONG /*version*/) { readFields(s); }
void StSySysVarSymbEntry::read(std::istream& is, LONG /*version*/) { readFields(is); }

void StSySysVarSymbEntry::dump(std::ostream& os) const {
  dumpVar(os);
  os << "  TOTypverweis (SYD): " << m_toTypeRef << "  ";
}

// ---------------------------------------------------------------------------------------------
// StSyInterfaceVarSymbEntry.

template <class Out>
void StSyInterfaceVarSymbEntry::writeFields(Out& out) const {
  // Unlike global variables, this kind stores no unit and scope: the remanent flag follows the
  // variable block directly, then the system variable address.
  writeVar(out);
  stio::putBool(out, m_remanent != 0);
  stio::put(out, m_sysVarAddress);
}

template <class In>
void StSyInterfaceVarSymbEntry::readFields(In& in) {
  readVar(in);
  // Goes through a local bool preset from the member, as for global variables, so the member ends
  // up as 0 or 1.
  bool remanent = m_remanent != 0;
  stio::getBool(in, remanent);
  m_remanent = remanent ? 1 : 0;
  stio::get(in, m_sysVarAddress);
}

void StSyInterfaceVarSymbEntry::write(FsSecCl& s, LONG /*version*/) const { writeFields(s); }
void StSyInterfaceVarSymbEntry::write(std::ostream& os, LONG /*version*/) const { writeFields(os); }
void StSyInterfaceVarSymbEntry::read(FsSecCl& s, LONG /*version*/) { readFields(s); }
void StSyInterfaceVarSymbEntry::read(std::istream& is, LONG /*version*/) { readFields(is); }

void StSyInterfaceVarSymbEntry::dump(std::ostream& os) const {
  // The unit and scope printed by dumpVar are not part of this kind's stored body, so after a load
  // they show what the object held before.
  dumpVar(os);
  os << (m_remanent != 0 ? " Remanent " : " Not_Remanent ") << " SysVarAdr : " << m_sysVarAddress << " ";
}
