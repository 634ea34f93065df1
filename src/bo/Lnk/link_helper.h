// CLinkHelper: one object's view of the project's link service, made for one operation: make
// a link from the object to another (createLink), remove one (removeLink), follow a link to the
// object at its other end (getObjectID, getObjectIDList) and find out whether stored link ids
// still name links (updateLink, updateLinkList). CMappingHelper adds the mapping of an object
// onto its parent. The mapped object's side: set and clear its parent link, and reset its
// online-consistency flags in the project (state flags and every version entry) whenever it
// changes. The parent's side: check whether an object can be mapped, map it (a link of sort 1
// and type 1 to it, its setParent, its logical address) and unmap it; a failed mapping undoes
// every step it made, the child's parent included.
//
// The helper asks the given host object for the link services (IMC_Link, IMC_InternalLink),
// the project navigation and the object-data interface once, at construction, and releases
// them at destruction; a missing one answers kLinkInternal, untraced. Codes are bare 16-bit
// codes: 0 success, kLinkInternal when a call failed without a code, else the link service's
// code as it came. The protection value is kept for the helper's users; the link calls do not
// pass it.
//
// Threads: made and used on the thread that holds the host object.
#pragma once

#include <list>

#include "co/trace/trace.h"
#include "hostif/parent.h"
#include "hostif/project_services.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

// The link id that names no link.
inline constexpr DWORD kInvalidLink = 0xFFFFFFFF;
// The instance's null parent link (its parent link section stores it): no parent.
inline constexpr DWORD kNoLink = 0;
// A failed call or a missing service.
inline constexpr DWORD kLinkInternal = 0xFFFF;
// setMappingLink with a link already set; clearMappingLink without one.
inline constexpr DWORD kLinkAlreadySet = 18;
inline constexpr DWORD kLinkNotSet = 19;
// setMappingLink when the new link is gone already.
inline constexpr DWORD kLinkDropped = 1;
// The online-consistency flags of the flag group PmStateFlags.
inline constexpr DWORD kOnlineConsistencyFlags = 9444;

class CLinkHelper {
 public:
  // objectId: the object the links start from; hostObject: an object of the host project that
  // offers the link services, e.g. the object's host context (null: no services).
  CLinkHelper(const GUID& objectId, IUnknown* hostObject, DWORD protect);
  CLinkHelper(const CLinkHelper&) = delete;
  CLinkHelper& operator=(const CLinkHelper&) = delete;

  // A link from the source object to destination: 0 and its id, else a code and kInvalidLink.
  DWORD createLink(const GUID& destination, LONG sort, DWORD type, const VARIANT& data, DWORD& linkId);
  // The same with empty link data.
  DWORD createLink(const GUID& destination, LONG sort, DWORD type, DWORD& linkId);
  // 0 or a code; linkId is not changed.
  DWORD removeLink(DWORD linkId);
  // 0 while the link exists; 0 and kInvalidLink when the service reports it gone (result low
  // word kLinkResultGone); else the code, the id unchanged. kNoLink and kInvalidLink are no
  // links and are not asked for.
  DWORD updateLink(DWORD& linkId);
  // The object at the other end of the link, seen from the source object: 0 and its id, or a
  // code with objectId unchanged (kLinkInternal when the source is neither end).
  DWORD getObjectID(DWORD linkId, GUID& objectId);
  // The other ends of the links that getObjectID can follow, in list order; always 0.
  DWORD getObjectIDList(const std::list<DWORD>& linkIds, std::list<GUID>& objectIds);
  // updateLink on every id in order, erasing the ids of gone links; stops at the first code.
  DWORD updateLinkList(std::list<DWORD>& linkIds);

  DWORD getProtect() const { return m_protect; }

 protected:
  const GUID& srcID() const { return m_srcID; }

  CComPtr<IMC_ProjectNavigate> m_spIPrjNav;
  CComPtr<IMC_PmObjectData> m_spIOD;
  CComPtr<IMC_Link> m_spILink;
  CComPtr<IMC_InternalLink> m_spIIntLink;

 private:
  GUID m_srcID;
  DWORD m_protect;
};

class CMappingHelper : public CLinkHelper {
 public:
  CMappingHelper(const GUID& objectId, IUnknown* hostObject, DWORD protect);

  // The parent's side. canMap of the parent's stored mapping link: 0 when it names no link
  // (none stored, or the service reports it gone), kLinkAlreadySet when it exists, else a code.
  DWORD canMap(DWORD storedLink);
  // 0 when object is at neither end of the listed links, kLinkAlreadySet when it is, kLinkInternal
  // when a listed link cannot be read.
  DWORD canMap(const std::list<DWORD>& links, const GUID& object);
  // Links the source to object, makes it the object's parent and sets the object's logical
  // address (number in the high word): 0 and linkId, or the failing step's code with every
  // earlier step undone and linkId unchanged.
  DWORD internalMapObj(DWORD& linkId, const GUID& object, USHORT number);
  // canMap on the stored link, then internalMapObj into it.
  DWORD mapObject(DWORD& storedLink, const GUID& object, USHORT number);
  // canMap on the list, then internalMapObj; the new link joins the list (and *newLink when
  // given: kInvalidLink after a failure).
  DWORD mapObject(std::list<DWORD>& links, const GUID& object, USHORT number, DWORD* newLink = nullptr);
  // Clears the object's parent, removes the link and resets the object's logical address: 0 and
  // linkId kInvalidLink; kLinkNotSet when the link does not join object; else the failing
  // step's code (earlier steps stay done).
  DWORD unmapObject(DWORD& linkId, const GUID& object);
  // unmapObject through the first listed link that joins object, whose id leaves the list;
  // kLinkNotSet when none does.
  DWORD unmapObject(std::list<DWORD>& links, const GUID& object);

  // Sets the link (which must be kNoLink, else kLinkAlreadySet) to newId and checks it: the
  // check's code when it fails, kLinkDropped when the link turned out gone, else the code of
  // resetOnlineConsistencyFlags.
  DWORD setMappingLink(DWORD& linkId, DWORD newId);
  // Clears the link (kLinkNotSet when there is none) and resets the flags: their code.
  DWORD clearMappingLink(DWORD& linkId);
  // updateLink for the parent link: a gone link becomes kNoLink.
  DWORD updateMappingLink(DWORD& linkId);
  // Clears the object's online-consistency flags in the project - its state flags, and the
  // flags and online stamp of every version entry - attempting every step: 0 or the first code.
  DWORD resetOnlineConsistencyFlags();

 private:
  // The object's parent interface: 0 or a code.
  DWORD parentOf(TraceCtx& ctx, const GUID& object, CComPtr<IMC_InternalParent>& parent);
  DWORD setAddress(TraceCtx& ctx, const GUID& object, DWORD address);
  // The ends of a link: 0 or a code.
  DWORD linkEnds(TraceCtx& ctx, DWORD linkId, QVX_LinkData& data, const char* callText);
  // The version entries' part of resetOnlineConsistencyFlags: 0 or the first code.
  DWORD resetVersionEntries(TraceCtx& ctx);

  CComPtr<IMC_InternalPmObjectData> m_spIIntOD;
};
