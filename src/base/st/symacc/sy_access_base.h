// The symbol-access side of types and instances, as far as the frame drives it: the standard
// symbol table with its variable container (SymbolTypeAccessBase, SymbolExtAccessBase), the
// object's logical address for address translation, and the two kinds of services an
// instance keeps for its clients, which the frame drops at shutdown and whenever units,
// configuration or structure change (CSyAsyncServiceHandler, SyHighPrioRemoval).
// The value jobs and high-priority accessors themselves are not kept here yet, so the removal
// operations find nothing to remove.
//
// The host's symbol interfaces (hostif/symbol_access.h) are answered here: IMC_Symbol and
// IMC_PeSymbol by SymbolTypeAccessBase, IMC_HMISymbol, IMC_HighPrioProvider and
// IMC_InternalSymbol by SymbolAccessBase, IMC_SymbolExt by SymbolExtAccessBase, whose
// IMC_Symbol methods and five repeated methods pass their arguments on unchanged. The symbol
// engine behind them is not part of this library yet: every method that needs it checks its
// result pointer, clears the result and answers E_NOTIMPL. Answered in full are
// getAvailableSymbDscMasks, getBaseTypeNames, getAddrServices and the high-priority methods
// that are not supported.
//
// Thread rules: the owning object's; one thread at a time.
#pragma once

#include "base/st/symacc/sy_async_service_handler.h"
#include "base/st/symacc/sy_stab_cont.h"
#include "base/st/symacc/sy_sym_acc_interface.h"
#include "hostif/symbol_access.h"
#include "platform/types.h"

// The removal of the object's high-priority symbol accessor. The accessors themselves live a
// layer higher (symhpacc, CHighPrioSymAccHandler), above the online back-end they write
// through; no facade creates one, so here there is never one to remove.
class SyHighPrioRemoval {
 public:
  virtual ~SyHighPrioRemoval() = default;
  // Deletes the accessor: 0, or 0xFFFF on failure.
  virtual DWORD removeHighPrioSymAcc() { return 0; }
};

// Result words of the symbol-access facades.
inline constexpr DWORD kRetSymNotSupported = 0xBE040009;

// The symbol access facade of a type or an instance over its symbol-table container.
class SymbolTypeAccessBase : public IMC_Symbol, public IMC_PeSymbol, public virtual SyStabCont {
 public:
  // The logical address of an object without one (both parts -1).
  static constexpr DWORD kNoLogAddr = 0xFFFFFFFF;
  // The description masks a type offers.
  static constexpr DWORD kTypeDscMasks = 0x7F;

  // Replaces the standard table (null: none) with its variable container (null: none); keep
  // leaves the previous table's container binding to its owner. False without implementation.
  virtual bool setStabReference(SyStSymbTable* table, CSymAccInterface* varCont, bool keep);
  // The object's logical address (both 16-bit parts in one word: first high, second low).
  virtual void setLogicalAddress(DWORD address) { m_logAddr = address; }
  DWORD getLogicalAddress() const { return m_logAddr; }
  CSymAccInterface* getVarCont() const { return m_varCont; }
  // The description masks the object offers (getAvailableSymbDscMasks).
  virtual DWORD getDscMaskSet() const { return kTypeDscMasks; }

  // ---- IMC_Symbol ----
  STDMETHOD(getGlobalSymbHdl)(DWORD dwOption, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override;
  STDMETHOD(getGlobalSymbNames)(DWORD dwOption, DWORD* pdwCount, LPSTR** ppNames, DWORD* pdwRet) override;
  STDMETHOD(getSubSymbHdlByHdl)(VARIANT hdl, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override;
  STDMETHOD(getSubSymbHdlByName)(LPCSTR name, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override;
  STDMETHOD(getArraySubHdlByHdl)(VARIANT hdl, LONG lFirst, DWORD dwElements, DWORD* pdwCount, VARIANT** ppHdl,
      DWORD* pdwRet) override;
  STDMETHOD(getArraySubHdlByName)(LPCSTR name, LONG lFirst, DWORD dwElements, DWORD* pdwCount, VARIANT** ppHdl,
      DWORD* pdwRet) override;
  STDMETHOD(getAvailableSymbDscMasks)(DWORD* pdwMasks, DWORD* pdwRet) override;
  STDMETHOD(getDscByHdl)(DWORD dwDscOption, DWORD dwCount, VARIANT* pHdl, DWORD* pdwCount, ESSymDsc** ppDsc,
      DWORD* pdwRet) override;
  STDMETHOD(getDscByName)(DWORD dwDscOption, DWORD dwCount, LPCSTR* names, DWORD* pdwCount, ESSymDsc** ppDsc,
      DWORD* pdwRet) override;
  STDMETHOD(getHdlByName)(DWORD dwCount, LPCSTR* names, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override;
  STDMETHOD(getTypedVariantByName)(LPCSTR name, VARIANT* pValue, DWORD* pdwRet) override;
  STDMETHOD(getTypedVariantByHdl)(VARIANT hdl, VARIANT* pValue, DWORD* pdwRet) override;
  STDMETHOD(setUserCommentByHdl)(VARIANT hdl, LPCSTR comment, DWORD* pdwRet) override;
  STDMETHOD(setUserCommentByName)(LPCSTR name, LPCSTR comment, DWORD* pdwRet) override;
  STDMETHOD(setActValByName)(LPCSTR name, DWORD dwOption, VARIANT value, DWORD* pdwRet) override;
  STDMETHOD(setActValByNameListDefUnit)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values,
      DWORD* pdwRet) override;
  STDMETHOD(setActValByNameList)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD* pdwRet) override;
  STDMETHOD(setActValByNameListQ)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, VARIANT* pQualities,
      DWORD* pdwRet) override;
  STDMETHOD(getActValByName)(LPCSTR name, DWORD dwOption, VARIANT* pValue, DWORD* pdwRet) override;
  STDMETHOD(getActValByNameListDefUnit)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues,
      DWORD* pdwRet) override;
  STDMETHOD(getActValByNameList)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues,
      DWORD* pdwRet) override;
  STDMETHOD(getActValByNameListQ)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues, VARIANT* pQualities,
      DWORD* pdwRet) override;
  STDMETHOD(setActValByHdl)(VARIANT hdl, DWORD dwOption, VARIANT value, DWORD* pdwRet) override;
  STDMETHOD(setActValByHdlListDefUnit)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values,
      DWORD* pdwRet) override;
  STDMETHOD(setActValByHdlList)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD* pdwRet) override;
  STDMETHOD(getActValByHdl)(VARIANT hdl, DWORD dwOption, VARIANT* pValue, DWORD* pdwRet) override;
  STDMETHOD(getActValByHdlListDefUnit)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues,
      DWORD* pdwRet) override;
  STDMETHOD(getActValByHdlList)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues, DWORD* pdwRet) override;
  STDMETHOD(getActValByHdlListQ)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues, VARIANT* pQualities,
      DWORD* pdwRet) override;
  STDMETHOD(getEnumEntryListByHdl)(VARIANT hdl, DWORD* pdwCount, ESEnumEntry** ppList, DWORD* pdwRet) override;
  STDMETHOD(getEnumEntryListByName)(LPCSTR name, DWORD* pdwCount, ESEnumEntry** ppList, DWORD* pdwRet) override;
  STDMETHOD(getArrayBoundsByHdl)(VARIANT hdl, LONG* plLower, LONG* plUpper, DWORD* pdwRet) override;
  STDMETHOD(getArrayBoundsByName)(LPCSTR name, LONG* plLower, LONG* plUpper, DWORD* pdwRet) override;
  STDMETHOD(writeAsynchByName)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD dwClient,
      DWORD* pdwJobId, DWORD* pdwRet) override;
  STDMETHOD(writeAsynchByHdl)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD dwClient,
      DWORD* pdwJobId, DWORD* pdwRet) override;
  STDMETHOD(readAsynchByName)(DWORD dwCount, LPCSTR* names, DWORD dwOption, DWORD dwPeriod, DWORD dwClient,
      DWORD* pdwJobId, DWORD* pdwRet) override;
  STDMETHOD(readAsynchByHdl)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, DWORD dwPeriod, DWORD dwClient,
      DWORD* pdwJobId, DWORD* pdwRet) override;
  STDMETHOD(cancelAsynchService)(DWORD dwJobId, DWORD* pdwRet) override;
  STDMETHOD(getBaseTypeNames)(DWORD* pdwCount, LPSTR** ppNames) override;
  STDMETHOD(getVarScopeInfoByName)(LPCSTR scope, DWORD dwCount, LPCSTR* names, DWORD* pdwCount,
      ESVarScopeInfo** ppList, DWORD* pdwRet) override;
  STDMETHOD(setActValByNameExtErrors)(LPCSTR name, DWORD dwOption, VARIANT value, LPSTR* pszErrors, DWORD dwErrOption,
      DWORD* pdwRet) override;
  STDMETHOD(setActValByNameListExtErrors)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values,
      DWORD* pdwErrCount, LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet) override;
  STDMETHOD(setActValByNameListQExtErrors)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values,
      VARIANT* pQualities, DWORD* pdwErrCount, LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet) override;
  STDMETHOD(setActValByHdlExtErrors)(VARIANT hdl, DWORD dwOption, VARIANT value, LPSTR* pszErrors, DWORD dwErrOption,
      DWORD* pdwRet) override;
  STDMETHOD(setActValByHdlListExtErrors)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values,
      DWORD* pdwErrCount, LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet) override;
  STDMETHOD(getHdlByNameInScope)(LPCSTR context, DWORD dwCount, LPCSTR* names, DWORD* pdwCount, VARIANT** ppHdl,
      DWORD* pdwRet) override;
  STDMETHOD(getHdlInScope)(LPCSTR context, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override;
  STDMETHOD(getStringLengthByName)(LPCSTR name, DWORD* pdwLength, DWORD* pdwRet) override;
  STDMETHOD(getStringLengthByHdl)(VARIANT hdl, DWORD* pdwLength, DWORD* pdwRet) override;
  // ---- IMC_PeSymbol ----
  STDMETHOD(getTypeHdlByHdl)(VARIANT hdl, VARIANT* pTypeHdl, DWORD* pdwRet) override;
  STDMETHOD(getTypeNameByHdl)(VARIANT hdl, LPSTR* pszTypeName, DWORD* pdwRet) override;
  STDMETHOD(getBubAddrListByHdl)(SAFEARRAY* psaHdl, DWORD dwWord1, DWORD dwWord2, BYTE** ppList,
      DWORD* pdwRet) override;
  STDMETHOD(getExtDscByHdl)(VARIANT hdl, DWORD dwFilter, DWORD dwMode, DWORD* pdwDscCount, VARIANT** ppHdl,
      DWORD* pdwHdlCount, ESSymDsc** ppDsc, DWORD* pdwRet) override;
  STDMETHOD(getAddrServices)(DWORD* pdwKind) override;
  STDMETHOD(getImportedTypes)(DWORD* pdwCount, LPSTR** ppNames, DWORD* pdwRet) override;

 protected:
  // The frame of a method whose symbol engine is missing: E_POINTER for a null result,
  // otherwise the result cleared and E_NOTIMPL.
  HRESULT engineMissing(const char* method, DWORD* pdwRet) const;

 private:
  CSymAccInterface* m_varCont = nullptr;
  DWORD m_logAddr = kNoLogAddr;
};

class CmMessageHandler;

// The instance's symbol access.
class SymbolAccessBase : public virtual SymbolTypeAccessBase,
                         public IMC_HMISymbol,
                         public IMC_HighPrioProvider,
                         public IMC_InternalSymbol,
                         public SyHighPrioRemoval,
                         public virtual CSyAsyncServiceHandler {
 public:
  // Checks the values the variable containers of the object's tables hold against their
  // limits, enumerations and permitted values, reporting each problem through the handler:
  // 0, 0x53 when something was reported, 0xFFFF when a table could not be listed. The symbol
  // engine runs over the facade's tables with a type's answers to its other questions.
  virtual DWORD checkSymbolValues(CmMessageHandler* handler);

  // ---- IMC_HMISymbol ----
  STDMETHOD(getAddrByName)(LPCSTR name, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr, DWORD* pdwWords,
      DWORD** ppWords, DWORD* pdwRet) override;
  STDMETHOD(getAddrByHdl)(VARIANT hdl, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr, DWORD* pdwWords,
      DWORD** ppWords, DWORD* pdwRet) override;
  STDMETHOD(getAddrListByHdl)(DWORD dwCount, VARIANT* pHdl, DWORD dwSelector, DWORD dwOption, DWORD* pdwCount,
      ESBubAddress** ppList, DWORD* pdwRet) override;
  STDMETHOD(setActValByAddr)(ESBubAddr* pAddr, DWORD dwMode, VARIANT value, DWORD* pdwRet) override;
  STDMETHOD(setActValByAddrList)(DWORD dwCount, ESBubAddr* pAddr, DWORD dwMode, VARIANT values, DWORD* pdwRet) override;
  STDMETHOD(getActValByAddr)(ESBubAddr* pAddr, DWORD dwWords, DWORD* pWords, DWORD dwMode, VARIANT* pValue,
      DWORD* pdwRet) override;
  STDMETHOD(getActValByAddrList)(DWORD dwCount, ESBubAddress* pList, DWORD dwMode, VARIANT* pValues,
      DWORD* pdwRet) override;
  STDMETHOD(getActValByAddrAsync)(ESBubAddr* pAddr, DWORD dwWords, DWORD* pWords, DWORD dwPeriod, DWORD dwMode,
      DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) override;
  STDMETHOD(getActValByAddrListAsync)(DWORD dwCount, ESBubAddress* pList, DWORD dwPeriod, DWORD dwMode,
      DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) override;
  // ---- IMC_HighPrioProvider: initHighPrioSymAcc needs the engine, the others are not supported ----
  STDMETHOD(getHighPrioSymAcc)(IUnknown** ppAccessor, DWORD* pdwRet) override;
  STDMETHOD(initHighPrioSymAcc)(LPCSTR name, IUnknown* pAccessor, DWORD* pdwRet) override;
  STDMETHOD(releaseHighPrioSymAcc)(DWORD* pdwRet) override;
  STDMETHOD(getHighPrioPZDAcc)(DWORD dwWord1, DWORD dwWord2, IUnknown** ppAccessor, DWORD* pdwRet) override;
  STDMETHOD(getHighPrioPZDAccExt)(DWORD dwWord1, DWORD dwWord2, DWORD dwWord3, IUnknown** ppAccessor,
      DWORD* pdwRet) override;
  STDMETHOD(setHighPrioPZDAccMode)(DWORD dwMode, DWORD* pdwRet) override;
  STDMETHOD(releaseHighPrioPZDAcc)(DWORD* pdwRet) override;
  // ---- IMC_InternalSymbol ----
  STDMETHOD(getSysvarNameByAddr)(DWORD dwAddr, LPSTR* pszName, DWORD* pdwRet) override;
  STDMETHOD(getVarAddressesInScope)(LPCSTR scope, DWORD dwCount, LPCSTR* names, DWORD* pdwCount,
      ESVarAddress** ppList, DWORD* pdwRet) override;
  STDMETHOD(getSegmentLayout)(DWORD dwFlags, ESSegment segment, DWORD* pdwCount, ESSegmentLayout** ppList,
      DWORD* pdwRet) override;
  STDMETHOD(readSegment)(DWORD dwFlags, ESSegment segment, DWORD* pdwLength, BYTE** ppData, DWORD* pdwRet) override;
  STDMETHOD(writeSegment)(DWORD dwFlags, ESSegment segment, DWORD dwStart, DWORD dwSize, BYTE* pData,
      DWORD* pdwRet) override;
  STDMETHOD(setPOEOnlValByHdlList)(DWORD dwTask, DWORD dwTaskData, DWORD dwCount, VARIANT* pHdl, VARIANT values,
      DWORD* pdwRet) override;
  STDMETHOD(getPOEOnlValByHdlList)(DWORD dwTask, DWORD dwTaskData, DWORD dwCount, VARIANT* pHdl, VARIANT* pValues,
      DWORD* pdwRet) override;
  STDMETHOD(getSymbolNameForSymID)(DWORD dwSymId, LPSTR* pszName, DWORD* pdwRet) override;
  STDMETHOD(getVarAddressByName)(LPCSTR name, ESTisAddress* pAddr, DWORD* pdwRet) override;

 private:
  // A high-priority method that is not supported: the accessor (when asked for) null, the result
  // kRetSymNotSupported, S_OK; E_POINTER for a null result or accessor pointer.
  HRESULT highPrioNotSupported(const char* method, IUnknown** ppAccessor, bool needsAccessor, DWORD* pdwRet) const;
};

// The instance-level extension of symbol access; remembers the table it made standard.
class SymbolExtAccessBase : public virtual SymbolAccessBase, public IMC_SymbolExt {
 public:
  // The description masks an instance offers.
  static constexpr DWORD kInstDscMasks = 0x7FFF;

  // setStabReference with keep set; table and container are remembered on success and
  // cleared on failure.
  bool setStabReference(SyStSymbTable* table, CSymAccInterface* varCont);
  using SymbolTypeAccessBase::setStabReference;
  SyStSymbTable* getExtStab() const { return m_stab; }
  DWORD getDscMaskSet() const override { return kInstDscMasks; }

  // ---- IMC_SymbolExt ----
  STDMETHOD(getGlobalSymbHdl)(DWORD dwOption, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override;
  STDMETHOD(getGlobalSymbNames)(DWORD dwOption, DWORD* pdwCount, LPSTR** ppNames, DWORD* pdwRet) override;
  STDMETHOD(getSubSymbHdlByHdl)(VARIANT hdl, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override;
  STDMETHOD(getSubSymbHdlByName)(LPCSTR name, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override;
  STDMETHOD(getArraySubHdlByHdl)(VARIANT hdl, LONG lFirst, DWORD dwElements, DWORD* pdwCount, VARIANT** ppHdl,
      DWORD* pdwRet) override;
  STDMETHOD(getArraySubHdlByName)(LPCSTR name, LONG lFirst, DWORD dwElements, DWORD* pdwCount, VARIANT** ppHdl,
      DWORD* pdwRet) override;
  STDMETHOD(getAvailableSymbDscMasks)(DWORD* pdwMasks, DWORD* pdwRet) override;
  STDMETHOD(getDscByHdl)(DWORD dwDscOption, DWORD dwCount, VARIANT* pHdl, DWORD* pdwCount, ESSymDsc** ppDsc,
      DWORD* pdwRet) override;
  STDMETHOD(getDscByName)(DWORD dwDscOption, DWORD dwCount, LPCSTR* names, DWORD* pdwCount, ESSymDsc** ppDsc,
      DWORD* pdwRet) override;
  STDMETHOD(getHdlByName)(DWORD dwCount, LPCSTR* names, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override;
  STDMETHOD(getTypedVariantByName)(LPCSTR name, VARIANT* pValue, DWORD* pdwRet) override;
  STDMETHOD(getTypedVariantByHdl)(VARIANT hdl, VARIANT* pValue, DWORD* pdwRet) override;
  STDMETHOD(setUserCommentByHdl)(VARIANT hdl, LPCSTR comment, DWORD* pdwRet) override;
  STDMETHOD(setUserCommentByName)(LPCSTR name, LPCSTR comment, DWORD* pdwRet) override;
  STDMETHOD(setActValByName)(LPCSTR name, DWORD dwOption, VARIANT value, DWORD* pdwRet) override;
  STDMETHOD(setActValByNameListDefUnit)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values,
      DWORD* pdwRet) override;
  STDMETHOD(setActValByNameList)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD* pdwRet) override;
  STDMETHOD(setActValByNameListQ)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, VARIANT* pQualities,
      DWORD* pdwRet) override;
  STDMETHOD(getActValByName)(LPCSTR name, DWORD dwOption, VARIANT* pValue, DWORD* pdwRet) override;
  STDMETHOD(getActValByNameListDefUnit)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues,
      DWORD* pdwRet) override;
  STDMETHOD(getActValByNameList)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues,
      DWORD* pdwRet) override;
  STDMETHOD(getActValByNameListQ)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues, VARIANT* pQualities,
      DWORD* pdwRet) override;
  STDMETHOD(setActValByHdl)(VARIANT hdl, DWORD dwOption, VARIANT value, DWORD* pdwRet) override;
  STDMETHOD(setActValByHdlListDefUnit)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values,
      DWORD* pdwRet) override;
  STDMETHOD(setActValByHdlList)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD* pdwRet) override;
  STDMETHOD(getActValByHdl)(VARIANT hdl, DWORD dwOption, VARIANT* pValue, DWORD* pdwRet) override;
  STDMETHOD(getActValByHdlListDefUnit)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues,
      DWORD* pdwRet) override;
  STDMETHOD(getActValByHdlList)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues, DWORD* pdwRet) override;
  STDMETHOD(getActValByHdlListQ)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues, VARIANT* pQualities,
      DWORD* pdwRet) override;
  STDMETHOD(getEnumEntryListByHdl)(VARIANT hdl, DWORD* pdwCount, ESEnumEntry** ppList, DWORD* pdwRet) override;
  STDMETHOD(getEnumEntryListByName)(LPCSTR name, DWORD* pdwCount, ESEnumEntry** ppList, DWORD* pdwRet) override;
  STDMETHOD(getArrayBoundsByHdl)(VARIANT hdl, LONG* plLower, LONG* plUpper, DWORD* pdwRet) override;
  STDMETHOD(getArrayBoundsByName)(LPCSTR name, LONG* plLower, LONG* plUpper, DWORD* pdwRet) override;
  STDMETHOD(writeAsynchByName)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD dwClient,
      DWORD* pdwJobId, DWORD* pdwRet) override;
  STDMETHOD(writeAsynchByHdl)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD dwClient,
      DWORD* pdwJobId, DWORD* pdwRet) override;
  STDMETHOD(readAsynchByName)(DWORD dwCount, LPCSTR* names, DWORD dwOption, DWORD dwPeriod, DWORD dwClient,
      DWORD* pdwJobId, DWORD* pdwRet) override;
  STDMETHOD(readAsynchByHdl)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, DWORD dwPeriod, DWORD dwClient,
      DWORD* pdwJobId, DWORD* pdwRet) override;
  STDMETHOD(cancelAsynchService)(DWORD dwJobId, DWORD* pdwRet) override;
  STDMETHOD(getBaseTypeNames)(DWORD* pdwCount, LPSTR** ppNames) override;
  STDMETHOD(getVarScopeInfoByName)(LPCSTR scope, DWORD dwCount, LPCSTR* names, DWORD* pdwCount,
      ESVarScopeInfo** ppList, DWORD* pdwRet) override;
  STDMETHOD(setActValByNameExtErrors)(LPCSTR name, DWORD dwOption, VARIANT value, LPSTR* pszErrors, DWORD dwErrOption,
      DWORD* pdwRet) override;
  STDMETHOD(setActValByNameListExtErrors)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values,
      DWORD* pdwErrCount, LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet) override;
  STDMETHOD(setActValByNameListQExtErrors)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values,
      VARIANT* pQualities, DWORD* pdwErrCount, LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet) override;
  STDMETHOD(setActValByHdlExtErrors)(VARIANT hdl, DWORD dwOption, VARIANT value, LPSTR* pszErrors, DWORD dwErrOption,
      DWORD* pdwRet) override;
  STDMETHOD(setActValByHdlListExtErrors)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values,
      DWORD* pdwErrCount, LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet) override;
  STDMETHOD(getHdlByNameInScope)(LPCSTR context, DWORD dwCount, LPCSTR* names, DWORD* pdwCount, VARIANT** ppHdl,
      DWORD* pdwRet) override;
  STDMETHOD(getHdlInScope)(LPCSTR context, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override;
  STDMETHOD(getStringLengthByName)(LPCSTR name, DWORD* pdwLength, DWORD* pdwRet) override;
  STDMETHOD(getStringLengthByHdl)(VARIANT hdl, DWORD* pdwLength, DWORD* pdwRet) override;
  STDMETHOD(checkHandleForAttr)(VARIANT hdl, DWORD attTrue, DWORD attFalse, DWORD attTO1True, DWORD attTO1False,
      DWORD attTO2True, DWORD attTO2False, DWORD grtGroupSet, DWORD dwAttrMask, BOOL* pbResult, DWORD* pdwRet) override;
  STDMETHOD(getLongDescByAttr)(DWORD dwDscMask, DWORD attTrue, DWORD attFalse, DWORD attTO1True, DWORD attTO1False,
      DWORD attTO2True, DWORD attTO2False, DWORD grtGroupSet, DWORD dwAttrMask, DWORD* pdwCount, ESSymDsc** ppDsc,
      DWORD* pdwRet) override;
  STDMETHOD(getHandleByAttr)(DWORD attTrue, DWORD attFalse, DWORD attTO1True, DWORD attTO1False, DWORD attTO2True,
      DWORD attTO2False, DWORD grtGroupSet, DWORD dwAttrMask, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override;
  STDMETHOD(getBitEntryListByID)(VARIANT hdl, DWORD* pdwCount, ESBitEntry** ppList, DWORD* pdwRet) override;
  STDMETHOD(getBitEntryListByName)(LPCSTR name, DWORD* pdwCount, ESBitEntry** ppList, DWORD* pdwRet) override;
  STDMETHOD(getBitFieldDsc)(VARIANT hdl, VARIANT* pClearValue, VARIANT* pSetValue, DWORD* pdwRet) override;
  STDMETHOD(getUsedBitEntryListByHdl)(VARIANT hdl, DWORD* pdwCount, ESBitEntry** ppList, DWORD* pdwRet) override;
  STDMETHOD(getUsedBitEntryListByName)(LPCSTR name, DWORD* pdwCount, ESBitEntry** ppList, DWORD* pdwRet) override;
  STDMETHOD(getAddrByName)(LPCSTR name, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr, DWORD* pdwWords,
      DWORD** ppWords, DWORD* pdwRet) override;
  STDMETHOD(getAddrByHdl)(VARIANT hdl, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr, DWORD* pdwWords,
      DWORD** ppWords, DWORD* pdwRet) override;
  STDMETHOD(setActValByAddr)(ESBubAddr* pAddr, DWORD dwMode, VARIANT value, DWORD* pdwRet) override;
  STDMETHOD(getActValByAddr)(ESBubAddr* pAddr, DWORD dwWords, DWORD* pWords, DWORD dwMode, VARIANT* pValue,
      DWORD* pdwRet) override;
  STDMETHOD(getTypeHdlByHdl)(VARIANT hdl, VARIANT* pTypeHdl, DWORD* pdwRet) override;

 private:
  SyStSymbTable* m_stab = nullptr;
  CSymAccInterface* m_stabVarCont = nullptr;
};
