/*
 * Passes identity calls on to a target that can be withdrawn at any moment. The four methods go
 * through forward and interface queries through targetInterface; both first take a counted copy
 * under the lock and make the call with the lock released, so a revoke affects later calls and not
 * the running one.
 */
#include "base/st/symacc/facade/sy_ident_link.h"

#include "co/trace/com_frame.h"

void SyIdentLink::link(IMC_Ident* pTarget) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_pTarget = pTarget;
}

// The count is raised before the lock is released, so link cannot swap the pointer between reading
// and counting it.
CComPtr<IMC_Ident> SyIdentLink::target() {
  std::lock_guard<std::mutex> lock(m_lock);
  return CComPtr<IMC_Ident>(m_pTarget);
}

HRESULT SyIdentLink::targetInterface(REFIID riid, void** ppv) {
  CComPtr<IMC_Ident> held = target();
  return held ? held->QueryInterface(riid, ppv) : E_NOINTERFACE;
}

template <class Call>
HRESULT SyIdentLink::forward(const char* function, Call&& call) {
  return comFrame(this, {.function = function, .guardMemory = false, .resultRequired = false}, [&]() -> HRESULT {
    CComPtr<IMC_Ident> held = target();
    return held ? call(*held) : RPC_E_DISCONNECTED;
  });
}

STDMETHODIMP SyIdentLink::getName(LPSTR* pszName) {
  return forward("SyIdentLink::getName", [&](IMC_Ident& held) { return held.getName(pszName); });
}

STDMETHODIMP SyIdentLink::getID(GUID* pObjId) {
  return forward("SyIdentLink::getID", [&](IMC_Ident& held) { return held.getID(pObjId); });
}

STDMETHODIMP SyIdentLink::getTypeName(LPSTR* pszName) {
  return forward("SyIdentLink::getTypeName", [&](IMC_Ident& held) { return held.getTypeName(pszName); });
}

STDMETHODIMP SyIdentLink::getTypeId(GUID* pTypeId) {
  return forward("SyIdentLink::getTypeId", [&](IMC_Ident& held) { return held.getTypeId(pTypeId); });
}
