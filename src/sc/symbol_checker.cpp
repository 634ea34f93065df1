/*
 * Binds a checker to its accessor and host context, works out its scope through host calls, and
 * keeps the in-memory object file that compile results go into. Binding stores accessor and
 * context first, because the later steps query their host interfaces from the context. The
 * object's class, the standard table, the parent and processing unit, the signal handler and the
 * name follow in that order, and for a program the stored compile result comes last. Failures
 * travel on two channels, the HRESULT and the word in *pdwRet, so a caller must test both.
 */
#include "sc/symbol_checker.h"

#include "base/fs/fs_fileman.h"
#include "base/fs/obj/fs_objfile.h"
#include "base/progress/progress_helper.h"
#include "co/com/co_smartptr.h"
#include "co/trace/diagnostics.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "hostif/program.h"
#include "hostif/project_services.h"
#include "hostif/protection.h"
#include "platform/taskmem.h"
#include "sc/context_symchk.h"
#include "sc/sc_codes.h"
#include "sc/symbol_checker_accessor.h"

namespace {

constexpr const char* kCheckerSource = "sc/scsymchk";

// An object file on a storage of the checker's.
class StorageObjectFile : public FsObjFileBase {
 public:
  // FsSectMan is a virtual base, so this most derived class has to initialise it; an initialiser
  // in FsObjFileBase would be ignored here.
  explicit StorageObjectFile(IStorage* storage) : FsSectMan(storage) {}
};

// Frees a host's task-memory block at scope exit.
template <class T>
struct TaskMemHolder {
  T* p = nullptr;
  // CoTaskMemFree accepts null, so a holder whose host call never filled p needs no test. A holder
  // must not be copied, or the same block would be freed twice.
  ~TaskMemHolder() { CoTaskMemFree(p); }
};

}  // namespace

CSymbolChecker::CSymbolChecker() = default;

CSymbolChecker::~CSymbolChecker() {
  TraceCtx ctx(kCheckerSource, "CSymbolChecker::~CSymbolChecker");
  guardCall(ctx, [&] {
    // The pending request first: the jobs the compile thread still runs find it revoked and
    // never reach the checker again.
    revokeUpdate();
    m_pScThread.reset();
    if (m_pStdStab) {
      // The container works with a bare pointer to the table, so the slot is emptied before the
      // table is destroyed. The comparison leaves the slot alone when it holds another table or
      // none.
      if (peekStab(SyStSymbTable::kStabStandard) == m_pStdStab.get()) removeStab(SyStSymbTable::kStabStandard);
      m_pStdStab.reset();
    }
    // The accessor's pointer carries no reference and would dangle from here on. The comparison
    // spares an accessor that no longer points to this checker.
    if (m_pAccessor != nullptr && m_pAccessor->m_pSymbolChecker == this) m_pAccessor->m_pSymbolChecker = nullptr;
    m_pAccessor = nullptr;
    dropSignalHandler();
    m_spTempSource.Release();
    m_spPrimaryStg.Release();
  });
}

// Counts only: each comparison yields 0 or 1, so an opening bracket adds one and a closing one
// subtracts one. "([)]" and ")(" both end at 0 and 0 and pass, "a[1" ends with square at 1 and
// fails, and an empty text passes.
bool CSymbolChecker::isBracketBalanced(const String& text) {
  int round = 0;
  int square = 0;
  for (const char* c = text.chars(); *c != '\0'; ++c) {
    round += (*c == '(') - (*c == ')');
    square += (*c == '[') - (*c == ']');
  }
  return round == 0 && square == 0;
}

// Accessor and context are both required, since unbinding clears both. On success *pdwRet is left
// as it was, so a caller must have set it before.
bool CSymbolChecker::checkState(DWORD* pdwRet) {
  if (m_pAccessor != nullptr && getIContext() != nullptr) return true;
  TraceCtx ctx(kCheckerSource, "CSymbolChecker::checkState");
  *pdwRet = kScRetState;
  traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
  return false;
}

DWORD CSymbolChecker::getStateCode() { return m_pThreadData ? kScRetCompiling : 0; }

// The temporary pointer adds a reference and Detach passes it to the caller, while the member
// keeps its own. Without a source *ppSource becomes null.
DWORD CSymbolChecker::getTempSource(IUnknown** ppSource) {
  if (ppSource == nullptr) return kScInternal;
  *ppSource = CComPtr<IUnknown>(m_spTempSource).Detach();
  return *ppSource != nullptr ? 0 : kScNone;
}

bool CSymbolChecker::createPrimary() {
  if (m_spPrimaryStg) return true;
  TraceCtx ctx(kCheckerSource, "CSymbolChecker::createPrimary");
  CComPtr<IStorage> storage;
  if (!FsFileMan::createMemStorage(&storage)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error creating temporary storage");
    return false;
  }
  StorageObjectFile file(storage);
  if (file.createSections() != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error creating the sections of the temporary storage");
    return false;
  }
  // Stored only after the sections exist, so a failed attempt leaves the member empty and the next
  // call tries again.
  m_spPrimaryStg = storage;
  return true;
}

HRESULT CSymbolChecker::getIntStorage(IStorage** ppStg, DWORD* pdwRet) {
  TraceCtx ctx(kCheckerSource, "CSymbolChecker::getIntStorage");
  if (ppStg == nullptr || pdwRet == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error: NULL pointer argument");
    return E_POINTER;
  }
  *pdwRet = 0;
  return guardCall(ctx, E_FAIL, [&]() -> HRESULT {
    if (!createPrimary()) {
      *pdwRet = kScMakeFailed;
      return S_OK;
    }
    FsFileMan copy;
    if (copy.openFile("", FS_FILE_CREATE | FS_FILE_MEMORY) != FS_OK) {
      *pdwRet = kScInternal;
      return S_OK;
    }
    // If the copy manager sits on the internal storage itself, DeleteAll would wipe the source
    // before it is copied, so this step is left out then.
    if (copy.storage() != m_spPrimaryStg.p) {
      StorageObjectFile internal(m_spPrimaryStg);
      if (copy.DeleteAll() != FS_OK || internal.copyTo(copy) != FS_OK) *pdwRet = kScCopyFailed;
    }
    // Reached with *pdwRet still 0 only after a good copy; on an earlier failure *ppStg keeps what
    // the caller had in it.
    if (*pdwRet == 0 && !copy.GetIStoragePtr(ppStg)) *pdwRet = kScCopyFailed;
    return S_OK;
  });
}

// Reads m_parentID, so that must be set first. Without the navigation interface m_parentClass
// keeps its earlier value, and initInstance picks its branch by it without learning of this.
void CSymbolChecker::setParentObjCl() {
  TraceCtx ctx(kCheckerSource, "CSymbolChecker::setParentObjCl");
  CComQIPtr<IMC_ProjectNavigate> spIPrjNav(getContext());
  if (!spIPrjNav) return;
  DWORD dwRet = 0;
  hostCall(ctx, __LINE__, "spIPrjNav->getObjClass( m_parentID(), &m_parentClass, &dwRet)", dwRet,
           [&] { return spIPrjNav->getObjClass(m_parentID, &m_parentClass, &dwRet); });
}

DWORD CSymbolChecker::findProcUnit(IMC_ProjectNavigate* pNav, IMC_InstallNavigate* pInstNav, DWORD* pdwRet,
                                   HRESULT& hr) {
  TraceCtx ctx(kCheckerSource, "CSymbolChecker::initInstance");
  // A host call that fails ends the search with its HRESULT and result word.
  auto call = [&](const char* text, auto&& fn) {
    hr = S_OK;
    const DWORD code = hostCall(ctx, __LINE__, text, *pdwRet, [&] {
      hr = fn();
      return hr;
    });
    // Brings both channels into line: after a nonzero code hr is a failure and *pdwRet is nonzero,
    // so returning *pdwRet cannot look like success. With S_OK and a word of 0x16, hr becomes
    // E_FAIL and the word stays.
    if (code != 0 && SUCCEEDED(hr)) hr = E_FAIL;
    if (code != 0 && *pdwRet == 0) *pdwRet = kScInternal;
    return code;
  };
  *pdwRet = 0;
  TaskMemHolder<GUID> subObjects;
  DWORD count = 0;
  if (call("spIProjectNavigate->getSubObjectIDList(m_parentID(), &spSubObjLst.changeSize(), "
           "&spSubObjLst.changePtr(), pRet)",
           [&] { return pNav->getSubObjectIDList(m_parentID, &count, &subObjects.p, pdwRet); }) != 0)
    return *pdwRet;
  if (count == 0) m_puId = m_parentID;
  for (DWORD i = 0; i < count; ++i) {
    GUID typeId{};
    LONG typeCl = 0;
    if (call("spIProjectNavigate->getTypeIDByObjectID(spSubObjLst[i], &typeId, pRet)",
             [&] { return pNav->getTypeIDByObjectID(subObjects.p[i], &typeId, pdwRet); }) != 0)
      return *pdwRet;
    if (call("spIInstNav->getTypeClass(typeId, &typeCl, pRet)",
             [&] { return pInstNav->getTypeClass(typeId, &typeCl, pdwRet); }) != 0)
      return *pdwRet;
    if (typeCl == kTypeClassProcUnit) {
      // The id is copied, because the holder frees the list on return. The first match ends the
      // search, so the order of the host's list decides between several units.
      m_puId = subObjects.p[i];
      break;
    }
  }
  return 0;
}

HRESULT CSymbolChecker::initInstance(CSymbolCheckerAccessor* pAccessor, CContextSymChk* pContext, DWORD* pdwRet) {
  TraceCtx ctx(kCheckerSource, "CSymbolChecker::initInstance");
  *pdwRet = 0;
  if (pAccessor == nullptr || pContext == nullptr) {
    // A check the unbinding overtook ends as every later one does: with the state error.
    revokeUpdate(kScRetState);
    // Must come before setContext(nullptr), as cancelling the subscriptions still goes through the
    // context.
    dropSignalHandler();
    m_pAccessor = nullptr;
    setContext(nullptr);
    return S_OK;
  }
  // Set before any step that can fail: the destructor reaches the accessor through this pointer,
  // and so can clear the accessor's pointer after a failed binding.
  m_pAccessor = pAccessor;
  setContext(pContext);
  const GUID id = pAccessor->getObjectID();
  CObjIdHolder::init(id);
  CComQIPtr<IMC_ProjectNavigate> spIProjectNavigate(getContext());
  CComQIPtr<IMC_InstallNavigate> spIInstNav(getContext());
  if (!spIProjectNavigate || !spIInstNav) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_ProjectNavigate/IMC_InstallNavigate");
    *pdwRet = kScRetInternal;
    return S_OK;
  }
  // A host call that fails ends the initialisation with its HRESULT.
  HRESULT hr = S_OK;
  // True means failure, and hr is then a failure HRESULT even if the host returned S_OK with an
  // error word; the callers can therefore return hr as it is.
  auto failed = [&](const char* text, auto&& fn) {
    const DWORD code = hostCall(ctx, __LINE__, text, *pdwRet, [&] {
      hr = fn();
      return hr;
    });
    if (code == 0) return false;
    if (*pdwRet == 0) *pdwRet = kScInternal;
    if (SUCCEEDED(hr)) hr = E_FAIL;
    return true;
  };
  if (failed("spIProjectNavigate->getObjClass( id, &m_ObjCl, pRet)",
             [&] { return spIProjectNavigate->getObjClass(id, &m_ObjCl, pdwRet); }))
    return hr;
  m_bIsProgram = m_ObjCl == kPmObjClProgram;
  if (engine() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "nullpointer %s", "m_pBase");
    *pdwRet = kScRetInternal;
    return S_OK;
  }
  // Made once and kept, so a second binding inserts the same table again.
  if (!m_pStdStab) m_pStdStab = std::make_unique<SyStSymbTable>();
  if (!insertStab(SyStSymbTable::kStabStandard, m_pStdStab.get(), true, false, nullptr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error inserting standard stab");
    *pdwRet = kScRetInternal;
    return S_OK;
  }
  m_parentID = pAccessor->getCheckerParentID();
  setParentObjCl();
  if (m_parentClass == kPmObjClDevice) {
    if (findProcUnit(spIProjectNavigate, spIInstNav, pdwRet, hr) != 0) return FAILED(hr) ? hr : E_FAIL;
  } else {
    m_puId = m_parentID;
  }
  if (!makeSignalHandler()) {
    *pdwRet = kScMakeFailed;
    return S_OK;
  }
  TaskMemHolder<char> spObjName;
  if (failed("spIProjectNavigate->getObjectNameByID(id, &spObjName, pRet)",
             [&] { return spIProjectNavigate->getObjectNameByID(id, &spObjName.p, pdwRet); }))
    return hr;
  // A host call that succeeds without giving a name leads to an empty name here, not to a String
  // built from null.
  m_objName = String(spObjName.p != nullptr ? spObjName.p : "");
  m_objName.downcase();
  if (!m_bIsProgram) return S_OK;
  // A program starts from its stored compile result, when the accessor's object has one.
  CComQIPtr<IMC_InternalProgram> spIIntProg(static_cast<IMC_SymbolCheckerAccessor*>(pAccessor));
  // An accessor without IMC_InternalProgram is no failure: the checker is bound and simply starts
  // without a compile result.
  if (!spIIntProg) return S_OK;
  CComPtr<IStorage> spIIntStg;
  VARIANT vCpDummy{};
  if (failed("spIIntProg->getSelectiveIntStorage(ESProtectProgram, vCpDummy, ESSections_Edit, &spIIntStg, pRet)", [&] {
        return spIIntProg->getSelectiveIntStorage(ESProtectProgram, vCpDummy, ESSections_Edit, &spIIntStg, pdwRet);
      }))
    return hr;
  // The answer becomes that of the whole binding, so a stored result that cannot be taken over
  // makes initInstance fail although the scope is already set.
  return static_cast<IMC_SymbolCheckerInit*>(this)->saveIntStorage(spIIntStg, pdwRet);
}
