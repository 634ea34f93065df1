/*
 * Keeps the factory for callback threads and gives the back-ends' optional operations their
 * default behaviour. A back-end overrides what it serves; the defaults that answer E_NOTIMPL touch
 * no output, so a caller must check the HRESULT before it reads a result word. The forms with a
 * trigger pass the call on to the forms without one.
 */
#include "base/st/symacc/cbjobs/sy_onl_var_services.h"

#include <atomic>

namespace {

// Atomic because one thread may install a factory while others make back-ends.
std::atomic<OnlVarServicesFactory> g_onlVarServicesFactory{nullptr};

}  // namespace

OnlVarServicesFactory setOnlVarServicesFactory(OnlVarServicesFactory factory) {
  // Swaps in one step, so the caller gets exactly the factory it displaced and can put it back
  // later.
  return g_onlVarServicesFactory.exchange(factory);
}

std::unique_ptr<OnlVarServices> makeOnlVarServices(IUnknown* pOnline, bool drive) {
  // Loaded once: a removal between the test and the call cannot turn the tested pointer into null.
  const OnlVarServicesFactory factory = g_onlVarServicesFactory.load();
  return factory != nullptr ? factory(pOnline, drive) : nullptr;
}

HRESULT OnlVarServices::getASynchValOnlineCreate(const SyAddrDescr&, const MCVarVariantList&, DWORD, DWORD, DWORD*,
                                                 DWORD, DWORD, DWORD*) {
  return E_NOTIMPL;
}

HRESULT OnlVarServices::getASynchValOnlineCreate(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD period,
                                                 DWORD flags, DWORD* jobID, DWORD curr, DWORD currLast, DWORD* pRet,
                                                 const OnlTrigger* /*trigger*/) {
  // A virtual call, so a back-end that overrides just the plain form is reached through both.
  return getASynchValOnlineCreate(addr, values, period, flags, jobID, curr, currLast, pRet);
}

HRESULT OnlVarServices::setASynchValOnline(const SyAddrDescr&, const MCVarVariantList&, DWORD, DWORD*, DWORD*, DWORD,
                                           DWORD) {
  return E_NOTIMPL;
}

HRESULT OnlVarServices::setASynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD client,
                                           DWORD* jobID, DWORD* pRet, DWORD curr, DWORD currLast,
                                           const OnlTrigger* /*trigger*/) {
  // The plain form knows no trigger, so a back-end that must hold the write back until it fires
  // has to override this form.
  return setASynchValOnline(addr, values, client, jobID, pRet, curr, currLast);
}

void OnlVarServices::setJobID(DWORD) {}

// Without a limit of its own a back-end reads a request in one go.
DWORD OnlVarServices::getMaxReadCount() const { return 0x7FFFFFFF; }

// Unlike the trigger forms, the two start forms do not fall back on each other; each needs its own
// override.
HRESULT OnlVarServices::getASynchValOnlineStart(DWORD, IMC_YDBDecode*, IReadVarAsyncCallback*, DWORD, OnlStartResult&,
                                                CJEntry&, DWORD*) {
  return E_NOTIMPL;
}

HRESULT OnlVarServices::getASynchValOnlineStart(DWORD, IMC_YDBDecode*, IReadVarAsyncCallback*, DWORD, DWORD*, DWORD*) {
  return E_NOTIMPL;
}

HRESULT OnlVarServices::updateJob(DWORD, DWORD*) { return E_NOTIMPL; }

HRESULT OnlVarServices::cancelASynch(DWORD, DWORD*, const CJEntry&) { return E_NOTIMPL; }

HRESULT OnlVarServices::cancelMember(DWORD, DWORD*, OnlCancelResult&, CJEntry&) { return E_NOTIMPL; }

HRESULT OnlVarServices::extractCJobResponse(DWORD, const VARIANT&, const VARIANT&, const VARIANT&, const CJEntry&,
                                            DWORD*) {
  return E_NOTIMPL;
}

HRESULT OnlVarServices::extractCJobResponse(DWORD, IUnknown*, const CJEntry&, DWORD*) { return E_NOTIMPL; }

HRESULT OnlVarServices::resolveASynchValOnline(MCVarVariantList&, DWORD, IUnknown*, DWORD*) { return E_NOTIMPL; }

HRESULT OnlVarServices::DeleteAsynchJob(DWORD, DWORD*) { return E_NOTIMPL; }

// *pStatus keeps the value the caller passed in, so it must not be taken for a server's code after
// E_NOTIMPL.
HRESULT OnlVarServices::getNewESJobID(DWORD*, DWORD*) { return E_NOTIMPL; }

// Not the same as finding no fitting collection job, which is reported through *pStatus.
HRESULT OnlVarServices::assignCJob(DWORD, DWORD, DWORD, DWORD*, DWORD*) { return E_NOTIMPL; }

HRESULT OnlVarServices::initCJService(DWORD, DWORD, DWORD, DWORD, IMC_YDBDecode*, IReadVarAsyncCallback*, DWORD*) {
  return E_NOTIMPL;
}

HRESULT OnlVarServices::startService(DWORD, DWORD, DWORD, DWORD, IMC_YDBDecode*, IReadVarAsyncCallback*, DWORD*) {
  return E_NOTIMPL;
}
