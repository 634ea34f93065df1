/*
 * Reads and writes tagged addresses and values: a code goes first and selects which fields follow.
 * For a value, readDataHeader must run before readDataValue, because it sets typeCode and
 * allocates the buffer that a block or string is read into. The value methods pass over a block or
 * string that has no buffer. The setters build the same state from memory and release the former
 * buffer on the way, so a value owns at most one buffer at a time.
 */
#include "onl/YDBservice/upp_deb_data.h"

#include <cstring>
#include <new>
#include <vector>

// ---- Upp_AddrVariant

void Upp_AddrVariant::readAddress(Gen_ExStream& stream) {
  // Everything is reset first, so a record that breaks off at its kind code is left as kNone and
  // not with the previous address.
  kind = kNone;
  wordA = 0;
  wordB = 0;
  name = Gen_ExString();
  char code = 0;
  stream >> code;
  if (!stream.good()) return;
  kind = code;
  USHORT half = 0;
  switch (kind) {
    case kAreaOffset:
      stream >> wordB >> half;
      setHighA(half);
      break;
    case kDirect:
      stream >> wordA;
      break;
    case kUnitName: {
      ULONG length = 0;
      stream >> wordA >> length;
      if (!stream.good()) return;
      // The announced length must lie within the telegram before anything is allocated.
      if (length > stream.bytesLeft()) {
        stream.setBad();
        return;
      }
      char* chars = name.setLength(length);
      // A different length means the string could not be made that long, and reading into chars
      // would overrun it.
      if (name.length() != length) {
        stream.setBad();
        return;
      }
      stream.readArray(chars, length, YDB_TC_UCHAR);
      break;
    }
    case kTwoWords:
    case kTwoWordsSwapped:
      stream >> wordA >> wordB;
      break;
    case kTwoParts: {
      USHORT low = 0;
      stream >> wordB >> half >> low;
      setHighA(half);
      setLowA(low);
      break;
    }
    // An unknown code stays in kind, but no fields are read for it.
    default:
      break;
  }
}

// The casts pick the stream operator and with it the width written, so they must match the types
// that readAddress reads.
void Upp_AddrVariant::writeAddress(Gen_ExStream& stream) const {
  stream << static_cast<char>(kind);
  switch (kind) {
    case kAreaOffset:
      stream << static_cast<ULONG>(wordB) << highA();
      break;
    case kDirect:
      stream << static_cast<ULONG>(wordA);
      break;
    case kUnitName:
      stream << static_cast<ULONG>(wordA) << static_cast<ULONG>(name.length());
      stream.writeArray(name.chars(), name.length(), YDB_TC_UCHAR);
      break;
    case kTwoWords:
    case kTwoWordsSwapped:
      stream << static_cast<ULONG>(wordA) << static_cast<ULONG>(wordB);
      break;
    case kTwoParts:
      stream << static_cast<ULONG>(wordB) << highA() << lowA();
      break;
    default:
      break;
  }
}

// ---- Upp_DataVariant

Upp_DataVariant::Upp_DataVariant(const Upp_DataVariant& other) { *this = other; }

Upp_DataVariant& Upp_DataVariant::operator=(const Upp_DataVariant& other) {
  // Without this test, the reset below would free the very buffer that is to be copied.
  if (this == &other) return *this;
  accessResult = other.accessResult;
  typeCode = other.typeCode;
  scalar = other.scalar;
  words[0] = other.words[0];
  words[1] = other.words[1];
  m_blockLength = other.m_blockLength;
  m_capacity = other.m_capacity;
  m_buffer.reset();
  size_t size = 0;
  if (other.typeCode == kBlock) size = other.m_blockLength;
  // A string is copied with its whole capacity and head, even when its current text is shorter, so
  // the copy can take the same lengths as the source.
  if (other.typeCode == kCountedString) size = static_cast<size_t>(other.m_capacity) + kStringHead;
  if (other.m_buffer != nullptr && size > 0) {
    m_buffer.reset(new BYTE[size]);
    std::memcpy(m_buffer.get(), other.m_buffer.get(), size);
  }
  return *this;
}

// The lengths go to 0 with the buffer so that they never describe memory that is gone; typeCode
// stays as it was.
void Upp_DataVariant::freeBuffer() {
  m_buffer.reset();
  m_blockLength = 0;
  m_capacity = 0;
}

void Upp_DataVariant::readAccessResult(Gen_ExStream& stream) {
  BYTE result = 0;
  stream >> result;
  if (stream.good()) accessResult = result;
}

void Upp_DataVariant::writeAccessResult(Gen_ExStream& stream) const { stream << static_cast<BYTE>(accessResult); }

void Upp_DataVariant::readDataHeader(Gen_ExStream& stream) {
  freeBuffer();
  char code = 0;
  stream >> code;
  if (!stream.good()) return;
  typeCode = code;
  if (typeCode == kBlock) {
    USHORT length = 0;
    stream >> length;
    if (!stream.good() || length == 0) return;
    m_buffer.reset(new (std::nothrow) BYTE[length]());
    // Stored only once the buffer exists, so after a failed allocation the length is still 0.
    if (m_buffer != nullptr) m_blockLength = length;
  } else if (typeCode == kCountedString) {
    BYTE capacity = 0;
    stream >> capacity;
    if (!stream.good()) return;
    m_capacity = capacity;
    if (capacity > kMaxCapacity) return;
    m_buffer.reset(new (std::nothrow) BYTE[capacity + kStringHead]());
    // Byte 0 holds the capacity and byte 1 the current length. The buffer starts zeroed, so the
    // string is empty until its value is read.
    if (m_buffer != nullptr) m_buffer[0] = capacity;
  }
}

void Upp_DataVariant::writeDataHeader(Gen_ExStream& stream) const {
  stream << static_cast<char>(typeCode);
  if (typeCode == kBlock) stream << m_blockLength;
  if (typeCode == kCountedString) stream << m_capacity;
}

// Numbers are kept as raw bits without sign extension: a kInt8 of -1 arrives as 0xFF and is stored
// as 255, a kReal32 of 1.0 as 0x3F800000. Code that wants the number must convert it by typeCode.
void Upp_DataVariant::readDataValue(Gen_ExStream& stream) {
  switch (typeCode) {
    case kInt8:
    case kUInt8: {
      BYTE v = 0;
      stream >> v;
      if (stream.good()) scalar = v;
      break;
    }
    case kInt16:
    case kUInt16: {
      USHORT v = 0;
      stream >> v;
      if (stream.good()) scalar = v;
      break;
    }
    case kInt32:
    case kUInt32:
    case kReal32: {
      ULONG v = 0;
      stream >> v;
      if (stream.good()) scalar = v;
      break;
    }
    case kInt64:
    case kUInt64:
    case kReal64:
      stream >> scalar;
      break;
    case kBlock:
      if (m_buffer != nullptr) stream.readArray(m_buffer.get(), m_blockLength, YDB_TC_UCHAR);
      break;
    case kCountedString:
      if (m_buffer != nullptr) readStringValue(stream);
      break;
    case kTwoWords:
      stream >> words[0] >> words[1];
      break;
    default:
      break;
  }
}

// The characters go through a temporary of the announced length, so the whole string is taken from
// the stream even when it does not fit. With capacity 10 and length 14, all 14 are read, 10 are
// kept and accessResult becomes kRejected. If the stream fails, the buffer stays as it was.
void Upp_DataVariant::readStringValue(Gen_ExStream& stream) {
  BYTE length = 0;
  stream >> length;
  if (!stream.good()) return;
  std::vector<BYTE> chars(length);
  stream.readArray(chars.data(), length, YDB_TC_UCHAR);
  if (!stream.good()) return;
  BYTE kept = length;
  if (kept > m_capacity) {
    kept = m_capacity;
    accessResult = kRejected;
  }
  // Clearing the full capacity removes what a longer earlier string would leave behind the new
  // one.
  std::memset(m_buffer.get() + kStringHead, 0, m_capacity);
  if (kept > 0) std::memcpy(m_buffer.get() + kStringHead, chars.data(), kept);
  m_buffer[1] = kept;
}

void Upp_DataVariant::writeDataValue(Gen_ExStream& stream) const {
  switch (typeCode) {
    case kInt8:
    case kUInt8:
      stream << static_cast<BYTE>(scalar);
      break;
    case kInt16:
    case kUInt16:
      stream << static_cast<USHORT>(scalar);
      break;
    case kInt32:
    case kUInt32:
    case kReal32:
      stream << static_cast<ULONG>(scalar);
      break;
    case kInt64:
    case kUInt64:
    case kReal64:
      stream << scalar;
      break;
    case kBlock:
      if (m_buffer != nullptr) stream.writeArray(m_buffer.get(), m_blockLength, YDB_TC_UCHAR);
      break;
    case kCountedString:
      if (m_buffer != nullptr) {
        // Only the current length and that many characters go out; the capacity belongs to
        // writeDataHeader.
        stream << m_buffer[1];
        stream.writeArray(m_buffer.get() + kStringHead, m_buffer[1], YDB_TC_UCHAR);
      }
      break;
    case kTwoWords:
      stream << static_cast<ULONG>(words[0]) << static_cast<ULONG>(words[1]);
      break;
    default:
      break;
  }
}

void Upp_DataVariant::setScalar(LONG code, ULONGLONG bits) {
  freeBuffer();
  typeCode = code;
  scalar = bits;
}

// The data must not lie in this object's own buffer, which is freed before the copy. Length 0
// gives a block without a buffer and succeeds; after a failed allocation the object is an empty
// block too, but the result is false.
bool Upp_DataVariant::setBlock(const BYTE* data, USHORT length) {
  freeBuffer();
  typeCode = kBlock;
  if (length == 0) return true;
  m_buffer.reset(new (std::nothrow) BYTE[length]);
  if (m_buffer == nullptr) return false;
  std::memcpy(m_buffer.get(), data, length);
  m_blockLength = length;
  return true;
}

bool Upp_DataVariant::setCountedString(const char* chars, BYTE capacity, BYTE length) {
  // Tested before anything is released, so a refused call leaves the old value in place; a failed
  // allocation further down does not.
  if (length > capacity || capacity > kMaxCapacity) return false;
  freeBuffer();
  typeCode = kCountedString;
  m_buffer.reset(new (std::nothrow) BYTE[capacity + kStringHead]());
  if (m_buffer == nullptr) return false;
  m_capacity = capacity;
  m_buffer[0] = capacity;
  m_buffer[1] = length;
  std::memcpy(m_buffer.get() + kStringHead, chars, length);
  return true;
}

void Upp_DataVariant::setTwoWords(DWORD first, DWORD second) {
  freeBuffer();
  typeCode = kTwoWords;
  words[0] = first;
  words[1] = second;
}
