// CIfDelegator<I>: the forwarder of one host interface. It holds one counted reference to a
// delegate of the same interface and passes every method with its arguments on to it; without
// a delegate every method answers E_FAIL. It does not implement IUnknown: the COM object that
// derives from it answers QueryInterface, AddRef and Release, so all forwarders of one object
// share its identity. A derived class may answer single methods itself.
//
// Threads: the delegate is set before the object is handed out; calls then run on the caller's
// thread against the delegate.
#pragma once

#include <utility>

#include "hostif/project_services.h"
#include "platform/com_ptr.h"
#include "platform/hresult.h"

template <class I>
class CIfDelegatorBase : public I {
 public:
  // Replaces the delegate (null: detached), releasing the previous one.
  void setDelegate(I* pDelegate) { m_spDelegate = pDelegate; }
  I* getDelegate() const { return m_spDelegate; }

 protected:
  CIfDelegatorBase() = default;
  ~CIfDelegatorBase() = default;

  template <class... P, class... A>
  HRESULT forward(HRESULT (STDMETHODCALLTYPE I::*method)(P...), A&&... args) {
    I* delegate = m_spDelegate;
    if (delegate == nullptr) return E_FAIL;
    return (delegate->*method)(std::forward<A>(args)...);
  }

 private:
  CComPtr<I> m_spDelegate;
};

template <class I>
class CIfDelegator;

template <>
class CIfDelegator<IMC_Link> : public CIfDelegatorBase<IMC_Link> {
 public:
  STDMETHOD(findLinks)(QVX_LinkData pattern, DWORD mask, DWORD* pCount, DWORD** ppIds) override {
    return forward(&IMC_Link::findLinks, pattern, mask, pCount, ppIds);
  }
  STDMETHOD(getLinkData)(GUID objID, DWORD linkID, QVX_LinkData* pData, DWORD* pdwRet) override {
    return forward(&IMC_Link::getLinkData, objID, linkID, pData, pdwRet);
  }
};

template <>
class CIfDelegator<IMC_ProjectNavigate> : public CIfDelegatorBase<IMC_ProjectNavigate> {
 public:
  STDMETHOD(getObjectNameByID)(GUID objID, LPSTR* pszName, DWORD* pdwRet) override {
    return forward(&IMC_ProjectNavigate::getObjectNameByID, objID, pszName, pdwRet);
  }
  STDMETHOD(getObjClass)(GUID objID, LONG* plClass, DWORD* pdwRet) override {
    return forward(&IMC_ProjectNavigate::getObjClass, objID, plClass, pdwRet);
  }
  STDMETHOD(getSuperObject)(GUID objID, GUID* pSuperID, DWORD* pdwRet) override {
    return forward(&IMC_ProjectNavigate::getSuperObject, objID, pSuperID, pdwRet);
  }
  STDMETHOD(getTypeIDByObjectID)(GUID objID, GUID* pTypeID, DWORD* pdwRet) override {
    return forward(&IMC_ProjectNavigate::getTypeIDByObjectID, objID, pTypeID, pdwRet);
  }
  STDMETHOD(getObjectByID)(GUID objID, IUnknown** ppObject, DWORD* pdwRet) override {
    return forward(&IMC_ProjectNavigate::getObjectByID, objID, ppObject, pdwRet);
  }
  STDMETHOD(getObjectIdListByClass)(LONG lClass, DWORD* pCount, GUID** ppIds) override {
    return forward(&IMC_ProjectNavigate::getObjectIdListByClass, lClass, pCount, ppIds);
  }
};

template <>
class CIfDelegator<IMC_InstallNavigate> : public CIfDelegatorBase<IMC_InstallNavigate> {
 public:
  STDMETHOD(getTypeClass)(GUID typeID, LONG* plTypeClass, DWORD* pdwRet) override {
    return forward(&IMC_InstallNavigate::getTypeClass, typeID, plTypeClass, pdwRet);
  }
  STDMETHOD(getTypeNameByID)(GUID typeID, LPSTR* pszName, DWORD* pdwRet) override {
    return forward(&IMC_InstallNavigate::getTypeNameByID, typeID, pszName, pdwRet);
  }
  STDMETHOD(getRTIDByTypeID)(GUID typeID, QVX_VersionStamp* pRTID, DWORD* pdwRet) override {
    return forward(&IMC_InstallNavigate::getRTIDByTypeID, typeID, pRTID, pdwRet);
  }
  STDMETHOD(getTypeIDByRTID)(QVX_VersionStamp rtid, GUID* pTypeID, DWORD* pdwRet) override {
    return forward(&IMC_InstallNavigate::getTypeIDByRTID, rtid, pTypeID, pdwRet);
  }
};

template <>
class CIfDelegator<IMC_InstallationDetails> : public CIfDelegatorBase<IMC_InstallationDetails> {
 public:
  STDMETHOD(getAttributeByTypeID)(GUID typeID, BSTR name, BSTR* pValue, DWORD* pdwRet) override {
    return forward(&IMC_InstallationDetails::getAttributeByTypeID, typeID, name, pValue, pdwRet);
  }
};

template <>
class CIfDelegator<IMC_PePhysicalDeviceAccess> : public CIfDelegatorBase<IMC_PePhysicalDeviceAccess> {
 public:
  STDMETHOD(reservedMethod1)(DWORD* pdwRet) override {
    return forward(&IMC_PePhysicalDeviceAccess::reservedMethod1, pdwRet);
  }
};

template <>
class CIfDelegator<IMC_PmObjectData> : public CIfDelegatorBase<IMC_PmObjectData> {
  using I = IMC_PmObjectData;

 public:
  STDMETHOD(reserved1)(DWORD* pdwRet) override { return forward(&I::reserved1, pdwRet); }
  STDMETHOD(reserved2)(DWORD* pdwRet) override { return forward(&I::reserved2, pdwRet); }
  STDMETHOD(reserved3)(DWORD* pdwRet) override { return forward(&I::reserved3, pdwRet); }
  STDMETHOD(reserved4)(DWORD* pdwRet) override { return forward(&I::reserved4, pdwRet); }
  STDMETHOD(reserved5)(DWORD* pdwRet) override { return forward(&I::reserved5, pdwRet); }
  STDMETHOD(setFlagsByID)(GUID objID, DWORD group, DWORD mask, DWORD value, DWORD* pdwRet) override {
    return forward(&I::setFlagsByID, objID, group, mask, value, pdwRet);
  }
  STDMETHOD(reserved7)(DWORD* pdwRet) override { return forward(&I::reserved7, pdwRet); }
  STDMETHOD(reserved8)(DWORD* pdwRet) override { return forward(&I::reserved8, pdwRet); }
  STDMETHOD(getLastModifyTimeByID)(GUID objID, FILETIME* pTime, DWORD* pdwRet) override {
    return forward(&I::getLastModifyTimeByID, objID, pTime, pdwRet);
  }
  STDMETHOD(getFlagsByID)(GUID objID, DWORD group, DWORD* pFlags, DWORD* pdwRet) override {
    return forward(&I::getFlagsByID, objID, group, pFlags, pdwRet);
  }
  STDMETHOD(reserved11)(DWORD* pdwRet) override { return forward(&I::reserved11, pdwRet); }
  STDMETHOD(reserved12)(DWORD* pdwRet) override { return forward(&I::reserved12, pdwRet); }
  STDMETHOD(reserved13)(DWORD* pdwRet) override { return forward(&I::reserved13, pdwRet); }
  STDMETHOD(getInstAddrByID)(GUID objID, DWORD* pAddr, DWORD* pdwRet) override {
    return forward(&I::getInstAddrByID, objID, pAddr, pdwRet);
  }
  STDMETHOD(reserved15)(DWORD* pdwRet) override { return forward(&I::reserved15, pdwRet); }
  STDMETHOD(reserved16)(DWORD* pdwRet) override { return forward(&I::reserved16, pdwRet); }
  STDMETHOD(reserved17)(DWORD* pdwRet) override { return forward(&I::reserved17, pdwRet); }
  STDMETHOD(reserved18)(DWORD* pdwRet) override { return forward(&I::reserved18, pdwRet); }
};

template <>
class CIfDelegator<IMC_InternalPmObjectData> : public CIfDelegatorBase<IMC_InternalPmObjectData> {
  using I = IMC_InternalPmObjectData;

 public:
  STDMETHOD(getInstanceIdentification)(GUID objID, DWORD protect, GUID* pIdent, DWORD* pdwRet) override {
    return forward(&I::getInstanceIdentification, objID, protect, pIdent, pdwRet);
  }
  STDMETHOD(changeInstanceIdentification)(GUID objID, DWORD protect, GUID ident, QVX_VersionStamp* pStamp,
                                          DWORD* pdwRet) override {
    return forward(&I::changeInstanceIdentification, objID, protect, ident, pStamp, pdwRet);
  }
  STDMETHOD(addObjVersionEntryList)(GUID objID, DWORD protect, LONG count, LPSTR* names, DWORD* pdwRet) override {
    return forward(&I::addObjVersionEntryList, objID, protect, count, names, pdwRet);
  }
  STDMETHOD(removeObjVersionEntryList)(GUID objID, DWORD protect, LONG count, LPSTR* names, DWORD* pdwRet) override {
    return forward(&I::removeObjVersionEntryList, objID, protect, count, names, pdwRet);
  }
  STDMETHOD(setObjVersionEntryStamp)(GUID objID, DWORD protect, LPCSTR name, QVX_VersionStamp stamp,
                                     DWORD* pdwRet) override {
    return forward(&I::setObjVersionEntryStamp, objID, protect, name, stamp, pdwRet);
  }
  STDMETHOD(setObjVersionEntryTime)(GUID objID, DWORD protect, LPCSTR name, FILETIME time, DWORD* pdwRet) override {
    return forward(&I::setObjVersionEntryTime, objID, protect, name, time, pdwRet);
  }
  STDMETHOD(getObjVersionEntryList)(GUID objID, DWORD protect, DWORD* pCount, LPSTR** ppNames,
                                    DWORD* pdwRet) override {
    return forward(&I::getObjVersionEntryList, objID, protect, pCount, ppNames, pdwRet);
  }
  STDMETHOD(getObjVersionEntry)(GUID objID, DWORD protect, LPCSTR name, QVX_VersionStamp* pStamp, FILETIME* pTime,
                                DWORD* pdwRet) override {
    return forward(&I::getObjVersionEntry, objID, protect, name, pStamp, pTime, pdwRet);
  }
  STDMETHOD(reserved9)(DWORD* pdwRet) override { return forward(&I::reserved9, pdwRet); }
  STDMETHOD(getObjVersionEntryFlags)(GUID objID, DWORD protect, LPCSTR name, DWORD* pFlags, DWORD* pdwRet) override {
    return forward(&I::getObjVersionEntryFlags, objID, protect, name, pFlags, pdwRet);
  }
  STDMETHOD(reserved11)(DWORD* pdwRet) override { return forward(&I::reserved11, pdwRet); }
  STDMETHOD(reserved12)(DWORD* pdwRet) override { return forward(&I::reserved12, pdwRet); }
  STDMETHOD(reserved13)(DWORD* pdwRet) override { return forward(&I::reserved13, pdwRet); }
  STDMETHOD(reserved14)(DWORD* pdwRet) override { return forward(&I::reserved14, pdwRet); }
};
