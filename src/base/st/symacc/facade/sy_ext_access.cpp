/*
 * Answers attribute searches, description requests and bit-field questions about the variables of
 * the standard table. setStabReference() has to succeed first: it stores the table and its
 * variable container, which the later work depends on. A public call runs inside comFrame(), where
 * the object's state is checked, a handle or name becomes an address, the container is asked about
 * it, and the answer is converted into memory the host receives. Refusals and lookup codes go to
 * *pdwRet with S_OK, while a missing container ends in E_FAIL or a failure code.
 */
#include "base/st/symacc/facade/sy_ext_access.h"

#include <algorithm>
#include <list>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "base/st/symacc/engine/sy_taskmem_list.h"
#include "base/st/symacc/conv/sy_variant_convert.h"
#include "co/trace/trace.h"
#include "platform/combstr.h"
#include "platform/variant.h"

// The method frame takes the holder the facade keeps, not a cross cast per call.
static_assert(com_frame_detail::KeepsContextHolder<SymbolExtAccessBase>);

namespace {

constexpr const char* kExtSource = "base/st/symacc/syextbas";
constexpr DWORD kDscPartly = 30;
// Description mask bits the container completes.
constexpr DWORD kMaskStdValue = 0x40;
constexpr DWORD kMaskMinimum = 0x80;
constexpr DWORD kMaskMaximum = 0x100;
constexpr DWORD kMaskNamedBits = 0x20;
constexpr DWORD kMaskUnit = 0x200;
constexpr DWORD kMaskData1 = 0x400;
constexpr DWORD kMaskData2 = 0x800;
constexpr DWORD kMaskData3 = 0x1000;
constexpr DWORD kMaskData16 = 0x2000;
constexpr DWORD kMaskData8 = 0x4000;
constexpr DWORD kMaskData = kMaskData1 | kMaskData2 | kMaskData3 | kMaskData16 | kMaskData8;
constexpr LONG kNoUnit = -1;
constexpr LONG kNoText = -1;
// The used-bits value of a bit field cannot be read.
constexpr DWORD kRetBitsUnreadable = 0xBE040026;

// The own methods' frame: pointers tested, not zeroed; no gate (the state test is the work's).
ComFrame<> extFrame(const char* function, DWORD* result, std::initializer_list<ComOut> outputs) {
  // Because the frame zeroes nothing, each method's work has to write its outputs itself; on a
  // path that does not, the caller's old value stays.
  ComFrame<> frame{.function = function, .result = result, .source = kExtSource, .zero = ComZero::None};
  frame.takeSlots(outputs);
  return frame;
}

// Keeps the bits the variable's width holds (those set in its all-ones value); a variable that
// is no bit string keeps none. False (result 0xBE040026) when that value cannot be read.
bool keepUsedBits(TraceCtx& ctx, CSymAccInterface& varCont, LONG address, std::list<BitEntryText>& bits,
                  DWORD* pdwRet) {
  constexpr unsigned kBitsInMask = 32;
  // Starting from 0 is what makes a variable without an all-ones value lose all its bits.
  ULONG mask = 0;
  if (const StConstantValPtr allSet = varCont.getAllOnesVal(address)) {
    if (!allSet->getUnsignedValue(mask)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "GetULongVal failed");
      *pdwRet = kRetBitsUnreadable;
      return false;
    }
  }
  bits.remove_if([&](const BitEntryText& bit) {
    // With an all-ones value of 0xFF, bit 3 tests 0x8 and stays, bit 9 tests 0x200 and goes. The
    // remainder keeps the shift below 32, as shifting a 32-bit value by its width or more is
    // undefined.
    return (mask & (1u << (static_cast<unsigned>(bit.bit) % kBitsInMask))) == 0;
  });
  return true;
}

// The text of the ID as a BSTR; an empty one (traced) when there is none.
BSTR bitText(TraceCtx& ctx, CSymAccInterface& varCont, LONG textId, const char* missing) {
  const String text = textId == kNoText ? String() : varCont.loadResString(textId);
  if (text.empty()) traceAt(ctx, TRACE_ERROR, __LINE__, "%s", missing);
  // Detach() gives up the string, so the temporary does not free it and the receiver has to.
  return CComBSTR(text.chars()).Detach();
}

}  // namespace

bool SymbolExtAccessBase::setStabReference(SyStSymbTable* table, CSymAccInterface* varCont) {
  // The two pointers are set or cleared together, so after a failed call the null tests elsewhere
  // refuse to work with a stale container.
  const bool ok = SymbolTypeAccessBase::setStabReference(table, varCont, true);
  m_stab = ok ? table : nullptr;
  m_stabVarCont = ok ? varCont : nullptr;
  return ok;
}

DWORD SymbolExtAccessBase::decodeHandle(const VARIANT& handle, OperandEntryAuto& entry, SyStSymbTable*& table) {
  SySymbHdl decoded(handle, this, false);
  entry = decoded.takeOperand(false);
  entry.setStabNo(decoded.getStabNo());
  // Without an operand, table stays null, so callers can treat a null table as an unusable handle.
  // The status is returned as it is, and callers weigh it themselves.
  table = entry.getOperand() != nullptr ? getStab(decoded.getStabNo()) : nullptr;
  return decoded.getStatus();
}

bool SymbolExtAccessBase::extStateAllows(TraceCtx& ctx, DWORD* pdwRet) {
  if (canDoSymAction(kActionUse)) return true;
  *pdwRet = kRetExtState;
  traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
  return false;
}

bool SymbolExtAccessBase::rangePassesAttr(LONG first, LONG last, const DWORD (&filters)[7], DWORD control) {
  std::list<LONG> addresses;
  // Needs m_stabVarCont, which the caller has tested. The search covers the whole container, and
  // one hit inside the range is enough: for 100 to 103, a found address 103 passes and 104 does
  // not.
  m_stabVarCont->findVarAddrByAttr(filters, addresses, control);
  return std::any_of(addresses.begin(), addresses.end(), [&](LONG a) { return a >= first && a <= last; });
}

DWORD SymbolExtAccessBase::constToVariant(const StConstantVal* value, VARIANT& out) const {
  return SyVariantConvert::constVal2Variant(out, false, value, getDecodeContext());
}

// ---- descriptions ----

DWORD SymbolExtAccessBase::fillInAttributes(DWORD mask, OperandEntry& entry, CSySymbolDescr& dsc) {
  if (entry.getStabNo() != kStandardStab) return 0;
  DWORD address = 0;
  const DWORD code = getSymbolAddr(entry, address);
  // A symbol that is no system variable is left as it is and reported as 0; other lookup codes go
  // back to the caller. Both codes pass through syShortCode() so that they are compared in the
  // same form.
  if (code != 0) return syShortCode(code) == syShortCode(kSyRetNoSysVar) ? 0 : code;
  return completeDscLimits(mask, address, dsc);
}

DWORD SymbolExtAccessBase::completeDscLimits(DWORD mask, DWORD address, CSySymbolDescr& dsc) {
  if (getStab(kStandardStab) == nullptr || m_stabVarCont == nullptr) return kSyRetNoOperand;
  const LONG adr = static_cast<LONG>(address);
  if ((mask & kMaskStdValue) != 0) {
    // Cleared first, so a variable without a standard value ends with an empty one. The minimum
    // and maximum below are not cleared and keep their content when the container has none.
    VariantClear(&dsc.m_value1);
    if (const StConstantValPtr value = m_stabVarCont->getStdVal(adr)) constToVariant(value.get(), dsc.m_value1);
  }
  if ((mask & kMaskMinimum) != 0)
    if (const StConstantValPtr value = m_stabVarCont->getMinVal(adr)) constToVariant(value.get(), dsc.m_value2);
  if ((mask & kMaskMaximum) != 0)
    if (const StConstantValPtr value = m_stabVarCont->getMaxVal(adr)) constToVariant(value.get(), dsc.m_value3);
  if ((mask & kMaskNamedBits) != 0 && m_stabVarCont->isBitField(adr)) dsc.m_attributes |= kAttrNamedBits;
  DWORD result = 0;
  const LONG unit = m_stabVarCont->getVarUnitEntry(adr);
  DWORD record[4] = {};
  const bool hasRecord = m_stabVarCont->getVarDscRecord(adr, record);
  if ((mask & kMaskUnit) != 0) {
    // Without a unit m_ids[0] keeps its old value, and the data part below is still handled;
    // result carries the partial code to the end.
    if (unit == kNoUnit)
      result = kDscPartly;
    else
      dsc.m_ids[0] = unit;
  }
  if ((mask & kMaskData) == 0) return result;
  // Without a record all data fields are zeroed, even those the mask did not ask for; only the
  // high byte of m_field2 is kept.
  if (!hasRecord) {
    dsc.m_ids[1] = dsc.m_ids[2] = dsc.m_ids[3] = 0;
    dsc.m_field1 = 0;
    dsc.m_field2 &= 0xFF00;
    return kDscPartly;
  }
  if ((mask & kMaskData1) != 0) dsc.m_ids[1] = static_cast<LONG>(record[0]);
  if ((mask & kMaskData2) != 0) dsc.m_ids[2] = static_cast<LONG>(record[1]);
  if ((mask & kMaskData3) != 0) dsc.m_ids[3] = static_cast<LONG>(record[2]);
  // The fourth word is packed: its low 16 bits go to m_field1, the next 8 into the low byte of
  // m_field2. With 0x00051234 and m_field2 at 0x0A00 that gives 0x1234 and 0x0A05.
  if ((mask & kMaskData16) != 0) dsc.m_field1 = static_cast<WORD>(record[3] & 0xFFFF);
  if ((mask & kMaskData8) != 0) dsc.m_field2 = static_cast<WORD>((dsc.m_field2 & 0xFF00) | ((record[3] >> 16) & 0xFF));
  return result;
}

// ---- IMC_SymbolExt: own methods ----

STDMETHODIMP SymbolExtAccessBase::checkHandleForAttr(VARIANT hdl, DWORD attTrue, DWORD attFalse, DWORD attTO1True,
                                                     DWORD attTO1False, DWORD attTO2True, DWORD attTO2False,
                                                     DWORD grtGroupSet, DWORD dwAttrMask, BOOL* pbResult,
                                                     DWORD* pdwRet) {
  return comFrame(this, extFrame("SymbolExtAccessBase::checkHandleForAttr", pdwRet, {pbResult}), [&](TraceCtx& ctx) {
    OperandEntryAuto entry;
    SyStSymbTable* table = nullptr;
    const DWORD code = decodeHandle(hdl, entry, table);
    // The handle is decoded first, but a refused state takes precedence over the decode status.
    if (!extStateAllows(ctx, pdwRet)) return S_OK;
    LONG first = 0, last = 0;
    // The order of the branches decides the code: a readable handle of another table gives
    // kSyRetNoSysVar, and after that one without operand or table gives kSyRetWrongSession.
    // *pbResult is written only in the branch for a failed range and in the last one, so *pdwRet
    // has to be read first.
    if (code == 0 && entry.getStabNo() != kStandardStab) {
      *pdwRet = kSyRetNoSysVar;
    } else if (entry.getOperand() == nullptr || table == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid handle");
      *pdwRet = kSyRetWrongSession;
    } else if (!table->getAddressRange(entry.getOperand(), first, last)) {
      *pbResult = FALSE;
      *pdwRet = kSyRetNameNotFound;
    } else if (m_stabVarCont == nullptr) {
      *pdwRet = kSyRetFailed;
    } else {
      const DWORD filters[7] = {attTrue, attFalse, attTO1True, attTO1False, attTO2True, attTO2False, grtGroupSet};
      *pbResult = rangePassesAttr(first, last, filters, dwAttrMask) ? TRUE : FALSE;
      doSymAction(kActionUse);
      *pdwRet = 0;
    }
    return S_OK;
  });
}

STDMETHODIMP SymbolExtAccessBase::getHandleByAttr(DWORD attTrue, DWORD attFalse, DWORD attTO1True, DWORD attTO1False,
                                                  DWORD attTO2True, DWORD attTO2False, DWORD grtGroupSet,
                                                  DWORD dwAttrMask, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) {
  return comFrame(this, extFrame("SymbolExtAccessBase::getHandleByAttr", pdwRet, {pdwCount, ppHdl}),
                  [&](TraceCtx& ctx) -> HRESULT {
    SyStSymbTable* table = getStab(kStandardStab);
    if (table == nullptr || m_stabVarCont == nullptr || m_stab == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "baseptr invalid");
      return E_FAIL;
    }
    if (!extStateAllows(ctx, pdwRet)) return S_OK;
    const DWORD filters[7] = {attTrue, attFalse, attTO1True, attTO1False, attTO2True, attTO2False, grtGroupSet};
    std::list<LONG> addresses;
    // The returned number sizes the array below, and the loop stops at whichever ends first, the
    // list or that number, so it never writes more than count handles.
    const DWORD count = static_cast<DWORD>(m_stabVarCont->findVarAddrByAttr(filters, addresses, dwAttrMask));
    *pdwCount = count;
    *ppHdl = static_cast<VARIANT*>(CoTaskMemAlloc(count * sizeof(VARIANT)));
    // An allocation of zero bytes may give null, which is no failure when nothing was found.
    if (*ppHdl == nullptr && count != 0) return E_OUTOFMEMORY;
    DWORD written = 0;
    for (auto it = addresses.begin(); it != addresses.end() && written < count; ++it) {
      StASMOperandPtr operand = table->getSysVarOperandByAddr(static_cast<DWORD>(*it), StSymbEntryID::invalid);
      if (!operand) traceAt(ctx, TRACE_ERROR, __LINE__, "no operand found for ADR(0x%08X)", *it);
      // The handle is built from the raw pointer, so operand has to live until makeVariant() is
      // done.
      const SySymbHdl handle(OperandEntry(operand.get(), kStandardStab), this);
      // The count is cut back to the handles already made, for example 2 when the third fails, so
      // the caller gets a usable front part together with the error code.
      if (!handle.makeVariant((*ppHdl)[written])) {
        *pdwRet = kSyRetNoSysVar;
        *pdwCount = written;
        return S_OK;
      }
      ++written;
    }
    doSymAction(kActionUse);
    return S_OK;
  });
}

STDMETHODIMP SymbolExtAccessBase::getLongDescByAttr(DWORD dwDscMask, DWORD attTrue, DWORD attFalse, DWORD attTO1True,
                                                    DWORD attTO1False, DWORD attTO2True, DWORD attTO2False,
                                                    DWORD grtGroupSet, DWORD dwAttrMask, DWORD* pdwCount,
                                                    ESSymDsc** ppDsc, DWORD* pdwRet) {
  return comFrame(this, extFrame("SymbolExtAccessBase::getLongDescByAttr", pdwRet, {pdwCount, ppDsc}),
                  [&](TraceCtx& ctx) {
    *pdwRet = 0;
    SyReceivedHandles handles;
    // getHandleByAttr() does not set *pdwRet when it succeeds, so the zero stored above is what
    // the test below relies on.
    const HRESULT hr = guardCall(ctx, E_FAIL, [&] {
      return getHandleByAttr(attTrue, attFalse, attTO1True, attTO1False, attTO2True, attTO2False, grtGroupSet,
                             dwAttrMask, handles.count(), handles.array(), pdwRet);
    });
    if (FAILED(hr) || *pdwRet != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling getHandleByAttr hr = 0x%X, ret=0x%X",
              static_cast<unsigned>(hr), *pdwRet);
      // A failed call without a code of its own gets a general one. hr is returned as it is, so it
      // may be S_OK with a code set.
      if (*pdwRet == 0) *pdwRet = kSyRetNoOperand;
      return hr;
    }
    // The qualified name calls the base version directly, whatever a derived class overrides.
    return SymbolAccessBase::getDscByHdl(dwDscMask, handles.size(), handles.data(), pdwCount, ppDsc, pdwRet);
  });
}

STDMETHODIMP SymbolExtAccessBase::getBitFieldDsc(VARIANT hdl, VARIANT* pClearValue, VARIANT* pSetValue,
                                                 DWORD* pdwRet) {
  return comFrame(this, extFrame("SymbolExtAccessBase::getBitFieldDsc", pdwRet, {pClearValue, pSetValue}),
                  [&](TraceCtx& ctx) -> HRESULT {
    if (getStab(kStandardStab) == nullptr || m_stabVarCont == nullptr || m_stab == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "m_pVarCont invalid");
      return E_FAIL;
    }
    if (!extStateAllows(ctx, pdwRet)) return S_OK;
    OperandEntryAuto entry;
    SyStSymbTable* table = nullptr;
    *pdwRet = decodeHandle(hdl, entry, table);
    if (*pdwRet != 0) return S_OK;
    // m_stabVarCont was set together with the standard table, so an address from another table
    // must not be looked up in it.
    if (entry.getStabNo() != kStandardStab) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid stab index");
      *pdwRet = kSyRetNoSysVar;
      return S_OK;
    }
    if (table == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "pActStab is invalid");
      *pdwRet = kSyRetFailed;
      return S_OK;
    }
    const LONG address = table->getOperandAddress(entry.getOperand());
    const StConstantValPtr clear = m_stabVarCont->getZeroVal(address);
    const StConstantValPtr set = m_stabVarCont->getAllOnesVal(address);
    if (!clear || !set) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "BitFieldDsc not found");
      *pdwRet = kSyRetFailed;
      return S_OK;
    }
    DWORD code = constToVariant(clear.get(), *pClearValue);
    // The set value is converted only after the clear value succeeded. If it fails, *pClearValue
    // is already filled, so the code in *pdwRet is what counts.
    if (code == 0) code = constToVariant(set.get(), *pSetValue);
    if (code != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error constVal2Variant handling");
      *pdwRet = syWidened(code);
    }
    doSymAction(kActionUse);
    return S_OK;
  });
}

STDMETHODIMP SymbolExtAccessBase::getBitEntryListByID(VARIANT hdl, DWORD* pdwCount, ESBitEntry** ppList,
                                                      DWORD* pdwRet) {
  // The false asks for all named bits; the used variants pass true to drop those outside the
  // variable's width.
  return comFrame(this, extFrame("SymbolExtAccessBase::getBitEntryListByID", pdwRet, {pdwCount, ppList}),
                  [&](TraceCtx& ctx) { return bitEntriesOfHandle(ctx, hdl, false, pdwCount, ppList, pdwRet); });
}

STDMETHODIMP SymbolExtAccessBase::getBitEntryListByName(LPCSTR name, DWORD* pdwCount, ESBitEntry** ppList,
                                                        DWORD* pdwRet) {
  return comFrame(this, extFrame("SymbolExtAccessBase::getBitEntryListByName", pdwRet, {pdwCount, ppList}),
                  [&](TraceCtx& ctx) { return bitEntriesOfName(ctx, name, false, pdwCount, ppList, pdwRet); });
}

STDMETHODIMP SymbolExtAccessBase::getUsedBitEntryListByHdl(VARIANT hdl, DWORD* pdwCount, ESBitEntry** ppList,
                                                           DWORD* pdwRet) {
  return comFrame(this, extFrame("SymbolExtAccessBase::getUsedBitEntryListByHdl", pdwRet, {pdwCount, ppList}),
                  [&](TraceCtx& ctx) { return bitEntriesOfHandle(ctx, hdl, true, pdwCount, ppList, pdwRet); });
}

// Traced under the handle form's name, as the system has always traced it.
STDMETHODIMP SymbolExtAccessBase::getUsedBitEntryListByName(LPCSTR name, DWORD* pdwCount, ESBitEntry** ppList,
                                                            DWORD* pdwRet) {
  return comFrame(this, extFrame("SymbolExtAccessBase::getUsedBitEntryListByHdl", pdwRet, {pdwCount, ppList}),
                  [&](TraceCtx& ctx) { return bitEntriesOfName(ctx, name, true, pdwCount, ppList, pdwRet); });
}

// ---- bit entries ----

HRESULT SymbolExtAccessBase::bitEntriesOfHandle(TraceCtx& ctx, const VARIANT& hdl, bool used, DWORD* pdwCount,
                                                ESBitEntry** ppList, DWORD* pdwRet) {
  OperandEntryAuto entry;
  SyStSymbTable* table = nullptr;
  const DWORD code = decodeHandle(hdl, entry, table);
  if (!extStateAllows(ctx, pdwRet)) return S_OK;
  *pdwRet = code;
  if (code != 0 || table == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid handle");
    // A status of 0 with no table still needs an error code, hence kSyRetFailed.
    if (*pdwRet == 0) *pdwRet = kSyRetFailed;
    return S_OK;
  }
  const LONG address = table->getOperandAddress(entry.getOperand());
  return bitEntriesOfAddress(ctx, address, used, pdwCount, ppList, pdwRet);
}

HRESULT SymbolExtAccessBase::bitEntriesOfName(TraceCtx& ctx, const char* name, bool used, DWORD* pdwCount,
                                              ESBitEntry** ppList, DWORD* pdwRet) {
  if (!extStateAllows(ctx, pdwRet)) return S_OK;
  DWORD address = 0;
  LONG stabNo = -1;
  *pdwRet = getSysVarAddrByName(name, address, stabNo, false);
  // A name found in another table can come back with code 0 although it is no standard variable;
  // that case is turned into kSyRetNoSysVar.
  if (*pdwRet != 0 || stabNo != kStandardStab) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid name");
    if (*pdwRet == 0) *pdwRet = kSyRetNoSysVar;
    return S_OK;
  }
  return bitEntriesOfAddress(ctx, static_cast<LONG>(address), used, pdwCount, ppList, pdwRet);
}

HRESULT SymbolExtAccessBase::bitEntriesOfAddress(TraceCtx& ctx, LONG address, bool used, DWORD* pdwCount,
                                                 ESBitEntry** ppList, DWORD* pdwRet) {
  if (getStab(kStandardStab) == nullptr || m_stabVarCont == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "m_pVarCont invalid");
    return E_FAIL;
  }
  std::list<BitEntryText> bits;
  m_stabVarCont->getBitEntries(address, bits);
  if (used && !keepUsedBits(ctx, *m_stabVarCont, address, bits, pdwRet)) return S_OK;
  SyTaskMemBitEntries list(bits.size());
  // An empty list is a valid answer with count 0, so only a missing array for existing entries is
  // an error.
  if (!list && !bits.empty()) return E_OUTOFMEMORY;
  // The array is filled in list order and released to the caller only after the last entry, so a
  // half-filled one is not handed out.
  size_t i = 0;
  for (const BitEntryText& bit : bits) {
    ESBitEntry& out = list[i++];
    out.bit = bit.bit;
    out.unsetText = bitText(ctx, *m_stabVarCont, bit.unsetText, "UnsetTxt not found");
    out.setText = bitText(ctx, *m_stabVarCont, bit.setText, "SetTxt not found");
    out.comment = bitText(ctx, *m_stabVarCont, bit.comment, "Comment not found");
  }
  *pdwCount = static_cast<DWORD>(bits.size());
  *ppList = list.release();
  doSymAction(kActionUse);
  return S_OK;
}
