/*
 * Moves typed values between memory and a host container. Writers end in put and readers in get,
 * which pass count, element size and type code on and lower m_good when the container reports a
 * failure. Composite values such as IStream contents and version stamps are built from these
 * calls, so reader and writer must keep the same order of fields. A caller can therefore chain
 * many operations and test the flag once at the end.
 */
#include "onl/YDBservice/gen_exstream.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/storage.h"
#include "onl/YDBservice/task_buffer.h"

namespace {

// Bytes per element, indexed by type code: code 4 gives 4, code 8 gives 8.
constexpr DWORD kCodeSizes[YDB_TYPE_CODE_COUNT] = {1, 1, 2, 2, 4, 4, 4, 8, 8};

}  // namespace

DWORD ydbTypeCodeSize(DWORD typeCode) { return typeCode < YDB_TYPE_CODE_COUNT ? kCodeSizes[typeCode] : 0; }

Gen_ExStream::Gen_ExStream(IUnknown* container) { attach(container); }

Gen_ExStream& Gen_ExStream::attach(IUnknown* container) {
  CComQIPtr<IJ6YDB> ydb(container);
  m_container = ydb;
  // True only with a container at hand, so the m_good tests in the other methods also guard the
  // pointer.
  m_good = m_container != nullptr;
  return *this;
}

Gen_ExStream& Gen_ExStream::put(const void* data, DWORD count, DWORD size, DWORD typeCode) {
  if (!m_good) return *this;
  if (FAILED(m_container->writeElements(data, count, size, typeCode))) m_good = FALSE;
  return *this;
}

Gen_ExStream& Gen_ExStream::get(void* target, DWORD count, DWORD size, DWORD typeCode) {
  if (!m_good) return *this;
  void* raw = nullptr;
  const HRESULT hr = m_container->readElements(&raw, count, size, typeCode);
  TaskBuffer buffer(static_cast<BYTE*>(raw));
  if (FAILED(hr)) {
    m_good = FALSE;
  } else if (buffer && count != 0) {
    // size_t before the multiplication keeps a large count * size from wrapping at 32 bits on a
    // 64-bit build.
    std::memcpy(target, buffer.get(), size_t{count} * size);
  }
  return *this;
}

Gen_ExStream& Gen_ExStream::operator<<(IStream* stream) {
  if (!m_good) return *this;
  STATSTG stat{};
  if (stream == nullptr || FAILED(stream->Stat(&stat, STATFLAG_NONAME))) {
    m_good = FALSE;
    return *this;
  }
  const auto size = static_cast<ULONG>(stat.cbSize.QuadPart);
  *this << size;
  // One byte for an empty stream, so the request is not for zero bytes; nothrow turns a lack of
  // memory into a null that the next test catches.
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size == 0 ? 1 : size]);
  ULONG read = 0;
  // Reading starts at the beginning wherever the caller left the position, because Stat gave the
  // size of the whole stream. The length is already in the container by then, so a short read has
  // to count as a failure.
  LARGE_INTEGER start{};
  if (!buffer || FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) ||
      FAILED(stream->Read(buffer.get(), size, &read)) || read < size) {
    m_good = FALSE;
    return *this;
  }
  return writeBytes(buffer.get(), size);
}

Gen_ExStream& Gen_ExStream::operator>>(IStream* stream) {
  ULONG size = 0;
  *this >> size;
  if (!m_good) return *this;
  // A length beyond the data left cannot be read: no buffer is taken for it.
  const DWORD position = tell();
  // With 100 bytes in the container and the position at 40, a length of 61 is refused and 60
  // passes.
  if (size > getLength() - position) {
    m_good = FALSE;
    return *this;
  }
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size == 0 ? 1 : size]);
  if (!buffer || !readBytes(buffer.get(), size)) {
    m_good = FALSE;
    return *this;
  }
  ULONG written = 0;
  if (stream == nullptr || FAILED(stream->Write(buffer.get(), size, &written)) || written != size) m_good = FALSE;
  return *this;
}

Gen_ExStream& Gen_ExStream::operator<<(const QVX_VersionStamp& stamp) {
  putValue(stamp.major, YDB_TC_USHORT);
  putValue(stamp.minor, YDB_TC_USHORT);
  // The GUID goes as 16 one-byte elements, so no byte order applies to its fields.
  return put(&stamp.guid, sizeof(GUID), 1, YDB_TC_UCHAR);
}

Gen_ExStream& Gen_ExStream::operator>>(QVX_VersionStamp& stamp) {
  if (!m_good) return *this;
  getValue(stamp.major, YDB_TC_USHORT);
  if (!m_good) return *this;
  getValue(stamp.minor, YDB_TC_USHORT);
  // A failed second counter still lets the GUID bytes be read.
  const BOOL goodSoFar = m_good;
  // get does nothing while the flag is down, so it is raised for this one read and the earlier
  // failure is put back afterwards.
  m_good = TRUE;
  get(&stamp.guid, sizeof(GUID), 1, YDB_TC_UCHAR);
  m_good = m_good && goodSoFar;
  return *this;
}

Gen_ExStream& Gen_ExStream::operator<<(LONGLONG value) { return putValue(value, YDB_TC_INT64); }
// Shares the signed code; the eight bytes are the same and operator>> for ULONGLONG reads them
// back under it.
Gen_ExStream& Gen_ExStream::operator<<(ULONGLONG value) { return putValue(value, YDB_TC_INT64); }
Gen_ExStream& Gen_ExStream::operator<<(const CLogAddr& addr) {
  // Both halves are cut to 16 bits; the reader below rebuilds the address from two such values.
  const auto first = static_cast<USHORT>(addr.getFirst());
  const auto second = static_cast<USHORT>(addr.getSecond());
  putValue(first, YDB_TC_USHORT);
  return putValue(second, YDB_TC_USHORT);
}
Gen_ExStream& Gen_ExStream::operator<<(double value) { return putValue(value, YDB_TC_DOUBLE); }
Gen_ExStream& Gen_ExStream::operator<<(float value) { return putValue(value, YDB_TC_FLOAT); }
Gen_ExStream& Gen_ExStream::operator<<(LONG value) { return putValue(value, YDB_TC_LONG); }
Gen_ExStream& Gen_ExStream::operator<<(ULONG value) { return putValue(value, YDB_TC_ULONG); }
Gen_ExStream& Gen_ExStream::writeBool(BOOL value) {
  const auto low = static_cast<char>(value & 0xFF);
  return putValue(low, YDB_TC_CHAR);
}
Gen_ExStream& Gen_ExStream::operator<<(SHORT value) { return putValue(value, YDB_TC_SHORT); }
Gen_ExStream& Gen_ExStream::operator<<(USHORT value) { return putValue(value, YDB_TC_USHORT); }
Gen_ExStream& Gen_ExStream::operator<<(BYTE value) { return putValue(value, YDB_TC_UCHAR); }
Gen_ExStream& Gen_ExStream::operator<<(char value) { return putValue(value, YDB_TC_CHAR); }
Gen_ExStream& Gen_ExStream::operator<<(signed char value) { return putValue(value, YDB_TC_CHAR); }

Gen_ExStream& Gen_ExStream::operator>>(LONGLONG& value) { return getValue(value, YDB_TC_INT64); }
Gen_ExStream& Gen_ExStream::operator>>(ULONGLONG& value) { return getValue(value, YDB_TC_INT64); }
Gen_ExStream& Gen_ExStream::operator>>(CLogAddr& addr) {
  USHORT first = 0;
  USHORT second = 0;
  getValue(first, YDB_TC_USHORT);
  getValue(second, YDB_TC_USHORT);
  // Assigned only when both halves arrived, so a failure never leaves a half-read address.
  if (m_good) addr = CLogAddr(static_cast<SHORT>(first), static_cast<SHORT>(second));
  return *this;
}
Gen_ExStream& Gen_ExStream::operator>>(double& value) { return getValue(value, YDB_TC_DOUBLE); }
Gen_ExStream& Gen_ExStream::operator>>(float& value) { return getValue(value, YDB_TC_FLOAT); }
Gen_ExStream& Gen_ExStream::operator>>(LONG& value) { return getValue(value, YDB_TC_LONG); }
Gen_ExStream& Gen_ExStream::operator>>(ULONG& value) { return getValue(value, YDB_TC_ULONG); }
Gen_ExStream& Gen_ExStream::readBool(BOOL& value) {
  if (!m_good) return *this;
  char byte = 0;
  getValue(byte, YDB_TC_CHAR);
  // Through BYTE, so that 0xFF becomes 255 rather than -1 where char is signed.
  if (m_good) value = static_cast<BYTE>(byte);
  return *this;
}
Gen_ExStream& Gen_ExStream::operator>>(SHORT& value) { return getValue(value, YDB_TC_SHORT); }
Gen_ExStream& Gen_ExStream::operator>>(USHORT& value) { return getValue(value, YDB_TC_USHORT); }
Gen_ExStream& Gen_ExStream::operator>>(BYTE& value) { return getValue(value, YDB_TC_UCHAR); }
Gen_ExStream& Gen_ExStream::operator>>(char& value) { return getValue(value, YDB_TC_CHAR); }
Gen_ExStream& Gen_ExStream::operator>>(signed char& value) { return getValue(value, YDB_TC_CHAR); }

bool Gen_ExStream::good() {
  if (m_container) m_container->getState();
  return m_good != FALSE;
}

bool Gen_ExStream::flush() {
  if (m_good && FAILED(m_container->commit())) m_good = FALSE;
  return m_good != FALSE;
}

// 0 also stands for a failure; good() tells it from an empty container.
DWORD Gen_ExStream::getLength() {
  DWORD length = 0;
  if (!m_good) return 0;
  if (FAILED(m_container->getLength(&length))) {
    m_good = FALSE;
    return 0;
  }
  return length;
}

DWORD Gen_ExStream::tell() {
  DWORD position = 0;
  if (!m_good) return 0;
  if (FAILED(m_container->Tell(&position))) {
    m_good = FALSE;
    return 0;
  }
  return position;
}

Gen_ExStream& Gen_ExStream::writeBytes(const void* data, DWORD n) { return put(data, n, 1, YDB_TC_CHAR); }

bool Gen_ExStream::readBytes(void* data, DWORD n) {
  get(data, n, 1, YDB_TC_CHAR);
  return m_good != FALSE;
}

Gen_ExStream& Gen_ExStream::writeArray(const void* data, DWORD n, DWORD typeCode) {
  // n counts elements, not bytes: 10 elements of a 4-byte code make 40 bytes.
  return put(data, n, ydbTypeCodeSize(typeCode), typeCode);
}

Gen_ExStream& Gen_ExStream::readArray(void* data, DWORD n, DWORD typeCode) {
  return get(data, n, ydbTypeCodeSize(typeCode), typeCode);
}

DWORD Gen_ExStream::bytesLeft() {
  const DWORD length = getLength();
  const DWORD at = tell();
  // A position beyond the end gives 0; the plain subtraction would wrap to a huge unsigned number.
  return length > at ? length - at : 0;
}
