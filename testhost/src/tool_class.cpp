/*
 * Makes an existing tool object reachable by class id for as long as a CHostToolClass lives. The
 * constructor registers a factory for the tool with COM and then tells the project which class
 * belongs to the tool type; the destructor takes both back. A zero m_cookie means nothing was
 * registered, so there is nothing to undo.
 */
#include "testhost/tool_class.h"

#include "platform/com_module.h"
#include "platform/com_runtime.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace testhost {

namespace {

// Hands out the one tool object (no aggregation).
class CToolFactory : public CComObjectRootEx<CComMultiThreadModel>, public IClassFactory {
 public:
  BEGIN_COM_MAP(CToolFactory)
    COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()

  void init(IUnknown* tool) { m_tool = tool; }
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    // No new object is made: each call queries the same m_tool, so all callers share its state.
    return m_tool->QueryInterface(riid, ppvObject);
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }

 private:
  CComPtr<IUnknown> m_tool;  // set by init, constant afterwards
};

}  // namespace

CHostToolClass::CHostToolClass(CHostProject* project, const GUID& toolTypeID, const CLSID& clsid, IUnknown* tool)
    : m_project(project), m_toolTypeID(toolTypeID) {
  CComPtr<CToolFactory> factory = make<CToolFactory>();
  if (!factory || tool == nullptr) return;
  factory->init(tool);
  if (FAILED(CoRegisterClassObject(clsid, static_cast<IClassFactory*>(factory.p), CLSCTX_INPROC_SERVER,
                                   REGCLS_MULTIPLEUSE, &m_cookie)))
    m_cookie = 0;
  // The project learns of the class only after COM has accepted it, so a lookup doesn't name a
  // class that failed to register.
  if (m_cookie != 0) m_project->setToolClass(toolTypeID, clsid);
}

CHostToolClass::~CHostToolClass() {
  if (m_cookie == 0) return;
  // The reverse order of the constructor: lookups stop naming the class before it is revoked.
  m_project->setToolClass(m_toolTypeID, CLSID_NULL);
  CoRevokeClassObject(m_cookie);
}

}  // namespace testhost
