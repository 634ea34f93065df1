// SymbolAccessImpl: values read and written on the device through an online back-end
// (OnlVarServices), and the engine's internal reads that choose between the device and the
// variable containers.
#include <memory>
#include <utility>
#include <vector>

#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/cbjobs/sy_value_list_helper.h"
#include "base/st/symacc/conv/sy_variant_convert.h"
#include "co/trace/trace.h"
#include "platform/safearray.h"
#include "platform/wintime.h"

namespace {

// The two bits give four cases. Online alone demands the device and offline alone the stored
// values; both or neither let readInternal take the device if there is an online interface, and
// the containers otherwise.
constexpr DWORD kModeMask = SymbolAccessImpl::kOptionOnline | SymbolAccessImpl::kOptionOffline;

// Bit 1 without bit 0: the caller wants the stored values only.
bool offlineOnly(DWORD option) { return (option & kModeMask) == SymbolAccessImpl::kOptionOffline; }

// A failed read as the engine reports it: the device did not deliver the variable.
DWORD readFailure(DWORD ret) {
  // Called only after a failure, so a ret of 0 means that just the HRESULT failed. It becomes
  // kSyRetFailed, because a result of 0 would read as success.
  if (syShortCode(ret) == kSyShortServiceFailed) return kSyRetInvalidSymbol;
  return ret != 0 ? ret : kSyRetFailed;
}

// Hands the value over to the caller's VARIANT.
void handOut(OwnedVariant& value, VARIANT& out) {
  // The old content is released first, so the target must be an initialised VARIANT. The struct
  // copy then moves strings and arrays without duplicating them, and the closing VariantInit makes
  // the source forget them; without it both sides would refer to the same memory.
  VariantClear(&out);
  out = value.get();
  VariantInit(&value.get());
}

// The qualities go only to a caller's VARIANT that holds nothing yet.
void handOutQualities(OwnedVariant& qualities, VARIANT* out) {
  if (out != nullptr && out->vt == VT_EMPTY) handOut(qualities, *out);
}

OwnedVariant singleQuality(SHORT quality) {
  OwnedVariant out;
  out.get().vt = VT_I2;
  out.get().iVal = quality;
  return out;
}

}  // namespace

// ---- shared steps

std::unique_ptr<OnlVarServices> SymbolAccessImpl::createOnlVarServices(const std::vector<OperandEntryAuto>& list) {
  // Without an instance or its online interface there is no back-end; callers pass the null on to
  // onlineAllowed, which turns it into a refusal.
  ISyInstanceAccess* instance = owner().getInstanceAccess();
  if (instance == nullptr || instance->getOnlineInterface() == nullptr) return nullptr;
  return instance->createOnlVarServices(servedByDrive(list));
}

// The first entry's table decides for the whole list.
bool SymbolAccessImpl::servedByDrive(const std::vector<OperandEntryAuto>& list) const {
  // An empty request has no table to ask: the drive-parameter service's back-end serves it.
  return list.empty() || stabs().useIVarService(list.front().getStabNo());
}

// Only the offline bit standing alone forbids the device; both bits or neither pass. The null
// check on the back-end comes first, so callers can use it without a further test once this
// returns true.
bool SymbolAccessImpl::onlineAllowed(DWORD option, const OnlVarServices* backEnd) {
  ISyInstanceAccess* instance = owner().getInstanceAccess();
  return backEnd != nullptr && instance != nullptr && instance->getOnlineInterface() != nullptr &&
         !offlineOnly(option);
}

// A return of 0 promises a non-null operand and a non-null table, which prepareOnlineWrite and
// readOperand then use unchecked. The direction word serves only the trace text.
DWORD SymbolAccessImpl::checkOnlineOperand(const OperandEntry& entry, const char* direction, SyStSymbTable*& table) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::checkOnlineOperand");
  const DWORD consistency = isOnlineConsistent(entry, nullptr);
  if (consistency != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "not online consistent");
    return consistency;
  }
  const StASMOperand* operand = entry.getOperand();
  if (operand == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "operand is NULL");
    return kSyRetNameNotFound;
  }
  // An operand accessed by reference is refused before its table is looked up, for reads and
  // writes alike.
  if (operand->getAccessMode() == ST_OPA_REF_ACCESS) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "%s on indirect operand intended", direction);
    return kSyRetAccessRefused;
  }
  table = stabs().getStab(entry.getStabNo());
  if (table == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getStab");
    return kSyRetFailed;
  }
  return 0;
}

// Checks whether the value may be assigned to the operand's type, without converting it for the
// caller: prepareOnlineWrite builds its value list from the original afterwards.
DWORD SymbolAccessImpl::checkAssignCompatibility(const OperandEntry& entry, const StConstantVal* constant,
                                                 const VARIANT& value) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::checkAssignCompatibility");
  SyStSymbTable* table = stabs().getStab(entry.getStabNo());
  if (table == nullptr || entry.getOperand() == nullptr) return kSyRetFailed;
  // The table gets a deep copy, so the caller's VARIANT stays as it is whatever the check does to
  // its argument. OwnedVariant releases the copy on each way out.
  OwnedVariant copy;
  const HRESULT hr = VariantCopy(&copy.get(), &value);
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Variant convert-Error: 0x%08X", static_cast<unsigned>(hr));
    return kSyRetNoOperand;
  }
  return table->checkAssignCompatibility(entry.getOperand()->getOperandType(), constant, copy.get(),
                                         owner().getDecodeContext(), owner().getDecodeContext());
}

// ---- writes

DWORD SymbolAccessImpl::prepareOnlineWrite(const OperandEntry& entry, const VARIANT& value,
                                           const SyPouAddrList* pouList, DWORD option, SyAddrDescr& descr,
                                           MCVarVariantList& items) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::prepareOnlineWrite");
  SyStSymbTable* table = nullptr;
  // The steps run from operand to value to access right to address, and the first failure ends
  // them. The descriptor and the items are fit for a back-end call only when the return is 0.
  if (const DWORD code = checkOnlineOperand(entry, "write", table); code != 0) return code;
  const StTypeID type = entry.getOperand()->getOperandType();
  // The constant is a typed template: it tells the compatibility check and the value list which
  // type to expect. An invalid type leaves it null, which becomes kSyRetFailed below.
  StConstantValPtr constant = type.isValid() ? table->newConstantOfType(type, false) : nullptr;
  DWORD code = constant == nullptr ? kSyRetFailed : checkAssignCompatibility(entry, constant.get(), value);
  if (code == 0) {
    code = CSyValueListHelper::valueListFromVariant(constant.get(), &value, false, owner().getDecodeContext(),
                                                    nullptr, items);
  }
  if (code != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error ConstantVal handling");
    return code;
  }
  // The table is also told whether an address list is at hand, so its answer may differ for the
  // same operand with and without one.
  if (!table->isOnlineWritable(entry.getOperand(), pouList != nullptr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no online write access to variable");
    return kSyRetAccessRefused;
  }
  if (!getOnlAddress(option, pouList, entry, descr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getOnlAddress");
    return kSyRetFailed;
  }
  return 0;
}

// Short form for callers with no address list and no asynchronous client: it passes null and a
// default AsyncWrite.
HRESULT SymbolAccessImpl::setActValOnline(const std::vector<OperandEntryAuto>& list, DWORD option,
                                          const VARIANT& value, bool synchronous, bool listFlag, DWORD& result,
                                          VARIANT* qualities, const ExtErrors& errors, bool highPriority) {
  return setActValOnline(list, option, value, synchronous, listFlag, nullptr, result, AsyncWrite{}, qualities, errors,
                         highPriority);
}

// Writes one value or a list through a single back-end. Refusals found here come back in result
// with S_OK, while a failing HRESULT is the back-end's own; a caller must therefore look at both.
HRESULT SymbolAccessImpl::setActValOnline(const std::vector<OperandEntryAuto>& list, DWORD option,
                                          const VARIANT& value, bool synchronous, bool listFlag,
                                          const SyPouAddrList* pouList, DWORD& result, const AsyncWrite& async,
                                          VARIANT* qualities, const ExtErrors& errors, bool highPriority) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::setActValOnline");
  result = 0;
  if (owner().getInstanceAccess() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "setActValOnline not supported for types");
    result = kSyRetNoOperand;
    return S_OK;
  }
  // One back-end serves the whole call, because the position and total handed over with each
  // operand refer to the same request. It lives until the function returns.
  const std::unique_ptr<OnlVarServices> backEnd = createOnlVarServices(list);
  if (!onlineAllowed(option, backEnd.get())) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
    result = kRetNotOnline;
    return S_OK;
  }
  // One operand's write: its checks and value list, then the back-end call.
  auto writeOne = [&](const OperandEntry& entry, const VARIANT& element, DWORD position, DWORD total) -> HRESULT {
    // Descriptor and items are fresh for each operand, so nothing of an earlier one can leak into
    // the fields that descrOfTisRecord leaves untouched.
    SyAddrDescr descr;
    MCVarVariantList items;
    // The assignment also resets result to 0 for an operand that passes, and the back-end is not
    // called for one that fails.
    if ((result = prepareOnlineWrite(entry, element, pouList, option, descr, items)) != 0) return S_OK;
    DWORD ret = 0;
    HRESULT hr = S_OK;
    // Asynchronous is tested first, so highPriority matters only for synchronous writes. The
    // qualities and error texts are handed over only in the synchronous calls too.
    if (!synchronous) {
      hr = backEnd->setASynchValOnline(descr, items, async.client, async.jobID, &ret, position, total);
    } else if (highPriority) {
      hr = backEnd->setSynchValOnlineExcl(descr, items, &ret, position, total, qualities, errors.count, errors.texts,
                                          nullptr);
    } else {
      hr = backEnd->setSynchValOnline(descr, items, &ret, position, total, qualities, errors.count, errors.texts,
                                      nullptr);
    }
    if (FAILED(hr) || ret != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error set%sSynchValOnline: 0x%08X 0x%08X", synchronous ? "" : "A",
              static_cast<unsigned>(hr), static_cast<unsigned>(ret));
      // A failing call that left no result is still a failure.
      result = ret != 0 ? ret : kSyRetFailed;
    }
    return hr;
  };
  // Without the list flag only the first entry is written and the value is taken whole, so an
  // array can be the value of a single variable. Position and total are then both 1.
  if (!listFlag) {
    if (list.empty() || list.front().getOperand() == nullptr || !list.front().getOperand()->getOperandType().isValid()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "operand is NULL/error od.getOperandType()");
      result = kSyRetNameNotFound;
      return S_OK;
    }
    return writeOne(list.front(), value, 1, 1);
  }
  // With the list flag the value must be an array, one element per variable, even for a list of
  // one.
  if ((value.vt & VT_ARRAY) == 0 || value.parray == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "number ob variables");
    result = kSyRetWrongFormat;
    return S_OK;
  }
  LONG lower = 0;
  // The start values describe an empty array, so if the bounds cannot be read the count is 0 and a
  // non-empty list is refused. Bounds 5 to 7 give 7 - 5 + 1 = 3 values, enough for three variables
  // but not for four; surplus values are ignored.
  LONG upper = -1;
  SafeArrayGetLBound(value.parray, 1, &lower);
  SafeArrayGetUBound(value.parray, 1, &upper);
  const auto total = static_cast<DWORD>(list.size());
  // Fewer values than variables: refused before the first is handed to the device.
  if (static_cast<LONGLONG>(upper) - lower + 1 < static_cast<LONGLONG>(total)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "fewer values than variables");
    result = SY_CONV_BAD_ARGUMENT;
    return S_OK;
  }
  // Counts from 1 because the back-end takes positions from 1 to total. The array index starts at
  // the lower bound instead: with bound 5, w = 1 reads element 5 and w = 3 reads element 7.
  for (DWORD w = 1; w <= total; ++w) {
    OwnedVariant element;
    const DWORD code = SyVariantConvert::SafeArrayGetElement(value.parray, lower + static_cast<LONG>(w - 1),
                                                             element.get());
    if (code != SY_CONV_OK) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error ConstantVal handling");
      // Keeps the failure visible: a code of 0 would tell the caller that the write succeeded.
      result = code != 0 ? code : kSyRetFailed;
      return S_OK;
    }
    const HRESULT hr = writeOne(list[w - 1], element.get(), w, total);
    // The first failure ends the list. Operands before it have already been passed to the
    // back-end, and nothing here takes them back.
    if (FAILED(hr) || result != 0) return hr;
  }
  return S_OK;
}

// ---- reads

namespace {

// An entry without an operand does not count as constant. It goes the way of a device operand,
// where checkOnlineOperand refuses it.
bool isConstant(const OperandEntry& entry) {
  return entry.getOperand() != nullptr && entry.getOperand()->getOperandKind() == ST_OPK_CONST;
}

}  // namespace

// Hands one operand to the back-end and leaves two things for later: the typed template in value
// and the item list that is to carry the data. The values are not decoded here, since a list may
// not have been sent yet; singleValue and collectListValues do that after the last operand.
HRESULT SymbolAccessImpl::readOperand(OnlVarServices& backEnd, const OperandEntry& entry, DWORD option,
                                      bool synchronous, const SyPouAddrList* pouList, DWORD position, DWORD total,
                                      DWORD period, DWORD* jobID, StConstantValPtr& value, MCVarVariantList& items,
                                      DWORD& result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::readOperand");
  SyStSymbTable* table = nullptr;
  if ((result = checkOnlineOperand(entry, "read", table)) != 0) return S_OK;
  if (isConstant(entry)) {
    // A constant is not on the device: a synchronous read takes its initial value later.
    if (synchronous) return S_OK;
    traceAt(ctx, TRACE_ERROR, __LINE__, "asynchronous read of constant value");
    result = kSyRetNotSupported;
    return S_OK;
  }
  const StTypeID type = entry.getOperand()->getOperandType();
  // The template fixes which items the address list gets, and the same template later turns those
  // items back into a VARIANT, so the caller must keep the two together.
  value = type.isValid() ? table->newConstantOfType(type, false) : nullptr;
  SyAddrDescr descr;
  // The order matters: the address list needs the template, and the online address is asked for
  // only when both exist.
  if (value == nullptr || !CSyValueListHelper::makeAddressList(value.get(), items) ||
      !getOnlAddress(option, pouList, entry, descr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error ConstantVal handling");
    result = kSyRetFailed;
    return S_OK;
  }
  DWORD ret = 0;
  // Only the asynchronous call takes the period, the priority bit and the job number; the
  // synchronous one ignores them.
  const HRESULT hr =
      synchronous
          ? backEnd.getSynchValOnline(descr, items, &ret, position, total, nullptr, nullptr)
          : backEnd.getASynchValOnlineCreate(descr, items, period, option & kOptionHighPrio, jobID, position, total,
                                             &ret);
  if (FAILED(hr) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error get%sSynchValOnline: 0x%08X 0x%08X", synchronous ? "" : "A",
            static_cast<unsigned>(hr), static_cast<unsigned>(ret));
    // The HRESULT goes back unchanged beside this code, so the caller sees a non-zero result even
    // if the back-end failed without one.
    result = readFailure(ret);
  }
  return hr;
}

// Turns a finished read into one VARIANT and returns its quality. An error already in result is
// kept, so the caller learns of the first failure and not the last.
SHORT SymbolAccessImpl::singleValue(const OperandEntry& entry, const StConstantVal* value,
                                    const MCVarVariantList& items, VARIANT& out, DWORD& result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::singleValue");
  SyStSymbTable* table = stabs().getStab(entry.getStabNo());
  if (isConstant(entry)) {
    // A constant takes its initial value from the symbol table; neither the template nor the items
    // are touched, which is why collectListValues may pass null for the template.
    if (table != nullptr && table->getOperandInitValue(entry.getOperand(), out, owner().getDecodeContext())) {
      return kQualityGood;
    }
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getInitVal");
    if (result == 0) result = kSyRetFailed;
    return kQualityNone;
  }
  // Starts at the first item because the list belongs to this operand alone. The list form has to
  // share one iterator instead.
  auto it = items.cbegin();
  const DWORD code = CSyValueListHelper::variantFromValueList(value, items, it, out, false, owner().getDecodeContext(),
                                                              nullptr, table, false);
  if (code == 0) return kQualityGood;
  traceAt(ctx, TRACE_ERROR, __LINE__, "error makeOffsetList");
  if (result == 0) result = syWidened(code);
  return kQualityNone;
}

void SymbolAccessImpl::collectListValues(const std::vector<OperandEntryAuto>& list,
                                         const std::vector<StConstantValPtr>& templates,
                                         const MCVarVariantList& items, SAFEARRAY* values, SAFEARRAY* qualities,
                                         DWORD& result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::collectListValues");
  // One iterator runs through the items of all device operands, so the list, the templates and the
  // items must be in the same order. For device operand, constant, device operand, the constant
  // consumes nothing and the third entry goes on where the first one stopped.
  auto it = items.cbegin();
  for (size_t i = 0; i < list.size(); ++i) {
    OwnedVariant value;
    SHORT quality = kQualityGood;
    if (isConstant(list[i])) {
      quality = singleValue(list[i], nullptr, items, value.get(), result);
    } else if (CSyValueListHelper::variantFromValueList(templates[i].get(), items, it, value.get(), false,
                                                         owner().getDecodeContext(), nullptr,
                                                         stabs().getStab(list[i].getStabNo()), false) != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error variantFromValueList");
      // A value that cannot be decoded spoils only its own quality: the loop goes on, and result
      // keeps the first error.
      quality = kQualityNone;
      if (result == 0) result = kSyRetInvalidSymbol;
    }
    LONG index = static_cast<LONG>(i);
    // SafeArrayPutElement stores a copy, so the local value is still released at the end of each
    // pass. A failure here concerns the arrays themselves, so it replaces an earlier result and
    // ends the loop.
    if (FAILED(SafeArrayPutElement(values, &index, &value.get())) ||
        FAILED(SafeArrayPutElement(qualities, &index, &quality))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayPutElement");
      result = kSyRetFailed;
      return;
    }
  }
}

// Reads in two stages: each operand is first passed to the back-end, then the collected items are
// decoded in one go. An asynchronous call ends after the first stage and leaves the values empty;
// its yield is the job number.
HRESULT SymbolAccessImpl::getActValOnline(const std::vector<OperandEntryAuto>& list, DWORD option, VARIANT& values,
                                          bool synchronous, bool listFlag, OnlVarServices* backEnd,
                                          const SyPouAddrList* pouList, DWORD& result, DWORD period, DWORD* jobID,
                                          VARIANT* qualities) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getActValOnline");
  result = 0;
  // Gives early exits an empty VARIANT and handOut a defined one to clear. VariantInit frees
  // nothing, so content the caller still owns there must be released beforehand.
  VariantInit(&values);
  if (owner().getInstanceAccess() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "getinternalActValByHdl not supported for types");
    result = kSyRetNoOperand;
    return S_OK;
  }
  // The duration is an unsigned difference, so it stays right if the tick counter wraps once: from
  // 0xFFFFFFF0 to 0x10 is 0x20, or 32 ms.
  const DWORD started = GetTickCount();
  const auto count = static_cast<DWORD>(list.size());
  traceAt(ctx, TRACE_NOTE, __LINE__, "Start: %sSync, cnt: %u, period: %u", synchronous ? "" : "A",
          static_cast<unsigned>(count), static_cast<unsigned>(period));
  // An empty list is a success with empty values and needs no back-end.
  if (list.empty()) return S_OK;
  // A back-end passed in stays the caller's. One made here is held by this pointer, which must
  // outlive the loop and the decoding below.
  std::unique_ptr<OnlVarServices> ownBackEnd;
  if (backEnd == nullptr) {
    ownBackEnd = createOnlVarServices(list);
    backEnd = ownBackEnd.get();
  }
  if (!onlineAllowed(option, backEnd)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
    result = kRetNotOnline;
    return S_OK;
  }
  if (!listFlag && count != 1) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "number of variables");
    result = kSyRetWrongFormat;
    return S_OK;
  }
  // The result arrays are made before the device is asked, so a lack of memory is reported without
  // a request being started. On an early return their owners release them.
  OwnedVariant valueArray;
  OwnedVariant qualityArray;
  if (synchronous && listFlag && (!makeVariantVector(valueArray.get(), VT_VARIANT, count) ||
                                   !makeVariantVector(qualityArray.get(), VT_I2, count))) {
    return E_OUTOFMEMORY;
  }
  // The back-end sends its request at the last operand it serves: constants are not counted,
  // or a list ending in a constant would never be sent.
  DWORD total = 0;
  for (const OperandEntryAuto& entry : list) total += isConstant(entry) ? 0 : 1;
  // One slot per list entry, constants included, so that index i means the same in list and
  // templates. The slot of a constant stays null.
  std::vector<StConstantValPtr> templates(count);
  MCVarVariantList items;  // after the last device operand: the items of all of them
  HRESULT hr = S_OK;
  // Position counts device operands only. For A, constant, B the total is 2 and the positions are
  // 1, 1, 2; the repeated 1 is never used, because readOperand returns before the back-end call
  // for a constant.
  for (DWORD i = 0, position = 0; i < count; ++i) {
    MCVarVariantList operandItems;
    if (!isConstant(list[i])) ++position;
    hr = readOperand(*backEnd, list[i], option, synchronous, pouList, position, total, period, jobID, templates[i],
                     operandItems, result);
    // Leaves before anything is handed out, so after a failed request the values stay empty.
    if (FAILED(hr) || result != 0) return hr;
    // Each device operand replaces the list of the one before. A constant must not, since its
    // empty list would wipe out the items when it stands last.
    if (!isConstant(list[i])) items = std::move(operandItems);
  }
  if (synchronous && listFlag) {
    // Decoding errors end up in result, but the arrays are handed out all the same; the qualities
    // show which elements can be used.
    collectListValues(list, templates, items, valueArray.get().parray, qualityArray.get().parray, result);
    handOut(valueArray, values);
    handOutQualities(qualityArray, qualities);
  } else if (synchronous) {
    OwnedVariant value;
    // A single read gives a scalar VT_I2 as quality, not an array. singleValue fills the value as
    // a side effect, so this line has to come before the value is handed out.
    OwnedVariant quality = singleQuality(singleValue(list.front(), templates.front().get(), items, value.get(), result));
    handOut(value, values);
    handOutQualities(quality, qualities);
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "End: %sSync, cnt: %u, period: %u ms, duration: %u ms, job: %u",
          synchronous ? "" : "A", static_cast<unsigned>(count), static_cast<unsigned>(period),
          static_cast<unsigned>(GetTickCount() - started),
          static_cast<unsigned>(jobID != nullptr ? *jobID : kNoJobTraced));
  return hr;
}

// ---- internal reads: device or variable containers

bool SymbolAccessImpl::readsStoredValues(DWORD option) {
  // Must name the same cases in which readInternal ends in the containers, because the shortcut in
  // getinternalActValByHdl relies on it. Without an instance it says false, so that readInternal
  // can report the error.
  ISyInstanceAccess* instance = owner().getInstanceAccess();
  if (instance == nullptr) return false;
  const DWORD mode = option & kModeMask;
  return mode == kOptionOffline || (mode != kOptionOnline && instance->getOnlineInterface() == nullptr);
}

// Common route of the reads by name and by handle. The two makers are called only on the branch
// that needs them: operands for the device, addresses for the containers.
template <class OperandListMaker, class AddrListMaker>
HRESULT SymbolAccessImpl::readInternal(const char* operation, DWORD count, DWORD option, VARIANT& values,
                                       bool synchronous, bool listFlag, DWORD& result, VARIANT* qualities,
                                       const OperandListMaker& operands, const AddrListMaker& addresses) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::readInternal");
  result = 0;
  VariantInit(&values);
  ISyInstanceAccess* instance = owner().getInstanceAccess();
  if (instance == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "%s not supported for types", operation);
    // In the result: an HRESULT of 0xFFFF would read as success.
    result = kSyRetNoOperand;
    return S_OK;
  }
  if (!listFlag && count != 1) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "variant format error");
    result = kSyRetWrongFormat;
    return S_OK;
  }
  if (count == 0) return S_OK;
  const DWORD mode = option & kModeMask;
  if (instance->getOnlineInterface() != nullptr && (mode == kOptionOnline || mode == kModeMask || mode == 0)) {
    std::vector<OperandEntryAuto> list;
    if ((result = operands(list)) != 0) return S_OK;
    // All sizes are checked before the first operand goes to the back-end, so one that is refused
    // stops the whole read.
    for (const OperandEntryAuto& entry : list) {
      if ((result = checkTypeSize(entry)) != 0) return S_OK;
    }
    return getActValOnline(list, option, values, synchronous, listFlag, nullptr, nullptr, result, 0, nullptr,
                           qualities);
  }
  if (mode == kOptionOnline) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
    result = instance->getOnlineInterface() == nullptr ? kRetNotOnline : kSyRetFailed;
    return S_OK;
  }
  SyAddrStabList pairs;
  if ((result = addresses(pairs)) != 0) {
    // The address maker reports a lack of memory through its return code. It is moved to the
    // HRESULT and result is cleared, so that the caller does not find it in both places.
    if (result != static_cast<DWORD>(E_OUTOFMEMORY)) return S_OK;
    result = 0;
    return E_OUTOFMEMORY;
  }
  return readInternalOffline(count, pairs, values, listFlag, result, qualities);
}

// The lambdas capture the names by reference, which is sound because readInternal calls them
// before it returns.
HRESULT SymbolAccessImpl::getinternalActValByName(DWORD count, const char* const* names, DWORD option,
                                                  VARIANT& values, bool synchronous, bool listFlag, DWORD& result,
                                                  VARIANT* qualities) {
  return readInternal(
      "getinternalActValByName", count, option, values, synchronous, listFlag, result, qualities,
      [&](std::vector<OperandEntryAuto>& list) { return makeOperandList(count, names, list); },
      [&](SyAddrStabList& pairs) { return makeSysVarAddrListByName(pairs, count, names); });
}

HRESULT SymbolAccessImpl::getinternalActValByHdl(DWORD count, const VARIANT* handles, DWORD option, VARIANT& values,
                                                 bool synchronous, bool listFlag, DWORD& result, VARIANT* qualities) {
  // Shortcut for the plainest case, one stored value without qualities. The count is tested before
  // handles[0] is touched, and if readHeldOffline declines, the general route below does the work.
  if (synchronous && !listFlag && count == 1 && qualities == nullptr && readsStoredValues(option) &&
      readHeldOffline(handles[0], values)) {
    result = 0;
    return S_OK;
  }
  return readInternal(
      "getinternalActValByHdl", count, option, values, synchronous, listFlag, result, qualities,
      [&](std::vector<OperandEntryAuto>& list) { return makeOperandList(count, handles, list); },
      [&](SyAddrStabList& pairs) { return makeAddrListByHdl(pairs, count, handles); });
}

// Reads the containers and, if asked, supplies qualities to match the form of the online read of a
// list.
HRESULT SymbolAccessImpl::readInternalOffline(DWORD count, const SyAddrStabList& pairs, VARIANT& values,
                                              bool listFlag, DWORD& result, VARIANT* qualities) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::readInternalOffline");
  OwnedVariant read;
  const HRESULT hr = getActValOffline(pairs, read.get(), listFlag, result);
  if (qualities != nullptr) {
    OwnedVariant good;
    // The vector has one entry per variable, even for a single read. Each entry is kQualityGood,
    // and the loop stops at the first element that cannot be stored.
    bool made = makeVariantVector(good.get(), VT_I2, count);
    for (LONG i = 0; made && i < static_cast<LONG>(count); ++i) {
      SHORT quality = kQualityGood;
      made = SUCCEEDED(SafeArrayPutElement(good.get().parray, &i, &quality));
    }
    if (!made) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error creating quality variant");
      // Failing to build the qualities is reported in result, yet the values are still handed out
      // below; the incomplete vector stays with its owner and is released there.
      result = kSyRetFailed;
    } else {
      // Replaces whatever the VARIANT held, unlike handOutQualities, which fills only an empty
      // one. The caller must therefore pass an initialised VARIANT.
      handOut(good, *qualities);
    }
  }
  // Runs whatever hr and result say, so the caller has to check both before using the values.
  handOut(read, values);
  return hr;
}
