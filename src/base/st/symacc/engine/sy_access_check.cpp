// SymbolAccessImpl: the check of the values the variable containers hold against their
// enumerations, permitted values and limits, and the forwarders to the owner's write hooks.

#include <algorithm>
#include <list>
#include <vector>

#include "base/cm/msg_handler.h"
#include "base/cm/msg_param.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/table/sy_attribute_bits.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "co/trace/trace.h"

namespace {

// The listing of the variables below a scope or a structured variable.
constexpr DWORD kCheckFilter = 0x02410001;
// Attribute bit that excuses a value outside its enumeration or permitted values (bit 24).
constexpr DWORD kListCheckExcused = SY_ATTR_READABLE;
// Must match the number of parameters that reportInvalidValue passes to outputMsg, p[0] to p[8].
constexpr int kMessageParams = 9;

}  // namespace

// Moves the operands out of the given vector, whose pointers are null afterwards. Operands without
// entries in the variable containers are dropped, which keeps whole branches without values out of
// the walk.
bool SymbolAccessImpl::pushWithValues(LONG index, std::vector<StASMOperandPtr>& operands,
                                      std::vector<OperandEntryAuto>& work) {
  for (StASMOperandPtr& operand : operands) {
    OperandEntryAuto entry(std::move(operand), index);
    if (hasVarContEntries(entry)) work.push_back(std::move(entry));
  }
  return true;
}

// Walks each table depth first with an explicit stack instead of recursion. A structure with
// members A and B is replaced on the stack by both, and B is checked before A.
DWORD SymbolAccessImpl::checkSymbolValues(CmMessageHandler* handler) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::checkSymbolValues");
  bool reported = false;
  for (LONG index = 0; index < stabs().getStabCount(); ++index) {
    SyStSymbTable* table = stabs().getStab(index);
    if (table == nullptr) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "stab %d is NULL", static_cast<int>(index));
      continue;
    }
    CSymAccInterface* varCont = stabs().getVarCont(index);
    // A table without a variable container holds no values to check and is skipped.
    if (varCont == nullptr) continue;
    OperandEntry scope(nullptr, index);
    std::vector<StASMOperandPtr> operands;
    // A failed listing ends the whole check with its own code, even if earlier tables already
    // reported values.
    if (!table->getOperandsInRange(scope, operands, kCheckFilter, 0, -1, false, true)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "Error getOperandsInRange");
      return kCheckListingFailed;
    }
    std::vector<OperandEntryAuto> work;
    pushWithValues(index, operands, work);
    while (!work.empty()) {
      // Copied before the pop, because checkOneSymbol pushes members onto the same vector and a
      // reference into it would not survive.
      OperandEntryAuto entry = work.back();
      work.pop_back();
      if (checkOneSymbol(entry, *table, *varCont, handler, work)) reported = true;
    }
  }
  return reported ? kValuesReported : 0;
}

// Returns true only if a value was found invalid. A structured entry is not judged itself; its
// members go onto the work list and are judged when their turn comes.
bool SymbolAccessImpl::checkOneSymbol(OperandEntryAuto& entry, SyStSymbTable& table, CSymAccInterface& varCont,
                                      CmMessageHandler* handler, std::vector<OperandEntryAuto>& work) {
  // Has to run before the operand's type and address are read from the entry.
  table.resolveOperandEntry(entry);
  bool expandable = false;
  if (!table.isExpandableType(entry.getOperand()->getOperandType(), expandable)) return false;
  if (expandable) {
    std::vector<StASMOperandPtr> members;
    if (table.getOperandsInRange(entry, members, kCheckFilter, 0, -1, false, true)) {
      pushWithValues(entry.getStabNo(), members, work);
    }
    return false;
  }
  const LONG address = table.getOperandAddress(entry.getOperand());
  bool flag = false;
  const StConstantVal* value = varCont.getActVal(address, flag);
  // Null both for a missing value and for one that is not a StStdConstantVal; neither is checked.
  const auto* elementary = dynamic_cast<const StStdConstantVal*>(value);
  if (elementary == nullptr) return false;
  const DWORD number = invalidValueMessage(entry, table, varCont, address, *elementary);
  if (number == 0) return false;
  reportInvalidValue(entry, table, number, handler);
  return true;
}

// Gives the message number, or 0 for an acceptable value. The first rule that applies decides
// alone: enumeration, then permitted values, then limits. A variable with permitted values is
// therefore not compared with its limits.
DWORD SymbolAccessImpl::invalidValueMessage(OperandEntry& entry, SyStSymbTable& table, CSymAccInterface& varCont,
                                            LONG address, const StStdConstantVal& value) {
  CSySymbolDescr dsc;
  // If the flags cannot be read, the variable counts as not excused.
  const bool excused = owner().getSymbolFlags(entry, dsc) && (dsc.m_attributes & kListCheckExcused) != 0;
  const StTypeID type = entry.getOperand()->getOperandType();
  bool error = false;
  // A value that does not convert sets error and counts as invalid for enumerations and permitted
  // values. The limit test compares the constants themselves and does not use this number.
  const LONG number = value.getDIntValue(error);
  if (table.StSymbTable::isEnumType(type)) {
    // An enumeration variable that cannot be written is accepted whatever it holds.
    if (!table.isOperandWritable(entry.getOperand())) return 0;
    const bool valid = !error && table.getEnumEntryByValue(type, number).isValid();
    return valid || excused ? 0 : kMsgNotPermitted;
  }
  std::list<LONG> permitted;
  if (varCont.getPermittedValues(address, permitted)) {
    const bool valid = !error && std::find(permitted.begin(), permitted.end(), number) != permitted.end();
    return valid || excused ? 0 : kMsgNotPermitted;
  }
  const StConstantValPtr minimum = varCont.getMinVal(address);
  const StConstantValPtr maximum = varCont.getMaxVal(address);
  // A missing limit leaves its side open, and a value equal to a limit passes. With limits 10 and
  // 20, 20 is accepted and 21 is reported.
  const bool below = minimum != nullptr && lessValue(value, *minimum);
  const bool above = maximum != nullptr && lessValue(*maximum, value);
  // Limits hold whatever the attribute says.
  return below || above ? kMsgOutOfLimits : 0;
}

void SymbolAccessImpl::reportInvalidValue(const OperandEntry& entry, SyStSymbTable& table, DWORD number,
                                          CmMessageHandler* handler) {
  // Without a handler only the message is lost; checkOneSymbol still counts the value as reported.
  if (handler == nullptr) return;
  const String path = table.getOperandName(entry.getOperand());
  // Only the first parameter gets a text, the variable's name; the others are passed as
  // constructed.
  CmMsgParam p[kMessageParams];
  p[0].setText(path.chars());
  handler->outputMsg(number, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8]);
}

bool SymbolAccessImpl::hasWriteHook1() { return owner().hasWriteHook1(); }
bool SymbolAccessImpl::hasWriteHook2() { return owner().hasWriteHook2(); }
bool SymbolAccessImpl::hasWriteHook3() { return owner().hasWriteHook3(); }
DWORD SymbolAccessImpl::writeHook1(const String& name, VARIANT value) { return owner().writeHook1(name, value); }
DWORD SymbolAccessImpl::writeHook2(const String& name, VARIANT value) { return owner().writeHook2(name, value); }
// The owner takes the variant by value, so a null pointer is replaced by an empty variant instead
// of being dereferenced.
DWORD SymbolAccessImpl::writeHook3(DWORD key, VARIANT* value) {
  VARIANT empty;
  VariantInit(&empty);
  return owner().writeHook3(key, value != nullptr ? *value : empty);
}
