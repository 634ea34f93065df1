// CBoConInstBase: the connection side of an instance object. It keeps a pointer to the
// instance's connection container (the instance data part, set by the frame's initInstance),
// saves and loads the connections as the section "connections" of the object data, and drops
// connections whose link the host deleted.
//
// It is also the instance's face of IMC_ConnectorNav, IMC_Connect and IMC_InternalConnect, and
// shares the instance's object base chain as a virtual base, so a connector call sees and moves
// the same object state as every other interface. Every method goes through the one frame (Gate):
// null pointer -> E_POINTER with nothing written; the result word's start value; no container ->
// kRetNoContainer with S_OK (checkConnections answers 0xFFFF at its end instead); a refused
// protection token -> kRetProtection; the object state must allow the method's action (GA_Use
// for reading and the check, GA_Modify for connect, disconnect and connectInternal), else
// kRetState with S_OK; the work, then the action, whatever the work's result. The container's
// short codes come back with the component bits 0xBE130000. The most derived COM object answers
// the IUnknown methods.
//
// Thread rules: the owning instance's.
#pragma once

#include <optional>

#include "bo/boframe/glob_state.h"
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
  // The section of the connections in the object data.
  static constexpr const char* kSectConnections = "connections";
  // Result words of the connector interfaces: no container (or no array), refused state,
  // refused protection token; the component bits of the container's short codes.
  static constexpr DWORD kRetNoContainer = 0xBE13FFFF;
  static constexpr DWORD kRetState = 0xBE13000E;
  static constexpr DWORD kRetProtection = 0xBE130010;
  static constexpr DWORD kComponentBits = 0xBE130000;

  CBoConInstBase() = default;
  ~CBoConInstBase() override = default;
  CBoConInstBase(const CBoConInstBase&) = delete;
  CBoConInstBase& operator=(const CBoConInstBase&) = delete;

  // The instance's connection container (not owned; null: none).
  void setConInstCont(CBoConInstCont* cont) { m_pConInstCont = cont; }
  CBoConInstCont* getConInstCont() const { return m_pConInstCont; }

  // Writes the section "connections" (created when missing): 0, kConWriteError or kConInternal.
  virtual DWORD save(IStorage* storage, DWORD mode);
  // Reads the section "connections" with the load flags (kConLoadRepair, kConLoadKeepLinks):
  // 0, the container's code, kConReadError or kConInternal. Without kConLoadKeepLinks the
  // connections whose link is gone are dropped afterwards (the object then counts as modified).
  virtual DWORD load(IStorage* storage, DWORD mode);
  // Drops connections whose link was deleted; the object counts as modified when any went.
  void onLinkDeleted() override;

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
  // The object checks (comFrame<Gate>): the result starts as startValue; no connection
  // container (when needsContainer): kRetNoContainer; a token that is neither acceptedToken nor
  // alsoAccepted (when checkToken): kRetProtection; the state refusing `action`: kRetState; each
  // with S_OK. The work performs the action itself.
  struct Gate {
    DWORD startValue = 0;
    GlobAction action = GA_Use;
    bool needsContainer = true;
    bool checkToken = false;
    DWORD token = 0;
    DWORD acceptedToken = 0;
    DWORD alsoAccepted = 0;
    std::optional<HRESULT> admit(CBoConInstBase& base, TraceCtx& ctx, DWORD* result) const;
  };
  // A container code with the component bits (0 and full codes pass).
  static DWORD widen(DWORD code);
  // Drops the connections whose link is gone; moves the state when any went.
  DWORD dropGoneConnections();
  // The body of checkConnections after the frame's checks.
  DWORD runCheck(IMC_PmObjectAccessor* accessor, IUnknown* caller);

  CBoConInstCont* m_pConInstCont = nullptr;
};
