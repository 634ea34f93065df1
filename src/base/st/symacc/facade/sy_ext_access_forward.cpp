// The methods IMC_SymbolExt repeats from IMC_Symbol, IMC_HMISymbol and IMC_PeSymbol: the
// instance facade's own, passed on unchanged.
#include "base/st/symacc/facade/sy_ext_access.h"

// ---- IMC_SymbolExt: IMC_Symbol's methods, passed on unchanged ----

STDMETHODIMP SymbolExtAccessBase::getGlobalSymbHdl(DWORD dwOption, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) {
  return SymbolAccessBase::getGlobalSymbHdl(dwOption, pdwCount, ppHdl, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getGlobalSymbNames(DWORD dwOption, DWORD* pdwCount, LPSTR** ppNames, DWORD* pdwRet) {
  return SymbolAccessBase::getGlobalSymbNames(dwOption, pdwCount, ppNames, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getSubSymbHdlByHdl(VARIANT hdl, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl,
                                                     DWORD* pdwRet) {
  return SymbolAccessBase::getSubSymbHdlByHdl(hdl, dwFilter, pdwCount, ppHdl, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getSubSymbHdlByName(LPCSTR name, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl,
                                                      DWORD* pdwRet) {
  return SymbolAccessBase::getSubSymbHdlByName(name, dwFilter, pdwCount, ppHdl, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getArraySubHdlByHdl(VARIANT hdl, LONG lFirst, DWORD dwElements, DWORD* pdwCount,
                                                      VARIANT** ppHdl, DWORD* pdwRet) {
  return SymbolAccessBase::getArraySubHdlByHdl(hdl, lFirst, dwElements, pdwCount, ppHdl, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getArraySubHdlByName(LPCSTR name, LONG lFirst, DWORD dwElements, DWORD* pdwCount,
                                                       VARIANT** ppHdl, DWORD* pdwRet) {
  return SymbolAccessBase::getArraySubHdlByName(name, lFirst, dwElements, pdwCount, ppHdl, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getAvailableSymbDscMasks(DWORD* pdwMasks, DWORD* pdwRet) {
  return SymbolAccessBase::getAvailableSymbDscMasks(pdwMasks, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getDscByHdl(DWORD dwDscOption, DWORD dwCount, VARIANT* pHdl, DWORD* pdwCount,
                                              ESSymDsc** ppDsc, DWORD* pdwRet) {
  return SymbolAccessBase::getDscByHdl(dwDscOption, dwCount, pHdl, pdwCount, ppDsc, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getDscByName(DWORD dwDscOption, DWORD dwCount, LPCSTR* names, DWORD* pdwCount,
                                               ESSymDsc** ppDsc, DWORD* pdwRet) {
  return SymbolAccessBase::getDscByName(dwDscOption, dwCount, names, pdwCount, ppDsc, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getHdlByName(DWORD dwCount, LPCSTR* names, DWORD* pdwCount, VARIANT** ppHdl,
                                               DWORD* pdwRet) {
  return SymbolAccessBase::getHdlByName(dwCount, names, pdwCount, ppHdl, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getTypedVariantByName(LPCSTR name, VARIANT* pValue, DWORD* pdwRet) {
  return SymbolAccessBase::getTypedVariantByName(name, pValue, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getTypedVariantByHdl(VARIANT hdl, VARIANT* pValue, DWORD* pdwRet) {
  return SymbolAccessBase::getTypedVariantByHdl(hdl, pValue, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setUserCommentByHdl(VARIANT hdl, LPCSTR comment, DWORD* pdwRet) {
  return SymbolAccessBase::setUserCommentByHdl(hdl, comment, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setUserCommentByName(LPCSTR name, LPCSTR comment, DWORD* pdwRet) {
  return SymbolAccessBase::setUserCommentByName(name, comment, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setActValByName(LPCSTR name, DWORD dwOption, VARIANT value, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByName(name, dwOption, value, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setActValByNameListDefUnit(DWORD dwCount, LPCSTR* names, DWORD dwOption,
                                                             VARIANT values, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByNameListDefUnit(dwCount, names, dwOption, values, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setActValByNameList(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values,
                                                      DWORD* pdwRet) {
  return SymbolAccessBase::setActValByNameList(dwCount, names, dwOption, values, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setActValByNameListQ(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values,
                                                       VARIANT* pQualities, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByNameListQ(dwCount, names, dwOption, values, pQualities, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getActValByName(LPCSTR name, DWORD dwOption, VARIANT* pValue, DWORD* pdwRet) {
  return SymbolAccessBase::getActValByName(name, dwOption, pValue, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getActValByNameListDefUnit(DWORD dwCount, LPCSTR* names, DWORD dwOption,
                                                             VARIANT* pValues, DWORD* pdwRet) {
  return SymbolAccessBase::getActValByNameListDefUnit(dwCount, names, dwOption, pValues, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getActValByNameList(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues,
                                                      DWORD* pdwRet) {
  return SymbolAccessBase::getActValByNameList(dwCount, names, dwOption, pValues, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getActValByNameListQ(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues,
                                                       VARIANT* pQualities, DWORD* pdwRet) {
  return SymbolAccessBase::getActValByNameListQ(dwCount, names, dwOption, pValues, pQualities, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setActValByHdl(VARIANT hdl, DWORD dwOption, VARIANT value, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByHdl(hdl, dwOption, value, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setActValByHdlListDefUnit(DWORD dwCount, VARIANT* pHdl, DWORD dwOption,
                                                            VARIANT values, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByHdlListDefUnit(dwCount, pHdl, dwOption, values, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setActValByHdlList(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values,
                                                     DWORD* pdwRet) {
  return SymbolAccessBase::setActValByHdlList(dwCount, pHdl, dwOption, values, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getActValByHdl(VARIANT hdl, DWORD dwOption, VARIANT* pValue, DWORD* pdwRet) {
  return SymbolAccessBase::getActValByHdl(hdl, dwOption, pValue, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getActValByHdlListDefUnit(DWORD dwCount, VARIANT* pHdl, DWORD dwOption,
                                                            VARIANT* pValues, DWORD* pdwRet) {
  return SymbolAccessBase::getActValByHdlListDefUnit(dwCount, pHdl, dwOption, pValues, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getActValByHdlList(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues,
                                                     DWORD* pdwRet) {
  return SymbolAccessBase::getActValByHdlList(dwCount, pHdl, dwOption, pValues, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getActValByHdlListQ(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues,
                                                      VARIANT* pQualities, DWORD* pdwRet) {
  return SymbolAccessBase::getActValByHdlListQ(dwCount, pHdl, dwOption, pValues, pQualities, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getEnumEntryListByHdl(VARIANT hdl, DWORD* pdwCount, ESEnumEntry** ppList,
                                                        DWORD* pdwRet) {
  return SymbolAccessBase::getEnumEntryListByHdl(hdl, pdwCount, ppList, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getEnumEntryListByName(LPCSTR name, DWORD* pdwCount, ESEnumEntry** ppList,
                                                         DWORD* pdwRet) {
  return SymbolAccessBase::getEnumEntryListByName(name, pdwCount, ppList, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getArrayBoundsByHdl(VARIANT hdl, LONG* plLower, LONG* plUpper, DWORD* pdwRet) {
  return SymbolAccessBase::getArrayBoundsByHdl(hdl, plLower, plUpper, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getArrayBoundsByName(LPCSTR name, LONG* plLower, LONG* plUpper, DWORD* pdwRet) {
  return SymbolAccessBase::getArrayBoundsByName(name, plLower, plUpper, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::writeAsynchByName(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values,
                                                    DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) {
  return SymbolAccessBase::writeAsynchByName(dwCount, names, dwOption, values, dwClient, pdwJobId, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::writeAsynchByHdl(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values,
                                                   DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) {
  return SymbolAccessBase::writeAsynchByHdl(dwCount, pHdl, dwOption, values, dwClient, pdwJobId, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::readAsynchByName(DWORD dwCount, LPCSTR* names, DWORD dwOption, DWORD dwPeriod,
                                                   DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) {
  return SymbolAccessBase::readAsynchByName(dwCount, names, dwOption, dwPeriod, dwClient, pdwJobId, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::readAsynchByHdl(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, DWORD dwPeriod,
                                                  DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) {
  return SymbolAccessBase::readAsynchByHdl(dwCount, pHdl, dwOption, dwPeriod, dwClient, pdwJobId, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::cancelAsynchService(DWORD dwJobId, DWORD* pdwRet) {
  return SymbolAccessBase::cancelAsynchService(dwJobId, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getBaseTypeNames(DWORD* pdwCount, LPSTR** ppNames) {
  return SymbolAccessBase::getBaseTypeNames(pdwCount, ppNames);
}

STDMETHODIMP SymbolExtAccessBase::getVarScopeInfoByName(LPCSTR scope, DWORD dwCount, LPCSTR* names, DWORD* pdwCount,
                                                        ESVarScopeInfo** ppList, DWORD* pdwRet) {
  return SymbolAccessBase::getVarScopeInfoByName(scope, dwCount, names, pdwCount, ppList, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setActValByNameExtErrors(LPCSTR name, DWORD dwOption, VARIANT value, LPSTR* pszErrors,
                                                           DWORD dwErrOption, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByNameExtErrors(name, dwOption, value, pszErrors, dwErrOption, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setActValByNameListExtErrors(DWORD dwCount, LPCSTR* names, DWORD dwOption,
                                                               VARIANT values, DWORD* pdwErrCount, LPSTR** ppErrors,
                                                               DWORD dwErrOption, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByNameListExtErrors(dwCount, names, dwOption, values, pdwErrCount, ppErrors,
                                                        dwErrOption, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setActValByNameListQExtErrors(DWORD dwCount, LPCSTR* names, DWORD dwOption,
                                                                VARIANT values, VARIANT* pQualities, DWORD* pdwErrCount,
                                                                LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByNameListQExtErrors(dwCount, names, dwOption, values, pQualities, pdwErrCount,
                                                         ppErrors, dwErrOption, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setActValByHdlExtErrors(VARIANT hdl, DWORD dwOption, VARIANT value, LPSTR* pszErrors,
                                                          DWORD dwErrOption, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByHdlExtErrors(hdl, dwOption, value, pszErrors, dwErrOption, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setActValByHdlListExtErrors(DWORD dwCount, VARIANT* pHdl, DWORD dwOption,
                                                              VARIANT values, DWORD* pdwErrCount, LPSTR** ppErrors,
                                                              DWORD dwErrOption, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByHdlListExtErrors(dwCount, pHdl, dwOption, values, pdwErrCount, ppErrors,
                                                       dwErrOption, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getHdlByNameInScope(LPCSTR context, DWORD dwCount, LPCSTR* names, DWORD* pdwCount,
                                                      VARIANT** ppHdl, DWORD* pdwRet) {
  return SymbolAccessBase::getHdlByNameInScope(context, dwCount, names, pdwCount, ppHdl, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getHdlInScope(LPCSTR context, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl,
                                                DWORD* pdwRet) {
  return SymbolAccessBase::getHdlInScope(context, dwFilter, pdwCount, ppHdl, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getStringLengthByName(LPCSTR name, DWORD* pdwLength, DWORD* pdwRet) {
  return SymbolAccessBase::getStringLengthByName(name, pdwLength, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getStringLengthByHdl(VARIANT hdl, DWORD* pdwLength, DWORD* pdwRet) {
  return SymbolAccessBase::getStringLengthByHdl(hdl, pdwLength, pdwRet);
}

// ---- IMC_SymbolExt: the repeated IMC_HMISymbol and IMC_PeSymbol methods ----

STDMETHODIMP SymbolExtAccessBase::getAddrByName(LPCSTR name, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr,
                                                DWORD* pdwWords, DWORD** ppWords, DWORD* pdwRet) {
  return SymbolAccessBase::getAddrByName(name, dwSelector, dwOption, pAddr, pdwWords, ppWords, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getAddrByHdl(VARIANT hdl, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr,
                                               DWORD* pdwWords, DWORD** ppWords, DWORD* pdwRet) {
  return SymbolAccessBase::getAddrByHdl(hdl, dwSelector, dwOption, pAddr, pdwWords, ppWords, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setActValByAddr(ESBubAddr* pAddr, DWORD dwMode, VARIANT value, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByAddr(pAddr, dwMode, value, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getActValByAddr(ESBubAddr* pAddr, DWORD dwWords, DWORD* pWords, DWORD dwMode,
                                                  VARIANT* pValue, DWORD* pdwRet) {
  return SymbolAccessBase::getActValByAddr(pAddr, dwWords, pWords, dwMode, pValue, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getTypeHdlByHdl(VARIANT hdl, VARIANT* pTypeHdl, DWORD* pdwRet) {
  return SymbolAccessBase::getTypeHdlByHdl(hdl, pTypeHdl, pdwRet);
}
