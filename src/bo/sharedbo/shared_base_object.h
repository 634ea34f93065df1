// CSharedBaseObject: the instance-side base that every engineered part of an instance has in
// common (frame instance, configuration, unit dimensions, alarm configuration, connections,
// symbol access). Each part inherits it virtually, so one instance object holds one shared base
// object: one identity, one object state, one host context, one online interface, one shadow
// container and one pair of aggregated inner objects of the host (the extension object and the
// framework's inner object CLSID_CCorviaOemObj).
//
// It brings the counted initialisation of the instance (nested callers share it), the saving
// and loading of the extension's data and of the module-version section "mod_ver", the
// reactions to the object state (notify the host, mark a shadow, shut down, enter the cache)
// and the object's consistency entries in the host's project database
// (shared_base_entries.cpp).
//
// The class stays abstract; the concrete COM class supplies IUnknown and
// GetControllingUnknown, routes the inner objects' interfaces to m_spIInnerUnkExt and
// m_spIInnerUnkOEM, and calls FinalConstruct and FinalRelease from its own.
// Threads: used on the host's thread; worker jobs reach it only through the object's own
// interfaces (download jobs adjust entries). Nothing here takes a lock; the initialisation
// count is a plain counter.
#pragma once

#include <vector>

#include "base/str/string.h"
#include "bo/boframe/ident_impl.h"
#include "bo/boframe/online_holder.h"
#include "bo/boframe/shadow_object_cont.h"
#include "bo/sharedbo/notificator.h"
#include "co/trace/context_holder.h"
#include "co/version_stamp.h"
#include "hostif/shadow.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/storage.h"
#include "platform/types.h"

// Frame result codes of the shared object's operations.
inline constexpr DWORD SHAREDBO_RET_OK = 0;
inline constexpr DWORD SHAREDBO_RET_INTERNAL = 0xFFFF;
inline constexpr DWORD SHAREDBO_RET_ENTRY_MISSING = 5;  // checkConsistencyEntry: no such entry
inline constexpr DWORD SHAREDBO_COMPONENT_PART = 0x130000;
// What loadESDataContents and saveESDataContents answer where the frame instance does not.
inline constexpr HRESULT SHAREDBO_ESDATA_NOT_IMPLEMENTED = 9;

// The entry for operator panels; the consistency check tolerates a difference in it.
inline constexpr const char* kHmiStampEntry = "OFFL_OBJ:HMI_STAMP";

// An entry holding this stamp follows the object's modification time: the adjustment leaves it
// alone while the entry's time equals the object's, and the check never accepts it.
inline constexpr QVX_VersionStamp g_stampTimeTracked{
    {0x97D09925, 0x81CE, 0x4DB8, {0x9B, 0xAA, 0x80, 0xCB, 0x4F, 0x81, 0xDC, 0xBB}}, 0xFFFF, 0xFFFF};

// Interfaces that the instance class answers by asking the aggregated extension object, and
// those it asks of the inner object CLSID_CCorviaOemObj.
inline constexpr IID g_iidsOfExtension[] = {
    platform::makeGuid("8CDEEC80-FF44-11D3-979C-00500447E100"),
    platform::makeGuid("DB0DB1E0-F8BB-11D2-B191-00105A2DC995"),
    platform::makeGuid("B13C1FCE-3503-43C4-8361-A5F6218E5CF3"),
};
inline constexpr IID g_iidsOfOemObject[] = {
    platform::makeGuid("65C6A146-69A7-4541-B849-8492E55DEE8F"),
    platform::makeGuid("A94393CF-808E-4198-AAAB-D05ECC08146B"),
    platform::makeGuid("FF9FDD5E-5CD1-4105-AF3C-EBEA83999212"),
    platform::makeGuid("206F3D1B-93AF-4504-B84C-FD9A8E8B3061"),
    platform::makeGuid("A303A16A-9B1B-41B3-8871-A2DD93FF0239"),
};

// One application whose consistency entry updateOAAppConsistencyInfo keeps.
struct OAAppRecord {
  QVX_VersionStamp stamp{};
  String name;
  LONG id = 0;
  bool pdi = false;
};

class CSharedBaseObject : public CShadowObjectCont,
                          public virtual CBoIdentImpl,
                          public virtual COnlineHolder,
                          public virtual CContextHolder,
                          public virtual CNotificator,
                          public IMC_InternalShadow {
 public:
  virtual IUnknown* GetControllingUnknown() = 0;
  // Whether the object aggregates an extension object and, when pClsid is not null, its class.
  virtual bool getExtensionClsid(CLSID* pClsid);
  // Creates no entries here; the instance class writes them.
  virtual DWORD createConsistencyEntries();
  // Removes every entry of the object that is not a project entry.
  virtual DWORD removeConsistencyEntries();

  HRESULT FinalConstruct();
  void FinalRelease();

  // Initialises (type, id or context given) or de-initialises (null, all-ones id, null) the
  // instance. Nested initialisations only count; the extension and the inner object are bound
  // at the first and unbound at the matching last de-initialisation.
  bool initSharedObjInstance(CBoTypeIdentImpl* pType, const GUID& objID, IMC_Context* pContext);
  // The extension's data and the section "mod_ver": 0 or a frame result code.
  DWORD saveSharedObjInstance(IStorage* pIStg, DWORD dwLoadSaveFlags);
  // The extension's data; the module-version section is not read.
  DWORD loadSharedObjInstance(IStorage* pIStg, DWORD dwLoadSaveFlags);
  // Sets or clears the project's online flag of the object; nothing when dwSuppress is not 0.
  void updateOnlFlag(const GUID* pId, bool bOnl, DWORD dwSuppress);

  // IMC_InternalObjectState: shuts the shadows down before the object parks in the cache.
  STDMETHOD(enterCacheState)(DWORD dwProtect, DWORD* pdwRet) override;

  // Handlers of the object state; notify is also CNotificator's.
  void notify(DWORD dwCode) override;
  void onInitShadow() override;
  void onShutDown() override;

  // IMC_InternalShadow: the frame instance implements them.
  STDMETHOD(loadESDataContents)(IStorage* pStg, DWORD dwContents, DWORD dwMode, DWORD dwProtect,
                                DWORD* pdwRet) override;
  STDMETHOD(saveESDataContents)(IStorage* pStg, DWORD dwContents, DWORD dwMode, DWORD dwProtect,
                                DWORD* pdwRet) override;

  // --- consistency entries (shared_base_entries.cpp) ---
  // Reads an entry; pStamp may be null. 0 or the host's code (0xFFFF when it gave none).
  DWORD getObjectVersionEntry(const char* lpszEntryName, QVX_VersionStamp* pStamp, FILETIME* pTime);
  // Creates the entry when missing; a null stamp sets only its time; a time-tracked entry is
  // left alone while the object has not changed since. Nothing in GS_New.
  DWORD adjustConsistencyEntry(const char* lpszEntryName, const QVX_VersionStamp* pStamp, const FILETIME* pTime);
  // 0 consistent, 5 no such entry, 0xFFFF different or unreadable.
  DWORD checkConsistencyEntry(const char* lpszEntryName, const QVX_VersionStamp* pStamp, const FILETIME* pTime);
  // The object's entry names in the host's order, without project entries.
  DWORD getLocalConsEntryList(std::vector<String>& entries);
  DWORD removeConsEntries(const std::vector<String>& entries);
  // Asks the host for a new runtime identification of the object.
  DWORD updateRTInstIdent();
  // Makes the object's application entries exactly those of the records, with their stamps.
  DWORD updateOAAppConsistencyInfo(const std::vector<OAAppRecord>& apps);

 protected:
  CSharedBaseObject() = default;
  ~CSharedBaseObject() override;

  // The inner objects' own IUnknown; null outside FinalConstruct..FinalRelease.
  CComPtr<IUnknown> m_spIInnerUnkExt;
  CComPtr<IUnknown> m_spIInnerUnkOEM;

 private:
  // Creates one aggregated inner object; the HRESULT, traced on failure.
  HRESULT createInner(CComPtr<IUnknown>& spInner, const CLSID& clsid, const char* callText);
  // Binds the extension to the type and context (all-ones id and null unbind it).
  bool initExtension(CBoTypeIdentImpl* pType, IMC_Context* pContext);
  // Hands the project's handle holder to the inner object.
  bool passProjectHandle(IMC_Context* pContext);
  bool clearProjectHandle();
  // saveExtensions or loadExtensions: 0 or the frame code.
  DWORD callExtensionData(IStorage* pIStg, DWORD dwLoadSaveFlags, bool save);

  bool m_bFinalConstructed = false;
  DWORD m_dwInitCount = 0;
  std::vector<DWORD> m_suppressedCodes;  // sorted; notify passes none of them on
};
