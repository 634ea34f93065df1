/*
 * Hands out an XML document parsed afresh from stored text on each successful request, so callers
 * never share a DOM object. m_mutex guards the text and the preset result.
 */
#include "testhost/installation_document.h"

#include "platform/combstr.h"
#include "platform/com_ptr.h"
#include "platform/xmldom.h"

namespace testhost {

void CInstallationDocument::setDocument(const std::string& xml) {
  std::lock_guard lock(m_mutex);
  m_xml = xml;
  m_hasDocument = true;
}

void CInstallationDocument::setResult(DWORD result) {
  std::lock_guard lock(m_mutex);
  m_result = result;
}

STDMETHODIMP CInstallationDocument::getInstallationDocument(IUnknown** ppDocument, DWORD* pdwRet) {
  if (ppDocument == nullptr || pdwRet == nullptr) return E_POINTER;
  *ppDocument = nullptr;
  std::lock_guard lock(m_mutex);
  *pdwRet = m_result != 0 ? m_result : (m_hasDocument ? 0 : kNoInstallationDocument);
  if (*pdwRet != 0) return S_OK;
  CComPtr<IXMLDOMDocument2> document;
  HRESULT hr = CreateXMLDOMDocument(&document);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL parsed = VARIANT_FALSE;
  hr = document->loadXML(CComBSTR(m_xml.c_str()), &parsed);
  if (FAILED(hr)) return hr;
  return document->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppDocument));
}

}  // namespace testhost
