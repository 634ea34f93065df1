// The type class of one controller version: binds the version's generated type data
// (createTypeBase over *pFileMap) to the common type object CTOType, names the version's type
// and type GUID, registers the class under its CLSID from its registry script, makes the
// version's instance objects (class Instance) and hands out the version constant. Its
// CComObject wrapper is what the object map creates; like every object of the component it
// holds a module lock for its life, and it refuses aggregation.
//
// The interface map answers IMC_TObjectType first, then CTOType's map.
//
// Threads: apartment model; the host creates and calls it on its own thread.
#pragma once

#include "bo/bo/bo_module.h"
#include "bo/bo/clsids.h"
#include "bo/bo/to_tem_files.h"
#include "bo/bo/to_type.h"
#include "gen/tem/tem_types.h"
#include "platform/com_module.h"
#include "platform/com_object.h"

// Bit 0 of a version constant: the version has activation (its version kind 64 is acted on).
inline constexpr DWORD kVersionHasActivation = 0x1;

// The version constant of the type class registered under *pclsid: 0 unless named below.
template <const CLSID* pclsid>
inline constexpr DWORD g_toVersionConstant = 0;
template <>
inline constexpr DWORD g_toVersionConstant<&CLSID_CTOHeatLoop_V3_1_Type> = kVersionHasActivation;
template <>
inline constexpr DWORD g_toVersionConstant<&CLSID_CTOHeatLoop_V3_2_Type> = kVersionHasActivation;

template <CreateTypeBaseFn createTypeBase, class Instance, const TOTemFileMap* pFileMap, const char* kTypeName,
          const GUID* pTypeId, const CLSID* pclsid, const char* registryScript>
class CToTypeTemplate : public CComCoClass<CToTypeTemplate<createTypeBase, Instance, pFileMap, kTypeName, pTypeId,
                                                           pclsid, registryScript>,
                                           pclsid>,
                        public CTOType {
 public:
  DECLARE_NOT_AGGREGATABLE(CToTypeTemplate)
  BEGIN_COM_MAP(CToTypeTemplate)
    COM_INTERFACE_ENTRY(IMC_TObjectType)
    COM_INTERFACE_ENTRY_CHAIN(CTOType)
  END_COM_MAP()

  // The object map's registration hook: applies the version's registry script.
  static HRESULT UpdateRegistry(BOOL bRegister) {
    return boModule().UpdateRegistryFromScript(registryScript, bRegister);
  }

  // A new instance object of the version (object holds its one reference), or null when it
  // cannot be made or its final construction fails (then it is gone again).
  void internalCreateInstance(CComPtr<IUnknown>& object, IBOFrameInstInit*& init) override {
    makeInstanceObject<Instance>(object, init);
  }

 protected:
  CToTypeTemplate() : CTOType(createTypeBase(*pFileMap), String(kTypeName), *pTypeId) {
    setVersionConstant(&g_toVersionConstant<pclsid>);
  }
  ~CToTypeTemplate() override = default;
};
