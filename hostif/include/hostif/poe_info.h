// The host's information about the program units of a project's sources: the source line a
// program unit starts at (IMC_POEInfo).
//
// Called on the thread that holds the interface.
#pragma once

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

// What the host tells about one program unit. The host's record is 16 bytes with 32-bit text
// pointers; here the texts are pointer-wide. The receiver frees both texts (CoTaskMemFree).
struct ESPOEInfo {
  LONG startLine;
  char* sourceName;
  DWORD reserved;
  char* languageName;
};

struct DECLSPEC_NOVTABLE IMC_POEInfo : IUnknown {
  // The start line of the named unit in info; *pdwRet 0 when the host knows the unit.
  STDMETHOD(getStartLineOfPOE)(const char* pszName, ESPOEInfo* info, DWORD* pdwRet) PURE;

 protected:
  ~IMC_POEInfo() = default;
};
QVX_DECLARE_UUID(IMC_POEInfo, "C7BD6EC1-60E5-43F4-A305-E12AF4D5FE4F");
