// BoImplementationBase: the common implementation of a technology-object type object below
// its COM class. It joins the type-side frame (CBOFrameType) with the configuration type
// (CBoConfigType), the alarm configuration type (CBoAlmConfigType), the connector properties
// (CBoConTypeBase) and the symbol access of the type, binds them to the type data part
// (BaseObjectType), answers IMC_TypeInfo (the version's files) and IMC_TypeDataFile (two
// sections of the type description as streams), and makes plain instance objects.
//
// Results: host methods answer an HRESULT and the frame result in `ret`; traces use
// "Type(%s): " with the type name.
//
// Threads: apartment model; the host's thread only, nothing is locked.
#pragma once

#include <memory>

#include "base/st/symacc/facade/sy_access_base.h"
#include "bo/alc/alarm_config_type.h"
#include "bo/bfcfg/bo_config_type.h"
#include "bo/cn/con_type_base.h"
#include "bo/boframe/frame/frame_type.h"
#include "bo/tobase/base_object_type.h"
#include "co/settings/ctordtor_tracer.h"
#include "hostif/type_info.h"
#include "platform/com_object.h"

class BoImplementationBase : public CBOFrameType,
                             public CBoConTypeBase,
                             public SymbolTypeAccessBase,
                             public CBoConfigType,
                             public CBoAlmConfigType,
                             public IMC_TypeInfo,
                             public IMC_TypeDataFile {
 public:
  // typeData: the type data part (null: none), owned by the frame from here on.
  BoImplementationBase(std::unique_ptr<BaseObjectType> typeData, const String& typeName, const GUID& typeId);
  ~BoImplementationBase() override;

  // The frame's final construction, then the alarm types of the type data; E_FAIL without
  // type data even when the frame succeeded.
  HRESULT FinalConstruct();
  // The frame's final release: frees the type data's loaded parts and the type data.
  void FinalRelease();

  // The type data as a BaseObjectType; null without one (or of another class).
  BaseObjectType* getBOBaseType() const;

  // A plain instance object (CComObject<CBOInstance>); object null on failure.
  void internalCreateInstance(CComPtr<IUnknown>& object, IBOFrameInstInit*& init) override;

  // IMC_TypeInfo.
  STDMETHOD(getDataFileInfo)(DWORD* pdwCount, TypeDataFileInfo** ppInfo, DWORD* pdwRet) override;
  STDMETHOD(getResFileInfo)(BSTR* pbstrName, DWORD* pdwRet) override;
  // IMC_TypeDataFile.
  STDMETHOD(getUnitInterfStream)(DWORD dwToken, IStream** ppStream, DWORD* pdwRet) override;
  STDMETHOD(getCfgInterfStream)(DWORD dwToken, IStream** ppStream, DWORD* pdwRet) override;

 protected:
  // An instance object of class Instance, made and finally constructed; a failed final
  // construction destroys it again (object null).
  template <class Instance>
  static void makeInstanceObject(CComPtr<IUnknown>& object, IBOFrameInstInit*& init) {
    object.Release();
    init = nullptr;
    CComObject<Instance>* made = nullptr;
    if (FAILED(CComObject<Instance>::CreateInstance(&made))) return;
    object = made->GetUnknown();
    init = made;
  }

  const CContextHolder* contextHolder() const override { return this; }

 private:
  BoImplementationBase(BaseObjectType* data, std::unique_ptr<BaseObjectType>&& typeData, const String& typeName,
                       const GUID& typeId);
  // The frame of the two stream methods.
  template <class Copy>
  HRESULT interfStream(const char* fn, DWORD token, IStream** ppStream, DWORD* pdwRet, const char* failText, Copy copy);
  // The file map's entry as a BSTR; null when the entry is empty.
  BSTR fileEntry(DWORD key) const;

  CCoCtorDtorTracer m_tracer{"BoImplementationBase"};
};
