#include "testhost/compiler.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "platform/crt.h"
#include "platform/taskmem.h"
#include "task_mem_text.h"

namespace testhost {

namespace {

struct LibraryParam {
  const char* name;
  const char* type;
};
struct LibraryPOE {
  const char* name;
  DWORD kind;
  std::initializer_list<LibraryParam> params;
};

const std::array<LibraryPOE, 6> kLibrary = {{
    {"ABS", kPOEKindFunction, {{"ABS", "ANY_NUM"}, {"IN", "ANY_NUM"}}},
    {"MAX", kPOEKindFunction, {{"MAX", "ANY"}, {"IN1", "ANY"}, {"IN2", "ANY"}}},
    {"SEL", kPOEKindFunction, {{"SEL", "ANY"}, {"G", "BOOL"}, {"IN0", "ANY"}, {"IN1", "ANY"}}},
    {"INT_TO_REAL", kPOEKindFunction, {{"INT_TO_REAL", "REAL"}, {"IN", "INT"}}},
    {"TON", kPOEKindFunctionBlock, {{"IN", "BOOL"}, {"PT", "TIME"}, {"Q", "BOOL"}, {"ET", "TIME"}}},
    {"CTU", kPOEKindFunctionBlock, {{"CU", "BOOL"}, {"R", "BOOL"}, {"PV", "INT"}, {"Q", "BOOL"}, {"CV", "INT"}}},
}};

}  // namespace

std::vector<std::string> CHostCompiler::calls() const {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

STDMETHODIMP CHostCompiler::getCompilerVersion(LPSTR* pszVersion, DWORD* pdwRet) {
  if (pszVersion == nullptr || pdwRet == nullptr) return E_POINTER;
  *pdwRet = 0;
  *pszVersion = taskMemCopy("QVX ST 1.0");
  return *pszVersion != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CHostCompiler::getPOENames(LONG kindMask, DWORD* pCount, ESPOEName** ppNames, DWORD* pdwRet) {
  if (pCount == nullptr || ppNames == nullptr || pdwRet == nullptr) return E_POINTER;
  {
    std::lock_guard lock(m_mutex);
    m_calls.push_back("getPOENames " + std::to_string(kindMask));
  }
  *pCount = 0;
  *pdwRet = 0;
  *ppNames = static_cast<ESPOEName*>(CoTaskMemAlloc(kLibrary.size() * sizeof(ESPOEName)));
  if (*ppNames == nullptr) return E_OUTOFMEMORY;
  for (const LibraryPOE& poe : kLibrary) {
    if ((static_cast<DWORD>(kindMask) & poe.kind) == 0) continue;
    (*ppNames)[(*pCount)++] = ESPOEName{taskMemCopy(poe.name), poe.kind};
  }
  return S_OK;
}

STDMETHODIMP CHostCompiler::listPOEParams(LPCSTR poeName, DWORD* pCount, ESPOEParam** ppParams, DWORD* pdwRet) {
  if (poeName == nullptr || pCount == nullptr || ppParams == nullptr || pdwRet == nullptr) return E_POINTER;
  {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::string("listPOEParams ") + poeName);
  }
  *pCount = 0;
  *ppParams = nullptr;
  const auto poe = std::find_if(kLibrary.begin(), kLibrary.end(),
                                [&](const LibraryPOE& p) { return _stricmp(p.name, poeName) == 0; });
  if (poe == kLibrary.end()) {
    *pdwRet = kUnknownPOEName;
    return S_OK;
  }
  *pdwRet = 0;
  *ppParams = static_cast<ESPOEParam*>(CoTaskMemAlloc(poe->params.size() * sizeof(ESPOEParam)));
  if (*ppParams == nullptr) return E_OUTOFMEMORY;
  for (const LibraryParam& param : poe->params)
    (*ppParams)[(*pCount)++] = ESPOEParam{taskMemCopy(param.name), taskMemCopy(param.type)};
  return S_OK;
}

}  // namespace testhost
