// CSCThreadData: one compile request of a symbol checker (CSymbolChecker::updateSource). Its
// compile thread reads the request through IMC_SymbolCheckerData and hands the result back
// through IMC_SymbolCheckerInit. The object lives in the host's apartment and the thread
// reaches it only through a global-interface-table cookie, so every call of a compile job on
// it - storing the result in the checker included - runs on the host's thread.
//
// States: pending (made and posted), started (beginUpdate answered 0), revoked (revoke: a newer
// request or the checker's end; the checker pointer is the flag). A revoked request answers
// beginUpdate 6 and refuses a result (5); a started one answers a second beginUpdate 8. A
// request the checker's unbinding revoked answers both with the code it was revoked with (the
// state error every later check gets).
//
// The caller's callback crosses to the thread as the request's own cookie, registered by init
// and revoked when the request goes.
//
// Threads: single-threaded model, the host's thread.
#pragma once

#include <memory>

#include "base/str/string.h"
#include "co/com/co_ifcookie.h"
#include "hostif/process_progress.h"
#include "hostif/symbol_checker.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"

class CSymbolChecker;

class CSCThreadData : public CComObjectRootEx<CComSingleThreadModel>,
                      public IMC_SymbolCheckerInit,
                      public IMC_SymbolCheckerData {
 public:
  BEGIN_COM_MAP(CSCThreadData)
    COM_INTERFACE_ENTRY(IMC_SymbolCheckerInit)
    COM_INTERFACE_ENTRY(IMC_SymbolCheckerData)
  END_COM_MAP()

  // Bare answers of beginUpdate and saveIntStorage.
  static constexpr DWORD kNotStored = 5;
  static constexpr DWORD kRevoked = 6;
  static constexpr DWORD kAlreadyStarted = 8;

  // Binds the request and registers the callback for the compile thread; false when the
  // registration fails (the request then has no callback).
  bool init(CSymbolChecker* pChecker, const GUID& parentID, const String& options, IMC_ProcessProgress* pCB);
  void revoke() { revokeWith(0); }
  // Revoked with the answer of beginUpdate and saveIntStorage from now on (0: 6 and 5).
  void revokeWith(DWORD code) {
    m_pChecker = nullptr;
    m_revokedCode = code;
  }
  bool isStarted() const { return m_started; }
  bool isRevoked() const { return m_pChecker == nullptr; }

  // ---- IMC_SymbolCheckerData ----
  STDMETHOD(getParentId)(GUID* pParentID) override;
  STDMETHOD(getCompilerOptions)(LPSTR* ppOptions) override;
  STDMETHOD(getCallback)(DWORD* pdwCookie) override;
  STDMETHOD(beginUpdate)(DWORD* pdwRet) override;
  // ---- IMC_SymbolCheckerInit ----
  // The checker's saveIntStorage; a revoked request stores nothing (5).
  STDMETHOD(saveIntStorage)(IStorage* pStg, DWORD* pdwRet) override;

 protected:
  CSCThreadData() = default;
  virtual ~CSCThreadData() = default;

 private:
  using CallbackCookie = CCoIfHolder<IMC_ProcessProgress>::CCookieData;

  // No reference (the checker owns the request); null once revoked. A call into the checker
  // holds a reference for its duration.
  CSymbolChecker* m_pChecker = nullptr;
  CComPtr<IMC_ProcessProgress> m_spCallback;
  std::unique_ptr<CallbackCookie> m_callbackCookie;
  GUID m_parentID{};
  String m_options;
  bool m_started = false;
  DWORD m_revokedCode = 0;
};
