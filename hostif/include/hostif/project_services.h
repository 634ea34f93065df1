// The host's project services that the framework's global tools use: object names, classes,
// super objects and types (IMC_ProjectNavigate), links between objects (IMC_Link), type
// classes of installed types (IMC_InstallNavigate), modification times (IMC_PmObjectData)
// and the version entries of objects (IMC_InternalPmObjectData). Only the methods the system
// calls are declared, in the order given here; the host's slot order of these interfaces is
// not known to us, and IMC_ProjectNavigate's id is ours.
//
// Texts and arrays handed out are in task memory (CoTaskMemFree); *pdwRet is the host's
// result code (0 success). Called on the thread that holds the interface.
#pragma once

#include "hostif/version_stamp.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

// The framework's object-protection token, passed to the project data with every access to
// version entries.
inline constexpr DWORD ESProtectObject = 0x45535052u;

// Object class of a super-object child (such objects take their super object's name first).
inline constexpr LONG QVX_OBJCLASS_SUBOBJECT = 6;
// End mark of a list of type classes.
inline constexpr int QVX_TYPECLASS_END = 0x7FFF;

struct DECLSPEC_NOVTABLE IMC_ProjectNavigate : IUnknown {
  STDMETHOD(getObjectNameByID)(GUID objID, LPSTR* pszName, DWORD* pdwRet) PURE;
  STDMETHOD(getObjClass)(GUID objID, LONG* plClass, DWORD* pdwRet) PURE;
  STDMETHOD(getSuperObject)(GUID objID, GUID* pSuperID, DWORD* pdwRet) PURE;
  STDMETHOD(getTypeIDByObjectID)(GUID objID, GUID* pTypeID, DWORD* pdwRet) PURE;

 protected:
  ~IMC_ProjectNavigate() = default;
};
QVX_DECLARE_UUID(IMC_ProjectNavigate, "4C0B6E51-2F7A-4B8E-9D3C-71A5E2F08B16");

// One link of the project: `first` is the object the link leads to (an object's parent in
// the project tree), `second` the object it starts from.
struct QVX_LinkData {
  GUID first;
  GUID second;
  DWORD kind;
};
// Bits of the findLinks mask: which fields of the pattern must match.
inline constexpr DWORD QVX_LINKMASK_FIRST = 0x1;
inline constexpr DWORD QVX_LINKMASK_SECOND = 0x2;
inline constexpr DWORD QVX_LINKMASK_KIND = 0x4;

struct DECLSPEC_NOVTABLE IMC_Link : IUnknown {
  // Ids of the links matching the pattern in the masked fields; *ppIds in task memory.
  STDMETHOD(findLinks)(QVX_LinkData pattern, DWORD mask, DWORD* pCount, DWORD** ppIds) PURE;
  STDMETHOD(getLinkData)(GUID objID, DWORD linkID, QVX_LinkData* pData, DWORD* pdwRet) PURE;

 protected:
  ~IMC_Link() = default;
};
QVX_DECLARE_UUID(IMC_Link, "66187AA5-991A-4949-A497-39E20D6AEAB1");

struct DECLSPEC_NOVTABLE IMC_InstallNavigate : IUnknown {
  STDMETHOD(getTypeClass)(GUID typeID, LONG* plTypeClass, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InstallNavigate() = default;
};
QVX_DECLARE_UUID(IMC_InstallNavigate, "FBB9E700-715C-11D5-AE4D-00105A378704");

struct DECLSPEC_NOVTABLE IMC_PmObjectData : IUnknown {
  STDMETHOD(getLastModifyTimeByID)(GUID objID, FILETIME* pTime, DWORD* pdwRet) PURE;

 protected:
  ~IMC_PmObjectData() = default;
};
QVX_DECLARE_UUID(IMC_PmObjectData, "5860060E-458F-433F-A809-C02EF7C5F413");

struct DECLSPEC_NOVTABLE IMC_InternalPmObjectData : IUnknown {
  // The names of the object's version entries; *ppNames and each name in task memory.
  STDMETHOD(getObjVersionEntryList)(GUID objID, DWORD protect, DWORD* pCount, LPSTR** ppNames, DWORD* pdwRet) PURE;
  STDMETHOD(getObjVersionEntry)(GUID objID, DWORD protect, LPCSTR name, QVX_VersionStamp* pStamp, FILETIME* pTime,
                                DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalPmObjectData() = default;
};
QVX_DECLARE_UUID(IMC_InternalPmObjectData, "8CE72491-F836-4F39-84A6-04CB6EAC1E62");
