// The high-priority process-data accessors: CHighPrioPZDAcc and its three kinds, one per way
// of reaching a drive (CHighPrioPZDTODrvAcc: the drive of a technology object;
// CHighPrioPZDSdTOAcc: two variables of the object, control word and main setpoint, whose
// addresses the engine sets; CHighPrioPZDSdDvAcc: opens and closes its connection, writes
// nothing). Each opens the high-priority connection of its kind's type when it is set up and
// closes it when it is shut down.
//
// The writes of the drive kinds go through the drive variable service, which is not part of
// the system yet: their writePZD answers E_NOTIMPL with kHpRetWriteUnavailable.
//
// Thread rules: as CHighPrioSymAcc, in the apartment of a process-data thread.
#pragma once

#include "base/st/symacc/sy_addr_descr.h"
#include "base/st/symhpacc/hp_sym_acc.h"
#include "co/settings/ctordtor_tracer.h"
#include "co/trace/context_holder.h"
#include "hostif/high_prio.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

inline constexpr DWORD kHpRetNotSupportedHere = 0xBE040009;  // the kind does not offer the operation
inline constexpr DWORD kHpRetPZDNotOnline = 0xBE060018;      // written while not online
inline constexpr DWORD kHpRetWriteUnavailable = 0xBE040009;  // the drive variable service is missing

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
  // The write of a kind whose writes need the drive variable service: not online, else the
  // kind's addresses missing (kHpRetNoAddress), else the service missing.
  HRESULT writeThroughDriveService(const char* function, DWORD* pdwRet, bool addressesMissing = false);

 private:
  CComPtr<IUnknown> m_spIOnlServ;
  CCoCtorDtorTracer m_tracer;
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
  SyAddrDescr m_stw;
  SyAddrDescr m_hsw;
  bool m_addressesSet = false;
};
