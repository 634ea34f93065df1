/*
 * Turns the records of runtime-database streams into bytes and back, through pairs of stream
 * operators that write and read the fields in the same order. The fields mostly go through the
 * stream's typed operators, but the stand-alone record header is packed by hand and moved as one
 * byte array. A reader reports failure only through the stream's state, so the caller tests good()
 * before using the result. Some readers leave their target untouched on failure, while those of
 * the version stamp and the system header clear old content first. The system header is composed
 * from the stamp and text operators.
 */
#include "onl/YDBservice/ydb_records.h"

#include <cstring>

namespace {

void putBig16(BYTE* out, WORD v) {
  out[0] = static_cast<BYTE>(v >> 8);
  out[1] = static_cast<BYTE>(v);
}

void putBig32(BYTE* out, DWORD v) {
  putBig16(out, static_cast<WORD>(v >> 16));
  putBig16(out + 2, static_cast<WORD>(v));
}

WORD getBig16(const BYTE* in) { return static_cast<WORD>((in[0] << 8) | in[1]); }

// The high half is widened to DWORD before the shift; as a promoted int, a half of 0x8000 or above
// would reach the sign bit.
DWORD getBig32(const BYTE* in) { return (DWORD{getBig16(in)} << 16) | getBig16(in + 2); }

WORD swap16(WORD v) { return static_cast<WORD>((v << 8) | (v >> 8)); }

// GUID fields Data1, Data2 and Data3 byte-reversed: their big-endian form, and back.
void reverseGuidFields(const BYTE in[16], BYTE out[16]) {
  // order[i] is the source index of output byte i. Applying the order twice restores the input, so
  // one function serves both directions. The buffers must not overlap, since out[0] is written
  // before in[0] is read for out[3].
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) out[i] = in[order[i]];
}

}  // namespace

Gen_ExStream& operator<<(Gen_ExStream& stream, const Ydb_SectionHeader& header) {
  return stream << static_cast<USHORT>(header.id) << static_cast<USHORT>(header.value)
                << static_cast<ULONG>(header.length);
}

Gen_ExStream& operator>>(Gen_ExStream& stream, Ydb_SectionHeader& header) {
  USHORT id = 0;
  USHORT value = 0;
  ULONG length = 0;
  stream >> id >> value >> length;
  // Assigned only after all three reads succeeded, so a short stream never leaves a half-filled
  // header.
  if (stream.good()) header = Ydb_SectionHeader{id, value, length};
  return stream;
}

// The GUID is reordered in every case; swapCounters governs only the two counters, where 0x0102
// becomes 0x0201.
void toYdbVersionStamp(const QVX_VersionStamp& in, Ydb_VersionStamp& out, bool swapCounters) {
  BYTE raw[16];
  std::memcpy(raw, &in.guid, sizeof raw);
  reverseGuidFields(raw, out.guid);
  out.major = swapCounters ? swap16(in.major) : in.major;
  out.minor = swapCounters ? swap16(in.minor) : in.minor;
}

// Each step is its own inverse, so the original stamp comes back only with the same swapCounters
// value as in toYdbVersionStamp.
void fromYdbVersionStamp(const Ydb_VersionStamp& in, QVX_VersionStamp& out, bool swapCounters) {
  BYTE raw[16];
  reverseGuidFields(in.guid, raw);
  std::memcpy(&out.guid, raw, sizeof raw);
  out.major = swapCounters ? swap16(in.major) : in.major;
  out.minor = swapCounters ? swap16(in.minor) : in.minor;
}

Gen_ExStream& operator<<(Gen_ExStream& stream, const Ydb_VersionStamp& stamp) {
  stream.writeArray(stamp.guid, sizeof stamp.guid, YDB_TC_UCHAR);
  return stream << static_cast<USHORT>(stamp.major) << static_cast<USHORT>(stamp.minor);
}

Gen_ExStream& operator>>(Gen_ExStream& stream, Ydb_VersionStamp& stamp) {
  // Clearing first keeps an earlier GUID from surviving a failed read. The counters below are
  // assigned without a test of the stream, which is left to the caller.
  stamp = Ydb_VersionStamp{};
  stream.readArray(stamp.guid, sizeof stamp.guid, YDB_TC_UCHAR);
  USHORT major = 0;
  USHORT minor = 0;
  stream >> major >> minor;
  stamp.major = major;
  stamp.minor = minor;
  return stream;
}

Gen_ExStream& operator<<(Gen_ExStream& stream, const Gen_ExString& text) {
  stream << static_cast<ULONG>(text.length());
  if (text.length() != 0) stream.writeArray(text.chars(), text.length(), YDB_TC_UCHAR);
  return stream;
}

Gen_ExStream& operator>>(Gen_ExStream& stream, Gen_ExString& text) {
  ULONG length = 0;
  stream >> length;
  if (!stream.good()) return stream;
  // Counted from behind the length field just read. A length equal to the rest is accepted, so a
  // text may end exactly at the container's end.
  const DWORD left = stream.getLength() - stream.tell();
  if (length > left) {
    stream.setBad();
    return stream;
  }
  DWORD taken = length;
  char* buffer = text.setLength(taken);
  // The buffer may be filled only when the text really has the requested length; otherwise
  // readArray would write past it.
  if (text.length() != length) {
    stream.setBad();
    return stream;
  }
  if (length != 0) stream.readArray(buffer, length, YDB_TC_UCHAR);
  return stream;
}

// The fixed fields fill bytes 0 to 13 and the five spare words bytes 14 to 23, which makes up
// kSize. The caller must supply that many bytes, as the bound in the parameter is not enforced.
void Ydb_RecordHeader::toBytes(BYTE out[kSize]) const {
  putBig16(out, tag);
  out[2] = one;
  out[3] = byteOrder;
  out[4] = kind;
  out[5] = marker;
  putBig16(out + 6, reserved);
  putBig32(out + 8, totalLength);
  putBig16(out + 12, version);
  for (int i = 0; i < 5; ++i) putBig16(out + 14 + 2 * i, spare[i]);
}

bool Ydb_RecordHeader::fromBytes(const BYTE* in, DWORD n) {
  // The order matters: pointer and size are tested before the tag is read. On false no field has
  // changed.
  if (in == nullptr || n < kSize || getBig16(in) != kTag) return false;
  tag = getBig16(in);
  one = in[2];
  byteOrder = in[3];
  kind = in[4];
  marker = in[5];
  reserved = getBig16(in + 6);
  totalLength = getBig32(in + 8);
  version = getBig16(in + 12);
  for (int i = 0; i < 5; ++i) spare[i] = getBig16(in + 14 + 2 * i);
  return true;
}

Gen_ExStream& operator<<(Gen_ExStream& stream, const Ydb_RecordHeader& header) {
  BYTE bytes[Ydb_RecordHeader::kSize];
  header.toBytes(bytes);
  return stream.writeArray(bytes, sizeof bytes, YDB_TC_UCHAR);
}

Gen_ExStream& operator>>(Gen_ExStream& stream, Ydb_RecordHeader& header) {
  BYTE bytes[Ydb_RecordHeader::kSize] = {};
  stream.readArray(bytes, sizeof bytes, YDB_TC_UCHAR);
  // A foreign tag becomes a stream failure, so callers handle it just like a short read.
  if (stream.good() && !header.fromBytes(bytes, sizeof bytes)) stream.setBad();
  return stream;
}

Gen_ExStream& operator<<(Gen_ExStream& stream, const Ydb_ReplyHeader& reply) {
  return stream << static_cast<ULONG>(reply.result) << static_cast<SHORT>(reply.kind) << static_cast<USHORT>(reply.code)
                << static_cast<USHORT>(reply.detail);
}

Gen_ExStream& operator>>(Gen_ExStream& stream, Ydb_ReplyHeader& reply) {
  ULONG result = 0;
  SHORT kind = 0;
  USHORT code = 0;
  USHORT detail = 0;
  stream >> result >> kind >> code >> detail;
  if (stream.good()) reply = Ydb_ReplyHeader{result, kind, code, detail};
  return stream;
}

Gen_ExStream& operator<<(Gen_ExStream& stream, const Ydb_SysHeader& header) {
  // The count precedes the entries because the reader has no other end mark. It travels as 16
  // bits, which limits a list to 65535 entries.
  stream << header.stamp << static_cast<USHORT>(header.entries.size());
  for (const Ydb_SysHeaderEntry& entry : header.entries) stream << entry.path << entry.stamp;
  return stream;
}

Gen_ExStream& operator>>(Gen_ExStream& stream, Ydb_SysHeader& header) {
  header.entries.clear();
  USHORT count = 0;
  stream >> header.stamp >> count;
  // Testing the stream in each round ends the loop at the first failure, however large the count
  // claims to be.
  for (USHORT i = 0; i < count && stream.good(); ++i) {
    Ydb_SysHeaderEntry entry;
    stream >> entry.path >> entry.stamp;
    // Only an entry with both path and stamp is kept. Entries read before a failure stay in the
    // list.
    if (stream.good()) header.entries.push_back(entry);
  }
  return stream;
}
