// IMC_OnlineXMLExImport: the export of a technology-object instance's online data to a file
// and its import back, both as jobs that report their end to the callback.
//
// Called on the thread that holds the interface.
#pragma once

#include "hostif/process_progress.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

struct DECLSPEC_NOVTABLE IMC_OnlineXMLExImport : IUnknown {
  // dwArg1 and dwArg2 go to the job unchanged.
  STDMETHOD(importOnlineData)(const char* pszFile, DWORD dwArg1, DWORD dwArg2, IMC_ProcessProgress* pICB,
                              DWORD* pdwRet) PURE;
  STDMETHOD(exportOnlineData)(const char* pszFile, DWORD dwArg1, DWORD dwArg2, IMC_ProcessProgress* pICB,
                              DWORD* pdwRet) PURE;

 protected:
  ~IMC_OnlineXMLExImport() = default;
};
QVX_DECLARE_UUID(IMC_OnlineXMLExImport, "2E1A0BEF-A9EA-48E3-80DD-FE01DD35C72D");
