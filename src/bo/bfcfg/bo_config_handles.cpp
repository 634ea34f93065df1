// The handle methods of CBoConfig: handles of named and member symbols, array bounds,
// symbol identifiers by name and the configuration telegrams of a download.
#include <algorithm>
#include <memory>

#include "base/fs/fs_boottel.h"
#include "base/st/stsymtab/st_online_addr.h"
#include "base/st/stsymtab/st_typeword.h"
#include "bo/bf/bf_boot_fkt_inst.h"
#include "bo/bf/bf_boot_fkt_typ_cont.h"
#include "bo/bf/bf_symb_table.h"
#include "bo/bfcfg/bo_config.h"
#include "platform/taskmem.h"

namespace {

// Turns symbol names, parent symbols and entry kinds into arrays of configuration handles, and
// answers array bounds, symbol identifiers and device addresses. Operands are the form in between:
// the container finds them, operandToCfgHdl makes handles of them and cfgHdlToOperand leads back.
// Methods that take a name mostly resolve it through getCfgHdlByName and pass the first handle to
// their counterpart for handles. Many refusals travel in the result word beside S_OK, so a caller
// has to look at both. getCfgStream stands apart: it writes the container's telegrams to a stream
// and returns a plain WORD.
constexpr ULONG kHandleUnpaired = 0x7FFFFFFF;
// Bits 0 to 9, the same range as the description mask from kDscName (0x001) to kDscUnit (0x200);
// the bit for the online flags, 0x800, lies outside.
constexpr DWORD kAllLongDscMasks = 0x3FF;
constexpr DWORD kNoSymbol = ~DWORD{0};
constexpr WORD kStreamFailed = 0xFFFF;
constexpr const char* kMainName = "@BfMain";
constexpr DWORD kRetNoArray = 0xBE0C0031;

// Frees a CoTaskMem array of handles when it leaves scope.
struct HandleTaskMemFree {
  void operator()(void* p) const { CoTaskMemFree(p); }
};
// Owns the handle array of a nested getCfgHdlByName call until the outer method returns. A null
// pointer never reaches the deleter, so a call that delivered no array needs no case of its own.
template <class T>
using TaskMemPtr = std::unique_ptr<T, HandleTaskMemFree>;

// Strings are arrays of characters in the table; the configuration does not treat them so.
bool isArrayType(const CBfSymbTable& symbols, StTypeID type) {
  // The bounds themselves are dropped; what counts is whether the table has any for this type.
  LONG lower = 0;
  LONG upper = 0;
  return !symbols.isStringType(type) && symbols.getArrayBounds(type, lower, upper);
}

}  // namespace

// Each entry kind is tested against its own bit: a mask of kCfgKindVariables and kCfgKindConstants
// passes ST_KIND_TASKVAR and ST_KIND_CONST and drops ST_KIND_USERTYPE. Other entry kinds are
// rejected whatever the mask, and a mask of 0 selects nothing.
bool CBoConfig::kindInMask(LONG entryKind, BYTE kinds) {
  switch (entryKind) {
    case ST_KIND_TASKVAR:
      return (kinds & kCfgKindVariables) != 0;
    case ST_KIND_USERTYPE:
      return (kinds & kCfgKindUserTypes) != 0;
    case ST_KIND_CONST:
      return (kinds & kCfgKindConstants) != 0;
    default:
      return false;
  }
}

// count handles in CoTaskMem, each the handle of its operand (an empty place: invalid).
HRESULT CBoConfig::handOutHandles(const std::vector<StASMBfOperandPtr>& ops, DWORD* pdwCount, CfgHdl** ppHdl) {
  const DWORD count = static_cast<DWORD>(ops.size());
  *pdwCount = count;
  *ppHdl = nullptr;
  // An empty list is a success with count 0 and a null array, which is why the callers that read
  // the first handle test the count as well.
  if (count == 0) return S_OK;
  auto* out = static_cast<CfgHdl*>(CoTaskMemAlloc(count * sizeof(CfgHdl)));
  if (out == nullptr) {
    *pdwCount = 0;
    return E_OUTOFMEMORY;
  }
  // Positions are kept: handle i belongs to operand i, so a list of three with an empty second
  // place gives three handles, the second one default-built.
  for (DWORD i = 0; i < count; ++i) out[i] = ops[i] ? operandToCfgHdl(*ops[i]) : CfgHdl{};
  *ppHdl = out;
  return S_OK;
}

// Resolves the names one by one. A null or unknown name does not end the list: it sets
// CFG_RET_LIST_ITEM and keeps its place with an empty handle, while the call itself still returns
// S_OK. Methods with a single name rely on that result word to notice that their name was not
// found.
STDMETHODIMP CBoConfig::getCfgHdlByName(DWORD dwCount, const char** names, DWORD* pdwCount, CfgHdl** ppHdl,
                                        DWORD* pdwRet) {
  const ComFrame<Gate> frame{
      .function = "CBoConfig::getCfgHdlByName", .result = pdwRet, .inputs = {pdwCount, ppHdl, {names, dwCount > 0}}};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    std::vector<StASMBfOperandPtr> ops;
    ops.reserve(dwCount);
    for (DWORD i = 0; i < dwCount; ++i) {
      StASMBfOperandPtr op = names[i] != nullptr ? m_pBfInstCont->getOperandByName(String(names[i])) : nullptr;
      if (!op) {
        traceAt(ctx, TRACE_WARNING, __LINE__, "invalid symbol %s", names[i] != nullptr ? names[i] : "");
        *pdwRet = CFG_RET_LIST_ITEM;
      }
      // The empty operand is appended too; without it, later handles would move up and no longer
      // match their names.
      ops.push_back(std::move(op));
    }
    const HRESULT hr = handOutHandles(ops, pdwCount, ppHdl);
    if (FAILED(hr)) return hr;
    doAction(GA_Use);
    return S_OK;
  });
}

// Collects the names of the wanted global entries and lets getCfgHdlByName make the handles, so
// the count and array come from that call. The main function's instance is needed first, because
// it supplies the sub-instance index of each entry.
STDMETHODIMP CBoConfig::getCfgGlobalSymbHdl(BYTE kinds, DWORD* pdwCount, CfgHdl** ppHdl, DWORD* pdwRet) {
  const ComFrame<Gate> frame{
      .function = "CBoConfig::getCfgGlobalSymbHdl", .result = pdwRet, .inputs = {pdwCount, ppHdl}};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    CBfSymbTable* symbols = m_pBfInstCont->symbTable();
    if (symbols == nullptr) return E_FAIL;
    StRangeID vr;
    StRangeID nr;
    symbols->getGlobalEntry(vr, nr);
    const StSymbEntryID mainSID = symbols->findVisibleEntryID(kMainName, vr, nr);
    CBfBootFktInst* main = mainSID.isValid() ? m_pBfInstCont->getInst(CBfInstID(mainSID, 0)) : nullptr;
    if (main == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "mainfunction not found");
      *pdwRet = CFG_RET_INTERNAL;
      return S_OK;
    }
    StSymbEntryIDVect ids;
    symbols->getEntryIDsInRange(ids, vr, nr, false);
    std::vector<String> names;
    for (StSymbEntryID sid : ids) {
      const CBfInstID inst(sid, main->getSubInstIndex(sid));
      // Sub-functions for which the container has no instance are left out, even if their kind was
      // asked for.
      if (m_pBfInstCont->isSubFktWithoutInst(inst) || !kindInMask(symbols->getEntryKind(sid), kinds)) continue;
      const StSyBaseSymbEntry* entry = symbols->findEntry(sid);
      if (entry == nullptr || entry->getName() == nullptr) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "name not found for SID(%i)", static_cast<int>(sid.value()));
        *pdwRet = CFG_RET_LIST_ITEM;
        continue;
      }
      names.push_back(*entry->getName());
    }
    // The pointers refer to the strings in names, so they are taken only after that vector is
    // complete: a later push_back could move the strings. Both vectors must outlive the nested
    // call.
    std::vector<const char*> texts;
    texts.reserve(names.size());
    for (const String& name : names) texts.push_back(name.chars());
    // With no matching entry the count is 0 and data() may be null; getCfgHdlByName ties its need
    // for a names pointer to a nonzero count.
    const HRESULT hr = nestedCall(GA_Use, [&] {
      return getCfgHdlByName(static_cast<DWORD>(texts.size()), texts.data(), pdwCount, ppHdl, pdwRet);
    });
    doAction(GA_Use);
    return hr;
  });
}

STDMETHODIMP CBoConfig::getCfgSubSymbHdlByHdl(CfgHdl hdl, BYTE kinds, DWORD* pdwCount, CfgHdl** ppHdl,
                                              DWORD* pdwRet) {
  const ComFrame<Gate> frame{
      .function = "CBoConfig::getCfgSubSymbHdlByHdl", .result = pdwRet, .outputs = {pdwCount, ppHdl}};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    CBfSymbTable* symbols = m_pBfInstCont->symbTable();
    if (symbols == nullptr) return E_FAIL;
    *pdwRet = CFG_RET_INTERNAL;
    // The result word is CFG_RET_INTERNAL at this point, which is the answer for a handle without
    // an operand; afterwards the code of getSubOperands replaces it.
    StASMBfOperandPtr op = cfgHdlToOperand(hdl);
    if (!op) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "ungültiger Operand");
      return S_OK;
    }
    StASMBfOperandList members;
    *pdwRet = widenCfgCode(static_cast<DWORD>(m_pBfInstCont->getSubOperands(*op, members)));
    if (*pdwRet != CFG_RET_OK) return S_OK;
    std::vector<StASMBfOperandPtr> kept;
    for (auto& member : members) {
      // Unlike the list by names, members that are dropped leave no gap: of five members with two
      // of a wanted kind, two handles are returned.
      if (member && kindInMask(symbols->getEntryKind(member->getCurrentSID()), kinds)) kept.push_back(std::move(member));
    }
    const HRESULT hr = handOutHandles(kept, pdwCount, ppHdl);
    if (FAILED(hr)) return hr;
    doAction(GA_Use);
    return S_OK;
  });
}

// Two steps, name to handle and handle to members. If the first fails, the caller's count is set
// to 0 and the first step's result word is the answer.
STDMETHODIMP CBoConfig::getCfgSubSymbHdlByName(const char* name, BYTE kinds, DWORD* pdwCount, CfgHdl** ppHdl,
                                               DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConfig::getCfgSubSymbHdlByName",
                             .result = pdwRet,
                             .outputs = {pdwCount, ppHdl},
                             .inputs = {name}};
  return comFrame(this, frame, [&](TraceCtx&) -> HRESULT {
    CfgHdl* hdls = nullptr;
    DWORD count = 0;
    HRESULT hr = nestedCall(GA_Use, [&] { return getCfgHdlByName(1, &name, &count, &hdls, pdwRet); });
    TaskMemPtr<CfgHdl> owned(hdls);
    if (FAILED(hr) || *pdwRet != CFG_RET_OK || count == 0) {
      *pdwCount = 0;
      return hr;
    }
    hr = nestedCall(GA_Use, [&] { return getCfgSubSymbHdlByHdl(hdls[0], kinds, pdwCount, ppHdl, pdwRet); });
    doAction(GA_Use);
    return hr;
  });
}

// Answers a constant and needs neither the container nor the symbol table.
STDMETHODIMP CBoConfig::getAvailableLongDscMasks(DWORD* pdwMask, DWORD* pdwRet) {
  const ComFrame<> frame{
      .function = "CBoConfig::getAvailableLongDscMasks", .result = pdwRet, .outputs = {pdwMask}, .guardMemory = false};
  return comFrame(this, frame, [&] {
    *pdwMask = kAllLongDscMasks;
    return S_OK;
  });
}

STDMETHODIMP CBoConfig::getCfgArrayBoundsByHdl(CfgHdl hdl, LONG* pLower, LONG* pUpper, DWORD* pdwRet) {
  const ComFrame<Gate> frame{
      .function = "CBoConfig::getCfgArrayBoundsByHdl", .result = pdwRet, .inputs = {pLower, pUpper}};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    CBfSymbTable* symbols = m_pBfInstCont->symbTable();
    if (symbols == nullptr) return E_FAIL;
    *pdwRet = kRetNoArray;
    const StTypeID type{hdl.typeID};
    // Strings end here as well, with kRetNoArray already in the result word and the caller's
    // bounds untouched.
    if (!isArrayType(*symbols, type)) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "TID(%i) ist no arraytype", static_cast<int>(hdl.typeID));
      return S_OK;
    }
    *pdwRet = CFG_RET_INTERNAL;
    // isArrayType read the bounds into locals only; this second call writes them to the caller.
    // Should it fail, CFG_RET_INTERNAL remains.
    if (symbols->getArrayBounds(type, *pLower, *pUpper)) {
      *pdwRet = CFG_RET_OK;
      doAction(GA_Use);
    }
    return S_OK;
  });
}

// This frame switches the container check off; the two nested methods open frames of their own
// that leave it on.
STDMETHODIMP CBoConfig::getCfgArrayBoundsByName(const char* name, LONG* pLower, LONG* pUpper, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConfig::getCfgArrayBoundsByName",
                             .result = pdwRet,
                             .inputs = {pLower, pUpper, name},
                             .gate = {.checkContainer = false},
                             .guardMemory = false};
  return comFrame(this, frame, [&]() -> HRESULT {
    CfgHdl* hdls = nullptr;
    DWORD count = 0;
    HRESULT hr = nestedCall(GA_Use, [&] { return getCfgHdlByName(1, &name, &count, &hdls, pdwRet); });
    TaskMemPtr<CfgHdl> owned(hdls);
    // An unresolved name returns with the result word of the lookup, and the bounds are not
    // written.
    if (FAILED(hr) || *pdwRet != CFG_RET_OK || count == 0) return hr;
    hr = nestedCall(GA_Use, [&] { return getCfgArrayBoundsByHdl(hdls[0], pLower, pUpper, pdwRet); });
    doAction(GA_Use);
    return hr;
  });
}

// Looks the operand up directly, without a handle. The identifier is preset to kNoSymbol, all bits
// set, and the result word to CFG_RET_NOT_FOUND, so an unknown name needs no branch of its own.
STDMETHODIMP CBoConfig::getCfgIDByName(const char* name, DWORD* pdwSID, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConfig::getCfgIDByName", .result = pdwRet, .inputs = {pdwSID, name}};
  return comFrame(this, frame, [&](TraceCtx&) -> HRESULT {
    *pdwRet = CFG_RET_NOT_FOUND;
    StASMBfOperandPtr op = m_pBfInstCont->getOperandByName(String(name));
    *pdwSID = kNoSymbol;
    if (op) {
      *pdwSID = op->getCurrentSID().value();
      // An operand can carry an invalid identifier. Its value is passed on, but the result stays
      // CFG_RET_NOT_FOUND, so callers should decide by the result word.
      if (op->getCurrentSID().isValid()) *pdwRet = CFG_RET_OK;
    }
    doAction(GA_Use);
    return S_OK;
  });
}

// Runs without a COM frame, so it checks the container itself and reports through its return
// value: 0 for success, kStreamFailed for a missing container or a failed write, otherwise the low
// 16 bits of the code from writeDefVal.
WORD CBoConfig::getCfgStream(IStream* storage) {
  TraceCtx ctx(__FILE__, "CBoConfig::getCfgStream");
  if (m_pBfInstCont == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "m_pBfInstCont is invalid");
    return kStreamFailed;
  }
  FsSecBootTels tels(storage);
  tels.setSize(0);
  const LONG code = m_pBfInstCont->writeDefVal(tels);
  if (code != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "writeDefVal failed");
    return static_cast<WORD>(code);
  }
  // The telegrams are held in memory, so every one can be fetched.
  CBfBootFktTypCont* types = m_pBfInstCont->types();
  for (FsBootTel* tel = tels.getNextTel(true); tel != nullptr; tel = tels.getNextTel(false)) {
    // Replaces the instance number in each telegram by its paired telegram address;
    // getCfgInstanceHdl maps the other way with getLogAdr. An instance without a pair, or a
    // container without types, keeps its number. This must happen before the telegrams are
    // written.
    const ULONG telAdr = types != nullptr ? types->getTelAdr(tel->getInstanceId()) : kHandleUnpaired;
    if (telAdr != kHandleUnpaired) tel->setInstanceId(telAdr);
  }
  // Written also without telegrams: an emptied section has no version for its reader.
  tels.setModified(true);
  // The flush is tried only after a successful write, and a failure of either one fails the whole
  // call.
  if (tels.write() != FS_OK || !tels.flush()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "writing the telegrams failed");
    return kStreamFailed;
  }
  return 0;
}

// ---- device addresses ----

namespace {

constexpr DWORD kRetNoSysVar = 0xBE040032;
constexpr DWORD kRetNoSimpleType = 0xBE04003C;
constexpr DWORD kOptSysVar = 0x2;
constexpr BYTE kNoAddressByte = 0xEE;
constexpr LONG kMaxDeviceSize = 0xFFFF;

}  // namespace

STDMETHODIMP CBoConfig::getCfgBubAdrByHdl(CfgHdl hdl, DWORD dwAccess, DWORD dwOptions, BYTE* pAddress,
                                          DWORD* pdwCount, DWORD** ppTypeWords, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConfig::getCfgBubAdrByHdl",
                             .result = pdwRet,
                             .outputs = {pdwCount, ppTypeWords},
                             .inputs = {pAddress}};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    CBfSymbTable* symbols = m_pBfInstCont->symbTable();
    if (symbols == nullptr) return E_FAIL;
    StASMBfOperandPtr op = cfgHdlToOperand(hdl);
    if (!op) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid handle");
      *pdwRet = CFG_RET_NOT_FOUND;
      return S_OK;
    }
    // Refusals come back as S_OK with the result word set; the failing HRESULT here is
    // E_OUTOFMEMORY. GA_Use is therefore also reported for a refused address.
    const HRESULT hr = fillBubAddress(ctx, *symbols, *op, dwAccess, dwOptions, pAddress, pdwCount, ppTypeWords, pdwRet);
    if (FAILED(hr)) return hr;
    doAction(GA_Use);
    return S_OK;
  });
}

// The steps of getCfgBubAdrByHdl once the operand is known; each sets the result word only
// while no earlier step did.
HRESULT CBoConfig::fillBubAddress(TraceCtx& ctx, const CBfSymbTable& symbols, const StASMBfOperand& op,
                                  DWORD access, DWORD options, BYTE* pAddress, DWORD* pdwCount, DWORD** ppTypeWords,
                                  DWORD* pdwRet) {
  const StConstantVal* act = op.getActVal();
  // An address is given only for an operand whose actual value exists and is of the standard
  // class. The caller's buffer must hold BubAnyPointer::kSize bytes, since this refusal fills all
  // of them with kNoAddressByte; the later refusals leave the buffer as it was.
  if (act == nullptr || act->getClass() != ST_CONST_STD) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no simple type");
    *pdwRet = kRetNoSimpleType;
    std::fill(pAddress, pAddress + BubAnyPointer::kSize, kNoAddressByte);
  }
  // A request with this option bit is refused for every simple value. The test of the result word
  // keeps the first reason: an operand that is not simple stays at kRetNoSimpleType.
  if ((options & kOptSysVar) != 0 && *pdwRet == CFG_RET_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no systemvar");
    *pdwRet = kRetNoSysVar;
  }
  const StTypeID type = op.getTypeID();
  // An enumeration is addressed as its base type, so code and size below are those of the stored
  // number.
  const LONG code = symbols.isEnumType(type) ? symbols.getEnumBaseType() : symbols.getStdTypeCode(type);
  const LONG size = getStdTypeSize(code);
  // Sizes from 1 to 65535 pass; 0, negative values and 65536 or more give CFG_RET_INTERNAL.
  if (*pdwRet == CFG_RET_OK && (size <= 0 || size > kMaxDeviceSize)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid memory size");
    *pdwRet = CFG_RET_INTERNAL;
  }
  SyAddrDescr device;
  // The address is asked for only while no earlier step has refused, so device is filled whenever
  // the code below uses it.
  if (*pdwRet == CFG_RET_OK && !getTISAddress(&op, access, device)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getOnlAddress");
    *pdwRet = CFG_RET_INTERNAL;
  }
  if (*pdwRet != CFG_RET_OK) return S_OK;
  BubAnyPointer record;
  record.setExtendedStd(ST_TS_ELEMENTARY | static_cast<StTypeSpec>(code), device.objNumber, device.address,
                        static_cast<DWORD>(size));
  StBubAddrList words;
  // The type words are fetched before the record is copied out, so a failure here leaves the
  // caller's buffer unwritten.
  if (!symbols.getBubAddrList(type, &words)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getBubVarTypeString");
    *pdwRet = CFG_RET_INTERNAL;
    return S_OK;
  }
  std::copy(record.bytes(), record.bytes() + BubAnyPointer::kSize, pAddress);
  const DWORD count = static_cast<DWORD>(std::max<LONG>(words.getLength(), 0));
  // A negative length counts as 0. Without type words the call succeeds with the address alone,
  // and the array outputs are not set here.
  if (count == 0) return S_OK;
  auto* out = static_cast<DWORD*>(CoTaskMemAlloc(count * sizeof(DWORD)));
  // The address bytes are already written at this point, so they count only together with a
  // successful HRESULT.
  if (out == nullptr) return E_OUTOFMEMORY;
  for (DWORD i = 0; i < count; ++i) out[i] = words.getWord(static_cast<LONG>(i));
  *pdwCount = count;
  *ppTypeWords = out;
  return S_OK;
}

// Resolves the name to one handle and passes access, options and buffers on unchanged. If the name
// is not found, the count becomes 0 and the address buffer is not touched.
STDMETHODIMP CBoConfig::getCfgBubAdrByName(const char* name, DWORD dwAccess, DWORD dwOptions, BYTE* pAddress,
                                           DWORD* pdwCount, DWORD** ppTypeWords, DWORD* pdwRet) {
  const ComFrame<Gate> frame{
      .function = "CBoConfig::getCfgBubAdrByName", .result = pdwRet, .inputs = {pAddress, pdwCount, ppTypeWords, name}};
  return comFrame(this, frame, [&](TraceCtx&) -> HRESULT {
    CfgHdl* hdls = nullptr;
    DWORD count = 0;
    HRESULT hr = nestedCall(GA_Use, [&] { return getCfgHdlByName(1, &name, &count, &hdls, pdwRet); });
    TaskMemPtr<CfgHdl> owned(hdls);
    if (FAILED(hr) || *pdwRet != CFG_RET_OK || count == 0) {
      *pdwCount = 0;
      return hr;
    }
    hr = nestedCall(GA_Use, [&] {
      return getCfgBubAdrByHdl(hdls[0], dwAccess, dwOptions, pAddress, pdwCount, ppTypeWords, pdwRet);
    });
    doAction(GA_Use);
    return hr;
  });
}
