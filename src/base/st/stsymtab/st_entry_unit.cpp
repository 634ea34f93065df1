/*
 * Stores, loads and prints the entries of tasks and program units. The write and read overloads
 * only choose the stream type and forward to one template per direction, so the section and the
 * text form carry the same fields in the same order. Each template handles the frame head through
 * the base class first and then the fields of its own kind. The version argument is ignored, as
 * each kind has a single body layout here.
 */
#include "base/st/stsymtab/st_entry_unit.h"

#include "base/st/stsymtab/st_entry_io.h"
#include "base/st/stsymtab/st_typenode_io.h"

// ---------------------------------------------------------------------------------------------
// StSyTaskSymbEntry.

template <class Out>
void StSyTaskSymbEntry::writeFields(Out& out) const {
  writeFrameHead(out);
  stio::put(out, m_props.taskRtID);
  stio::put(out, m_props.propertyMask);
  stio::put(out, m_props.stackSize);
  stio::putBlank(out);
}

template <class In>
void StSyTaskSymbEntry::readFields(In& in) {
  // The gets must follow the order of the puts in writeFields: no field is named in the body, so a
  // swap would load values into the wrong members.
  readFrameHead(in);
  stio::get(in, m_props.taskRtID);
  stio::get(in, m_props.propertyMask);
  stio::get(in, m_props.stackSize);
}

void StSyTaskSymbEntry::write(FsSecCl& s, LONG /*version*/) const { writeFields(s); }
void StSyTaskSymbEntry::write(std::ostream& os, LONG /*version*/) const { writeFields(os); }
void StSyTaskSymbEntry::read(FsSecCl& s, LONG /*version*/) { readFields(s); }
void StSyTaskSymbEntry::read(std::istream& is, LONG /*version*/) { readFields(is); }

void StSyTaskSymbEntry::dump(std::ostream& os) const {
  dumpFrameHead(os);
  os << " TaskRtID: " << m_props.taskRtID << " Propertymaske: " << m_props.propertyMask
     << " StackSize: " << m_props.stackSize;
}

// ---------------------------------------------------------------------------------------------
// StSyUnitSymbEntry.

void StSyUnitSymbEntry::setScope(LONG scope, BYTE unitIndex) {
  m_scope = scope;
  m_unitIndex = unitIndex;
}

template <class Out>
void StSyUnitSymbEntry::writeFields(Out& out) const {
  writeFrameHead(out);
  stio::put(out, m_scope);
  stio::putByte(out, m_unitIndex);
}

template <class In>
void StSyUnitSymbEntry::readFields(In& in) {
  readFrameHead(in);
  stio::get(in, m_scope);
  stio::getByte(in, m_unitIndex);
}

void StSyUnitSymbEntry::write(FsSecCl& s, LONG /*version*/) const { writeFields(s); }
void StSyUnitSymbEntry::write(std::ostream& os, LONG /*version*/) const { writeFields(os); }
void StSyUnitSymbEntry::read(FsSecCl& s, LONG /*version*/) { readFields(s); }
void StSyUnitSymbEntry::read(std::istream& is, LONG /*version*/) { readFields(is); }

void StSyUnitSymbEntry::dump(std::ostream& os) const {
  dumpFrameHead(os);
  // The cast makes index 5 print as the number 5; a BYTE sent straight to the stream would come
  // out as a character.
  os << "  UnitIdx: (" << static_cast<unsigned>(m_unitIndex) << ") ";
  scopeName(os, m_scope);
}
