// A small in-memory project for the host-query tests: one COM object that plays the host's
// context, project navigation, links, installed types, object data, zip component and
// PLC-tool API. Tests fill the objects and switch interfaces or failures on and off; calls
// are recorded.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "co/version_stamp.h"
#include "hostif/context.h"
#include "hostif/host_components.h"
#include "hostif/project_services.h"
#include "platform/com_module.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/storage.h"
#include "platform/taskmem.h"

namespace tools_test {

// Plain data, stored under the object's GUID in CFakeProject::objects. The GUID itself is not a
// field, so methods that need it take it from the call.
struct FakeObject {
  std::string name;
  LONG objClass = 1;
  GUID super{};          // for class 6
  GUID linkedParent{};   // for other classes: the object its link leads to (null: no link)
  GUID type{};
  LONG typeClass = 0;
  FILETIME modified{};
  std::vector<std::pair<std::string, QVX_VersionStamp>> versionEntries;
};

// GUIDs made here differ only in Data1, so a small number names an object. objectGuid(5) has Data1
// 5, which the link methods below use as link id 5 and getTypeClass returns as type class 5.
inline GUID objectGuid(DWORD n) { return GUID{n, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// Lookups by GUID answer an unknown object with S_OK and put 0x0D into the result word, so the
// code under test has to look at both values. The switches and recordings are plain public members
// without a lock.
class CFakeProject : public CComObjectRootEx<CComSingleThreadModel>,
                     public IMC_Context,
                     public IMC_ProjectNavigate,
                     public IMC_Link,
                     public IMC_InstallNavigate,
                     public IMC_PmObjectData,
                     public IMC_InternalPmObjectData,
                     public IMC_QvxZip,
                     public IMC_TavioClassicInternals {
 public:
  BEGIN_COM_MAP(CFakeProject)
    COM_INTERFACE_ENTRY(IMC_Context)
    COM_INTERFACE_ENTRY(IMC_ProjectNavigate)
    COM_INTERFACE_ENTRY(IMC_Link)
    COM_INTERFACE_ENTRY(IMC_InstallNavigate)
    COM_INTERFACE_ENTRY(IMC_PmObjectData)
    COM_INTERFACE_ENTRY(IMC_InternalPmObjectData)
    COM_INTERFACE_ENTRY(IMC_QvxZip)
    COM_INTERFACE_ENTRY(IMC_TavioClassicInternals)
  END_COM_MAP()

  std::map<GUID, FakeObject> objects;
  bool offerComponents = true;  // getInterfaceByCLSID answers the zip and PLC-tool classes
  // Reported even when the object and its stamp are found, which lets a test fail the result word
  // while the HRESULT stays S_OK.
  DWORD entryResult = 0;        // result of getObjVersionEntry
  LONG timeStamp = 0;
  LONG timeStampResult = 0;
  bool throwInGetTimeStamp = false;
  std::vector<GUID> requestedClasses;
  // Holds the names in call order, repeats included, so a test can check both which entries were
  // read and how often.
  std::vector<std::string> entriesRead;
  int zipCalls = 0;
  BOOL lastCompress = FALSE;

  // IMC_Context
  STDMETHOD(getObjectStorage)(IStorage** ppStg, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(reservedMethod2)(DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(reservedMethod3)(DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getInterfaceByCLSID)(CLSID clsid, IUnknown** ppUnk, DWORD* pdwRet) override {
    // Recorded before the switch is looked at, so refused requests show up in the list too.
    requestedClasses.push_back(clsid);
    *ppUnk = nullptr;
    // The refusal travels in the result word only: the HRESULT is S_OK and the interface pointer
    // stays null.
    if (!offerComponents) {
      *pdwRet = 0x1234;
      return S_OK;
    }
    *pdwRet = 0;
    *ppUnk = static_cast<IMC_Context*>(this);
    // The returned pointer carries its own reference, which the caller has to release. The cast
    // goes through IMC_Context because this class inherits IUnknown through several interfaces and
    // a direct conversion would be ambiguous.
    AddRef();
    return S_OK;
  }
  STDMETHOD(reservedMethod5)(DWORD*) override { return E_NOTIMPL; }

  // IMC_ProjectNavigate
  STDMETHOD(getObjectNameByID)(GUID id, LPSTR* pszName, DWORD* pdwRet) override {
    const FakeObject* o = find(id, pdwRet);
    *pszName = nullptr;
    if (!o) return S_OK;
    *pszName = static_cast<LPSTR>(CoTaskMemAlloc(o->name.size() + 1));
    // The copied length includes the terminating zero. The block belongs to the caller, who frees
    // it with CoTaskMemFree.
    std::memcpy(*pszName, o->name.c_str(), o->name.size() + 1);
    return S_OK;
  }
  STDMETHOD(getObjClass)(GUID id, LONG* plClass, DWORD* pdwRet) override {
    // For an unknown GUID the class is left as the caller had it; only the result word changes.
    // The other simple getters work the same way.
    if (const FakeObject* o = find(id, pdwRet)) *plClass = o->objClass;
    return S_OK;
  }
  STDMETHOD(getSuperObject)(GUID id, GUID* pSuper, DWORD* pdwRet) override {
    if (const FakeObject* o = find(id, pdwRet)) *pSuper = o->super;
    return S_OK;
  }
  STDMETHOD(getTypeIDByObjectID)(GUID id, GUID* pType, DWORD* pdwRet) override {
    if (const FakeObject* o = find(id, pdwRet)) *pType = o->type;
    return S_OK;
  }

  // IMC_Link: link ids are the objects' numbers (Data1).
  STDMETHOD(findLinks)(QVX_LinkData pattern, DWORD mask, DWORD* pCount, DWORD** ppIds) override {
    *pCount = 0;
    *ppIds = nullptr;
    // Only searches by the second end of a link are supported; any other mask fails the HRESULT
    // with a count of 0 and a null array.
    if (mask != QVX_LINKMASK_SECOND) return E_INVALIDARG;
    auto it = objects.find(pattern.second);
    // An unknown object and one without a parent look alike here: success with no links. Otherwise
    // exactly one id comes back, so objectGuid(5) with a parent gives the array {5}, which the
    // caller frees.
    if (it == objects.end() || it->second.linkedParent == GUID{}) return S_OK;
    *ppIds = static_cast<DWORD*>(CoTaskMemAlloc(sizeof(DWORD)));
    (*ppIds)[0] = pattern.second.Data1;
    *pCount = 1;
    return S_OK;
  }
  STDMETHOD(getLinkData)(GUID id, DWORD linkID, QVX_LinkData* pData, DWORD* pdwRet) override {
    const FakeObject* o = find(id, pdwRet);
    if (!o) return S_OK;
    // An object has at most one link, and its id must be the object's own number. For
    // objectGuid(5), id 5 yields the pair (parent, object), while id 6 gives result word 7.
    if (linkID != id.Data1) {
      *pdwRet = 7;
      return S_OK;
    }
    *pData = QVX_LinkData{o->linkedParent, id, 0};
    return S_OK;
  }

  // IMC_InstallNavigate: type ids are objectGuid(type class).
  STDMETHOD(getTypeClass)(GUID typeID, LONG* plTypeClass, DWORD* pdwRet) override {
    *pdwRet = 0;
    *plTypeClass = static_cast<LONG>(typeID.Data1);
    return S_OK;
  }

  // IMC_PmObjectData
  STDMETHOD(getLastModifyTimeByID)(GUID id, FILETIME* pTime, DWORD* pdwRet) override {
    if (const FakeObject* o = find(id, pdwRet)) *pTime = o->modified;
    return S_OK;
  }

  // IMC_InternalPmObjectData
  STDMETHOD(getObjVersionEntryList)(GUID id, DWORD protect, DWORD* pCount, LPSTR** ppNames, DWORD* pdwRet) override {
    *pCount = 0;
    *ppNames = nullptr;
    // Another protection value fails before the lookup, so the result word is not written in that
    // case.
    if (protect != ESProtectObject) return E_ACCESSDENIED;
    const FakeObject* o = find(id, pdwRet);
    if (!o) return S_OK;
    *ppNames = static_cast<LPSTR*>(CoTaskMemAlloc(sizeof(LPSTR) * (o->versionEntries.size() + 1)));
    // Each name gets its own block, and the count grows with it. The caller frees every name and
    // then the array, which has one spare element so that an object without entries still gets a
    // real allocation.
    for (const auto& [name, stamp] : o->versionEntries) {
      LPSTR copy = static_cast<LPSTR>(CoTaskMemAlloc(name.size() + 1));
      std::memcpy(copy, name.c_str(), name.size() + 1);
      (*ppNames)[(*pCount)++] = copy;
    }
    return S_OK;
  }
  STDMETHOD(getObjVersionEntry)(GUID id, DWORD protect, LPCSTR name, QVX_VersionStamp* pStamp, FILETIME* pTime,
                                DWORD* pdwRet) override {
    // Noted before the lookup, so reads for unknown objects are recorded as well.
    entriesRead.push_back(name);
    const FakeObject* o = find(id, pdwRet);
    if (!o) return S_OK;
    *pdwRet = entryResult;
    // A name that is not found leaves the stamp untouched and is still a success. With duplicate
    // names the last entry wins, because the loop does not stop at a match.
    for (const auto& [n, stamp] : o->versionEntries)
      if (n == name) *pStamp = stamp;
    return S_OK;
  }

  // IMC_QvxZip: "packs" by reversing the bytes.
  STDMETHOD(compressOrUncompressStream)(IStream* src, IStream* dst, BOOL compress, DWORD* pdwRet) override {
    ++zipCalls;
    lastCompress = compress;
    *pdwRet = src && dst ? 0 : 3;
    return S_OK;
  }

  // IMC_TavioClassicInternals
  STDMETHOD(GetTimeStamp)(LONG f0, LONG, LONG, LONG, LONG, LONG, LONG* pTime, LONG* pResult) override {
    // Throws a plain int, which a handler for std::exception alone would not catch.
    if (throwInGetTimeStamp) throw 1;
    *pTime = timeStamp;
    *pResult = timeStampResult;
    return S_OK;
  }

 private:
  // Shared lookup that also sets the result word: 0 when found, 0x0D when not. The pointer leads
  // into the map and stays valid until that entry is erased.
  const FakeObject* find(const GUID& id, DWORD* pdwRet) {
    auto it = objects.find(id);
    *pdwRet = it == objects.end() ? 0x0D : 0;
    return it == objects.end() ? nullptr : &it->second;
  }
};

}  // namespace tools_test
