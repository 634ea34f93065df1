// The host's project, simulated in memory: objects with names, classes, super objects, links,
// types, modification times, state flags, device addresses, version entries (stamp, time,
// flags) and stored data, reached through the project services (IMC_ProjectNavigate, IMC_Link,
// IMC_InstallNavigate, IMC_PmObjectData, IMC_InternalPmObjectData) and the project's
// IMC_Context, which hands out the zip component (IMC_QvxZip) and the PLC-tool API
// (IMC_TavioClassicInternals) - both the project object itself. Each object has a context of
// its own (contextOf, object_context.h) with its stored data, its notifications and the project
// handle, and the host's notification service (notificationService(), notification_service.h).
// Tests fill the project and configure answers; every call is recorded in arrival order with
// the thread it ran on, and every notification in a recorder.
//
// A project is saved to and loaded from one compound file (save, load): per object a storage
// "objNNNN" holding the stream "object" (its record) and the storage "data" (what the object
// stored through its context), and the stream "links" with the links made through the objects'
// contexts. Loading replaces the contents; records and answers stay.
//
// Conventions of the simulated project: a link's id is the Data1 of the object it starts
// from; a type id's Data1 is its type class; each object has at most one such link (to
// `linkedParent`). Links made through an object's context (IMC_InternalLink) come on top, with
// ids from kFirstMadeLink; getLinkData answers them to any object of the project, and findLinks
// by source and link type (mask FIRST|TYPE) lists them. Host result
// codes: kUnknownObject for an object not in the project,
// kUnknownLink for a link id that is not the object's, kLinkGone for the object's link id
// while it has no link, kObjectNotOpen for getObjectByID of an object no one holds, kNoComponent when components are
// switched off or the class is none of the two, kMissingStream for a null zip stream.
//
// Version entries need the token ESProtectObject (otherwise E_ACCESSDENIED); listing them and
// setting their flags and online stamps also take ESProtectParent, the token of the link
// service's parent calls. A missing entry is the result kPmNoSuchEntry.
//
// Threads: of the multithreaded model; every method may be called from any thread. The
// object behaves as a host object of the host's thread: the system calls the project
// services on the thread that holds them, and only IMC_Context has an apartment proxy.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hostif/context.h"
#include "hostif/host_components.h"
#include "hostif/project_services.h"
#include "hostif/runtime_ids.h"
#include "hostif/host_objects.h"
#include "hostif/version_stamp.h"
#include "platform/com_module.h"
#include "platform/com_ptr.h"
#include "platform/storage.h"
#include "testhost/notification_service.h"
#include "testhost/object_name_index.h"
#include "testhost/project_link_index.h"

namespace testhost {

// The hash of an object id in the project's index: the id's two halves mixed.
struct GuidKeyHash {
  size_t operator()(const GUID& id) const noexcept {
    static_assert(sizeof(GUID) == 2 * sizeof(uint64_t));
    uint64_t halves[2];
    std::memcpy(halves, &id, sizeof(GUID));
    constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>((halves[0] * kMix) ^ (halves[1] + (halves[0] >> 29)));
  }
};

// One version entry of an object.
struct VersionEntry {
  VersionEntry(std::string entryName, const QVX_VersionStamp& entryStamp, FILETIME entryTime = {}, DWORD entryFlags = 0)
      : name(std::move(entryName)), stamp(entryStamp), time(entryTime), flags(entryFlags) {}
  std::string name;
  QVX_VersionStamp stamp;
  FILETIME time;
  DWORD flags;
  QVX_VersionStamp onlineStamp{};  // what setObjOnlVersionEntry set last
  FILETIME onlineTime{};
};

// One object of the project.
struct ProjectObject {
  std::string name;
  LONG objClass = 1;
  GUID super{};         // for class QVX_OBJCLASS_SUBOBJECT: the super object
  GUID linkedParent{};  // for other classes: the object its link leads to (null: no link)
  GUID type{};
  FILETIME modified{};
  DWORD stateFlags = 0;      // the flag group PmStateFlags
  DWORD logicalAddress = 0;  // getInstAddrByID: first part low, second part high word
  GUID instanceIdent{};      // the runtime identification changeInstanceIdentification gave
  std::vector<VersionEntry> versionEntries;
};

// One link made through an object's context (IMC_InternalLink): from `source` to
// `destination`, with its sort, type and link data (VT_EMPTY or VT_BSTR, the text kept here).
struct ProjectLink {
  GUID source{};
  GUID destination{};
  LONG sort = 0;
  DWORD type = 0;
  VARTYPE dataType = VT_EMPTY;
  std::u16string dataText;
};

// One notification as the project received it through an object's context.
struct Notification {
  DWORD source = 0;
  DWORD code = 0;
  std::vector<GUID> objects;
  DWORD threadId = 0;
};

// One call as the project received it.
struct ProjectCall {
  std::string method;  // the interface method's name, e.g. "getObjectNameByID"
  GUID object{};       // the object asked about; null for calls about none
  DWORD threadId = 0;  // the thread the call ran on
};

// One call of the zip component.
struct ZipCall {
  BOOL compress = FALSE;
  bool hadSource = false;
  bool hadTarget = false;
  DWORD threadId = 0;
};

// PmStateFlags of an object whose data the device holds unchanged, and the flags of a version
// entry whose stamp the device holds.
inline constexpr DWORD kDownloadedFlags = 0xE4;
inline constexpr DWORD kEntryDownloaded = 0xC0;

inline constexpr DWORD kUnknownObject = 0x0D;
inline constexpr DWORD kUnknownLink = 7;
// getTypeNameByID of a type no name was set for (setTypeName).
inline constexpr DWORD kUnknownType = 0x0E;
// getLinkData of an object's link id while the object has no link (the link was deleted).
inline constexpr DWORD kLinkGone = 5;
// Sort and type of an object's parent link (the link to `linkedParent`).
inline constexpr DWORD kParentLinkSort = 1;
inline constexpr DWORD kParentLinkType = 1;
// Ids of links made through IMC_InternalLink count up from here, clear of the object links.
inline constexpr DWORD kFirstMadeLink = 0x40000000;
// Link data of a type the project does not keep (other than VT_EMPTY and VT_BSTR).
inline constexpr DWORD kUnsupportedLinkData = 0x11;
// getObjectByID of an object in the project that no one holds open (setObjectInterface).
inline constexpr DWORD kObjectNotOpen = 0x0F;
inline constexpr DWORD kNoComponent = 0x1234;
inline constexpr DWORD kMissingStream = 3;
// getObjectStorage of an object that cannot have a storage (a context without one).
inline constexpr DWORD kNoStorage = 9;
// getToolByToolTypeID of a tool type without an installed tool.
inline constexpr DWORD kNoTool = 0x11;

// The methods of IMC_InstallNavigate and IMC_InstallationDetails the system never calls.
#define QVX_HOST_INSTALL_RESERVED(X)                                                                          \
  X(reservedInst5) X(reservedInst6) X(reservedInst7) X(reservedInst8) X(reservedInst9) X(reservedInst10)    \
  X(reservedInst11) X(reservedInst12) X(reservedInst13) X(reservedInst14) X(reservedInst15) X(reservedInst16) \
  X(reservedInst18) X(reservedInst19) X(reservedInst20) X(reservedInst21) X(reservedInst23)                 \
  QVX_HOST_DETAILS_RESERVED(X)
#define QVX_HOST_DETAILS_RESERVED(X)                                                                          \
  X(reservedDetails1) X(reservedDetails2) X(reservedDetails4) X(reservedDetails5) X(reservedDetails6)       \
  X(reservedDetails7) X(reservedDetails8) X(reservedDetails9) X(reservedDetails10) X(reservedDetails11)     \
  X(reservedDetails12) X(reservedDetails13) X(reservedDetails14)

class CHostProject : public CComObjectRootEx<CComMultiThreadModel>,
                     public IMC_Context,
                     public IMC_ProjectNavigate,
                     public IMC_Link,
                     public IMC_InstallNavigate,
                     public IMC_InstallationDetails,
                     public IMC_Notify,
                     public IMC_PmObjectData,
                     public IMC_InternalPmObjectData,
                     public IMC_QvxZip,
                     public IMC_TavioClassicInternals,
                     public IMC_PmCreateObjectAccessor,
                     public IMC_PmObjectAccessor {
 public:
  // The first row is the identity; the object data the component asks for hundreds of times
  // per object it creates come next, so that the walk for them stays short.
  BEGIN_COM_MAP(CHostProject)
    COM_INTERFACE_ENTRY(IMC_Context)
    COM_INTERFACE_ENTRY(IMC_InternalPmObjectData)
    COM_INTERFACE_ENTRY(IMC_PmObjectData)
    COM_INTERFACE_ENTRY(IMC_ProjectNavigate)
    COM_INTERFACE_ENTRY(IMC_Link)
    COM_INTERFACE_ENTRY(IMC_InstallNavigate)
    COM_INTERFACE_ENTRY(IMC_InstallationDetails)
    COM_INTERFACE_ENTRY(IMC_Notify)
    COM_INTERFACE_ENTRY(IMC_QvxZip)
    COM_INTERFACE_ENTRY(IMC_TavioClassicInternals)
    COM_INTERFACE_ENTRY(IMC_PmCreateObjectAccessor)
    COM_INTERFACE_ENTRY(IMC_PmObjectAccessor)
  END_COM_MAP()

  ~CHostProject();

  // The project's notification service (notification_service.h), which the objects' contexts
  // offer with IMC_Notify; made on first use.
  CComPtr<CHostNotificationService> notificationService();

  // ---- contents ----
  // Adds or replaces an object.
  void setObject(const GUID& id, ProjectObject object);
  // The result word getRTIDByTypeID answers from now on (0: success).
  void failRuntimeId(DWORD result);
  // The result word getSuperObject answers from now on (0: success, the object's `super`).
  void failSuperObject(DWORD result);
  // Change one field of an existing object (nothing happens for an unknown one).
  void setLastModified(const GUID& id, FILETIME time);
  void setVersionEntries(const GUID& id, std::vector<VersionEntry> entries);
  // What the host records once an object's download reported success: the object's state
  // flags say the device holds its data unchanged (kDownloadedFlags), and each of its version
  // entries that the device holds the stamp of (kEntryDownloaded). False for an object not in
  // the project.
  bool markDownloaded(const GUID& id);
  // A copy of the object, or false for an unknown one.
  bool object(const GUID& id, ProjectObject& out) const;
  // The object's context (a new one per call, all sharing the object's storage); null for an
  // unknown object.
  CComPtr<IMC_Context> contextOf(const GUID& id, bool offerNotify = true);
  // The object's stored data (created empty on first use); null for an unknown object or when
  // another holder has it open.
  CComPtr<IStorage> objectStorage(const GUID& id);
  // The open object that getObjectByID hands out for `id` (null: none); held until replaced.
  void setObjectInterface(const GUID& id, IUnknown* object);
  // Attributes of installed types for IMC_InstallationDetails (none by default).
  void setAttribute(const GUID& typeID, const std::string& name, const std::string& value);
  // The name getTypeNameByID answers for an installed type (unknown types: kUnknownType).
  void setTypeName(const GUID& typeID, const std::string& name);
  // The installed tool getToolByToolTypeID hands out for a tool type (null: none, kNoTool).
  void setTool(const GUID& toolTypeID, IUnknown* tool);
  // The class that IMC_InternalInstallation::getClsidByToolTypeID names for a tool type
  // (CLSID_NULL: none, kNoTool); CHostToolClass (tool_class.h) registers one.
  void setToolClass(const GUID& toolTypeID, const CLSID& clsid);
  bool toolClass(const GUID& toolTypeID, CLSID& clsid) const;
  // The named method (e.g. "getObjClass") answers `hr` and result word `result` from now on,
  // filling nothing; hr S_OK with result 0 ends the failure. Served by the navigation and
  // installation methods the symbol checker calls (project_navigation.cpp).
  void failCall(const std::string& method, HRESULT hr, DWORD result);
  // The links made through IMC_InternalLink, by id.
  std::map<DWORD, ProjectLink> links() const;

  // ---- links made through an object's context (IMC_InternalLink of CObjectContext) ----
  // A link from source to destination, both objects of the project (else kUnknownObject).
  HRESULT createLink(const GUID& source, const GUID& destination, LONG sort, DWORD type, const VARIANT& data,
                     DWORD* pLinkID, DWORD* pdwRet);
  // Removes a made link: kLinkGone when it was removed before, kUnknownLink for any other id;
  // failCall("internalRemoveLink", ...) makes it answer that instead, removing nothing.
  HRESULT removeLink(DWORD linkID, DWORD* pdwRet);

  // ---- the project file ----
  // Writes the whole project into one compound file (replaced when it exists). S_OK or the
  // storage's failure.
  HRESULT save(const std::string& path);
  // Replaces the contents by those of a file written by save. STG_E_FILENOTFOUND, the
  // storage's failure, or STG_E_DOCFILECORRUPT for a file that is no project; the contents
  // stay as they were on failure.
  HRESULT load(const std::string& path);

  // ---- answers ----
  // getInterfaceByCLSID hands out the components (default true); off, it gives kNoComponent.
  void setOfferComponents(bool offer);
  // The host result of getObjVersionEntry for a known object (default 0).
  void setEntryResult(DWORD result);
  // GetTimeStamp's time (seconds since 1970) and result (default 0 and 0).
  void setTimeStamp(LONG seconds, LONG result);
  // zipFiles and unzipFiles answer this result and do nothing while it is nonzero (default 0).
  void setZipResult(DWORD result);
  // Called by unzipFiles once it has unpacked, with the archive and the folder it was given:
  // lets a test look at what the system handed over, or add to what was unpacked as an
  // unpacker that reads an archive otherwise would (default none).
  using UnzipHook = std::function<void(const std::string& archive, const std::string& folder)>;
  void setAfterUnzip(UnzipHook hook);
  // GetTimeStamp throws instead of answering (default false), as a broken component would.
  void setThrowInGetTimeStamp(bool throws);

  // ---- records ----
  std::vector<ProjectCall> calls() const;
  // Class ids asked of getInterfaceByCLSID, in order.
  std::vector<CLSID> requestedClasses() const;
  // Names asked of getObjVersionEntry, in order.
  std::vector<std::string> entriesRead() const;
  // How often a method looked an object up in the index by id; asking about the object found
  // last needs no lookup.
  size_t idLookups() const;
  std::vector<ZipCall> zipCalls() const;
  std::vector<Notification> notifications() const;
  // removeTypeObjectFromCache calls that reached the project's handle: type id and token.
  std::vector<std::pair<GUID, DWORD>> typeCacheRemovals() const;
  void recordTypeCacheRemoval(const GUID& typeID, DWORD protect);
  // The codes of the notifications about one object, in arrival order.
  std::vector<DWORD> notificationCodes(const GUID& id) const;

  // IMC_Context
  STDMETHOD(getObjectStorage)(IStorage** ppStg, DWORD* pdwRet) override;
  STDMETHOD(reservedMethod2)(DWORD* pdwRet) override;
  STDMETHOD(reservedMethod3)(DWORD* pdwRet) override;
  STDMETHOD(getInterfaceByCLSID)(CLSID clsid, IUnknown** ppUnk, DWORD* pdwRet) override;
  STDMETHOD(reservedMethod5)(DWORD* pdwRet) override;
  // IMC_ProjectNavigate
  STDMETHOD(getObjectNameByID)(GUID objID, LPSTR* pszName, DWORD* pdwRet) override;
  STDMETHOD(getObjClass)(GUID objID, LONG* plClass, DWORD* pdwRet) override;
  STDMETHOD(getSuperObject)(GUID objID, GUID* pSuperID, DWORD* pdwRet) override;
  STDMETHOD(getTypeIDByObjectID)(GUID objID, GUID* pTypeID, DWORD* pdwRet) override;
  // kUnknownObject for an object not in the project, kObjectNotOpen without setObjectInterface.
  STDMETHOD(getObjectByID)(GUID objID, IUnknown** ppObject, DWORD* pdwRet) override;
  // In the order of the ids.
  STDMETHOD(getObjectIdListByClass)(LONG lClass, DWORD* pCount, GUID** ppIds) override;
  // Sub-objects are the objects of class QVX_OBJCLASS_SUBOBJECT whose `super` is the object,
  // in id order.
  STDMETHOD(getSubObjectIDList)(GUID objID, DWORD* pCount, GUID** ppIds, DWORD* pdwRet) override;
  // Names compare ignoring case; the first object in id order answers (kUnknownObject: none).
  STDMETHOD(getObjectIdByNameAndClass)(LPCSTR name, LONG lClass, GUID* pID, DWORD* pdwRet) override;
  STDMETHOD(getObjectIdListByNameAndClass)(LPCSTR name, LONG lClass, DWORD* pCount, GUID** ppIds,
                                           DWORD* pdwRet) override;
  STDMETHOD(getObjectNameMapByClass)(LONG lClass, DWORD* pCount, QVX_ObjectName** ppMap) override;
  // IMC_PmCreateObjectAccessor: the project itself.
  STDMETHOD(createAsyncObjectAccessor)(IMC_PmObjectAccessor** ppAccessor, DWORD* pdwRet) override;
  // IMC_PmObjectAccessor: the identity of an object held open (setObjectInterface); the results
  // of getObjectByID, and kObjectNotOpen for an open object without an identity.
  STDMETHOD(getObjectByIDAndAccessMode)(GUID objID, DWORD dwAccessMode, IMC_Ident** ppIdent,
                                        DWORD* pdwRet) override;
  // IMC_Link: the masks of QVX_LINKMASK_FIRST, _SECOND, _KIND and _TYPE that name at least one
  // end (others: E_INVALIDARG); the objects' parent links in id order, then the made links,
  // found through the index of their ends (m_linkIndex).
  STDMETHOD(getLinkData)(GUID objID, DWORD linkID, QVX_LinkData* pData, DWORD* pdwRet) override;
  STDMETHOD(findLinks)(QVX_LinkData pattern, DWORD mask, DWORD* pCount, DWORD** ppIds) override;
  // The link methods the system never calls: recorded (with the null object), E_NOTIMPL,
  // *pdwRet untouched.
  STDMETHOD(reservedLink3)(DWORD* pdwRet) override;
  STDMETHOD(reservedLink4)(DWORD* pdwRet) override;
  // IMC_InstallNavigate
  STDMETHOD(getTypeClass)(GUID typeID, LONG* plTypeClass, DWORD* pdwRet) override;
  STDMETHOD(getTypeNameByID)(GUID typeID, LPSTR* pszName, DWORD* pdwRet) override;
  // The type's identifier with the counters (1, 0); the result word set
  // with failRuntimeId.
  STDMETHOD(getRTIDByTypeID)(GUID typeID, QVX_VersionStamp* pRTID, DWORD* pdwRet) override;
  // The inverse: the identifier's GUID as the type, for a type with a name (setTypeName);
  // kUnknownType for others.
  STDMETHOD(getTypeIDByRTID)(QVX_VersionStamp rtid, GUID* pTypeID, DWORD* pdwRet) override;
  // The type's object, as the project holds it open (setObjectInterface under the type id).
  STDMETHOD(getTypeByID)(GUID typeID, IUnknown** ppType, DWORD* pdwRet) override;
  STDMETHOD(getToolByToolTypeID)(GUID toolTypeID, IUnknown** ppTool, DWORD* pdwRet) override;
  // IMC_InstallationDetails: kNoSuchAttribute for an attribute not set.
  STDMETHOD(getAttributeByTypeID)(GUID typeID, BSTR name, BSTR* pValue, DWORD* pdwRet) override;
  // IMC_Notify: recorded.
  STDMETHOD(onNotifyEvent)(DWORD dwSource, DWORD code, DWORD count, const GUID* objIDs) override;
  // IMC_PmObjectData; the reserved methods answer E_NOTIMPL.
  STDMETHOD(reserved1)(DWORD* pdwRet) override;
  STDMETHOD(reserved2)(DWORD* pdwRet) override;
  STDMETHOD(reserved3)(DWORD* pdwRet) override;
  STDMETHOD(reserved4)(DWORD* pdwRet) override;
  STDMETHOD(reserved5)(DWORD* pdwRet) override;
  STDMETHOD(setFlagsByID)(GUID objID, DWORD group, DWORD mask, DWORD value, DWORD* pdwRet) override;
  STDMETHOD(reserved7)(DWORD* pdwRet) override;
  STDMETHOD(reserved8)(DWORD* pdwRet) override;
  STDMETHOD(getLastModifyTimeByID)(GUID objID, FILETIME* pTime, DWORD* pdwRet) override;
  STDMETHOD(getFlagsByID)(GUID objID, DWORD group, DWORD* pFlags, DWORD* pdwRet) override;
  STDMETHOD(reserved11)(DWORD* pdwRet) override;
  STDMETHOD(reserved12)(DWORD* pdwRet) override;
  STDMETHOD(reserved13)(DWORD* pdwRet) override;
  STDMETHOD(getInstAddrByID)(GUID objID, DWORD* pAddr, DWORD* pdwRet) override;
  STDMETHOD(reserved15)(DWORD* pdwRet) override;
  // The object's logical address (getInstAddrByID's layout).
  STDMETHOD(setInstAddrByID)(GUID objID, DWORD addr, DWORD* pdwRet) override;
  STDMETHOD(reserved17)(DWORD* pdwRet) override;
  STDMETHOD(reserved18)(DWORD* pdwRet) override;
  // IMC_InternalPmObjectData: a protect token other than ESProtectObject is E_ACCESSDENIED.
  STDMETHOD(getInstanceIdentification)(GUID objID, DWORD protect, GUID* pIdent, DWORD* pdwRet) override;
  STDMETHOD(changeInstanceIdentification)(GUID objID, DWORD protect, GUID ident, QVX_VersionStamp* pStamp,
                                          DWORD* pdwRet) override;
  STDMETHOD(addObjVersionEntryList)(GUID objID, DWORD protect, LONG count, LPSTR* names, DWORD* pdwRet) override;
  STDMETHOD(removeObjVersionEntryList)(GUID objID, DWORD protect, LONG count, LPSTR* names, DWORD* pdwRet) override;
  STDMETHOD(setObjVersionEntryStamp)(GUID objID, DWORD protect, LPCSTR name, QVX_VersionStamp stamp,
                                     DWORD* pdwRet) override;
  STDMETHOD(setObjVersionEntryTime)(GUID objID, DWORD protect, LPCSTR name, FILETIME time, DWORD* pdwRet) override;
  STDMETHOD(getObjVersionEntryList)(GUID objID, DWORD protect, DWORD* pCount, LPSTR** ppNames,
                                    DWORD* pdwRet) override;
  STDMETHOD(getObjVersionEntry)(GUID objID, DWORD protect, LPCSTR name, QVX_VersionStamp* pStamp, FILETIME* pTime,
                                DWORD* pdwRet) override;
  STDMETHOD(reserved9)(DWORD* pdwRet) override;
  STDMETHOD(getObjVersionEntryFlags)(GUID objID, DWORD protect, LPCSTR name, DWORD* pFlags, DWORD* pdwRet) override;
  STDMETHOD(setObjVersionEntryFlags)(GUID objID, DWORD protect, LPCSTR name, DWORD mask, DWORD value,
                                     DWORD* pdwRet) override;
  // Sets the entry's online stamp and time (VersionEntry::onlineStamp, onlineTime).
  STDMETHOD(setObjOnlVersionEntry)(GUID objID, DWORD protect, LPCSTR name, QVX_VersionStamp stamp, FILETIME time,
                                   DWORD* pdwRet) override;
  STDMETHOD(reserved14)(DWORD* pdwRet) override;
  // The methods of the navigation and installation interfaces the system never calls: E_NOTIMPL.
  STDMETHOD(reservedNav6)(DWORD* pdwRet) override;
  STDMETHOD(reservedNav7)(DWORD* pdwRet) override;
  STDMETHOD(reservedNav10)(DWORD* pdwRet) override;
  STDMETHOD(reservedNav11)(DWORD* pdwRet) override;
  STDMETHOD(reservedNav15)(DWORD* pdwRet) override;
#define QVX_HOST_RESERVED(name) STDMETHOD(name)(DWORD * pdwRet) override;
  QVX_HOST_INSTALL_RESERVED(QVX_HOST_RESERVED)
#undef QVX_HOST_RESERVED
  // IMC_QvxZip: compressOrUncompressStream records the call and leaves the streams as they
  // are; zipFiles and unzipFiles make and unpack real zip archives (zip_archive.h), recorded.
  STDMETHOD(compressOrUncompressStream)(IStream* pSource, IStream* pTarget, BOOL bCompress, DWORD* pdwRet) override;
  STDMETHOD(zipFiles)(const char* archive, DWORD reserved, const char* folder, DWORD count, const char** names,
                      DWORD* pdwRet) override;
  STDMETHOD(unzipFiles)(const char* archive, const char* folder, const char* options, DWORD* pdwRet) override;
  // IMC_TavioClassicInternals
  STDMETHOD(GetTimeStamp)(LONG f0, LONG f1, LONG f2, LONG f3, LONG f4, LONG f5, LONG* pTime, LONG* pResult) override;

 private:
  // Records the call (method: a literal); the caller holds m_mutex.
  void record(const char* method, const GUID& object);
  // The injected answer of the method (failCall), or none; the caller holds m_mutex and has
  // recorded the call. Sets *pdwRet when given.
  std::optional<HRESULT> injected(const char* method, DWORD* pdwRet) const;
  // The only ways objects come, go and change name, class or linked parent, keeping m_byName
  // and m_linkIndex in step; the caller holds m_mutex.
  void putObject(const GUID& id, ProjectObject object);
  void replaceObjects(std::map<GUID, ProjectObject> objects);
  // The only way the made links are replaced at once (load), keeping m_linkIndex in step; the
  // caller holds m_mutex.
  void replaceLinks(std::map<DWORD, ProjectLink> links);
  // Appends the object's parent link when it fits; the caller holds m_mutex.
  template <class Fits>
  void addParentLinkOf(const GUID& child, const Fits& fits, std::vector<DWORD>& found) const;
  // The object, or null with *pdwRet = kUnknownObject; the caller holds m_mutex.
  const ProjectObject* find(const GUID& id, DWORD* pdwRet) const;
  ProjectObject* find(const GUID& id, DWORD* pdwRet);
  // The entry, or null with *pdwRet = kPmNoSuchEntry (kUnknownObject for an unknown object);
  // the caller holds m_mutex.
  VersionEntry* findEntry(const GUID& id, LPCSTR name, DWORD* pdwRet);
  // The storage holding every object's data, created on first use; the caller holds
  // m_storageMutex.
  HRESULT dataRoot(IStorage** ppRoot);
  // The name of the object's storage, chosen on first use; the caller holds m_mutex.
  std::string slotOf(const GUID& id);
  // getLinkData of a made link: false when linkID is none of them; the caller holds m_mutex.
  bool madeLinkData(DWORD linkID, QVX_LinkData* pData, DWORD* pdwRet) const;

  // Taken before m_mutex: orders save, load and the opening of object storages.
  std::mutex m_storageMutex;
  CComPtr<IStorage> m_dataRoot;  // guarded by m_storageMutex: one storage per object, named by its slot
  std::map<GUID, std::string> m_slots;  // guarded by m_mutex: object id -> its storage's name
  std::map<std::pair<GUID, std::string>, std::string> m_attributes;  // guarded
  std::map<GUID, std::string> m_typeNames;  // guarded
  std::vector<Notification> m_notifications;  // guarded
  std::vector<std::pair<GUID, DWORD>> m_typeCacheRemovals;  // guarded
  std::map<GUID, CComPtr<IUnknown>> m_tools;  // guarded by m_mutex: tool type -> installed tool
  std::map<GUID, CLSID> m_toolClasses;        // guarded by m_mutex: tool type -> its class
  std::map<std::string, std::pair<HRESULT, DWORD>> m_failures;  // guarded by m_mutex: method -> answer

  mutable std::mutex m_mutex;
  DWORD m_runtimeIdResult = 0;  // guarded by m_mutex
  DWORD m_superObjectResult = 0;  // guarded by m_mutex
  // Guarded by m_mutex. Names and classes change only through putObject and replaceObjects.
  std::map<GUID, ProjectObject> m_objects;
  // Guarded by m_mutex: m_objects by id, for find (a host's project does not scan for an
  // object); kept in step by putObject and replaceObjects, objects are never erased one by one.
  std::unordered_map<GUID, ProjectObject*, GuidKeyHash> m_byId;
  // Guarded by m_mutex: the object find found last (objects are never removed one by one, and
  // replaceObjects forgets it), or null
  mutable GUID m_lastFoundId{};
  mutable ProjectObject* m_lastFound = nullptr;
  mutable size_t m_idLookups = 0;  // guarded by m_mutex
  ObjectNameIndex m_byName;  // guarded by m_mutex: m_objects by name and class
  std::map<GUID, CComPtr<IUnknown>> m_open;  // guarded by m_mutex: objects held open
  std::map<DWORD, ProjectLink> m_links;       // guarded by m_mutex: the made links
  ProjectLinkIndex m_linkIndex;               // guarded by m_mutex: parent and made links by their ends
  DWORD m_nextLinkId = kFirstMadeLink;        // guarded by m_mutex
  bool m_offerComponents = true;            // guarded
  DWORD m_entryResult = 0;                  // guarded
  LONG m_timeStamp = 0;                     // guarded
  LONG m_timeStampResult = 0;               // guarded
  bool m_throwInGetTimeStamp = false;       // guarded
  // A project of thousands of objects records millions of calls: a deque grows without moving
  // what it holds, and a call's method stays the literal it was recorded with (no allocation per
  // call) until calls() copies it out.
  struct RecordedCall {
    const char* method;
    GUID object;
    DWORD threadId;
  };
  std::deque<RecordedCall> m_calls;         // guarded
  std::vector<CLSID> m_requestedClasses;    // guarded
  // The names getObjVersionEntry was asked, each ended by a null: a creation asks hundreds, and
  // one growing text costs no allocation per name.
  std::string m_entriesRead;                // guarded
  std::vector<ZipCall> m_zipCalls;          // guarded
  DWORD m_zipResult = 0;                    // guarded
  UnzipHook m_afterUnzip;                   // guarded
  CComPtr<CHostNotificationService> m_notificationService;  // guarded: made on first use
};

}  // namespace testhost
