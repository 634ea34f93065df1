// Stand-ins of the host interfaces an update source answers (each method E_NOTIMPL, so a
// double overrides only what the step under test calls) and the update source of the tests:
// another object of the project with a configuration and one physical dimension.
#pragma once

#include <cstring>

#include "hostif/config.h"
#include "hostif/ident.h"
#include "platform/com_object.h"
#include "platform/taskmem.h"
#include "hostif/instance.h"
#include "hostif/symbol_access.h"

namespace bo_test {

// Sole entry of the list that UpdateSource::getPossiblePhysDimensions hands out. Tests should
// compare with this constant, not with a literal, so both sides change together. As an inline
// constexpr it can be defined in a header that several test files include.
inline constexpr LONG kSourceDimension = 91;

// Every method of IMC_Configuration answers E_NOTIMPL until a test overrides it.
struct ConfigurationStub : IMC_Configuration {
  // A stub returns before it touches the descriptor or *pdwRet, so both keep what the caller put
  // there. Callers have to look at the HRESULT first and read *pdwRet only when the call
  // succeeded. UpdateSource replaces this method.
  STDMETHOD(getCfgActConfiguration)(ConfigurationDsc* pDsc, DWORD* pdwRet) override { return E_NOTIMPL; }
  // UpdateSource leaves this one as it is, so nothing can be switched through the interface: the
  // number it reports changes only when a test writes its configuration field.
  STDMETHOD(setCfgActConfiguration)(DWORD dwCfg, DWORD* pdwRet) override { return E_NOTIMPL; }
};

// Every method of IMC_PhysDimUnits answers E_NOTIMPL until a test overrides it.
struct PhysDimUnitsStub : IMC_PhysDimUnits {
  // One of the three methods of this interface that UpdateSource replaces, beside getCurrentUnit
  // and getPossiblePhysDimensions. The others still fail on the update source.
  STDMETHOD(getUnitStrings)(DWORD dwCount, LONG* plIdx, DWORD* pdwCount, BSTR** ppTexts, DWORD* pdwRet) override { return E_NOTIMPL; }
  // On the update source a caller can learn the dimension and its current unit, but asking for the
  // list of units ends here with E_NOTIMPL and leaves *pdwCount and *ppUnits unwritten.
  STDMETHOD(getPossibleUnits)(LONG lPhysDim, DWORD* pdwCount, LONG** ppUnits, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getCurrentUnit)(LONG lPhysDim, LONG* plUnit, DWORD* pdwRet) override { return E_NOTIMPL; }
  // Not replaced in UpdateSource, so its currentUnit stays at the value the test gave it whatever
  // a caller asks for.
  STDMETHOD(changeUnit)(LONG lPhysDim, LONG lUnit, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getPossiblePhysDimensions)(DWORD* pdwCount, LONG** ppDims, DWORD* pdwRet) override { return E_NOTIMPL; }
  // Factor and offset stay unwritten. A double that overrides this has to set both, as well as
  // *pdwRet, before it returns S_OK.
  STDMETHOD(getConversionFactor)(LONG lFrom, LONG lTo, double* pdFactor, double* pdOffset, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(convertValue)(VARIANT value, LONG lA, LONG lB, LONG lC, VARIANT* pResult, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getCompatibleIdx)(LONG lIdx, LONG* plCompatible, DWORD* pdwRet) override { return E_NOTIMPL; }
};

// Every method of IMC_SymbolExt answers E_NOTIMPL until a test overrides it.
struct SymbolExtStub : IMC_SymbolExt {
  // The array pointer and the count stay unwritten on failure, so a caller may neither walk nor
  // free *ppHdl after E_NOTIMPL unless it set the pointer to null beforehand. The same holds for
  // the other methods here that return a list.
  STDMETHOD(getGlobalSymbHdl)(DWORD dwOption, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getGlobalSymbNames)(DWORD dwOption, DWORD* pdwCount, LPSTR** ppNames, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getSubSymbHdlByHdl)(VARIANT hdl, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override { return E_NOTIMPL; }
  // The variants by name and by handle do not call each other. A double that overrides
  // getSubSymbHdlByHdl alone still answers E_NOTIMPL here, so override the variant that the code
  // under test really calls.
  STDMETHOD(getSubSymbHdlByName)(LPCSTR name, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getArraySubHdlByHdl)(VARIANT hdl, LONG lFirst, DWORD dwElements, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getArraySubHdlByName)(LPCSTR name, LONG lFirst, DWORD dwElements, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getAvailableSymbDscMasks)(DWORD* pdwMasks, DWORD* pdwRet) override { return E_NOTIMPL; }
  // Takes dwCount handles in and reports a separate count out through *pdwCount. An override has
  // to set that count itself, because the stub does not carry dwCount over.
  STDMETHOD(getDscByHdl)(DWORD dwDscOption, DWORD dwCount, VARIANT* pHdl, DWORD* pdwCount, ESSymDsc** ppDsc, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getDscByName)(DWORD dwDscOption, DWORD dwCount, LPCSTR* names, DWORD* pdwCount, ESSymDsc** ppDsc, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getHdlByName)(DWORD dwCount, LPCSTR* names, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getTypedVariantByName)(LPCSTR name, VARIANT* pValue, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getTypedVariantByHdl)(VARIANT hdl, VARIANT* pValue, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(setUserCommentByHdl)(VARIANT hdl, LPCSTR comment, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(setUserCommentByName)(LPCSTR name, LPCSTR comment, DWORD* pdwRet) override { return E_NOTIMPL; }
  // Single value, list, list with qualities and the ExtErrors forms are separate virtual methods
  // with no shared path. Overriding this one does not make setActValByNameList work for a list of
  // one name.
  STDMETHOD(setActValByName)(LPCSTR name, DWORD dwOption, VARIANT value, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(setActValByNameListDefUnit)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(setActValByNameList)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(setActValByNameListQ)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, VARIANT* pQualities, DWORD* pdwRet) override { return E_NOTIMPL; }
  // The result VARIANT is not initialised here. A caller that clears it after a failed call needs
  // to have run VariantInit on it first.
  STDMETHOD(getActValByName)(LPCSTR name, DWORD dwOption, VARIANT* pValue, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getActValByNameListDefUnit)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getActValByNameList)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getActValByNameListQ)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues, VARIANT* pQualities, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(setActValByHdl)(VARIANT hdl, DWORD dwOption, VARIANT value, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(setActValByHdlListDefUnit)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(setActValByHdlList)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getActValByHdl)(VARIANT hdl, DWORD dwOption, VARIANT* pValue, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getActValByHdlListDefUnit)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getActValByHdlList)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getActValByHdlListQ)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues, VARIANT* pQualities, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getEnumEntryListByHdl)(VARIANT hdl, DWORD* pdwCount, ESEnumEntry** ppList, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getEnumEntryListByName)(LPCSTR name, DWORD* pdwCount, ESEnumEntry** ppList, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getArrayBoundsByHdl)(VARIANT hdl, LONG* plLower, LONG* plUpper, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getArrayBoundsByName)(LPCSTR name, LONG* plLower, LONG* plUpper, DWORD* pdwRet) override { return E_NOTIMPL; }
  // No job is started and *pdwJobId is not written, so after E_NOTIMPL there is no valid number to
  // pass to cancelAsynchService.
  STDMETHOD(writeAsynchByName)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(writeAsynchByHdl)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(readAsynchByName)(DWORD dwCount, LPCSTR* names, DWORD dwOption, DWORD dwPeriod, DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(readAsynchByHdl)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, DWORD dwPeriod, DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) override { return E_NOTIMPL; }
  // Fails for each job number, including one that an overridden read or write handed out. A double
  // that starts jobs and expects them to be cancelled has to override this too.
  STDMETHOD(cancelAsynchService)(DWORD dwJobId, DWORD* pdwRet) override { return E_NOTIMPL; }
  // The only method of this stub without a pdwRet parameter: the HRESULT is the whole status, and
  // an override has no second result to set.
  STDMETHOD(getBaseTypeNames)(DWORD* pdwCount, LPSTR** ppNames) override { return E_NOTIMPL; }
  STDMETHOD(getVarScopeInfoByName)(LPCSTR scope, DWORD dwCount, LPCSTR* names, DWORD* pdwCount, ESVarScopeInfo** ppList, DWORD* pdwRet) override { return E_NOTIMPL; }
  // The error text pointer is left alone. An override that reports success should also give
  // *pszErrors a defined value, since the caller may read or free it.
  STDMETHOD(setActValByNameExtErrors)(LPCSTR name, DWORD dwOption, VARIANT value, LPSTR* pszErrors, DWORD dwErrOption, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(setActValByNameListExtErrors)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD* pdwErrCount, LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(setActValByNameListQExtErrors)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, VARIANT* pQualities, DWORD* pdwErrCount, LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(setActValByHdlExtErrors)(VARIANT hdl, DWORD dwOption, VARIANT value, LPSTR* pszErrors, DWORD dwErrOption, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(setActValByHdlListExtErrors)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD* pdwErrCount, LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getHdlByNameInScope)(LPCSTR context, DWORD dwCount, LPCSTR* names, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getHdlInScope)(LPCSTR context, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getStringLengthByName)(LPCSTR name, DWORD* pdwLength, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getStringLengthByHdl)(VARIANT hdl, DWORD* pdwLength, DWORD* pdwRet) override { return E_NOTIMPL; }
  // *pbResult stays unwritten, which is not the same as FALSE: a caller that ignores the HRESULT
  // would act on whatever the variable held before.
  STDMETHOD(checkHandleForAttr)(VARIANT hdl, DWORD attTrue, DWORD attFalse, DWORD attTO1True, DWORD attTO1False, DWORD attTO2True, DWORD attTO2False, DWORD grtGroupSet, DWORD dwAttrMask, BOOL* pbResult, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getLongDescByAttr)(DWORD dwDscMask, DWORD attTrue, DWORD attFalse, DWORD attTO1True, DWORD attTO1False, DWORD attTO2True, DWORD attTO2False, DWORD grtGroupSet, DWORD dwAttrMask, DWORD* pdwCount, ESSymDsc** ppDsc, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getHandleByAttr)(DWORD attTrue, DWORD attFalse, DWORD attTO1True, DWORD attTO1False, DWORD attTO2True, DWORD attTO2False, DWORD grtGroupSet, DWORD dwAttrMask, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getBitEntryListByID)(VARIANT hdl, DWORD* pdwCount, ESBitEntry** ppList, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getBitEntryListByName)(LPCSTR name, DWORD* pdwCount, ESBitEntry** ppList, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getBitFieldDsc)(VARIANT hdl, VARIANT* pClearValue, VARIANT* pSetValue, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getUsedBitEntryListByHdl)(VARIANT hdl, DWORD* pdwCount, ESBitEntry** ppList, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getUsedBitEntryListByName)(LPCSTR name, DWORD* pdwCount, ESBitEntry** ppList, DWORD* pdwRet) override { return E_NOTIMPL; }
  // Has two kinds of output: pAddr points to a structure of the caller, while ppWords receives an
  // array with its length in *pdwWords. An override has to fill all of them to be consistent.
  STDMETHOD(getAddrByName)(LPCSTR name, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr, DWORD* pdwWords, DWORD** ppWords, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getAddrByHdl)(VARIANT hdl, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr, DWORD* pdwWords, DWORD** ppWords, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(setActValByAddr)(ESBubAddr* pAddr, DWORD dwMode, VARIANT value, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getActValByAddr)(ESBubAddr* pAddr, DWORD dwWords, DWORD* pWords, DWORD dwMode, VARIANT* pValue, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getTypeHdlByHdl)(VARIANT hdl, VARIANT* pTypeHdl, DWORD* pdwRet) override { return E_NOTIMPL; }
};

// Every method of IMC_Config answers E_NOTIMPL until a test overrides it.
struct ConfigStub : IMC_Config {
  // Returns without a call on pICB, so no progress or end is reported through it. A double for a
  // step that waits for that report has to make it in its override.
  STDMETHOD(activateCfgTransactionBuffer)(IMC_ProcessProgress* pICB, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(clearCfgTransactionBuffer)(IMC_ProcessProgress* pICB, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(checkCfgByHdl)(CfgHdl hdl, DWORD dwMode, IMC_ErrorDisplay* pIDisplay, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(checkCfgByName)(const char* name, DWORD dwMode, IMC_ErrorDisplay* pIDisplay, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getCfgGlobalSymbHdl)(BYTE kinds, DWORD* pdwCount, CfgHdl** ppHdl, DWORD* pdwRet) override { return E_NOTIMPL; }
  // Handles are CfgHdl here and VARIANT in SymbolExtStub, so an override cannot be copied from one
  // stub to the other unchanged; the override keyword turns such a mismatch into a compile error.
  STDMETHOD(getCfgSubSymbHdlByHdl)(CfgHdl hdl, BYTE kinds, DWORD* pdwCount, CfgHdl** ppHdl, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getCfgSubSymbHdlByName)(const char* name, BYTE kinds, DWORD* pdwCount, CfgHdl** ppHdl, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getCfgHdlByName)(DWORD dwCount, const char** names, DWORD* pdwCount, CfgHdl** ppHdl, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getAvailableLongDscMasks)(DWORD* pdwMask, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getCfgDscByHdl)(DWORD dwMask, DWORD dwCount, const CfgHdl* pHdl, DWORD* pdwCount, ESSymDsc** ppDsc, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getCfgDscByName)(DWORD dwMask, DWORD dwCount, const char** names, DWORD* pdwCount, ESSymDsc** ppDsc, DWORD* pdwRet) override { return E_NOTIMPL; }
  // As in SymbolExtStub, the name, handle and list forms stand alone: a double has to override
  // each form that the step under test uses.
  STDMETHOD(getCfgActValByName)(const char* name, DWORD dwAccess, VARIANT* pValue, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(setCfgActValByName)(const char* name, DWORD dwAccess, VARIANT value, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getCfgActValByNameList)(DWORD dwCount, const char** names, DWORD dwAccess, VARIANT* pValues, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(setCfgActValByNameList)(DWORD dwCount, const char** names, DWORD dwAccess, VARIANT values, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getCfgActValByHdl)(CfgHdl hdl, DWORD dwAccess, VARIANT* pValue, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(setCfgActValByHdl)(CfgHdl hdl, DWORD dwAccess, VARIANT value, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getCfgActValByHdlList)(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, VARIANT* pValues, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(setCfgActValByHdlList)(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, VARIANT values, DWORD* pdwRet) override { return E_NOTIMPL; }
  // The callback is neither called nor kept and gets no AddRef. This method also has no job number
  // among its outputs, unlike readCfgAsynchByName.
  STDMETHOD(writeCfgAsynchByName)(DWORD dwCount, const char** names, DWORD dwAccess, VARIANT values, IUnknown* pICallback, DWORD dwClient, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(writeCfgAsynchByHdl)(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, VARIANT values, IUnknown* pICallback, DWORD dwClient, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(readCfgAsynchByName)(DWORD dwCount, const char** names, DWORD dwAccess, DWORD dwCycle, IUnknown* pICallback, DWORD* pdwJobID, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(readCfgAsynchByHdl)(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, DWORD dwCycle, IUnknown* pICallback, DWORD* pdwJobID, DWORD* pdwRet) override { return E_NOTIMPL; }
  // The job number is not looked at, so a double whose overridden reads hand out numbers has to
  // pair them with its own version of this method.
  STDMETHOD(cancelCfgAsynchService)(DWORD dwJobID, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getCfgArrayBoundsByHdl)(CfgHdl hdl, LONG* pLower, LONG* pUpper, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getCfgArrayBoundsByName)(const char* name, LONG* pLower, LONG* pUpper, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getCfgEnumEntryListByHdl)(CfgHdl hdl, DWORD* pdwCount, CfgEnumEntry** ppEntries, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getCfgEnumEntryListByName)(const char* name, DWORD* pdwCount, CfgEnumEntry** ppEntries, DWORD* pdwRet) override { return E_NOTIMPL; }
  // pAddress is a plain byte pointer with no length beside it, so an override has to know how many
  // bytes the caller's buffer holds before it writes there.
  STDMETHOD(getCfgBubAdrByName)(const char* name, DWORD dwAccess, DWORD dwOptions, BYTE* pAddress, DWORD* pdwCount, DWORD** ppTypeWords, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getCfgBubAdrByHdl)(CfgHdl hdl, DWORD dwAccess, DWORD dwOptions, BYTE* pAddress, DWORD* pdwCount, DWORD** ppTypeWords, DWORD* pdwRet) override { return E_NOTIMPL; }
  STDMETHOD(getCfgIDByName)(const char* name, DWORD* pdwSID, DWORD* pdwRet) override { return E_NOTIMPL; }
};
// The update source: another object of the project with a configuration and units.
class UpdateSource : public CComObjectRootEx<CComMultiThreadModel>,
                     public IMC_Ident,
                     public ConfigurationStub,
                     public PhysDimUnitsStub {
 public:
  // QueryInterface succeeds only for what is listed here, besides IUnknown, which comes from the
  // first entry. Deriving from a further stub is not enough: without its own entry the new
  // interface stays out of reach for callers that query for it.
  BEGIN_COM_MAP(UpdateSource)
    COM_INTERFACE_ENTRY(IMC_Ident)
    COM_INTERFACE_ENTRY(IMC_Configuration)
    COM_INTERFACE_ENTRY(IMC_PhysDimUnits)
  END_COM_MAP()

  STDMETHOD(getName)(LPSTR*) override { return E_NOTIMPL; }
  // IMC_Ident is in the map although its methods fail, so a query for the interface succeeds and
  // the failure shows only at the call. A test that needs the source's name, ID or type has to
  // supply them.
  STDMETHOD(getID)(GUID*) override { return E_NOTIMPL; }
  STDMETHOD(getTypeName)(LPSTR*) override { return E_NOTIMPL; }
  STDMETHOD(getTypeId)(GUID*) override { return E_NOTIMPL; }

  // Carries two results: the HRESULT says the call was made, *ret says how it ended. With
  // configurationResult = 5 the caller gets S_OK and *ret = 5. Both dsc and ret are written
  // without a check, so they must not be null.
  STDMETHOD(getCfgActConfiguration)(ConfigurationDsc* dsc, DWORD* ret) override {
    // An array, not a pointer, so that sizeof name counts the characters: 7 letters and the
    // closing zero give 8 bytes. With a const char* it would give the size of a pointer.
    const char name[] = "Special";
    dsc->id = configuration;
    // Each call allocates a new block and the source keeps no pointer to it, so the receiver has
    // to release it with CoTaskMemFree. A pointer to the local array would dangle after the
    // return.
    dsc->text = static_cast<char*>(CoTaskMemAlloc(sizeof name));
    // The copy includes the closing zero, because sizeof name counts it; the text can therefore be
    // read as a C string.
    std::memcpy(dsc->text, name, sizeof name);
    *ret = configurationResult;
    // Returned also when configurationResult is not 0. The descriptor is filled in that case too,
    // so its text still has to be freed.
    return S_OK;
  }
  // Hands out a fresh one-element array on each call, with *count = 1 and element 0 equal to 91.
  // The block belongs to the caller, who frees it with CoTaskMemFree. A longer list needs a larger
  // allocation and count together.
  STDMETHOD(getPossiblePhysDimensions)(DWORD* count, LONG** dims, DWORD* ret) override {
    *count = 1;
    *dims = static_cast<LONG*>(CoTaskMemAlloc(sizeof(LONG)));
    (*dims)[0] = kSourceDimension;
    *ret = 0;
    return S_OK;
  }
  // The dimension argument is unnamed and ignored: 91 and any other number get the same
  // currentUnit with result 0, so this method cannot show that a caller asked for the wrong
  // dimension.
  STDMETHOD(getCurrentUnit)(LONG, LONG* unit, DWORD* ret) override {
    *unit = currentUnit;
    *ret = 0;
    return S_OK;
  }
  // Succeeds with an empty list whatever indexes are asked for. Count 0 and a null pointer belong
  // together: a loop over the texts does not run, and CoTaskMemFree accepts null.
  STDMETHOD(getUnitStrings)(DWORD, LONG*, DWORD* count, BSTR** texts, DWORD* ret) override {
    *count = 0;
    *texts = nullptr;
    *ret = 0;
    return S_OK;
  }

  // Read at each call, so a test can change it between two runs. The threading model of the base
  // covers the reference count, not these plain fields: set them while no job is using the source.
  DWORD configuration = 0;
  // Goes out through *ret only. To make the call itself fail, a test has to override
  // getCfgActConfiguration, as no field changes the HRESULT.
  DWORD configurationResult = 0;
  // Holds a single unit for the whole source, not one per dimension; getCurrentUnit passes it on
  // unchanged.
  LONG currentUnit = 0;
};

}  // namespace bo_test
