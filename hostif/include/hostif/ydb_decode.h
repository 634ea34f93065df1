// IMC_YDBDecode: the interface through which the online back-ends and the host's online
// services reach the callback thread of a value job (runtime data to decode, the start, update
// and deletion of a job). Its one implementation is the thread's sink CSyAsyncCallBack, which
// is free-threaded: any thread may call it, and every call only posts to the thread.
//
// The host's collection-job server reaches a collection job's thread through it too
// (hostif/cj_server.h). Every method answers S_OK or E_POINTER / E_FAIL; the result word is 0, or
// 0xBE04FFFF when the job's thread cannot be reached.
#pragma once

#include "hostif/cj_entry.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

struct DECLSPEC_NOVTABLE IMC_YDBDecode : IUnknown {
  // Runtime data of job jobID to decode; pYDB may be null (the back-end then has it already).
  STDMETHOD(decodeYDB)(DWORD jobID, IUnknown* pYDB, DWORD* pdwRet) PURE;
  // The job ended at the device; the second word is not used.
  STDMETHOD(deleteJob)(DWORD jobID, DWORD dwUnused, DWORD* pdwRet) PURE;
  // A new description of the job (the caller keeps its request entries).
  STDMETHOD(updateJob)(DWORD jobID, CJEntry entry, DWORD* pdwRet) PURE;
  // Starts the job's service with the period in milliseconds, in collection job cjID.
  STDMETHOD(startService)(DWORD millisec, DWORD flags, DWORD jobID, DWORD cjID, DWORD* pdwRet) PURE;

 protected:
  ~IMC_YDBDecode() = default;
};
QVX_DECLARE_UUID(IMC_YDBDecode, "35AE730D-8FC9-4A6E-B588-61FA37A725FD");
