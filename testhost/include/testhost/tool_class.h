// CHostToolClass: an installed tool as a class of the installation. While it lives, the class
// is registered for the process (CoRegisterClassObject from the creating apartment) with a
// factory that hands out the one given tool object to every caller, in any apartment, and the
// project names it as the class of the tool type (IMC_InternalInstallation::
// getClsidByToolTypeID). Threads that make their own tool object (the symbol checker's compile
// thread) thus reach the tool a test set up and inspects.
//
// Threads: made and destroyed on one thread; the factory may be called from any thread.
#pragma once

#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

namespace testhost {

class CHostProject;

class CHostToolClass {
 public:
  CHostToolClass(CHostProject* project, const GUID& toolTypeID, const CLSID& clsid, IUnknown* tool);
  ~CHostToolClass();
  CHostToolClass(const CHostToolClass&) = delete;
  CHostToolClass& operator=(const CHostToolClass&) = delete;

  bool registered() const { return m_cookie != 0; }

 private:
  CComPtr<CHostProject> m_project;
  GUID m_toolTypeID;
  DWORD m_cookie = 0;
};

}  // namespace testhost
