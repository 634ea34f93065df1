// SyIdentLink: the object's identity as its callback threads hold it. A thread keeps the
// identity for its whole life (the name lookups of its decodings), and a thread of a read lives
// as long as the read: were it to count the object, the read would keep its owner alive, and
// the owner's last release, which ends its reads, would never come. The link stands in for the
// object, holds it uncounted and is revoked by the object at its final release, before its
// destruction starts. A call through the link counts the object only while it runs; once
// revoked, the link answers every call "disconnected" and every other interface "none".
//
// Threads: the link has no free-threaded marshaler, so a thread's calls reach it, like the
// object's own, in the apartment that registered it; the object revokes it on the thread of its
// final release. The target is guarded by a lock held only to copy it.
#pragma once

#include <mutex>

#include "hostif/ident.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

class SyIdentLink : public CComObjectRootEx<CComMultiThreadModel>, public IMC_Ident {
 public:
  BEGIN_COM_MAP(SyIdentLink)
    COM_INTERFACE_ENTRY(IMC_Ident)
    // Every other interface is the target's, asked of it while the link holds it.
    ::platform::ComMapEntry{nullptr, [](void* object) -> IUnknown* { return static_cast<SyIdentLink*>(object); },
                            [](void* object, REFIID riid, void** ppv) -> HRESULT {
                              return static_cast<SyIdentLink*>(object)->targetInterface(riid, ppv);
                            }},
  END_COM_MAP()

  // The object's own identity, not counted: the object revokes it before it goes.
  void link(IMC_Ident* pTarget);
  void revoke() { link(nullptr); }

  STDMETHOD(getName)(LPSTR* pszName) override;
  STDMETHOD(getID)(GUID* pObjId) override;
  STDMETHOD(getTypeName)(LPSTR* pszName) override;
  STDMETHOD(getTypeId)(GUID* pTypeId) override;

 private:
  // The target, counted for the caller's call; null once revoked.
  CComPtr<IMC_Ident> target();
  HRESULT targetInterface(REFIID riid, void** ppv);
  // A method in the frame, run on the target, or RPC_E_DISCONNECTED once revoked.
  template <class Call>
  HRESULT forward(const char* function, Call&& call);

  std::mutex m_lock;
  IMC_Ident* m_pTarget = nullptr;  // guarded by m_lock; not counted
};
