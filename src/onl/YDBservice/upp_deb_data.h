// The parts of one variable in a debug-service telegram: its device address (Upp_AddrVariant)
// and one typed value with the device's access result (Upp_DataVariant). Each reads and writes
// itself through a Gen_ExStream; a failed read leaves the stream bad and the fields at their
// reset values.
//
// Threads: one telegram, one thread.
#pragma once

#include <memory>

#include "onl/YDBservice/gen_exstream.h"
#include "onl/YDBservice/gen_exstring.h"
#include "platform/types.h"

class Upp_AddrVariant {
 public:
  // Address kinds on the wire.
  static constexpr LONG kAreaOffset = 0;
  static constexpr LONG kDirect = 1;
  static constexpr LONG kUnitName = 2;
  static constexpr LONG kTwoWords = 3;
  static constexpr LONG kTwoWordsSwapped = 4;
  static constexpr LONG kTwoParts = 5;
  static constexpr LONG kNone = 6;

  Upp_AddrVariant() = default;
  virtual ~Upp_AddrVariant() = default;
  Upp_AddrVariant(const Upp_AddrVariant&) = default;
  Upp_AddrVariant& operator=(const Upp_AddrVariant&) = default;

  void readAddress(Gen_ExStream& stream);
  void writeAddress(Gen_ExStream& stream) const;

  LONG kind = kNone;
  DWORD wordA = 0;
  DWORD wordB = 0;
  Gen_ExString name;

  USHORT highA() const { return static_cast<USHORT>(wordA >> 16); }
  USHORT lowA() const { return static_cast<USHORT>(wordA); }
  void setHighA(USHORT v) { wordA = (wordA & 0xFFFFu) | (static_cast<DWORD>(v) << 16); }
  void setLowA(USHORT v) { wordA = (wordA & 0xFFFF0000u) | v; }
};

class Upp_DataVariant {
 public:
  // Type codes.
  static constexpr LONG kInt8 = 0;
  static constexpr LONG kInt16 = 1;
  static constexpr LONG kInt32 = 2;
  static constexpr LONG kInt64 = 3;
  static constexpr LONG kUInt8 = 4;
  static constexpr LONG kUInt16 = 5;
  static constexpr LONG kUInt32 = 6;
  static constexpr LONG kUInt64 = 7;
  static constexpr LONG kReal32 = 8;
  static constexpr LONG kReal64 = 9;
  static constexpr LONG kBlock = 10;
  static constexpr LONG kCountedString = 11;
  static constexpr LONG kTwoWords = 12;
  static constexpr LONG kNoValue = 13;
  // Access results: the device accessed the variable; nothing accessed yet (also "object does
  // not exist"); a value refused (also a string cut to its capacity).
  static constexpr DWORD kAccessed = 255;
  static constexpr DWORD kNotAccessed = 10;
  static constexpr DWORD kRejected = 32;
  // A counted string's largest capacity.
  static constexpr DWORD kMaxCapacity = 254;
  // Leading bytes of a counted string's buffer: capacity and current length.
  static constexpr DWORD kStringHead = 2;

  Upp_DataVariant() = default;
  virtual ~Upp_DataVariant() = default;
  Upp_DataVariant(const Upp_DataVariant& other);
  Upp_DataVariant& operator=(const Upp_DataVariant& other);

  void readAccessResult(Gen_ExStream& stream);
  void writeAccessResult(Gen_ExStream& stream) const;
  // Reading frees the old buffer and makes the new one the header announces.
  void readDataHeader(Gen_ExStream& stream);
  void writeDataHeader(Gen_ExStream& stream) const;
  void readDataValue(Gen_ExStream& stream);
  void writeDataValue(Gen_ExStream& stream) const;

  // A scalar value by its type code (0 to 9); the eight bytes hold it in the host's order.
  void setScalar(LONG typeCode, ULONGLONG bits);
  // A copy of the bytes as a block; false without memory (the value is then empty).
  bool setBlock(const BYTE* data, USHORT length);
  // A counted string; false when the length exceeds the capacity (or the capacity 254), or
  // without memory.
  bool setCountedString(const char* chars, BYTE capacity, BYTE length);
  void setTwoWords(DWORD first, DWORD second);

  DWORD accessResult = kNotAccessed;
  LONG typeCode = kNoValue;
  ULONGLONG scalar = 0;
  DWORD words[2] = {};
  // Codes 10 and 11: the block, or capacity, length and characters of the string.
  const BYTE* buffer() const { return m_buffer.get(); }
  USHORT blockLength() const { return m_blockLength; }
  BYTE capacity() const { return m_capacity; }

 private:
  void freeBuffer();
  // The characters of a counted string as they come, cut to the capacity (access result 32).
  void readStringValue(Gen_ExStream& stream);

  std::unique_ptr<BYTE[]> m_buffer;
  USHORT m_blockLength = 0;
  BYTE m_capacity = 0;
};
