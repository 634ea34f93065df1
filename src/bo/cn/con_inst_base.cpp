/*
 * Saves and loads an instance's connections and answers the connector interfaces by handing the
 * work to the connection container behind m_pConInstCont. An interface method describes itself in
 * a ComFrame, and comFrame runs its lambda once the pointers and, where the frame carries a Gate,
 * Gate::admit have let the call through. The lambda asks the container, widens its code into the
 * result word and moves the object state with doAction. Lists leave as CoTaskMemAlloc arrays.
 * Loading and deleted links meet in dropGoneConnections. The container must be set before any of
 * this, since without it save and load fail and most interface calls are refused.
 */
#include "bo/cn/con_inst_base.h"

#include <list>
#include <string>

#include "base/cm/msg_handler.h"
#include "base/fs/fs_seman.h"
#include "base/fs/fs_util.h"
#include "base/progress/progress_helper.h"
#include "bo/Lnk/link_helper.h"
#include "bo/cn/con_type_base.h"
#include "co/result_code.h"
#include "co/tools/co_hosttools.h"
#include "co/trace/diagnostics.h"
#include "hostif/process_progress.h"
#include "hostif/project_services.h"
#include "hostif/protection.h"
#include "platform/hresult.h"
#include "platform/taskmem.h"
#include "platform/text.h"

namespace {

constexpr const char kConInstSource[] = "bo/cn/bocnbase";
// The module of the connections in the results reported to a caller's progress.
constexpr DWORD kConComponentPart = 0x130000;

// A CoTaskMemAlloc copy of the list, count first; false when it cannot be allocated.
bool copyToTaskMem(const std::list<ESConID>& list, DWORD* pdwCount, ESConID** ppIDs) {
  *pdwCount = 0;
  *ppIDs = nullptr;
  // An empty list is a success with count 0 and a null array, so a caller of this helper can tell
  // it from a failed allocation, which leaves the same two outputs but returns false.
  if (list.empty()) return true;
  auto* array = static_cast<ESConID*>(CoTaskMemAlloc(list.size() * sizeof(ESConID)));
  if (array == nullptr) return false;
  size_t i = 0;
  for (const ESConID& id : list) array[i++] = id;
  *pdwCount = static_cast<DWORD>(list.size());
  *ppIDs = array;
  return true;
}

}  // namespace

// ---- the section "connections" ----

DWORD CBoConInstBase::save(IStorage* storage, DWORD /*mode*/) {
  // Rewrites the whole section on each save. The container's own code has priority, and a failing
  // close is reported only when the container had written without error.
  TraceCtx ctx(kConInstSource, "CBoConInstBase::save");
  if (m_pConInstCont == nullptr) return kConInternal;
  FsSectMan sections(storage);
  FsSecCl* section = nullptr;
  LONG opened = sections.OpenSect(kSectConnections, section, FS_OPEN_WRITE);
  // Only a missing section leads to creation; another open error falls through to the test below
  // and ends the save.
  if (opened == FS_NOT_FOUND) opened = sections.OpenSect(kSectConnections, section, FS_OPEN_CREATE);
  // The old content is cut to length 0 before writing, so a list shorter than the last one leaves
  // no stale bytes behind it.
  if (opened != FS_OK || section == nullptr || section->setSize(0) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error: cant open section: %s", kSectConnections);
    return kConWriteError;
  }
  const DWORD written = m_pConInstCont->saveConnections(section);
  if (sections.CloseSect(section) != FS_OK && written == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "write error");
    return kConWriteError;
  }
  return written;
}

// Works in two steps: the container reads its entries from the section, then entries whose link no
// longer exists are dropped. The second step runs only after a clean read, so a failed load does
// not touch the object state.
DWORD CBoConInstBase::load(IStorage* storage, DWORD mode) {
  TraceCtx ctx(kConInstSource, "CBoConInstBase::load");
  if (m_pConInstCont == nullptr) return kConInternal;
  DWORD code = 0;
  {
    // The inner block ends the section manager's life before dropGoneConnections runs, so the
    // storage is no longer in use through it when the state may change.
    FsSectMan sections(storage);
    FsSecCl* section = nullptr;
    if (sections.OpenSect(kSectConnections, section, 0) != FS_OK || section == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error: cant open section: %s", kSectConnections);
      return kConReadError;
    }
    code = m_pConInstCont->loadConnections(section, mode);
    if (sections.CloseSect(section) != FS_OK && code == 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "read error");
      code = kConReadError;
    }
  }
  if ((mode & kConLoadKeepLinks) != 0 || code != 0) return code;
  return dropGoneConnections();
}

// Has no way to return an error, so a failing update is only traced. The links are not named here:
// the container goes through its entries and finds out itself which ones are gone.
void CBoConInstBase::onLinkDeleted() {
  TraceCtx ctx(kConInstSource, "CBoConInstBase::onLinkDeleted");
  if (m_pConInstCont == nullptr) return;
  if (dropGoneConnections() != 0) traceAt(ctx, TRACE_ERROR, __LINE__, "error calling updateConnections");
}

// The container pointer is used untested, so callers must check it first, as load and
// onLinkDeleted do.
DWORD CBoConInstBase::dropGoneConnections() {
  bool removed = false;
  const DWORD code = m_pConInstCont->updateConnections(getObjectID(), getContext(), removed);
  // The removed flag is looked at apart from the code: entries dropped before an error still mark
  // the object as modified. Where the state refuses GA_Modify the action is skipped, and the
  // entries stay dropped.
  if (removed && canDo(GA_Modify)) doAction(GA_Modify);
  return code;
}

// For example, the short code 0x0010 comes back as 0xBE130010, while 0 stays 0 and so still means
// success.
DWORD CBoConInstBase::widen(DWORD code) { return widenCode(code, kComponentBits); }

// An empty optional means the work may run; a value is the HRESULT to return at once. The order
// matters, because the first failing test decides the result word: container, then token, then
// state. Refusals use S_OK, so callers have to read the result word and not just the HRESULT.
std::optional<HRESULT> CBoConInstBase::Gate::admit(CBoConInstBase& base, TraceCtx& ctx, DWORD* result) const {
  *result = startValue;
  if (needsContainer && base.m_pConInstCont == nullptr) {
    *result = kRetNoContainer;
    return S_OK;
  }
  // alsoAccepted 0 stands for "no second token". Without that test a caller passing token 0 would
  // equal the default alsoAccepted of 0 and be let in, although acceptedToken asks for something
  // else.
  if (checkToken && token != acceptedToken && (alsoAccepted == 0 || token != alsoAccepted)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "protection error");
    *result = kRetProtection;
    return S_OK;
  }
  // canDo only asks; the state moves later, when the work calls doAction with the same action.
  if (!base.canDo(action)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
    *result = kRetState;
    return S_OK;
  }
  return std::nullopt;
}

// ---- IMC_ConnectorNav ----

STDMETHODIMP CBoConInstBase::getConnectorCount(DWORD* pdwCount, DWORD* pdwRet) {
  // ComZero::None goes with a gate that writes nothing but the result word, so callers should read
  // the count only when the result is 0.
  const ComFrame<Gate> frame{.function = "CBoConInstBase::getConnectorCount",
                             .result = pdwRet,
                             .inputs = {pdwCount},
                             .gate = {.startValue = kRetNoContainer},
                             .source = kConInstSource,
                             .zero = ComZero::None};
  return comFrame(this, frame, [&] {
    const CBoConInstCont& cont = *m_pConInstCont;
    *pdwCount = static_cast<DWORD>(cont.getConnectorIds().size());
    *pdwRet = 0;
    doAction(GA_Use);
    return S_OK;
  });
}

STDMETHODIMP CBoConInstBase::getConnectorIDList(DWORD* pdwCount, ESConID** ppIDs, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConInstBase::getConnectorIDList",
                             .result = pdwRet,
                             .inputs = {pdwCount, ppIDs},
                             .gate = {.startValue = kRetNoContainer},
                             .source = kConInstSource,
                             .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    const CBoConInstCont& cont = *m_pConInstCont;
    *pdwCount = 0;
    *ppIDs = nullptr;
    // The ids are taken before the state moves, and the use is counted even if the allocation
    // below fails.
    const std::vector<USHORT> ids = cont.getConnectorIds();
    doAction(GA_Use);
    if (ids.empty()) {
      *pdwRet = 0;
      return S_OK;
    }
    // The array passes to the caller, who releases it with CoTaskMemFree. The outputs are filled
    // only after the allocation has succeeded, so count and pointer agree on every way out.
    auto* array = static_cast<ESConID*>(CoTaskMemAlloc(ids.size() * sizeof(ESConID)));
    if (array == nullptr) return E_OUTOFMEMORY;  // the result stays kRetNoContainer
    const GUID own = getObjectID();
    // The container knows connectors by number only; adding this object's GUID makes ids that
    // other objects can pass back, for instance as a connection's destination.
    for (size_t i = 0; i < ids.size(); ++i) array[i] = ESConID{own, ids[i], 0};
    *pdwCount = static_cast<DWORD>(ids.size());
    *ppIDs = array;
    *pdwRet = 0;
    return S_OK;
  });
}

STDMETHODIMP CBoConInstBase::getConnectorPropsByID(ESConID id, ESConProps* pProps, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConInstBase::getConnectorPropsByID",
                             .result = pdwRet,
                             .inputs = {pProps},
                             .gate = {.startValue = kRetNoContainer},
                             .source = kConInstSource,
                             .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    const CBoConInstCont& cont = *m_pConInstCont;
    *pdwRet = 0;
    CBoConProps props;
    // An unknown id is answered with kRetInvalidConnector and S_OK, and pProps is then left
    // unwritten.
    if (!cont.getConProps(getObjectID(), id, props)) *pdwRet = kRetInvalidConnector;
    doAction(GA_Use);
    // The conversion's HRESULT becomes the method's own, with the result word still 0, so both
    // need checking. The name in the record is task memory that the caller frees, as the
    // connection check does.
    return *pdwRet == 0 ? props.toESConProps(pProps) : S_OK;
  });
}

STDMETHODIMP CBoConInstBase::getConnectorPropsList(DWORD* pdwCount, ESConProps** ppProps, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConInstBase::getConnectorPropsList",
                             .result = pdwRet,
                             .outputs = {pdwCount, ppProps},
                             .source = kConInstSource};
  return comFrame(this, frame, [&] {
    const CBoConInstCont& cont = *m_pConInstCont;
    std::list<CBoConProps> list;
    // Reads the type's table and not the instance's connections. An instance without a table gives
    // an empty list and result 0, not an error.
    if (const CBoConTypeCont* table = cont.getConTypeCont(); table != nullptr) {
      for (const auto& entry : table->connectors()) list.push_back(entry.second);
    }
    doAction(GA_Use);
    return makeCOMConPropsList(list, pdwCount, ppProps);
  });
}

STDMETHODIMP CBoConInstBase::getTargetConnectorIDList(ESConID id, DWORD* pdwCount, ESConID** ppIDs, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConInstBase::getTargetConnectorIDList",
                             .result = pdwRet,
                             .inputs = {pdwCount, ppIDs},
                             .source = kConInstSource,
                             .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    std::list<ESConID> targets;
    *pdwRet = widen(m_pConInstCont->getTargetList(getObjectID(), id, getContext(), targets));
    doAction(GA_Use);
    // When the container fails, count and array are not written at all, so the caller must test
    // the result word before using or freeing them.
    if (*pdwRet != 0) return S_OK;
    if (copyToTaskMem(targets, pdwCount, ppIDs)) return S_OK;
    *pdwRet = kRetNoContainer;
    // Running out of memory shows in both places: kRetNoContainer in the result word and
    // E_OUTOFMEMORY as HRESULT.
    return E_OUTOFMEMORY;
  });
}

// ---- IMC_Connect ----

STDMETHODIMP CBoConInstBase::canConnect(ESConID source, ESConID destination, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConInstBase::canConnect",
                             .result = pdwRet,
                             .gate = {.startValue = kRetNoContainer},
                             .source = kConInstSource,
                             .zero = ComZero::None};
  return comFrame(this, frame, [&] {
    *pdwRet = widen(m_pConInstCont->canConnect(getObjectID(), source, destination, getContext()));
    // Asking counts as use, not as modification, so the question can be put in a state that would
    // refuse connect itself.
    doAction(GA_Use);
    return S_OK;
  });
}

// The container creates the host link and then calls connectInternal on the destination object, so
// a successful call changes both objects, each passing its own gate.
STDMETHODIMP CBoConInstBase::connect(ESConID source, ESConID destination, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConInstBase::connect",
                             .result = pdwRet,
                             .gate = {.startValue = kRetNoContainer, .action = GA_Modify},
                             .source = kConInstSource,
                             .zero = ComZero::None};
  return comFrame(this, frame, [&] {
    *pdwRet = widen(m_pConInstCont->connect(getObjectID(), source, destination, getContext()));
    // Runs for a refused connection too: the object counts as modified as soon as the gate has let
    // the call in.
    doAction(GA_Modify);
    return S_OK;
  });
}

// The container looks for the entry that matches both the destination object and its connector,
// and removes the host link behind it. No match comes back as a refusal code in the result word.
STDMETHODIMP CBoConInstBase::disconnect(ESConID source, ESConID destination, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConInstBase::disconnect",
                             .result = pdwRet,
                             .gate = {.action = GA_Modify},
                             .source = kConInstSource,
                             .zero = ComZero::None};
  return comFrame(this, frame, [&] {
    *pdwRet = widen(m_pConInstCont->disconnect(getObjectID(), source, destination, getContext()));
    doAction(GA_Modify);
    return S_OK;
  });
}

// ---- IMC_InternalConnect ----

STDMETHODIMP CBoConInstBase::connectInternal(ESConID own, DWORD linkID, USHORT otherConnectorId, DWORD dwProtect,
                                             DWORD* pdwRet) {
  const ComFrame<Gate> frame{
      .function = "CBoConInstBase::connectInternal",
      .result = pdwRet,
      .gate = {.action = GA_Modify, .checkToken = true, .token = dwProtect, .acceptedToken = ESProtectObject},
      .source = kConInstSource,
      .zero = ComZero::None};
  return comFrame(this, frame, [&] {
    CLinkHelper links(getObjectID(), getContext(), ESProtectObject);
    // The caller names only its connector number. The object at the other end is looked up from
    // the link, so the link must exist before this call, which is why the source creates it first.
    ESConID other{{}, otherConnectorId, 0};
    *pdwRet = widen(links.getObjectID(linkID, other.objectId));
    // An unresolvable link ends the call before the container is asked, and here the state is not
    // moved, unlike after a refusal by the container.
    if (*pdwRet != 0) return S_OK;
    *pdwRet = widen(m_pConInstCont->connectInternal(getObjectID(), own, other, getContext(), linkID));
    doAction(GA_Modify);
    return S_OK;
  });
}

STDMETHODIMP CBoConInstBase::checkConnections(DWORD dwProtect, IMC_PmObjectAccessor* pAccessor, IUnknown* pCaller,
                                              DWORD* pdwRet) {
  // The frame carries no Gate because the token and state tests must run after the finish report
  // is armed; the lambda calls admit itself, so refusals are reported as well.
  const ComFrame<> frame{.function = "CBoConInstBase::checkConnections",
                         .result = pdwRet,
                         .inputs = {pAccessor, pCaller},
                         .source = kConInstSource,
                         .zero = ComZero::None};
  // The caller hears the final result, widened, however the method ends after its pointer test.
  std::optional<CProcessFinishedCaller> finished;
  CComQIPtr<IMC_ProcessProgress> progress(pCaller);
  // Repeats the frame's pointer test, because this block writes through pdwRet before comFrame
  // gets to run. With a null pointer nothing is armed and the frame answers alone.
  if (pAccessor != nullptr && pCaller != nullptr && pdwRet != nullptr) {
    *pdwRet = 0;
    finished.emplace(progress, pdwRet, kConComponentPart);
  }
  // The container is not demanded here, since runCheck handles its absence with a code of its own.
  // Two tokens are accepted, so a parent object can start the check as well as the object itself.
  const Gate gate{.needsContainer = false,
                  .checkToken = true,
                  .token = dwProtect,
                  .acceptedToken = ESProtectObject,
                  .alsoAccepted = ESProtectParent};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    if (const std::optional<HRESULT> refusal = gate.admit(*this, ctx, pdwRet)) return *refusal;
    *pdwRet = runCheck(pAccessor, pCaller);
    doAction(GA_Use);
    return S_OK;
  });
}

// Returns the container's code unwidened, and checkConnections stores it like that.
DWORD CBoConInstBase::runCheck(IMC_PmObjectAccessor* accessor, IUnknown* caller) {
  CComQIPtr<IMC_ProjectNavigate> navigate(getContext());
  // Messages carry the expanded name when the context offers project navigation, otherwise the
  // plain object name.
  const String name = navigate ? getExpandedObjName(navigate, getObjectID(), nullptr, ": ") : getObjectName();
  const std::u16string source = fsToWide(name.chars());
  // The handler gets a bare pointer to the text, so source is a named local declared before it and
  // outlives it.
  CmStdMessageHandler messages(caller, source.c_str());
  if (m_pConInstCont == nullptr) return kConInternal;
  return m_pConInstCont->checkConnections(getObjectID(), getContext(), accessor, messages);
}
