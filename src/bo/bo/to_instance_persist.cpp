// The instance object's save and load (the frame's data, then the section "ParentInfo" with
// the parent link), and its switch online and offline through the device it runs on.
#include <optional>

#include "base/fs/fs_defs.h"
#include "base/fs/fs_seman.h"
#include "base/progress/progress_helper.h"
#include "base/progress/progress_impl.h"
#include "bo/Lnk/link_helper.h"
#include "bo/bo/to_instance.h"
#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "hostif/online.h"
#include "hostif/project_services.h"
#include "hostif/protection.h"

namespace {

using ActionLock = CStateActionLock<GlobState, GlobAction>;

// enableOnline's token test: the project token's bits, alone or with those of other tokens.
bool projectTokenContained(DWORD token) { return (token & ESProtectProject) == ESProtectProject; }

}  // namespace

// The caller's progress during a save or load: its own finished report, or two entities "BO"
// (the frame's part) and "TO" (the whole operation) through which the caller hears instead.
class PersistProgress {
 public:
  // Without a callback the manager stays empty and ready() is true. With one, a missing
  // concentrator or a failed creation leaves an entity pointer null, which ready() reports as
  // false.
  PersistProgress(IMC_ProcessProgress* callback, const char* operation, const DWORD* result)
      : m_callerGuard(callback, result, kTOComponentPart) {
    if (callback == nullptr) return;
    m_manager.emplace(callback);
    CProgressConcentrator* conc = m_manager->getConcentrator();
    if (conc == nullptr) return;
    CProgressEntityManager::createEntity(&m_bo.p, conc, String("BO:") + operation, 1.0);
    CProgressEntityManager::createEntity(&m_to.p, conc, String("TO:") + operation, 1.0);
  }
  // False when a callback was given and an entity could not be made.
  bool ready() const { return !m_manager || (m_bo && m_to); }
  // Guards on the entities; from here on the caller hears through them only.
  void guardEntities(const DWORD* result) {
    // Call this only after ready() has returned true. Without a callback both entities are null
    // here, and the guards are made on null pointers.
    m_toGuard.emplace(m_to, result, kTOComponentPart);
    m_boGuard.emplace(m_bo, result, kTOComponentPart);
    // The caller's own guard is given up only when the "TO" entity exists to take its place.
    if (m_to) m_callerGuard.detach();
  }
  IMC_ProcessProgress* bo() const { return m_bo; }
  // The frame has reported to the "BO" entity itself.
  void frameReported() {
    // The guard is still empty if guardEntities has not run. Detaching keeps it from reporting on
    // an entity that the frame has already finished.
    if (m_boGuard) m_boGuard->detach();
  }
  // The code of the "BO" entity once it is ready (0 without entities).
  DWORD waitForBo() { return m_bo ? m_manager->getConcentrator()->waitForEntityReady(m_bo) : 0; }

 private:
  // Members are destroyed in reverse order of declaration, so the order here matters: the guards
  // on the entities end first, then the entity pointers are released, then the manager goes, and
  // this guard ends last.
  CProcessFinishedCaller m_callerGuard;
  std::optional<CProgressConcManager> m_manager;
  CComPtr<IMC_ProcessProgress> m_bo;
  CComPtr<IMC_ProcessProgress> m_to;
  std::optional<CProcessFinishedCaller> m_toGuard;
  std::optional<CProcessFinishedCaller> m_boGuard;  // ends first: the "BO" part before the whole
};

namespace {

// The frame's save or load, with its failure traced; a failure without code gives 0xFFFF.
template <class Call>
HRESULT callFrame(TraceCtx& ctx, const char* what, Call call, DWORD& ret) {
  // The call writes its code into the same variable that ret refers to, so ret must be 0 on entry;
  // a leftover value would count as a failure.
  HRESULT hr = E_FAIL;
  try {
    // An exception is turned into E_FAIL and so passes through the same failure branch as an
    // ordinary error.
    hr = call();
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "caught exception calling CBOInstance::%s(pIStorage, dwLoadSaveFlags, spICB_Bo, prot, pRet)", what);
    hr = E_FAIL;
  }
  if (FAILED(hr) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling CBOInstance::%s(pIStorage, dwLoadSaveFlags, spICB_Bo, prot, pRet) hr = 0x%X (%s), "
            "ret=0x%X",
            what, static_cast<unsigned>(hr), HResultText(hr).c_str(), ret);
    // A code that the frame did set is kept: S_OK with ret 5 stays 5, while E_FAIL with ret 0
    // becomes kTOInternal. The caller can therefore rely on ret being nonzero after a failure.
    if (ret == 0) ret = kTOInternal;
  }
  return hr;
}

}  // namespace

// ---- save ----

STDMETHODIMP CTOInstance::saveObjectData(IStorage* pStg, DWORD dwMode, IMC_ProcessProgress* pICB, DWORD dwProtect,
                                         DWORD* pdwRet) {
  return persistFrame("CTOInstance::saveObjectData", "saveObjectData", pStg, dwMode, pICB, dwProtect, pdwRet,
                      &CTOInstance::saveSteps);
}

// Runs a save or a load inside the common frame; steps points to saveSteps or loadSteps. The
// progress object lives in the lambda, so its guards end only after the steps have written their
// code to *pdwRet.
HRESULT CTOInstance::persistFrame(const char* fn, const char* name, IStorage* pStg, DWORD dwMode,
                                  IMC_ProcessProgress* pICB, DWORD dwProtect, DWORD* pdwRet, PersistSteps steps) {
  return comFrame(this, {.function = fn, .result = pdwRet}, [&](TraceCtx& ctx) -> HRESULT {
    PersistProgress progress(pICB, name, pdwRet);
    if (!progress.ready()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error creating entities");
      *pdwRet = kTOInternal;
      return S_OK;
    }
    // This comes before the storage check, so that a null storage is also reported through the
    // entities.
    progress.guardEntities(pdwRet);
    if (pStg == nullptr) {
      *pdwRet = kTOInternal;  // the callback must not hear success
      return traceNullArgument(ctx, __LINE__);
    }
    return (this->*steps)(ctx, pStg, dwMode, progress, dwProtect, *pdwRet);
  });
}

// Each stage puts its own error code in ret before its check, so a plain return of S_OK already
// carries the right failure. Only the last stage sets ret to 0 and performs the state action.
HRESULT CTOInstance::saveSteps(TraceCtx& ctx, IStorage* storage, DWORD flags, PersistProgress& progress, DWORD token,
                               DWORD& ret) {
  ret = kRetTOProtection;
  // The token must equal one of the two values; a combination of bits is refused here, unlike in
  // enableOnline.
  if (token != ESProtectProject && token != ESProtectObject) return S_OK;
  ret = kRetTOState;
  // A save for use, or one of a shadow object, needs only the right to use the object. The chosen
  // action is the one that is checked, locked and finally performed.
  const GlobAction action = (flags & kLsSaveForUse) != 0 || isShadow() ? GA_Use : GA_Save;
  if (!canDo(action)) return S_OK;
  {
    // The lock covers the frame's save and the wait for its end. It is released at the end of this
    // block, before the parent section is written and the action is performed.
    ActionLock lock(*this, action);
    ret = 0;
    const HRESULT hr = callFrame(
        ctx, "saveObjectData",
        [&] { return CBOInstance::saveObjectData(storage, flags, progress.bo(), token, &ret); }, ret);
    // This stands before the error return, so the guard is detached whether the frame succeeded or
    // failed.
    progress.frameReported();
    if (FAILED(hr) || ret != 0) return hr;
    // The frame can return success while its work still ends with an error, so the code of the
    // "BO" entity decides whether the save goes on.
    if (const DWORD code = progress.waitForBo(); code != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "async error on saveObjectData");
      ret = code;
      return S_OK;
    }
  }
  ret = kRetTOWriteParent;
  if (writeParentInfo(storage) != 0) return S_OK;
  ret = 0;
  // Reached only when the frame's data and the parent link are both written; a save that fails
  // earlier does not perform the action.
  doAction(action);
  return S_OK;
}

DWORD CTOInstance::writeParentInfo(IStorage* storage) {
  FsSectMan sections(storage);
  FsSecCl* section = nullptr;
  LONG code = sections.OpenSect(kSectParentInfo, section, FS_OPEN_WRITE);
  // A first save finds no section and creates it; any other error is left in code and fails the
  // test below.
  if (code == FS_NOT_FOUND) code = sections.OpenSect(kSectParentInfo, section, FS_OPEN_CREATE);
  if (code != FS_OK || section == nullptr) return kRetTOWriteParent;
  // Emptying the section first keeps bytes of an earlier, longer content from staying behind the
  // link.
  if (section->setSize(0) != 0) return kRetTOWriteParent;
  *section << static_cast<ULONG>(m_parentLink);
  // The error state is read while the section is still open. The test below calls CloseSect first,
  // so the section is closed even when the write failed.
  const bool written = section->getError() == FS_SEC_OK;
  if (sections.CloseSect(section) != FS_OK || !written) return kRetTOWriteParent;
  return 0;
}

// ---- load ----

STDMETHODIMP CTOInstance::loadObjectData(IStorage* pStg, DWORD dwMode, IMC_ProcessProgress* pICB, DWORD dwProtect,
                                         DWORD* pdwRet) {
  return persistFrame("CTOInstance::loadObjectData", "loadObjectData", pStg, dwMode, pICB, dwProtect, pdwRet,
                      &CTOInstance::loadSteps);
}

HRESULT CTOInstance::loadSteps(TraceCtx& ctx, IStorage* storage, DWORD flags, PersistProgress& progress, DWORD token,
                               DWORD& ret) {
  ret = kRetTOProtection;
  // The project token is accepted for any object, the object token only for a shadow.
  if (token != ESProtectProject && !(token == ESProtectObject && isShadow())) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "protection error");
    return S_OK;
  }
  ret = kRetTOState;
  const GlobAction action = (flags & kLsLoadModifies) != 0 ? GA_Modify : GA_Load;
  if (!canDo(action)) return S_OK;
  {
    ActionLock lock(*this, action);
    // Clears the preset state error, which callFrame would otherwise take for a failure of the
    // frame.
    ret = 0;
    const HRESULT hr = callFrame(
        ctx, "loadObjectData",
        [&] { return CBOInstance::loadObjectData(storage, flags, progress.bo(), token, &ret); }, ret);
    progress.frameReported();
    if (FAILED(hr) || ret != 0) return hr;
    if (const DWORD code = progress.waitForBo(); code != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "async error on loadObjectData");
      ret = code;
      return S_OK;
    }
  }
  ret = kRetTOReadParent;
  bool missing = false;
  bool linkDropped = false;
  if (readParentInfo(storage, missing) != 0) {
    // Only a section that does not exist can be excused, and only with kLsParentOptional; a
    // section that exists but cannot be read fails the load. In the excused case m_parentLink
    // keeps the value it had before and is not checked.
    if (!missing || (flags & kLsParentOptional) == 0) return S_OK;
  } else if ((flags & kLsKeepParentLink) == 0) {
    if (const DWORD code = checkLoadedParent(ctx, token, linkDropped); code != 0) {
      ret = code;
      return S_OK;
    }
  }
  ret = 0;
  doAction(action);
  // After the load's own transition, which would take a modified object back to unchanged:
  // a parent link that was dropped is a change the object must still save.
  if (linkDropped && canDo(GA_Modify)) doAction(GA_Modify);
  return S_OK;
}

DWORD CTOInstance::readParentInfo(IStorage* storage, bool& missing) {
  FsSectMan sections(storage);
  FsSecCl* section = nullptr;
  const LONG code = sections.OpenSect(kSectParentInfo, section, 0);
  missing = code == FS_NOT_FOUND;
  if (code != FS_OK || section == nullptr) return kRetTOReadParent;
  // The link is read into a local first, so a failed read leaves m_parentLink unchanged.
  ULONG link = 0;
  *section >> link;
  const bool read = section->getError() == FS_SEC_OK;
  // Closed before the result is tested, so that the failure path does not leave the section open.
  sections.CloseSect(section);
  if (!read) return kRetTOReadParent;
  m_parentLink = link;
  return 0;
}

DWORD CTOInstance::checkLoadedParent(TraceCtx& ctx, DWORD token, bool& changed) {
  // The helper may change m_parentLink in place. The old value is kept so that the caller learns
  // of a change and can mark the object as modified.
  const DWORD before = m_parentLink;
  CMappingHelper helper(getObjectID(), getIContext(), token);
  DWORD code = helper.updateMappingLink(m_parentLink);
  if (code != 0) {
    // Codes that fit in the low 16 bits are marked with kRetTOComponent: 0x12 becomes
    // kRetTOComponent | 0x12, while 0x20005 is passed on as it is.
    if (code < 0x10000) code |= kRetTOComponent;
    traceAt(ctx, TRACE_ERROR, __LINE__, "error updateLink - 0x%08X", code);
    return code;
  }
  changed = m_parentLink != before;
  return 0;
}

// ---- online ----

STDMETHODIMP CTOInstance::enableOnline(BOOL bEnable, DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CTOInstance::enableOnline", .result = pdwRet, .inputs = {pICB}};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    // Created before the checks, so the callback is also served when the token or the state is
    // refused.
    CProcessFinishedCaller finished(pICB, pdwRet, kTOComponentPart);
    if (!projectTokenContained(dwProtect)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "protection error");
      *pdwRet = kTOProtection;
      return S_OK;
    }
    const GlobAction action = bEnable ? GA_GoOnline : GA_GoOffline;
    if (!canDo(action)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
      *pdwRet = kTOState;
      return S_OK;
    }
    if (!bEnable) {
      // The jobs are ended while the online interface is still set; only then is it dropped and
      // the state changed.
      endHostJobs();
      dropOnline();
      doAction(GA_GoOffline);
      return S_OK;
    }
    // An online interface that is already set is kept and the device is not asked again. The state
    // changes only if there was one or the device path returned true.
    if (getOnline() != nullptr || goOnlineThroughDevice(ctx, *pdwRet)) doAction(GA_GoOnline);
    return S_OK;
  });
}

// Goes from the device's GUID to its object, from there to IMC_OnlineInit, and stores the online
// interface this returns. Each step that returns false leaves a nonzero code in ret, and
// enableOnline then does not change the state.
bool CTOInstance::goOnlineThroughDevice(TraceCtx& ctx, DWORD& ret) {
  CComQIPtr<IMC_ProjectNavigate> spIPrjNav(getIContext());
  if (!spIPrjNav) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_ProjectNavigate");
    ret = kTOInternal;
    return false;
  }
  GUID device{};
  if (!findDevice(ctx, spIPrjNav, device, ret)) return false;
  CComPtr<IUnknown> spIIdent;
  HRESULT hr = spIPrjNav->getObjectByID(device, &spIIdent, &ret);
  // A call that succeeds but delivers no object is a failure too; as its code is 0, it becomes
  // kTOInternal below.
  if (FAILED(hr) || ret != 0 || !spIIdent) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling spIPrjNav->getObjectByID(devID(), &spIIdent, pRet) hr = 0x%X (%s), ret=0x%X",
            static_cast<unsigned>(hr), HResultText(hr).c_str(), ret);
    if (ret == 0) ret = kTOInternal;
    return false;
  }
  CComQIPtr<IMC_OnlineInit> spIOnlInit(spIIdent);
  if (!spIOnlInit) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_OnlineInit");
    ret = kTOInternal;
    return false;
  }
  CComPtr<IUnknown> spIUnk;
  hr = spIOnlInit->getOnlineInterface(ESProtectObject, &spIUnk, &ret);
  if (FAILED(hr) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling spIOnlInit->getOnlineInterface(ESProtectObject, &spIUnk, pRet) hr = 0x%X (%s), ret=0x%X",
            static_cast<unsigned>(hr), HResultText(hr).c_str(), ret);
    if (ret == 0) ret = kTOInternal;
    return false;
  }
  // Success with a null pointer has its own code, kTONotOnline, so the caller can tell it from a
  // failed call.
  if (!spIUnk) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "got zero online interface pointer");
    ret = kTONotOnline;
    return false;
  }
  setOnline(spIUnk);
  if (getOnline() != spIUnk.p) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "internal error setOnlServ/getOnlServ");
    ret = kTOInternal;
  }
  return true;
}

bool CTOInstance::findDevice(TraceCtx& ctx, IMC_ProjectNavigate* nav, GUID& device, DWORD& ret) {
  // A stored parent link takes precedence and is resolved to the device's GUID. If that fails, the
  // project hierarchy is not tried instead; the object above this one serves only when there is no
  // link.
  if (m_parentLink != kNoLink) {
    CLinkHelper helper(getObjectID(), getIContext(), ESProtectObject);
    ret = helper.getObjectID(m_parentLink, device);
    return ret == 0;
  }
  const HRESULT hr = nav->getSuperObject(getObjectID(), &device, &ret);
  if (FAILED(hr) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling spIPrjNav->getSuperObject(getObjectID()(), &idSuperObj, pRet) hr = 0x%X (%s), ret=0x%X",
            static_cast<unsigned>(hr), HResultText(hr).c_str(), ret);
    if (ret == 0) ret = kTOInternal;
    return false;
  }
  return true;
}
