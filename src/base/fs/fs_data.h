// FsSecData: the section of typed value records, used for the default values of system
// variables and data segments ("data" and "bss_seg" of an object file, and the data sections
// built for downloads). Each record (FsSecDataValue) carries a type (a value class), an
// address, a size (the number of values it covers) and an 8-byte value. Records are appended
// one by one with writeValue and read back as a whole with readAll.
//
// Record format: type, address, size, then the value as the type says, in the section's
// encoding. Binary: the type is one byte, address and size 4 bytes each, the value its
// binary width. Text: every item, the value included, is followed by one blank; a type
// without a value still writes that blank. The 64-bit types (3 and 7) cannot be streamed:
// writing or reading one sets section error 1.
//
// Thread rules: a section belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "base/fs/fs_defs.h"
#include "platform/types.h"

// Record types: the value classes of the symbol table.
enum FsDataType : DWORD {
  FS_DATA_LONG_FIRST = 0,    // 0..2 signed 32-bit
  FS_DATA_LONG_LAST = 2,
  FS_DATA_INT64 = 3,         // not streamable
  FS_DATA_ULONG_FIRST = 4,   // 4..6 unsigned 32-bit
  FS_DATA_ULONG_LAST = 6,
  FS_DATA_UINT64 = 7,        // not streamable
  FS_DATA_FLOAT = 8,
  FS_DATA_DOUBLE = 9,
  FS_DATA_STRUCT = 10,       // from 10 on: no value
  FS_DATA_STRING = 11,
  FS_DATA_ADDRESS = 12,
  FS_DATA_NONE = 13,
};

struct FsSecDataValue {
  DWORD type = FS_DATA_NONE;
  LONG address = 0x7FFFFFFF;
  LONG size = 0;  // 1 for a single value, the element count for an array of values
  BYTE value[8] = {};

  LONG getLong() const;
  ULONG getULong() const;
  ULONG getHigh() const;  // bytes 4..7
  float getFloat() const;
  double getDouble() const;
  LONGLONG getInt64() const;
  ULONGLONG getUInt64() const;
  void setLong(LONG v);
  void setULong(ULONG v);
  void setFloat(float v);
  void setDouble(double v);
  void setUInt64(ULONGLONG v);

  // Whether writeValue may leave the record out (keep-all clear): types 3 and 7 with both
  // halves 0, 8 and 9 equal to 0 (-0 too), other types up to 9 with the first 32 bits 0.
  bool isZero() const;
  // By type, then address, then value (as the type reads it); types without an ordered
  // value (10 and above) are never less.
  bool lessValue(const FsSecDataValue& other) const;
  // Same type and address and the same value; types 10, 11 and 13 need no value; 12 and
  // 14 and above are never equal.
  bool sameValue(const FsSecDataValue& other) const;
};

class FsSecData : public FsSecCl {
 public:
  static constexpr LONG kKind = 3;

  // Both flags clear: writes start where the section stands and zero values are left out.
  FsSecData() = default;
  // As made for OpenSect on "data", "bss_seg" and other data sections: the first write
  // starts the section at 0 and every record is written, zero values too.
  static FsSecCl* create();

  LONG getKind() override { return kKind; }

  // Appends a record (see isZero for the records left out). True when a section error is set.
  [[nodiscard]] bool writeValue(const FsSecDataValue& record);
  // Reads every record from the start into `records` (emptied first), adding their sizes to
  // `totalSize`. 0 when reading stopped at the end of the section (the error is cleared),
  // 1 when it stopped on an error before the end.
  [[nodiscard]] LONG readAll(std::vector<FsSecDataValue>& records, LONG& totalSize);
  // Reads one record; nothing when an error is set.
  void readRecord(FsSecDataValue& record);

  bool isFirstWrite() const { return m_firstWrite; }
  bool keepsAll() const { return m_keepAll; }
  void setKeepAll(bool keepAll) { m_keepAll = keepAll; }

 private:
  void writeRecord(const FsSecDataValue& record);

  bool m_firstWrite = false;
  bool m_keepAll = false;
};
