/*
 * Makes, reads and breaks links between project objects through the host's COM interfaces, and
 * reduces HRESULTs and service results to one DWORD code. Reads of a link go through linkData, the
 * other host calls through hostCall. Mapping checks the stored links, finds the object's parent
 * interface, then creates the link, sets the parent and writes the address, and a failure runs
 * back over the steps made. Link ids belong to the caller and are changed in place; the helper
 * itself holds the interface pointers, the source id and the protection value.
 */
#include "bo/Lnk/link_helper.h"

#include <algorithm>

#include "co/trace/diagnostics.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "platform/taskmem.h"

namespace {

constexpr const char kLinkSource[] = "bo/Lnk/bolkhelp";
// The mapping link a parent makes to the object it maps.
constexpr LONG kMappingLinkSort = 1;
constexpr DWORD kMappingLinkType = 1;
// The logical address of an object that is mapped nowhere.
constexpr DWORD kUnmappedAddress = 0xFFFF0000;

// getLinkData with the record's link data cleared afterwards: the HRESULT (E_FAIL for an
// exception, which is traced as callText says).
HRESULT linkData(TraceCtx& ctx, IMC_Link* link, const GUID& source, DWORD linkId, QVX_LinkData& data, DWORD& ret,
                 const char* callText) {
  // Starts from an empty record, so that VariantClear below has a valid variant to work on even
  // when getLinkData throws before filling it.
  data = QVX_LinkData{};
  HRESULT hr = E_FAIL;
  try {
    hr = link->getLinkData(source, linkId, &data, &ret);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exeption calling %s", callText);
  }
  // Releases what the service put into the variant. The two end ids in data stay readable, and the
  // callers use nothing else of it.
  VariantClear(&data.data);
  return hr;
}

}  // namespace

// Queries each interface on its own, so a host that lacks one leaves just that pointer null. The
// methods therefore test the pointers they need, not one common state.
CLinkHelper::CLinkHelper(const GUID& objectId, IUnknown* hostObject, DWORD protect)
    : m_spIPrjNav(CComQIPtr<IMC_ProjectNavigate>(hostObject)),
      m_spIOD(CComQIPtr<IMC_PmObjectData>(hostObject)),
      m_spILink(CComQIPtr<IMC_Link>(hostObject)),
      m_spIIntLink(CComQIPtr<IMC_InternalLink>(hostObject)),
      m_srcID(objectId),
      m_protect(protect) {}

DWORD CLinkHelper::createLink(const GUID& destination, LONG sort, DWORD type, const VARIANT& data, DWORD& linkId) {
  TraceCtx ctx(kLinkSource, "CLinkHelper::createLink");
  linkId = kInvalidLink;
  if (!m_spIIntLink) return kLinkInternal;
  DWORD newId = kInvalidLink;
  DWORD ret = 0;
  // The new id goes into a local and reaches linkId after a code of 0, so a value written by a
  // failing call is not passed on.
  const DWORD code = hostCall(
      ctx, __LINE__, "m_spIIntLink->internalCreateLink(dstID(), lkSort, dwLkType, varLkData, &lkID, &dwRet)", ret,
      [&] { return m_spIIntLink->internalCreateLink(destination, sort, type, data, &newId, &ret); });
  if (code == 0) linkId = newId;
  return code;
}

DWORD CLinkHelper::createLink(const GUID& destination, LONG sort, DWORD type, DWORD& linkId) {
  VARIANT empty;
  VariantInit(&empty);
  const DWORD code = createLink(destination, sort, type, empty, linkId);
  VariantClear(&empty);
  return code;
}

DWORD CLinkHelper::removeLink(DWORD linkId) {
  TraceCtx ctx(kLinkSource, "CLinkHelper::removeLink");
  if (!m_spIIntLink) return kLinkInternal;
  DWORD ret = 0;
  return hostCall(ctx, __LINE__, "m_spIIntLink->internalRemoveLink(lkID(), &dwRet)", ret,
                  [&] { return m_spIIntLink->internalRemoveLink(linkId, &ret); });
}

// Tests whether the link exists by reading its data and judging the result, not the content.
// Results other than the gone one are returned unmasked, component bits included.
DWORD CLinkHelper::updateLink(DWORD& linkId) {
  TraceCtx ctx(kLinkSource, "CLinkHelper::updateLink");
  if (linkId == kNoLink || linkId == kInvalidLink) return 0;
  if (!m_spILink) return kLinkInternal;
  QVX_LinkData data;
  DWORD ret = 0;
  const HRESULT hr = linkData(ctx, m_spILink, m_srcID, linkId, data, ret,
                              "m_spILink->getLinkData(m_srcID(), refLk(), &lkData, &dwRet)");
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling m_spILink->getLinkData(m_srcID(), refLk(), &lkData, &dwRet) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
    return kLinkInternal;
  }
  // The service's "no such link" comes with or without its component bits.
  if ((ret & 0xFFFF) == kLinkResultGone) {
    linkId = kInvalidLink;
    return 0;
  }
  return ret;
}

// Returns whichever end is not m_srcID, so the direction in which the link was made does not
// matter. If both ends are the source, the first test wins and the source's own id comes back.
DWORD CLinkHelper::getObjectID(DWORD linkId, GUID& objectId) {
  TraceCtx ctx(kLinkSource, "CLinkHelper::getObjectID");
  if (!m_spILink) return kLinkInternal;
  QVX_LinkData data;
  DWORD ret = 0;
  const char* callText = "m_spILink->getLinkData(m_srcID(), lkID(), &lkData, &dwRet)";
  const HRESULT hr = linkData(ctx, m_spILink, m_srcID, linkId, data, ret, callText);
  if (FAILED(hr) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling %s hr = 0x%X (%s), ret=0x%X", callText,
            static_cast<unsigned>(hr), HResultText(hr).c_str(), ret);
    // A call can succeed as an HRESULT and still report a code in ret; that code takes precedence
    // over kLinkInternal.
    return ret != 0 ? ret : kLinkInternal;
  }
  if (IsEqualGUID(data.first, m_srcID)) {
    objectId = data.second;
  } else if (IsEqualGUID(data.second, m_srcID)) {
    objectId = data.first;
  } else {
    return kLinkInternal;
  }
  return 0;
}

DWORD CLinkHelper::getObjectIDList(const std::list<DWORD>& linkIds, std::list<GUID>& objectIds) {
  objectIds.clear();
  for (const DWORD linkId : linkIds) {
    GUID other{};
    // An id that cannot be followed is skipped, so objectIds can be shorter than linkIds and
    // positions in the two lists need not match.
    if (getObjectID(linkId, other) == 0) objectIds.push_back(other);
  }
  return 0;
}

DWORD CLinkHelper::updateLinkList(std::list<DWORD>& linkIds) {
  for (auto it = linkIds.begin(); it != linkIds.end();) {
    if (const DWORD code = updateLink(*it); code != 0) return code;
    // erase returns the next valid iterator, so the loop must not advance again. From 5,
    // kInvalidLink, kNoLink and 7, with 7 gone, 5 and kNoLink remain. Ids erased before a failing
    // one stay erased.
    it = *it == kInvalidLink ? linkIds.erase(it) : std::next(it);
  }
  return 0;
}

DWORD CMappingHelper::setMappingLink(DWORD& linkId, DWORD newId) {
  if (linkId != kNoLink) return kLinkAlreadySet;
  // Stored before the check because updateMappingLink works on the id in place. A newId of kNoLink
  // or kInvalidLink is not asked for and ends as kNoLink, which gives kLinkDropped.
  linkId = newId;
  if (const DWORD code = updateMappingLink(linkId); code != 0) return code;
  if (linkId == kNoLink) return kLinkDropped;
  return resetOnlineConsistencyFlags();
}

// Forgets the stored id without removing the link from the service; unmapObject does that.
DWORD CMappingHelper::clearMappingLink(DWORD& linkId) {
  if (linkId == kNoLink) return kLinkNotSet;
  linkId = kNoLink;
  return resetOnlineConsistencyFlags();
}

DWORD CMappingHelper::updateMappingLink(DWORD& linkId) {
  const DWORD code = updateLink(linkId);
  // Also converts an id that came in as kInvalidLink. kNoLink is the one empty value that
  // setMappingLink and clearMappingLink test for.
  if (linkId == kInvalidLink) linkId = kNoLink;
  return code;
}

DWORD CMappingHelper::resetOnlineConsistencyFlags() {
  TraceCtx ctx(kLinkSource, "CMappingHelper::resetOnlineConsistencyFlags");
  DWORD dwTmp = 0;
  const DWORD first = hostCall(ctx, __LINE__, "m_spIOD->setFlagsByID(m_srcID(), PmStateFlags, dwMask, 0, &dwTmp)",
                               dwTmp, [&] {
                                 // A missing interface counts as E_FAIL here instead of ending the
                                 // method, so the version entries are still tried.
                                 return m_spIOD ? m_spIOD->setFlagsByID(srcID(), PmStateFlags, kOnlineConsistencyFlags,
                                                                        0, &dwTmp)
                                                : E_FAIL;
                               });
  const DWORD entries = resetVersionEntries(ctx);
  return first != 0 ? first : entries;
}

DWORD CMappingHelper::resetVersionEntries(TraceCtx& ctx) {
  DWORD count = 0;
  LPSTR* names = nullptr;
  DWORD dwTmp = 0;
  const DWORD listed =
      hostCall(ctx, __LINE__, "m_spIIntOD->getObjVersionEntryList(m_srcID(), m_prot, &nSize, &spNameList, &dwTmp)",
               dwTmp, [&] {
                 return m_spIIntOD ? m_spIIntOD->getObjVersionEntryList(srcID(), getProtect(), &count, &names, &dwTmp)
                                   : E_FAIL;
               });
  // A failing entry does not stop the walk; the first code is kept.
  DWORD first = listed;
  // Later codes do not replace an earlier one: results of 0, 5, 0 and 7 leave 5.
  const auto keep = [&](DWORD code) {
    if (first == 0) first = code;
  };
  const QVX_VersionStamp invalid{{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                                 0xFFFF, 0xFFFF};
  // The walk needs a successful listing. That also means m_spIIntOD is not null, which the calls
  // inside rely on.
  for (DWORD i = 0; listed == 0 && names != nullptr && i < count; ++i) {
    const LPCSTR name = names[i];
    DWORD ret = 0;
    keep(hostCall(ctx, __LINE__,
                  "m_spIIntOD->setObjVersionEntryFlags(m_srcID(), m_prot, spNameList[i], dwMask, 0, &dwTmp)", ret, [&] {
                    return m_spIIntOD->setObjVersionEntryFlags(srcID(), getProtect(), name, kOnlineConsistencyFlags, 0,
                                                               &ret);
                  }));
    // Zeroed again so that a code left by the flags call cannot pass for this call's.
    ret = 0;
    keep(hostCall(ctx, __LINE__,
                  "m_spIIntOD->setObjOnlVersionEntry(m_srcID(), m_prot, spNameList[i], CVersionStamp(), "
                  "FILETIME_NULL, &dwTmp)",
                  ret, [&] {
                    return m_spIIntOD->setObjOnlVersionEntry(srcID(), getProtect(), name, invalid, FILETIME{}, &ret);
                  }));
  }
  // Runs even after a failed listing or entry, because the names and their array are both owned
  // here. The names go first, as the array is the way to reach them; CoTaskMemFree accepts null.
  for (DWORD i = 0; names != nullptr && i < count; ++i) CoTaskMemFree(names[i]);
  CoTaskMemFree(names);
  return first;
}

// ---- the parent's side ----

CMappingHelper::CMappingHelper(const GUID& objectId, IUnknown* hostObject, DWORD protect)
    : CLinkHelper(objectId, hostObject, protect), m_spIIntOD(CComQIPtr<IMC_InternalPmObjectData>(hostObject)) {}

// Passes ret on unmasked and untraced, since canMap takes some nonzero results as an answer and
// not as an error.
DWORD CMappingHelper::linkEnds(TraceCtx& ctx, DWORD linkId, QVX_LinkData& data, const char* callText) {
  DWORD ret = 0;
  const HRESULT hr = linkData(ctx, m_spILink, srcID(), linkId, data, ret, callText);
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling %s hr = 0x%X (%s)", callText, static_cast<unsigned>(hr),
            HResultText(hr).c_str());
    return kLinkInternal;
  }
  return ret;
}

DWORD CMappingHelper::canMap(DWORD storedLink) {
  TraceCtx ctx(kLinkSource, "CMappingHelper::canMap");
  if (storedLink == kNoLink || storedLink == kInvalidLink) return 0;
  if (!m_spILink) return kLinkInternal;
  QVX_LinkData data;
  const DWORD ret = linkEnds(ctx, storedLink, data, "m_spILink->getLinkData(m_srcID(), refLk(), &lkData, &dwRet)");
  if (ret == kLinkInternal) return ret;
  // A low word of 0 means the link was read and the place is taken, whatever the high word holds:
  // 0x00050000 counts as success too.
  if ((ret & 0xFFFF) == 0) return kLinkAlreadySet;
  if ((ret & 0xFFFF) == kLinkResultGone) return 0;
  return ret;
}

DWORD CMappingHelper::canMap(const std::list<DWORD>& links, const GUID& object) {
  TraceCtx ctx(kLinkSource, "CMappingHelper::canMap");
  if (!m_spILink) return kLinkInternal;
  for (const DWORD linkId : links) {
    QVX_LinkData data;
    const DWORD ret = linkEnds(ctx, linkId, data, "m_spILink->getLinkData(m_srcID(), (*it)(), &lkData, &dwRet)");
    // A listed link that is gone gives kLinkInternal here, unlike in the single-link overload.
    // updateLinkList takes such ids out of a list.
    if ((ret & 0xFFFF) != 0) return kLinkInternal;
    if (IsEqualGUID(data.first, object) || IsEqualGUID(data.second, object)) return kLinkAlreadySet;
  }
  return 0;
}

// The parent pointer holds its own reference, so found may go out of scope. m_spIPrjNav is used
// untested: callers must check it first, as internalMapObj and unmapObject do.
DWORD CMappingHelper::parentOf(TraceCtx& ctx, const GUID& object, CComPtr<IMC_InternalParent>& parent) {
  CComPtr<IUnknown> found;
  DWORD ret = 0;
  if (const DWORD code = hostCall(ctx, __LINE__, "m_spINav->getObjectByID(objID(), &spIIdent, &dwRet)", ret,
                                  [&] { return m_spIPrjNav->getObjectByID(object, &found, &ret); }))
    return code;
  parent = CComQIPtr<IMC_InternalParent>(found.p);
  if (parent) return 0;
  traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_ParentInfo");
  return kLinkInternal;
}

DWORD CMappingHelper::setAddress(TraceCtx& ctx, const GUID& object, DWORD address) {
  DWORD ret = 0;
  return hostCall(ctx, __LINE__, "m_spIOD->setInstAddrByID(objID(), logAddr, &dwRet)", ret,
                  [&] { return m_spIOD ? m_spIOD->setInstAddrByID(object, address, &ret) : E_FAIL; });
}

DWORD CMappingHelper::internalMapObj(DWORD& linkId, const GUID& object, USHORT number) {
  TraceCtx ctx(kLinkSource, "CMappingHelper::internalMapObj");
  if (!m_spIIntLink || !m_spIPrjNav || !m_spIOD) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "missing interface pointer");
    return kLinkInternal;
  }
  CComPtr<IMC_InternalParent> parent;
  // Done before the link is made, so a failure here leaves nothing to undo.
  if (const DWORD code = parentOf(ctx, object, parent)) return code;
  DWORD newId = kInvalidLink;
  if (const DWORD code = createLink(object, kMappingLinkSort, kMappingLinkType, newId)) return code;
  DWORD ret = 0;
  DWORD code = hostCall(ctx, __LINE__, "spIParent->setParent(lkID(), m_prot, &dwRet)", ret,
                        [&] { return parent->setParent(newId, getProtect(), &ret); });
  // Remembered separately because the address step overwrites code. A failed setParent needs the
  // link removed; a failed address needs the parent reset as well.
  const bool parentSet = code == 0;
  // The number fills the high word and the low word stays 0, so 3 becomes 0x00030000.
  if (parentSet) code = setAddress(ctx, object, static_cast<DWORD>(number) << 16);
  if (code == 0) {
    linkId = newId;
    return 0;
  }
  // Undo every step that was made: the object's parent, then the link.
  if (parentSet) {
    ret = 0;
    // Results of the undo calls do not replace code, so the caller sees the failure that started
    // the undo.
    hostCall(ctx, __LINE__, "spIParent->resetParent(m_prot, &dwRet)", ret,
             [&] { return parent->resetParent(getProtect(), &ret); });
  }
  if (removeLink(newId) != 0) traceAt(ctx, TRACE_ERROR, __LINE__, "error calling removeLink for undo");
  return code;
}

DWORD CMappingHelper::mapObject(DWORD& storedLink, const GUID& object, USHORT number) {
  if (const DWORD code = canMap(storedLink)) return code;
  return internalMapObj(storedLink, object, number);
}

DWORD CMappingHelper::mapObject(std::list<DWORD>& links, const GUID& object, USHORT number, DWORD* newLink) {
  if (const DWORD code = canMap(links, object)) return code;
  DWORD fresh = kInvalidLink;
  const DWORD code = internalMapObj(fresh, object, number);
  if (code == 0) links.push_back(fresh);
  if (newLink != nullptr) *newLink = fresh;
  return code;
}

DWORD CMappingHelper::unmapObject(DWORD& linkId, const GUID& object) {
  TraceCtx ctx(kLinkSource, "CMappingHelper::unmapObject");
  if (!m_spIPrjNav || !m_spILink) return kLinkInternal;
  QVX_LinkData data;
  const char* callText = "m_spILink->getLinkData(m_srcID(), refLk(), &lkData, &dwRet)";
  DWORD ret = 0;
  const HRESULT hr = linkData(ctx, m_spILink, srcID(), linkId, data, ret, callText);
  if (FAILED(hr) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling %s hr = 0x%X (%s), ret=0x%X", callText,
            static_cast<unsigned>(hr), HResultText(hr).c_str(), ret);
    return ret != 0 ? ret : kLinkInternal;
  }
  // Checked before anything is changed. The distinct code lets the list overload go on to the next
  // link.
  if (!IsEqualGUID(data.first, object) && !IsEqualGUID(data.second, object)) return kLinkNotSet;
  CComPtr<IMC_InternalParent> parent;
  if (const DWORD code = parentOf(ctx, object, parent)) return code;
  ret = 0;
  // Parent, link and address are cleared in this order, and the first failure stops the rest.
  // linkId is overwritten after all three have succeeded.
  if (const DWORD code = hostCall(ctx, __LINE__, "spIParent->resetParent(m_prot, &dwRet)", ret,
                                  [&] { return parent->resetParent(getProtect(), &ret); }))
    return code;
  ret = 0;
  if (const DWORD code = hostCall(ctx, __LINE__, "m_spIIntLink->internalRemoveLink(refLk(), &dwRet)", ret, [&] {
        return m_spIIntLink ? m_spIIntLink->internalRemoveLink(linkId, &ret) : E_FAIL;
      }))
    return code;
  if (const DWORD code = setAddress(ctx, object, kUnmappedAddress)) return code;
  linkId = kInvalidLink;
  return 0;
}

DWORD CMappingHelper::unmapObject(std::list<DWORD>& links, const GUID& object) {
  TraceCtx ctx(kLinkSource, "CMappingHelper::unmapObject");
  // Walking a copy keeps the iteration valid if links changes during the host calls.
  const std::list<DWORD> copy = links;
  for (const DWORD linkId : copy) {
    // unmapObject overwrites its argument with kInvalidLink, so it gets a copy and linkId still
    // serves for the search below.
    DWORD one = linkId;
    const DWORD code = unmapObject(one, object);
    if (code == kLinkNotSet) continue;
    if (code != 0) return code;
    // The id may already have left the list by now; if it is still there, its first occurrence is
    // removed here.
    if (const auto it = std::find(links.begin(), links.end(), linkId); it != links.end()) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "link data not automatic updated");
      links.erase(it);
    }
    return 0;
  }
  return kLinkNotSet;
}
