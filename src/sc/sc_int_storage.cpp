// The compile result store of the symbol checker: saveIntStorage, the used units
// (updateReferences) and the end of a started request (releaseStartedUpdate).
#include <vector>

#include "base/fs/fs_names.h"
#include "co/trace/com_frame.h"
#include "co/trace/host_call.h"
#include "hostif/host_objects.h"
#include "hostif/notify_subscribe.h"
#include "hostif/device_io.h"
#include "sc/sc_codes.h"
#include "sc/sc_object_file.h"
#include "sc/symbol_checker.h"

namespace {

constexpr const char* kStoreTraceSource = "sc/scsymchk";
// The sections a compile result brings: "externrefs", "header", "symb", "unitinterf" and
// "unitused" (bits of the object-file section list).
constexpr ULONG kResultSections = 0x5A40;
// The host's notification that the checker's compiled symbols were reloaded.
constexpr DWORD kNfClSymbolsReloaded = 54;


// Runs releaseStartedUpdate when the store ends, however it ends.
class StartedUpdateRelease {
 public:
  explicit StartedUpdateRelease(CSymbolChecker& checker) : m_checker(checker) {}
  // Calls the checker in a destructor, so the checker must outlive this object; copying is deleted
  // so that the release runs once.
  ~StartedUpdateRelease() { m_checker.releaseStartedUpdate(); }
  StartedUpdateRelease(const StartedUpdateRelease&) = delete;
  StartedUpdateRelease& operator=(const StartedUpdateRelease&) = delete;

 private:
  CSymbolChecker& m_checker;
};

}  // namespace

STDMETHODIMP CSymbolChecker::saveIntStorage(IStorage* pStg, DWORD* pdwRet) {
  return comFrame(static_cast<CSymbolCheckerBase*>(this),
                  {.function = "CSymbolChecker::saveIntStorage", .result = pdwRet, .outputsUsed = 0,
                   .inputsUsed = 0, .checkedHolder = static_cast<CContextHolder*>(this), .source = kStoreTraceSource,
                   .zero = ComZero::None},
                  [&](TraceCtx& ctx) -> HRESULT {
                    // Declared before the two object files, so it is destroyed after them: the
                    // request is revoked only once both files are gone, and also on the early
                    // returns below.
                    StartedUpdateRelease release(*this);
                    // Creates m_spPrimaryStg if need be; the comparison and the object file below
                    // both use that storage.
                    if (!createPrimary()) {
                      *pdwRet = kScMakeFailed;
                      return S_OK;
                    }
                    // The primary storage itself already holds the result, so nothing is copied,
                    // and the used units and the symbol table are left as they are.
                    if (pStg == nullptr || scSameObject(pStg, m_spPrimaryStg)) return S_OK;
                    ScStorageObjectFile result(pStg);
                    ScStorageObjectFile internal(m_spPrimaryStg);
                    // Must run before the copy: it may rewrite the header in the result, and the
                    // copy then carries that header into the primary storage. A failed signal ends
                    // the store here, with nothing copied.
                    const HRESULT hr = carryInterfaceFlag(ctx, result, internal);
                    if (FAILED(hr)) return hr;
                    const bool copied = result.copySectsTo(kResultSections, &internal) == FS_OK;
                    result.CloseAll();
                    // CloseAll stands first in the condition so that the internal file is closed
                    // even when the copy failed; with the operands swapped it would be skipped
                    // then.
                    if (internal.CloseAll() != FS_OK || !copied) {
                      *pdwRet = kScCopyFailed;
                      return S_OK;
                    }
                    // Its code is not read: trouble with the used units does not keep the symbol
                    // table from being reloaded.
                    updateReferences(internal);
                    return reloadStandardTable(ctx, internal, pdwRet);
                  });
}

// Compares the stored header with the new one. An unreadable header or a stored flag of 0 ends it
// with S_OK and no signal; otherwise the flag is carried over, and the signal goes out only when
// the interface stamps differ.
HRESULT CSymbolChecker::carryInterfaceFlag(TraceCtx& ctx, ScStorageObjectFile& result,
                                           ScStorageObjectFile& internal) {
  FsObjHeadInfo newHead;
  FsObjHeadInfo currentHead;
  if (result.readObjHeader(newHead) != FS_OK || internal.readObjHeader(currentHead) != FS_OK) return S_OK;
  if (currentHead.flag2 == 0) return S_OK;
  // Once set, the interface flag stays set in every stored header.
  newHead.flag2 = currentHead.flag2;
  // Writes into the storage the caller passed in, not into the internal one.
  result.writeObjHeader(newHead);
  CComQIPtr<IMC_InternalSignal> spISig(getContext());
  if (newHead.interfaceStamp == currentHead.interfaceStamp || !spISig) return S_OK;
  const GUID objId = getObjectID();
  HRESULT hr = E_FAIL;
  // An exception from the signal call must not leave this method; it becomes E_FAIL and is then
  // traced like an ordinary failure.
  try {
    hr = spISig->raiseSignal(SigCl_SCInterfaceChanged, 1, &objId);
  } catch (...) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "caught exception calling spISig->raiseSignal(SigCl_SCInterfaceChanged, 1, &objId)");
    hr = E_FAIL;
  }
  if (FAILED(hr))
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling spISig->raiseSignal(SigCl_SCInterfaceChanged, 1, &objId) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
  return hr;
}

// Refills m_pStdStab from the stored "symb" section, but only when the section's digest differs
// from that of the last load, so an unchanged compile neither rebuilds the table nor notifies.
HRESULT CSymbolChecker::reloadStandardTable(TraceCtx& ctx, ScStorageObjectFile& internal, DWORD* pdwRet) {
  GUID digest{};
  if (!internal.digestSection(g_sect_symb, digest)) {
    *pdwRet = kScDigestFailed;
    return S_OK;
  }
  if (digest == m_symbDigest) return S_OK;  // the table is up to date
  m_symbDigest = digest;
  // The table object stays the same and only its content is replaced; it is emptied first so that
  // no old symbol remains.
  m_pStdStab->clear();
  traceAt(ctx, TRACE_NOTE, __LINE__, "Reload symbol table %s", m_objName.chars());
  if (internal.readSymbTab(m_pStdStab.get()) != FS_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error reading symbtab");
    *pdwRet = kScRetInternal;
    return S_OK;
  }
  CComQIPtr<IMC_Notify> spINotify(getContext());
  // Listeners are told only after the table is filled. Without a notify interface the reload still
  // counts as done; with one, its HRESULT becomes that of saveIntStorage.
  if (!spINotify) return S_OK;
  const GUID objId = getObjectID();
  return spINotify->onNotifyEvent(0, kNfClSymbolsReloaded, 1, &objId);
}

// Does nothing when there is no thread data or no started request, so it may be called after any
// store.
void CSymbolChecker::releaseStartedUpdate() {
  if (m_pThreadData && m_pThreadData->isStarted()) revokeUpdate();
}

// Rebuilds the map from unit name to object id out of the "unitused" section and subscribes to
// those ids. An unchanged digest returns 0 and keeps map and subscriptions.
DWORD CSymbolChecker::updateReferences(ScStorageObjectFile& internal) {
  TraceCtx ctx(kStoreTraceSource, "CSymbolChecker::updateReferences");
  CComQIPtr<IMC_ProjectNavigate> spIPrjNav(getContext());
  GUID digest{};
  if (!internal.digestSection(g_sect_unitused, digest)) return kScDigestFailed;
  if (digest == m_unitusedDigest) return 0;
  m_unitusedDigest = digest;
  // The old subscriptions end before the map is cleared and refilled; a failure here leaves the
  // old map in place.
  if (IScSignalSubscriptions* subscriptions = signalSubscriptions())
    if (const DWORD code = subscriptions->unsubscribeSignals(); code != 0) return code;
  m_usedUnits.clear();
  std::list<FsUnitUseEntry> entries;
  if (!spIPrjNav || internal.readUnitUseTable(entries, 0) != FS_OK) return kScDigestFailed;
  CComPtr<IMC_PmObjectAccessor> spIAccessor;
  CComPtr<IMC_Ident> spIPu;
  if (const DWORD code = getAsyncObjectIdent(m_puId, getContext(), spIAccessor, spIPu); code != 0) return code;
  for (const FsUnitUseEntry& entry : entries) {
    // Entries with ".pck" in their name get no id and therefore no subscription.
    if (entry.name.contains(".pck")) continue;
    // A name already entered keeps its first id.
    if (m_usedUnits.find(entry.name) == m_usedUnits.end())
      m_usedUnits.emplace(entry.name, findUsedUnit(ctx, entry.name, spIPrjNav, spIPu));
  }
  return subscribeUsedUnits();
}

// Libraries are looked up in the project by name and class, other units in the program container.
// For "abc.lib" the search gives 3 and the name asked for is "abc". Without a container interface
// the id stays all zero.
GUID CSymbolChecker::findUsedUnit(TraceCtx& ctx, const String& name, IMC_ProjectNavigate* pNav, IUnknown* pProgCont) {
  GUID unitId{};
  DWORD dwRet = 0;
  String entryName = name;
  const int lib = entryName.search(0, entryName.length(), ".lib");
  if (lib >= 0) {
    const String unitName(entryName.headBefore(lib));
    hostCall(ctx, __LINE__, "spIPrjNav->getObjectIdByNameAndClass(unitName, PmObjCl_Lib, &unitId, &dwRet)", dwRet,
             [&] { return pNav->getObjectIdByNameAndClass(unitName.chars(), kPmObjClLib, &unitId, &dwRet); });
    return unitId;
  }
  CComQIPtr<IMC_ProgContNav> spIPrgNav(pProgCont);
  if (!spIPrgNav) return unitId;
  hostCall(ctx, __LINE__, "spIPrgNav->findProgramByName(cit->unit_name, &unitId, &dwRet)", dwRet,
           [&] { return spIPrgNav->findProgramByName(name.chars(), &unitId, &dwRet); });
  return unitId;
}

DWORD CSymbolChecker::subscribeUsedUnits() {
  IScSignalSubscriptions* subscriptions = signalSubscriptions();
  // With no used units there is nothing to subscribe to, which counts as success.
  if (m_usedUnits.empty() || subscriptions == nullptr) return 0;
  std::vector<GUID> ids;
  try {
    // Reserving the full count up front confines the allocation to this try block; the push_back
    // calls below never have to grow the vector.
    ids.reserve(m_usedUnits.size());
  } catch (const std::bad_alloc&) {
    return kScInternal;
  }
  for (const auto& [name, id] : m_usedUnits) ids.push_back(id);
  return subscriptions->subscribeSignals(static_cast<DWORD>(ids.size()), ids.data());
}
