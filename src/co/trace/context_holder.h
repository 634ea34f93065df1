// CContextHolder: the base of the business objects that holds the object's host context
// (IMC_Context). Objects reach it along several base paths as one virtual base. The memory-check
// guard reaches the host's checker through its first virtual operation.
//
// Threads: the context is set while the object is being initialised, before other threads see
// the object; reading it afterwards needs no lock.
#pragma once

#include "hostif/context.h"
#include "platform/com_ptr.h"
#include "platform/unknown.h"

class CContextHolder {
 public:
  // The object's context without an added reference, or null when it has none.
  virtual IUnknown* getContext() const { return m_spIContext; }
  virtual ~CContextHolder() = default;

  // Replaces the context (null: none), releasing the previous one.
  void setContext(IMC_Context* pContext) { m_spIContext = pContext; }
  IMC_Context* getIContext() const { return m_spIContext; }
  // Where the context is kept, for those who read it when they need it and so see a later one.
  IMC_Context* const* contextLocation() const { return &m_spIContext.p; }

 private:
  CComPtr<IMC_Context> m_spIContext;
};
