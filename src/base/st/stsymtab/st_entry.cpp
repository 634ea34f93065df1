/*
 * Prints kind, access and scope names, copies entries for cloning, and stores, loads and dumps the
 * head common to all entries. The write and read overloads for section and text streams run
 * through one writeHead and readHead template pair, so both forms keep one field order; changing
 * that order in only one of the pair makes stored tables unreadable. Kinds with more fields call
 * the head functions first and then handle their own.
 */
#include "base/st/stsymtab/st_entry.h"

#include <array>
#include <string_view>

#include "base/st/stsymtab/st_typenode_io.h"

namespace {

// Indexed by the persistent kind number, so the order must follow StSyEntryKind. A missing
// trailing name would still compile and print as 11 blanks.
constexpr std::array<std::string_view, ST_KIND_COUNT + 1> kKindNames{
    "????",     "Const",   "UserType", "TaskVar",    "GlobVar", "SysVar",    "Function", "Funcblock",
    "Programm", "Task",    "TempVar",  "ToType",     "TOInst",  "DeviceType", "Device",  "PackgType",
    "Package",  "Unit",    "MappedVar", "IntfVar",   "DirectVar", "NameSpace",
};

constexpr std::array<std::string_view, 6> kAccessNames{
    "??unkown??", "local", "readonly", "writeonly", "readwrite", "temp/local",
};

constexpr std::array<std::string_view, 3> kScopeNames{"export", "import", "privat"};

// An index out of range writes nothing, not even the padding. Longer texts are not cut: access 4
// gives "readwrite" (9 characters) and two blanks at width 11.
template <size_t N>
void padded(std::ostream& os, const std::array<std::string_view, N>& names, LONG index, size_t width) {
  if (index < 0 || static_cast<size_t>(index) >= N) return;
  std::string_view text = names[static_cast<size_t>(index)];
  os << text;
  for (size_t n = text.size(); n < width; ++n) os << ' ';
}

}  // namespace

void entryKindName(std::ostream& os, LONG kind) { padded(os, kKindNames, kind, 11); }
void accessName(std::ostream& os, LONG access) { padded(os, kAccessNames, access, 11); }
void scopeName(std::ostream& os, LONG scope) { padded(os, kScopeNames, scope, 8); }

// The copy is shallow: the name and next-entry pointers refer to the same objects as the
// original's, and the links still name its neighbours. cloneAs changes the ID alone, so relinking
// is up to the caller.
StSyBaseSymbEntry::StSyBaseSymbEntry(const StSyBaseSymbEntry& other) noexcept
    : CAllocPool<>(),
      StSyStoragePlace(other),
      m_id(other.m_id),
      m_name(other.m_name),
      m_prev(other.m_prev),
      m_next(other.m_next),
      m_nextEntry(other.m_nextEntry),
      m_type(other.m_type),
      m_vr(other.m_vr),
      m_nr(other.m_nr),
      m_ownerWord(other.m_ownerWord) {
  // The place's own copy leaves it unassigned; a cloned entry keeps its place.
  setAddress(other.getAddress());
  setMark(other.getMark());
}

// Asks through the virtual getFramePropsConst, so kinds with a frame get their range here without
// an override, and the others answer invalid.
StRangeID StSyBaseSymbEntry::getMembNRange() const {
  const StFrameProperties* frame = getFramePropsConst();
  return frame ? frame->membNRange : StRangeID::invalid;
}

StRangeID StSyBaseSymbEntry::getMembVRange() const {
  const StFrameProperties* frame = getFramePropsConst();
  return frame ? frame->membVRange : StRangeID::invalid;
}

namespace {

void putHeadIdEnd(FsSecCl& s, StSymbEntryID id) { s << id << writeNewLine; }
void putHeadIdEnd(std::ostream& os, StSymbEntryID id) { os << id << '\n'; }

}  // namespace

template <class Out>
void StSyBaseSymbEntry::writeHead(Out& out) const {
  // The name, the next-entry pointer and the owner word are not stored; readHead leaves them as
  // they were.
  writePlace(out);
  putHeadIdEnd(out, m_id);
  stio::put(out, m_prev);
  stio::put(out, m_next);
  stio::put(out, m_type);
  stio::put(out, m_vr);
  stio::put(out, m_nr);
}

template <class In>
void StSyBaseSymbEntry::readHead(In& in) {
  readPlace(in);
  stio::get(in, m_id);
  stio::get(in, m_prev);
  stio::get(in, m_next);
  stio::get(in, m_type);
  stio::get(in, m_vr);
  stio::get(in, m_nr);
}

// The template bodies are visible only here, while the header declares these instances extern.
// Another stream type needs a line in both places.
template void StSyBaseSymbEntry::writeHead(FsSecCl&) const;
template void StSyBaseSymbEntry::writeHead(std::ostream&) const;
template void StSyBaseSymbEntry::readHead(FsSecCl&);
template void StSyBaseSymbEntry::readHead(std::istream&);

void StSyBaseSymbEntry::write(FsSecCl& s, LONG /*version*/) const { writeHead(s); }
void StSyBaseSymbEntry::write(std::ostream& os, LONG /*version*/) const { writeHead(os); }
void StSyBaseSymbEntry::read(FsSecCl& s, LONG /*version*/) { readHead(s); }
void StSyBaseSymbEntry::read(std::istream& is, LONG /*version*/) { readHead(is); }

void StSyBaseSymbEntry::dumpName(std::ostream& os) const {
  if (m_name) os << *m_name << "  ";
}

void StSyBaseSymbEntry::dumpHead(std::ostream& os) const {
  dumpName(os);
  entryKindName(os, getKind());
  // The place's dump below is called with its class name because a plain dump(os) would dispatch
  // back to this entry's override and recurse without end.
  os << "Typ: " << m_type << "  NR: " << m_nr << " VR: " << m_vr << '\n' << std::string(12, ' ');
  StSyStoragePlace::dump(os);
  os << "   prev: " << m_prev << "  next: " << m_next;
}

void StSyBaseSymbEntry::dump(std::ostream& os) const { dumpHead(os); }
