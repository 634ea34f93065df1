// The host's project services: object names, classes, super objects and types
// and the objects themselves (IMC_ProjectNavigate), links between objects (IMC_Link, and
// IMC_InternalLink to make and remove them), type classes of installed types
// (IMC_InstallNavigate), object flags, device addresses and modification times
// (IMC_PmObjectData), the version entries of objects (IMC_InternalPmObjectData) and
// attributes of installed types (IMC_InstallationDetails).
//
// IMC_PmObjectData (18 methods) and IMC_InternalPmObjectData (14 methods) keep the host's
// slot order: the methods the system calls stand at the host's positions, the others carry
// names of ours (reservedN, N being the position after IUnknown). Where the host's position of
// a called method is not known to us (getFlagsByID, getInstAddrByID, getObjVersionEntryFlags),
// it takes a reading slot of ours; the writing ones (setInstAddrByID, setObjVersionEntryFlags,
// setObjOnlVersionEntry) take slots that a shadow's context refuses. IMC_ProjectNavigate (15),
// IMC_InstallNavigate (23) and IMC_InstallationDetails (14) have the host's method counts, with the positions the host's
// declarations give (see each); the methods the system never calls are named reservedNavN,
// reservedInstN and reservedDetailsN. IMC_Link has the host's four methods in the host's order,
// the last two (never called) named reservedLink3 and reservedLink4.
//
// IMC_Link is {66187AA5-991A-4949-A497-39E20D6AEAB1}; {8CE72491-F836-4F39-84A6-04CB6EAC1E62}
// belongs to IMC_InternalPmObjectData.
//
// Texts and arrays handed out are in task memory (CoTaskMemFree); *pdwRet is the host's
// result code (0 success). Called on the thread that holds the interface.
#pragma once

#include "hostif/protection.h"
#include "hostif/version_stamp.h"
#include "platform/bstr.h"
#include "platform/apartment_proxy.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

// Object class of a super-object child (such objects take their super object's name first).
inline constexpr LONG QVX_OBJCLASS_SUBOBJECT = 6;
// End mark of a list of type classes.
inline constexpr int QVX_TYPECLASS_END = 0x7FFF;

// One entry of getObjectNameMapByClass: an object and its name (a task-memory text).
struct QVX_ObjectName {
  GUID id;
  LPSTR name;
};

// IMC_ProjectNavigate has 15 methods; the symbol checker's calls stand at the host's positions
// (3 getObjectNameByID, 4 getTypeIDByObjectID, 5 getSubObjectIDList, 8 getSuperObject,
// 9 getObjClass, 12 getObjectIdByNameAndClass); the other called methods take free slots.
struct DECLSPEC_NOVTABLE IMC_ProjectNavigate : IUnknown {
  // The object itself (its IUnknown, with a reference), as the project holds it open.
  STDMETHOD(getObjectByID)(GUID objID, IUnknown** ppObject, DWORD* pdwRet) PURE;
  // The ids of all objects of a class (task memory); no result word of its own.
  STDMETHOD(getObjectIdListByClass)(LONG lClass, DWORD* pCount, GUID** ppIds) PURE;
  STDMETHOD(getObjectNameByID)(GUID objID, LPSTR* pszName, DWORD* pdwRet) PURE;
  STDMETHOD(getTypeIDByObjectID)(GUID objID, GUID* pTypeID, DWORD* pdwRet) PURE;
  // The ids of the object's sub-objects (task memory).
  STDMETHOD(getSubObjectIDList)(GUID objID, DWORD* pCount, GUID** ppIds, DWORD* pdwRet) PURE;
  STDMETHOD(reservedNav6)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedNav7)(DWORD* pdwRet) PURE;
  STDMETHOD(getSuperObject)(GUID objID, GUID* pSuperID, DWORD* pdwRet) PURE;
  STDMETHOD(getObjClass)(GUID objID, LONG* plClass, DWORD* pdwRet) PURE;
  STDMETHOD(reservedNav10)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedNav11)(DWORD* pdwRet) PURE;
  // The object of that name (compared ignoring case) and class.
  STDMETHOD(getObjectIdByNameAndClass)(LPCSTR name, LONG lClass, GUID* pID, DWORD* pdwRet) PURE;
  // Every object of that name and class (task memory).
  STDMETHOD(getObjectIdListByNameAndClass)(LPCSTR name, LONG lClass, DWORD* pCount, GUID** ppIds,
                                           DWORD* pdwRet) PURE;
  // Every object of a class with its name (the array and each name in task memory).
  STDMETHOD(getObjectNameMapByClass)(LONG lClass, DWORD* pCount, QVX_ObjectName** ppMap) PURE;
  STDMETHOD(reservedNav15)(DWORD* pdwRet) PURE;

 protected:
  ~IMC_ProjectNavigate() = default;
};
QVX_DECLARE_UUID(IMC_ProjectNavigate, "14B174C0-DC32-4B1A-8D46-C41AD43F4890");
class CProjectNavigateProxy final : public platform::ApartmentProxy<IMC_ProjectNavigate> {
  using I = IMC_ProjectNavigate;

 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(getObjectByID)(GUID objID, IUnknown** ppObject, DWORD* pdwRet) override {
    return call(&I::getObjectByID, objID, ppObject, pdwRet);
  }
  STDMETHOD(getObjectIdListByClass)(LONG lClass, DWORD* pCount, GUID** ppIds) override {
    return call(&I::getObjectIdListByClass, lClass, pCount, ppIds);
  }
  STDMETHOD(getObjectNameByID)(GUID objID, LPSTR* pszName, DWORD* pdwRet) override {
    return call(&I::getObjectNameByID, objID, pszName, pdwRet);
  }
  STDMETHOD(getTypeIDByObjectID)(GUID objID, GUID* pTypeID, DWORD* pdwRet) override {
    return call(&I::getTypeIDByObjectID, objID, pTypeID, pdwRet);
  }
  STDMETHOD(getSubObjectIDList)(GUID objID, DWORD* pCount, GUID** ppIds, DWORD* pdwRet) override {
    return call(&I::getSubObjectIDList, objID, pCount, ppIds, pdwRet);
  }
  STDMETHOD(reservedNav6)(DWORD* pdwRet) override { return call(&I::reservedNav6, pdwRet); }
  STDMETHOD(reservedNav7)(DWORD* pdwRet) override { return call(&I::reservedNav7, pdwRet); }
  STDMETHOD(getSuperObject)(GUID objID, GUID* pSuperID, DWORD* pdwRet) override {
    return call(&I::getSuperObject, objID, pSuperID, pdwRet);
  }
  STDMETHOD(getObjClass)(GUID objID, LONG* plClass, DWORD* pdwRet) override {
    return call(&I::getObjClass, objID, plClass, pdwRet);
  }
  STDMETHOD(reservedNav10)(DWORD* pdwRet) override { return call(&I::reservedNav10, pdwRet); }
  STDMETHOD(reservedNav11)(DWORD* pdwRet) override { return call(&I::reservedNav11, pdwRet); }
  STDMETHOD(getObjectIdByNameAndClass)(LPCSTR name, LONG lClass, GUID* pID, DWORD* pdwRet) override {
    return call(&I::getObjectIdByNameAndClass, name, lClass, pID, pdwRet);
  }
  STDMETHOD(getObjectIdListByNameAndClass)(LPCSTR name, LONG lClass, DWORD* pCount, GUID** ppIds,
                                           DWORD* pdwRet) override {
    return call(&I::getObjectIdListByNameAndClass, name, lClass, pCount, ppIds, pdwRet);
  }
  STDMETHOD(getObjectNameMapByClass)(LONG lClass, DWORD* pCount, QVX_ObjectName** ppMap) override {
    return call(&I::getObjectNameMapByClass, lClass, pCount, ppMap);
  }
  STDMETHOD(reservedNav15)(DWORD* pdwRet) override { return call(&I::reservedNav15, pdwRet); }
};
QVX_APARTMENT_PROXY(IMC_ProjectNavigate, CProjectNavigateProxy);

// One link of the project: its two ends (for an object's parent link `first` is the parent
// and `second` the object), its sort (`kind`), its type and its link data. getLinkData hands
// the data to the receiver, who clears it (VariantClear).
struct QVX_LinkData {
  GUID first;
  GUID second;
  DWORD kind;
  DWORD type;
  VARIANT data;
};
// Bits of the findLinks mask: which fields of the pattern must match.
inline constexpr DWORD QVX_LINKMASK_FIRST = 0x1;
inline constexpr DWORD QVX_LINKMASK_SECOND = 0x2;
inline constexpr DWORD QVX_LINKMASK_KIND = 0x4;
inline constexpr DWORD QVX_LINKMASK_TYPE = 0x8;

struct DECLSPEC_NOVTABLE IMC_Link : IUnknown {
  STDMETHOD(getLinkData)(GUID objID, DWORD linkID, QVX_LinkData* pData, DWORD* pdwRet) PURE;
  // Ids of the links matching the pattern in the masked fields; *ppIds in task memory.
  STDMETHOD(findLinks)(QVX_LinkData pattern, DWORD mask, DWORD* pCount, DWORD** ppIds) PURE;
  STDMETHOD(reservedLink3)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedLink4)(DWORD* pdwRet) PURE;

 protected:
  ~IMC_Link() = default;
};
QVX_DECLARE_UUID(IMC_Link, "66187AA5-991A-4949-A497-39E20D6AEAB1");

// Link result (low 16 bits) of a link id that names no link any more.
inline constexpr DWORD kLinkResultGone = 5;

// Making and removing links. Asked of an object's host context: the links it makes start at
// that object. The interface id is ours; the host's is not known to us.
struct DECLSPEC_NOVTABLE IMC_InternalLink : IUnknown {
  // A link from the context's object to `destination`; *pLinkID is its id.
  STDMETHOD(internalCreateLink)(GUID destination, LONG sort, DWORD type, VARIANT data, DWORD* pLinkID,
                                DWORD* pdwRet) PURE;
  STDMETHOD(internalRemoveLink)(DWORD linkID, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalLink() = default;
};
QVX_DECLARE_UUID(IMC_InternalLink, "5C2B6E31-0D4A-4F7B-9E62-7A1C3D8B4F25");

// IMC_InstallNavigate has 23 methods: getTypeClass is the host's 17th, getToolByToolTypeID its
// 22nd; the other called methods take free slots.
struct DECLSPEC_NOVTABLE IMC_InstallNavigate : IUnknown {
  // The installed type's object (its identity), with a reference.
  STDMETHOD(getTypeByID)(GUID typeID, IUnknown** ppType, DWORD* pdwRet) PURE;
  // The installed type's name ("TO_TempCtrl.3.1" and the like), in task memory.
  STDMETHOD(getTypeNameByID)(GUID typeID, LPSTR* pszName, DWORD* pdwRet) PURE;
  // The runtime identifier of an installed type, in the form of a version stamp.
  STDMETHOD(getRTIDByTypeID)(GUID typeID, QVX_VersionStamp* pRTID, DWORD* pdwRet) PURE;
  // The installed type of a runtime identifier.
  STDMETHOD(getTypeIDByRTID)(QVX_VersionStamp rtid, GUID* pTypeID, DWORD* pdwRet) PURE;
  STDMETHOD(reservedInst5)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedInst6)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedInst7)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedInst8)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedInst9)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedInst10)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedInst11)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedInst12)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedInst13)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedInst14)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedInst15)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedInst16)(DWORD* pdwRet) PURE;
  STDMETHOD(getTypeClass)(GUID typeID, LONG* plTypeClass, DWORD* pdwRet) PURE;
  STDMETHOD(reservedInst18)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedInst19)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedInst20)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedInst21)(DWORD* pdwRet) PURE;
  // The installed tool of a tool type (a host component such as the compiler), with a reference.
  STDMETHOD(getToolByToolTypeID)(GUID toolTypeID, IUnknown** ppTool, DWORD* pdwRet) PURE;
  STDMETHOD(reservedInst23)(DWORD* pdwRet) PURE;

 protected:
  ~IMC_InstallNavigate() = default;
};
QVX_DECLARE_UUID(IMC_InstallNavigate, "FBB9E700-715C-11D5-AE4D-00105A378704");
class CInstallNavigateProxy final : public platform::ApartmentProxy<IMC_InstallNavigate> {
  using I = IMC_InstallNavigate;

 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(getTypeByID)(GUID typeID, IUnknown** ppType, DWORD* pdwRet) override {
    return call(&I::getTypeByID, typeID, ppType, pdwRet);
  }
  STDMETHOD(getTypeNameByID)(GUID typeID, LPSTR* pszName, DWORD* pdwRet) override {
    return call(&I::getTypeNameByID, typeID, pszName, pdwRet);
  }
  STDMETHOD(getRTIDByTypeID)(GUID typeID, QVX_VersionStamp* pRTID, DWORD* pdwRet) override {
    return call(&I::getRTIDByTypeID, typeID, pRTID, pdwRet);
  }
  STDMETHOD(getTypeIDByRTID)(QVX_VersionStamp rtid, GUID* pTypeID, DWORD* pdwRet) override {
    return call(&I::getTypeIDByRTID, rtid, pTypeID, pdwRet);
  }
  STDMETHOD(reservedInst5)(DWORD* pdwRet) override { return call(&I::reservedInst5, pdwRet); }
  STDMETHOD(reservedInst6)(DWORD* pdwRet) override { return call(&I::reservedInst6, pdwRet); }
  STDMETHOD(reservedInst7)(DWORD* pdwRet) override { return call(&I::reservedInst7, pdwRet); }
  STDMETHOD(reservedInst8)(DWORD* pdwRet) override { return call(&I::reservedInst8, pdwRet); }
  STDMETHOD(reservedInst9)(DWORD* pdwRet) override { return call(&I::reservedInst9, pdwRet); }
  STDMETHOD(reservedInst10)(DWORD* pdwRet) override { return call(&I::reservedInst10, pdwRet); }
  STDMETHOD(reservedInst11)(DWORD* pdwRet) override { return call(&I::reservedInst11, pdwRet); }
  STDMETHOD(reservedInst12)(DWORD* pdwRet) override { return call(&I::reservedInst12, pdwRet); }
  STDMETHOD(reservedInst13)(DWORD* pdwRet) override { return call(&I::reservedInst13, pdwRet); }
  STDMETHOD(reservedInst14)(DWORD* pdwRet) override { return call(&I::reservedInst14, pdwRet); }
  STDMETHOD(reservedInst15)(DWORD* pdwRet) override { return call(&I::reservedInst15, pdwRet); }
  STDMETHOD(reservedInst16)(DWORD* pdwRet) override { return call(&I::reservedInst16, pdwRet); }
  STDMETHOD(getTypeClass)(GUID typeID, LONG* plTypeClass, DWORD* pdwRet) override {
    return call(&I::getTypeClass, typeID, plTypeClass, pdwRet);
  }
  STDMETHOD(reservedInst18)(DWORD* pdwRet) override { return call(&I::reservedInst18, pdwRet); }
  STDMETHOD(reservedInst19)(DWORD* pdwRet) override { return call(&I::reservedInst19, pdwRet); }
  STDMETHOD(reservedInst20)(DWORD* pdwRet) override { return call(&I::reservedInst20, pdwRet); }
  STDMETHOD(reservedInst21)(DWORD* pdwRet) override { return call(&I::reservedInst21, pdwRet); }
  STDMETHOD(getToolByToolTypeID)(GUID toolTypeID, IUnknown** ppTool, DWORD* pdwRet) override {
    return call(&I::getToolByToolTypeID, toolTypeID, ppTool, pdwRet);
  }
  STDMETHOD(reservedInst23)(DWORD* pdwRet) override { return call(&I::reservedInst23, pdwRet); }
};
QVX_APARTMENT_PROXY(IMC_InstallNavigate, CInstallNavigateProxy);

// Flag groups and flags of setFlagsByID / getFlagsByID.
inline constexpr DWORD PmStateFlags = 1;
inline constexpr DWORD PmFlg_Online = 0x2;

// Result code (low 16 bits) for a version entry the object does not have.
inline constexpr DWORD kPmNoSuchEntry = 3;

struct DECLSPEC_NOVTABLE IMC_PmObjectData : IUnknown {
  STDMETHOD(reserved1)(DWORD* pdwRet) PURE;
  STDMETHOD(reserved2)(DWORD* pdwRet) PURE;
  STDMETHOD(reserved3)(DWORD* pdwRet) PURE;
  STDMETHOD(reserved4)(DWORD* pdwRet) PURE;
  STDMETHOD(reserved5)(DWORD* pdwRet) PURE;
  // Sets the flags of `group` selected by `mask` to those of `value`.
  STDMETHOD(setFlagsByID)(GUID objID, DWORD group, DWORD mask, DWORD value, DWORD* pdwRet) PURE;
  STDMETHOD(reserved7)(DWORD* pdwRet) PURE;
  STDMETHOD(reserved8)(DWORD* pdwRet) PURE;
  STDMETHOD(getLastModifyTimeByID)(GUID objID, FILETIME* pTime, DWORD* pdwRet) PURE;
  STDMETHOD(getFlagsByID)(GUID objID, DWORD group, DWORD* pFlags, DWORD* pdwRet) PURE;
  STDMETHOD(reserved11)(DWORD* pdwRet) PURE;
  STDMETHOD(reserved12)(DWORD* pdwRet) PURE;
  STDMETHOD(reserved13)(DWORD* pdwRet) PURE;
  // The object's logical address on the device: first part in the low, second in the high word.
  STDMETHOD(getInstAddrByID)(GUID objID, DWORD* pAddr, DWORD* pdwRet) PURE;
  STDMETHOD(reserved15)(DWORD* pdwRet) PURE;
  // Sets the object's logical address (the layout of getInstAddrByID).
  STDMETHOD(setInstAddrByID)(GUID objID, DWORD addr, DWORD* pdwRet) PURE;
  STDMETHOD(reserved17)(DWORD* pdwRet) PURE;
  STDMETHOD(reserved18)(DWORD* pdwRet) PURE;

 protected:
  ~IMC_PmObjectData() = default;
};
QVX_DECLARE_UUID(IMC_PmObjectData, "5860060E-458F-433F-A809-C02EF7C5F413");
class CPmObjectDataProxy final : public platform::ApartmentProxy<IMC_PmObjectData> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(reserved1)(DWORD* pdwRet) override { return call(&IMC_PmObjectData::reserved1, pdwRet); }
  STDMETHOD(reserved2)(DWORD* pdwRet) override { return call(&IMC_PmObjectData::reserved2, pdwRet); }
  STDMETHOD(reserved3)(DWORD* pdwRet) override { return call(&IMC_PmObjectData::reserved3, pdwRet); }
  STDMETHOD(reserved4)(DWORD* pdwRet) override { return call(&IMC_PmObjectData::reserved4, pdwRet); }
  STDMETHOD(reserved5)(DWORD* pdwRet) override { return call(&IMC_PmObjectData::reserved5, pdwRet); }
  STDMETHOD(setFlagsByID)(GUID objID, DWORD group, DWORD mask, DWORD value, DWORD* pdwRet) override {
    return call(&IMC_PmObjectData::setFlagsByID, objID, group, mask, value, pdwRet);
  }
  STDMETHOD(reserved7)(DWORD* pdwRet) override { return call(&IMC_PmObjectData::reserved7, pdwRet); }
  STDMETHOD(reserved8)(DWORD* pdwRet) override { return call(&IMC_PmObjectData::reserved8, pdwRet); }
  STDMETHOD(getLastModifyTimeByID)(GUID objID, FILETIME* pTime, DWORD* pdwRet) override {
    return call(&IMC_PmObjectData::getLastModifyTimeByID, objID, pTime, pdwRet);
  }
  STDMETHOD(getFlagsByID)(GUID objID, DWORD group, DWORD* pFlags, DWORD* pdwRet) override {
    return call(&IMC_PmObjectData::getFlagsByID, objID, group, pFlags, pdwRet);
  }
  STDMETHOD(reserved11)(DWORD* pdwRet) override { return call(&IMC_PmObjectData::reserved11, pdwRet); }
  STDMETHOD(reserved12)(DWORD* pdwRet) override { return call(&IMC_PmObjectData::reserved12, pdwRet); }
  STDMETHOD(reserved13)(DWORD* pdwRet) override { return call(&IMC_PmObjectData::reserved13, pdwRet); }
  STDMETHOD(getInstAddrByID)(GUID objID, DWORD* pAddr, DWORD* pdwRet) override {
    return call(&IMC_PmObjectData::getInstAddrByID, objID, pAddr, pdwRet);
  }
  STDMETHOD(reserved15)(DWORD* pdwRet) override { return call(&IMC_PmObjectData::reserved15, pdwRet); }
  STDMETHOD(setInstAddrByID)(GUID objID, DWORD addr, DWORD* pdwRet) override {
    return call(&IMC_PmObjectData::setInstAddrByID, objID, addr, pdwRet);
  }
  STDMETHOD(reserved17)(DWORD* pdwRet) override { return call(&IMC_PmObjectData::reserved17, pdwRet); }
  STDMETHOD(reserved18)(DWORD* pdwRet) override { return call(&IMC_PmObjectData::reserved18, pdwRet); }
};
QVX_APARTMENT_PROXY(IMC_PmObjectData, CPmObjectDataProxy);

struct DECLSPEC_NOVTABLE IMC_InternalPmObjectData : IUnknown {
  // The object's runtime identification (the one changeInstanceIdentification gave).
  STDMETHOD(getInstanceIdentification)(GUID objID, DWORD protect, GUID* pIdent, DWORD* pdwRet) PURE;
  // Gives the object a new runtime identification and hands out its new stamp.
  STDMETHOD(changeInstanceIdentification)(GUID objID, DWORD protect, GUID ident, QVX_VersionStamp* pStamp,
                                          DWORD* pdwRet) PURE;
  STDMETHOD(addObjVersionEntryList)(GUID objID, DWORD protect, LONG count, LPSTR* names, DWORD* pdwRet) PURE;
  STDMETHOD(removeObjVersionEntryList)(GUID objID, DWORD protect, LONG count, LPSTR* names, DWORD* pdwRet) PURE;
  STDMETHOD(setObjVersionEntryStamp)(GUID objID, DWORD protect, LPCSTR name, QVX_VersionStamp stamp, DWORD* pdwRet) PURE;
  STDMETHOD(setObjVersionEntryTime)(GUID objID, DWORD protect, LPCSTR name, FILETIME time, DWORD* pdwRet) PURE;
  // The names of the object's version entries; *ppNames and each name in task memory.
  STDMETHOD(getObjVersionEntryList)(GUID objID, DWORD protect, DWORD* pCount, LPSTR** ppNames, DWORD* pdwRet) PURE;
  STDMETHOD(getObjVersionEntry)(GUID objID, DWORD protect, LPCSTR name, QVX_VersionStamp* pStamp, FILETIME* pTime,
                                DWORD* pdwRet) PURE;
  STDMETHOD(reserved9)(DWORD* pdwRet) PURE;
  STDMETHOD(getObjVersionEntryFlags)(GUID objID, DWORD protect, LPCSTR name, DWORD* pFlags, DWORD* pdwRet) PURE;
  // Sets the entry's flags selected by `mask` to those of `value`.
  STDMETHOD(setObjVersionEntryFlags)(GUID objID, DWORD protect, LPCSTR name, DWORD mask, DWORD value,
                                     DWORD* pdwRet) PURE;
  // Sets the stamp and time the device holds of the entry.
  STDMETHOD(setObjOnlVersionEntry)(GUID objID, DWORD protect, LPCSTR name, QVX_VersionStamp stamp, FILETIME time,
                                   DWORD* pdwRet) PURE;
  STDMETHOD(reserved13)(DWORD* pdwRet) PURE;
  STDMETHOD(reserved14)(DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalPmObjectData() = default;
};
QVX_DECLARE_UUID(IMC_InternalPmObjectData, "8CE72491-F836-4F39-84A6-04CB6EAC1E62");
class CInternalPmObjectDataProxy final : public platform::ApartmentProxy<IMC_InternalPmObjectData> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(getInstanceIdentification)(GUID objID, DWORD protect, GUID* pIdent, DWORD* pdwRet) override {
    return call(&IMC_InternalPmObjectData::getInstanceIdentification, objID, protect, pIdent, pdwRet);
  }
  STDMETHOD(changeInstanceIdentification)(GUID objID, DWORD protect, GUID ident, QVX_VersionStamp* pStamp, DWORD* pdwRet) override {
    return call(&IMC_InternalPmObjectData::changeInstanceIdentification, objID, protect, ident, pStamp, pdwRet);
  }
  STDMETHOD(addObjVersionEntryList)(GUID objID, DWORD protect, LONG count, LPSTR* names, DWORD* pdwRet) override {
    return call(&IMC_InternalPmObjectData::addObjVersionEntryList, objID, protect, count, names, pdwRet);
  }
  STDMETHOD(removeObjVersionEntryList)(GUID objID, DWORD protect, LONG count, LPSTR* names, DWORD* pdwRet) override {
    return call(&IMC_InternalPmObjectData::removeObjVersionEntryList, objID, protect, count, names, pdwRet);
  }
  STDMETHOD(setObjVersionEntryStamp)(GUID objID, DWORD protect, LPCSTR name, QVX_VersionStamp stamp, DWORD* pdwRet) override {
    return call(&IMC_InternalPmObjectData::setObjVersionEntryStamp, objID, protect, name, stamp, pdwRet);
  }
  STDMETHOD(setObjVersionEntryTime)(GUID objID, DWORD protect, LPCSTR name, FILETIME time, DWORD* pdwRet) override {
    return call(&IMC_InternalPmObjectData::setObjVersionEntryTime, objID, protect, name, time, pdwRet);
  }
  STDMETHOD(getObjVersionEntryList)(GUID objID, DWORD protect, DWORD* pCount, LPSTR** ppNames, DWORD* pdwRet) override {
    return call(&IMC_InternalPmObjectData::getObjVersionEntryList, objID, protect, pCount, ppNames, pdwRet);
  }
  STDMETHOD(getObjVersionEntry)(GUID objID, DWORD protect, LPCSTR name, QVX_VersionStamp* pStamp, FILETIME* pTime, DWORD* pdwRet) override {
    return call(&IMC_InternalPmObjectData::getObjVersionEntry, objID, protect, name, pStamp, pTime, pdwRet);
  }
  STDMETHOD(reserved9)(DWORD* pdwRet) override { return call(&IMC_InternalPmObjectData::reserved9, pdwRet); }
  STDMETHOD(getObjVersionEntryFlags)(GUID objID, DWORD protect, LPCSTR name, DWORD* pFlags, DWORD* pdwRet) override {
    return call(&IMC_InternalPmObjectData::getObjVersionEntryFlags, objID, protect, name, pFlags, pdwRet);
  }
  STDMETHOD(setObjVersionEntryFlags)(GUID objID, DWORD protect, LPCSTR name, DWORD mask, DWORD value,
                                     DWORD* pdwRet) override {
    return call(&IMC_InternalPmObjectData::setObjVersionEntryFlags, objID, protect, name, mask, value, pdwRet);
  }
  STDMETHOD(setObjOnlVersionEntry)(GUID objID, DWORD protect, LPCSTR name, QVX_VersionStamp stamp, FILETIME time,
                                   DWORD* pdwRet) override {
    return call(&IMC_InternalPmObjectData::setObjOnlVersionEntry, objID, protect, name, stamp, time, pdwRet);
  }
  STDMETHOD(reserved13)(DWORD* pdwRet) override { return call(&IMC_InternalPmObjectData::reserved13, pdwRet); }
  STDMETHOD(reserved14)(DWORD* pdwRet) override { return call(&IMC_InternalPmObjectData::reserved14, pdwRet); }
};
QVX_APARTMENT_PROXY(IMC_InternalPmObjectData, CInternalPmObjectDataProxy);

// Attributes of installed types, such as "BI_UPLOAD_SUPPORTED". A missing attribute is a
// result whose low 16 bits are kNoSuchAttribute.
inline constexpr DWORD kNoSuchAttribute = 13;

// IMC_InstallationDetails has 14 methods; the system calls only getAttributeByTypeID, whose
// position is ours.
struct DECLSPEC_NOVTABLE IMC_InstallationDetails : IUnknown {
  STDMETHOD(reservedDetails1)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedDetails2)(DWORD* pdwRet) PURE;
  STDMETHOD(getAttributeByTypeID)(GUID typeID, BSTR name, BSTR* pValue, DWORD* pdwRet) PURE;
  STDMETHOD(reservedDetails4)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedDetails5)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedDetails6)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedDetails7)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedDetails8)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedDetails9)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedDetails10)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedDetails11)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedDetails12)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedDetails13)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedDetails14)(DWORD* pdwRet) PURE;

 protected:
  ~IMC_InstallationDetails() = default;
};
QVX_DECLARE_UUID(IMC_InstallationDetails, "D2B9AB90-9BF8-425B-8AD4-8A84F430D54A");

// Access to the physical device of a project object. The system only passes it on (shadow
// contexts); its one method's name is ours.
struct DECLSPEC_NOVTABLE IMC_PePhysicalDeviceAccess : IUnknown {
  STDMETHOD(reservedMethod1)(DWORD* pdwRet) PURE;

 protected:
  ~IMC_PePhysicalDeviceAccess() = default;
};
QVX_DECLARE_UUID(IMC_PePhysicalDeviceAccess, "9F06C5E1-F68F-4346-9F59-50293260790D");
