// The host's compiler of the controller language, an installed tool found by its tool type:
// IMC_STCompiler is the compiler object's face (found by TTID_MC_CompilerComObject), which
// also answers IMC_InternalSTCompiler (compiles a program source into an object file) and
// IMC_POEInterface (the compiler's built-in functions and function blocks);
// IMC_CompilerDetails (found by TTID_MC_CompilerDetails) classifies names and literals of a
// language.
//
// The positions of the methods among the host's others are not known to us: each interface
// holds the methods the system calls, in an order of ours.
//
// Texts and arrays handed out are in task memory (CoTaskMemFree); *pdwRet is the host's
// result code (0 success). Called on the thread that holds the interface.
#pragma once

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

struct IStorage;
struct IMC_ErrorDisplay;
struct IMC_ProjectNavigate;

inline constexpr GUID TTID_MC_CompilerComObject = platform::makeGuid("EE7EE372-B7AB-4636-9595-7171D383E60C");
inline constexpr GUID TTID_MC_CompilerDetails = platform::makeGuid("19A430FC-EA97-4DDA-8F7A-678F4D22FC30");

// checkLangNameProps: status (low 16 bits) of a name the language does not use, and of one it
// has taken (a keyword, a type, a standard function...); the kind word then says which.
inline constexpr DWORD kLangNameFree = 0;
inline constexpr DWORD kLangNameTaken = 0x55;
// Kind words of a taken name (bits 8 and 9 are flags of the compiler's own).
inline constexpr DWORD kLangKindKeyword = 0;
inline constexpr DWORD kLangKindOperator = 1;
inline constexpr DWORD kLangKindType = 2;
inline constexpr DWORD kLangKindFunction = 4;
inline constexpr DWORD kLangKindFunctionBlock = 8;
inline constexpr DWORD kLangKindFlags = 0x300;

struct DECLSPEC_NOVTABLE IMC_CompilerDetails : IUnknown {
  // How the language (its name, e.g. "ST"; empty: the default) treats `name`.
  STDMETHOD(checkLangNameProps)(LPCSTR language, LPCSTR name, DWORD* pKind, DWORD* pStatus) PURE;
  // Whether `literal` is a valid constant of the language: *pStatus 0 when it is.
  STDMETHOD(isLangValidConstValue)(LPCSTR language, LPCSTR literal, DWORD* pStatus) PURE;

 protected:
  ~IMC_CompilerDetails() = default;
};
QVX_DECLARE_UUID(IMC_CompilerDetails, "1F888FCA-C165-4B2B-A59A-D5BA0CCC4713");

struct DECLSPEC_NOVTABLE IMC_STCompiler : IUnknown {
  // The compiler's version text (task memory).
  STDMETHOD(getCompilerVersion)(LPSTR* pszVersion, DWORD* pdwRet) PURE;

 protected:
  ~IMC_STCompiler() = default;
};
QVX_DECLARE_UUID(IMC_STCompiler, "765979D0-5345-11D5-AE54-0040C7998E91");

struct DECLSPEC_NOVTABLE IMC_InternalSTCompiler : IUnknown {
  // Compiles the program `objID` below `parentID` as its editor holds it (the compile
  // context's VARIANT holds the caller's name and options, "SymbolChecker| -n") into
  // `pOutput`, laid out as an object file; messages go to `pErrDisp`.
  STDMETHOD(CompileProg)(IMC_ProjectNavigate* pPrjNav, GUID parentID, GUID objID, VARIANT context,
                         IStorage* pOutput, IMC_ErrorDisplay* pErrDisp, DWORD* pdwRet) PURE;
  // Compiles a source text against the compiled program in `pProgram` (an object file, read
  // only) and the packages the project offers; writes nothing, messages go to `pErrDisp`.
  // *pdwRet: 0, or the compiler's code when it reported errors.
  STDMETHOD(CompileText)(IMC_ProjectNavigate* pPrjNav, GUID parentID, LPCSTR source, IStorage* pProgram,
                         IMC_ErrorDisplay* pErrDisp, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalSTCompiler() = default;
};
QVX_DECLARE_UUID(IMC_InternalSTCompiler, "29407C5E-9944-4D32-896E-AE1E99BD3D83");

// A built-in POE: its name (task memory) and kind.
struct ESPOEName {
  LPSTR name;
  DWORD kind;
};
inline constexpr DWORD kPOEKindFunctionBlock = 4;
inline constexpr DWORD kPOEKindFunction = 8;
// A parameter of a built-in POE: its name and type name (task memory).
struct ESPOEParam {
  LPSTR name;
  LPSTR typeName;
};

struct DECLSPEC_NOVTABLE IMC_POEInterface : IUnknown {
  // The built-in POEs whose kind is in `kindMask` (-1: all).
  STDMETHOD(getPOENames)(LONG kindMask, DWORD* pCount, ESPOEName** ppNames, DWORD* pdwRet) PURE;
  // The parameters of a built-in POE, in declaration order.
  STDMETHOD(listPOEParams)(LPCSTR poeName, DWORD* pCount, ESPOEParam** ppParams, DWORD* pdwRet) PURE;

 protected:
  ~IMC_POEInterface() = default;
};
QVX_DECLARE_UUID(IMC_POEInterface, "36433AD2-A87B-428D-92F4-9DC91EE6F452");
