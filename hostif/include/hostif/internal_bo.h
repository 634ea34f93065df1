// IMC_InternalBO: the I/O addresses a technology-object instance uses on its device, which the
// host checks against the device's address areas.
//
// The host's I/O data record is 52 bytes with two 32-bit pointers; here the pointers are
// 64-bit, which moves every field behind the name by 4 bytes and adds 4 bytes of padding
// before the exception array (64 bytes). The field order and widths are the host's.
//
// Called on the thread that holds the interface.
#pragma once

#include <cstddef>

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

// One named exception value of an I/O data record.
struct ESIOExceptionEntry {
  char* name;  // CoTaskMem text
  LONG value;
};

// One I/O address use. The name, every exception name and the exception array are CoTaskMem;
// the record's owner frees them.
struct ESIOData {
  char* name;
  LONG id;
  WORD firstAddress;
  WORD lastAddress;
  LONG dataType;
  WORD arrayCount;
  BYTE bit;
  BYTE zero;
  DWORD input;
  DWORD array;
  DWORD addressType;
  DWORD mode1;
  DWORD mode2;
  DWORD flags;
  DWORD exceptionCount;
  ESIOExceptionEntry* exceptions;
};
static_assert(offsetof(ESIOData, id) == 8 && offsetof(ESIOData, bit) == 22 && offsetof(ESIOData, input) == 24 &&
              offsetof(ESIOData, exceptionCount) == 48 && offsetof(ESIOData, exceptions) == 56);
static_assert(sizeof(ESIOData) == 64);

struct DECLSPEC_NOVTABLE IMC_InternalBO : IUnknown {
  // The records are a CoTaskMem array, the caller's with everything they point to.
  STDMETHOD(getUsedIOdata)(DWORD dwProtect, DWORD* pdwCount, ESIOData** ppData, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalBO() = default;
};
QVX_DECLARE_UUID(IMC_InternalBO, "7A4739B7-D061-41CA-8170-A56FB8D6A984");
