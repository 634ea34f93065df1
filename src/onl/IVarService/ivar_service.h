// IVarService: the thin layer of the drive back-end (IVarSymAccess) over the host's drive
// variable service IVar (hostif/drive_var.h). Each operation fetches the host object's
// IJ6Online for the calling thread from a shared holder, asks it for IVar and makes exactly one
// IVar call; E_FAIL when either interface cannot be had. The VARIANTs are the caller's: this
// layer passes them on (request items, service data, index, value and result lists) and
// interprets none.
//
// Construction binds the host object: without IJ6Online, or when it cannot be registered in the
// global interface table, the layer is unusable and its status is 0xBE090018 (not online),
// which creators read before use.
//
// Threads: one thread at a time; the host interface crosses apartments only through the
// holder's global-interface-table cookie, fetched anew for each call.
#pragma once

#include "co/com/co_ifcookie.h"
#include "hostif/cj_server.h"
#include "hostif/drive_var.h"
#include "hostif/online.h"
#include "platform/com_ptr.h"
#include "platform/types.h"
#include "platform/variant.h"

class IVarService {
 public:
  static constexpr DWORD kStatusNotOnline = 0xBE090018;

  explicit IVarService(IUnknown* hostObject);
  virtual ~IVarService();
  IVarService(const IVarService&) = delete;
  IVarService& operator=(const IVarService&) = delete;

  bool isUsable() const { return m_usable; }
  DWORD getStatus() const { return m_status; }

  // IVar read: values, result codes and qualities of the request items.
  HRESULT ReadVar(const VARIANT& addresses, VARIANT* serviceData, VARIANT* values, VARIANT* results,
                  VARIANT* qualities);
  // IVar write, exclusive write and write with extended errors of one value per item.
  HRESULT WriteVar(const VARIANT& addresses, VARIANT* serviceData, const VARIANT& values, VARIANT* results);
  HRESULT WriteVarExcl(const VARIANT& addresses, VARIANT* serviceData, const VARIANT& values, VARIANT* results);
  HRESULT WriteVarExt(const VARIANT& addresses, VARIANT* serviceData, const VARIANT& values, VARIANT* results,
                      VARIANT* extendedErrors);
  // IVar asynchronous write; the service reports its end to callback.
  HRESULT WriteVarAsync(const VARIANT& addresses, VARIANT* serviceData, const VARIANT& indices, const VARIANT& values,
                        IUnknown* callback, DWORD* jobId, VARIANT* results);
  // A read job created and started in one step (cyclic at `period` milliseconds, or the
  // event read), delivering to callback.
  HRESULT ReadVarCyclic(const VARIANT& addresses, VARIANT* serviceData, const VARIANT& indices, DWORD period,
                        IUnknown* callback, DWORD* jobId, VARIANT* results);
  // A cyclic read job created, not started.
  HRESULT ReadVarCyclicCreate(const VARIANT& addresses, VARIANT* serviceData, const VARIANT& indices, DWORD period,
                              DWORD* jobId, VARIANT* results);
  HRESULT ReadVarCyclicStart(IUnknown* callback, DWORD jobId);
  // E_INVALIDARG when the job is already gone.
  HRESULT CancelReadVarCyclic(DWORD jobId);
  // The host object's IJ6Online for the calling thread (null when none).
  CComPtr<IJ6Online> getOnlineIf();
  // The host's collection-job server, fetched anew: *dwRet the fetch's result; E_FAIL (traced)
  // when the device does not hand it out or it lacks IMC_CollectionJobSymAcc.
  HRESULT getCJServer(CComPtr<IMC_CollectionJobSymAcc>& server, DWORD* dwRet);

  // target := an array of vt with the bounds of the one-dimensional array `source`, every
  // element `fill`. E_FAIL for a source that is no array (the target untouched).
  static HRESULT prepareVariantArray(const VARIANT& source, VARIANT& target, VARTYPE vt, const VARIANT& fill);

 private:
  CComPtr<IVar> getIVar();
  // The deadband (VT_R4 0.0) and update-rate (VT_I4 period) arrays of a cyclic read, one
  // element per request item; a failure when the address list is no array.
  static HRESULT cyclicArrays(const VARIANT& addresses, DWORD period, VARIANT& deadbands, VARIANT& rates);

  bool m_usable = true;
  DWORD m_status = 0;
  CCoIfHolderPtr<IJ6Online> m_online;
};
