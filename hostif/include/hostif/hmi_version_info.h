// IMC_HMIVersionInfo: the version an operator panel compares with the one it was configured
// against, one record per object part.
//
// Called on the thread that holds the interface.
#pragma once

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

// Marker byte of an HMI version record.
inline constexpr BYTE kHMIVersionMarker = 0xA1;

// One HMI version record (24 bytes, little-endian; no pointers, so the host's layout).
struct ESHMIVersionInfo {
  GUID stampId;    // the stamp's GUID
  WORD major;      // its counters
  WORD minor;
  SHORT logAddr;   // second number of the object's logical address
  BYTE marker;     // kHMIVersionMarker
  BYTE reserved;
};
static_assert(sizeof(ESHMIVersionInfo) == 24);

struct DECLSPEC_NOVTABLE IMC_HMIVersionInfo : IUnknown {
  // The records are a CoTaskMem array, the caller's.
  STDMETHOD(getHMIVersionInfo)(DWORD* pdwCount, ESHMIVersionInfo** ppInfo, DWORD* pdwRet) PURE;

 protected:
  ~IMC_HMIVersionInfo() = default;
};
QVX_DECLARE_UUID(IMC_HMIVersionInfo, "3A2DF364-125E-40CB-B323-DB9162693A2B");
