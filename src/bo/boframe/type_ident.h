// CBoTypeIdentImpl: the identity of a technology-object type, answering the host's
// IMC_TypeIdent: the versioned type name ("TOTemperatureControllerType.3.2"), the name
// without its version and the type id. It also keeps the project-handle holder that the host
// hands the type, through which the type creates host objects.
//
// The class stays abstract; the COM object that derives from it supplies IUnknown.
// Threads: type objects live in the host's apartment; name and id are set by the frame type's
// constructor and read-only afterwards.
#pragma once

#include "base/str/string.h"
#include "hostif/host_objects.h"
#include "hostif/ident.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/types.h"

// The bare failure code of createInterfaceByCLSID.
inline constexpr DWORD TYPEIDENT_RET_FAILED = 0xFFFF;

class CBoTypeIdentImpl : public IMC_TypeIdent {
 public:
  // IMC_TypeIdent
  STDMETHOD(getName)(LPSTR* pszName) override;
  STDMETHOD(getVIDName)(LPSTR* pszName) override;
  STDMETHOD(getTypeId)(GUID* pTypeId) override;

  virtual ~CBoTypeIdentImpl() = default;

  // A host object of the class, created through the project handle; 0 and the object in
  // *ppUnk, else the host's result code or TYPEIDENT_RET_FAILED (*ppUnk null).
  DWORD createInterfaceByCLSID(const CLSID& clsid, IUnknown** ppUnk);

  // Compares a versioned type name with this type's: < 0 when the given version is lower,
  // > 0 when it is higher, 0 when both are equal.
  int compareTypeVersion(const char* versionedName) const;

  void setTypeName(const String& name) { m_typeName = name; }
  const String& typeName() const { return m_typeName; }
  void setTypeID(const GUID& typeID) { m_typeID = typeID; }
  const GUID& typeID() const { return m_typeID; }
  // The version constant of the type; null unless the type object has one (the frame type).
  virtual const DWORD* getVersionConstant() const { return nullptr; }
  // The holder of the project handle (null: none), replacing the previous one.
  void setPrjHdlHolder(IMC_ProjectHdlHolder* pHolder) { m_spPrjHdl = pHolder; }
  IMC_ProjectHdlHolder* prjHdlHolder() const { return m_spPrjHdl; }

 protected:
  CBoTypeIdentImpl();

 private:
  CComPtr<IMC_ProjectHdlHolder> m_spPrjHdl;
  String m_typeName;
  GUID m_typeID;
};
