// CShadowObjectCont: an object's shadows (temporary copies of the object, made by its type with
// a shadow context, that the host fills from the device and from which it writes selected data
// back) and the host's IMC_ShadowObjectAccess on them. Shadows live in a table under indices 1
// to 256; each new shadow takes the lowest free index. A shadow makes no shadows of its own.
//
// The class stays abstract; the COM object that derives from it supplies IUnknown.
// Threads: all methods run on the host's thread; the table is not locked.
#pragma once

#include <map>

#include "bo/boframe/ident_impl.h"
#include "bo/boframe/online_holder.h"
#include "hostif/shadow.h"
#include "platform/com_ptr.h"
#include "platform/types.h"

// Bare codes of the shadow operations.
inline constexpr DWORD SHADOW_RET_NOT_FOUND = 13;
inline constexpr DWORD SHADOW_RET_STATE_ERROR = 0x0E;
inline constexpr DWORD SHADOW_RET_INTERNAL = 0xFFFF;
// Full codes of the interface methods.
inline constexpr DWORD SHADOW_ERR_STATE = 0xBE13000E;
inline constexpr DWORD SHADOW_ERR_ALREADY_SHADOW = 0xBE130006;
inline constexpr DWORD SHADOW_ERR_MISSING_FLAGS = 0xBE13000C;
inline constexpr DWORD SHADOW_ERR_INTERNAL = 0xBE13FFFF;
inline constexpr DWORD SHADOW_COMPONENT_PART = 0x130000;
inline constexpr DWORD SHADOW_MAX_INDEX = 256;
// The online data stamp of a container version.
inline constexpr DWORD SHADOW_VERSION_FLAGS_ONLINE_DATA = 0x50000001;

class CShadowObjectCont : public virtual CBoIdentImpl, public virtual COnlineHolder, public IMC_ShadowObjectAccess {
 public:
  // IMC_ShadowObjectAccess
  STDMETHOD(createShadow)(DWORD dwTag, DWORD dwContents, IMC_ProcessProgress* pICB, DWORD* pdwIndex,
                          DWORD* pdwRet) override;
  STDMETHOD(deleteShadow)(DWORD dwIndex, DWORD* pdwRet) override;
  STDMETHOD(rewriteDataFromShadow)(DWORD dwIndex, DWORD dwContents, DWORD* pdwRet) override;
  STDMETHOD(getShadowList)(DWORD* pdwCount, DWORD** ppIndices, DWORD* pdwRet) override;
  STDMETHOD(getShadowObject)(DWORD dwIndex, IUnknown** ppShadow, DWORD* pdwRet) override;
  STDMETHOD(getShadowInfo)(DWORD dwIndex, DWORD* pdwTag, DWORD* pdwRet) override;

  virtual DWORD internalInitShadow(IMC_ProcessProgress* pICB, IMC_Ident* pShadow, DWORD dwContents);
  virtual DWORD internalRewriteDataFromShadow(IMC_Ident* pShadow, DWORD dwContents);
  virtual DWORD testRewriteFlags(IMC_Ident* pShadow, DWORD dwContents);

  // Enters the shadow under the lowest free index: 0, or 0xFFFF when all 256 are taken.
  DWORD addShadow(IUnknown* pShadow, DWORD dwTag, DWORD* pdwIndex);
  // 0 when an entry was removed, 1 when there was none.
  DWORD delShadow(DWORD dwIndex);
  // Shuts the shadow down and removes its entry: 0, 13 (no entry) or 0xFFFF.
  DWORD internalShutDownShadow(DWORD dwIndex);
  // Shuts every shadow down. A shadow that refuses is dropped from the table after one attempt;
  // the result is then the first failing code, else 0.
  DWORD shutDownAll();

  // Marks this object as a shadow (it then makes no shadows).
  void setShadowFlag() { m_dwShadow = 1; }
  bool isShadow() const { return m_dwShadow != 0; }

 protected:
  CShadowObjectCont() = default;
  ~CShadowObjectCont() = default;

 private:
  struct ShadowRecord {
    CComPtr<IUnknown> spShadow;
    DWORD dwTag = 0;
  };

  bool refuseUse(TraceCtx& ctx, DWORD* pdwRet, bool traceState);
  // The steps of createShadow after the callback check; the bare or full result code.
  HRESULT makeShadow(DWORD dwTag, DWORD dwContents, IMC_ProcessProgress* pICB, DWORD* pdwIndex, DWORD& ret,
                     bool& reported);
  // The steps of internalInitShadow after the callback check.
  DWORD initShadowSteps(IMC_ProcessProgress* pICB, IMC_Ident* pShadow, DWORD dwContents, bool& reported);
  // Copies this object's stored and unsaved data into a new memory storage.
  DWORD copySourceData(CComPtr<IStorage>& spStg);

  DWORD m_dwShadow = 0;
  std::map<DWORD, ShadowRecord> m_shadows;
};
