// The high-priority process-data accessors: CHighPrioPZDAcc and its three kinds, one per way
// of reaching a drive (CHighPrioPZDTODrvAcc: the drive of a technology object;
// CHighPrioPZDSdTOAcc: two variables of the object, control word and main setpoint, whose
// addresses the engine sets; CHighPrioPZDSdDvAcc: opens and closes its connection, writes
// nothing). Each opens the high-priority connection of its kind's type when it is set up and
// closes it when it is shut down.
//
// The writes of the drive kinds go through the drive variable service (IVarSymAccess, one per
// write on the online service): the drive's process-data block (CHighPrioPZDTODrvAcc), or the
// two variables in one exclusive write (CHighPrioPZDSdTOAcc). Each write traces its times
// since the previous write.
//
// Thread rules: as CHighPrioSymAcc, in the apartment of a process-data thread.
#pragma once

#include "base/st/symacc/table/sy_addr_descr.h"
#include "co/trace/trace.h"
#include "base/st/symhpacc/hp_sym_acc.h"
#include "co/settings/ctordtor_tracer.h"
#include "co/trace/context_holder.h"
#include "hostif/high_prio.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

inline constexpr DWORD kHpRetNotSupportedHere = 0xBE040009;  // the kind does not offer the operation
inline constexpr DWORD kHpRetPZDNotOnline = 0xBE060018;      // written while not online

class CHighPrioPZDAcc : public CComObjectRootEx<CComSingleThreadModel>,
                        public CContextHolder,
                        public IMC_HighPrioPZDAcc,
                        public IMC_HighPrioPZDAccInit {
 public:
  BEGIN_COM_MAP(CHighPrioPZDAcc)
    COM_INTERFACE_ENTRY(IMC_HighPrioPZDAcc)
    COM_INTERFACE_ENTRY(IMC_HighPrioPZDAccInit)
  END_COM_MAP()

  explicit CHighPrioPZDAcc(const char* className) : m_tracer(className) {}

  // ---- IMC_HighPrioPZDAcc: the base kind writes nothing (kHpRetNotSupportedHere).
  STDMETHOD(writePZD)(ESPZDData data, DWORD* pdwRet) override;
  // ---- IMC_HighPrioPZDAccInit
  STDMETHOD(setOnlineAccess)(DWORD token, IUnknown* pOnline, DWORD dwUnused, IUnknown* pContext,
                             DWORD* pdwRet) override;
  // The base kind takes no addresses (kHpRetNotSupportedHere).
  STDMETHOD(setVarAccess)(DWORD token, DWORD count, BYTE* pAddresses, DWORD* pdwRet) override;
  STDMETHOD(shutDown)(DWORD token) override;

  // The connection type the kind asks for.
  virtual DWORD getConType() const = 0;

 protected:
  // The online service while set up; null otherwise.
  IUnknown* onlineService() const { return m_spIOnlServ; }
  // A write's start (traced with the time since the previous one; returned) and its end: the
  // write's HRESULT, traced as failed unless S_OK with result 0.
  DWORD beginWrite(TraceCtx& ctx);
  HRESULT endWrite(TraceCtx& ctx, DWORD started, HRESULT hr, DWORD* pdwRet);
  static HRESULT writeFailed(TraceCtx& ctx, HRESULT hr, const DWORD* pdwRet);

 private:
  CComPtr<IUnknown> m_spIOnlServ;
  CCoCtorDtorTracer m_tracer;
  DWORD m_lastWriteStart = 0;
};

class CHighPrioPZDTODrvAcc : public CHighPrioPZDAcc {
 public:
  CHighPrioPZDTODrvAcc() : CHighPrioPZDAcc("CHighPrioPZDTODrvAcc") {}
  DWORD getConType() const override { return 2; }
  STDMETHOD(writePZD)(ESPZDData data, DWORD* pdwRet) override;
};

class CHighPrioPZDSdDvAcc : public CHighPrioPZDAcc {
 public:
  CHighPrioPZDSdDvAcc() : CHighPrioPZDAcc("CHighPrioPZDSdDvAcc") {}
  DWORD getConType() const override { return 0; }
};

class CHighPrioPZDSdTOAcc : public CHighPrioPZDAcc {
 public:
  // The two variables, control word and main setpoint.
  static constexpr DWORD kAddressCount = 2;

  CHighPrioPZDSdTOAcc() : CHighPrioPZDAcc("CHighPrioPZDSdTOAcc") {}
  DWORD getConType() const override { return 1; }
  STDMETHOD(writePZD)(ESPZDData data, DWORD* pdwRet) override;
  STDMETHOD(setVarAccess)(DWORD token, DWORD count, BYTE* pAddresses, DWORD* pdwRet) override;

  bool addressesSet() const { return m_addressesSet; }
  const SyAddrDescr& controlWordAddress() const { return m_stw; }
  const SyAddrDescr& setpointAddress() const { return m_hsw; }

 private:
  // A value that gives no runtime items: S_OK, result 0xBE04FFFF unless a code is set.
  static HRESULT conversionFailed(TraceCtx& ctx, DWORD* pdwRet);

  SyAddrDescr m_stw;
  SyAddrDescr m_hsw;
  bool m_addressesSet = false;
};
