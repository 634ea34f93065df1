/*
 * Answers queries about a small fixed table of built-in blocks and their parameters. Both list
 * methods walk that one table and copy what they find into task memory, which the caller then
 * owns, strings included. They also log their calls in m_calls under m_mutex, and calls() hands
 * out a copy of that log. A name missing from the table is reported through pdwRet, while the
 * HRESULT stays S_OK.
 */
#include "testhost/compiler.h"


#include "platform/crt.h"
#include "platform/taskmem.h"
#include "task_mem_text.h"

namespace testhost {

const std::vector<BuiltinPOE>& builtinLibrary() {
  // Built once on first use and never changed, so the pointers findBuiltinPOE returns stay valid
  // and readers need no lock.
  static const std::vector<BuiltinPOE> library = {
      {"ABS", kPOEKindFunction, {{"ABS", "ANY_NUM", true}, {"IN", "ANY_NUM", false}}},
      {"MAX", kPOEKindFunction, {{"MAX", "ANY", true}, {"IN1", "ANY", false}, {"IN2", "ANY", false}}},
      {"SEL", kPOEKindFunction, {{"SEL", "ANY", true}, {"G", "BOOL", false}, {"IN0", "ANY", false}, {"IN1", "ANY", false}}},
      {"INT_TO_REAL", kPOEKindFunction, {{"INT_TO_REAL", "REAL", true}, {"IN", "INT", false}}},
      {"TON", kPOEKindFunctionBlock,
       {{"IN", "BOOL", false}, {"PT", "TIME", false}, {"Q", "BOOL", true}, {"ET", "TIME", true}}},
      {"CTU", kPOEKindFunctionBlock,
       {{"CU", "BOOL", false}, {"R", "BOOL", false}, {"PV", "INT", false}, {"Q", "BOOL", true}, {"CV", "INT", true}}},
  };
  return library;
}

const BuiltinPOE* findBuiltinPOE(const std::string& name) {
  // The match ignores case, so "ton" finds TON.
  for (const BuiltinPOE& poe : builtinLibrary())
    if (_stricmp(poe.name, name.c_str()) == 0) return &poe;
  return nullptr;
}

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
    // The lock covers the log entry only; the table is constant.
    std::lock_guard lock(m_mutex);
    m_calls.push_back("getPOENames " + std::to_string(kindMask));
  }
  *pCount = 0;
  *pdwRet = 0;
  *ppNames = static_cast<ESPOEName*>(CoTaskMemAlloc(builtinLibrary().size() * sizeof(ESPOEName)));
  // The array has room for the whole table, so a narrower mask just leaves its tail unused beyond
  // *pCount.
  if (*ppNames == nullptr) return E_OUTOFMEMORY;
  for (const BuiltinPOE& poe : builtinLibrary()) {
    // An entry stays when its kind shares a bit with kindMask; a mask of 0 gives count 0 with an
    // array that must still be freed.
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
  const BuiltinPOE* poe = findBuiltinPOE(poeName);
  // An unknown name is an answer, not a failed call: the count is 0 and the array null.
  if (poe == nullptr) {
    *pdwRet = kUnknownPOEName;
    return S_OK;
  }
  *pdwRet = 0;
  *ppParams = static_cast<ESPOEParam*>(CoTaskMemAlloc(poe->params.size() * sizeof(ESPOEParam)));
  if (*ppParams == nullptr) return E_OUTOFMEMORY;
  // Parameters keep the table's order, so ABS yields ABS, then IN, and a count of 2.
  for (const BuiltinParam& param : poe->params)
    (*ppParams)[(*pCount)++] = ESPOEParam{taskMemCopy(param.name), taskMemCopy(param.type)};
  return S_OK;
}

}  // namespace testhost
