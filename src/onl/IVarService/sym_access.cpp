#include "onl/IVarService/sym_access.h"

#include <cstring>
#include <memory>

#include "base/st/stsymtab/st_online_addr.h"
#include "base/st/stsymtab/st_typeword.h"
#include "hostif/symbol.h"
#include "platform/safearray.h"

namespace {

// Byte size of a value of a value class on the device; 0 for classes without device form.
DWORD valClassSize(DWORD valClass) {
  switch (valClass) {
    case ST_VC_SINT:
    case ST_VC_USINT:
      return 1;
    case ST_VC_INT:
    case ST_VC_UINT:
      return 2;
    case ST_VC_DINT:
    case ST_VC_UDINT:
    case ST_VC_REAL:
      return 4;
    case ST_VC_LINT:
    case ST_VC_ULINT:
    case ST_VC_LREAL:
      return 8;
    default:
      return 0;
  }
}

}  // namespace

SymAccess::SymAccess(IUnknown* pOnline) {
  if (pOnline != nullptr) pOnline->QueryInterface(uuidof<IJ6Online>(), reinterpret_cast<void**>(&m_online));
}

void SymAccess::fillOnlineAddress(SyAddrDescr& addr) {
  const LONG valClass = static_cast<LONG>(addr.valClass);
  BubAnyPointer record;
  record.setExtendedStd(typeSpecOfTransportType(transportTypeOfValClass(valClass)), addr.objNumber, addr.address,
                        valClassSize(addr.valClass));
  std::memcpy(addr.onlineAddr, record.bytes(), BubAnyPointer::kSize);
}

std::vector<J6VarItem> SymAccess::deviceItems(SyOnlItemList& items) const {
  std::vector<J6VarItem> out(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    fillOnlineAddress(items[i].addr);
    std::memcpy(out[i].address, items[i].addr.onlineAddr, sizeof(out[i].address));
    std::memcpy(out[i].value, items[i].var.value, sizeof(out[i].value));
  }
  return out;
}

HRESULT SymAccess::transfer(SyOnlItemList& items, bool write, DWORD* pdwRet) {
  if (!m_online) return E_NOINTERFACE;
  std::vector<J6VarItem> device = deviceItems(items);
  DWORD ret = 0;
  const DWORD count = static_cast<DWORD>(device.size());
  const HRESULT hr =
      write ? m_online->writeVariables(count, device.data(), &ret) : m_online->readVariables(count, device.data(), &ret);
  if (FAILED(hr)) return hr;
  if (!write)
    for (size_t i = 0; i < items.size(); ++i)
      if (device[i].result == 0) std::memcpy(items[i].var.value, device[i].value, sizeof(items[i].var.value));
  *pdwRet = ret;
  return hr;
}

HRESULT SymAccess::getSynchValOnline(SyOnlItemList& items, DWORD position, DWORD total, DWORD* pdwRet) {
  if (position <= 1) m_gathered.clear();
  const HRESULT hr = transfer(items, false, pdwRet);
  if (FAILED(hr)) return hr;
  m_gathered.insert(m_gathered.end(), items.begin(), items.end());
  if (position >= total) items = m_gathered;
  return hr;
}

HRESULT SymAccess::setSynchValOnline(SyOnlItemList& items, DWORD /*position*/, DWORD /*total*/, DWORD* pdwRet) {
  return transfer(items, true, pdwRet);
}

HRESULT SymAccess::getASynchValOnline(SyOnlItemList& items, DWORD position, DWORD /*total*/, DWORD /*cycle*/,
                                      DWORD /*jobMode*/, DWORD* pJobID, DWORD* pdwRet) {
  if (position <= 1) m_jobItems.clear();
  if (pJobID != nullptr) m_jobID = *pJobID;
  const HRESULT hr = transfer(items, false, pdwRet);
  if (SUCCEEDED(hr)) m_jobItems.insert(m_jobItems.end(), items.begin(), items.end());
  return hr;
}

HRESULT SymAccess::setASynchValOnline(DWORD /*first*/, IUnknown* pCallback, DWORD client, DWORD position, DWORD total,
                                      SyOnlItemList& items, DWORD* pdwRet) {
  if (!m_online) return E_NOINTERFACE;
  std::vector<J6VarItem> device = deviceItems(items);
  DWORD ret = 0;
  const HRESULT hr = m_online->writeVariablesAsynch(static_cast<DWORD>(device.size()), device.data(), pCallback,
                                                    client, position, total, &ret);
  if (SUCCEEDED(hr)) *pdwRet = ret;
  return hr;
}

HRESULT SymAccess::startGathered(DWORD jobID, DWORD cjID, DWORD cycle, DWORD jobMode, IUnknown* pSink,
                                 DWORD* pdwRet) {
  if (!m_online) return E_NOINTERFACE;
  std::vector<J6VarItem> device = deviceItems(m_jobItems);
  DWORD ret = 0;
  const HRESULT hr = m_online->startCyclicRead(jobID, cjID, cycle, jobMode, static_cast<DWORD>(device.size()),
                                               device.data(), pSink, &ret);
  if (SUCCEEDED(hr)) *pdwRet = ret;
  return hr;
}

HRESULT SymAccess::getASynchValOnlineStart(DWORD cycle, IUnknown* pSink, DWORD /*driveParam*/, DWORD* pJobID,
                                           DWORD* pdwRet, DWORD jobMode, DWORD& cj, DWORD& oldCj, DWORD& state,
                                           CJEntry& record) {
  cj = 0;
  oldCj = 0;
  state = 0;
  if (pJobID == nullptr) return E_POINTER;
  m_jobID = *pJobID;
  record.kind = kJobKindSingle;
  record.jobId = *pJobID;
  record.rtJobId = *pJobID;
  record.state = 1;
  record.cyclic = cycle;
  return startGathered(*pJobID, 0, cycle, jobMode, pSink, pdwRet);
}

DWORD SymAccess::initCJService(DWORD /*cycle*/, DWORD /*jobMode*/, DWORD /*jobID*/, DWORD cjID, IUnknown* /*pSink*/,
                               DWORD /*driveParam*/, DWORD* pdwRet) {
  *pdwRet = cjID != 0 && m_online ? 0 : kFailed;
  return *pdwRet;
}

DWORD SymAccess::startService(DWORD cycle, DWORD jobMode, DWORD jobID, DWORD cjID, IUnknown* pSink,
                              DWORD /*driveParam*/, DWORD* pdwRet) {
  if (FAILED(startGathered(jobID, cjID, cycle, jobMode, pSink, pdwRet))) *pdwRet = kFailed;
  return *pdwRet;
}

HRESULT SymAccess::cancelASynch(DWORD jobID, DWORD& error, DWORD& cjID, DWORD& state, CJEntry& record) {
  error = 0;
  cjID = 0;
  state = 0;
  if (!m_online) return E_NOINTERFACE;
  DWORD remaining = 0;
  HRESULT hr = m_online->stopCyclicRead(jobID, &cjID, &remaining, &error);
  if (FAILED(hr) || error != 0 || cjID == 0) return hr;
  if (remaining != 0) {
    state = kStateUpdateCJ;
    record.kind = kJobKindCollection;
    record.jobId = cjID;
    record.rtJobId = cjID;
    record.state = static_cast<WORD>(remaining);
    return hr;
  }
  bool failed = false;
  hr = endCJ(cjID, failed);
  if (SUCCEEDED(hr) && !failed) state = kStateRemoveCJ;
  return hr;
}

HRESULT SymAccess::prepareCJ(DWORD cycle, DWORD jobMode, DWORD jobID, DWORD& cjID, DWORD& state) {
  cjID = 0;
  state = 0;
  if (!m_online) return E_NOINTERFACE;
  m_jobID = jobID;
  BOOL isNew = FALSE;
  DWORD ret = 0;
  const HRESULT hr = m_online->openCollectionJob(cycle, jobMode, &cjID, &isNew, &ret);
  if (FAILED(hr)) return hr;
  if (ret != 0) return E_FAIL;
  state = isNew ? kStateNewCJ : 0;
  return hr;
}

HRESULT SymAccess::queryCJ(const DWORD* pJobID, DWORD& state) {
  state = 0;
  return pJobID == nullptr ? E_POINTER : S_OK;
}

HRESULT SymAccess::endCJ(DWORD cjID, bool& failed) {
  failed = true;
  if (!m_online) return E_NOINTERFACE;
  DWORD ret = 0;
  const HRESULT hr = m_online->endCollectionJob(cjID, &ret);
  failed = FAILED(hr) || ret != 0;
  return hr;
}

bool SymAccess::toVariant(const SyOnlItem& item, VARIANT& out) {
  VariantClear(&out);
  const BYTE* b = item.var.value;
  switch (item.addr.valClass) {
    case ST_VC_SINT:
      out.vt = VT_I1;
      std::memcpy(&out.cVal, b, 1);
      return true;
    case ST_VC_USINT:
      out.vt = VT_UI1;
      std::memcpy(&out.bVal, b, 1);
      return true;
    case ST_VC_INT:
      out.vt = VT_I2;
      std::memcpy(&out.iVal, b, 2);
      return true;
    case ST_VC_UINT:
      out.vt = VT_UI2;
      std::memcpy(&out.uiVal, b, 2);
      return true;
    case ST_VC_DINT:
      out.vt = VT_I4;
      std::memcpy(&out.lVal, b, 4);
      return true;
    case ST_VC_UDINT:
      out.vt = VT_UI4;
      std::memcpy(&out.ulVal, b, 4);
      return true;
    case ST_VC_REAL:
      out.vt = VT_R4;
      std::memcpy(&out.fltVal, b, 4);
      return true;
    case ST_VC_LREAL:
      out.vt = VT_R8;
      std::memcpy(&out.dblVal, b, 8);
      return true;
    default:
      return false;
  }
}

HRESULT SymAccess::readOnce(SyOnlItemList& items, IUnknown* pSink, DWORD jobID, DWORD* pdwRet) {
  CComQIPtr<IReadVarAsyncCallback> sink(pSink);
  if (!sink) return E_NOINTERFACE;
  const HRESULT hr = transfer(items, false, pdwRet);
  if (FAILED(hr)) return hr;
  const ULONG count = static_cast<ULONG>(items.size());
  VARIANT values;
  VARIANT qualities;
  VARIANT handle;
  VariantInit(&values);
  VariantInit(&qualities);
  VariantInit(&handle);
  values.parray = SafeArrayCreateVector(VT_VARIANT, 0, count);
  qualities.parray = SafeArrayCreateVector(VT_I2, 0, count);
  if (values.parray == nullptr || qualities.parray == nullptr) {
    if (values.parray != nullptr) SafeArrayDestroy(values.parray);
    if (qualities.parray != nullptr) SafeArrayDestroy(qualities.parray);
    return E_OUTOFMEMORY;
  }
  values.vt = VT_ARRAY | VT_VARIANT;
  qualities.vt = VT_ARRAY | VT_I2;
  handle.vt = VT_UI4;
  handle.ulVal = jobID;
  for (LONG k = 0; k < static_cast<LONG>(count); ++k) {
    VARIANT value;
    VariantInit(&value);
    SHORT quality = *pdwRet == 0 && toVariant(items[static_cast<size_t>(k)], value) ? kQualityGood : kQualityBad;
    SafeArrayPutElement(values.parray, &k, &value);
    SafeArrayPutElement(qualities.parray, &k, &quality);
    VariantClear(&value);
  }
  const HRESULT reported = sink->OnDataChanged(values, qualities, handle);
  VariantClear(&values);
  VariantClear(&qualities);
  return reported;
}
