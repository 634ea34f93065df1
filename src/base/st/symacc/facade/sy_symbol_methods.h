// IMC_Symbol's methods as one list, for the two facades that declare them: the type facade
// answers them (SymbolTypeAccessBase), and the instance facade declares them once more for the
// second IMC_Symbol that IMC_SymbolExt brings and passes them on unchanged (SymbolExtAccessBase).
// SY_IMC_SYMBOL_METHODS(M) calls M(name, (parameters), (arguments)) once per method, in the
// interface's order (hostif/symbol_access.h).
#pragma once

#include "hostif/symbol_access.h"

// The declaration of a facade's override.
#define SY_DECLARE_SYMBOL_METHOD(name, params, args) STDMETHOD(name) params override;

// Parameters and arguments come in their own parentheses so that their commas do not split M's
// three arguments. The list puts nothing between the calls, so M must bring its own semicolon or
// body, as SY_DECLARE_SYMBOL_METHOD does; that macro ignores args, which a forwarding M needs for
// its call. Keep both lists of a method in the same order: swapping two DWORDs such as dwCount and
// dwOption in the arguments still compiles but forwards wrong values. Each line except the last
// needs its trailing backslash, so a // comment inside would swallow the rest of the list.
#define SY_IMC_SYMBOL_METHODS(M)                                                                                     \
  M(getGlobalSymbHdl, (DWORD dwOption, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet),                             \
    (dwOption, pdwCount, ppHdl, pdwRet))                                                                             \
  M(getGlobalSymbNames, (DWORD dwOption, DWORD* pdwCount, LPSTR** ppNames, DWORD* pdwRet),                           \
    (dwOption, pdwCount, ppNames, pdwRet))                                                                           \
  M(getSubSymbHdlByHdl, (VARIANT hdl, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet),              \
    (hdl, dwFilter, pdwCount, ppHdl, pdwRet))                                                                        \
  M(getSubSymbHdlByName, (LPCSTR name, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet),             \
    (name, dwFilter, pdwCount, ppHdl, pdwRet))                                                                       \
  M(getArraySubHdlByHdl, (VARIANT hdl, LONG lFirst, DWORD dwElements, DWORD* pdwCount, VARIANT** ppHdl, DWORD*       \
      pdwRet),                                                                                                       \
    (hdl, lFirst, dwElements, pdwCount, ppHdl, pdwRet))                                                              \
  M(getArraySubHdlByName, (LPCSTR name, LONG lFirst, DWORD dwElements, DWORD* pdwCount, VARIANT** ppHdl, DWORD*      \
      pdwRet),                                                                                                       \
    (name, lFirst, dwElements, pdwCount, ppHdl, pdwRet))                                                             \
  M(getAvailableSymbDscMasks, (DWORD* pdwMasks, DWORD* pdwRet),                                                      \
    (pdwMasks, pdwRet))                                                                                              \
  M(getDscByHdl, (DWORD dwDscOption, DWORD dwCount, VARIANT* pHdl, DWORD* pdwCount, ESSymDsc** ppDsc, DWORD*         \
      pdwRet),                                                                                                       \
    (dwDscOption, dwCount, pHdl, pdwCount, ppDsc, pdwRet))                                                           \
  M(getDscByName, (DWORD dwDscOption, DWORD dwCount, LPCSTR* names, DWORD* pdwCount, ESSymDsc** ppDsc, DWORD*        \
      pdwRet),                                                                                                       \
    (dwDscOption, dwCount, names, pdwCount, ppDsc, pdwRet))                                                          \
  M(getHdlByName, (DWORD dwCount, LPCSTR* names, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet),                   \
    (dwCount, names, pdwCount, ppHdl, pdwRet))                                                                       \
  M(getTypedVariantByName, (LPCSTR name, VARIANT* pValue, DWORD* pdwRet),                                            \
    (name, pValue, pdwRet))                                                                                          \
  M(getTypedVariantByHdl, (VARIANT hdl, VARIANT* pValue, DWORD* pdwRet),                                             \
    (hdl, pValue, pdwRet))                                                                                           \
  M(setUserCommentByHdl, (VARIANT hdl, LPCSTR comment, DWORD* pdwRet),                                               \
    (hdl, comment, pdwRet))                                                                                          \
  M(setUserCommentByName, (LPCSTR name, LPCSTR comment, DWORD* pdwRet),                                              \
    (name, comment, pdwRet))                                                                                         \
  M(setActValByName, (LPCSTR name, DWORD dwOption, VARIANT value, DWORD* pdwRet),                                    \
    (name, dwOption, value, pdwRet))                                                                                 \
  M(setActValByNameListDefUnit, (DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD* pdwRet),       \
    (dwCount, names, dwOption, values, pdwRet))                                                                      \
  M(setActValByNameList, (DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD* pdwRet),              \
    (dwCount, names, dwOption, values, pdwRet))                                                                      \
  M(setActValByNameListQ, (DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, VARIANT* pQualities, DWORD* \
      pdwRet),                                                                                                       \
    (dwCount, names, dwOption, values, pQualities, pdwRet))                                                          \
  M(getActValByName, (LPCSTR name, DWORD dwOption, VARIANT* pValue, DWORD* pdwRet),                                  \
    (name, dwOption, pValue, pdwRet))                                                                                \
  M(getActValByNameListDefUnit, (DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues, DWORD* pdwRet),     \
    (dwCount, names, dwOption, pValues, pdwRet))                                                                     \
  M(getActValByNameList, (DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues, DWORD* pdwRet),            \
    (dwCount, names, dwOption, pValues, pdwRet))                                                                     \
  M(getActValByNameListQ, (DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues, VARIANT* pQualities,      \
      DWORD* pdwRet),                                                                                                \
    (dwCount, names, dwOption, pValues, pQualities, pdwRet))                                                         \
  M(setActValByHdl, (VARIANT hdl, DWORD dwOption, VARIANT value, DWORD* pdwRet),                                     \
    (hdl, dwOption, value, pdwRet))                                                                                  \
  M(setActValByHdlListDefUnit, (DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD* pdwRet),        \
    (dwCount, pHdl, dwOption, values, pdwRet))                                                                       \
  M(setActValByHdlList, (DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD* pdwRet),               \
    (dwCount, pHdl, dwOption, values, pdwRet))                                                                       \
  M(getActValByHdl, (VARIANT hdl, DWORD dwOption, VARIANT* pValue, DWORD* pdwRet),                                   \
    (hdl, dwOption, pValue, pdwRet))                                                                                 \
  M(getActValByHdlListDefUnit, (DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues, DWORD* pdwRet),      \
    (dwCount, pHdl, dwOption, pValues, pdwRet))                                                                      \
  M(getActValByHdlList, (DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues, DWORD* pdwRet),             \
    (dwCount, pHdl, dwOption, pValues, pdwRet))                                                                      \
  M(getActValByHdlListQ, (DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues, VARIANT* pQualities,       \
      DWORD* pdwRet),                                                                                                \
    (dwCount, pHdl, dwOption, pValues, pQualities, pdwRet))                                                          \
  M(getEnumEntryListByHdl, (VARIANT hdl, DWORD* pdwCount, ESEnumEntry** ppList, DWORD* pdwRet),                      \
    (hdl, pdwCount, ppList, pdwRet))                                                                                 \
  M(getEnumEntryListByName, (LPCSTR name, DWORD* pdwCount, ESEnumEntry** ppList, DWORD* pdwRet),                     \
    (name, pdwCount, ppList, pdwRet))                                                                                \
  M(getArrayBoundsByHdl, (VARIANT hdl, LONG* plLower, LONG* plUpper, DWORD* pdwRet),                                 \
    (hdl, plLower, plUpper, pdwRet))                                                                                 \
  M(getArrayBoundsByName, (LPCSTR name, LONG* plLower, LONG* plUpper, DWORD* pdwRet),                                \
    (name, plLower, plUpper, pdwRet))                                                                                \
  M(writeAsynchByName, (DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD dwClient, DWORD*         \
      pdwJobId, DWORD* pdwRet),                                                                                      \
    (dwCount, names, dwOption, values, dwClient, pdwJobId, pdwRet))                                                  \
  M(writeAsynchByHdl, (DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD dwClient, DWORD*          \
      pdwJobId, DWORD* pdwRet),                                                                                      \
    (dwCount, pHdl, dwOption, values, dwClient, pdwJobId, pdwRet))                                                   \
  M(readAsynchByName, (DWORD dwCount, LPCSTR* names, DWORD dwOption, DWORD dwPeriod, DWORD dwClient, DWORD*          \
      pdwJobId, DWORD* pdwRet),                                                                                      \
    (dwCount, names, dwOption, dwPeriod, dwClient, pdwJobId, pdwRet))                                                \
  M(readAsynchByHdl, (DWORD dwCount, VARIANT* pHdl, DWORD dwOption, DWORD dwPeriod, DWORD dwClient, DWORD* pdwJobId, \
      DWORD* pdwRet),                                                                                                \
    (dwCount, pHdl, dwOption, dwPeriod, dwClient, pdwJobId, pdwRet))                                                 \
  M(cancelAsynchService, (DWORD dwJobId, DWORD* pdwRet),                                                             \
    (dwJobId, pdwRet))                                                                                               \
  M(getBaseTypeNames, (DWORD* pdwCount, LPSTR** ppNames),                                                            \
    (pdwCount, ppNames))                                                                                             \
  M(getVarScopeInfoByName, (LPCSTR scope, DWORD dwCount, LPCSTR* names, DWORD* pdwCount, ESVarScopeInfo** ppList,    \
      DWORD* pdwRet),                                                                                                \
    (scope, dwCount, names, pdwCount, ppList, pdwRet))                                                               \
  M(setActValByNameExtErrors, (LPCSTR name, DWORD dwOption, VARIANT value, LPSTR* pszErrors, DWORD dwErrOption,      \
      DWORD* pdwRet),                                                                                                \
    (name, dwOption, value, pszErrors, dwErrOption, pdwRet))                                                         \
  M(setActValByNameListExtErrors, (DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD* pdwErrCount, \
      LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet),                                                           \
    (dwCount, names, dwOption, values, pdwErrCount, ppErrors, dwErrOption, pdwRet))                                  \
  M(setActValByNameListQExtErrors, (DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, VARIANT*           \
      pQualities, DWORD* pdwErrCount, LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet),                           \
    (dwCount, names, dwOption, values, pQualities, pdwErrCount, ppErrors, dwErrOption, pdwRet))                      \
  M(setActValByHdlExtErrors, (VARIANT hdl, DWORD dwOption, VARIANT value, LPSTR* pszErrors, DWORD dwErrOption,       \
      DWORD* pdwRet),                                                                                                \
    (hdl, dwOption, value, pszErrors, dwErrOption, pdwRet))                                                          \
  M(setActValByHdlListExtErrors, (DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD* pdwErrCount,  \
      LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet),                                                           \
    (dwCount, pHdl, dwOption, values, pdwErrCount, ppErrors, dwErrOption, pdwRet))                                   \
  M(getHdlByNameInScope, (LPCSTR context, DWORD dwCount, LPCSTR* names, DWORD* pdwCount, VARIANT** ppHdl, DWORD*     \
      pdwRet),                                                                                                       \
    (context, dwCount, names, pdwCount, ppHdl, pdwRet))                                                              \
  M(getHdlInScope, (LPCSTR context, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet),                \
    (context, dwFilter, pdwCount, ppHdl, pdwRet))                                                                    \
  M(getStringLengthByName, (LPCSTR name, DWORD* pdwLength, DWORD* pdwRet),                                           \
    (name, pdwLength, pdwRet))                                                                                       \
  M(getStringLengthByHdl, (VARIANT hdl, DWORD* pdwLength, DWORD* pdwRet),                                            \
    (hdl, pdwLength, pdwRet))
