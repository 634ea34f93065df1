// OnlVarServices: the online back-end through which the engine reads and writes variables on
// the device. The engine sits below the back-ends (target ivarservice implements this one over
// the device runtime's debug services, SymAccess), so it declares what it calls here and gets a
// back-end per request from the instance (ISyInstanceAccess::createOnlVarServices).
//
// A request of several variables is built over calls curr = 1 .. currLast, one variable each,
// and sent at the call with curr = currLast. pRet is the back-end's result (0 or 0xBE09xxxx, the
// low 16 bits the device's cause: 0x30 a failed service or an element not accessed, 0x61 a
// refused service); the answer is an HRESULT, S_OK when the call itself ran.
//
// Thread rules: one object per request, on the caller's thread.
#pragma once

#include "base/st/symacc/sy_addr_descr.h"
#include "base/st/symacc/sy_mc_var_variant.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

class OnlVarServices {
 public:
  virtual ~OnlVarServices() = default;

  // Reads one variable: values gives the items to read (their type codes and offsets); at the
  // last call it holds the decoded items of every variable of the request, in request order.
  // qualities and valuesOut (may be null) are the drive-parameter back-end's; others only
  // initialise them.
  virtual HRESULT getSynchValOnline(const SyAddrDescr& addr, MCVarVariantList& values, DWORD* pRet, DWORD curr,
                                    DWORD currLast, VARIANT* qualities, VARIANT* valuesOut) = 0;
  // Writes one variable's items. results, textCount and texts (may be null) receive what the
  // back-end reports per variable (qualities, extended error texts in task memory).
  virtual HRESULT setSynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet, DWORD curr,
                                    DWORD currLast, VARIANT* results, DWORD* textCount, LPSTR** texts,
                                    IUnknown* display) = 0;
  // As setSynchValOnline, with the device's exclusive (high-priority) access.
  virtual HRESULT setSynchValOnlineExcl(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet,
                                        DWORD curr, DWORD currLast, VARIANT* results, DWORD* textCount, LPSTR** texts,
                                        IUnknown* display) = 0;

  // Asynchronous reads and writes belong to the value jobs; a back-end without them answers
  // E_NOTIMPL and leaves pRet alone.
  // Adds one variable to a cyclic read of the period; jobID (may be null) receives the job.
  virtual HRESULT getASynchValOnlineCreate(const SyAddrDescr& /*addr*/, MCVarVariantList& /*values*/,
                                           DWORD /*period*/, DWORD /*flags*/, DWORD* /*jobID*/, DWORD /*curr*/,
                                           DWORD /*currLast*/, DWORD* /*pRet*/) {
    return E_NOTIMPL;
  }
  // Writes one variable without waiting; the end is reported with the caller's client value.
  virtual HRESULT setASynchValOnline(const SyAddrDescr& /*addr*/, const MCVarVariantList& /*values*/,
                                     DWORD /*client*/, DWORD* /*jobID*/, DWORD* /*pRet*/, DWORD /*curr*/,
                                     DWORD /*currLast*/) {
    return E_NOTIMPL;
  }

 protected:
  OnlVarServices() = default;
  OnlVarServices(const OnlVarServices&) = default;
  OnlVarServices& operator=(const OnlVarServices&) = default;
};
