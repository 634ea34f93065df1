// SyPoeOnlineValues: program-unit values online and the reference list of their stack
// addresses.

#include "base/st/symacc/engine/sy_poe_online_values.h"

#include <algorithm>
#include <climits>

#include "base/st/stsymtab/st_online_addr.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "co/trace/trace.h"

namespace {

// A packed address holds the segment in its top byte and a 24-bit offset below: 0xFD000010 is
// segment 0xFD, offset 0x10.
constexpr DWORD kPoeSegmentShift = 24;
constexpr DWORD kPoeOffsetMask = 0x00FFFFFF;
constexpr DWORD kPoeStackSegment = 0xFD;
constexpr DWORD kPoeRegisterSegment = 0xFA;
// Address forms of a variable inside a unit's frame: at an offset, through a pointer.
constexpr LONG kFormFrameOffset = 4;
constexpr LONG kFormPointer = 5;
constexpr DWORD kTisRequestPlain = 1;
// A pointer read from the task data: a memory address (two words), read as address form 4.
constexpr DWORD kPointerClass = 12;
constexpr DWORD kPointerSize = 4;
constexpr DWORD kPointerForm = 4;

bool hasReference(const SyPouAddrList& references, DWORD key) {
  return std::any_of(references.begin(), references.end(), [key](const SyPouAddrEntry& e) { return e.key == key; });
}

}  // namespace

// Decodes the handles and makes sure the instance is online. An empty list passes without that
// question. Otherwise the instance, its online interface and the table of the first entry are
// looked at; addStackReference checks the table of each entry later.
DWORD SyPoeOnlineValues::decodeHandles(DWORD count, const VARIANT* handles, std::vector<OperandEntryAuto>& list) {
  TraceCtx ctx(__FILE__, "SyPoeOnlineValues::decodeHandles");
  if (const DWORD status = m_engine.makeOperandList(count, handles, list); status != 0) return status;
  if (list.empty()) return 0;
  ISyInstanceAccess* instance = m_engine.owner().getInstanceAccess();
  const bool online = instance != nullptr && instance->getOnlineInterface() != nullptr &&
                      !m_engine.stabs().useIVarService(list.front().getStabNo());
  if (online) return 0;
  traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
  return kRetNotOnline;
}

HRESULT SyPoeOnlineValues::setPOEOnlValByHdlList(DWORD task, DWORD taskData, DWORD count, const VARIANT* handles,
                                                 const VARIANT& values, DWORD* result) {
  TraceCtx ctx(__FILE__, "SyPoeOnlineValues::setPOEOnlValByHdlList");
  if (result == nullptr || listMissing(count, handles)) return E_POINTER;
  std::vector<OperandEntryAuto> list;
  *result = decodeHandles(count, handles, list);
  if (*result != 0) return S_OK;
  SyPouAddrList references;
  HRESULT hr = S_OK;
  *result = prepareStackAddresses(task, taskData, list, references);
  if (*result == 0) hr = m_transfer.setActValOnline(list, values, references, *result);
  if (hr != S_OK || *result != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error setPOEOnlValByHdlList: %s 0x%08X", HResultText(hr).c_str(),
            static_cast<unsigned>(*result));
  }
  return hr;
}

HRESULT SyPoeOnlineValues::getPOEOnlValByHdlList(DWORD task, DWORD taskData, DWORD count, const VARIANT* handles,
                                                 VARIANT* values, DWORD* result) {
  TraceCtx ctx(__FILE__, "SyPoeOnlineValues::getPOEOnlValByHdlList");
  if (result == nullptr || listMissing(count, handles)) return E_POINTER;
  std::vector<OperandEntryAuto> list;
  *result = decodeHandles(count, handles, list);
  if (*result != 0) return S_OK;
  SyPouAddrList references;
  HRESULT hr = S_OK;
  *result = prepareStackAddresses(task, taskData, list, references);
  if (*result == 0) {
    OnlVarServicesPtr backEnd = m_engine.owner().getInstanceAccess()->createOnlVarServices(false);
    hr = m_transfer.getActValOnline(list, values, backEnd.get(), references, *result);
  }
  if (hr == S_OK && *result == 0) return S_OK;
  traceAt(ctx, TRACE_ERROR, __LINE__, "error getPOEOnlValByHdlList: %s 0x%08X", HResultText(hr).c_str(),
          static_cast<unsigned>(*result));
  // A failed HRESULT may come with a zero result; this gives a caller who looks at *result alone a
  // failure code.
  if (*result == 0) *result = kSyRetFailed;
  return hr;
}

// Handles one variable and adds what it needs to the shared frame and references. The list may
// touch the frame of one unit only: the first frame variable fixes table, unit and ranges, and
// later ones must match, since a single taskData base is given for the whole list.
DWORD SyPoeOnlineValues::addStackReference(const OperandEntryAuto& entry, StackFrame& frame,
                                           SyPouAddrList& references) {
  TraceCtx ctx(__FILE__, "SyPoeOnlineValues::addStackReference");
  SyStSymbTable* table = m_engine.stabs().getStab(entry.getStabNo());
  const StASMOperand* operand = entry.getOperand();
  if (table == nullptr || operand == nullptr || m_engine.stabs().useIVarService(entry.getStabNo())) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getStab or Operand");
    return kSyRetFailed;
  }
  StTISAddress record;
  bool valid = false;
  if (!table->getTISAddress(kTisRequestPlain, operand, valid, record)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getTISAddress");
    return kSyRetFailed;
  }
  // Other address forms need no stack pointer and leave the frame untouched, so they may come from
  // other units and tables.
  if (record.kind != kFormFrameOffset && record.kind != kFormPointer) return 0;
  if (frame.table == nullptr) frame.table = table;
  StRangeID vr;
  StRangeID nr;
  if (!table->getEntryRanges(operand->getSymID(), vr, nr)) return kSyRetFailed;
  if (!frame.unit.isValid()) {
    frame.unit = table->findFrameOwnerByMemberRange(vr, nr);
    if (!frame.unit.isValid()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error finding parent poe of entry!");
      return kSyRetFailed;
    }
    frame.vr = vr;
    frame.nr = nr;
  } else if (frame.vr != vr || frame.nr != nr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error finding stack symbols frm differnt frame!");
    return kSyRetFailed;
  }
  if (table != frame.table) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "accessing stack data with differnt stabs!");
    return kSyRetFailed;
  }
  const DWORD address = static_cast<DWORD>(record.address);
  const DWORD segment = address >> kPoeSegmentShift;
  // 0xFD with form 5 needs its pointer read first, so the full address becomes a key, once even
  // when several variables share it. 0xFA with form 4 just sets a flag, since that address is
  // taken from the frame's start later. 0xFA with form 5 is refused. 0xFD with form 4 adds
  // nothing.
  if (segment == kPoeStackSegment && record.kind == kFormPointer) {
    if (!hasReference(references, address)) references.push_back({address, 0, 0, false});
    traceAt(ctx, TRACE_NOTE, __LINE__, "pointer address: 0x%08X", static_cast<unsigned>(address));
  } else if (segment == kPoeRegisterSegment && record.kind == kFormFrameOffset) {
    frame.addressRegister = true;
  } else if (segment == kPoeRegisterSegment) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "indirect addressed operand by adressregister is not allowed!");
    return kSyRetFailed;
  }
  return 0;
}

// Builds the references in the order task data, address register if used, then pointers. The loop
// comes first because the register's address needs the unit found there. The task-data entry is
// added on failure too, so callers must go by the return value.
DWORD SyPoeOnlineValues::prepareStackAddresses(DWORD task, DWORD taskData, const std::vector<OperandEntryAuto>& list,
                                               SyPouAddrList& references) {
  TraceCtx ctx(__FILE__, "SyPoeOnlineValues::prepareStackAddresses");
  DWORD result = 0;
  StackFrame frame;
  for (const OperandEntryAuto& entry : list) {
    result = addStackReference(entry, frame, references);
    if (result != 0) break;
  }
  LONG registerAddress = INT_MAX;
  if (frame.addressRegister) {
    registerAddress = frame.table != nullptr ? frame.table->getStackFrameStart(frame.unit) : INT_MAX;
    // INT_MAX stands for no frame start, whether the table or the address is missing.
    if (registerAddress == INT_MAX) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error getPOEAdrRegStackAddress");
      result = kSyRetFailed;
    } else {
      traceAt(ctx, TRACE_NOTE, __LINE__, "pointer address: 0x%08X", static_cast<unsigned>(registerAddress));
      references.insert(references.begin(), {static_cast<DWORD>(registerAddress), 0, 0, false});
    }
  }
  if (result == 0 && !references.empty()) {
    result = readAdrValues(task, taskData, references);
    // readAdrValues takes the offset from the key, so the key stays the real address until the
    // read is over and is then exchanged for kAddressRegisterKey. Inserting the entry in front
    // above is what lets front() find it.
    if (frame.addressRegister && references.front().key == static_cast<DWORD>(registerAddress)) {
      references.front().key = kAddressRegisterKey;
    }
  }
  // Added after the read, since it is no pointer to fetch: taskData and task are already its final
  // values, hence valid is true.
  references.insert(references.begin(), {kTaskDataKey, taskData, task, true});
  traceAt(ctx, TRACE_NOTE, __LINE__, "pointer address of task-data: 0x%08X", static_cast<unsigned>(registerAddress));
  traceReferences(references);
  return result;
}

// Reads the pointers behind the keys and fills address, extra and valid in place. A reference
// whose value is not good stays invalid while the answer is still 0; a failed request gives a
// code.
DWORD SyPoeOnlineValues::readAdrValues(DWORD task, DWORD taskData, SyPouAddrList& references) {
  TraceCtx ctx(__FILE__, "SyPoeOnlineValues::readAdrValues");
  ISyInstanceAccess* instance = m_engine.owner().getInstanceAccess();
  OnlVarServicesPtr backEnd = instance != nullptr ? instance->createOnlVarServices(false) : nullptr;
  const DWORD total = static_cast<DWORD>(references.size());
  MCVarVariantList values;
  // Requests are numbered from 1 to total. values is set back to one placeholder before each, so
  // what counts afterwards is the list the last request leaves, which has to hold the values of
  // the whole series.
  for (DWORD i = 1; i <= total; ++i) {
    SyAddrDescr pointer;
    pointer.valClass = kPointerClass;
    pointer.word1 = kPointerSize;
    // Key 0xFD000010 with taskData 0x200 gives 0x10 + 0x200 = 0x210, with the bits of kTaskDataKey
    // added; the segment byte of the key is masked off.
    pointer.address = ((references[i - 1].key & kPoeOffsetMask) + taskData) | kTaskDataKey;
    pointer.word5 = kPointerForm;
    pointer.word4 = task;
    values = {MCVarVariant(MCVarVariant::kTwoWords, 0)};
    DWORD ret = 0;
    const HRESULT hr = backEnd != nullptr
                           ? backEnd->getSynchValOnline(pointer, values, &ret, i, total, nullptr, nullptr)
                           : E_NOINTERFACE;
    if (FAILED(hr) || ret != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error getSynchValOnline - reading AdressList");
      if (syShortCode(ret) == kSyShortServiceFailed) return kSyRetNotClassified;
      return ret != 0 ? ret : kSyRetFailed;
    }
  }
  // Values and references are paired by position, so their order must not change between the
  // requests and here; the shorter list ends the walk.
  auto reference = references.begin();
  for (auto value = values.begin(); value != values.end() && reference != references.end(); ++value, ++reference) {
    if (value->getTypeCode() != MCVarVariant::kTwoWords || !value->isGood()) continue;
    // The low word is the address and the high word goes to extra: 0x0000000500000120 gives 0x120
    // and 5.
    const ULONGLONG bits = value->getValueBits();
    reference->address = static_cast<DWORD>(bits);
    reference->extra = static_cast<DWORD>(bits >> 32);
    reference->valid = true;
    traceAt(ctx, TRACE_NOTE, __LINE__, "convert pointer address 0x%08X to 0x%08X", static_cast<unsigned>(reference->key),
            static_cast<unsigned>(reference->address));
  }
  return 0;
}

void SyPoeOnlineValues::traceReferences(const SyPouAddrList& references) {
  TraceCtx ctx(__FILE__, "SyPoeOnlineValues::traceReferences");
  traceAt(ctx, TRACE_NOTE, __LINE__, "~~~~~~~~~~~~~~~~~~~~~~~~~~REF~LIST~~~~~~~~~~~~~~~~~~~~~~~~~~~~");
  for (const SyPouAddrEntry& e : references) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "ok: %d : 0x%08X -> 0x%08X (idx: %d)", e.valid ? 1 : 0,
            static_cast<unsigned>(e.key), static_cast<unsigned>(e.address), static_cast<int>(e.extra));
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~");
}
