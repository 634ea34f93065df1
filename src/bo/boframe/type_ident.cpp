/*
 * Hands out a type's name and id as copies, and creates host objects by going from the stored
 * holder to the internal project handle. The three interface getters run inside comFrame; the
 * other methods are called directly and report through their return value. A holder must be set
 * before createInterfaceByCLSID can succeed, while the getters need only the name and the id.
 */
#include "bo/boframe/type_ident.h"

#include <cstring>

#include "bo/boframe/type_version.h"
#include "co/com/co_smartptr.h"
#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "co/version_stamp.h"
#include "platform/hresult.h"

namespace {

// Hands a task-memory copy of the first `length` characters (0: all) to the caller.
HRESULT handOutText(LPSTR* pszOut, const char* text, DWORD length) {
  return comStrCpy(pszOut, text, length) != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

// Until setTypeID is called, this invalid id is what getTypeId hands out.
CBoTypeIdentImpl::CBoTypeIdentImpl() : m_typeID(g_guidInvalid) {}

STDMETHODIMP CBoTypeIdentImpl::getName(LPSTR* pszName) {
  return comFrame(this, {.function = "CBoTypeIdentImpl::getName", .outputs = {pszName}, .resultRequired = false},
                  [&] { return handOutText(pszName, m_typeName, 0); });
}

STDMETHODIMP CBoTypeIdentImpl::getVIDName(LPSTR* pszName) {
  return comFrame(this, {.function = "CBoTypeIdentImpl::getVIDName", .outputs = {pszName}, .resultRequired = false},
                  [&] {
    // Up to the first dot; a name without one, or starting with one, is handed out whole.
    const char* dot = std::strchr(m_typeName, '.');
    // For "TOTemperatureControllerType.3.2" the dot is at offset 27, so the first 27 characters
    // are copied and ".3.2" is left off.
    const DWORD length = dot != nullptr ? static_cast<DWORD>(dot - m_typeName.chars()) : 0;
    return handOutText(pszName, m_typeName, length);
  });
}

STDMETHODIMP CBoTypeIdentImpl::getTypeId(GUID* pTypeId) {
  return comFrame(this, {.function = "CBoTypeIdentImpl::getTypeId", .outputs = {pTypeId}, .resultRequired = false},
                  [&] {
                    *pTypeId = m_typeID;
                    return S_OK;
                  });
}

DWORD CBoTypeIdentImpl::createInterfaceByCLSID(const CLSID& clsid, IUnknown** ppUnk) {
  TraceCtx ctx(__FILE__, "CBoTypeIdentImpl::createInterfaceByCLSID");
  if (ppUnk == nullptr) return TYPEIDENT_RET_FAILED;
  *ppUnk = nullptr;
  if (!m_spPrjHdl) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "No ProjectHdl");
    return TYPEIDENT_RET_FAILED;
  }
  CComPtr<IMC_InternalProjectHdl> spIIntHdl;
  if (FAILED(m_spPrjHdl->QueryInterface(uuidof<IMC_InternalProjectHdl>(), reinterpret_cast<void**>(&spIIntHdl))) ||
      !spIIntHdl)
    return TYPEIDENT_RET_FAILED;

  DWORD dwRet = 0;
  HRESULT hr = S_OK;
  try {
    hr = spIIntHdl->createInterfaceByCLSID(clsid, 0, ppUnk, &dwRet);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "caught exception calling spIIntHdl->createInterfaceByCLSID(id, 0, pIUnk, &dwRet)");
    hr = E_FAIL;
  }
  if (FAILED(hr) || dwRet != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling spIIntHdl->createInterfaceByCLSID(id, 0, pIUnk, &dwRet) hr = 0x%X (%s), ret=0x%X",
            static_cast<unsigned>(hr), HResultText(hr).c_str(), dwRet);
  }
  // The null test covers a call that reports success yet leaves no object; that case has not been
  // traced above.
  if (FAILED(hr) || dwRet != 0 || *ppUnk == nullptr) {
    // A host that failed without a code still fails; an object it left behind is not ours to keep.
    if (*ppUnk != nullptr) {
      (*ppUnk)->Release();
      *ppUnk = nullptr;
    }
    // A result code from the host wins: 5 is returned as 5, while a failed hr with a result of 0
    // becomes 0xFFFF.
    return dwRet != 0 ? dwRet : TYPEIDENT_RET_FAILED;
  }
  return 0;
}

int CBoTypeIdentImpl::compareTypeVersion(const char* versionedName) const {
  // The given name stands on the left, so the sign describes it relative to this type.
  const auto order = CTypeVersion(versionedName) <=> CTypeVersion(m_typeName);
  if (order < 0) return -1;
  return order > 0 ? 1 : 0;
}
