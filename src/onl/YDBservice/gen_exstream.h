// Gen_ExStream: the typed serializer over a host runtime-database container (IJ6YDB). Every
// element goes to the container with its size and type code; the container keeps the device's
// byte order. The good flag only falls: once an operation failed every later one does nothing
// (targets stay unchanged) until attach starts again.
//
// Threads: one stream, one thread.
#pragma once

#include "base/fs/log_addr.h"
#include "hostif/version_stamp.h"
#include "hostif/ydb.h"
#include "platform/com_ptr.h"
#include "platform/types.h"

struct IStream;

class Gen_ExStream {
 public:
  explicit Gen_ExStream(IUnknown* container);
  virtual ~Gen_ExStream() = default;
  Gen_ExStream(const Gen_ExStream&) = delete;
  Gen_ExStream& operator=(const Gen_ExStream&) = delete;

  virtual Gen_ExStream& attach(IUnknown* container);

  virtual Gen_ExStream& operator<<(IStream* stream);
  virtual Gen_ExStream& operator<<(const QVX_VersionStamp& stamp);
  virtual Gen_ExStream& operator<<(LONGLONG value);
  virtual Gen_ExStream& operator<<(ULONGLONG value);
  virtual Gen_ExStream& operator<<(const CLogAddr& addr);
  virtual Gen_ExStream& operator<<(double value);
  virtual Gen_ExStream& operator<<(float value);
  virtual Gen_ExStream& operator<<(LONG value);
  virtual Gen_ExStream& operator<<(ULONG value);
  virtual Gen_ExStream& writeBool(BOOL value);
  virtual Gen_ExStream& operator<<(SHORT value);
  virtual Gen_ExStream& operator<<(USHORT value);
  virtual Gen_ExStream& operator<<(BYTE value);
  virtual Gen_ExStream& operator<<(char value);
  virtual Gen_ExStream& operator<<(signed char value);

  virtual Gen_ExStream& operator>>(IStream* stream);
  virtual Gen_ExStream& operator>>(QVX_VersionStamp& stamp);
  virtual Gen_ExStream& operator>>(LONGLONG& value);
  virtual Gen_ExStream& operator>>(ULONGLONG& value);
  virtual Gen_ExStream& operator>>(CLogAddr& addr);
  virtual Gen_ExStream& operator>>(double& value);
  virtual Gen_ExStream& operator>>(float& value);
  virtual Gen_ExStream& operator>>(LONG& value);
  virtual Gen_ExStream& operator>>(ULONG& value);
  // A truth value: all 32 bits of the target, 0 or the byte read.
  virtual Gen_ExStream& readBool(BOOL& value);
  virtual Gen_ExStream& operator>>(SHORT& value);
  virtual Gen_ExStream& operator>>(USHORT& value);
  virtual Gen_ExStream& operator>>(BYTE& value);
  virtual Gen_ExStream& operator>>(char& value);
  virtual Gen_ExStream& operator>>(signed char& value);

  bool good();
  // Clears the good flag: the reader found the data unusable.
  void setBad() { m_good = FALSE; }
  // Commits the container (its position goes back to the start).
  bool flush();
  DWORD getLength();
  DWORD tell();
  // Bytes behind the position: what a counted length read here may claim at most.
  DWORD bytesLeft();
  // Raw bytes, code 0.
  Gen_ExStream& writeBytes(const void* data, DWORD n);
  bool readBytes(void* data, DWORD n);
  Gen_ExStream& writeArray(const void* data, DWORD n, DWORD typeCode);
  Gen_ExStream& readArray(void* data, DWORD n, DWORD typeCode);

  IJ6YDB* container() const { return m_container; }

 private:
  Gen_ExStream& put(const void* data, DWORD count, DWORD size, DWORD typeCode);
  // Reads into target only when the container answered.
  Gen_ExStream& get(void* target, DWORD count, DWORD size, DWORD typeCode);
  template <class T>
  Gen_ExStream& putValue(const T& value, DWORD typeCode) {
    return put(&value, 1, sizeof(T), typeCode);
  }
  template <class T>
  Gen_ExStream& getValue(T& value, DWORD typeCode) {
    return get(&value, 1, sizeof(T), typeCode);
  }

  CComPtr<IJ6YDB> m_container;
  BOOL m_good = FALSE;
};

// The element size of a type code; 0 for unknown codes.
DWORD ydbTypeCodeSize(DWORD typeCode);
