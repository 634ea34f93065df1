// The device double's system status lists: each list and index answers what a test set, in
// the device's own form (a big-endian 8-byte header in front of the records).
#include <algorithm>
#include <cstring>

#include "device_bytes.h"
#include "platform/safearray.h"
#include "testhost/device.h"

namespace testhost {

namespace {

// The answer of a list with data: header, records, cut as the list says.
std::vector<BYTE> szlAnswer(WORD listId, WORD index, const SzlList& list) {
  std::vector<BYTE> out;
  putBig(out, listId, 2);
  putBig(out, index, 2);
  putBig(out, list.recordLength, 2);
  putBig(out, list.recordCount, 2);
  out.insert(out.end(), list.records.begin(), list.records.end());
  if (out.size() > list.cutTo) out.resize(list.cutTo);
  return out;
}

}  // namespace

void CHostDevice::setSzlList(WORD listId, WORD index, SzlList list) {
  std::lock_guard lock(m_mutex);
  m_szl[{listId, index}] = std::move(list);
}

std::vector<SzlRequest> CHostDevice::szlRequests() const {
  std::lock_guard lock(m_mutex);
  return m_szlRequests;
}

STDMETHODIMP CHostDevice::getSZLData(DWORD listId, DWORD index, VARIANT* pData, DWORD timeout, DWORD* pLength) {
  if (pData == nullptr || pLength == nullptr) return E_POINTER;
  VariantInit(pData);
  *pLength = 0;
  std::vector<BYTE> answer;
  {
    std::lock_guard lock(m_mutex);
    const auto list = static_cast<WORD>(listId);
    const auto at = static_cast<WORD>(index);
    m_szlRequests.push_back(SzlRequest{list, at, timeout});
    const auto it = m_szl.find({list, at});
    if (it == m_szl.end()) return static_cast<HRESULT>(kSzlNotAvailable);
    if (it->second.code != 0) return static_cast<HRESULT>(it->second.code);
    answer = szlAnswer(list, at, it->second);
  }
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(answer.size()));
  if (bytes == nullptr) return E_OUTOFMEMORY;
  void* raw = nullptr;
  if (FAILED(SafeArrayAccessData(bytes, &raw))) {
    SafeArrayDestroy(bytes);
    return E_FAIL;
  }
  if (!answer.empty()) std::memcpy(raw, answer.data(), answer.size());
  SafeArrayUnaccessData(bytes);
  pData->vt = VT_ARRAY | VT_UI1;
  pData->parray = bytes;
  *pLength = static_cast<DWORD>(answer.size());
  return S_OK;
}

}  // namespace testhost
