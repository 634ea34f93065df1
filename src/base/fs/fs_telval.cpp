/*
 * Stores single typed values and turns the numeric ones into VARIANTs. The base class refuses
 * every access, and the two derived classes override just the accessors for the types they hold. A
 * setter writes the value together with its type code, and a getter compares that code before it
 * copies anything, so the last successful setter decides which getter answers. The VARIANT
 * conversion goes through the same virtual getters, picking one by the stored code.
 */
#include "base/fs/fs_telval.h"

#include <cstring>

// ---------------------------------------------------------------------------------------------
// CTelConstVal: holds no value, so every getter and setter refuses.

LONG CTelConstVal::getChar(char&) const { return 1; }
LONG CTelConstVal::getSChar(signed char&) const { return 1; }
LONG CTelConstVal::getUChar(BYTE&) const { return 1; }
LONG CTelConstVal::getShort(SHORT&) const { return 1; }
LONG CTelConstVal::getUShort(USHORT&) const { return 1; }
LONG CTelConstVal::getLong(LONG&) const { return 1; }
LONG CTelConstVal::getULong(ULONG&) const { return 1; }
LONG CTelConstVal::getFloat(float&) const { return 1; }
LONG CTelConstVal::getDouble(double&) const { return 1; }
LONG CTelConstVal::getString(String&) const { return 1; }
LONG CTelConstVal::getString2(String&) const { return 1; }
LONG CTelConstVal::setChar(char) { return 1; }
LONG CTelConstVal::setSChar(signed char) { return 1; }
LONG CTelConstVal::setUChar(BYTE) { return 1; }
LONG CTelConstVal::setShort(SHORT) { return 1; }
LONG CTelConstVal::setUShort(USHORT) { return 1; }
LONG CTelConstVal::setLong(LONG) { return 1; }
LONG CTelConstVal::setULong(ULONG) { return 1; }
LONG CTelConstVal::setFloat(float) { return 1; }
LONG CTelConstVal::setDouble(double) { return 1; }
LONG CTelConstVal::setString(const String&) { return 1; }
LONG CTelConstVal::setString2(const String&) { return 1; }

// ---------------------------------------------------------------------------------------------
// CTelStdConstVal: the value in the first bytes of the field.

template <class T>
LONG CTelStdConstVal::get(LONG type, T& v) const {
  // Stops a type wider than the 8-byte field at compile time. The setter has no such check of its
  // own, but each type it is used with here is also read through this template.
  static_assert(sizeof(T) <= sizeof m_value);
  // No conversion takes place: after setShort(5), getLong returns 1 although 5 would fit. On
  // refusal v keeps the caller's value.
  if (getType() != type) return 1;
  std::memcpy(&v, m_value, sizeof v);
  return 0;
}

template <class T>
LONG CTelStdConstVal::set(LONG type, T v) {
  // Only the first sizeof v bytes change. After setLong, setUChar(7) replaces one byte and leaves
  // the other three, which getUChar never copies.
  std::memcpy(m_value, &v, sizeof v);
  setType(type);
  return 0;
}

LONG CTelStdConstVal::getChar(char& v) const { return get(TEL_CHAR, v); }
LONG CTelStdConstVal::getSChar(signed char& v) const { return get(TEL_SCHAR, v); }
LONG CTelStdConstVal::getUChar(BYTE& v) const { return get(TEL_UCHAR, v); }
LONG CTelStdConstVal::getShort(SHORT& v) const { return get(TEL_SHORT, v); }
LONG CTelStdConstVal::getUShort(USHORT& v) const { return get(TEL_USHORT, v); }
LONG CTelStdConstVal::getLong(LONG& v) const { return get(TEL_LONG, v); }
LONG CTelStdConstVal::getULong(ULONG& v) const { return get(TEL_ULONG, v); }
LONG CTelStdConstVal::getFloat(float& v) const { return get(TEL_FLOAT, v); }
LONG CTelStdConstVal::getDouble(double& v) const { return get(TEL_DOUBLE, v); }
LONG CTelStdConstVal::setChar(char v) { return set(TEL_CHAR, v); }
LONG CTelStdConstVal::setSChar(signed char v) { return set(TEL_SCHAR, v); }
LONG CTelStdConstVal::setUChar(BYTE v) { return set(TEL_UCHAR, v); }
LONG CTelStdConstVal::setShort(SHORT v) { return set(TEL_SHORT, v); }
LONG CTelStdConstVal::setUShort(USHORT v) { return set(TEL_USHORT, v); }
LONG CTelStdConstVal::setLong(LONG v) { return set(TEL_LONG, v); }
LONG CTelStdConstVal::setULong(ULONG v) { return set(TEL_ULONG, v); }
LONG CTelStdConstVal::setFloat(float v) { return set(TEL_FLOAT, v); }
LONG CTelStdConstVal::setDouble(double v) { return set(TEL_DOUBLE, v); }

// ---------------------------------------------------------------------------------------------
// CTelStringConstVal.

LONG CTelStringConstVal::getString(String& v) const {
  if (getType() != TEL_STRING) return 1;
  v = m_value;
  return 0;
}

LONG CTelStringConstVal::getString2(String& v) const {
  // Both text kinds share one string, so the type code alone tells them apart: after setString,
  // this getter returns 1.
  if (getType() != TEL_STRING2) return 1;
  v = m_value;
  return 0;
}

LONG CTelStringConstVal::setString(const String& v) {
  m_value = v;
  setType(TEL_STRING);
  return 0;
}

LONG CTelStringConstVal::setString2(const String& v) {
  m_value = v;
  setType(TEL_STRING2);
  return 0;
}

bool telValueToVariant(VARIANT& out, const CTelConstVal* value) {
  // Clearing releases what out held, so the caller must pass an initialised VARIANT. It also
  // ensures that the failure returns below leave out empty.
  VariantClear(&out);
  // No value at all counts as success with VT_EMPTY, whereas an object still at TEL_NONE reaches
  // the default case and gives false.
  if (value == nullptr) return true;
  VARIANT v;
  VariantInit(&v);
  LONG failed = 1;
  switch (value->getType()) {
    case TEL_SCHAR: {
      signed char c = 0;
      failed = value->getSChar(c);
      v.vt = VT_UI1;
      // The byte keeps its bit pattern but travels as unsigned: a stored -1 arrives as 255 in
      // bVal.
      v.bVal = static_cast<BYTE>(c);
      break;
    }
    case TEL_CHAR: {
      char c = 0;
      failed = value->getChar(c);
      v.vt = VT_I1;
      v.cVal = static_cast<CHAR>(c);
      break;
    }
    // From here on the getters write straight into the union member that matches the vt set after
    // them.
    case TEL_SHORT: failed = value->getShort(v.iVal); v.vt = VT_I2; break;
    case TEL_LONG: failed = value->getLong(v.lVal); v.vt = VT_I4; break;
    case TEL_UCHAR: failed = value->getUChar(v.bVal); v.vt = VT_UI1; break;
    case TEL_USHORT: failed = value->getUShort(v.uiVal); v.vt = VT_UI2; break;
    case TEL_ULONG: failed = value->getULong(v.ulVal); v.vt = VT_UI4; break;
    case TEL_FLOAT: failed = value->getFloat(v.fltVal); v.vt = VT_R4; break;
    case TEL_DOUBLE: failed = value->getDouble(v.dblVal); v.vt = VT_R8; break;
    default: return false;
  }
  // The type code can be set separately from the value through setType, so a code may name a
  // getter that the object's class refuses.
  if (failed != 0) return false;
  // A plain structure copy is enough, because the numeric types reaching this point own no memory.
  out = v;
  return true;
}
