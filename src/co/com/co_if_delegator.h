// CIfDelegator<I>: the forwarder of one host interface. It holds one counted reference to a
// delegate of the same interface and passes every method with its arguments on to it; without
// a delegate every method answers E_FAIL, touching no output. It does not implement IUnknown:
// the COM object that derives from it answers QueryInterface, AddRef and Release, so all
// forwarders of one object share its identity. A derived class may answer single methods
// itself. Methods 1, 2, 6, 7, 12 and 13 of IMC_InstallationDetails and method 5 of
// IMC_InternalInstallation are not passed on: they answer E_NOTIMPL in every object built
// from these forwarders, attached or not.
//
// Threads: the delegate is set before the object is handed out; calls then run on the caller's
// thread against the delegate.
#pragma once

#include <utility>

#include "hostif/host_objects.h"
#include "hostif/installation.h"
#include "hostif/notify_subscribe.h"
#include "hostif/project_services.h"
#include "hostif/runtime_ids.h"
#include "platform/com_ptr.h"
#include "platform/hresult.h"

// Common part of the forwarders: it keeps the delegate and makes the call through forward, so a
// specialisation only names the method and its arguments. An object built from several forwarders
// has one such base, with its own delegate, per interface; setDelegate and getDelegate are then
// ambiguous on the object and have to be qualified with the wanted base.
template <class I>
class CIfDelegatorBase : public I {
 public:
  // Replaces the delegate (null: detached), releasing the previous one.
  void setDelegate(I* pDelegate) { m_spDelegate = pDelegate; }
  // Lends the pointer without adding a reference: the caller must not release it, and may rely on
  // it only while this delegate stays set.
  I* getDelegate() const { return m_spDelegate; }

 protected:
  // Starts detached, as the smart pointer starts null; until setDelegate is called, forwarded
  // methods fail.
  CIfDelegatorBase() = default;
  // Protected and not virtual, so the object cannot be deleted through this base; its lifetime
  // belongs to the derived object's Release. The held reference is given back here by the smart
  // pointer.
  ~CIfDelegatorBase() = default;

  // P comes from the method's signature and A from the arguments given, as two separate packs, so
  // an argument only has to convert to its parameter and need not match it exactly. The calling
  // convention is part of the pointer type and has to agree with that of the interface methods.
  template <class... P, class... A>
  HRESULT forward(HRESULT (STDMETHODCALLTYPE I::*method)(P...), A&&... args) {
    // A plain pointer, with no extra reference for the length of the call: the delegate must not
    // be replaced while a call is running in it, or the last reference could go under that call.
    I* delegate = m_spDelegate;
    // pdwRet and the other outputs stay as the caller left them, so a caller has to test the
    // HRESULT before it reads any of them.
    if (delegate == nullptr) return E_FAIL;
    // A call through a pointer to a virtual method dispatches on the delegate's real type, so
    // &I::method reaches the delegate's own override. Its HRESULT is returned unchanged, success
    // codes other than S_OK included.
    return (delegate->*method)(std::forward<A>(args)...);
  }

 private:
  // The counted reference keeps the delegate alive as long as this object. A delegate that in turn
  // holds a counted reference to this object forms a cycle, which lasts until setDelegate(nullptr)
  // breaks it.
  CComPtr<I> m_spDelegate;
};

// Declared without a body: an interface that has no specialisation below cannot be used as a base
// and fails at compile time. A new interface needs its own specialisation that overrides its
// methods.
template <class I>
class CIfDelegator;

// The pattern of all specialisations: each override hands the interface's method pointer and its
// own parameters, in the declared order, to forward. The base is a concrete class here, so forward
// is found without this->.
template <>
class CIfDelegator<IMC_Link> : public CIfDelegatorBase<IMC_Link> {
 public:
  // objID is a named parameter and so reaches forward as an lvalue: A is deduced as GUID&, P as
  // GUID, and the delegate receives its own copy. The two pointers go through as they are, so the
  // delegate writes straight into the caller's variables.
  STDMETHOD(getLinkData)(GUID objID, DWORD linkID, QVX_LinkData* pData, DWORD* pdwRet) override {
    return forward(&IMC_Link::getLinkData, objID, linkID, pData, pdwRet);
  }
  // The pattern structure travels by value. Whatever the delegate stores through ppIds goes to the
  // caller directly; nothing is copied or freed here, so the rules for freeing it are those
  // between delegate and caller.
  STDMETHOD(findLinks)(QVX_LinkData pattern, DWORD mask, DWORD* pCount, DWORD** ppIds) override {
    return forward(&IMC_Link::findLinks, pattern, mask, pCount, ppIds);
  }
  // The reserved methods are passed on as well, so that the caller gets the delegate's own answer
  // to them and not one made up here.
  STDMETHOD(reservedLink3)(DWORD* pdwRet) override { return forward(&IMC_Link::reservedLink3, pdwRet); }
  STDMETHOD(reservedLink4)(DWORD* pdwRet) override { return forward(&IMC_Link::reservedLink4, pdwRet); }
};

template <>
class CIfDelegator<IMC_ProjectNavigate> : public CIfDelegatorBase<IMC_ProjectNavigate> {
  using I = IMC_ProjectNavigate;

 public:
  // The object comes back from the delegate unwrapped: later calls on *ppObject go to it directly
  // and do not pass through this forwarder.
  STDMETHOD(getObjectByID)(GUID objID, IUnknown** ppObject, DWORD* pdwRet) override {
    return forward(&I::getObjectByID, objID, ppObject, pdwRet);
  }
  // This method has no pdwRet, so the HRESULT is the only result code; E_FAIL from a missing
  // delegate cannot be told from an E_FAIL the delegate itself returned.
  STDMETHOD(getObjectIdListByClass)(LONG lClass, DWORD* pCount, GUID** ppIds) override {
    return forward(&I::getObjectIdListByClass, lClass, pCount, ppIds);
  }
  STDMETHOD(getObjectNameByID)(GUID objID, LPSTR* pszName, DWORD* pdwRet) override {
    return forward(&I::getObjectNameByID, objID, pszName, pdwRet);
  }
  STDMETHOD(getTypeIDByObjectID)(GUID objID, GUID* pTypeID, DWORD* pdwRet) override {
    return forward(&I::getTypeIDByObjectID, objID, pTypeID, pdwRet);
  }
  // Count and list are written by the delegate as a pair; without a delegate neither is written,
  // so a count left over from an earlier call must not be used.
  STDMETHOD(getSubObjectIDList)(GUID objID, DWORD* pCount, GUID** ppIds, DWORD* pdwRet) override {
    return forward(&I::getSubObjectIDList, objID, pCount, ppIds, pdwRet);
  }
  STDMETHOD(reservedNav6)(DWORD* pdwRet) override { return forward(&I::reservedNav6, pdwRet); }
  STDMETHOD(reservedNav7)(DWORD* pdwRet) override { return forward(&I::reservedNav7, pdwRet); }
  STDMETHOD(getSuperObject)(GUID objID, GUID* pSuperID, DWORD* pdwRet) override {
    return forward(&I::getSuperObject, objID, pSuperID, pdwRet);
  }
  STDMETHOD(getObjClass)(GUID objID, LONG* plClass, DWORD* pdwRet) override {
    return forward(&I::getObjClass, objID, plClass, pdwRet);
  }
  STDMETHOD(reservedNav10)(DWORD* pdwRet) override { return forward(&I::reservedNav10, pdwRet); }
  STDMETHOD(reservedNav11)(DWORD* pdwRet) override { return forward(&I::reservedNav11, pdwRet); }
  // The name pointer is handed on without a copy or a null check; what a null or unknown name
  // means is the delegate's decision.
  STDMETHOD(getObjectIdByNameAndClass)(LPCSTR name, LONG lClass, GUID* pID, DWORD* pdwRet) override {
    return forward(&I::getObjectIdByNameAndClass, name, lClass, pID, pdwRet);
  }
  // Unlike getObjectIdByNameAndClass this takes a count and a list in place of a single ID. The
  // forwarder does not build one from the other: each goes to its own method of the delegate.
  STDMETHOD(getObjectIdListByNameAndClass)(LPCSTR name, LONG lClass, DWORD* pCount, GUID** ppIds,
                                           DWORD* pdwRet) override {
    return forward(&I::getObjectIdListByNameAndClass, name, lClass, pCount, ppIds, pdwRet);
  }
  STDMETHOD(getObjectNameMapByClass)(LONG lClass, DWORD* pCount, QVX_ObjectName** ppMap) override {
    return forward(&I::getObjectNameMapByClass, lClass, pCount, ppMap);
  }
  STDMETHOD(reservedNav15)(DWORD* pdwRet) override { return forward(&I::reservedNav15, pdwRet); }
};

// Every method of this specialisation is passed on, the reserved ones included, so an attached
// object adds no answers of its own.
template <>
class CIfDelegator<IMC_InstallNavigate> : public CIfDelegatorBase<IMC_InstallNavigate> {
  using I = IMC_InstallNavigate;

 public:
  STDMETHOD(getTypeByID)(GUID typeID, IUnknown** ppType, DWORD* pdwRet) override {
    return forward(&I::getTypeByID, typeID, ppType, pdwRet);
  }
  STDMETHOD(getTypeNameByID)(GUID typeID, LPSTR* pszName, DWORD* pdwRet) override {
    return forward(&I::getTypeNameByID, typeID, pszName, pdwRet);
  }
  // The counterpart of getTypeIDByRTID: here the stamp is an output and goes by pointer, there it
  // is the key and goes by value.
  STDMETHOD(getRTIDByTypeID)(GUID typeID, QVX_VersionStamp* pRTID, DWORD* pdwRet) override {
    return forward(&I::getRTIDByTypeID, typeID, pRTID, pdwRet);
  }
  STDMETHOD(getTypeIDByRTID)(QVX_VersionStamp rtid, GUID* pTypeID, DWORD* pdwRet) override {
    return forward(&I::getTypeIDByRTID, rtid, pTypeID, pdwRet);
  }
  // Each reserved method has to name its own number in &I::. They share one signature, so a wrong
  // number would still compile and would silently call another method of the delegate.
  STDMETHOD(reservedInst5)(DWORD* pdwRet) override { return forward(&I::reservedInst5, pdwRet); }
  STDMETHOD(reservedInst6)(DWORD* pdwRet) override { return forward(&I::reservedInst6, pdwRet); }
  STDMETHOD(reservedInst7)(DWORD* pdwRet) override { return forward(&I::reservedInst7, pdwRet); }
  STDMETHOD(reservedInst8)(DWORD* pdwRet) override { return forward(&I::reservedInst8, pdwRet); }
  STDMETHOD(reservedInst9)(DWORD* pdwRet) override { return forward(&I::reservedInst9, pdwRet); }
  STDMETHOD(reservedInst10)(DWORD* pdwRet) override { return forward(&I::reservedInst10, pdwRet); }
  STDMETHOD(reservedInst11)(DWORD* pdwRet) override { return forward(&I::reservedInst11, pdwRet); }
  STDMETHOD(reservedInst12)(DWORD* pdwRet) override { return forward(&I::reservedInst12, pdwRet); }
  STDMETHOD(reservedInst13)(DWORD* pdwRet) override { return forward(&I::reservedInst13, pdwRet); }
  STDMETHOD(reservedInst14)(DWORD* pdwRet) override { return forward(&I::reservedInst14, pdwRet); }
  STDMETHOD(reservedInst15)(DWORD* pdwRet) override { return forward(&I::reservedInst15, pdwRet); }
  STDMETHOD(reservedInst16)(DWORD* pdwRet) override { return forward(&I::reservedInst16, pdwRet); }
  STDMETHOD(getTypeClass)(GUID typeID, LONG* plTypeClass, DWORD* pdwRet) override {
    return forward(&I::getTypeClass, typeID, plTypeClass, pdwRet);
  }
  STDMETHOD(reservedInst18)(DWORD* pdwRet) override { return forward(&I::reservedInst18, pdwRet); }
  STDMETHOD(reservedInst19)(DWORD* pdwRet) override { return forward(&I::reservedInst19, pdwRet); }
  STDMETHOD(reservedInst20)(DWORD* pdwRet) override { return forward(&I::reservedInst20, pdwRet); }
  STDMETHOD(reservedInst21)(DWORD* pdwRet) override { return forward(&I::reservedInst21, pdwRet); }
  // As with getTypeByID, the interface pointer is the delegate's own; no reference is added or
  // released on the way.
  STDMETHOD(getToolByToolTypeID)(GUID toolTypeID, IUnknown** ppTool, DWORD* pdwRet) override {
    return forward(&I::getToolByToolTypeID, toolTypeID, ppTool, pdwRet);
  }
  STDMETHOD(reservedInst23)(DWORD* pdwRet) override { return forward(&I::reservedInst23, pdwRet); }
};

// Mixes passed-on methods with fixed answers. A caller can tell them apart when detached:
// reservedDetails4 gives E_FAIL, reservedDetails1 gives E_NOTIMPL.
template <>
class CIfDelegator<IMC_InstallationDetails> : public CIfDelegatorBase<IMC_InstallationDetails> {
  using I = IMC_InstallationDetails;

 public:
  // The parameter is unnamed because it is not used: the caller's DWORD is not written. A derived
  // class that has to support such a method overrides it, as setting a delegate does not change
  // the answer.
  STDMETHOD(reservedDetails1)(DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(reservedDetails2)(DWORD*) override { return E_NOTIMPL; }
  // Both strings stay the property of the two ends: name is not duplicated for the call, and a
  // BSTR stored through pValue reaches the caller without a copy.
  STDMETHOD(getAttributeByTypeID)(GUID typeID, BSTR name, BSTR* pValue, DWORD* pdwRet) override {
    return forward(&I::getAttributeByTypeID, typeID, name, pValue, pdwRet);
  }
  STDMETHOD(reservedDetails4)(DWORD* pdwRet) override { return forward(&I::reservedDetails4, pdwRet); }
  STDMETHOD(reservedDetails5)(DWORD* pdwRet) override { return forward(&I::reservedDetails5, pdwRet); }
  STDMETHOD(reservedDetails6)(DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(reservedDetails7)(DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(reservedDetails8)(DWORD* pdwRet) override { return forward(&I::reservedDetails8, pdwRet); }
  STDMETHOD(reservedDetails9)(DWORD* pdwRet) override { return forward(&I::reservedDetails9, pdwRet); }
  STDMETHOD(reservedDetails10)(DWORD* pdwRet) override { return forward(&I::reservedDetails10, pdwRet); }
  STDMETHOD(reservedDetails11)(DWORD* pdwRet) override { return forward(&I::reservedDetails11, pdwRet); }
  STDMETHOD(reservedDetails12)(DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(reservedDetails13)(DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(reservedDetails14)(DWORD* pdwRet) override { return forward(&I::reservedDetails14, pdwRet); }
};

// Passes on everything except reservedMethod5, whose answer is fixed whatever the delegate could
// do.
template <>
class CIfDelegator<IMC_InternalInstallation> : public CIfDelegatorBase<IMC_InternalInstallation> {
  using I = IMC_InternalInstallation;

 public:
  STDMETHOD(reservedMethod1)(DWORD* pdwRet) override { return forward(&I::reservedMethod1, pdwRet); }
  STDMETHOD(reservedMethod2)(DWORD* pdwRet) override { return forward(&I::reservedMethod2, pdwRet); }
  STDMETHOD(reservedMethod3)(DWORD* pdwRet) override { return forward(&I::reservedMethod3, pdwRet); }
  // protect is handed over unchecked, so a refusal because of its value can only come from the
  // delegate. pTypeIdent is lent for the call; no reference is taken here.
  STDMETHOD(removeTypeObjectFromCache)(GUID typeID, DWORD protect, IUnknown* pTypeIdent, DWORD* pdwRet) override {
    return forward(&I::removeTypeObjectFromCache, typeID, protect, pTypeIdent, pdwRet);
  }
  STDMETHOD(reservedMethod5)(DWORD*) override { return E_NOTIMPL; }
  // The same rule for dwProtect: the value is neither tested nor replaced. The CLSID is written by
  // the delegate alone, so a detached object leaves *pClsid unset.
  STDMETHOD(getClsidByToolTypeID)(GUID toolTypeID, DWORD dwProtect, CLSID* pClsid, DWORD* pdwRet) override {
    return forward(&I::getClsidByToolTypeID, toolTypeID, dwProtect, pClsid, pdwRet);
  }
  STDMETHOD(reservedMethod7)(DWORD* pdwRet) override { return forward(&I::reservedMethod7, pdwRet); }
  STDMETHOD(reservedMethod8)(DWORD* pdwRet) override { return forward(&I::reservedMethod8, pdwRet); }
  STDMETHOD(reservedMethod9)(DWORD* pdwRet) override { return forward(&I::reservedMethod9, pdwRet); }
  STDMETHOD(reservedMethod10)(DWORD* pdwRet) override { return forward(&I::reservedMethod10, pdwRet); }
};

// Only the creation runs through this object. The accessor is the delegate's, so its methods are
// called without this forwarder and go on working independently of a later setDelegate.
template <>
class CIfDelegator<IMC_PmCreateObjectAccessor> : public CIfDelegatorBase<IMC_PmCreateObjectAccessor> {
 public:
  STDMETHOD(createAsyncObjectAccessor)(IMC_PmObjectAccessor** ppAccessor, DWORD* pdwRet) override {
    return forward(&IMC_PmCreateObjectAccessor::createAsyncObjectAccessor, ppAccessor, pdwRet);
  }
};

// Here the delegate is the receiver of events. A notification that arrives while none is set is
// answered with E_FAIL and is not kept for later delivery.
template <>
class CIfDelegator<IMC_Notify> : public CIfDelegatorBase<IMC_Notify> {
 public:
  // objIDs is passed as the caller's pointer, with count unchecked: an empty list (count 0) still
  // reaches the delegate. No copy is made that would outlive the call.
  STDMETHOD(onNotifyEvent)(DWORD dwSource, DWORD code, DWORD count, const GUID* objIDs) override {
    return forward(&IMC_Notify::onNotifyEvent, dwSource, code, count, objIDs);
  }
};

// Keeps no record of subscriptions: cookies are issued and understood by the delegate alone. The
// delegate therefore has to stay the same from a subscribe call to its unsubscribe, or the cookie
// goes to an object that did not issue it.
template <>
class CIfDelegator<IMC_NotifySubscribe> : public CIfDelegatorBase<IMC_NotifySubscribe> {
  using I = IMC_NotifySubscribe;

 public:
  STDMETHOD(reservedSubscribe1)(DWORD* pdwRet) override { return forward(&I::reservedSubscribe1, pdwRet); }
  // pSink is the caller's own sink, not a wrapper, so events go from the delegate's side to it
  // directly and do not pass through this object.
  STDMETHOD(subscribeByClassAndType)(DWORD nfClass, GUID typeID, IMC_Notify* pSink, DWORD* pCookie,
                                     DWORD* pdwRet) override {
    return forward(&I::subscribeByClassAndType, nfClass, typeID, pSink, pCookie, pdwRet);
  }
  STDMETHOD(reservedSubscribe3)(DWORD* pdwRet) override { return forward(&I::reservedSubscribe3, pdwRet); }
  // The ID list is only lent for the call, and count must describe it correctly, since the
  // forwarder checks neither.
  STDMETHOD(subscribeByClassAndIDList)(DWORD nfClass, DWORD count, const GUID* ids, IMC_Notify* pSink,
                                       DWORD* pCookie, DWORD* pdwRet) override {
    return forward(&I::subscribeByClassAndIDList, nfClass, count, ids, pSink, pCookie, pdwRet);
  }
  // Dropping the delegate does not unsubscribe anything by itself; once detached, this call fails
  // with E_FAIL and the cookie is no longer passed to anyone. Unsubscribe first, then detach.
  STDMETHOD(unsubscribe)(DWORD cookie, DWORD* pdwRet) override { return forward(&I::unsubscribe, cookie, pdwRet); }
};

// Follows the same cookie rule as the notify subscription, with a separate delegate: the cookies
// of the two interfaces must not be mixed.
template <>
class CIfDelegator<IMC_InternalSignalSubscribe> : public CIfDelegatorBase<IMC_InternalSignalSubscribe> {
  using I = IMC_InternalSignalSubscribe;

 public:
  STDMETHOD(reservedSignalSubscribe1)(DWORD* pdwRet) override { return forward(&I::reservedSignalSubscribe1, pdwRet); }
  STDMETHOD(reservedSignalSubscribe2)(DWORD* pdwRet) override { return forward(&I::reservedSignalSubscribe2, pdwRet); }
  // clientKind and reserved are passed on with the caller's values; reserved is not forced to zero
  // here. pCookie precedes pdwRet, and as both are DWORD pointers the compiler would not notice a
  // swap.
  STDMETHOD(subscribeByIDList)(DWORD sigClass, DWORD count, const GUID* ids, DWORD clientKind,
                               IMC_InternalSignal* pSink, DWORD reserved, DWORD* pCookie, DWORD* pdwRet) override {
    return forward(&I::subscribeByIDList, sigClass, count, ids, clientKind, pSink, reserved, pCookie, pdwRet);
  }
  STDMETHOD(reservedSignalSubscribe4)(DWORD* pdwRet) override { return forward(&I::reservedSignalSubscribe4, pdwRet); }
  // Has the same signature as IMC_NotifySubscribe::unsubscribe. A class that derives from both
  // forwarders and writes one unsubscribe overrides both at once, and would then have to tell the
  // two kinds of cookie apart.
  STDMETHOD(unsubscribe)(DWORD cookie, DWORD* pdwRet) override { return forward(&I::unsubscribe, cookie, pdwRet); }
};

// The two methods stay separate on the way: raiseSignal is not turned into raiseSignalFrom with
// some default origin, so the delegate sees which one the caller used.
template <>
class CIfDelegator<IMC_InternalSignal> : public CIfDelegatorBase<IMC_InternalSignal> {
  using I = IMC_InternalSignal;

 public:
  STDMETHOD(raiseSignal)(DWORD sigClass, DWORD count, const GUID* ids) override {
    return forward(&I::raiseSignal, sigClass, count, ids);
  }
  // origin sits between sigClass and count and is passed by value; it is not compared with
  // anything here, so a signal is not filtered by where it came from.
  STDMETHOD(raiseSignalFrom)(DWORD sigClass, GUID origin, DWORD count, const GUID* ids) override {
    return forward(&I::raiseSignalFrom, sigClass, origin, count, ids);
  }
};

// reservedMethod1 has the same name and signature as the one in IMC_InternalInstallation: in an
// object deriving from both forwarders a single override replaces both.
template <>
class CIfDelegator<IMC_PePhysicalDeviceAccess> : public CIfDelegatorBase<IMC_PePhysicalDeviceAccess> {
 public:
  STDMETHOD(reservedMethod1)(DWORD* pdwRet) override {
    return forward(&IMC_PePhysicalDeviceAccess::reservedMethod1, pdwRet);
  }
};

// Reading and changing calls take the same path: nothing is cached, so each read asks the delegate
// again and sees its current value.
template <>
class CIfDelegator<IMC_PmObjectData> : public CIfDelegatorBase<IMC_PmObjectData> {
  using I = IMC_PmObjectData;

 public:
  STDMETHOD(reserved1)(DWORD* pdwRet) override { return forward(&I::reserved1, pdwRet); }
  STDMETHOD(reserved2)(DWORD* pdwRet) override { return forward(&I::reserved2, pdwRet); }
  STDMETHOD(reserved3)(DWORD* pdwRet) override { return forward(&I::reserved3, pdwRet); }
  STDMETHOD(reserved4)(DWORD* pdwRet) override { return forward(&I::reserved4, pdwRet); }
  STDMETHOD(reserved5)(DWORD* pdwRet) override { return forward(&I::reserved5, pdwRet); }
  // mask and value go on separately and are not combined here. With mask 0x3 and value 0x1 the
  // delegate receives exactly these two numbers and does the merging itself. group, mask and value
  // are all DWORDs, so their order has to be kept by hand.
  STDMETHOD(setFlagsByID)(GUID objID, DWORD group, DWORD mask, DWORD value, DWORD* pdwRet) override {
    return forward(&I::setFlagsByID, objID, group, mask, value, pdwRet);
  }
  STDMETHOD(reserved7)(DWORD* pdwRet) override { return forward(&I::reserved7, pdwRet); }
  STDMETHOD(reserved8)(DWORD* pdwRet) override { return forward(&I::reserved8, pdwRet); }
  STDMETHOD(getLastModifyTimeByID)(GUID objID, FILETIME* pTime, DWORD* pdwRet) override {
    return forward(&I::getLastModifyTimeByID, objID, pTime, pdwRet);
  }
  // No mask is applied to the result: the delegate's whole flag word arrives in *pFlags, and
  // picking out bits is up to the caller.
  STDMETHOD(getFlagsByID)(GUID objID, DWORD group, DWORD* pFlags, DWORD* pdwRet) override {
    return forward(&I::getFlagsByID, objID, group, pFlags, pdwRet);
  }
  STDMETHOD(reserved11)(DWORD* pdwRet) override { return forward(&I::reserved11, pdwRet); }
  STDMETHOD(reserved12)(DWORD* pdwRet) override { return forward(&I::reserved12, pdwRet); }
  STDMETHOD(reserved13)(DWORD* pdwRet) override { return forward(&I::reserved13, pdwRet); }
  // The address is an output through a pointer here and an input by value in setInstAddrByID; in
  // both, no range or duplicate check is made on the way.
  STDMETHOD(getInstAddrByID)(GUID objID, DWORD* pAddr, DWORD* pdwRet) override {
    return forward(&I::getInstAddrByID, objID, pAddr, pdwRet);
  }
  STDMETHOD(reserved15)(DWORD* pdwRet) override { return forward(&I::reserved15, pdwRet); }
  STDMETHOD(setInstAddrByID)(GUID objID, DWORD addr, DWORD* pdwRet) override {
    return forward(&I::setInstAddrByID, objID, addr, pdwRet);
  }
  STDMETHOD(reserved17)(DWORD* pdwRet) override { return forward(&I::reserved17, pdwRet); }
  STDMETHOD(reserved18)(DWORD* pdwRet) override { return forward(&I::reserved18, pdwRet); }
};

// Names such as reserved9, reserved13 and reserved14 also occur in IMC_PmObjectData with the same
// signature, so a class deriving from both forwarders overrides them in both when it overrides
// them once.
template <>
class CIfDelegator<IMC_InternalPmObjectData> : public CIfDelegatorBase<IMC_InternalPmObjectData> {
  using I = IMC_InternalPmObjectData;

 public:
  STDMETHOD(getInstanceIdentification)(GUID objID, DWORD protect, GUID* pIdent, DWORD* pdwRet) override {
    return forward(&I::getInstanceIdentification, objID, protect, pIdent, pdwRet);
  }
  // The new ident goes in by value, while pStamp is a pointer the delegate gets unchanged; a null
  // one is not caught here.
  STDMETHOD(changeInstanceIdentification)(GUID objID, DWORD protect, GUID ident, QVX_VersionStamp* pStamp,
                                          DWORD* pdwRet) override {
    return forward(&I::changeInstanceIdentification, objID, protect, ident, pStamp, pdwRet);
  }
  // count is signed and not checked: zero or a negative value reaches the delegate as it is. The
  // names array and its strings remain the caller's.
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
  // Three levels of pointer: the delegate stores the address of an array of strings in the
  // caller's variable. The forwarder does not look into it and frees neither the array nor the
  // strings.
  STDMETHOD(getObjVersionEntryList)(GUID objID, DWORD protect, DWORD* pCount, LPSTR** ppNames,
                                    DWORD* pdwRet) override {
    return forward(&I::getObjVersionEntryList, objID, protect, pCount, ppNames, pdwRet);
  }
  // Stamp and time are delivered by one call to the delegate, so the forwarder does not split the
  // pair into two reads between which the entry could change.
  STDMETHOD(getObjVersionEntry)(GUID objID, DWORD protect, LPCSTR name, QVX_VersionStamp* pStamp, FILETIME* pTime,
                                DWORD* pdwRet) override {
    return forward(&I::getObjVersionEntry, objID, protect, name, pStamp, pTime, pdwRet);
  }
  STDMETHOD(reserved9)(DWORD* pdwRet) override { return forward(&I::reserved9, pdwRet); }
  STDMETHOD(getObjVersionEntryFlags)(GUID objID, DWORD protect, LPCSTR name, DWORD* pFlags, DWORD* pdwRet) override {
    return forward(&I::getObjVersionEntryFlags, objID, protect, name, pFlags, pdwRet);
  }
  // Like setFlagsByID, this leaves merging mask and value to the delegate; the old flags are not
  // read first.
  STDMETHOD(setObjVersionEntryFlags)(GUID objID, DWORD protect, LPCSTR name, DWORD mask, DWORD value,
                                     DWORD* pdwRet) override {
    return forward(&I::setObjVersionEntryFlags, objID, protect, name, mask, value, pdwRet);
  }
  // Stamp and time are passed together in a single call. It is not composed of
  // setObjVersionEntryStamp and setObjVersionEntryTime, so overriding those two in a derived class
  // does not affect this one.
  STDMETHOD(setObjOnlVersionEntry)(GUID objID, DWORD protect, LPCSTR name, QVX_VersionStamp stamp, FILETIME time,
                                   DWORD* pdwRet) override {
    return forward(&I::setObjOnlVersionEntry, objID, protect, name, stamp, time, pdwRet);
  }
  STDMETHOD(reserved13)(DWORD* pdwRet) override { return forward(&I::reserved13, pdwRet); }
  STDMETHOD(reserved14)(DWORD* pdwRet) override { return forward(&I::reserved14, pdwRet); }
};
