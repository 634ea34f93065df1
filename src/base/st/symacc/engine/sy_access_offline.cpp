// SymbolAccessImpl: values of an instance's variables read from and written to the variable
// containers of its tables.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/conv/sy_variant_convert.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "co/trace/trace.h"
#include "platform/safearray.h"

namespace {

// The two value classes handled here: a standard value holds one elementary value, a struct is
// walked through its elements. Values of another class are refused by the read and the write.
constexpr LONG kClassStd = 0;
constexpr LONG kClassStruct = 1;
// Marks an address that was not determined. Reads refuse it before they ask a container.
constexpr DWORD kNoAddress = 0x7FFFFFFF;
// Address forms and access kinds of the online address description.
constexpr DWORD kFormSysVar = 0;
constexpr DWORD kFormBlock = 3;
constexpr DWORD kFormExtraWord = 5;
// Address forms above this one are not carried over to elements; makeElementAddrRecord returns a
// default record for them.
constexpr DWORD kLastCopiedForm = 5;
constexpr DWORD kAccessSegment = 10;
constexpr DWORD kLowWordMask = 0xFFFF;

// The online address description of an operand's TIS record; the default one when the table
// has none.
bool descrOfOperand(const SyStSymbTable& table, const StASMOperand* operand, SyAddrDescr& descr) {
  // descr is written only after both tests have passed, so on false the caller still holds what it
  // passed in. collectDependentArrays relies on this when it fills in just the address.
  StTISAddress record;
  bool valid = false;
  if (!table.getTISAddress(0, operand, valid, record) || !valid) return false;
  descr.valClass = record.valClass;
  descr.word1 = record.size;
  descr.address = static_cast<DWORD>(record.address);
  descr.word5 = static_cast<DWORD>(record.kind);
  // For these kinds the extra word is stored twice: whole in word4, and its low 16 bits in
  // objNumber. An extra word of 0x00051234 gives the object number 0x1234.
  if (record.kind == ST_TIS_TO_SYSVAR || record.kind == ST_TIS_BLOCK_GLOBAL || record.kind == ST_TIS_TSI_HMI) {
    descr.word4 = record.getExtraWord();
    descr.objNumber = static_cast<USHORT>(record.getExtraWord() & kLowWordMask);
  }
  return true;
}

// True when a fetch of any slot (getStab, findStabByAddress) would reload nothing: every slot
// valid, with a good table or none. A slot without table reloads only once insertStab emptied
// it, which leaves it invalid; a slot that is not reloadable may be counted as one that is.
bool nothingToReload(const SyStabCont& tables) {
  for (LONG index = 0; index < tables.getStabCount(); ++index) {
    // Peeks instead of calling getStab, because a fetch could itself trigger the reload that is
    // being tested for.
    const SyStSymbTable* table = tables.peekStab(index);
    if (!tables.isValid(index) || (table != nullptr && table->getStatus() != 0)) return false;
  }
  return true;
}

}  // namespace

// Finds the slot that holds an address and fetches its table and container. True needs both, but
// on false one of them may still be set, and index receives the negative number when no slot was
// found.
bool SymbolAccessImpl::locate(DWORD address, SyStSymbTable*& table, CSymAccInterface*& varCont, LONG* index) {
  SyStabCont& tables = stabs();
  const LONG found = tables.findStabByAddress(address);
  if (index != nullptr) *index = found;
  table = found >= 0 ? tables.getStab(found) : nullptr;
  varCont = found >= 0 ? tables.getVarCont(found) : nullptr;
  return table != nullptr && varCont != nullptr;
}

// Fills value with the container's current values, recursing through structs. After a failure the
// elements read before it keep their new contents, so the caller has to discard the whole value.
bool SymbolAccessImpl::internalReadConstant(DWORD address, StConstantVal& value) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::internalReadConstant");
  SyStSymbTable* table = nullptr;
  CSymAccInterface* varCont = nullptr;
  if (!locate(address, table, varCont)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "pointer error");
    return false;
  }
  if (value.getClass() == kClassStruct) {
    // The elements get the same base address as the struct, since the address of each element is
    // added to it only at the leaf.
    for (StConstantVal* element = value.getFirstElement(); element != nullptr; value.getNextElement(element)) {
      if (!internalReadConstant(address, *element)) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error !pElement/internalReadConstant");
        return false;
      }
    }
    return true;
  }
  if (value.getClass() != kClassStd) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalide constant-type");
    return false;
  }
  // With a base of 1000 and an element whose own address is 4, the container is asked for 1004.
  const DWORD leaf = address + static_cast<DWORD>(value.getAddress());
  bool callerOwns = false;
  StConstantVal* current = varCont->getActVal(static_cast<LONG>(leaf), callerOwns);
  // The container says by callerOwns whether the object was made for this call. Only then does
  // owned delete it; otherwise it stays the container's property and must not be freed here.
  const StConstantValPtr owned(callerOwns ? current : nullptr);
  if (current == nullptr || value.assign(current) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getActVal/assignConstantVal");
    return false;
  }
  // The hook runs last and is given the filled copy, not the container's object. When it refuses,
  // the whole read fails.
  if (m_pSymAccessHook != nullptr && !m_pSymAccessHook->onGetActVal(leaf, value)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error m_pSymAccessHook->onGetActVal");
    return false;
  }
  return true;
}

// The type comes from the container of the given slot, while internalReadConstant finds the
// container again by address. The address must therefore belong to that slot.
DWORD SymbolAccessImpl::getActValOfflineSingle(DWORD address, LONG stabIndex, StConstantValPtr& value) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getActValOfflineSingle");
  SyStSymbTable* table = stabs().getStab(stabIndex);
  CSymAccInterface* varCont = stabs().getVarCont(stabIndex);
  if (table == nullptr || varCont == nullptr) return kSyRetFailed;
  value.reset();
  if (address == kNoAddress) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid address");
    return kSyRetFailed;
  }
  const StTypeID type = varCont->getTypeIdOfAdr(static_cast<LONG>(address));
  if (!type.isValid()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error pVarCont->getTypeIdByAdr");
    return kSyRetFailed;
  }
  // Built as a local and moved to the caller only after a complete read, so a struct that was read
  // halfway is never handed out.
  StConstantValPtr read = table->newConstantOfType(type, true);
  if (read == nullptr || !internalReadConstant(address, *read)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error ConstantVal handling");
    return kSyRetFailed;
  }
  value = std::move(read);
  return 0;
}

// Remembers the answer for one type only, the last one asked for. The version is compared as well
// as the pointer, because the same table object can change its contents. The result is -1 for
// everything that is not a plain elementary value, and this answer is remembered too.
LONG SymbolAccessImpl::stdTypeOf(const SyStSymbTable& table, StTypeID type) {
  const DWORDLONG version = table.getVersion();
  if (m_stdType.table != &table || m_stdType.version != version || m_stdType.type != type) {
    const StConstantValPtr value = table.newConstantOfType(type, true);
    // The value's own address must be 0 because readHeldValue reads at the bare address, while the
    // general read adds this offset.
    const bool elementary = value != nullptr && value->getClass() == kClassStd && value->getAddress() == 0;
    m_stdType = {&table, version, type, elementary ? value->getStdType() : -1};
  }
  return m_stdType.stdType;
}

StTypeID SymbolAccessImpl::typeOfAddress(CSymAccInterface& container, DWORD address) {
  // Taken before the container is asked for the type. If that call moved the generation, the entry
  // kept below carries the old number and simply does not match next time. A generation of 0 means
  // that nothing may be kept.
  const DWORDLONG generation = container.getTypeGeneration();
  const AddressTypeMemo& kept = m_addressType;
  if (generation != 0 && kept.container == &container && kept.address == address && kept.generation == generation)
    return kept.type;
  const StTypeID type = container.getTypeIdOfAdr(static_cast<LONG>(address));
  // A failure is asked, and traced by the container, again.
  m_addressType = type.isValid() && generation != 0 ? AddressTypeMemo{&container, address, generation, type}
                                                    : AddressTypeMemo{};
  return type;
}

// The order matters: the kept table and container pointers are asked for their status only
// after the same container, an unmoved generation (a slot bound, emptied or refreshed moves it)
// and no table made anywhere since show that they still point at the objects they were kept
// from; && stops at the first test that fails, so a table freed since is never read.
bool SymbolAccessImpl::heldStillValid(const SySymbHdl::Words& words, const SyStabCont& tables) const {
  const HeldRead& held = m_held;
  // The last comparison covers the kept elementary type: once the container's type generation has
  // moved, the address may have another type and stdType can no longer be relied on.
  return held.kept && held.tables == &tables && SySymbHdl::sameWords(held.words, words) &&
         held.generation == tables.getGeneration() && held.drawn == SyTableVersion::latest() &&
         held.table->getStatus() == 0 && held.located->getStatus() == 0 &&
         held.typeCont->getTypeGeneration() == held.typeGeneration;
}

// Goes from the words of a handle to its address, the elementary type and the container, and
// records all of it in m_held. False means that the fast way does not apply, not that the read has
// failed; the general way decides that.
bool SymbolAccessImpl::findHeld(const SySymbHdl::Words& words, SyStabCont& tables) {
  // Dropped first, so that none of the early returns leaves an older record marked as usable.
  m_held.kept = false;
  LONG stabIndex = 0;
  DWORD address = 0;
  if (!m_resolved.findAddress(words, tables, stabIndex, address)) return false;
  tables.resetScopes();
  // findAddress fetched the slots up to the handle's, as a decoding does.
  const SyStSymbTable* table = tables.peekStab(stabIndex);
  CSymAccInterface* typeCont = tables.getVarCont(stabIndex);
  if (table == nullptr || typeCont == nullptr || address == kNoAddress) return false;
  // The type is asked of the container in the handle's slot, whereas the value comes from the
  // container that locate finds for the address. Both are recorded, since each has to be checked
  // before the next use.
  const StTypeID type = typeOfAddress(*typeCont, address);
  if (!type.isValid()) return false;
  const LONG stdType = stdTypeOf(*table, type);
  SyStSymbTable* located = nullptr;
  CSymAccInterface* varCont = nullptr;
  // A negative type stands for structs and other values that cannot be read directly.
  if (stdType < 0 || !locate(address, located, varCont)) return false;
  // Read after the fetches above, which may have reloaded or bound a table.
  const DWORDLONG typeGeneration = typeCont->getTypeGeneration();
  // The record is filled in any case and serves the read in progress; the first field only decides
  // whether a later read may use it again. It stays false if the type generation is 0 or a slot
  // would reload on a fetch. The values are listed by position and must follow the order of the
  // fields.
  m_held = HeldRead{typeGeneration != 0 && nothingToReload(tables),
                    words,
                    &tables,
                    tables.getGeneration(),
                    SyTableVersion::latest(),
                    table,
                    typeCont,
                    typeGeneration,
                    located,
                    varCont,
                    address,
                    stdType};
  // True even if the record was not marked as kept, because all pointers in it have just been
  // fetched.
  return true;
}

// The general read makes a value of the address's type, copies the container's value into it
// (same elementary type only) and converts the copy; an elementary value converts the same
// from the container's own, so only the checks stay. Anything else goes the general way, which
// also traces the failures. A handle read again while nothing moved skips the way to its
// container (heldStillValid) but keeps the scopes reset and every check of the value.
bool SymbolAccessImpl::readHeldOffline(const VARIANT& handle, VARIANT& out) {
  // Emptied before the first test, so that out is a valid empty variant whenever false is
  // returned.
  VariantInit(&out);
  SySymbHdl::Words words{};
  SyStabCont& tables = stabs();
  // With a hook installed the general way has to be taken, because only internalReadConstant calls
  // onGetActVal.
  if (m_pSymAccessHook != nullptr || !SySymbHdl::readWords(handle, words)) return false;
  if (heldStillValid(words, tables)) {
    // findHeld resets the scopes itself, so this is needed only when it is skipped.
    tables.resetScopes();
  } else if (!findHeld(words, tables)) {
    return false;
  }
  return readHeldValue(out);
}

// A narrower form of readHeldOffline: it uses a record that is already kept but never builds one.
// On false neither the record nor the scopes have been changed, and out is empty.
bool SymbolAccessImpl::readKeptHeld(const VARIANT& handle, DWORD option, VARIANT& out) {
  VariantInit(&out);
  SySymbHdl::Words words{};
  SyStabCont& tables = stabs();
  // The cheap tests come first; the record's pointers are examined only by heldStillValid at the
  // end.
  if (!m_held.kept || m_pSymAccessHook != nullptr || !readsStoredValues(option) ||
      !SySymbHdl::readWords(handle, words) || !heldStillValid(words, tables))
    return false;
  tables.resetScopes();
  return readHeldValue(out);
}

// Expects m_held to have been filled or checked immediately before, because it uses the container
// pointer without another test.
bool SymbolAccessImpl::readHeldValue(VARIANT& out) {
  const HeldRead& held = m_held;
  bool callerOwns = false;
  StConstantVal* current = held.varCont->getActVal(static_cast<LONG>(held.address), callerOwns);
  const StConstantValPtr owned(callerOwns ? current : nullptr);
  // The container may hold another type than the one recorded. Such a value is left to the general
  // read, where the assignment decides.
  if (current == nullptr || current->getClass() != kClassStd || current->getStdType() != held.stdType) return false;
  // The context is asked for only where the conversion decodes through the host.
  IUnknown* context = SyVariantConvert::decodesThroughHost(held.stdType) ? owner().getDecodeContext() : nullptr;
  if (SyVariantConvert::constVal2Variant(out, false, current, context) == 0) return true;
  // Removes whatever a failed conversion left behind, so that the general way starts with an empty
  // variant.
  VariantClear(&out);
  return false;
}

// Returns either one plain value or, with listFlag, an array of variants in the order of list. The
// first failure ends the loop and nothing is handed out: out stays empty and result holds the
// code.
HRESULT SymbolAccessImpl::getActValOffline(const SyAddrStabList& list, VARIANT& out, bool listFlag, DWORD& result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getActValOffline");
  result = 0;
  VariantInit(&out);
  if (!listFlag && list.size() != 1) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "number of variables");
    result = kSyRetWrongFormat;
    return S_OK;
  }
  SAFEARRAY* array = nullptr;
  if (listFlag) {
    // The array starts at 0, matching index below. An empty list gives an empty array and result
    // 0.
    array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(list.size()));
    if (array == nullptr) return E_OUTOFMEMORY;
  }
  OwnedVariant single;
  LONG index = 0;
  for (const auto& [address, stabIndex] : list) {
    StConstantValPtr value;
    result = getActValOfflineSingle(address, stabIndex, value);
    if (result != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error getActValOffline addr %i", static_cast<int>(address));
      break;
    }
    OwnedVariant converted;
    result = syWidened(SyVariantConvert::constVal2Variant(converted.get(), false, value.get(), owner().getDecodeContext()));
    if (result != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error constVal2Variant handling");
      break;
    }
    // The single value is moved, whereas SafeArrayPutElement stores a copy, so converted still
    // releases its own contents at the end of each pass.
    if (!listFlag) {
      single = std::move(converted);
    } else if (FAILED(SafeArrayPutElement(array, &index, &converted.get()))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayPutElement");
      result = kSyRetFailed;
      break;
    }
    ++index;
  }
  if (result != 0) {
    // Destroying the array also clears the variants already put into it.
    if (array != nullptr) SafeArrayDestroy(array);
    return S_OK;
  }
  if (listFlag) {
    out.vt = VT_ARRAY | VT_VARIANT;
    out.parray = array;
  } else {
    out = single.get();
    // The assignment above copies only the bits of the variant, so both now refer to the same
    // string or array. VariantInit makes single forget it without freeing; VariantClear would free
    // what out now owns.
    VariantInit(&single.get());
  }
  return S_OK;
}

// Looks up the name for traces and for the hooks. A failed lookup is traced here, so callers need
// only look at code and decide whether they can go on without a name.
String SymbolAccessImpl::sysVarName(DWORD leaf, DWORD& code) {
  String name;
  code = owner().getSysvarNameByAddr(leaf, name);
  if (code != 0) {
    TraceCtx ctx(__FILE__, "SymbolAccessImpl::internalSaveConstant");
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling getSysvarNameByAddr(static_cast<ESMemoryAddress>(leaf), &name, &dwRet) hr = 0x%X (%s), "
            "ret=0x%X",
            0u, "S_OK", code);
  }
  return name;
}

// The checks of a new elementary value: a list of permitted values, else the enumeration of
// the type, else the limits.
DWORD SymbolAccessImpl::checkNewValue(DWORD leaf, const StStdConstantVal& value, SyStSymbTable& table,
                                      CSymAccInterface& varCont) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::internalSaveConstant");
  const LONG adr = static_cast<LONG>(leaf);
  LONG number = 0;
  // A value without an integer form cannot match a list or an enumeration, so it is refused
  // wherever one of them applies.
  const bool isNumber = value.getIntValue(number);
  std::list<LONG> permitted;
  const StTypeID type = varCont.getTypeIdOfAdr(adr);
  bool listed = true;
  // The list of permitted values takes precedence over the type. With a list of 0, 2 and 5, the
  // value 3 is refused even if the enumeration has an entry for 3.
  if (varCont.getPermittedValues(adr, permitted)) {
    listed = isNumber && std::find(permitted.begin(), permitted.end(), number) != permitted.end();
  } else if (table.isEnumType(type)) {
    listed = isNumber && table.getEnumEntryByValue(type, number).isValid();
  }
  DWORD code = 0;
  if (!listed) {
    const String name = sysVarName(leaf, code);
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid Enum Value for %s!", name.chars());
    return kSyShortValueRange;
  }
  const StConstantValPtr minimum = varCont.getMinVal(adr);
  const StConstantValPtr maximum = varCont.getMaxVal(adr);
  // Limits count only as a pair; if the container lacks one of them, neither is checked.
  if (minimum == nullptr || maximum == nullptr) return 0;
  double v = 0, low = 0, high = 0;
  value.getDoubleValue(v);
  minimum->getDoubleValue(low);
  maximum->getDoubleValue(high);
  const char* text = nullptr;
  // Needed as a test of its own, because a NaN is neither below low nor above high and would pass
  // both comparisons. The limits themselves are allowed: with 0 to 100, the value 100 passes and
  // 100.5 does not.
  if (!std::isfinite(v)) {
    text = "invalid value of sysvar %s detected";
  } else if (v < low) {
    text = "min range of sysvar %s exceeded";
  } else if (v > high) {
    text = "max range of sysvar %s exceeded";
  }
  if (text == nullptr) return 0;
  const String name = sysVarName(leaf, code);
  traceAt(ctx, TRACE_ERROR, __LINE__, text, name.chars());
  // If the name could not be determined either, the code of that lookup is reported in place of
  // the range code.
  return code != 0 ? syWidened(code) : kSyRetValueRange;
}

// The element descriptions of the dynamic arrays whose size depends on the variable.
DWORD SymbolAccessImpl::collectDependentArrays(DWORD leaf, CSymAccInterface& varCont,
                                               std::list<SyAddrDescr>& removed) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::internalSaveConstant");
  std::list<LONG> arrays;
  varCont.getDependentArrays(static_cast<LONG>(leaf), arrays);
  for (LONG array : arrays) {
    SyStSymbTable* table = stabs().getStab(stabs().findStabByAddress(static_cast<DWORD>(array)));
    if (table == nullptr) return kSyRetFailed;
    const StASMOperandPtr operand = table->getSysVarOperandByAddr(static_cast<DWORD>(array), StSymbEntryID::invalid);
    // An address for which the table has no operand is passed over and does not stop the write.
    if (operand == nullptr) continue;
    SyAddrDescr descr;
    if (!descrOfOperand(*table, operand.get(), descr)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "can't get tis-addr");
      // The default description still names the array, not address 0, which is another
      // variable's.
      descr.address = static_cast<DWORD>(array);
    }
    if (!operand->getOperandType().isValid()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error spOperand->getOperandType()");
      return kSyRetFailed;
    }
    // Created only for its structure, which getSubTISAddrList walks to find the elements; no
    // current values are read into it.
    const StConstantValPtr value = table->newConstantOfType(operand->getOperandType(), true);
    if (value == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error ConstantVal handling");
      return kSyRetFailed;
    }
    getSubTISAddrList(descr, *value, removed);
  }
  return 0;
}

// Of the collected element descriptions, those the container still knows go to the jobs as
// removed.
DWORD SymbolAccessImpl::reportRemoved(const std::list<SyAddrDescr>& removed) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::internalSaveConstant");
  ISyInstanceAccess* instance = owner().getInstanceAccess();
  CSyAsyncServiceHandler* jobs = instance != nullptr ? instance->getAsyncServiceHandler() : nullptr;
  SySysVarList gone;
  for (const SyAddrDescr& descr : removed) {
    SyStSymbTable* table = nullptr;
    CSymAccInterface* varCont = nullptr;
    // The container is looked up for each element separately, since the arrays need not lie in the
    // table of the variable that was written.
    if (!locate(descr.address, table, varCont)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "Error getVarCont for dependent dynarray");
      return kSyRetFailed;
    }
    const LONG adr = static_cast<LONG>(descr.address);
    // An address with neither a linked nor an own value is left out of the report.
    if (!varCont->isLinkedValue(adr) && !varCont->hasOwnValue(adr)) continue;
    gone.emplace_back(descr, nullptr);
  }
  // Without a handler, or with nothing to report, the result is 0, so a missing handler does not
  // make the write fail.
  return jobs != nullptr && !gone.empty() ? jobs->onDataRemoved(gone) : 0;
}

// Called after the value is in the container. Failures are therefore only traced and cannot undo
// or fail the write.
void SymbolAccessImpl::writeSideAccesses(DWORD leaf, const StStdConstantVal& value) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::internalSaveConstant");
  ISymbolAccessOwner& hooks = owner();
  if (hooks.hasWriteHook3()) {
    OwnedVariant variant;
    SyVariantConvert::constVal2Variant(variant.get(), false, &value, nullptr);
    const DWORD code = hooks.writeHook3(leaf, variant.get());
    if (code != 0) traceAt(ctx, TRACE_WARNING, __LINE__, "error in write hook 3: 0x%08X", code);
  }
  // Hook 3 takes the address, but hooks 1 and 2 take a name. The name lookup is done only if one
  // of these two is installed.
  if (!hooks.hasWriteHook1() && !hooks.hasWriteHook2()) return;
  DWORD code = 0;
  const String name = sysVarName(leaf, code);
  // sysVarName has already traced the failure.
  if (code != 0) return;
  OwnedVariant variant;
  if (SyVariantConvert::constVal2Variant(variant.get(), true, &value, hooks.getDecodeContext()) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error constVal2Variant handling");
    return;
  }
  // A failure in hook 1 does not keep hook 2 from being called.
  if (hooks.hasWriteHook1() && (code = hooks.writeHook1(name, variant.get())) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error in sequel access %d", static_cast<int>(code));
  }
  if (hooks.hasWriteHook2() && (code = hooks.writeHook2(name, variant.get())) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error in datr access %d", static_cast<int>(code));
  }
}

// Writes an elementary value in the order check, collect dependent arrays, set, raise events,
// notify, side accesses. A struct is written element by element through recursion. Nothing is
// rolled back: if the third element fails, the first two stay written.
DWORD SymbolAccessImpl::internalSaveConstant(DWORD address, const StConstantVal& value, bool notify) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::internalSaveConstant");
  SyStSymbTable* table = nullptr;
  CSymAccInterface* varCont = nullptr;
  // The result is ignored on purpose of order: a missing instance has to be reported before a
  // missing table, and both pointers are tested below.
  locate(address, table, varCont);
  ISyInstanceAccess* instance = owner().getInstanceAccess();
  if (instance == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "internalSaveConstant not supported for types");
    return kSyRetNoOperand;
  }
  if (table == nullptr || varCont == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "pointer error");
    return kSyRetNoOperand;
  }
  if (value.getClass() == kClassStruct) {
    for (StConstantVal* element = value.getFirstElement(); element != nullptr; value.getNextElement(element)) {
      // The elements are written with notify off, so that one notification for the whole struct
      // follows the loop instead of one for each element.
      const DWORD code = internalSaveConstant(address, *element, false);
      if (code != 0) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error !pElement/internalSaveConstant");
        return code;
      }
    }
    // A failed notification is only traced, since the values are already stored.
    if (notify && notifyOfflineServ(address, value) != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error on notify offline-server");
    }
    return 0;
  }
  const auto* std = value.getClass() == kClassStd ? dynamic_cast<const StStdConstantVal*>(&value) : nullptr;
  if (std == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalide constant-type");
    return kSyRetNoOperand;
  }
  const DWORD leaf = address + static_cast<DWORD>(value.getAddress());
  // Has to come before setActVal, so that a refused value leaves the container as it was.
  DWORD code = checkNewValue(leaf, *std, *table, *varCont);
  if (code != 0) return code;
  std::list<SyAddrDescr> removed;
  // Collected before the write, because the new value may change the size of these arrays and with
  // it the set of elements. After the write, reportRemoved works from this list.
  if ((code = collectDependentArrays(leaf, *varCont, removed)) != 0) return code;
  bool changed = false;
  if (!varCont->setActVal(static_cast<LONG>(leaf), value, changed)) {
    // setActVal only says that it failed. Asking for the current value tells the cases apart: if
    // there is one, the write was refused; if there is none, the variable is not in the current
    // configuration, which gets a code of its own and only a warning.
    bool callerOwns = false;
    StConstantVal* current = varCont->getActVal(static_cast<LONG>(leaf), callerOwns);
    const StConstantValPtr owned(callerOwns ? current : nullptr);
    if (current != nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error setActVal");
      return kSyRetNoOperand;
    }
    traceAt(ctx, TRACE_WARNING, __LINE__, "not in current config");
    return kSyShortNotInConfig;
  }
  // Writing the value that is already there raises no events and reports no removals, but the
  // notification and the side accesses below still take place.
  if (changed) {
    instance->raiseEvent(ISyInstanceAccess::kEventValueChanged);
    instance->raiseEvent(ISyInstanceAccess::kEventModified);
    if ((code = reportRemoved(removed)) != 0) return code;
  }
  if (notify && notifyOfflineServ(address, value) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error on notify offline-server");
  }
  writeSideAccesses(leaf, *std);
  return 0;
}

// Converts a variant to the type of the operand and writes it. An index of -1 takes value as a
// whole; an index from 0 up picks that element of the array in value.
DWORD SymbolAccessImpl::internalSaveSysVar(const OperandEntry& entry, const VARIANT& value, LONG index) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::internalSaveSysVar");
  SyStSymbTable* table = stabs().getStab(entry.getStabNo());
  const StASMOperand* operand = entry.getOperand();
  if (table == nullptr || operand == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getStab");
    return kSyRetFailed;
  }
  if (!operand->getOperandType().isValid()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getOperandType");
    return kSyRetFailed;
  }
  DWORD address = kNoAddress;
  DWORD code = getSymbolAddr(entry, address);
  if (code != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getSysVarAddrByOd");
    return code;
  }
  // Built from the operand's type so that the conversion below has a target of the right structure
  // to fill.
  StConstantValPtr constant = table->newConstantOfType(operand->getOperandType(), true);
  if (constant == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error createInitializedConstantVal");
    return kSyRetFailed;
  }
  OwnedVariant element;
  const VARIANT* source = &value;
  if (index >= 0) {
    if ((value.vt & VT_ARRAY) == 0 ||
        (code = SyVariantConvert::SafeArrayGetElement(value.parray, index, element.get())) != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetElement");
      // A code of 0 here means that value was no array at all, so the format code is returned in
      // its place.
      return code != 0 ? code : kSyRetWrongFormat;
    }
    source = &element.get();
  }
  if ((code = SyVariantConvert::variant2ConstVal(*source, false, constant.get(), owner().getDecodeContext())) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error variant2ConstVal");
    return code;
  }
  if ((code = internalSaveConstant(address, *constant, true)) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error internalSaveConstant");
    return code;
  }
  return 0;
}

// Two forms are accepted: an array with listFlag, holding one value for each operand, or a single
// operand without it. Everything else ends as a format error before anything is written.
HRESULT SymbolAccessImpl::setActValOffline(const std::vector<OperandEntryAuto>& list, const VARIANT& value,
                                           bool listFlag, DWORD& result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::setActValOffline");
  result = 0;
  ISyInstanceAccess* instance = owner().getInstanceAccess();
  if (instance == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "setActValOffline not supported for types");
    result = kSyRetNoOperand;
    return S_OK;
  }
  const bool array = (value.vt & VT_ARRAY) != 0 && value.parray != nullptr;
  if (array && listFlag) {
    // The bounds are read from the array because it need not start at 0. With bounds 1 to 3 there
    // are 3 - 1 + 1 = 3 elements.
    LONG lower = 0;
    LONG upper = 0;
    if (FAILED(SafeArrayGetLBound(value.parray, 1, &lower)) || FAILED(SafeArrayGetUBound(value.parray, 1, &upper))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetLBound/SafeArrayGetUBound");
      result = kSyRetFailed;
      return S_OK;
    }
    // More elements than operands would pair the surplus with operands that are not there.
    const LONGLONG elements = static_cast<LONGLONG>(upper) - lower + 1;
    if (elements > static_cast<LONGLONG>(list.size())) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "variant format error");
      result = kSyRetWrongFormat;
      return S_OK;
    }
    // Fewer leave operands without a value: refused before anything is written, as online.
    if (elements < static_cast<LONGLONG>(list.size())) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "fewer values than variables");
      result = SY_CONV_BAD_ARGUMENT;
      return S_OK;
    }
    for (LONG i = lower; i <= upper; ++i) {
      // i is the index within the array and i - lower the place in list, so with a lower bound of
      // 1 element 1 goes to the first operand.
      const DWORD code = internalSaveSysVar(list[static_cast<size_t>(i - lower)], value, i);
      // A failed operand does not stop the others. The first code is kept, and later ones do not
      // replace it.
      if (code != 0 && result == 0) result = code;
    }
    // Raised once for the whole list, even if some operands failed, since others may have been
    // written. The single form below raises it only on success.
    instance->raiseEvent(ISyInstanceAccess::kEventOfflineWrite);
    return S_OK;
  }
  if (!listFlag && list.size() == 1) {
    // An array given without listFlag arrives here too and is converted as one value, for example
    // for an operand that is itself an array.
    result = internalSaveSysVar(list.front(), value, -1);
    if (result == 0) instance->raiseEvent(ISyInstanceAccess::kEventOfflineWrite);
    return S_OK;
  }
  traceAt(ctx, TRACE_ERROR, __LINE__, "variant format error");
  result = kSyRetWrongFormat;
  return S_OK;
}

// Works with the caller's trace context, so the messages appear under the method that needed the
// description.
DWORD SymbolAccessImpl::sysVarDescr(TraceCtx& ctx, DWORD address, SyAddrDescr& descr) {
  SyStSymbTable* table = stabs().getStab(stabs().findStabByAddress(address));
  if (table == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Error determining ActStab!");
    return kSyRetNoOperand;
  }
  const StASMOperandPtr operand = table->getSysVarOperandByAddr(address, StSymbEntryID::invalid);
  if (operand == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "can't get operand");
    return kSyRetNoOperand;
  }
  if (!descrOfOperand(*table, operand.get(), descr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "can't get tis-addr");
    return kSyRetNoOperand;
  }
  return 0;
}

DWORD SymbolAccessImpl::notifyOfflineServ(DWORD address, const StConstantVal& value) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::notifyOfflineServ");
  SyAddrDescr descr;
  // The description is determined before the handler is looked for, so an address without one
  // gives an error code even if there is nobody to notify.
  if (const DWORD code = sysVarDescr(ctx, address, descr); code != 0) return code;
  ISyInstanceAccess* instance = owner().getInstanceAccess();
  CSyAsyncServiceHandler* jobs = instance != nullptr ? instance->getAsyncServiceHandler() : nullptr;
  if (jobs == nullptr) return 0;
  // The entry points at the caller's value and holds no copy made here, so the value must live at
  // least until the call returns.
  return jobs->onDataChanged(SySysVarList{{descr, &value}});
}

// Lists descr itself first and then its elements, each struct directly before its own elements. A
// struct with the elements a and b, where b holds c and d, gives five records: the struct, a, b,
// c, d.
void SymbolAccessImpl::getSubTISAddrList(const SyAddrDescr& descr, const StConstantVal& value,
                                         std::list<SyAddrDescr>& out) {
  out.push_back(descr);
  if (value.getClass() != kClassStruct) return;
  for (StConstantVal* element = value.getFirstElement(); element != nullptr; value.getNextElement(element)) {
    const SyAddrDescr record = makeElementAddrRecord(descr, element->getAddress(), element->getTypeCode());
    out.push_back(record);
    if (element->getClass() == kClassStruct) {
      std::list<SyAddrDescr> nested;
      getSubTISAddrList(record, *element, nested);
      // The nested list starts with record, which was already added above; without this it would
      // appear twice.
      nested.pop_front();
      out.splice(out.end(), nested);
    }
  }
}

// Derives the description of an element from that of its parent: the form is inherited, the value
// class follows from typeCode, and the address is moved by offset, so 1000 and an offset of 8 give
// 1008.
SyAddrDescr SymbolAccessImpl::makeElementAddrRecord(const SyAddrDescr& descr, LONG offset, LONG typeCode) {
  SyAddrDescr record;
  if (descr.word5 > kLastCopiedForm) return record;
  record.valClass = static_cast<DWORD>(stdTypeToValClass(typeCode));
  // The parent's word1 is passed on only for this value class; for others it is 0, as the parent's
  // size does not describe the element.
  record.word1 = descr.valClass == kAccessSegment ? descr.word1 : 0;
  record.address = descr.address + static_cast<DWORD>(offset);
  record.word5 = descr.word5;
  // The object number and the extra word are copied only for the forms that use them; in other
  // records they keep their default.
  if (descr.word5 == kFormSysVar || descr.word5 == kFormBlock) record.objNumber = descr.objNumber;
  if (descr.word5 == kFormExtraWord) record.word4 = descr.word4;
  return record;
}

// Appends one value for each entry in the order of list, so the two can be paired by position. On
// false, values may already hold those made before the failure.
bool SymbolAccessImpl::makeCValList(const std::vector<OperandEntryAuto>& list, std::vector<StConstantValPtr>& values) {
  for (const OperandEntryAuto& entry : list) {
    SyStSymbTable* table = stabs().getStab(entry.getStabNo());
    if (table == nullptr || entry.getOperand() == nullptr) return false;
    StConstantValPtr value =
        table->newConstantOfType(entry.getOperand()->getOperandType(), table->isSysVarOperand(entry.getOperand()));
    if (value == nullptr) return false;
    values.push_back(std::move(value));
  }
  return true;
}
