// CBoIdentImpl: the identity of an instance-side object, answering the host's IMC_Ident (name,
// object id, type name and type id) and IMC_InternalIdent (initial name, online switch,
// project changes). Every part of an instance that answers IMC_Ident shares one identity: the
// object id, the context and the object state are virtual bases. The name is not stored: it
// is asked from the project each time.
//
// The class stays abstract; the COM object that derives from it supplies IUnknown.
// Threads: the type identity and the initial name are set while the object is initialised;
// afterwards the methods only read them and the object state is atomic per call.
#pragma once

#include <optional>

#include "base/str/string.h"
#include "bo/boframe/glob_state_manager.h"
#include "bo/boframe/obj_id_holder.h"
#include "bo/boframe/type_ident.h"
#include "co/trace/context_holder.h"
#include "co/trace/trace.h"
#include "hostif/ident.h"
#include "platform/com_ptr.h"
#include "platform/types.h"

// enableOnline's answer where the object does not support it.
inline constexpr DWORD IDENT_RET_NOT_SUPPORTED = 0xBE130009;

class CBoIdentImpl : public IMC_Ident,
                     public IMC_InternalIdent,
                     public virtual CObjIdHolder,
                     public virtual CContextHolder,
                     public virtual CGlobStateManager {
 public:
  // IMC_Ident
  STDMETHOD(getName)(LPSTR* pszName) override;
  STDMETHOD(getID)(GUID* pObjId) override;
  STDMETHOD(getTypeName)(LPSTR* pszName) override;
  STDMETHOD(getTypeId)(GUID* pTypeId) override;

  virtual ~CBoIdentImpl() = default;

  // Project-information hooks of prjInfoChanged (kinds 1 to 3); they do nothing here.
  virtual void onPrjInfoChanged1() {}
  virtual void onLinkDeleted() {}
  virtual void onObjLogAddrChanged() {}

  // IMC_InternalIdent
  STDMETHOD(getInitObjName)(LPSTR* pszName) override;
  STDMETHOD(enableOnline)(BOOL bEnable, DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD* pdwRet) override;
  STDMETHOD(prjInfoChanged)(DWORD dwKind) override;
  STDMETHOD(flashOnline)(DWORD dwValue1, DWORD dwValue2, DWORD dwValue3) override;

  // The object's name in the project; "" when the project cannot tell it (traced).
  String getObjectName() const;

  // Compares a versioned type name with the object's type: < 0 when the given version is
  // lower, > 0 when it is higher, 0 when equal or when the object has no type yet.
  int compareTypeVersion(const char* versionedName) const;

  void setInitObjName(const String& name) { m_initObjName = name; }
  // The identity of the object's type (null: none), replacing the previous one.
  void setTypeIdent(CBoTypeIdentImpl* pTypeIdent) { m_spTypeIdent = pTypeIdent; }
  CBoTypeIdentImpl* typeIdent() const { return m_spTypeIdent; }

 protected:
  CBoIdentImpl() = default;

 private:
  // The method frame's gate of the identity questions: the type identity when the question
  // needs one ("no valid type-pointer"), then action GA_Use ("state error"), each refused with
  // E_FAIL; GA_Use is reported after a successful answer only.
  struct Gate {
    bool needsType = false;
    std::optional<HRESULT> admit(CBoIdentImpl& ident, TraceCtx& ctx, DWORD* result) const;
    HRESULT end(CBoIdentImpl& ident, HRESULT hr) const;
  };

  String m_initObjName;
  CComPtr<CBoTypeIdentImpl> m_spTypeIdent;
};
