/*
 * Saves, loads and dumps technology-object types and instances, device types and devices. All
 * start with the frame head from the base class; types then add their base type and instances
 * their type, while device types add nothing. Devices reuse the instance body as it is and differ
 * here just in the dump label.
 */
#include "base/st/stsymtab/st_entry_object.h"

#include "base/st/stsymtab/st_typenode_io.h"

// ---------------------------------------------------------------------------------------------
// StSyTOTypeSymbEntry.

template <class Out>
void StSyTOTypeSymbEntry::writeFields(Out& out) const {
  writeFrameHead(out);
  stio::put(out, m_baseTOTypeRef);
}

// The unit reference is left untouched here, so a newly created entry still has the default one
// after loading until setUnitRef is called.
template <class In>
void StSyTOTypeSymbEntry::readFields(In& in) {
  readFrameHead(in);
  stio::get(in, m_baseTOTypeRef);
}

void StSyTOTypeSymbEntry::write(FsSecCl& s, LONG /*version*/) const { writeFields(s); }
void StSyTOTypeSymbEntry::write(std::ostream& os, LONG /*version*/) const { writeFields(os); }
void StSyTOTypeSymbEntry::read(FsSecCl& s, LONG /*version*/) { readFields(s); }
void StSyTOTypeSymbEntry::read(std::istream& is, LONG /*version*/) { readFields(is); }

void StSyTOTypeSymbEntry::dump(std::ostream& os) const {
  dumpFrameHead(os);
  os << "  BaseTOType (SYD): " << m_baseTOTypeRef << "  ";
}

// ---------------------------------------------------------------------------------------------
// StSyTOSymbEntry and StSyDeviceSymbEntry.

template <class Out>
void StSyTOSymbEntry::writeFields(Out& out) const {
  writeFrameHead(out);
  stio::put(out, m_typeRef);
}

// Also loads devices, which do not override read; a field added here changes the stored body of
// kinds 12 and 14 alike.
template <class In>
void StSyTOSymbEntry::readFields(In& in) {
  readFrameHead(in);
  stio::get(in, m_typeRef);
}

void StSyTOSymbEntry::write(FsSecCl& s, LONG /*version*/) const { writeFields(s); }
void StSyTOSymbEntry::write(std::ostream& os, LONG /*version*/) const { writeFields(os); }
void StSyTOSymbEntry::read(FsSecCl& s, LONG /*version*/) { readFields(s); }
void StSyTOSymbEntry::read(std::istream& is, LONG /*version*/) { readFields(is); }

// The label is a parameter so that instances and devices can share the layout while naming the
// kind of type they refer to.
void StSyTOSymbEntry::dumpObject(std::ostream& os, const char* label) const {
  dumpFrameHead(os);
  os << "  " << label << " (SYD): " << m_typeRef << "  ";
}

void StSyTOSymbEntry::dump(std::ostream& os) const { dumpObject(os, "TOType"); }

void StSyDeviceSymbEntry::dump(std::ostream& os) const { dumpObject(os, "DVType"); }

// ---------------------------------------------------------------------------------------------
// StSyDeviceTypeSymbEntry.

void StSyDeviceTypeSymbEntry::write(FsSecCl& s, LONG /*version*/) const { writeFrameHead(s); }
void StSyDeviceTypeSymbEntry::write(std::ostream& os, LONG /*version*/) const { writeFrameHead(os); }
void StSyDeviceTypeSymbEntry::read(FsSecCl& s, LONG /*version*/) { readFrameHead(s); }
void StSyDeviceTypeSymbEntry::read(std::istream& is, LONG /*version*/) { readFrameHead(is); }
void StSyDeviceTypeSymbEntry::dump(std::ostream& os) const { dumpFrameHead(os); }
