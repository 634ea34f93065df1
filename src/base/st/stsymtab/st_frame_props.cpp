/*
 * Stores, loads and prints the properties of a frame. The public overloads forward to two
 * templates, so the section and the text stream share one field order, which the writer and the
 * reader must keep alike.
 */
#include "base/st/stsymtab/st_frame_props.h"

#include "base/st/stsymtab/st_typenode_io.h"

namespace {

template <class Out>
void writeFields(Out& out, const StFrameProperties& f) {
  stio::put(out, f.membVRange);
  stio::put(out, f.membNRange);
  stio::put(out, f.frameID);
  stio::put(out, f.startLine);
  stio::put(out, f.frameSize);
  stio::put(out, f.retainSize);
}

template <class In>
void readFields(In& in, StFrameProperties& f) {
  stio::get(in, f.membVRange);
  stio::get(in, f.membNRange);
  stio::get(in, f.frameID);
  stio::get(in, f.startLine);
  stio::get(in, f.frameSize);
  stio::get(in, f.retainSize);
}

}  // namespace

void StFrameProperties::writeFrameProps(FsSecCl& s) const { writeFields(s, *this); }
void StFrameProperties::writeFrameProps(std::ostream& os) const { writeFields(os, *this); }
void StFrameProperties::readFrameProps(FsSecCl& s) { readFields(s, *this); }
void StFrameProperties::readFrameProps(std::istream& is) { readFields(is, *this); }

void StFrameProperties::dump(std::ostream& os) const {
  // The flags are printed but not stored, so a read leaves them as they were. std::dec ends the
  // hex output, which would otherwise stick to the stream.
  os << " MembVRange: " << membVRange << " MembNRange: " << membNRange << " FrameID: " << frameID
     << " StartLine: " << startLine << " Retainsize: " << retainSize << " Framesize: " << frameSize
     << " Flags: 0x" << std::hex << flags << std::dec;
}
