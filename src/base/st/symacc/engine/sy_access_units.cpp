// SymbolAccessImpl: values converted between the current units of their quantities and the
// default units, element by element and through structures. The arithmetic is the variable
// container's.
#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "co/trace/trace.h"
#include "platform/safearray.h"

namespace {

// The two value classes that are converted: a single value directly, a structure element by
// element. Values of other classes pass unchanged.
constexpr LONG kUnitsStdClass = 0;
constexpr LONG kUnitsStructClass = 1;
constexpr LONG kNoArrayAddress = 0x7FFFFFFF;

// Element index of a VARIANT array, converted in place.
template <class Convert>
DWORD convertInPlace(SAFEARRAY* array, LONG index, const char* function, Convert convert) {
  VARIANT element;
  VariantInit(&element);
  // SafeArrayGetElement delivers a copy, so the converted value has to be put back. If the
  // conversion fails, the array keeps its old element.
  if (FAILED(SafeArrayGetElement(array, &index, &element))) {
    TraceCtx ctx(__FILE__, function);
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetElement");
    return kSyRetNoOperand;
  }
  DWORD code = convert(element);
  if (code == 0 && FAILED(SafeArrayPutElement(array, &index, &element))) code = kSyRetNoOperand;
  // SafeArrayPutElement stores a copy of its own, so the local VARIANT is cleared whether or not
  // the put succeeded.
  VariantClear(&element);
  return code;
}

}  // namespace

DWORD SymbolAccessImpl::convertToDefUnit(const std::vector<OperandEntryAuto>& list, VARIANT& values) {
  return convertUnits(list, values, true);
}

DWORD SymbolAccessImpl::convertFromDefUnit(const std::vector<OperandEntryAuto>& list, VARIANT& values) {
  return convertUnits(list, values, false);
}

DWORD SymbolAccessImpl::internalConvertValToDefUnit(DWORD address, const StConstantVal& value, VARIANT& variant) {
  return convertUnitsOf(address, value, variant, true);
}

DWORD SymbolAccessImpl::internalConvertValFromDefUnit(DWORD address, const StConstantVal& value, VARIANT& variant) {
  return convertUnitsOf(address, value, variant, false);
}

// Pairs the entries with the elements of values by position, or converts values itself when it is
// no array. It stops at the first error, and elements converted before that stay converted, so
// after a failure the array can hold mixed units. An empty list gives kSyRetNoOperand.
DWORD SymbolAccessImpl::convertUnits(const std::vector<OperandEntryAuto>& list, VARIANT& values, bool toDefault) {
  const char* function = toDefault ? "SymbolAccessImpl::convertToDefUnit" : "SymbolAccessImpl::convertFromDefUnit";
  TraceCtx ctx(__FILE__, function);
  DWORD result = kSyRetNoOperand;
  LONG position = 0;
  for (const OperandEntryAuto& entry : list) {
    const StASMOperand* operand = entry.getOperand();
    if (operand == nullptr || !operand->getOperandType().isValid()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "operand is NULL/error od.getOperandType()");
      return kSyRetNameNotFound;
    }
    SyStSymbTable* table = stabs().getStab(entry.getStabNo());
    if (table == nullptr) return kSyRetFailed;
    // This constant serves only as a template of the type: convertUnitsOf reads its class,
    // addresses and elements, while the numbers to convert come from the VARIANT.
    const StConstantValPtr value = table->newConstantOfType(operand->getOperandType(), table->isSysVarOperand(operand));
    if (value == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error ConstantVal handling");
      return kSyRetFailed;
    }
    DWORD address = 0;
    if ((result = getSymbolAddr(entry, address)) != 0) return result;
    const auto convert = [&](VARIANT& variant) { return convertUnitsOf(address, *value, variant, toDefault); };
    // position counts from 0 and is used directly as the array index, so the array must hold
    // VARIANTs and start at index 0.
    result = (values.vt & VT_ARRAY) != 0 ? convertInPlace(values.parray, position, function, convert) : convert(values);
    if (result != 0) return result;
    ++position;
  }
  return result;
}

// Calls itself for structures until it reaches single values. The address stays that of the whole
// variable at every level, and a leaf adds its own offset: variable 500 with leaf offset 3
// converts at 503.
DWORD SymbolAccessImpl::convertUnitsOf(DWORD address, const StConstantVal& value, VARIANT& variant, bool toDefault) {
  const char* function =
      toDefault ? "SymbolAccessImpl::internalConvertValToDefUnit" : "SymbolAccessImpl::internalConvertValFromDefUnit";
  TraceCtx ctx(__FILE__, function);
  SyStSymbTable* table = nullptr;
  CSymAccInterface* varCont = nullptr;
  if (!locate(address, table, varCont)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, toDefault ? "invalid pointer" : "No VarCont!");
    return kSyRetNoOperand;
  }
  if (value.getClass() == kUnitsStdClass) {
    return convertElementUnits(address + static_cast<DWORD>(value.getAddress()), *table, *varCont, variant, toDefault);
  }
  // A value without units to convert, or a structure whose VARIANT is no array, counts as success
  // and stays as it is.
  if (value.getClass() != kUnitsStructClass || (variant.vt & VT_ARRAY) == 0) return 0;
  LONG lower = 0;
  LONG upper = 0;
  if (FAILED(SafeArrayGetLBound(variant.parray, 1, &lower))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetLBound");
    return kSyRetNoOperand;
  }
  if (FAILED(SafeArrayGetUBound(variant.parray, 1, &upper))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetUBound");
    return kSyRetNoOperand;
  }
  LONG position = 0;
  // The elements of the type drive the loop, not the array. With lower bound 1 they use indexes 1,
  // 2 and so on; a shorter array fails with kSyRetNoOperand, and surplus elements are not touched.
  for (StConstantVal* element = value.getFirstElement(); element != nullptr; value.getNextElement(element)) {
    // Elements pair by position whatever the array's lower bound.
    const DWORD code = convertInPlace(variant.parray, lower + position, function, [&](VARIANT& item) {
      return convertUnitsOf(address, *element, item, toDefault);
    });
    if (code != 0) return code;
    ++position;
  }
  return 0;
}

// One elementary variable or element at the leaf address.
DWORD SymbolAccessImpl::convertElementUnits(DWORD leaf, SyStSymbTable& table, CSymAccInterface& varCont,
                                            VARIANT& variant, bool toDefault) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::convertElementUnits");
  const LONG unit = varCont.getVarUnitEntry(static_cast<LONG>(leaf));
  const LONG current = varCont.getCurrentUnitOf(unit);
  const LONG standard = varCont.getDefaultUnit(unit);
  // Equal units need no arithmetic, so the operand is not even created.
  if (current == standard) return 0;
  StASMOperandPtr operand = table.getSysVarOperandByAddr(leaf, StSymbEntryID::invalid);
  if (operand == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid address");
    return kSyRetNoOperand;
  }
  LONG element = 0;
  // The declared type of the variable shows whether the leaf is an array element: it is when that
  // type is an array whose element type equals the operand's type.
  const StSyBaseSymbEntry* variable = table.findEntry(operand->getSymID());
  const StTypeID arrayType = variable != nullptr ? variable->getTypeID() : StTypeID::invalid;
  if (operand->getOperandType().isValid() && table.isArrayType(arrayType) &&
      table.getArrayElemType(arrayType) == operand->getOperandType()) {
    // An element: the index goes to the container relative to the array variable, in the form
    // its conversion expects.
    operand->setTypeAndMode(arrayType, table.getValClass(arrayType));
    // Removing the fixed offset moves the operand from the element back to the start of the array,
    // so that the next call returns the array's own address.
    operand->addOffset(-operand->getFixOff());
    const LONG arrayAddress = table.getOperandAddress(operand.get());
    if (arrayAddress == kNoArrayAddress || arrayAddress == INT_MAX) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid array-address");
      return kSyRetNoOperand;
    }
    // Elements become negative numbers, which keeps them apart from the 0 of a variable that is no
    // array. For an array at 100, leaf 100 gives -1 and leaf 103 gives -4.
    element = arrayAddress - static_cast<LONG>(leaf) - 1;
  }
  // Both directions use the same conversion with source and target unit exchanged.
  return toDefault ? varCont.convertValue(variant, element, current, standard)
                   : varCont.convertValue(variant, element, standard, current);
}
