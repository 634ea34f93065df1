// SymbolAccessImpl: system variables by address and name, and the values the variable
// containers keep for them.
#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "base/st/symacc/conv/sy_variant_convert.h"
#include "co/trace/trace.h"

namespace {

// Stored in an address out parameter before the lookup starts, so a failed lookup does not leave a
// stale address behind.
constexpr DWORD kNoVarAddress = 0x7FFFFFFF;
constexpr DWORD kBitFieldUnreadable = 0x26;
// The first seven of the eight filter words travel as an array, the last one, filters[7], as a
// separate argument of findVarAddrByAttr.
constexpr size_t kFilterWords = 7;

}  // namespace

// Asks the table of the entry's own stab for the address. An entry without a table gives
// kSyRetFailed, an operand that is no system variable kSyRetNoSysVar, and in both cases address
// stays kNoVarAddress.
DWORD SymbolAccessImpl::getSymbolAddr(const OperandEntry& entry, DWORD& address) {
  stabs().resetScopes();
  address = kNoVarAddress;
  SyStSymbTable* table = stabs().getStab(entry.getStabNo());
  if (table == nullptr) return kSyRetFailed;
  if (!table->isSysVarOperand(entry.getOperand())) return kSyRetNoSysVar;
  const LONG found = table->getOperandAddress(entry.getOperand());
  // The table reports an operand without address by this marker, not by a code, so it must be
  // filtered out before the value is passed on as an address.
  if (static_cast<DWORD>(found) == kNoVarAddress || found == INT_MAX) return kSyRetFailed;
  address = static_cast<DWORD>(found);
  return 0;
}

// Tries the addresses kept in m_resolved first and decodes the handle only on a miss. Only a
// successful decode of a handle with readable words is kept, so failures are worked out again at
// the next call.
DWORD SymbolAccessImpl::getSymbolAddrByHdl(const VARIANT& handle, LONG& stabIndex, DWORD& address) {
  address = kNoVarAddress;
  SySymbHdl::Words words{};
  const bool wellFormed = SySymbHdl::readWords(handle, words);
  if (wellFormed && m_resolved.findAddress(words, stabs(), stabIndex, address)) {
    // A hit skips getSymbolAddr, which would have reset the scopes, so it is done here to leave
    // the same state on both successful paths.
    stabs().resetScopes();
    return 0;
  }
  SySymbHdl decoded(handle, &stabs());
  if (decoded.getStatus() != 0) return decoded.getStatus();
  stabIndex = decoded.getStabNo();
  const DWORD code = getSymbolAddr(decoded.getOperand(true), address);
  if (code == 0 && wellFormed) m_resolved.keepAddress(words, stabIndex, address, stabs());
  return code;
}

// Resolves the name to an operand and passes that to getSymbolAddr. stabIndex is written from the
// entry even when the lookup found no operand.
DWORD SymbolAccessImpl::getSysVarAddrByName(const char* name, DWORD& address, LONG& stabIndex, bool acceptAny) {
  stabs().resetScopes();
  OperandEntryAuto entry;
  const DWORD code = findMcSymbol(name, kLookupSymbols, entry, StRangeID::invalid, StRangeID::invalid, true,
                                  kLookupVisible, kAllStabs, false);
  stabIndex = entry.getStabNo();
  // With acceptAny a missing operand also goes to getSymbolAddr, whose code then replaces that of
  // the lookup, and no warning is traced.
  if (entry.getOperand() != nullptr || acceptAny) return getSymbolAddr(entry, address);
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getSysVarAddrByName");
  traceAt(ctx, TRACE_WARNING, __LINE__, "symbol not found: %s (maybe a type)", name != nullptr ? name : "");
  // The lookup can return 0 and still deliver no operand, as for a type name. That must not look
  // like success, because no address was determined.
  return code != 0 ? code : kSyRetFailed;
}

// Wraps the overload below and encodes its entry as a handle. The codes are changed on the way:
// kSyRetFailed, meaning the address lies in no table, becomes kSyRetNoOperand, other lookup
// failures are shortened, and encoder failures are widened.
DWORD SymbolAccessImpl::getSysVarHdlByAddr(DWORD address, VARIANT& handle) {
  OperandEntryAuto entry;
  const DWORD code = getSysVarHdlByAddr(address, entry);
  if (code == kSyRetFailed) return kSyRetNoOperand;
  if (code != 0) return syShortCode(code);
  const DWORD encoded = SySymbHdl(entry, &stabs()).od2Variant(handle);
  if (encoded != 0) return syWidened(encoded);
  // The encoder can report 0 and leave the VARIANT empty; a caller must not take that for a
  // handle.
  return handle.vt == VT_EMPTY ? kSyRetNoOperand : 0;
}

// Finds the table that covers the address, lets it create the operand and completes the entry. The
// entry is assigned only once the operand exists, so on failure the caller's entry is unchanged.
DWORD SymbolAccessImpl::getSysVarHdlByAddr(DWORD address, OperandEntryAuto& entry) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getSysVarHdlByAddr");
  LONG index = -1;
  SyStSymbTable* table = nullptr;
  CSymAccInterface* varCont = nullptr;
  if (!locate(address, table, varCont, &index)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "stab/varcont invalid");
    return kSyRetFailed;
  }
  StASMOperandPtr operand = table->getSysVarOperandByAddr(address, StSymbEntryID::invalid);
  if (operand == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error creating operand");
    return kSyRetNoSysVar;
  }
  // The entry takes over the operand and the index that locate found. It needs both before
  // resolveOperandEntry works on it.
  entry = OperandEntryAuto(std::move(operand), index);
  table->resolveOperandEntry(entry);
  return 0;
}

DWORD SymbolAccessImpl::getAttributesByAddr(DWORD address, DWORD (&record)[4]) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getAttributesByAddr");
  SyStSymbTable* table = nullptr;
  CSymAccInterface* varCont = nullptr;
  if (!locate(address, table, varCont)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "stab/varcont invalid");
    return kSyRetNoOperand;
  }
  // An address outside the tables gives kSyRetNoOperand above, a known address without a record
  // kSyShortNotFound, so the two cases can be told apart.
  return varCont->getVarDscRecord(static_cast<LONG>(address), record) ? 0 : kSyShortNotFound;
}

// Derives the bit field from the container's all-ones constant for the address, read as an
// unsigned number. bitField is written even when that read fails, so only a return of 0 makes it
// valid.
DWORD SymbolAccessImpl::getAttributesByAddr(DWORD address, DWORD& bitField) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getAttributesByAddr");
  SyStSymbTable* table = nullptr;
  CSymAccInterface* varCont = nullptr;
  if (!locate(address, table, varCont)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "stab/varcont invalid");
    return kSyRetNoOperand;
  }
  const StConstantValPtr allSet = varCont->getAllOnesVal(static_cast<LONG>(address));
  if (allSet == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "BitFieldDsc not found");
    return kSyRetNameNotFound;
  }
  ULONG value = 0;
  const bool read = allSet->getUnsignedValue(value);
  bitField = static_cast<DWORD>(value);
  return read ? 0 : kBitFieldUnreadable;
}

// Appends to addresses without clearing it, container by container in stab order. Stabs without a
// container are skipped, and finding nothing is still 0.
DWORD SymbolAccessImpl::getVarContAddrList(const DWORD (&filters)[8], bool withValueOnly,
                                           std::list<LONG>& addresses) {
  DWORD seven[kFilterWords];
  std::copy(filters, filters + kFilterWords, seven);
  for (LONG index = 0; index < stabs().getStabCount(); ++index) {
    CSymAccInterface* varCont = stabs().getVarCont(index);
    if (varCont == nullptr) continue;
    std::list<LONG> found;
    varCont->findVarAddrByAttr(seven, found, filters[kFilterWords]);
    for (LONG address : found) {
      bool callerOwns = false;
      if (withValueOnly) {
        StConstantVal* value = varCont->getActVal(address, callerOwns);
        // The value is fetched only to see whether one exists. If callerOwns is set, the smart
        // pointer frees it at the end of this block; otherwise it holds null and the container
        // keeps its object.
        const StConstantValPtr owned(callerOwns ? value : nullptr);
        if (value == nullptr) continue;
      }
      addresses.push_back(address);
    }
  }
  return 0;
}

// Values match addresses by position, and a failure does not stop the loop. For three addresses of
// which the second has no value, values has three entries, the second is empty, and the result is
// kSyShortIncomplete.
DWORD SymbolAccessImpl::getVarContValues(const std::list<LONG>& addresses, std::vector<OwnedVariant>& values) {
  values.clear();
  values.resize(addresses.size());
  DWORD result = 0;
  size_t i = 0;
  for (LONG address : addresses) {
    OwnedVariant& out = values[i++];
    SyStSymbTable* table = nullptr;
    CSymAccInterface* varCont = nullptr;
    bool callerOwns = false;
    StConstantVal* value = locate(static_cast<DWORD>(address), table, varCont) ? varCont->getActVal(address, callerOwns)
                                                                                 : nullptr;
    const StConstantValPtr owned(callerOwns ? value : nullptr);
    if (value == nullptr || SyVariantConvert::constVal2Variant(out.get(), false, value, nullptr) != 0) {
      // A failed conversion may have filled part of the VARIANT; clearing it makes the position
      // read as empty.
      VariantClear(&out.get());
      result = kSyShortIncomplete;
    }
  }
  return result;
}

// Reports the current value of each address to the hook, if one is set, and then to the offline
// service. An address without value is skipped, but one outside the tables ends the call, and the
// addresses before it have already been reported.
DWORD SymbolAccessImpl::notifyValueChange(const std::list<LONG>& addresses) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::notifyValueChange");
  for (LONG address : addresses) {
    SyStSymbTable* table = nullptr;
    CSymAccInterface* varCont = nullptr;
    if (!locate(static_cast<DWORD>(address), table, varCont)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "Stab/VarCont invalid");
      return kSyRetNoOperand;
    }
    bool callerOwns = false;
    StConstantVal* current = varCont->getActVal(address, callerOwns);
    if (current == nullptr) continue;
    // A value the container still owns is copied: the observers may keep it longer.
    const StConstantValPtr value = callerOwns ? StConstantValPtr(current) : current->clone();
    if (m_pSymAccessHook != nullptr) m_pSymAccessHook->onGetActVal(static_cast<DWORD>(address), *value);
    notifyOfflineServ(static_cast<DWORD>(address), *value);
  }
  return 0;
}

// True as soon as one address in the operand's range has a value of its own. The range includes
// both ends: 100 to 103 means up to four queries.
bool SymbolAccessImpl::hasVarContEntries(const OperandEntry& entry) {
  SyStSymbTable* table = stabs().getStab(entry.getStabNo());
  CSymAccInterface* varCont = stabs().getVarCont(entry.getStabNo());
  LONG first = 0;
  LONG last = 0;
  if (table == nullptr || varCont == nullptr || entry.getOperand() == nullptr ||
      !table->getAddressRange(entry.getOperand(), first, last)) {
    return false;
  }
  for (LONG address = first; address <= last; ++address) {
    if (varCont->hasOwnValue(address)) return true;
  }
  return false;
}

bool SymbolAccessImpl::existVarContEntry(DWORD address) {
  SyStSymbTable* table = nullptr;
  CSymAccInterface* varCont = nullptr;
  // The order matters: varCont is set only when locate succeeds.
  return locate(address, table, varCont) && varCont->hasOwnValue(static_cast<LONG>(address));
}

bool SymbolAccessImpl::getSysVarComment(const OperandEntry& entry, String& text) {
  CSymAccInterface* varCont = stabs().getVarCont(entry.getStabNo());
  DWORD address = kNoVarAddress;
  if (varCont == nullptr || getSymbolAddr(entry, address) != 0) return false;
  return varCont->getText(static_cast<LONG>(address), text);
}

// Looks the text up by address first and, if that gives none, by name in the containers in stab
// order, where the first hit wins.
bool SymbolAccessImpl::getSysVarText(const char* name, String& text) {
  DWORD address = kNoVarAddress;
  LONG index = -1;
  CSymAccInterface* varCont = nullptr;
  // acceptAny is true because an unknown name is a normal case here: the search by name follows,
  // and no warning should be traced.
  if (getSysVarAddrByName(name, address, index, true) == 0 && (varCont = stabs().getVarCont(index)) != nullptr &&
      varCont->getText(static_cast<LONG>(address), text)) {
    return true;
  }
  const String key(name != nullptr ? name : "");
  for (LONG i = 0; i < stabs().getStabCount(); ++i) {
    CSymAccInterface* cont = stabs().getVarCont(i);
    if (cont != nullptr && cont->getText(key, text)) return true;
  }
  return false;
}
