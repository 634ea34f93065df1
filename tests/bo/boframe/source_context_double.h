// A source context for shadow-context tests: it offers IMC_Context and the seven interfaces a
// shadow context forwards (each can be left out), and answers every method with its own
// success code, so a test sees which method of which interface a call reached.
#pragma once

#include <atomic>

#include "hostif/context.h"
#include "hostif/project_services.h"
#include "platform/com_object.h"
#include "platform/hresult.h"

// The answer of method `slot` (counted from 1 after IUnknown) of an interface numbered `itf`.
constexpr HRESULT sourceAnswer(unsigned itf, unsigned slot) { return MAKE_HRESULT(0, 0x7A, itf * 0x100 + slot); }

// The numbers run from 1 to 8 in the order written, and sourceAnswer places them in the high byte
// of the code: kSrcLink is 2, so its slot 3 answers 0x007A0203. Inserting or moving an enumerator
// shifts the codes of those after it, so expectations should call sourceAnswer rather than spell
// out numbers.
enum SourceItf : unsigned {
  kSrcContext = 1,
  kSrcLink,
  kSrcInternalPmObjectData,
  // Value 4, next to 3 for the internal interface. For a method name the two share, such as
  // reserved1, a call through this interface comes back with a 0x03xx code instead of 0x04xx.
  kSrcPmObjectData,
  kSrcProjectNavigate,
  // Has the highest slot in use, 23 (0x17), which gives 0x007A0617. Slots are added without a
  // mask, so one of 0x100 or more would run into the next interface's number.
  kSrcInstallNavigate,
  kSrcInstallationDetails,
  kSrcPhysicalDevice,
};

// Counts the call and returns the slot's code. The parameters have types but no names, so the body
// cannot touch them: output pointers keep what the caller put there, although the result passes
// SUCCEEDED. The code is also never S_OK, because its facility is not zero, so a caller comparing
// with S_OK sees a difference. The variadic tail carries the whole parameter list, commas
// included. With override, a signature that matches no base method stops the build.
#define QVX_SRC_SLOT(itf, slot, name, ...) \
  STDMETHOD(name)(__VA_ARGS__) override {  \
    ++m_calls;                             \
    return sourceAnswer(itf, slot);        \
  }

// One object carries all eight interfaces, and a single definition overrides every base method
// with the same name and signature; a second definition would not compile. This is why the
// IMC_PmObjectData list below has no line for slots 1 and 13: reserved1 and reserved13 already
// stand in the internal list. The reserved methods need bodies too, since a class with a pure
// virtual method left over cannot be created.
class CSourceContextDouble : public CComObjectRootEx<CComMultiThreadModel>,
                             public IMC_Context,
                             public IMC_Link,
                             public IMC_InternalPmObjectData,
                             public IMC_PmObjectData,
                             public IMC_ProjectNavigate,
                             public IMC_InstallNavigate,
                             public IMC_InstallationDetails,
                             public IMC_PePhysicalDeviceAccess {
 public:
  // QueryInterface finds only what is listed here, so an interface added as a base also needs an
  // entry. The derived double below relies on this map for everything it does not refuse itself.
  BEGIN_COM_MAP(CSourceContextDouble)
    COM_INTERFACE_ENTRY(IMC_Context)
    COM_INTERFACE_ENTRY(IMC_Link)
    COM_INTERFACE_ENTRY(IMC_InternalPmObjectData)
    COM_INTERFACE_ENTRY(IMC_PmObjectData)
    COM_INTERFACE_ENTRY(IMC_ProjectNavigate)
    COM_INTERFACE_ENTRY(IMC_InstallNavigate)
    COM_INTERFACE_ENTRY(IMC_InstallationDetails)
    COM_INTERFACE_ENTRY(IMC_PePhysicalDeviceAccess)
  END_COM_MAP()

  int calls() const { return m_calls; }

  // The second argument is the method's position in its interface, not in this class. For example
  // getInterfaceByCLSID, slot 4 of interface 1, answers 0x007A0104 and leaves its IUnknown**
  // alone, so a test should set that pointer to null before the call and not use it on the
  // strength of the success code.
  QVX_SRC_SLOT(kSrcContext, 1, getObjectStorage, IStorage**, DWORD*)
  QVX_SRC_SLOT(kSrcContext, 2, reservedMethod2, DWORD*)
  QVX_SRC_SLOT(kSrcContext, 3, reservedMethod3, DWORD*)
  QVX_SRC_SLOT(kSrcContext, 4, getInterfaceByCLSID, CLSID, IUnknown**, DWORD*)
  QVX_SRC_SLOT(kSrcContext, 5, reservedMethod5, DWORD*)

  QVX_SRC_SLOT(kSrcLink, 1, getLinkData, GUID, DWORD, QVX_LinkData*, DWORD*)
  QVX_SRC_SLOT(kSrcLink, 2, findLinks, QVX_LinkData, DWORD, DWORD*, DWORD**)
  QVX_SRC_SLOT(kSrcLink, 3, reservedLink3, DWORD*)
  QVX_SRC_SLOT(kSrcLink, 4, reservedLink4, DWORD*)

  QVX_SRC_SLOT(kSrcInternalPmObjectData, 1, reserved1, DWORD*)
  QVX_SRC_SLOT(kSrcInternalPmObjectData, 1, getInstanceIdentification, GUID, DWORD, GUID*, DWORD*)
  QVX_SRC_SLOT(kSrcInternalPmObjectData, 2, changeInstanceIdentification, GUID, DWORD, GUID, QVX_VersionStamp*, DWORD*)
  QVX_SRC_SLOT(kSrcInternalPmObjectData, 3, addObjVersionEntryList, GUID, DWORD, LONG, LPSTR*, DWORD*)
  QVX_SRC_SLOT(kSrcInternalPmObjectData, 4, removeObjVersionEntryList, GUID, DWORD, LONG, LPSTR*, DWORD*)
  QVX_SRC_SLOT(kSrcInternalPmObjectData, 5, setObjVersionEntryStamp, GUID, DWORD, LPCSTR, QVX_VersionStamp, DWORD*)
  QVX_SRC_SLOT(kSrcInternalPmObjectData, 6, setObjVersionEntryTime, GUID, DWORD, LPCSTR, FILETIME, DWORD*)
  QVX_SRC_SLOT(kSrcInternalPmObjectData, 7, getObjVersionEntryList, GUID, DWORD, DWORD*, LPSTR**, DWORD*)
  QVX_SRC_SLOT(kSrcInternalPmObjectData, 8, getObjVersionEntry, GUID, DWORD, LPCSTR, QVX_VersionStamp*, FILETIME*,
               DWORD*)
  QVX_SRC_SLOT(kSrcInternalPmObjectData, 9, reserved9, DWORD*)
  QVX_SRC_SLOT(kSrcInternalPmObjectData, 10, getObjVersionEntryFlags, GUID, DWORD, LPCSTR, DWORD*, DWORD*)
  QVX_SRC_SLOT(kSrcInternalPmObjectData, 11, setObjVersionEntryFlags, GUID, DWORD, LPCSTR, DWORD, DWORD, DWORD*)
  QVX_SRC_SLOT(kSrcInternalPmObjectData, 12, setObjOnlVersionEntry, GUID, DWORD, LPCSTR, QVX_VersionStamp, FILETIME,
               DWORD*)
  QVX_SRC_SLOT(kSrcInternalPmObjectData, 13, reserved13, DWORD*)
  QVX_SRC_SLOT(kSrcInternalPmObjectData, 14, reserved14, DWORD*)

  // IMC_PmObjectData shares the reserved names of IMC_InternalPmObjectData; the slots whose
  // names collide answer as the internal interface's (see pmSlotAnswer).
  QVX_SRC_SLOT(kSrcPmObjectData, 2, reserved2, DWORD*)
  QVX_SRC_SLOT(kSrcPmObjectData, 3, reserved3, DWORD*)
  QVX_SRC_SLOT(kSrcPmObjectData, 4, reserved4, DWORD*)
  QVX_SRC_SLOT(kSrcPmObjectData, 5, reserved5, DWORD*)
  QVX_SRC_SLOT(kSrcPmObjectData, 6, setFlagsByID, GUID, DWORD, DWORD, DWORD, DWORD*)
  QVX_SRC_SLOT(kSrcPmObjectData, 7, reserved7, DWORD*)
  QVX_SRC_SLOT(kSrcPmObjectData, 8, reserved8, DWORD*)
  QVX_SRC_SLOT(kSrcPmObjectData, 9, getLastModifyTimeByID, GUID, FILETIME*, DWORD*)
  QVX_SRC_SLOT(kSrcPmObjectData, 10, getFlagsByID, GUID, DWORD, DWORD*, DWORD*)
  QVX_SRC_SLOT(kSrcPmObjectData, 11, reserved11, DWORD*)
  QVX_SRC_SLOT(kSrcPmObjectData, 12, reserved12, DWORD*)
  QVX_SRC_SLOT(kSrcPmObjectData, 14, getInstAddrByID, GUID, DWORD*, DWORD*)
  QVX_SRC_SLOT(kSrcPmObjectData, 15, reserved15, DWORD*)
  QVX_SRC_SLOT(kSrcPmObjectData, 16, setInstAddrByID, GUID, DWORD, DWORD*)
  QVX_SRC_SLOT(kSrcPmObjectData, 17, reserved17, DWORD*)
  QVX_SRC_SLOT(kSrcPmObjectData, 18, reserved18, DWORD*)

  QVX_SRC_SLOT(kSrcProjectNavigate, 1, getObjectByID, GUID, IUnknown**, DWORD*)
  QVX_SRC_SLOT(kSrcProjectNavigate, 2, getObjectIdListByClass, LONG, DWORD*, GUID**)
  QVX_SRC_SLOT(kSrcProjectNavigate, 3, getObjectNameByID, GUID, LPSTR*, DWORD*)
  QVX_SRC_SLOT(kSrcProjectNavigate, 4, getTypeIDByObjectID, GUID, GUID*, DWORD*)
  QVX_SRC_SLOT(kSrcProjectNavigate, 5, getSubObjectIDList, GUID, DWORD*, GUID**, DWORD*)
  QVX_SRC_SLOT(kSrcProjectNavigate, 6, reservedNav6, DWORD*)
  QVX_SRC_SLOT(kSrcProjectNavigate, 7, reservedNav7, DWORD*)
  QVX_SRC_SLOT(kSrcProjectNavigate, 8, getSuperObject, GUID, GUID*, DWORD*)
  QVX_SRC_SLOT(kSrcProjectNavigate, 9, getObjClass, GUID, LONG*, DWORD*)
  QVX_SRC_SLOT(kSrcProjectNavigate, 10, reservedNav10, DWORD*)
  QVX_SRC_SLOT(kSrcProjectNavigate, 11, reservedNav11, DWORD*)
  QVX_SRC_SLOT(kSrcProjectNavigate, 12, getObjectIdByNameAndClass, LPCSTR, LONG, GUID*, DWORD*)
  QVX_SRC_SLOT(kSrcProjectNavigate, 13, getObjectIdListByNameAndClass, LPCSTR, LONG, DWORD*, GUID**, DWORD*)
  QVX_SRC_SLOT(kSrcProjectNavigate, 14, getObjectNameMapByClass, LONG, DWORD*, QVX_ObjectName**)
  QVX_SRC_SLOT(kSrcProjectNavigate, 15, reservedNav15, DWORD*)

  QVX_SRC_SLOT(kSrcInstallNavigate, 1, getTypeByID, GUID, IUnknown**, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 2, getTypeNameByID, GUID, LPSTR*, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 3, getRTIDByTypeID, GUID, QVX_VersionStamp*, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 4, getTypeIDByRTID, QVX_VersionStamp, GUID*, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 5, reservedInst5, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 6, reservedInst6, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 7, reservedInst7, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 8, reservedInst8, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 9, reservedInst9, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 10, reservedInst10, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 11, reservedInst11, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 12, reservedInst12, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 13, reservedInst13, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 14, reservedInst14, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 15, reservedInst15, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 16, reservedInst16, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 17, getTypeClass, GUID, LONG*, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 18, reservedInst18, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 19, reservedInst19, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 20, reservedInst20, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 21, reservedInst21, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 22, getToolByToolTypeID, GUID, IUnknown**, DWORD*)
  QVX_SRC_SLOT(kSrcInstallNavigate, 23, reservedInst23, DWORD*)
  QVX_SRC_SLOT(kSrcInstallationDetails, 1, reservedDetails1, DWORD*)
  QVX_SRC_SLOT(kSrcInstallationDetails, 2, reservedDetails2, DWORD*)
  QVX_SRC_SLOT(kSrcInstallationDetails, 3, getAttributeByTypeID, GUID, BSTR, BSTR*, DWORD*)
  QVX_SRC_SLOT(kSrcInstallationDetails, 4, reservedDetails4, DWORD*)
  QVX_SRC_SLOT(kSrcInstallationDetails, 5, reservedDetails5, DWORD*)
  QVX_SRC_SLOT(kSrcInstallationDetails, 6, reservedDetails6, DWORD*)
  QVX_SRC_SLOT(kSrcInstallationDetails, 7, reservedDetails7, DWORD*)
  QVX_SRC_SLOT(kSrcInstallationDetails, 8, reservedDetails8, DWORD*)
  QVX_SRC_SLOT(kSrcInstallationDetails, 9, reservedDetails9, DWORD*)
  QVX_SRC_SLOT(kSrcInstallationDetails, 10, reservedDetails10, DWORD*)
  QVX_SRC_SLOT(kSrcInstallationDetails, 11, reservedDetails11, DWORD*)
  QVX_SRC_SLOT(kSrcInstallationDetails, 12, reservedDetails12, DWORD*)
  QVX_SRC_SLOT(kSrcInstallationDetails, 13, reservedDetails13, DWORD*)
  QVX_SRC_SLOT(kSrcInstallationDetails, 14, reservedDetails14, DWORD*)
  QVX_SRC_SLOT(kSrcPhysicalDevice, 1, reservedMethod1, DWORD*)

 private:
  // One total for all interfaces, raised only by the methods made with QVX_SRC_SLOT;
  // QueryInterface and reference counting do not show in it. Nothing resets it, so a test compares
  // the values before and after a step. It is atomic so that calls from several threads are not
  // lost.
  std::atomic<int> m_calls{0};
};

#undef QVX_SRC_SLOT

// The same source without IMC_InstallNavigate.
class CSourceWithoutInstallNavigate : public CSourceContextDouble {
 public:
  // Hides the base's function of the same name. As in ATL, CComObject<T> calls the one found in T,
  // so the object must be created as CComObject<CSourceWithoutInstallNavigate>. The class still
  // derives from IMC_InstallNavigate; only asking for it by QueryInterface fails, a C++ conversion
  // still works.
  HRESULT _InternalQueryInterface(REFIID iid, void** ppv) {
    // Must come before the base call, whose map would hand the interface out.
    if (iid == uuidof<IMC_InstallNavigate>()) {
      *ppv = nullptr;
      // COM expects a null output pointer along with this code, so callers that look only at the
      // pointer also see the refusal.
      return E_NOINTERFACE;
    }
    // The other seven interfaces are found through the inherited map and answer with the same
    // codes as in the full double.
    return CSourceContextDouble::_InternalQueryInterface(iid, ppv);
  }
};

// The source's answer for a slot of IMC_PmObjectData: slots 1, 11, 12 and 13 share their
// method with IMC_InternalPmObjectData's of the same name.
constexpr HRESULT pmSlotAnswer(unsigned slot) {
  // Slot 1 gives 0x007A0301, the code reserved1 returns for both interfaces, while slot 6 gives
  // 0x007A0406, the code of setFlagsByID. The slot is not checked against the interface's length.
  return (slot == 1 || (slot >= 11 && slot <= 13)) ? sourceAnswer(kSrcInternalPmObjectData, slot)
                                                   : sourceAnswer(kSrcPmObjectData, slot);
}
