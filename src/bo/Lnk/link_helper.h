// CLinkHelper: one object's view of the project's link service, made for one call: the object
// at the other end of a link (getObjectID) and whether a link still exists (updateLink).
// CMappingHelper adds the parent link of an instance: set it, clear it, and reset the object's
// online-consistency flags in the project whenever it changes.
//
// The helper asks the object's context for the project navigation, the object-data interface
// and the link interface once, at construction, and releases them at destruction. Codes are bare
// 16-bit codes: 0 success, kLinkInternal when a call failed or an interface is missing, else the
// link service's code. The null link identifier (0) names no link: updating it asks nothing.
//
// Threads: made and used on the thread that holds the context.
#pragma once

#include "hostif/project_services.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

// The null link identifier: no link.
inline constexpr DWORD kNoLink = 0;
// The link service's code for a link that was deleted.
inline constexpr DWORD kLinkGone = 5;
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
  // objectId: the object the links start from; context: its host context (null: no services).
  CLinkHelper(const GUID& objectId, IUnknown* context, DWORD protect);
  CLinkHelper(const CLinkHelper&) = delete;
  CLinkHelper& operator=(const CLinkHelper&) = delete;

  // The object at the other end of the link: 0 and its GUID, or a code.
  DWORD getObjectID(DWORD linkId, GUID& objectId);
  // Checks the link: a link the service reports gone becomes kNoLink with 0; else the code.
  DWORD updateLink(DWORD& linkId);

  DWORD getProtect() const { return m_protect; }

 protected:
  const GUID& srcID() const { return m_srcID; }

  CComPtr<IMC_ProjectNavigate> m_spIPrjNav;
  CComPtr<IMC_PmObjectData> m_spIOD;
  CComPtr<IMC_Link> m_spILink;

 private:
  GUID m_srcID;
  DWORD m_protect;
};

class CMappingHelper : public CLinkHelper {
 public:
  using CLinkHelper::CLinkHelper;

  // Sets the link (which must be kNoLink, else kLinkAlreadySet) to newId and checks it: the
  // check's code when it fails, kLinkDropped when the link turned out gone, else the code of
  // resetOnlineConsistencyFlags.
  DWORD setMappingLink(DWORD& linkId, DWORD newId);
  // Clears the link (kLinkNotSet when there is none) and resets the flags: their code.
  DWORD clearMappingLink(DWORD& linkId);
  // Clears the object's online-consistency flags in the project: 0 or a code.
  DWORD resetOnlineConsistencyFlags();
};
