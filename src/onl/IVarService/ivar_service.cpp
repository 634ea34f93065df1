/*
 * Forwards drive reads, writes and cyclic read jobs to the host's IVar, reached through the online
 * interface that the constructor puts into a holder. The cyclic reads first build a deadband array
 * and a rate array with the bounds of the address list and stop if that fails. A job made by
 * ReadVarCyclicCreate gets its callback from ReadVarCyclicStart and is addressed by its job ID
 * from then on, also for cancelling; ReadVarCyclic creates and starts in one call.
 */
#include "onl/IVarService/ivar_service.h"

#include "base/st/symacc/conv/sy_owned_variant.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "platform/hresult.h"
#include "platform/safearray.h"

namespace {

// The VARIANT of an optional argument the caller leaves out.
VARIANT missingArgument() {
  // COM marks an omitted optional argument by VT_ERROR with DISP_E_PARAMNOTFOUND; VT_EMPTY would
  // count as a value that was passed. The VARIANT owns nothing and needs no clearing.
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

}  // namespace

IVarService::IVarService(IUnknown* hostObject) {
  CComQIPtr<IJ6Online> online(hostObject);
  // A constructor has no result code, so the failure is kept in the two members. A null host
  // object ends here as well, because the query then gives a null interface.
  if (!online || !m_online.setInterface(online)) {
    m_usable = false;
    m_status = kStatusNotOnline;
  }
}

IVarService::~IVarService() { m_online.setInterface(nullptr); }

CComPtr<IJ6Online> IVarService::getOnlineIf() { return m_online.getInterface(); }

HRESULT IVarService::getCJServer(CComPtr<IMC_CollectionJobSymAcc>& server, DWORD* dwRet) {
  TraceCtx ctx(__FILE__, "IVarService::getCJServer");
  // Emptied first, so that a failure returns null and the QueryInterface below does not write over
  // a held reference.
  server.Release();
  CComPtr<IUnknown> host;
  DWORD ret = 0;
  CComPtr<IJ6Online> online = getOnlineIf();
  const HRESULT hr = online ? online->getCJServerIf(&host, &ret) : E_FAIL;
  // Written before the tests, so the caller gets the host's code on failure too. It is 0 when no
  // IJ6Online was available, so 0 alone does not mean success: the HRESULT must be tested.
  if (dwRet != nullptr) *dwRet = ret;
  if (FAILED(hr) || ret != 0 || !host) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Failed to call getCJServerIf");
    return E_FAIL;
  }
  if (FAILED(host->QueryInterface(uuidof<IMC_CollectionJobSymAcc>(), reinterpret_cast<void**>(&server)))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Failed to get interface IMC_CollectionJobSymAcc");
    return E_FAIL;
  }
  return S_OK;
}

// Querying a null online interface gives null again, so a lost host and a host without IVar look
// the same to the callers, which turn both into E_FAIL.
CComPtr<IVar> IVarService::getIVar() {
  CComPtr<IJ6Online> online = getOnlineIf();
  CComQIPtr<IVar> drive(online);
  return CComPtr<IVar>(drive.p);
}

HRESULT IVarService::ReadVar(const VARIANT& addresses, VARIANT* serviceData, VARIANT* values, VARIANT* results,
                             VARIANT* qualities) {
  CComPtr<IVar> drive = getIVar();
  if (!drive) return E_FAIL;
  return drive->Read(addresses, serviceData, 0, values, results, qualities);
}

HRESULT IVarService::WriteVar(const VARIANT& addresses, VARIANT* serviceData, const VARIANT& values,
                              VARIANT* results) {
  CComPtr<IVar> drive = getIVar();
  if (!drive) return E_FAIL;
  return drive->Write(addresses, serviceData, values, results, missingArgument());
}

HRESULT IVarService::WriteVarExcl(const VARIANT& addresses, VARIANT* serviceData, const VARIANT& values,
                                  VARIANT* results) {
  CComPtr<IVar> drive = getIVar();
  if (!drive) return E_FAIL;
  return drive->WriteExclusive(addresses, serviceData, values, results, missingArgument());
}

HRESULT IVarService::WriteVarExt(const VARIANT& addresses, VARIANT* serviceData, const VARIANT& values,
                                 VARIANT* results, VARIANT* extendedErrors) {
  CComPtr<IVar> drive = getIVar();
  if (!drive) return E_FAIL;
  return drive->WriteExtended(addresses, serviceData, values, results, extendedErrors);
}

HRESULT IVarService::WriteVarAsync(const VARIANT& addresses, VARIANT* serviceData, const VARIANT& indices,
                                   const VARIANT& values, IUnknown* callback, DWORD* jobId, VARIANT* results) {
  CComPtr<IVar> drive = getIVar();
  if (!drive) return E_FAIL;
  return drive->WriteAsync(addresses, serviceData, indices, values, callback, 0, jobId, results);
}

// Takes the bounds from the first dimension of source: lower 0 and upper 2 give three elements,
// and an upper below lower gives an empty vector. The target is replaced only once the new content
// is known. The type of fill is not checked, so it must hold a value of type vt.
HRESULT IVarService::prepareVariantArray(const VARIANT& source, VARIANT& target, VARTYPE vt, const VARIANT& fill) {
  TraceCtx ctx(__FILE__, "IVarService::prepareVariantArray");
  if (source.vt == VT_EMPTY) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "empty variant given!");
    return E_FAIL;
  }
  if ((source.vt & VT_ARRAY) == 0 || source.parray == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no variant array given!");
    return E_FAIL;
  }
  LONG lower = 0;
  LONG upper = 0;
  if (FAILED(SafeArrayGetLBound(source.parray, 1, &lower))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "could not get lower bound");
    return E_FAIL;
  }
  if (FAILED(SafeArrayGetUBound(source.parray, 1, &upper))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "could not get upper bound");
    return E_FAIL;
  }
  const ULONG count = upper >= lower ? static_cast<ULONG>(upper - lower + 1) : 0;
  SAFEARRAY* array = SafeArrayCreateVectorEx(vt, lower, count, nullptr);
  if (array == nullptr) {
    // The IVar call still goes out, with the argument missing.
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayCreateVectorEx");
    VariantClear(&target);
    target = missingArgument();
    return S_OK;
  }
  // The scalar members of a VARIANT share one address, so &fill.lVal also reaches fltVal;
  // SafeArrayPutElement reads as many bytes as the element type has. This works for plain scalars,
  // not for strings or interfaces, where the call expects the pointer itself.
  for (LONG i = lower; i <= upper; ++i) SafeArrayPutElement(array, &i, const_cast<LONG*>(&fill.lVal));
  VariantClear(&target);
  target.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
  target.parray = array;
  return S_OK;
}

HRESULT IVarService::cyclicArrays(const VARIANT& addresses, DWORD period, VARIANT& deadbands, VARIANT& rates) {
  VARIANT zero;
  VariantInit(&zero);
  zero.vt = VT_R4;
  zero.fltVal = 0.0f;
  VARIANT rate;
  VariantInit(&rate);
  rate.vt = VT_I4;
  rate.lVal = static_cast<LONG>(period);
  const HRESULT hr = prepareVariantArray(addresses, deadbands, VT_R4, zero);
  const HRESULT hrRates = prepareVariantArray(addresses, rates, VT_I4, rate);
  // A failed allocation does not show up here, since prepareVariantArray then answers S_OK with
  // the argument marked as omitted. Only an address list that is no usable array stops the read.
  return FAILED(hr) ? hr : hrRates;
}

HRESULT IVarService::ReadVarCyclic(const VARIANT& addresses, VARIANT* serviceData, const VARIANT& indices,
                                   DWORD period, IUnknown* callback, DWORD* jobId, VARIANT* results) {
  OwnedVariant deadbands;
  OwnedVariant rates;
  HRESULT hr = cyclicArrays(addresses, period, deadbands.get(), rates.get());
  if (FAILED(hr)) return hr;
  CComPtr<IVar> drive = getIVar();
  if (!drive) return E_FAIL;
  TraceCtx ctx(__FILE__, "IVarService::ReadVarCyclic");
  return guardCall(ctx, E_FAIL, [&] {
    // IVar hands back revised rates that this layer does not pass on; the local owner frees them
    // when the call is over.
    OwnedVariant revised;
    return drive->ReadCyclic(addresses, serviceData, indices, callback, 0, deadbands.get(), rates.get(),
                             &revised.get(), jobId, results, missingArgument());
  });
}

// Takes the same arrays as ReadVarCyclic but no callback, so the job has nowhere to deliver until
// ReadVarCyclicStart supplies one for the returned jobId.
HRESULT IVarService::ReadVarCyclicCreate(const VARIANT& addresses, VARIANT* serviceData, const VARIANT& indices,
                                         DWORD period, DWORD* jobId, VARIANT* results) {
  OwnedVariant deadbands;
  OwnedVariant rates;
  HRESULT hr = cyclicArrays(addresses, period, deadbands.get(), rates.get());
  if (FAILED(hr)) return hr;
  CComPtr<IVar> drive = getIVar();
  if (!drive) return E_FAIL;
  TraceCtx ctx(__FILE__, "IVarService::ReadVarCyclicCreate");
  return guardCall(ctx, E_FAIL, [&] {
    OwnedVariant revised;
    return drive->CreateCyclic(addresses, serviceData, indices, deadbands.get(), rates.get(), &revised.get(), jobId,
                               results, missingArgument());
  });
}

HRESULT IVarService::ReadVarCyclicStart(IUnknown* callback, DWORD jobId) {
  CComPtr<IVar> drive = getIVar();
  if (!drive) return E_FAIL;
  TraceCtx ctx(__FILE__, "IVarService::ReadVarCyclicStart");
  return guardCall(ctx, E_FAIL, [&] { return drive->StartCyclic(jobId, callback, 0); });
}

HRESULT IVarService::CancelReadVarCyclic(DWORD jobId) {
  CComPtr<IVar> drive = getIVar();
  if (!drive) return E_FAIL;
  return drive->CancelCyclic(jobId);
}
