// CTOInstance: one temperature controller placed in a project, as the host holds it (through
// IMC_Ident). Nearly everything comes from the instance class CBOInstance and the frame
// instance below it; this class adds the parent link to the object's device with its section
// "ParentInfo" in the object data, the switch online through that device, the runtime error
// decoding (passed on to the type's CBoErrorDecode), the project comparison's support and the
// technology-object job thread CTOThread.
//
// Files: life, interface map, error decoding and parent here and in to_instance.cpp; save,
// load, the parent link's checks and the online switch in to_instance_persist.cpp; the
// comparison support in to_instance_compare.cpp.
//
// The interface map is the instance's whole lookup order: own entries, then the instance
// class's rows (BO_INSTANCE_COM_MAP_ROWS: its own, the frame instance's, the aggregated
// extension and OEM inner objects), then one more interface of the OEM inner object. The rows
// are listed, not chained, so that the map keeps this order.
//
// Results of the parent, persistence and online operations carry component 0x06
// (0xBE06xxxx) where they are widened; the parent helper's own codes (18, 19, 1) are bare.
//
// Threads: the host's apartment; the job thread's workers reach the instance through it.
#pragma once

#include "bo/alm/error_decode.h"
#include "bo/bo/bo_instance.h"
#include "bo/bo/to_thread.h"
#include "co/cbthread/co_cbthread_owner.h"
#include "co/settings/ctordtor_tracer.h"
#include "hostif/compare_support.h"
#include "hostif/error_decode.h"
#include "hostif/parent.h"
#include "hostif/symbol_access.h"
#include "platform/com_object.h"
#include "platform/types.h"

class PersistProgress;
struct IMC_ProjectNavigate;
struct TraceCtx;

// The component part of the instance object's results (component 0x06).
inline constexpr DWORD kTOComponentPart = 0x060000;
// Result words of the instance object.
inline constexpr DWORD kRetTOProtection = 0xBE060010;
inline constexpr DWORD kRetTOState = 0xBE06000E;
inline constexpr DWORD kRetTOWriteParent = 0xBE060015;
inline constexpr DWORD kRetTOReadParent = 0xBE06001B;
inline constexpr DWORD kRetTOComponent = 0xBE060000;
// Bare codes.
inline constexpr DWORD kTOInternal = 0xFFFF;
inline constexpr DWORD kTONotSupported = 0x09;
inline constexpr DWORD kTOState = 0x0E;
inline constexpr DWORD kTOProtection = 0x10;
inline constexpr DWORD kTONotOnline = 0x18;
// Load/save flags of the instance object.
inline constexpr DWORD kLsSaveForUse = 0x1;
inline constexpr DWORD kLsLoadModifies = 0x2;
inline constexpr DWORD kLsParentOptional = 0x4;
inline constexpr DWORD kLsKeepParentLink = 0x8;
// The object's section holding its parent link.
inline constexpr char kSectParentInfo[] = "ParentInfo";
// The interface answered by the OEM inner object after the others.
inline constexpr IID g_iidOemLast = platform::makeGuid("C8D7E4A5-D664-4D41-AE60-E30205CE81BD");

class CTOInstance : public CBOInstance,
                    public IMC_ParentInfo,
                    public IMC_InternalParent,
                    public IMC_RTErrorDecode,
                    public IMC_InternalCompareSupport {
 public:
  BEGIN_COM_MAP(CTOInstance)
    COM_INTERFACE_ENTRY(IMC_ObjectOnline)
    COM_INTERFACE_ENTRY(IMC_ParentInfo)
    COM_INTERFACE_ENTRY(IMC_InternalParent)
    COM_INTERFACE_ENTRY(IMC_AlarmConfig)
    COM_INTERFACE_ENTRY(IMC_RTErrorDecode)
    COM_INTERFACE_ENTRY(IMC_InternalCompareSupport)
    BO_INSTANCE_COM_MAP_ROWS
    COM_INTERFACE_ENTRY_AGGREGATE(g_iidOemLast, m_spIInnerUnkOEM.p)
  END_COM_MAP()
  // The object's identity is this map's first row, also towards the aggregated inner objects.
  IUnknown* GetControllingUnknown() override { return GetUnknown(); }

  CTOInstance();
  ~CTOInstance() override;
  CTOInstance(const CTOInstance&) = delete;
  CTOInstance& operator=(const CTOInstance&) = delete;

  // Every object job of the instance runs with the technology-object thread class.
  CBOThread* getBOThreadPtr() override { return m_toThread.get(); }
  // The connections drop deleted links, then the parent link follows its link.
  void onLinkDeleted() override;
  // The parent link (kNoLink: none).
  DWORD getParentLink() const { return m_parentLink; }

  // ---- IMC_PersistObject: save and load add the section "ParentInfo" ----
  STDMETHOD(saveObjectData)(IStorage* pStg, DWORD dwMode, IMC_ProcessProgress* pICB, DWORD dwProtect,
                            DWORD* pdwRet) override;
  STDMETHOD(loadObjectData)(IStorage* pStg, DWORD dwMode, IMC_ProcessProgress* pICB, DWORD dwProtect,
                            DWORD* pdwRet) override;
  // ---- IMC_InternalIdent: online through the device ----
  STDMETHOD(enableOnline)(BOOL bEnable, DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD* pdwRet) override;
  // ---- IMC_ParentInfo ----
  STDMETHOD(getParent)(GUID* pParentID, BOOL* pbHasParent) override;
  // ---- IMC_InternalParent ----
  STDMETHOD(setParent)(DWORD dwLinkID, DWORD dwProtect, DWORD* pdwRet) override;
  STDMETHOD(resetParent)(DWORD dwProtect, DWORD* pdwRet) override;
  // ---- IMC_RTErrorDecode: passed on to the type's decoder ----
  STDMETHOD(getErrorText)(DWORD dwMsgID, DWORD dwKind, VARIANT vParams, BSTR* pbstrText, DWORD* pdwRet) override;
  STDMETHOD(getMsgIDList)(DWORD* pdwCount, DWORD** ppIDs, DWORD* pdwRet) override;
  STDMETHOD(getRawText)(DWORD dwMsgID, BSTR* pbstrText, DWORD* pdwRet) override;
  STDMETHOD(getRawTextByLangExt)(DWORD dwMsgID, BSTR bstrLang, BSTR* pbstrText, DWORD* pdwRet) override;
  STDMETHOD(getRawTextByLangExt)(DWORD dwCount, const DWORD* pIDs, BSTR bstrLang, BSTR** ppTexts,
                                 DWORD* pdwRet) override;
  STDMETHOD(getMsgClass)(DWORD dwMsgID, DWORD* pdwClass, DWORD* pdwRet) override;
  // ---- IMC_InternalCompareSupport ----
  STDMETHOD(getSpecificCmpStamp)(DWORD dwInput, GUID* pStamp1, GUID* pStamp2, DWORD* pdwRet) override;
  STDMETHOD(getVersionEntries)(DWORD* pdwCount, ESVersionEntry** ppEntries, DWORD* pdwRet) override;
  STDMETHOD(getSpecificCmpStampByObjID)(GUID objIdent, GUID* pStamp1, GUID* pStamp2, DWORD* pdwRet) override;

 private:
  // The decoder of the instance's own type object, or null.
  CBoErrorDecode* typeDecoder() const;
  // Whether the host reports the object loaded to the device (both PmStateFlags bits 0x2 and
  // 0x4); a failed query is traced and counts as not loaded.
  bool loadedToDevice(TraceCtx& ctx);
  // Both comparison-stamp methods, named fn.
  HRESULT specificCmpStamp(const char* fn, GUID* pStamp1, GUID* pStamp2, DWORD* pdwRet);
  // setParent and resetParent after the pointer test: token, state, the helper's work.
  void changeParent(const char* fn, bool set, DWORD linkId, DWORD token, DWORD& ret);
  // Save and load after the progress set-up and the pointer tests.
  using PersistSteps = HRESULT (CTOInstance::*)(TraceCtx&, IStorage*, DWORD, PersistProgress&, DWORD, DWORD&);
  // The frame of save and load: progress entities, null storage, then the steps.
  HRESULT persistFrame(const char* fn, const char* name, IStorage* pStg, DWORD dwMode, IMC_ProcessProgress* pICB,
                       DWORD dwProtect, DWORD* pdwRet, PersistSteps steps);
  HRESULT saveSteps(TraceCtx& ctx, IStorage* storage, DWORD flags, PersistProgress& progress, DWORD token,
                    DWORD& ret);
  HRESULT loadSteps(TraceCtx& ctx, IStorage* storage, DWORD flags, PersistProgress& progress, DWORD token,
                    DWORD& ret);
  // The section "ParentInfo": written (0 or kRetTOWriteParent) or read into the parent link
  // (0 or kRetTOReadParent; missing tells whether the section was not there).
  DWORD writeParentInfo(IStorage* storage);
  DWORD readParentInfo(IStorage* storage, bool& missing);
  // The loaded parent link checked with the link service: 0 (changed: whether a deleted link
  // was dropped) or the widened code.
  DWORD checkLoadedParent(TraceCtx& ctx, DWORD token, bool& changed);
  // enableOnline's way to the device's online interface: true when it was stored (ret 0, or
  // kTOInternal when it did not come back); false with the bare code in ret otherwise.
  bool goOnlineThroughDevice(TraceCtx& ctx, DWORD& ret);
  // The device: the object at the other end of the parent link, else the super object.
  bool findDevice(TraceCtx& ctx, IMC_ProjectNavigate* nav, GUID& device, DWORD& ret);

  CCoCtorDtorTracer m_tracer{"CTOInstance"};
  DWORD m_parentLink = 0;  // the null link identifier: no parent
  // Shared with the running job's thread: the instance's end tells the job to end, never waits.
  CCoCbThreadOwner<CTOThread> m_toThread{this, this};
};
