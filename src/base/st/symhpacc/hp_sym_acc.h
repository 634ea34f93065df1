// CHighPrioSymAcc: the high-priority symbol accessor. It writes one variable of a technology
// object on the device, as often as the host asks, with the exclusive write of the debug-service
// back-end (SymAccess) over the object's online service, whose high-priority connection it
// opens when it is set up and closes when it is shut down.
//
// Calling order: setOnlineAccess (the hosting thread, message 1034), setVarAccess (the engine,
// once), writeValue (the host, any number of times), shutDown (the thread, message 1035).
// The set-up methods take the object-protection token and refuse any other value.
//
// Thread rules: single-threaded apartment; created, called and destroyed on its thread, which
// hands its IMC_HighPrioSymAcc to other apartments through the global interface table.
#pragma once

#include <memory>
#include <optional>

#include "base/st/symacc/table/sy_addr_descr.h"
#include "co/settings/ctordtor_tracer.h"
#include "co/trace/context_holder.h"
#include "co/trace/trace.h"
#include "hostif/high_prio.h"
#include "hostif/protection.h"
#include "onl/IVarService/sym_access.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

// Result words of the high-priority accessors.
inline constexpr DWORD kHpRetProtection = 0xBE130010;     // a token other than the framework's
inline constexpr DWORD kHpRetNotSupported = 0xBE130009;   // a second variable, an array, a wrong count
inline constexpr DWORD kHpRetNotOnlineSetup = 0xBE130018; // set up without online service
inline constexpr DWORD kHpRetNoContext = 0xBE13FFFF;      // set up without IMC_Context
inline constexpr DWORD kHpRetBadAddress = 0xBE13003C;     // an address kind outside 0 to 6
inline constexpr DWORD kHpRetNotOnline = 0xBE040018;      // written while not online
inline constexpr DWORD kHpRetNoAddress = 0xBE04003C;      // written before its address was set
inline constexpr DWORD kHpRetFailed = 0xBE04FFFF;         // value conversion failed, no back-end

// The method frame's gate of the accessors' set-up methods: a token other than the framework's
// is refused, traced "protection error", with kHpRetProtection where the method has a result word.
struct HpProtectionGate {
  DWORD token = 0;

  template <class Object>
  std::optional<HRESULT> admit(Object& /*accessor*/, TraceCtx& ctx, DWORD* result) const {
    if (token == ESProtectObject) return std::nullopt;
    traceAt(ctx, TRACE_ERROR, __LINE__, "protection error");
    if (result != nullptr) *result = kHpRetProtection;
    return S_OK;
  }
};

class CHighPrioSymAcc : public CComObjectRootEx<CComSingleThreadModel>,
                        public CContextHolder,
                        public IMC_HighPrioSymAcc,
                        public IMC_HighPrioSymAccInit {
 public:
  // The connection type of a symbol accessor.
  static constexpr DWORD kConTypePG = 1;

  BEGIN_COM_MAP(CHighPrioSymAcc)
    COM_INTERFACE_ENTRY(IMC_HighPrioSymAcc)
    COM_INTERFACE_ENTRY(IMC_HighPrioSymAccInit)
  END_COM_MAP()

  CHighPrioSymAcc();
  ~CHighPrioSymAcc() override;

  // ---- IMC_HighPrioSymAcc: the value must have the VARIANT type setVarAccess was given.
  STDMETHOD(writeValue)(VARIANT value, DWORD* pdwRet) override;
  // ---- IMC_HighPrioSymAccInit
  STDMETHOD(setOnlineAccess)(DWORD token, IUnknown* pOnline, DWORD dwUnused, IUnknown* pContext,
                             DWORD* pdwRet) override;
  STDMETHOD(setVarAccess)(DWORD token, ESVarAddress address, VARIANT value, DWORD* pdwRet) override;
  STDMETHOD(shutDown)(DWORD token) override;

 private:
  // The descriptor from the TIS record by its kind; false (and the result) for an unknown kind.
  bool fillDescriptor(TraceCtx& ctx, const ESTisAddress& record, DWORD& result);

  bool m_addressSet = false;
  SyAddrDescr m_addr;
  VARIANT m_valueType;
  CCoCtorDtorTracer m_tracer{"CHighPrioSymAcc"};
  CComPtr<IUnknown> m_spIOnlServ;
  std::unique_ptr<SymAccess> m_backEnd;
};
