/*
 * Stores the object header as text and loads it back into m_info. write empties the section and
 * emits the 4.1 layout; read picks a body reader by the version text, and the older bodies get the
 * ranges and stamps they lack from their other fields and the two tables below. Writers and
 * readers share the section's position, error state and radix, so fields must be read in the order
 * they were written, and each switch to radix 16 must be undone before the next decimal number.
 */
#include "base/fs/obj/fs_objhead.h"

#include <cstring>
#include <new>

namespace {

// The kinds of the ranges that the older formats imply, in pair order.
constexpr ULONG kOldRangeKinds[4] = {770, 776, 260, 272};
// The range numbers the 0.4 format implies for those kinds.
constexpr LONG kOldRangeNumbers[4] = {2, 4, 3, 5};

void putWord(BYTE* p, ULONG v) { std::memcpy(p, &v, 4); }

void writeLine(FsSecCl& s, const GUID& g) { s << g << writeNewLine; }

}  // namespace

// Packs 16 bytes of id and six words of 4 bytes, 16 + 6 * 4 = 40, with no gaps. putWord copies in
// the host's byte order, so a digest over the result depends on that as well as on this order of
// fields.
void FsObjHeadRange::toBytes(BYTE (&out)[40]) const {
  std::memcpy(out, &id, 16);
  putWord(out + 16, static_cast<ULONG>(number));
  putWord(out + 20, kind);
  putWord(out + 24, address);
  putWord(out + 28, altAddress);
  putWord(out + 32, size);
  putWord(out + 36, extra);
}

bool operator==(const FsObjHeadRange& x, const FsObjHeadRange& y) {
  return IsEqualGUID(x.id, y.id) && x.number == y.number && x.kind == y.kind && x.address == y.address &&
         x.altAddress == y.altAddress && x.size == y.size && x.extra == y.extra;
}

bool sameHeader(const FsObjHeadInfo& x, const FsObjHeadInfo& y) {
  auto sameTime = [](const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
  };
  for (int i = 0; i < 3; ++i) {
    if (!IsEqualGUID(x.stamps[i], y.stamps[i])) return false;
  }
  for (int i = 0; i < 5; ++i) {
    if (x.numbers[i] != y.numbers[i]) return false;
  }
  // The range lists compare element by element, so the same ranges in another order count as a
  // different header.
  return x.name == y.name && IsEqualGUID(x.objectId, y.objectId) && x.text1 == y.text1 && x.text2 == y.text2 &&
         sameTime(x.time1, y.time1) && IsEqualGUID(x.interfaceStamp, y.interfaceStamp) &&
         sameTime(x.time2, y.time2) && IsEqualGUID(x.codeVersion, y.codeVersion) &&
         IsEqualGUID(x.unitId, y.unitId) && x.flags == y.flags && x.ranges == y.ranges && x.flag1 == y.flag1 &&
         x.flag2 == y.flag2 && x.flag3 == y.flag3;
}

FsSecCl* FsSecObjHead::create() { return new (std::nothrow) FsSecObjHead(); }

LONG FsSecObjHead::write() {
  if (!isModified() || !isWritable()) return FS_OK;
  // Emptied first, because a shorter header written over a longer one would leave the old tail
  // behind it.
  LONG rc = setSize(0);
  if (rc != FS_OK) return rc;
  setBinary(false);
  setRadix(10);
  *this << FS_OBJFILE_MAGIC << writeNewLine << String(kVersion41) << writeNewLine << m_info.name << writeNewLine;
  writeBody41();
  // The modified flag stays set on this path, so a later write starts again from an emptied
  // section.
  if (getError() != FS_SEC_OK) {
    clearError();
    return FS_FAILED;
  }
  setModified(false);
  m_foreignVersion = false;
  return FS_OK;
}

void FsSecObjHead::writeBody41() {
  FsObjHeadInfo& h = m_info;
  writeLine(*this, h.objectId);
  *this << h.text1 << writeNewLine << h.text2 << writeNewLine << h.time1 << writeNewLine;
  writeLine(*this, h.interfaceStamp);
  *this << h.time2 << writeNewLine;
  writeLine(*this, h.codeVersion);
  writeLine(*this, h.unitId);
  setRadix(16);
  *this << h.flags << writeNewLine;
  setRadix(10);
  *this << static_cast<ULONG>(h.ranges.size()) << fsBlank;
  // The order within a line differs from the struct: kind comes right after the id and number
  // follows size. Kind 770 appears as 302, since it is written in radix 16. readBody41 depends on
  // exactly this order.
  for (const FsObjHeadRange& r : h.ranges) {
    *this << r.id << ' ';
    setRadix(16);
    *this << r.kind;
    setRadix(10);
    *this << ' ' << r.address << ' ' << r.altAddress << ' ' << r.size << ' ' << r.number << ' ' << r.extra
          << writeNewLine << ' ';
  }
  *this << writeNewLine;
  for (const GUID& g : h.stamps) writeLine(*this, g);
  for (LONG n : h.numbers) *this << n << writeNewLine;
  *this << (h.flag1 != 0) << writeNewLine << (h.flag2 != 0) << writeNewLine << (h.flag3 != 0) << writeNewLine;
}

LONG FsSecObjHead::read() {
  seek(0, 0);
  setBinary(false);
  setRadix(10);
  m_foreignVersion = false;
  LONG magic = 0;
  String version;
  FsObjHeadInfo info;
  *this >> magic >> version >> info.name;
  if (getError() != FS_SEC_OK) {
    clearError();
    return FS_FAILED;
  }
  // Replaced once magic, version and name have been read, so an earlier failure keeps the old
  // header. A failure in the body leaves a partly filled one.
  m_info = info;
  if (version == kVersion41) {
    m_info.format = FS_HEAD_V41;
    readBody41();
  } else if (version == kVersion321) {
    m_info.format = FS_HEAD_V321;
    readBody321();
  } else if (version == kVersion04) {
    m_info.format = FS_HEAD_V04;
    readBody04();
  } else {
    // The new header holds just the name here; its other fields have their defaults and format
    // stays FS_HEAD_IN_MEMORY.
    m_foreignVersion = true;
    return FS_UNKNOWN_VERSION;
  }
  if (getError() != FS_SEC_OK) {
    clearError();
    return FS_FAILED;
  }
  return FS_OK;
}

void FsSecObjHead::readCommon() {
  FsObjHeadInfo& h = m_info;
  *this >> h.objectId >> h.text1 >> h.text2 >> h.time1 >> h.interfaceStamp >> h.time2 >> h.codeVersion >> h.unitId;
}

void FsSecObjHead::readTail() {
  FsObjHeadInfo& h = m_info;
  for (LONG& n : h.numbers) *this >> n;
  // The flags travel as booleans, so a flag byte of 4 is written as true and comes back as 1.
  bool f1 = false, f2 = false, f3 = false;
  *this >> f1 >> f2 >> f3;
  h.flag1 = f1;
  h.flag2 = f2;
  h.flag3 = f3;
}

void FsSecObjHead::readBody41() {
  FsObjHeadInfo& h = m_info;
  readCommon();
  setRadix(16);
  *this >> h.flags;
  setRadix(10);
  ULONG n = readCount();
  h.ranges.clear();
  // The error test ends the loop at the first failed read, so a count larger than the records
  // present does not run to n. The record that failed is dropped.
  for (ULONG i = 0; i < n && getError() == FS_SEC_OK; ++i) {
    FsObjHeadRange r;
    *this >> r.id;
    setRadix(16);
    *this >> r.kind;
    setRadix(10);
    *this >> r.address >> r.altAddress >> r.size >> r.number >> r.extra;
    if (getError() == FS_SEC_OK) h.ranges.push_back(r);
  }
  for (GUID& g : h.stamps) *this >> g;
  readTail();
}

void FsSecObjHead::readBody321() {
  FsObjHeadInfo& h = m_info;
  readCommon();
  // The text holds five pairs but four kinds are implied. The fifth pair is read to bring the
  // position to the stamps and is then ignored.
  GUID ids[5]{};
  ULONG numbers[5]{};
  for (int i = 0; i < 5; ++i) {
    setRadix(16);
    *this >> ids[i];
    setRadix(10);
    *this >> numbers[i];
  }
  *this >> h.stamps[0] >> h.stamps[1];
  // This format carries two stamps, so the third is taken from the code version that readCommon
  // has just filled.
  h.stamps[2] = h.codeVersion;
  readTail();
  h.flags = 0;
  h.ranges.clear();
  for (int i = 0; i < 4; ++i) {
    // A null id means the pair has no range. The kind still follows the pair's index: with pair 0
    // null, pair 1 keeps 776.
    if (IsEqualGUID(ids[i], GUID_NULL)) continue;
    FsObjHeadRange r;
    r.id = ids[i];
    r.number = static_cast<LONG>(numbers[i]);
    r.kind = kOldRangeKinds[i];
    h.ranges.push_back(r);
  }
}

// The 0.4 body has neither ranges nor stamps, so both are derived from the identity fields;
// readCommon must run before they are copied. The four ranges share the unit's id and keep the
// default addresses and a size of 0.
void FsSecObjHead::readBody04() {
  FsObjHeadInfo& h = m_info;
  readCommon();
  readTail();
  h.flags = 0;
  h.stamps[0] = h.unitId;
  h.stamps[1] = h.interfaceStamp;
  h.stamps[2] = h.codeVersion;
  h.ranges.clear();
  for (int i = 0; i < 4; ++i) {
    FsObjHeadRange r;
    r.id = h.unitId;
    r.number = kOldRangeNumbers[i];
    r.kind = kOldRangeKinds[i];
    h.ranges.push_back(r);
  }
}

FsSecCl& operator<<(FsSecCl& s, const FsTraceCondition& c) {
  s << c.version << writeNewLine;
  for (const GUID& g : c.ids) s << g << writeNewLine;
  for (LONG n : c.numbers) s << n << writeNewLine;
  return s;
}

// Neither operator sets the radix, so the caller must have the same one in force for writing and
// reading.
FsSecCl& operator>>(FsSecCl& s, FsTraceCondition& c) {
  s >> c.version;
  for (GUID& g : c.ids) s >> g;
  for (LONG& n : c.numbers) s >> n;
  if (c.version != FsTraceCondition::kVersion) c.numbers[2] = 0x7FFFFFFF;
  return s;
}
