// The online value paths of CBoConfig: values on the device through the online back-end
// (single and as lists, synchronous and asynchronous), the consistency test between device and
// engineering data, and the read lists of a one-time asynchronous read.
//
// List paths keep one item code over the walk: once an item failed, the later items are no
// longer handed to the device. The result word follows the item code: 0xBE0C001E for the
// device's 0x30, 0xBE0CFFFF when only the back-end's HRESULT failed, and for any other failing
// item (a missing operand, a conversion, an address, the device's other codes) its widened
// code once the walk is over, so such a failure is never reported as success.
#include <memory>

#include "bo/bf/bf_variant_convert.h"
#include "bo/bfcfg/bo_config.h"
#include "co/settings/co_settings.h"
#include "co/tools/co_globtools.h"
#include "hostif/project_services.h"
#include "onl/YDBservice/config_to_stream.h"
#include "platform/safearray.h"

namespace {

// The device's code for an item it refused.
constexpr DWORD kDeviceItemRefused = 0x30;
// Low word of the refused-item result (0x001E of 0xBE0C001E). endsWalk compares this half alone,
// so the high word of a result has no influence on whether the walk goes on.
constexpr DWORD kListItemLowOnline = CFG_RET_LIST_ITEM & 0xFFFF;
// Codes of prepareAddresses (symbol access, component 0x04).
constexpr DWORD SY_RET_CONSTANT = 0xBE040009;
constexpr DWORD SY_RET_NO_OPERAND = 0xBE04000D;
constexpr DWORD SY_RET_NOT_CONSISTENT = 0xBE040019;
constexpr DWORD SY_RET_INTERNAL = 0xBE04FFFF;
// The object's state flags that say the device holds its type, configuration and units.
constexpr DWORD kFlagTypeConsistent = 0x20;
constexpr DWORD kFlagCfgConsistent = 0x40;
constexpr DWORD kFlagUnitsConsistent = 0x80;
constexpr DWORD kFlagsAllConsistent = kFlagTypeConsistent | kFlagCfgConsistent | kFlagUnitsConsistent;
// 0xC0, asked of the header and units entries. The type bit 0x20 is missing here because
// isOnlConsistent has already tested it on the object itself.
constexpr DWORD kEntryConsistent = kFlagCfgConsistent | kFlagUnitsConsistent;
constexpr DWORD kStateModified = 0x2;


// The back-end of a call: the caller's, or one made for the call and deleted with it.
class BackEnd {
 public:
  // A given back-end is borrowed and must outlive this object; online is then ignored. Without
  // one, m_own holds the new SymAccess and m_use points into it, so calls through the arrow need
  // no further distinction.
  BackEnd(SymAccess* given, IUnknown* online) {
    if (given != nullptr) {
      m_use = given;
    } else {
      m_own = std::make_unique<SymAccess>(online);
      m_use = m_own.get();
    }
  }
  SymAccess* operator->() const { return m_use; }

 private:
  std::unique_ptr<SymAccess> m_own;
  SymAccess* m_use = nullptr;
};

// With VT_BYREF the VARIANT holds a pointer to the array pointer and needs one more dereference.
// Callers must have tested VT_ARRAY first, as nothing is checked here. The array stays the
// property of the VARIANT.
SAFEARRAY* arrayOf(const VARIANT& v) { return (v.vt & VT_BYREF) != 0 ? *v.pparray : v.parray; }

// The result word of a list after a failing item (the walk's own mapping).
void mapListFailure(DWORD itemCode, DWORD* pdwRet) {
  // Called for a failed item only, so an item code of 0 means that the HRESULT alone failed. Any
  // other code leaves *pdwRet as it is, and reportUnmapped picks it up after the loop. Item code
  // 0x30 gives CFG_RET_LIST_ITEM, while CFG_RET_NOT_FOUND for a null operand changes nothing yet.
  if ((itemCode & 0xFFFF) == kDeviceItemRefused)
    *pdwRet = CFG_RET_LIST_ITEM;
  else if (itemCode == 0)
    *pdwRet = CFG_RET_INTERNAL;
}

// A refused item (low word 0x1E) lets the walk go on, so that the remaining array elements are
// still handled, whereas CFG_RET_INTERNAL from a failed HRESULT stops it. A result still at 0 also
// goes on, even if an item code is waiting for reportUnmapped.
bool endsWalk(DWORD ret) { return ret != 0 && (ret & 0xFFFF) != kListItemLowOnline; }

// A failing item whose code the walk left out of the result word.
void reportUnmapped(DWORD itemCode, DWORD* pdwRet) {
  // A result word that mapListFailure has already set takes precedence and is not overwritten.
  if (*pdwRet == CFG_RET_OK && itemCode != 0) *pdwRet = widenCfgCode(itemCode);
}

}  // namespace

// Gate in front of the online value paths. On false, *pdwRet holds the reason and the caller
// returns S_OK. On true, *pdwRet is left untouched, so callers set CFG_RET_OK themselves
// afterwards. stampsEqual means something only when the result is true.
bool CBoConfig::onlineReady(TraceCtx& ctx, DWORD* pdwRet, bool& stampsEqual) {
  stampsEqual = false;
  if (getOnline() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
    *pdwRet = CFG_RET_NOT_ONLINE;
    return false;
  }
  if (!isOnlConsistent(stampsEqual)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "not online consistent");
    *pdwRet = CFG_RET_NOT_ONLINE_CONSISTENT;
    return false;
  }
  return true;
}

// Builds the record the back-end works on: the value in device form plus the address. Reads pass
// no value; the operand's own engineering value then fills the record and gives it the right type.
// On false, item may be partly filled and must not be sent.
bool CBoConfig::makeOnlineItem(TraceCtx& ctx, const StASMBfOperand* op, DWORD access, const VARIANT* value,
                               SyOnlItem& item) {
  // Declared outside the if block because value may point into it until convertToMCVar has run.
  OwnedVariant own;
  if (value == nullptr) {
    if (op == nullptr || !CfgVariantConvert::constVal2Variant(own.v, op->getActVal())) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error convertToMCVar");
      return false;
    }
    value = &own.v;
  }
  if (!convertToMCVar(op, *value, item.var)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error convertToMCVar");
    return false;
  }
  if (!getTISAddress(op, access, item.addr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getOnlAddress");
    return false;
  }
  return true;
}

// ---- single values ----

HRESULT CBoConfig::getActValOnline(const StASMBfOperand* op, DWORD access, VARIANT* pValue, DWORD* pdwRet) {
  TraceCtx ctx(__FILE__, "CBoConfig::getActValOnline");
  // Leaves with E_FAIL when there is no container, and with S_OK plus a code in *pdwRet for a bad
  // variant or operand. After this line op, its actual value and pValue are known to be non-null.
  if (HRESULT hr = S_OK; readRefused(ctx, op, pValue, pdwRet, hr)) return hr;
  bool stampsEqual = false;
  if (!onlineReady(ctx, pdwRet, stampsEqual)) return S_OK;
  if (stampsEqual && (access & CFG_ACC_AREA_400) != 0) {
    // The device holds exactly the engineering data: its value is the offline one.
    const HRESULT hr = getActValOffline(op, pValue, pdwRet);
    if (FAILED(hr) || *pdwRet != CFG_RET_OK)
      traceAt(ctx, TRACE_ERROR, __LINE__, "error getSynchValOnline - hr = 0x%08X; ret = 0x%08X",
              static_cast<unsigned>(hr), static_cast<unsigned>(*pdwRet));
    return hr;
  }
  *pdwRet = CFG_RET_OK;
  SymAccess backEnd(getOnline());
  SyOnlItemList items(1);
  if (!makeOnlineItem(ctx, op, access, nullptr, items[0])) *pdwRet = CFG_RET_INTERNAL;
  traceAt(ctx, TRACE_NOTE, __LINE__, "Reading single ConfigValue online");
  if (*pdwRet != CFG_RET_OK) return S_OK;
  // The two numbers are the item's position and the list length, here item 1 of 1; the list read
  // passes i + 1 and count in the same places.
  const HRESULT hr = backEnd.getSynchValOnline(items, 1, 1, pdwRet);
  if (FAILED(hr) || *pdwRet != CFG_RET_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getSynchValOnline - hr = 0x%08X; ret = 0x%08X",
            static_cast<unsigned>(hr), static_cast<unsigned>(*pdwRet));
    *pdwRet = widenCfgCode(*pdwRet);
    return hr;
  }
  // The back-end was handed the list itself, so its size is tested again before the first record
  // is used. A failed conversion still returns the successful hr, and the error shows in *pdwRet
  // alone.
  if (items.empty() || !convertToVariant(op, items[0].var, *pValue)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error convertToVariant");
    *pdwRet = CFG_RET_INTERNAL;
  }
  return hr;
}

HRESULT CBoConfig::setActValOnline(const StASMBfOperand* op, DWORD access, const VARIANT* pValue, DWORD* pdwRet) {
  TraceCtx ctx(__FILE__, "CBoConfig::setActValOnline");
  if (m_pBfInstCont == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid base");
    return E_FAIL;
  }
  if (op == nullptr || op->getActVal() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "bad operand");
    *pdwRet = CFG_RET_NOT_FOUND;
    return S_OK;
  }
  if (pValue == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "bad variant");
    *pdwRet = CFG_RET_INTERNAL;
    return S_OK;
  }
  bool stampsEqual = false;
  if (!onlineReady(ctx, pdwRet, stampsEqual)) return S_OK;
  *pdwRet = CFG_RET_OK;
  SymAccess backEnd(getOnline());
  SyOnlItemList items(1);
  // The first test to fail decides the code, and the device is not called after a failure.
  // Conversion comes before the access test, so an unsuitable value for a write-protected variable
  // gives CFG_RET_INTERNAL, not CFG_RET_NO_ONLINE_WRITE.
  if (!convertToMCVar(op, *pValue, items[0].var)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error convertToMCVar");
    *pdwRet = CFG_RET_INTERNAL;
  } else if (m_pBfInstCont->getAccess(*op) == BF_ACCESS_NA) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no online write access to variable");
    *pdwRet = CFG_RET_NO_ONLINE_WRITE;
  } else if (!getTISAddress(op, access, items[0].addr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getOnlAddress");
    *pdwRet = CFG_RET_INTERNAL;
  }
  if (*pdwRet != CFG_RET_OK) return S_OK;
  const HRESULT hr = backEnd.setSynchValOnline(items, 1, 1, pdwRet);
  if (FAILED(hr) || *pdwRet != CFG_RET_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error setSynchValOnline - hr = 0x%08X; ret = 0x%08X",
            static_cast<unsigned>(hr), static_cast<unsigned>(*pdwRet));
    *pdwRet = widenCfgCode(*pdwRet);
  }
  return hr;
}

// ---- value lists ----

HRESULT CBoConfig::getActValOnline(const CfgOperandList& ops, DWORD access, VARIANT* pValues, DWORD* pdwRet,
                                   SymAccess* given, IUnknown* pCallback, DWORD cycle, DWORD* pJobID) {
  TraceCtx ctx(__FILE__, "CBoConfig::getActValOnline");
  if (m_pBfInstCont == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid base");
    return E_FAIL;
  }
  // A by-reference array (VT_ARRAY with VT_BYREF) passes this test as well; arrayOf resolves it
  // later.
  if (pValues == nullptr || (pValues->vt & VT_ARRAY) == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "bad variant");
    *pdwRet = CFG_RET_INTERNAL;
    return S_OK;
  }
  bool stampsEqual = false;
  if (!onlineReady(ctx, pdwRet, stampsEqual)) return S_OK;
  *pdwRet = CFG_RET_OK;
  BackEnd backEnd(given, getOnline());
  // The job mode starts with the asynchronous read bits of the access word. The machine setting
  // can add bits but not remove them, and if it can't be read, the caller's bits stand alone.
  DWORD jobMode = access & CFG_ACC_ASYNC_READ;
  DWORD setting = 0;
  if (CCoSettings::getValue(SETTINGS_ROOT_MACHINE, _bstr_t(kCyclicThreadSetting), setting) >= 0) jobMode |= setting;
  const DWORD count = static_cast<DWORD>(ops.size());
  traceAt(ctx, TRACE_NOTE, __LINE__, "Reading ConfigValue-List with %d elements online", static_cast<int>(count));
  SAFEARRAY* array = arrayOf(*pValues);
  HRESULT hr = S_OK;
  // lastHr and itemCode live outside the loop and are not reset, which makes a failure stick for
  // the rest of the walk. hr is what the method returns; it takes over lastHr when an item has
  // failed.
  HRESULT lastHr = S_OK;
  DWORD itemCode = 0;
  for (DWORD i = 0; i < count; ++i) {
    const StASMBfOperand* op = ops[i];
    // Captures by reference, so every call sees the current state. The steps below each ask it
    // again, because the step before may just have failed.
    auto failed = [&] { return FAILED(lastHr) || itemCode != 0; };
    SyOnlItemList items(1);
    if (op == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "operand is NULL");
      itemCode = CFG_RET_NOT_FOUND;
    }
    if (!failed() && !makeOnlineItem(ctx, op, access, nullptr, items[0])) itemCode = CFG_RET_INTERNAL;
    if (!failed()) {
      // Both calls get the position and the total, so the back-end can tell when the list is
      // complete. In a list of 3 the calls carry 1 of 3, 2 of 3 and 3 of 3.
      lastHr = pCallback != nullptr ? backEnd->getASynchValOnline(items, i + 1, count, cycle, jobMode, pJobID, &itemCode)
                                    : backEnd->getSynchValOnline(items, i + 1, count, &itemCode);
    }
    // With a callback, one element is written per pass, including passes after a failure, which
    // store an empty VARIANT. If the second of 3 items is refused, element 0 has its converted
    // value and elements 1 and 2 become empty.
    if (pCallback != nullptr) {
      OwnedVariant value;
      if (!failed() && !convertToVariant(op, items[0].var, value.v)) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error convertToVariant");
        itemCode = CFG_RET_INTERNAL;
        VariantClear(&value.v);
      }
      LONG index = static_cast<LONG>(i);
      // SafeArrayPutElement stores a copy of the VARIANT, so the local value keeps its own content
      // to release. Indexes count from 0, which requires an array with lower bound 0 and room for
      // the whole operand list.
      if (FAILED(SafeArrayPutElement(array, &index, &value.v))) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayPutElement");
        itemCode = CFG_RET_INTERNAL;
      }
    } else if (i + 1 == count) {
      // Without a callback, values are taken over in the last pass alone: the records of the whole
      // list are expected in the items of that call, in operand order. The loop is also bounded by
      // items.size(), because this list was created with a single record.
      if (!failed()) {
        for (DWORD k = 0; k < count && k < items.size(); ++k) {
          OwnedVariant value;
          if (!convertToVariant(ops[k], items[k].var, value.v)) {
            traceAt(ctx, TRACE_ERROR, __LINE__, "error convertToVariant");
            itemCode = CFG_RET_INTERNAL;
          }
          LONG index = static_cast<LONG>(k);
          if (FAILED(SafeArrayPutElement(array, &index, &value.v))) {
            traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayPutElement");
            itemCode = CFG_RET_INTERNAL;
          }
        }
      }
      // Covers failures from earlier passes as well as those of the conversion loop just above. A
      // synchronous list that gets this far is therefore delivered whole or emptied whole: if
      // element 2 of 5 can't be converted, elements 0 to 4 are all overwritten with empty
      // VARIANTs.
      if (failed()) {
        OwnedVariant empty;
        for (LONG k = 0; k <= static_cast<LONG>(i); ++k) SafeArrayPutElement(array, &k, &empty.v);
        traceAt(ctx, TRACE_WARNING, __LINE__, "forced to empty Valuelist caused by previous errors");
      }
    }
    if (failed()) {
      mapListFailure(itemCode, pdwRet);
      traceAt(ctx, TRACE_ERROR, __LINE__, "error get(A)SynchValOnline");
      // When only an item code failed, lastHr is still a success value. The caller must therefore
      // look at *pdwRet too and not rely on the HRESULT.
      hr = lastHr;
    }
    if (endsWalk(*pdwRet)) break;
  }
  // An empty operand list skips the loop and ends here with S_OK and CFG_RET_OK.
  reportUnmapped(itemCode, pdwRet);
  return hr;
}

HRESULT CBoConfig::setActValOnline(const CfgOperandList& ops, DWORD access, const VARIANT* pValues, DWORD* pdwRet,
                                   IUnknown* pCallback, DWORD first, DWORD client) {
  TraceCtx ctx(__FILE__, "CBoConfig::setActValOnline");
  if (m_pBfInstCont == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid base");
    return E_FAIL;
  }
  if (pValues == nullptr || (pValues->vt & VT_ARRAY) == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "bad variant");
    *pdwRet = CFG_RET_INTERNAL;
    return S_OK;
  }
  bool stampsEqual = false;
  if (!onlineReady(ctx, pdwRet, stampsEqual)) return S_OK;
  *pdwRet = CFG_RET_OK;
  SymAccess backEnd(getOnline());
  SAFEARRAY* array = arrayOf(*pValues);
  const DWORD count = static_cast<DWORD>(ops.size());
  HRESULT hr = S_OK;
  HRESULT lastHr = S_OK;
  DWORD itemCode = 0;
  for (DWORD i = 0; i < count; ++i) {
    const StASMBfOperand* op = ops[i];
    // As in the list read, neither part is reset between passes, so no further item is written
    // after a failure. Items already sent to the device before it are not taken back.
    auto failed = [&] { return FAILED(lastHr) || itemCode != 0; };
    if (op == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "operand is NULL");
      itemCode = CFG_RET_NOT_FOUND;
    }
    OwnedVariant element;
    LONG index = static_cast<LONG>(i);
    // Runs even for a null operand or after an earlier failure. An array shorter than the operand
    // list fails here with a bad index, and CFG_RET_INTERNAL then replaces an earlier item code.
    if (FAILED(SafeArrayGetElement(array, &index, &element.v))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetElement");
      itemCode = CFG_RET_INTERNAL;
    }
    SyOnlItemList items(1);
    if (!failed() && !convertToMCVar(op, element.v, items[0].var)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error convertToMCVar");
      itemCode = CFG_RET_INTERNAL;
    }
    VariantClear(&element.v);
    // failed() has to come first: it is true for a null operand, which keeps *op from being
    // dereferenced.
    if (!failed() && m_pBfInstCont->getAccess(*op) == BF_ACCESS_NA) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "no online write access to variable");
      itemCode = CFG_RET_NO_ONLINE_WRITE;
    }
    if (!failed() && !getTISAddress(op, access, items[0].addr)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error getOnlAddress");
      itemCode = CFG_RET_INTERNAL;
    }
    if (!failed()) {
      // The asynchronous write passes position and total, so the items belong to one list. The
      // synchronous write sends each item as a list of its own, 1 of 1, and its result is known
      // before the next item is built.
      lastHr = pCallback != nullptr
                   ? backEnd.setASynchValOnline(first, pCallback, client, i + 1, count, items, &itemCode)
                   : backEnd.setSynchValOnline(items, 1, 1, &itemCode);
    }
    if (failed()) {
      mapListFailure(itemCode, pdwRet);
      traceAt(ctx, TRACE_ERROR, __LINE__, "error set(A)SynchValOnline - hr = 0x%08X; ret = 0x%08X",
              static_cast<unsigned>(lastHr), static_cast<unsigned>(itemCode));
      hr = lastHr;
    }
    if (endsWalk(*pdwRet)) break;
  }
  reportUnmapped(itemCode, pdwRet);
  return hr;
}

// ---- consistency between device and engineering data ----

bool CBoConfig::isOnlConsistent(bool& stampsEqual) {
  // Works from cheap to expensive: stored flags first, then the flags of the two entries, and
  // version stamps from the device last. It dereferences m_pBfInstCont near the end without a
  // test, so callers must have made sure of the container, as those in this file do.
  TraceCtx ctx(__FILE__, "CBoConfig::isOnlConsistent");
  stampsEqual = false;
  CComQIPtr<IMC_PmObjectData> data(getContext());
  CComQIPtr<IMC_InternalPmObjectData> internal(getContext());
  const GUID objID = getObjectID();
  DWORD flags = 0;
  DWORD ret = 0;
  // Only the flags interface is required at this point. The internal one is tested further down,
  // since the shortcut below gets by without it.
  if (!data || FAILED(data->getFlagsByID(objID, PmStateFlags, &flags, &ret)) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getID/getFlagsByID");
    return false;
  }
  // Flags 0xE0 on an unmodified object settle the question without asking the device. stampsEqual
  // stays false on this path, so a read goes to the device even if the data are the same. With
  // flags 0x20, or with the modified bit set, the longer test follows.
  if ((flags & kFlagsAllConsistent) == kFlagsAllConsistent && (getState() & kStateModified) == 0) return true;
  if ((flags & kFlagTypeConsistent) == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "TO not onl type consistent");
    return false;
  }
  if (!internal) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_InternalPmObjectData");
    return false;
  }
  // Created without an online connection, as it merely supplies the path names of the two entries.
  // The stream that talks to the device is a separate object below.
  ConfigTOStream names;
  DWORD entryFlags[2] = {0, 0};
  const BYTE entryTypes[2] = {YDB_CFG_HEADER, YDB_UNITS};
  for (int k = 0; k < 2; ++k) {
    names.setYDBType(entryTypes[k]);
    String path;
    names.getabsRTpathTemplate(path);
    const String name = String(kOnlineYdbPrefix) + path;
    // Reset before each call so that the result of the first entry can't be taken for that of the
    // second.
    ret = 0;
    const HRESULT hr = internal->getObjVersionEntryFlags(objID, ESProtectObject, name.chars(), &entryFlags[k], &ret);
    if (FAILED(hr) || ret != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__,
              k == 0 ? "error calling spIIntOD->getObjVersionEntryFlags(objID, ESProtectObject, strHeader.chars(), "
                       "&dwFlagsHeader, &dwRet) hr = 0x%X (%s), ret=0x%X"
                     : "error calling spIIntOD->getObjVersionEntryFlags(objID, ESProtectObject, strUnits.chars(), "
                       "&dwFlagsUnits, &dwRet) hr = 0x%X (%s), ret=0x%X",
              static_cast<unsigned>(hr), "", static_cast<unsigned>(ret));
      traceAt(ctx, TRACE_ERROR, __LINE__, "error getObjVersionEntryFlags");
      return false;
    }
  }
  // Both bits are needed in both entries: 0xC0 and 0xC0 pass, while 0xC0 and 0x40 fail because the
  // units bit is missing in the second.
  if ((entryFlags[0] & kEntryConsistent) != kEntryConsistent || (entryFlags[1] & kEntryConsistent) != kEntryConsistent) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "basic TO configuration or phys.dims are not consistent");
    return false;
  }
  // Needed although onlineReady tests the same thing, because prepareAddresses calls this method
  // directly.
  if (getOnline() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
    return false;
  }
  ConfigTOStream stream(getOnline());
  CLogAddr logAddr;
  if (getObjLogAddr(logAddr) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid adr");
    return false;
  }
  // The stream needs the object's address before it can fetch headers, so this must precede
  // getTOSysHeader.
  if (!stream.setObjLogAddr(logAddr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error setting to-adr");
    return false;
  }
  QVX_VersionStamp structure{};
  YdbFileRefList files;
  if (!stream.getTOSysHeader(YDB_CFGVAR_STRUCT, structure, files)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "getTOSysHeader failed");
    return false;
  }
  QVX_VersionStamp data200{};
  // Unlike a missing structure header, this failure is not fatal. The data stamp is reset so that
  // a half-filled one can't enter the comparison, and the return value depends on the structure
  // stamp alone.
  if (!stream.setSysHeader(YDB_CFGVAR, data200, files) || !stream.uploadTOSysHeader(true, data200, files)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Obj(%s): get to-sysheader failed", getObjectName().chars());
    data200 = QVX_VersionStamp{};
  }
  const CVersionStamp& ownStructure = m_pBfInstCont->getCfgVarStructVersion();
  const CVersionStamp& ownData = m_pBfInstCont->getCfgVarDataVersion();
  // Two separate answers: equal data needs the same structure version numbers and the same data
  // GUID, whereas the return value compares the structure GUIDs. Changed values with an unchanged
  // structure thus give true with stampsEqual false, and reads then use the device.
  stampsEqual = ownStructure.major == structure.major && ownStructure.minor == structure.minor &&
                ownData.guid == data200.guid;
  return ownStructure.guid == structure.guid;
}

// ---- read lists of a one-time read ----

DWORD CBoConfig::prepareAddresses(const CfgOperandList& ops, std::vector<StConstantValPtr>& values,
                                  SyOnlItemList& items) {
  TraceCtx ctx(__FILE__, "CBoConfig::prepareAddresses");
  // Both lists are emptied before the first test, so a caller never finds entries of an earlier
  // call. If an operand fails during the walk, the entries of the operands before it remain, and
  // the return code has to be checked before the lists are used.
  values.clear();
  items.clear();
  const CBfSymbTable* symbols = m_pBfInstCont == nullptr ? nullptr : m_pBfInstCont->symbTable();
  if (symbols == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid base");
    return SY_RET_INTERNAL;
  }
  bool stampsEqual = false;
  if (!isOnlConsistent(stampsEqual)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "not online consistent");
    return SY_RET_NOT_CONSISTENT;
  }
  for (const StASMBfOperand* op : ops) {
    if (op == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "operand is NULL");
      return SY_RET_NO_OPERAND;
    }
    // A configuration operand names its variable directly (never through a reference); a
    // constant entry has no runtime place.
    if (symbols->getEntryKind(op->getEntryID()) == ST_KIND_CONST) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "constants are not supported");
      return SY_RET_CONSTANT;
    }
    const StConstantVal* value = op->getActVal();
    SyOnlItem item;
    // The value must be registered in the container and be of the standard class. The access word
    // names no area, so getTISAddress falls back to the prefix 0x40000000.
    if (value == nullptr || !m_pBfInstCont->getCIDOfValue(value).isValid() || value->getClass() != ST_CONST_STD ||
        !makeOnlineItem(ctx, op, CFG_ACC_ONLINE, nullptr, item)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error ConstantVal handling");
      return SY_RET_INTERNAL;
    }
    // Value and record are appended together, after everything that can refuse the operand, which
    // keeps index i the same operand in both lists. The value is a clone, independent of the
    // operand's own.
    values.push_back(value->clone());
    items.push_back(item);
  }
  return 0;
}
