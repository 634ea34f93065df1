// The host's installation document (IMC_InternalInstClassification): a DOM document of the XML
// text a test sets, handed out on every call. Without a text, or with setResult, the call
// answers that result word and no document.
//
// Threads: of the multithreaded model; the text is set before the system asks.
#pragma once

#include <mutex>
#include <string>

#include "hostif/installation_document.h"
#include "platform/com_module.h"

namespace testhost {

// getInstallationDocument without a document.
inline constexpr DWORD kNoInstallationDocument = 0x21;

class CInstallationDocument : public CComObjectRootEx<CComMultiThreadModel>, public IMC_InternalInstClassification {
 public:
  BEGIN_COM_MAP(CInstallationDocument)
    COM_INTERFACE_ENTRY(IMC_InternalInstClassification)
  END_COM_MAP()

  // The document's text (UTF-8).
  void setDocument(const std::string& xml);
  // The result word of getInstallationDocument (0: the document).
  void setResult(DWORD result);

  STDMETHOD(getInstallationDocument)(IUnknown** ppDocument, DWORD* pdwRet) override;

 private:
  std::mutex m_mutex;
  std::string m_xml;  // guarded by m_mutex
  bool m_hasDocument = false;  // guarded
  DWORD m_result = 0;  // guarded
};

}  // namespace testhost
