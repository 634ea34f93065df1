// The symbol descriptions of CBoConfig: one ESSymDsc per configuration handle or name, with the
// fields the description mask asks for (name, type name, comment, data type and class, access,
// initial value, limits, unit, and on request the online flags).
#include <cstring>
#include <memory>

#include "base/st/stsymtab/st_entry.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "bo/bf/bf_boot_fkt_typ_cont.h"
#include "bo/bf/bf_symb_table.h"
#include "bo/bf/bf_variant_convert.h"
#include "bo/bfcfg/bo_config.h"
#include "bo/boframe/var_ext_key.h"
#include "hostif/symbol.h"
#include "platform/taskmem.h"

namespace {

// Bits of the description mask.
constexpr DWORD kDscName = 0x001;
constexpr DWORD kDscTypeName = 0x002;
constexpr DWORD kDscComment = 0x004;
constexpr DWORD kDscDataType = 0x008 | 0x010;
constexpr DWORD kDscAccess = 0x020;
constexpr DWORD kDscInitValue = 0x040;
constexpr DWORD kDscMinimum = 0x080;
constexpr DWORD kDscMaximum = 0x100;
constexpr DWORD kDscUnit = 0x200;
constexpr DWORD kDscOnlineFlags = 0x800;
// Online flags of the attribute word.
constexpr DWORD kOnlineWritable = 0x40;
constexpr DWORD kOnlineWritableAWR = 0x20;
constexpr LONG kAccessAWR = 2;
constexpr const char* kNoName = "???";

bool isListItemCode(DWORD code) { return (code & 0xFFFF) == (CFG_RET_LIST_ITEM & 0xFFFF); }

// Frees the texts and values of count records and the array.
void freeDscArray(ESSymDsc* dscs, DWORD count) {
  if (dscs == nullptr) return;
  for (DWORD i = 0; i < count; ++i) {
    CoTaskMemFree(dscs[i].name);
    CoTaskMemFree(dscs[i].typeName);
    CoTaskMemFree(dscs[i].comment);
    VariantClear(&dscs[i].value1);
    VariantClear(&dscs[i].value2);
    VariantClear(&dscs[i].value3);
  }
  CoTaskMemFree(dscs);
}

// A CoTaskMem array of description records, zeroed with empty values; freed unless released.
class DscArray {
 public:
  explicit DscArray(DWORD count) : m_count(count) {
    if (count == 0) return;
    m_dscs = static_cast<ESSymDsc*>(CoTaskMemAlloc(count * sizeof(ESSymDsc)));
    if (m_dscs == nullptr) return;
    std::memset(static_cast<void*>(m_dscs), 0, count * sizeof(ESSymDsc));
    for (DWORD i = 0; i < count; ++i) {
      VariantInit(&m_dscs[i].value1);
      VariantInit(&m_dscs[i].value2);
      VariantInit(&m_dscs[i].value3);
    }
  }
  ~DscArray() { freeDscArray(m_dscs, m_count); }
  DscArray(const DscArray&) = delete;
  DscArray& operator=(const DscArray&) = delete;

  bool allocated() const { return m_count == 0 || m_dscs != nullptr; }
  ESSymDsc& operator[](DWORD i) { return m_dscs[i]; }
  // Keeps the first count records (all of them filled or empty): false when the smaller block
  // cannot be had.
  bool shrink(DWORD count) {
    if (count >= m_count) return true;
    if (count == 0) {
      freeDscArray(m_dscs, m_count);
      m_dscs = nullptr;
      m_count = 0;
      return true;
    }
    auto* smaller = static_cast<ESSymDsc*>(CoTaskMemRealloc(m_dscs, count * sizeof(ESSymDsc)));
    if (smaller == nullptr) return false;
    m_dscs = smaller;
    m_count = count;
    return true;
  }
  void handOut(DWORD* pdwCount, ESSymDsc** ppDsc) {
    *pdwCount = m_count;
    *ppDsc = m_dscs;
    m_dscs = nullptr;
    m_count = 0;
  }

 private:
  DWORD m_count;
  ESSymDsc* m_dscs = nullptr;
};

// The name a description shows: the part of the operand's path after its last dot.
String shortName(const String& path, const String* symbolName) {
  const char* text = path.chars();
  const char* dot = std::strrchr(text, '.');
  if (dot != nullptr) return String(dot + 1);
  return symbolName != nullptr ? *symbolName : String(kNoName);
}

bool isArrayOf(const CBfSymbTable& symbols, StTypeID type) {
  LONG lower = 0;
  LONG upper = 0;
  return !symbols.isStringType(type) && symbols.getArrayBounds(type, lower, upper);
}

}  // namespace

// Fills dsc for one handle. False when a hard failure ends the list (result 0xBE0CFFFF); a
// missing piece sets 0xBE0C001E and goes on.
bool CBoConfig::describeHandle(TraceCtx& ctx, const CBfSymbTable& symbols, DWORD mask, DWORD index,
                               const CfgHdl& hdl, CSySymbolDescr& dsc, DWORD* pdwRet) {
  StASMBfOperandPtr op = cfgHdlToOperand(hdl);
  if (!op) {
    // An invalid place names no symbol: its description stays empty.
    traceAt(ctx, TRACE_WARNING, __LINE__, "invalid handle on index %i", static_cast<int>(index));
    *pdwRet = CFG_RET_LIST_ITEM;
    if ((mask & kDscName) != 0) dsc.m_name = kNoName;
    return true;
  }
  if ((mask & kDscName) != 0) {
    const String* symbolName = symbols.getEntryName(StSymbEntryID{hdl.varSID});
    if (symbolName == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "name not found for SID(%i)", static_cast<int>(hdl.varSID));
      *pdwRet = CFG_RET_LIST_ITEM;
    }
    dsc.m_name = shortName(symbols.getOperandContents(*op), symbolName);
  }
  if ((mask & kDscTypeName) != 0 && !describeTypeName(symbols, *op, dsc)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "typname not found for SID(%i)", static_cast<int>(hdl.typeNameSID));
    *pdwRet = CFG_RET_INTERNAL;
    return false;
  }
  if ((mask & kDscComment) != 0 && !describeComment(ctx, symbols, hdl, *op, dsc)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "typname not found for SID(%i)", static_cast<int>(hdl.typeNameSID));
    *pdwRet = CFG_RET_INTERNAL;
    return false;
  }
  if ((mask & kDscDataType) != 0) describeDataType(symbols, hdl, *op, dsc);
  if ((mask & kDscAccess) != 0) {
    const StSyBaseSymbEntry* entry = symbols.findEntry(op->getEntryID());
    dsc.m_attributes |= cfgAccessBits(entry != nullptr && entry->isReadable(), entry != nullptr && entry->isWritable());
  }
  if ((mask & kDscOnlineFlags) != 0) {
    const LONG access = m_pBfInstCont->getAccess(*op);
    if (access != 0) dsc.m_attributes |= kOnlineWritable;
    if (access == kAccessAWR) dsc.m_attributes |= kOnlineWritableAWR;
  }
  return describeValues(ctx, symbols, mask, *op, dsc, pdwRet);
}

// The name of the operand's user type, or of its elementary type.
bool CBoConfig::describeTypeName(const CBfSymbTable& symbols, const StASMBfOperand& op, CSySymbolDescr& dsc) const {
  if (op.getTypeRef().isValid()) {
    const String* name = symbols.getEntryName(op.getTypeRef());
    if (name == nullptr) return false;
    dsc.m_typeName = *name;
    return true;
  }
  const String name = symbols.getTypeName(op.getTypeID());
  if (name.chars()[0] == '\0') return false;
  dsc.m_typeName = name;
  return true;
}

// The comment: for a user-type member the text of "<boot-function type>.<type>", for a
// variable the text numbered by its actual value. False when a user type has no name.
bool CBoConfig::describeComment(TraceCtx& ctx, const CBfSymbTable& symbols, const CfgHdl& hdl,
                                const StASMBfOperand& op, CSySymbolDescr& dsc) const {
  const LONG kind = symbols.getEntryKind(op.getEntryID());
  if (kind == ST_KIND_USERTYPE) {
    String key;
    if (!enumCommentKey(symbols, hdl, key)) return false;
    if (!m_pBfInstCont->getBfText(key, dsc.m_comment)) traceAt(ctx, TRACE_NOTE, __LINE__, "no comment for %s", key.chars());
    return true;
  }
  if (kind != ST_KIND_TASKVAR || op.getActVal() == nullptr) return true;
  LONG number = 0;
  ULONG unsignedNumber = 0;
  if (!op.getActVal()->getIntValue(number) && op.getActVal()->getUnsignedValue(unsignedNumber))
    number = static_cast<LONG>(unsignedNumber);
  CBfBootFktTypCont* types = m_pBfInstCont->types();
  if (types == nullptr || !types->getBfText(VarExtKey(number, kAllConfigurations), dsc.m_comment))
    traceAt(ctx, TRACE_NOTE, __LINE__, "no comment for ADR(0x%08X)", static_cast<unsigned>(number));
  return true;
}

// Type code and descriptor class: the entry kind's class, and for values the array, structure
// or enumeration class of the type.
void CBoConfig::describeDataType(const CBfSymbTable& symbols, const CfgHdl& hdl, const StASMBfOperand& op,
                                 CSySymbolDescr& dsc) const {
  const StTypeID type{hdl.typeID};
  LONG code = static_cast<LONG>(symbols.getElementaryTypeID(type).value());
  LONG dscClass = static_cast<LONG>(cfgEntryKind(symbols.getEntryKind(StSymbEntryID{hdl.varSID})));
  if (dscClass == CSySymbolDescr::kClassValue) {
    const StSyBaseSymbEntry* userType = symbols.findEntry(op.getTypeRef());
    if (isArrayOf(symbols, userType != nullptr ? userType->getTypeID() : type)) {
      dscClass = CSySymbolDescr::kClassArray;
    } else if (userType != nullptr && userType->getKind() == ST_KIND_USERTYPE && userType->getMembNRange().isValid()) {
      dscClass = CSySymbolDescr::kClassStruct;
    } else if (symbols.isEnumType(type)) {
      dscClass = CSySymbolDescr::kClassEnum;
      code = symbols.getEnumBaseType();
    }
  }
  dsc.m_dscClass = dscClass;
  dsc.m_typeCode = static_cast<LONG>(cfgElementaryType(code));
}

// Initial value, limits and unit. False when a value does not convert (result 0xBE0CFFFF).
bool CBoConfig::describeValues(TraceCtx& ctx, const CBfSymbTable& symbols, DWORD mask, const StASMBfOperand& op,
                               CSySymbolDescr& dsc, DWORD* pdwRet) {
  auto convert = [&](VARIANT& out, const StConstantVal* value) {
    if (value == nullptr || CfgVariantConvert::constVal2Variant(out, value)) return true;
    traceAt(ctx, TRACE_ERROR, __LINE__, "error on constVal2Variant");
    *pdwRet = CFG_RET_INTERNAL;
    return false;
  };
  if ((mask & kDscInitValue) != 0) {
    const StConstantVal* init = symbols.getConstVal(symbols.getInitValCID(op.getEntryID()));
    if (init == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "InitVal not found");
      *pdwRet = CFG_RET_LIST_ITEM;
    } else if (!convert(dsc.m_value1, init)) {
      return false;
    }
  }
  if ((mask & kDscMinimum) != 0 && !convert(dsc.m_value2, op.getMinVal())) return false;
  if ((mask & kDscMaximum) != 0 && !convert(dsc.m_value3, op.getMaxVal())) return false;
  if ((mask & kDscUnit) != 0 && op.getActVal() != nullptr) {
    const BfVarUnit unit = m_pBfInstCont->getBfValue(m_pBfInstCont->getCIDOfValue(op.getActVal()));
    dsc.m_ids[0] = unit.physGr == -1 ? 0 : (unit.fixUnit != -1 ? unit.fixUnit : unit.physGr);
  }
  return true;
}

STDMETHODIMP CBoConfig::getCfgDscByHdl(DWORD dwMask, DWORD dwCount, const CfgHdl* pHdl, DWORD* pdwCount,
                                       ESSymDsc** ppDsc, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConfig::getCfgDscByHdl",
                             .result = pdwRet,
                             .outputs = {pdwCount, ppDsc},
                             .inputs = {{pHdl, dwCount > 0}}};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    CBfSymbTable* symbols = m_pBfInstCont->symbTable();
    if (symbols == nullptr) return E_FAIL;
    DscArray dscs(dwCount);
    if (!dscs.allocated()) return E_OUTOFMEMORY;
    DWORD finished = 0;
    for (; finished < dwCount; ++finished) {
      CSySymbolDescr dsc;
      if (!describeHandle(ctx, *symbols, dwMask, finished, pHdl[finished], dsc, pdwRet)) break;
      const HRESULT hr = dsc.copyToDsc(dscs[finished]);
      if (FAILED(hr)) return hr;
    }
    // A list ended early is shortened to the records finished.
    if (*pdwRet != CFG_RET_OK && !isListItemCode(*pdwRet)) {
      *pdwRet = CFG_RET_LIST_ITEM;
      if (!dscs.shrink(finished)) return E_OUTOFMEMORY;
    }
    dscs.handOut(pdwCount, ppDsc);
    doAction(GA_Use);
    return S_OK;
  });
}

STDMETHODIMP CBoConfig::getCfgDscByName(DWORD dwMask, DWORD dwCount, const char** names, DWORD* pdwCount,
                                        ESSymDsc** ppDsc, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConfig::getCfgDscByName",
                             .result = pdwRet,
                             .outputs = {pdwCount, ppDsc},
                             .inputs = {{names, dwCount > 0}},
                             .gate = {.checkContainer = false},
                             .guardMemory = false};
  return comFrame(this, frame, [&]() -> HRESULT {
    CfgHdl* hdls = nullptr;
    DWORD count = 0;
    HRESULT hr = nestedCall(GA_Use, [&] { return getCfgHdlByName(dwCount, names, &count, &hdls, pdwRet); });
    std::unique_ptr<CfgHdl, void (*)(void*)> owned(hdls, CoTaskMemFree);
    // The failure is the caller's answer: no handles means no descriptions.
    if (FAILED(hr)) return hr;
    const DWORD kept = *pdwRet;
    if (kept != CFG_RET_OK && !isListItemCode(kept)) return S_OK;
    hr = nestedCall(GA_Use, [&] { return getCfgDscByHdl(dwMask, count, hdls, pdwCount, ppDsc, pdwRet); });
    if (FAILED(hr) || *pdwRet != CFG_RET_OK) return hr;
    *pdwRet = kept;
    doAction(GA_Use);
    return S_OK;
  });
}
