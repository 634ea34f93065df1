// The device side as the objects meet it: IMC_OnlineInit binds an object to the device's
// online service, and IJ6Online is that service: variable access in the device's runtime
// database, the cyclic read jobs and the requests on the configuration's transaction buffer;
// it hands out the online runtime-database service (IJ6YDBService, hostif/ydb.h) by
// QueryInterface. The method set is ours: the least that
// the online back-end and the configuration stream of the system need. It also hands out the
// host's collection-job server (getCJServerIf).
//
// Items travel as J6VarItem: the 10-byte online address of the variable (big-endian, syntax
// 0xA1: byte 1 transport type, bytes 2-3 size in bytes, bytes 4-5 object number, bytes 6-9
// address word), its value as raw little-endian bytes (the first `size` bytes of eight) and the
// device's answer for the item (0 done, else the device's code, e.g. 0x30 access refused).
//
// Threads: called on the thread that holds the interface.
#pragma once

#include "hostif/version_stamp.h"
#include "platform/apartment_proxy.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

struct J6VarItem {
  BYTE address[10];
  BYTE reserved[2];
  BYTE value[8];
  DWORD result;
};
static_assert(sizeof(J6VarItem) == 24);

// Syntax byte of the online address of a variable.
inline constexpr BYTE J6_ADDR_SYNTAX_VAR = 0xA1;
// Requests on the configuration data in the device's transaction buffer.
inline constexpr DWORD J6_CFGDATA_ACTIVATE = 1;
inline constexpr DWORD J6_CFGDATA_CLEAN = 2;

struct DECLSPEC_NOVTABLE IJ6Online : IUnknown {
  // Reads (writes) the items in order; each item gets its own answer. *pdwRet: the answer of
  // the first item that failed, 0 when all were done. A malformed address refuses the whole
  // call with E_INVALIDARG before any item is touched.
  STDMETHOD(readVariables)(DWORD count, J6VarItem* items, DWORD* pdwRet) PURE;
  STDMETHOD(writeVariables)(DWORD count, J6VarItem* items, DWORD* pdwRet) PURE;
  // Writes as writeVariables and reports the end to pCallback (IJ6OnlineCallback) with the
  // caller's client value and the item's position of total. *pdwRet: 0 when the write was
  // taken (its result goes to the callback).
  STDMETHOD(writeVariablesAsynch)(DWORD count, J6VarItem* items, IUnknown* pCallback, DWORD client, DWORD position,
                                  DWORD total, DWORD* pdwRet) PURE;
  // Starts the cyclic read job `jobID` over the items (inside the collection job `cjID`, 0 for
  // a job of its own); every cycle the device reports the values to pSink
  // (IReadVarAsyncCallback::OnDataChanged, the job identifier as client handle). *pdwRet: 0, or
  // the device's code (0x0C job id taken, 0x0D no such collection job).
  STDMETHOD(startCyclicRead)(DWORD jobID, DWORD cjID, DWORD cycle, DWORD mode, DWORD count, const J6VarItem* items,
                             IUnknown* pSink, DWORD* pdwRet) PURE;
  // A collection job for cyclic reads of one cycle: the existing one (*pbNew FALSE) or a new
  // one (*pbNew TRUE).
  STDMETHOD(openCollectionJob)(DWORD cycle, DWORD mode, DWORD* pCJ, BOOL* pbNew, DWORD* pdwRet) PURE;
  // Ends a cyclic read job. *pCJ: its collection job (0 when none); *pRemaining: the jobs left
  // in that collection job. *pdwRet: 0, or 0x0D when the device has no such job.
  STDMETHOD(stopCyclicRead)(DWORD jobID, DWORD* pCJ, DWORD* pRemaining, DWORD* pdwRet) PURE;
  // Ends a collection job with the jobs left in it: 0, or 0x0D when there is none.
  STDMETHOD(endCollectionJob)(DWORD cjID, DWORD* pdwRet) PURE;
  // CFGDATA_ACTIVATE / CFGDATA_CLEAN on the configuration of the technology object `toNumber`:
  // 0, or the device's code.
  STDMETHOD(requestCfgData)(WORD toNumber, DWORD request, DWORD* pdwRet) PURE;
  // The host's collection-job server (IMC_CollectionJobSymAcc, hostif/cj_server.h), with a
  // reference: *pdwRet 0, or the host's code when it offers none (*ppServer null).
  STDMETHOD(getCJServerIf)(IUnknown** ppServer, DWORD* pdwRet) PURE;

 protected:
  ~IJ6Online() = default;
};
QVX_DECLARE_UUID(IJ6Online, "6F6654FE-8A85-4ED1-8BD7-5C19F39DE04C");
// A worker thread's jobs reach the device through the object's holder: the calls run on the
// thread that bound the service.
class CJ6OnlineProxy final : public platform::ApartmentProxy<IJ6Online> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(readVariables)(DWORD count, J6VarItem* items, DWORD* pdwRet) override {
    return call(&IJ6Online::readVariables, count, items, pdwRet);
  }
  STDMETHOD(writeVariables)(DWORD count, J6VarItem* items, DWORD* pdwRet) override {
    return call(&IJ6Online::writeVariables, count, items, pdwRet);
  }
  STDMETHOD(writeVariablesAsynch)(DWORD count, J6VarItem* items, IUnknown* pCallback, DWORD client, DWORD position,
                                  DWORD total, DWORD* pdwRet) override {
    return call(&IJ6Online::writeVariablesAsynch, count, items, pCallback, client, position, total, pdwRet);
  }
  STDMETHOD(startCyclicRead)(DWORD jobID, DWORD cjID, DWORD cycle, DWORD mode, DWORD count, const J6VarItem* items,
                             IUnknown* pSink, DWORD* pdwRet) override {
    return call(&IJ6Online::startCyclicRead, jobID, cjID, cycle, mode, count, items, pSink, pdwRet);
  }
  STDMETHOD(openCollectionJob)(DWORD cycle, DWORD mode, DWORD* pCJ, BOOL* pbNew, DWORD* pdwRet) override {
    return call(&IJ6Online::openCollectionJob, cycle, mode, pCJ, pbNew, pdwRet);
  }
  STDMETHOD(stopCyclicRead)(DWORD jobID, DWORD* pCJ, DWORD* pRemaining, DWORD* pdwRet) override {
    return call(&IJ6Online::stopCyclicRead, jobID, pCJ, pRemaining, pdwRet);
  }
  STDMETHOD(endCollectionJob)(DWORD cjID, DWORD* pdwRet) override {
    return call(&IJ6Online::endCollectionJob, cjID, pdwRet);
  }
  STDMETHOD(requestCfgData)(WORD toNumber, DWORD request, DWORD* pdwRet) override {
    return call(&IJ6Online::requestCfgData, toNumber, request, pdwRet);
  }
  STDMETHOD(getCJServerIf)(IUnknown** ppServer, DWORD* pdwRet) override {
    return call(&IJ6Online::getCJServerIf, ppServer, pdwRet);
  }
};
QVX_APARTMENT_PROXY(IJ6Online, CJ6OnlineProxy);

// The caller's callback of an asynchronous write: the end of one item's write.
struct DECLSPEC_NOVTABLE IJ6OnlineCallback : IUnknown {
  STDMETHOD(writeFinished)(DWORD client, DWORD position, DWORD total, DWORD result) PURE;

 protected:
  ~IJ6OnlineCallback() = default;
};
QVX_DECLARE_UUID(IJ6OnlineCallback, "3B9C2E71-5D4A-4F08-9E63-A1C7B52D8F04");

struct DECLSPEC_NOVTABLE IMC_OnlineInit : IUnknown {
  // Binds (non-null pOnline) or unbinds the online service; mode bit 0 first removes the
  // object's asynchronous value services.
  STDMETHOD(setOnlineInterface)(DWORD protect, IUnknown* pOnline, DWORD mode, DWORD* pdwRet) PURE;
  // The bound online service, with a reference.
  STDMETHOD(getOnlineInterface)(DWORD protect, IUnknown** ppOnline, DWORD* pdwRet) PURE;

 protected:
  ~IMC_OnlineInit() = default;
};
QVX_DECLARE_UUID(IMC_OnlineInit, "770A6DB0-6C3C-11D3-A0B4-0050046A30E4");
class COnlineInitProxy final : public platform::ApartmentProxy<IMC_OnlineInit> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(setOnlineInterface)(DWORD protect, IUnknown* pOnline, DWORD mode, DWORD* pdwRet) override {
    return call(&IMC_OnlineInit::setOnlineInterface, protect, pOnline, mode, pdwRet);
  }
  STDMETHOD(getOnlineInterface)(DWORD protect, IUnknown** ppOnline, DWORD* pdwRet) override {
    return call(&IMC_OnlineInit::getOnlineInterface, protect, ppOnline, pdwRet);
  }
};
QVX_APARTMENT_PROXY(IMC_OnlineInit, COnlineInitProxy);
