#include "bo/bf/bf_const_val_table.h"

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_typeword.h"
#include "bo/bf/bf_struct_const_val.h"
#include "co/trace/trace.h"

namespace {

// The telegram type of an elementary code; TEL_NONE when it has none.
LONG telTypeOf(LONG code) {
  switch (code) {
    case ST_SINT:
      return TEL_SCHAR;
    case ST_BOOL:
    case ST_BYTE:
    case ST_USINT:
      return TEL_UCHAR;
    case ST_INT:
      return TEL_SHORT;
    case ST_WORD:
    case ST_UINT:
      return TEL_USHORT;
    case ST_DINT:
    case ST_TIME:
      return TEL_LONG;
    case ST_DWORD:
    case ST_UDINT:
    case ST_DATE:
    case ST_TOD:
    case ST_DT:
      return TEL_ULONG;
    case ST_REAL:
      return TEL_FLOAT;
    case ST_LREAL:
      return TEL_DOUBLE;
    default:
      return TEL_NONE;
  }
}

LONG writeStdToTel(const StConstantVal& value, FsBootTel& tel) {
  const LONG type = telTypeOf(value.getStdType());
  if (type == TEL_NONE) return 1;
  LONG i = 0;
  ULONG u = 0;
  double d = 0.0;
  CTelConstVal* v = nullptr;
  switch (type) {
    case TEL_FLOAT:
      if (!value.getDoubleValue(d) || (v = tel.addVal(type)) == nullptr) return 1;
      return v->setFloat(static_cast<float>(d));
    case TEL_DOUBLE:
      if (!value.getDoubleValue(d) || (v = tel.addVal(type)) == nullptr) return 1;
      return v->setDouble(d);
    case TEL_UCHAR:
    case TEL_USHORT:
    case TEL_ULONG:
      if (!value.getUnsignedValue(u) || (v = tel.addVal(type)) == nullptr) return 1;
      if (type == TEL_UCHAR) return v->setUChar(static_cast<BYTE>(u));
      if (type == TEL_USHORT) return v->setUShort(static_cast<USHORT>(u));
      return v->setULong(u);
    default:
      if (!value.getIntValue(i) || (v = tel.addVal(type)) == nullptr) return 1;
      if (type == TEL_SCHAR) return v->setSChar(static_cast<signed char>(i));
      if (type == TEL_SHORT) return v->setShort(static_cast<SHORT>(i));
      return v->setLong(i);
  }
}

}  // namespace

StConstantValPtr CBfConstValTable::createConstOfClass(LONG constClass) const {
  if (constClass == BF_CONST_STRUCT) return std::make_unique<CBfStructConstantVal>();
  if (constClass != BF_CONST_STD && constClass != BF_CONST_STRING) return nullptr;
  return makeConstOfClass(constClass);
}

LONG writeConstToTel(const StConstantVal& value, FsBootTel& tel) {
  if (value.getClass() == ST_CONST_STD) return writeStdToTel(value, tel);
  if (value.getClass() == ST_CONST_STRING) {
    String text;
    BYTE length = 0;
    value.getString(text, length);
    CTelConstVal* v = tel.addVal(TEL_STRING);
    return v == nullptr ? 1 : v->setString(text);
  }
  return 1;
}

LONG CBfConstValTable::writeToTel(const std::list<StConstEntryID>& ids, FsBootTel& tel) const {
  TraceCtx ctx(__FILE__, "CBfConstValTable::writeToTel");
  for (StConstEntryID id : ids) {
    const StConstantVal* value = findConstVal(id);
    if (value == nullptr || writeConstToTel(*value, tel) != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "no telegram value for CID(%i)", static_cast<int>(id.value()));
      return 1;
    }
  }
  return 0;
}
