// The host compiler's details of its languages (IMC_CompilerDetails): which names a language
// has taken (keywords, operators, types, standard functions and function blocks, each with the
// compiler's kind word) and which literals are valid constants. A test sets up the names it
// needs (addName) and the literals the compiler refuses (refuseLiteral); every call is recorded
// ("checkLangNameProps <name>", "isLangValidConstValue <literal>") in arrival order. The host
// installs it as the tool of TTID_MC_CompilerDetails (CHostProject::setTool).
//
// Names compare ignoring case; a name not added is free (status kLangNameFree). failWith(hr)
// makes every call answer that HRESULT, nothing filled (S_OK ends it).
//
// Threads: of the multithreaded model; set up before handing out, read records afterwards.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hostif/compiler.h"
#include "platform/com_module.h"
#include "platform/com_ptr.h"

namespace testhost {

class CHostCompilerDetails : public CComObjectRootEx<CComMultiThreadModel>, public IMC_CompilerDetails {
 public:
  BEGIN_COM_MAP(CHostCompilerDetails)
    COM_INTERFACE_ENTRY(IMC_CompilerDetails)
  END_COM_MAP()

  // A name the language has taken, with the compiler's kind word (kLangKind*, flags allowed).
  void addName(const std::string& name, DWORD kind);
  // A literal isLangValidConstValue refuses (status 1).
  void refuseLiteral(const std::string& literal);
  // The status checkLangNameProps answers for every name from now on (0: the table decides),
  // as a compiler whose answers the system does not know would.
  void setNameStatus(DWORD status);
  void failWith(HRESULT hr);
  std::vector<std::string> calls() const;

  STDMETHOD(checkLangNameProps)(LPCSTR language, LPCSTR name, DWORD* pKind, DWORD* pStatus) override;
  STDMETHOD(isLangValidConstValue)(LPCSTR language, LPCSTR literal, DWORD* pStatus) override;

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, DWORD> m_names;  // guarded; lower-case name -> kind word
  std::set<std::string> m_refused;       // guarded
  DWORD m_nameStatus = 0;                // guarded
  HRESULT m_failure = S_OK;              // guarded
  std::vector<std::string> m_calls;      // guarded
};

}  // namespace testhost
