/*
 * Converts a single typed item between its eight value bytes and a COM VARIANT. One table pairs
 * type codes with VARTYPEs and serves both directions, while a switch in each moves the bits at
 * the width of the type. Signed numbers are stored zero-extended and floats as raw bit patterns,
 * so value holds an image of the bytes and not a number to compute with.
 */
#include "base/st/symacc/mc_var_variant.h"

#include <cstring>

#include "co/trace/trace.h"

namespace {

struct CodeType {
  LONG code;
  VARTYPE vt;
};
// Codes 3 and 7 have a size of 8 in scalarSize but no row here, so 64-bit integers convert in
// neither direction.
constexpr CodeType kCodeTypes[] = {{0, VT_I1}, {1, VT_I2}, {2, VT_I4}, {4, VT_UI1},
                                   {5, VT_UI2}, {6, VT_UI4}, {8, VT_R4}, {9, VT_R8}};

}  // namespace

DWORD MCVarVariant::scalarSize(LONG code) {
  switch (code) {
    case 0:
    case 4:
      return 1;
    case 1:
    case 5:
      return 2;
    case 2:
    case 6:
    case 8:
      return 4;
    case 3:
    case 7:
    case 9:
      return 8;
    default:
      return 0;
  }
}

VARTYPE MCVarVariant::getVarType() const {
  for (const CodeType& entry : kCodeTypes)
    if (entry.code == typeCode) return entry.vt;
  return VT_EMPTY;
}

bool MCVarVariant::valueFromCOMVariant(const VARIANT& source) {
  for (const CodeType& entry : kCodeTypes) {
    if (entry.vt != source.vt) continue;
    typeCode = entry.code;
    value = 0;
    switch (source.vt) {
      // The unsigned cast stops sign extension: cVal -1 is stored as 0xFF and not as
      // 0xFFFFFFFFFFFFFFFF; valueToCOMVariant narrows it back to -1.
      case VT_I1: value = static_cast<BYTE>(source.cVal); break;
      case VT_I2: value = static_cast<USHORT>(source.iVal); break;
      case VT_I4: value = static_cast<DWORD>(source.lVal); break;
      case VT_UI1: value = source.bVal; break;
      case VT_UI2: value = source.uiVal; break;
      case VT_UI4: value = source.ulVal; break;
      case VT_R4: {
        DWORD bits = 0;
        std::memcpy(&bits, &source.fltVal, sizeof bits);
        value = bits;
        break;
      }
      // Only VT_R8 gets here, as the table admits no other remaining type.
      default: std::memcpy(&value, &source.dblVal, sizeof value); break;
    }
    return true;
  }
  TraceCtx ctx(__FILE__, "MCVarVariant::valueFromCOMVariant");
  traceAt(ctx, TRACE_ERROR, __LINE__, "error variant type");
  return false;
}

bool MCVarVariant::valueToCOMVariant(VARIANT& out) const {
  const VARTYPE vt = getVarType();
  if (vt == VT_EMPTY) {
    TraceCtx ctx(__FILE__, "MCVarVariant::valueToCOMVariant");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error typespec");
    return false;
  }
  out.vt = vt;
  switch (vt) {
    case VT_I1: out.cVal = static_cast<CHAR>(value); break;
    case VT_I2: out.iVal = static_cast<SHORT>(value); break;
    case VT_I4: out.lVal = static_cast<LONG>(value); break;
    case VT_UI1: out.bVal = static_cast<BYTE>(value); break;
    case VT_UI2: out.uiVal = static_cast<USHORT>(value); break;
    case VT_UI4: out.ulVal = static_cast<DWORD>(value); break;
    case VT_R4: {
      const auto bits = static_cast<DWORD>(value);
      std::memcpy(&out.fltVal, &bits, sizeof bits);
      break;
    }
    default: std::memcpy(&out.dblVal, &value, sizeof value); break;
  }
  return true;
}
