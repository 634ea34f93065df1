/*
 * Stores typed 8-byte values and streams them as records whose type decides how the value is
 * written, read and compared. Writing appends record by record, and the flags decide whether the
 * first write goes back to the start and whether zero values are dropped. Reading has no record
 * count to go by: it runs until the section reports an error and then judges by the error's
 * position whether that was the end. The type tests at the top are shared by comparison and
 * streaming, so a new type has to fit both.
 */
#include "base/fs/fs_data.h"

#include <cstring>

namespace {

// No lower bound is needed, as the type is unsigned and the range starts at 0.
bool isLongType(DWORD t) { return t <= FS_DATA_LONG_LAST; }
bool isULongType(DWORD t) { return t >= FS_DATA_ULONG_FIRST && t <= FS_DATA_ULONG_LAST; }
bool is64BitType(DWORD t) { return t == FS_DATA_INT64 || t == FS_DATA_UINT64; }

// Copying the bytes avoids reading a byte array through a pointer to another type. T may be at
// most the 8 bytes of the value.
template <class T>
T load(const BYTE* bytes) {
  T v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

// Only the bytes of T change: setLong after setUInt64 leaves bytes 4 to 7 as they were, and
// getHigh still returns them.
template <class T>
void store(BYTE* bytes, T v) {
  std::memcpy(bytes, &v, sizeof v);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// FsSecDataValue.

LONG FsSecDataValue::getLong() const { return load<LONG>(value); }
ULONG FsSecDataValue::getULong() const { return load<ULONG>(value); }
ULONG FsSecDataValue::getHigh() const { return load<ULONG>(value + 4); }
float FsSecDataValue::getFloat() const { return load<float>(value); }
double FsSecDataValue::getDouble() const { return load<double>(value); }
LONGLONG FsSecDataValue::getInt64() const { return load<LONGLONG>(value); }
ULONGLONG FsSecDataValue::getUInt64() const { return load<ULONGLONG>(value); }
void FsSecDataValue::setLong(LONG v) { store(value, v); }
void FsSecDataValue::setULong(ULONG v) { store(value, v); }
void FsSecDataValue::setFloat(float v) { store(value, v); }
void FsSecDataValue::setDouble(double v) { store(value, v); }
void FsSecDataValue::setUInt64(ULONGLONG v) { store(value, v); }

bool FsSecDataValue::isZero() const {
  if (is64BitType(type)) return getULong() == 0 && getHigh() == 0;
  if (type == FS_DATA_FLOAT) return getFloat() == 0.0f;
  // The low half alone would not do for a double: 1.0 is 0x3FF0000000000000, whose first 32 bits
  // in memory on a little-endian machine are 0.
  if (type == FS_DATA_DOUBLE) return getDouble() == 0.0;
  // What is left below FS_DATA_STRUCT are the 32-bit types. Types without a value are never zero,
  // so their records are always written.
  if (type < FS_DATA_STRUCT) return getULong() == 0;
  return false;
}

bool FsSecDataValue::lessValue(const FsSecDataValue& other) const {
  if (type != other.type) return type < other.type;
  if (address != other.address) return address < other.address;
  // Signedness matters for the order: the bits 0xFFFFFFFF are -1 and come before 0 here, but are
  // 4294967295 and come after 0 in the unsigned case.
  if (isLongType(type)) return getLong() < other.getLong();
  if (isULongType(type)) return getULong() < other.getULong();
  if (type == FS_DATA_INT64) return getInt64() < other.getInt64();
  if (type == FS_DATA_UINT64) return getUInt64() < other.getUInt64();
  if (type == FS_DATA_FLOAT) return getFloat() < other.getFloat();
  if (type == FS_DATA_DOUBLE) return getDouble() < other.getDouble();
  return false;
}

// The size takes no part, here or in lessValue, so records covering different numbers of values
// can count as the same.
bool FsSecDataValue::sameValue(const FsSecDataValue& other) const {
  if (type != other.type || address != other.address) return false;
  // Equality needs only the bits, so signed and unsigned types share one test.
  if (isLongType(type) || isULongType(type)) return getULong() == other.getULong();
  if (is64BitType(type)) return getULong() == other.getULong() && getHigh() == other.getHigh();
  // Compared as numbers: 0 and -0 are the same, and a NaN differs even from itself.
  if (type == FS_DATA_FLOAT) return getFloat() == other.getFloat();
  if (type == FS_DATA_DOUBLE) return getDouble() == other.getDouble();
  return type == FS_DATA_STRUCT || type == FS_DATA_STRING || type == FS_DATA_NONE;
}

// ---------------------------------------------------------------------------------------------
// FsSecData.

FsSecCl* FsSecData::create() {
  auto* section = new FsSecData;
  section->m_firstWrite = true;
  section->m_keepAll = true;
  return section;
}

bool FsSecData::writeValue(const FsSecDataValue& record) {
  // The seek happens once, even if this first record is then left out as zero; later records
  // follow where the last one ended.
  if (m_firstWrite) {
    m_firstWrite = false;
    seek(0, 0);
  }
  if (m_keepAll || !record.isZero()) writeRecord(record);
  return getError() != FS_SEC_OK;
}

// As text, a type 0 record at address 16 with size 1 and value 5 is "0 16 1 5 ". A type 10 record
// there ends in two blanks, one for the size and one for the absent value.
void FsSecData::writeRecord(const FsSecDataValue& record) {
  if (isBinary()) {
    *this << static_cast<unsigned char>(record.type);
  } else {
    *this << static_cast<LONG>(record.type) << fsBlank;
  }
  *this << record.address << fsBlank << record.size << fsBlank;
  DWORD t = record.type;
  if (isLongType(t)) {
    *this << record.getLong();
  } else if (isULongType(t)) {
    *this << record.getULong();
  } else if (t == FS_DATA_INT64) {
    *this << record.getInt64();
  } else if (t == FS_DATA_UINT64) {
    *this << record.getUInt64();
  } else if (t == FS_DATA_FLOAT) {
    *this << record.getFloat();
  } else if (t == FS_DATA_DOUBLE) {
    *this << record.getDouble();
  }
  *this << fsBlank;
}

// Must take the items in the order and widths of writeRecord. On an error the record may be partly
// filled, so callers check getError before using it.
void FsSecData::readRecord(FsSecDataValue& record) {
  if (getError() != FS_SEC_OK) return;
  if (isBinary()) {
    unsigned char t = 0;
    *this >> t;
    record.type = t;
  } else {
    LONG t = 0;
    *this >> t;
    // A negative number in the text becomes a very large type, which matches no branch below and
    // so reads no value.
    record.type = static_cast<DWORD>(t);
  }
  *this >> record.address >> record.size;
  // Without this check a type from a broken record would pick the branch below.
  if (getError() != FS_SEC_OK) return;
  DWORD t = record.type;
  if (isLongType(t)) {
    LONG v = 0;
    *this >> v;
    record.setLong(v);
  } else if (isULongType(t)) {
    ULONG v = 0;
    *this >> v;
    record.setULong(v);
  } else if (t == FS_DATA_INT64) {
    LONGLONG v = 0;
    *this >> v;
  } else if (t == FS_DATA_UINT64) {
    ULONGLONG v = 0;
    *this >> v;
  } else if (t == FS_DATA_FLOAT) {
    float v = 0;
    *this >> v;
    record.setFloat(v);
  } else if (t == FS_DATA_DOUBLE) {
    double v = 0;
    *this >> v;
    record.setDouble(v);
  }
}

LONG FsSecData::readAll(std::vector<FsSecDataValue>& records, LONG& totalSize) {
  records.clear();
  totalSize = 0;
  seek(0, 0);
  while (getError() == FS_SEC_OK) {
    // A fresh record each time, since a 32-bit value sets only half of the bytes and the rest
    // would carry over from the record before.
    FsSecDataValue record;
    readRecord(record);
    if (getError() != FS_SEC_OK) break;
    records.push_back(record);
    // Sizes come from the section: add without signed overflow.
    totalSize = static_cast<LONG>(static_cast<ULONG>(totalSize) + static_cast<ULONG>(record.size));
  }
  // The loop ends only through an error, so its position decides. Short of the end, the error
  // stays set and the records read so far are kept.
  if (getErrorPos() < getSize()) return 1;
  clearError();
  return 0;
}
