// CBfCheckExtHelper: what the extended checks of the boot-function instances reach beyond the
// configuration: the caller's external-check interface, the object's context and the object's
// IMC_Ident. The check caller sets the three before an extended check and releases them after.
//
// Thread rules: one thread at a time (the owning instance's).
#pragma once

#include "hostif/context.h"
#include "hostif/ident.h"
#include "platform/com_ptr.h"

class CBfCheckExtHelper {
 public:
  CBfCheckExtHelper() = default;
  CBfCheckExtHelper(const CBfCheckExtHelper&) = delete;
  CBfCheckExtHelper& operator=(const CBfCheckExtHelper&) = delete;
  virtual ~CBfCheckExtHelper() = default;

  // Each keeps a reference; false for a null interface (nothing changes then).
  bool setCheckExt(IUnknown* checkExt) { return keep(m_checkExt, checkExt); }
  bool setContext(IMC_Context* context) { return keep(m_context, context); }
  bool setIdent(IMC_Ident* ident) { return keep(m_ident, ident); }
  // Releases all three; true when none is held afterwards.
  bool releaseAll() {
    m_checkExt.Release();
    m_context.Release();
    m_ident.Release();
    return !m_checkExt && !m_context && !m_ident;
  }

  IUnknown* getCheckExt() const { return m_checkExt; }
  IMC_Context* getContext() const { return m_context; }
  IMC_Ident* getIdent() const { return m_ident; }

 private:
  template <class T>
  static bool keep(CComPtr<T>& holder, T* value) {
    if (value == nullptr) return false;
    holder = value;
    return true;
  }

  CComPtr<IUnknown> m_checkExt;
  CComPtr<IMC_Context> m_context;
  CComPtr<IMC_Ident> m_ident;
};
