// CBOFrameType: the type-side frame of every technology-object type object. It joins the
// shared type object (identity, project handle) and the symbol-table container with the type
// data part (CBOFrameBaseType), which it owns from its final construction to its final
// release, and answers IMC_Instantiate (creation of instances), IMC_ConfigurationType (the
// type's configurations and groups, loaded once on first use), IMC_RtTypeIdent and
// IMC_InternalBOType (runtime id, proxy type id, signature, build number). The type class of a
// version supplies the COM map and internalCreateInstance.
//
// Results: host methods answer an HRESULT and the framework result in `ret` (frame codes
// widened with 0xBE130000). Traces use "Type(%s): " with the type name.
//
// Threads: type objects live in the host's single-threaded apartment; nothing is locked.
#pragma once

#include <memory>

#include "base/st/symacc/table/sy_stab_cont.h"
#include "base/str/string.h"
#include "bo/boframe/shared_base_type.h"
#include "bo/boframe/frame/frame_base_inst.h"
#include "bo/boframe/frame/frame_base_type.h"
#include "co/trace/context_holder.h"
#include "hostif/context.h"
#include "hostif/ident.h"
#include "hostif/shadow.h"
#include "hostif/type_config.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/types.h"

class CBOFrameType;

// What createObject needs of a new instance object beyond its IUnknown.
class IBOFrameInstInit {
 public:
  // Binds type, object id, data part (now the object's) and context; false on failure.
  virtual bool initInstance(CBOFrameType* type, const GUID& objectId, std::unique_ptr<CBOFrameBaseInst> data,
                            IMC_Context* context) = 0;

 protected:
  ~IBOFrameInstInit() = default;
};

// Frame results of the type's host methods.
inline constexpr DWORD kRetTypeProtection = 0xBE130010;
inline constexpr DWORD kRetCreateFailed = 0xBE130016;
inline constexpr DWORD kRetTypeInternal = 0xBE13FFFF;
inline constexpr DWORD kRetNoBuildNumber = 0xBE130005;

class CBOFrameType : public CComObjectRootEx<CComSingleThreadModel>,
                     public virtual CSharedBaseObjectType,
                     public virtual SyStabCont,
                     public virtual CContextHolder,
                     public IMC_Instantiate,
                     public IMC_ConfigurationType,
                     public IMC_RtTypeIdent,
                     public IMC_InternalBOType {
 public:
  // The sequel-access operations answer this.
  static constexpr LONG kNotSupported = 9;

  // typeData: the type data part (null: none); destroyed by FinalRelease or with the frame.
  CBOFrameType(std::unique_ptr<CBOFrameBaseType> typeData, const String& typeName, const GUID& typeId);
  ~CBOFrameType() override;

  HRESULT FinalConstruct();
  void FinalRelease();

  virtual LONG loadSequelAccessExtraData(DWORD arg);
  virtual LONG cleanSequelAccessExtraData();
  virtual LONG addSequelAccessUnit(DWORD a1, DWORD a2, DWORD a3, DWORD a4);
  virtual LONG saveSequalAccessExtraData();
  const DWORD* getVersionConstant() const override { return m_pVersionConstant; }
  void setVersionConstant(const DWORD* constant) { m_pVersionConstant = constant; }
  // A new instance COM object (one reference in object) and its initialisation part, valid
  // while the object lives; object null on failure.
  virtual void internalCreateInstance(CComPtr<IUnknown>& object, IBOFrameInstInit*& init) = 0;

  // SyStabCont.
  bool reloadSymbolData(LONG index) override;
  bool callReloadSymbolData(LONG index) override;

  String getTypeName() const { return typeName(); }
  // The project handle with one reference, or null without holder.
  CComPtr<IUnknown> getProjectHdl();
  // Whether the project declares uploads for this type ("BI_UPLOAD_SUPPORTED" is "YES").
  bool supportsUpload();
  CBOFrameBaseType* getBOFrameBaseType() const { return m_pBOFrameBaseType.get(); }

  // IMC_Instantiate.
  STDMETHOD(createObject)(GUID objID, DWORD dwProtect, IMC_Context* pContext, IMC_Ident** ppIdent,
                          DWORD* pdwRet) override;
  // IMC_ConfigurationType.
  STDMETHOD(getCfgDefaultConfiguration)(ConfigurationDsc* pDsc, DWORD* pdwRet) override;
  STDMETHOD(getCfgConfigurations)(DWORD* pdwCount, ConfigurationDsc** ppDsc, DWORD* pdwRet) override;
  STDMETHOD(getCfgConfigurationDsc)(DWORD dwCfg, ConfigurationDsc* pDsc, DWORD* pdwRet) override;
  STDMETHOD(getCfgConfigurationGroups)(DWORD* pdwCount, ConfigurationDsc** ppDsc, DWORD* pdwRet) override;
  STDMETHOD(getCfgGroupConfigurationsDsc)(DWORD dwGroup, DWORD* pdwCount, ConfigurationDsc** ppDsc,
                                          DWORD* pdwRet) override;
  STDMETHOD(checkCfgPrecondition)(DWORD dwCfg, DWORD* pdwResult, DWORD* pdwRet) override;
  STDMETHOD(checkCfgExclusion)(DWORD dwCfg, DWORD* pdwResult, DWORD* pdwRet) override;
  STDMETHOD(getCfgConstConfiguration)(DWORD* pdwResult, DWORD* pdwRet) override;
  // IMC_RtTypeIdent.
  STDMETHOD(getRuntimeID)(QVX_VersionStamp* pId) override;
  // IMC_InternalBOType.
  STDMETHOD(getProxyTypeID)(QVX_VersionStamp* pId) override;
  STDMETHOD(getTypeSignature)(BYTE* pSignature, DWORD* pdwRet) override;
  STDMETHOD(getBuildNumber)(DWORD* pdwNumber, DWORD* pdwRet) override;

 protected:
  void traceType(int level, int line, const char* function, const char* format, ...) const;

 private:
  // The configuration tables are loaded (data flags 0xD) unless present; false after tracing.
  bool ensureCfgLoaded(const char* function);
  // The record of one configuration; a missing description is an empty text and its code in
  // ret (warning "Configuration 0x%08X not found").
  HRESULT describeOne(DWORD cfg, ConfigurationDsc& dsc, DWORD& ret, const char* function);
  // One record with a CoTaskMem copy of text; false when the copy failed.
  static bool fillDsc(ConfigurationDsc& dsc, DWORD id, const String& text);
  // Fills a new record array for ids; describe answers the text of one id and a code.
  template <class Describe>
  HRESULT describeList(const std::list<ULONG>& ids, DWORD* pdwCount, ConfigurationDsc** ppDsc, DWORD* pdwRet,
                       const char* function, const char* failText, Describe describe);

  const DWORD* m_pVersionConstant = nullptr;
  std::unique_ptr<CBOFrameBaseType> m_pBOFrameBaseType;
  LONG m_uploadSupported = -1;
};
