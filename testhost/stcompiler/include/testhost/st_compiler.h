// The host's compiler that compiles: CHostCompiler (its face and its library of built-in POEs)
// plus IMC_InternalSTCompiler over a small compiler of the controller language. It takes the
// forms a symbol checker generates (see st_source.h of this target: PROGRAM or FUNCTION_BLOCK,
// VAR blocks with elementary, STRING, function-block and user types and initial literals, an
// assignment, an IL load/store, an operator, a call with positional, ":=" or "=>" arguments,
// the "{ Language:=IL; }" header); any other form gets message 15002 (not supported), broken
// text 15001 (syntax). It resolves names against the unit's declarations, the compiled program
// it is checked against, the built-in library and the packages set up here, types them with the
// project's type rules and reports to the error display: through showMsgExt where the display
// takes records (message number, the parameters joined by "," as the text), else showMsg with
// the number, a text and the parameters. Numbers: st_sema.h.
//
// CompileProg compiles the source the host's editor holds for the program (setProgramSource;
// none: message 15002 and result kNoSource) and writes an object file into the output storage
// through the project's own section writers: "header" (name, object id, an interface stamp that
// follows the declared inputs and outputs), "symb" (the unit, its variables of elementary and
// STRING types with their initial values and, for function-block instances, the function
// block's interface) and "unitused" (the packages used, "<name>.pck"); the other sections are
// created empty. Variables of packages' user types are left out of "symb". A unit with errors
// still writes its object file. CompileText checks a source against the "symb" of a compiled
// program and writes nothing.
//
// Both answer S_OK with result 0, or kCompileErrors when an error message was reported;
// E_POINTER for a null source or display; failWith(hr) makes every compile answer hr. hold()
// makes every CompileProg wait, once recorded, until release() (a compiler that takes long to
// answer); waitHeld tells when one is waiting. holdNextQuery makes the next query of
// IMC_InternalSTCompiler wait until the test sets its release event (an object of the
// installation that answers its interface query late). Every
// compile is recorded ("CompileProg <Data1 of the object id in hex>", "CompileText <source>"),
// and the compile context's text of each CompileProg (a BSTR; other VARIANTs record "").
//
// A name that neither the unit, the compiled program nor a package declares may be a technology
// object of the device the unit is compiled for (parentID): the compiler asks the project
// through the navigation passed (pPrjNav; null: no objects) for the device's objects and
// their types, and reads a type's compiled interface, section "symb" of the data file its
// installed type names (st_objects.h); "oven.setpoint" is then a variable of the object's type.
//
// Threads: of the multithreaded model. The object's lock guards what it keeps; a compile takes
// its source and the packages' tables under it and compiles outside it, so a compile that asks
// the project never holds the lock while another thread's compile waits for it.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/guid.h"
#include "platform/storage.h"
#include "platform/types.h"
#include "testhost/compiler.h"

class StSymbTable;

namespace testhost {

inline constexpr DWORD kCompileErrors = 0x0F;
inline constexpr DWORD kNoSource = 0x0D;
// addPackage of a storage that holds no readable object file.
inline constexpr DWORD kBadPackage = 0x1B;

class CHostSTCompiler : public CHostCompiler, public IMC_InternalSTCompiler {
 public:
  // The first row is the object's identity; its compiling interface is answered after the query
  // gate (holdNextQuery).
  BEGIN_COM_MAP(CHostSTCompiler)
    ::platform::ComMapEntry{&uuidof<IMC_InternalSTCompiler>(),
                            ::platform::comMapEntry<_ComMapClass, IMC_InternalSTCompiler>(uuidof<IMC_InternalSTCompiler>()).cast,
                            &CHostSTCompiler::answerCompilerQuery},
    COM_INTERFACE_ENTRY_CHAIN(CHostCompiler)
  END_COM_MAP()

  CHostSTCompiler();
  ~CHostSTCompiler();

  // The source the host's editor holds for a program object.
  void setProgramSource(const GUID& objID, const std::string& source);
  // A package the project offers: its compiled object file (read now; kept by name).
  DWORD addPackage(const std::string& name, IStorage* objectFile);
  void failWith(HRESULT hr);
  // From now on each CompileProg waits after it is recorded until release() lets every held
  // and later compile go on.
  void hold();
  void release();
  // Until a CompileProg waits in the hold; false after `ms` milliseconds.
  bool waitHeld(DWORD ms);
  // A gate for the next query of IMC_InternalSTCompiler: it sets entered and waits, outside the
  // object's lock, until the test sets release (at most kQueryGateWaitMs, so a failing test never
  // hangs), then answers as usual. Null handles take the gate away.
  void holdNextQuery(HANDLE entered, HANDLE release);
  static constexpr DWORD kQueryGateWaitMs = 60000;
  std::vector<std::string> compileCalls() const;
  std::vector<std::string> compileContexts() const;

  STDMETHOD(CompileProg)(IMC_ProjectNavigate* pPrjNav, GUID parentID, GUID objID, VARIANT context,
                         IStorage* pOutput, IMC_ErrorDisplay* pErrDisp, DWORD* pdwRet) override;
  STDMETHOD(CompileText)(IMC_ProjectNavigate* pPrjNav, GUID parentID, LPCSTR source, IStorage* pProgram,
                         IMC_ErrorDisplay* pErrDisp, DWORD* pdwRet) override;

 private:
  mutable std::mutex m_compileMutex;
  std::map<GUID, std::string> m_sources;                           // guarded
  using Packages = std::vector<std::pair<std::string, std::shared_ptr<const StSymbTable>>>;
  // The packages' tables as they stand, held for one compile.
  Packages packages() const;

  std::map<std::string, std::shared_ptr<const StSymbTable>> m_packages;  // guarded
  HRESULT m_failure = S_OK;                                        // guarded
  std::vector<std::string> m_compileCalls;                         // guarded
  std::vector<std::string> m_compileContexts;                      // guarded
  bool m_holding = false;                                          // guarded
  int m_held = 0;                                                  // guarded: compiles waiting
  std::condition_variable m_holdChanged;
  // The query gate's events (the test owns them), taken by the query that meets them.
  HANDLE m_queryEntered = nullptr;  // guarded
  HANDLE m_queryRelease = nullptr;  // guarded

  static HRESULT answerCompilerQuery(void* object, REFIID riid, void** ppv);
};

}  // namespace testhost
