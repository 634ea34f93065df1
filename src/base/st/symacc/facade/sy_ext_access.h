// SymbolExtAccessBase: the instance facade every instance class derives from. It adds the host's
// IMC_SymbolExt to SymbolAccessBase (sy_inst_access.h): IMC_Symbol's methods and five repeated
// methods passed on unchanged, selection and checks of variables by their attribute words, the
// extreme values of bit fields, and the completion of every description with the container's
// standard value, limits, unit and description data. It remembers the standard table and its
// variable container that the instance frame makes standard.
//
// The own methods test their pointers without zeroing them, answer a refused object state with
// 0xBE04000E and perform the state action only after success.
//
// Thread rules: no lock; the apartment of the COM class serialises the calls.
#pragma once

#include "base/st/stsymtab/st_constval.h"
#include "base/st/symacc/facade/sy_inst_access.h"
#include "base/st/symacc/facade/sy_symbol_methods.h"
#include "hostif/symbol_access.h"
#include "platform/types.h"

class SymbolExtAccessBase : public virtual SymbolAccessBase, public IMC_SymbolExt {
 public:
  // The description masks an instance offers.
  static constexpr DWORD kInstDscMasks = 0x7FFF;
  // The attribute word's bit of a variable with named bits.
  static constexpr DWORD kAttrNamedBits = 0x10000000;
  // The object state refused an own method (component 0x04).
  static constexpr DWORD kRetExtState = 0xBE04000E;

  SymbolExtAccessBase() = default;
  ~SymbolExtAccessBase() override = default;

  // setStabReference preserving the table; table and container are remembered on success and
  // cleared on failure.
  bool setStabReference(SyStSymbTable* table, CSymAccInterface* varCont);
  using SymbolTypeAccessBase::setStabReference;
  SyStSymbTable* getExtStab() const { return m_stab; }
  DWORD getDscMaskSet() const override { return kInstDscMasks; }
  // Completes the description of a variable of the standard table from its container.
  DWORD fillInAttributes(DWORD mask, OperandEntry& entry, CSySymbolDescr& dsc) override;
  // Standard value, limits, named bits, unit and description data of the variable at the
  // address, by mask bit: 0, 30 (partly filled) or 0xFFFF without table or container.
  DWORD completeDscLimits(DWORD mask, DWORD address, CSySymbolDescr& dsc);

  // ---- IMC_SymbolExt: IMC_Symbol's methods once more (passed on unchanged), then its own ----
  SY_IMC_SYMBOL_METHODS(SY_DECLARE_SYMBOL_METHOD)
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
  // The handle's operand and table; the decoding's code.
  DWORD decodeHandle(const VARIANT& handle, OperandEntryAuto& entry, SyStSymbTable*& table);
  // The bit-entry lists of the variable a handle or a name of the standard table gives, and of
  // the variable at an address; used keeps the bits within the variable's width.
  HRESULT bitEntriesOfHandle(TraceCtx& ctx, const VARIANT& hdl, bool used, DWORD* pdwCount, ESBitEntry** ppList,
                             DWORD* pdwRet);
  HRESULT bitEntriesOfName(TraceCtx& ctx, const char* name, bool used, DWORD* pdwCount, ESBitEntry** ppList,
                           DWORD* pdwRet);
  HRESULT bitEntriesOfAddress(TraceCtx& ctx, LONG address, bool used, DWORD* pdwCount, ESBitEntry** ppList,
                              DWORD* pdwRet);
  // The own methods' state test: false (result 0xBE04000E, traced) when refused.
  bool extStateAllows(TraceCtx& ctx, DWORD* pdwRet);
  // Whether a variable of the address range passes the attribute filter.
  bool rangePassesAttr(LONG first, LONG last, const DWORD (&filters)[7], DWORD control);
  // One value of the container into the VARIANT: 0 or the conversion's code.
  DWORD constToVariant(const StConstantVal* value, VARIANT& out) const;

  SyStSymbTable* m_stab = nullptr;
  CSymAccInterface* m_stabVarCont = nullptr;
};
