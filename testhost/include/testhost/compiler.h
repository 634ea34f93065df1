// The host's compiler object: its face (IMC_STCompiler) and its library of built-in functions
// and function blocks (IMC_POEInterface) with their typed and generic (ANY) parameters. The
// compiling object (IMC_InternalSTCompiler) is CHostSTCompiler (testhost/st_compiler.h, a
// target of its own since it builds on the symbol table), which adds compiling to this one; the
// host installs either as the tool of TTID_MC_CompilerComObject (CHostProject::setTool).
//
// The library (kind 8 functions, kind 4 function blocks; parameters in declaration order, the
// return value of a function first under the function's own name):
//   ABS (ABS: ANY_NUM, IN: ANY_NUM), MAX (MAX: ANY, IN1: ANY, IN2: ANY), SEL (SEL: ANY, G: BOOL,
//   IN0: ANY, IN1: ANY), INT_TO_REAL (INT_TO_REAL: REAL, IN: INT), TON (IN: BOOL, PT: TIME,
//   Q: BOOL, ET: TIME), CTU (CU: BOOL, R: BOOL, PV: INT, Q: BOOL, CV: INT).
// Names compare ignoring case; an unknown POE answers kUnknownPOEName with an empty list.
//
// Threads: of the multithreaded model; every call is recorded ("getPOENames <mask>",
// "listPOEParams <name>").
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "hostif/compiler.h"
#include "platform/com_module.h"
#include "platform/com_ptr.h"

namespace testhost {

inline constexpr DWORD kUnknownPOEName = 0x0D;

// One parameter of a built-in POE: its name, type name and whether it is an output (a
// function's return value, listed first, counts as one).
struct BuiltinParam {
  const char* name;
  const char* type;
  bool output;
};
struct BuiltinPOE {
  const char* name;
  DWORD kind;  // kPOEKindFunction or kPOEKindFunctionBlock
  std::vector<BuiltinParam> params;
};
// The library above, in listing order.
const std::vector<BuiltinPOE>& builtinLibrary();
// The POE of that name (ignoring case); null when the library has none.
const BuiltinPOE* findBuiltinPOE(const std::string& name);

class CHostCompiler : public CComObjectRootEx<CComMultiThreadModel>, public IMC_STCompiler, public IMC_POEInterface {
 public:
  BEGIN_COM_MAP(CHostCompiler)
    COM_INTERFACE_ENTRY(IMC_STCompiler)
    COM_INTERFACE_ENTRY(IMC_POEInterface)
  END_COM_MAP()

  std::vector<std::string> calls() const;

  // "QVX ST 1.0" in task memory.
  STDMETHOD(getCompilerVersion)(LPSTR* pszVersion, DWORD* pdwRet) override;
  STDMETHOD(getPOENames)(LONG kindMask, DWORD* pCount, ESPOEName** ppNames, DWORD* pdwRet) override;
  STDMETHOD(listPOEParams)(LPCSTR poeName, DWORD* pCount, ESPOEParam** ppParams, DWORD* pdwRet) override;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_calls;  // guarded
};

}  // namespace testhost
