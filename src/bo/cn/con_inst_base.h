// CBoConInstBase: the connection side of an instance object. It keeps a pointer to the
// instance's connection container (the instance data part, set by the frame's initInstance)
// and saves, loads and tidies the connections with the object data. The container holds no
// connections yet, so saving and loading have nothing to move.
//
// It is also the instance's face of IMC_ConnectorNav, IMC_Connect and IMC_InternalConnect, and
// shares the instance's object base chain as a virtual base, so a connector call sees and moves
// the same object state as every other interface. The listing of the own connectors and their
// properties is answered from the type's connector table: null pointer -> E_POINTER with
// nothing written; no container -> kRetNoContainer with S_OK; the object state must allow
// GA_Use (else kRetState with S_OK); the work, then the action. The connection map and the
// connection rules are not built yet: the connection targets, canConnect, connect, disconnect,
// connectInternal and checkConnections refuse null pointers and otherwise answer E_NOTIMPL.
// The most derived COM object answers the IUnknown methods.
//
// Thread rules: the owning instance's.
#pragma once

#include <optional>

#include "bo/cn/con_containers.h"
#include "bo/sharedbo/shared_base_object.h"
#include "co/trace/com_frame.h"
#include "hostif/connect.h"
#include "platform/storage.h"
#include "platform/types.h"

class CBoConInstBase : public IMC_ConnectorNav,
                       public IMC_Connect,
                       public IMC_InternalConnect,
                       public virtual CSharedBaseObject {
 public:
  // Codes of save and load.
  static constexpr DWORD kWriteError = 21;
  static constexpr DWORD kReadError = 27;
  // The load mode bit that keeps connections whose links are gone.
  static constexpr DWORD kModeKeepLinks = 0x8;
  // Result words of the connector interfaces: no container (or no array), refused state.
  static constexpr DWORD kRetNoContainer = 0xBE13FFFF;
  static constexpr DWORD kRetState = 0xBE13000E;

  CBoConInstBase() = default;
  ~CBoConInstBase() override = default;
  CBoConInstBase(const CBoConInstBase&) = delete;
  CBoConInstBase& operator=(const CBoConInstBase&) = delete;

  // The instance's connection container (not owned; null: none).
  void setConInstCont(CBoConInstCont* cont) { m_pConInstCont = cont; }
  CBoConInstCont* getConInstCont() const { return m_pConInstCont; }

  // Writes the connections into the object data: 0 or a code.
  virtual DWORD save(IStorage* storage, DWORD mode);
  // Reads the connections from the object data: 0 or a code.
  virtual DWORD load(IStorage* storage, DWORD mode);
  // Drops connections whose link was deleted.
  void onLinkDeleted() override {}

  // ---- IMC_ConnectorNav ----
  STDMETHOD(getConnectorCount)(DWORD* pdwCount, DWORD* pdwRet) override;
  STDMETHOD(getConnectorIDList)(DWORD* pdwCount, ESConID** ppIDs, DWORD* pdwRet) override;
  STDMETHOD(getConnectorPropsByID)(ESConID id, ESConProps* pProps, DWORD* pdwRet) override;
  STDMETHOD(getConnectorPropsList)(DWORD* pdwCount, ESConProps** ppProps, DWORD* pdwRet) override;
  STDMETHOD(getTargetConnectorIDList)(ESConID id, DWORD* pdwCount, ESConID** ppIDs, DWORD* pdwRet) override;
  // ---- IMC_Connect ----
  STDMETHOD(canConnect)(ESConID source, ESConID destination, DWORD* pdwRet) override;
  STDMETHOD(connect)(ESConID source, ESConID destination, DWORD* pdwRet) override;
  STDMETHOD(disconnect)(ESConID source, ESConID destination, DWORD* pdwRet) override;
  // ---- IMC_InternalConnect ----
  STDMETHOD(connectInternal)(ESConID own, DWORD linkID, USHORT otherConnectorId, DWORD dwProtect,
                             DWORD* pdwRet) override;
  STDMETHOD(checkConnections)(DWORD dwProtect, IMC_PmObjectAccessor* pAccessor, IUnknown* pCaller,
                              DWORD* pdwRet) override;

 private:
  // The object checks of the listing methods (comFrame<Gate>): the result starts as startValue;
  // no connection container: kRetNoContainer, state refused: kRetState, both with S_OK. The
  // work performs the action itself.
  struct Gate {
    DWORD startValue = 0;
    std::optional<HRESULT> admit(CBoConInstBase& base, TraceCtx& ctx, DWORD* result) const;
  };

  CBoConInstCont* m_pConInstCont = nullptr;
};
