/*
 * Holds one constant of an elementary type as a type code, a sign and eight value bytes, and moves
 * it between literals, sections, text streams and the data image. The type code decides how the
 * bytes are read: integers are a magnitude with the sign kept apart, reals are the float or double
 * itself, and DT and ANYOBJECT use the upper four bytes as well. A sign of 0 on a signed integer
 * marks a two's complement pattern, which splitPattern resolves before ordering. Writer and reader
 * of a format must handle the same types in the same order.
 */
#include "base/st/stsymtab/st_stdconst.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/st/stsymtab/st_typenode_io.h"
#include "base/st/stsymtab/st_typeword.h"

namespace {

constexpr float kRealMax = 3.4028235e38f;
constexpr double kLRealMax = 1.7976931348623157e308;

bool isSignedInt(LONG t) { return t == ST_SINT || t == ST_INT || t == ST_DINT; }

// The range tests lean on the numeric order of the type codes, so a code inserted between ST_BOOL
// and ST_DWORD, ST_SINT and ST_DINT or ST_USINT and ST_UDINT would count as an integer.
bool isIntegerKind(LONG t) {
  return (t >= ST_BOOL && t <= ST_DWORD) || (t >= ST_SINT && t <= ST_DINT) || (t >= ST_USINT && t <= ST_UDINT) ||
         t == ST_MEMADR || t == ST_STRUCT_ALARM_ID || t == ST_STRUCT_TASK_ID || t == ST_ANYINT;
}

bool isRealKind(LONG t) { return t == ST_REAL || t == ST_LREAL || t == ST_ANYREAL; }

// Bytes of the magnitude of an integer kind.
int widthOf(LONG t) {
  switch (t) {
    case ST_BOOL:
    case ST_BYTE:
    case ST_SINT:
    case ST_USINT:
      return 1;
    case ST_WORD:
    case ST_INT:
    case ST_UINT:
      return 2;
    // Other kinds, the time kinds among them, use all 32 bits, so magnitude() returns their value
    // unmasked.
    default:
      return 4;
  }
}

// Shifting a 32-bit type by its full width is undefined, so four bytes bypass the mask. Width 1
// gives (1 << 8) - 1 = 0xFF, width 2 gives 0xFFFF.
ULONG maskTo(ULONG v, int width) { return width >= 4 ? v : v & ((1UL << (8 * width)) - 1); }

// Magnitude with a sign applied, at 32 bits (wraps like the device's registers).
LONG applySign(ULONG magnitude, LONG sign) {
  // Unsigned subtraction is defined for every magnitude: 5 with sign -1 becomes 0xFFFFFFFB, which
  // is -5, and 0x80000000 stays itself. Signs 0 and 1 both pass the bits through.
  return static_cast<LONG>(sign == -1 ? 0UL - magnitude : magnitude);
}

template <class T>
int compareValues(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

StStdConstantVal::StStdConstantVal() = default;

StStdConstantVal::StStdConstantVal(LONG type, bool shared) : StConstantVal(shared), m_type(type) {}

StStdConstantVal::StStdConstantVal(LONG value, bool literal, bool shared)
    : StConstantVal(shared), m_type(literal ? ST_ANYINT : ST_DINT), m_sign(value < 0 ? -1 : 1) {
  // Negating as unsigned copes with the lowest LONG, whose magnitude 0x80000000 does not fit a
  // LONG. A value of -5 is stored as 5 with sign -1.
  setU32(value < 0 ? 0UL - static_cast<ULONG>(value) : static_cast<ULONG>(value));
}

StStdConstantVal::StStdConstantVal(const String& text, LONG type, LONG& error, int radix, bool shared)
    : StConstantVal(shared) {
  // The type first picks the parser. The caller must look at error, because the object exists even
  // when the text did not parse or the type has no literal form here.
  switch (type) {
    case ST_BOOL: case ST_BYTE: case ST_WORD: case ST_DWORD: case ST_SINT: case ST_INT: case ST_DINT:
    case ST_USINT: case ST_UINT: case ST_UDINT: case ST_MEMADR: case ST_STRUCT_ALARM_ID:
    case ST_STRUCT_TASK_ID: case ST_ANYINT:
      error = parseInteger(text, radix);
      break;
    case ST_REAL: case ST_LREAL: case ST_ANYREAL:
      error = parseReal(text);
      break;
    default:
      error = ST_PARSE_ERROR;
      return;
  }
  // ST_ANYINT and ST_ANYREAL literals stay as parsed. A concrete type is converted only after a
  // parse without error, so a parse error is not overwritten by the conversion's result.
  if (error == ST_PARSE_OK && type != ST_ANYINT && type != ST_ANYREAL) error = convertLiteral(type, false);
}

StStdConstantVal::StStdConstantVal(const StStdConstantVal& other)
    : StConstantVal(other, other.isShared()), m_type(other.m_type), m_sign(other.m_sign) {
  std::memcpy(m_value, other.m_value, sizeof m_value);
}

StStdConstantVal::StStdConstantVal(const StStdConstantVal& other, bool shared)
    : StConstantVal(other, shared), m_type(other.m_type), m_sign(other.m_sign) {
  std::memcpy(m_value, other.m_value, sizeof m_value);
}

StConstantValPtr StStdConstantVal::cloneShared(bool shared) const {
  return std::make_unique<StStdConstantVal>(*this, shared);
}

StConstantValPtr StStdConstantVal::clone() const { return std::make_unique<StStdConstantVal>(*this); }

// Copies the bytes and the sign only, so what the base class holds for the target stays as it was.
// Type codes must match exactly, with no widening from INT to DINT, and null is answered like a
// foreign class.
LONG StStdConstantVal::assign(const StConstantVal* other) {
  if (other == nullptr || other->getClass() != ST_CONST_STD) return ST_ASSIGN_OTHER_CLASS;
  const auto& std = static_cast<const StStdConstantVal&>(*other);
  if (std.m_type != m_type) return ST_ASSIGN_OTHER_TYPE;
  std::memcpy(m_value, std.m_value, sizeof m_value);
  m_sign = std.m_sign;
  return ST_ASSIGN_OK;
}

// --- value bytes (little-endian, as in the target image) ---

ULONG StStdConstantVal::u32() const {
  return static_cast<ULONG>(m_value[0]) | static_cast<ULONG>(m_value[1]) << 8 | static_cast<ULONG>(m_value[2]) << 16 |
         static_cast<ULONG>(m_value[3]) << 24;
}

ULONG StStdConstantVal::hi32() const {
  return static_cast<ULONG>(m_value[4]) | static_cast<ULONG>(m_value[5]) << 8 | static_cast<ULONG>(m_value[6]) << 16 |
         static_cast<ULONG>(m_value[7]) << 24;
}

USHORT StStdConstantVal::u16(int at) const {
  return static_cast<USHORT>(m_value[at] | m_value[at + 1] << 8);
}

float StStdConstantVal::f32() const {
  float f = 0;
  std::memcpy(&f, m_value, sizeof f);
  return f;
}

double StStdConstantVal::f64() const {
  double d = 0;
  std::memcpy(&d, m_value, sizeof d);
  return d;
}

void StStdConstantVal::clearValue() { std::memset(m_value, 0, sizeof m_value); }

// Zeroes the upper four bytes too, so the day of a DT or the last word of an ANYOBJECT has to be
// stored after this call.
void StStdConstantVal::setU32(ULONG v) {
  clearValue();
  for (int i = 0; i < 4; ++i) m_value[i] = static_cast<BYTE>(v >> (8 * i));
}

void StStdConstantVal::setF32(float v) {
  clearValue();
  std::memcpy(m_value, &v, sizeof v);
}

void StStdConstantVal::setF64(double v) { std::memcpy(m_value, &v, sizeof v); }

// Bytes above the type's width are ignored, so a SINT holding 0x1FF reads as 0xFF. The sign is not
// applied.
ULONG StStdConstantVal::magnitude() const { return maskTo(u32(), widthOf(m_type)); }

StStdConstantVal::Raw StStdConstantVal::saveRaw() const {
  Raw raw;
  std::memcpy(raw.bytes, m_value, sizeof m_value);
  raw.type = m_type;
  raw.sign = m_sign;
  return raw;
}

void StStdConstantVal::restoreRaw(const Raw& raw) {
  std::memcpy(m_value, raw.bytes, sizeof m_value);
  m_type = raw.type;
  m_sign = raw.sign;
}

void StStdConstantVal::getRawValue(BYTE value[8], LONG& type, LONG& sign) const {
  std::memcpy(value, m_value, sizeof m_value);
  type = m_type;
  sign = m_sign;
}

// --- values ---

bool StStdConstantVal::isZero() const {
  switch (m_type) {
    case ST_REAL:
      // Comparing as float makes -0.0 count as zero too, which a test of the bytes would miss.
      return f32() == 0.0F;
    case ST_LREAL:
    case ST_ANYREAL:
      return f64() == 0.0;
    case ST_ANYOBJECT:
      return u16(0) == 0 && u16(2) == 0;
    case ST_DT:
      return u32() == 0 && hi32() == 0;
    case ST_TIME:
    case ST_DATE:
    case ST_TOD:
      return u32() == 0;
    default:
      return isIntegerKind(m_type) && magnitude() == 0;
  }
}

LONG StStdConstantVal::setMemAddress(DWORD address) {
  m_type = ST_MEMADR;
  m_sign = 1;
  setU32(address);
  return 1;
}

// Returns 0 when done and 1 when refused. An integer flips its sign word and keeps the magnitude;
// a real flips the number itself and leaves m_sign alone.
LONG StStdConstantVal::negate() {
  if (isSignedInt(m_type) || m_type == ST_ANYINT) {
    // With sign 0 there is nothing to flip: in a signed integer the minus then still sits in the
    // bits.
    if (m_sign == 0) return 1;
    // The sign word comes from sections as read; negate it modulo 2^32 so no value overflows.
    m_sign = static_cast<LONG>(0u - static_cast<DWORD>(m_sign));
    return 0;
  }
  if (m_type == ST_REAL) {
    setF32(-f32());
    return 0;
  }
  if (m_type == ST_LREAL || m_type == ST_ANYREAL) {
    setF64(-f64());
    return 0;
  }
  return 1;
}

bool StStdConstantVal::setMinimum() {
  m_sign = 1;
  switch (m_type) {
    case ST_BOOL: case ST_BYTE: case ST_USINT: case ST_WORD: case ST_UINT: case ST_DWORD: case ST_UDINT:
    case ST_TIME: case ST_DATE: case ST_TOD: case ST_DT:
      clearValue();
      return true;
    case ST_SINT:
    case ST_INT:
    case ST_DINT:
      // The magnitude of the minimum is one above that of the maximum: 0x80 with sign -1 is -128,
      // while setMaximum stores 0x7F for 127.
      setU32(m_type == ST_SINT ? 0x80 : (m_type == ST_INT ? 0x8000 : 0x80000000));
      m_sign = -1;
      return true;
    case ST_REAL:
      // The float carries its own minus and m_sign stays 1; with -1, getDoubleValue would turn the
      // result positive.
      setF32(-kRealMax);
      return true;
    case ST_LREAL:
      setF64(-kLRealMax);
      return true;
    default:
      return false;
  }
}

bool StStdConstantVal::setMaximum() {
  m_sign = 1;
  switch (m_type) {
    case ST_BOOL: setU32(1); return true;
    case ST_BYTE: case ST_USINT: setU32(0xFF); return true;
    case ST_WORD: case ST_UINT: setU32(0xFFFF); return true;
    case ST_DWORD: case ST_UDINT: case ST_TIME: setU32(0xFFFFFFFF); return true;
    case ST_SINT: setU32(0x7F); return true;
    case ST_INT: setU32(0x7FFF); return true;
    case ST_DINT: setU32(0x7FFFFFFF); return true;
    case ST_REAL: setF32(kRealMax); return true;
    case ST_LREAL: setF64(kLRealMax); return true;
    case ST_DATE: setU32(ST_DATE_MAX_DAY); return true;
    case ST_TOD: setU32(ST_TOD_MAX_MS); return true;
    case ST_DT:
      // setU32 must come first, because it wipes the upper bytes that the loop then fills with the
      // day.
      setU32(ST_TOD_MAX_MS);
      for (int i = 0; i < 4; ++i) m_value[4 + i] = static_cast<BYTE>(ST_DATE_MAX_DAY >> (8 * i));
      return true;
    default:
      return false;
  }
}

// A DWORD may wrap here: 0xFFFFFFFF with sign 1 comes back as -1. UDINT and ANYINT are refused
// instead when the number does not fit a LONG.
bool StStdConstantVal::getIntValue(LONG& value) const {
  switch (m_type) {
    case ST_BOOL: case ST_BYTE: case ST_USINT: case ST_WORD: case ST_UINT: case ST_DWORD: case ST_DINT:
    case ST_MEMADR: case ST_STRUCT_ALARM_ID:
      value = applySign(magnitude(), m_sign);
      return true;
    case ST_SINT:
    case ST_INT: {
      ULONG m = magnitude();
      // 0x80 in a SINT and 0x8000 in an INT have no positive reading, so they count as -128 and
      // -32768 whatever the sign says.
      bool minimum = m == (m_type == ST_SINT ? 0x80UL : 0x8000UL);
      value = (m_sign == -1 || minimum) ? -static_cast<LONG>(m) : static_cast<LONG>(m);
      return true;
    }
    case ST_UDINT:
    case ST_ANYINT: {
      ULONG m = u32();
      // 3000000000 is refused, while 0x80000000 passes with sign -1, since it is the magnitude of
      // the lowest LONG.
      if (m >= 0x80000000UL && !(m == 0x80000000UL && m_sign == -1)) return false;
      value = applySign(m, m_sign);
      return true;
    }
    default:
      return false;
  }
}

bool StStdConstantVal::getDIntOnly(LONG& value) const { return m_type == ST_DINT && getIntValue(value); }

bool StStdConstantVal::getUnsignedValue(ULONG& value) const {
  // Refuses a minus sign instead of wrapping. A pattern with sign 0 passes and yields its bits,
  // 251 for a SINT holding 0xFB.
  if (m_sign == -1) return false;
  bool unsignedKind = (m_type >= ST_BOOL && m_type <= ST_DWORD) || (m_type >= ST_SINT && m_type <= ST_DINT) ||
                      (m_type >= ST_USINT && m_type <= ST_UDINT) || m_type == ST_STRUCT_TASK_ID || m_type == ST_ANYINT;
  if (!unsignedKind) return false;
  value = magnitude();
  return true;
}

bool StStdConstantVal::getDoubleValue(double& value) const {
  if (isIntegerKind(m_type)) {
    value = static_cast<double>(magnitude());
  } else if (m_type == ST_REAL) {
    value = f32();
  } else if (m_type == ST_LREAL || m_type == ST_ANYREAL) {
    value = f64();
  } else {
    return false;
  }
  if (m_sign == -1) value = -value;
  return true;
}

DWORD StStdConstantVal::getMemAddress() const { return m_type == ST_MEMADR ? u32() : ST_ADDRESS_UNASSIGNED; }

bool StStdConstantVal::hasSameStdType(const StConstantVal* other) const {
  return other != nullptr && other->getClass() == ST_CONST_STD && other->getStdType() == m_type;
}

bool StStdConstantVal::getUSIntValue(BYTE& value) const {
  if (m_type != ST_USINT) return false;
  value = m_value[0];
  return true;
}

ULONG StStdConstantVal::getUDIntValue(bool& error) const {
  bool ok = ((m_type >= ST_VOID && m_type <= ST_UDINT) || m_type == ST_STRUCT_TASK_ID || m_type == ST_ANYINT) &&
            m_sign != -1;
  error = !ok;
  return ok ? magnitude() : 0;
}

LONG StStdConstantVal::getDIntValue(bool& error) const {
  bool ok = (m_type >= ST_VOID && m_type <= ST_UDINT) || m_type == ST_STRUCT_ALARM_ID || m_type == ST_ANYINT;
  error = !ok;
  // The error value is also the genuine result for the smallest DINT, so callers must test error
  // and not the number.
  return ok ? applySign(magnitude(), m_sign) : static_cast<LONG>(0x80000000UL);
}

bool StStdConstantVal::getRealValue(float& value) const {
  if (m_type != ST_REAL) return false;
  value = f32();
  return true;
}

bool StStdConstantVal::getLRealValue(double& value) const {
  if (m_type != ST_LREAL && m_type != ST_ANYREAL) return false;
  value = f64();
  return true;
}

bool StStdConstantVal::getObjectValue(USHORT& deviceId, USHORT& toId) const {
  if (m_type != ST_ANYOBJECT) return false;
  deviceId = u16(0);
  toId = u16(2);
  return true;
}

bool StStdConstantVal::getDtValue(StDtValue& value) const {
  if (m_type != ST_DT) return false;
  value.time = u32();
  value.day = hi32();
  return true;
}

bool StStdConstantVal::getTimeText(String& text) const {
  if (m_type != ST_TIME) return false;
  formatTimeLiteral(u32(), text);
  return true;
}

bool StStdConstantVal::getDateText(String& text) const {
  if (m_type != ST_DATE) return false;
  formatDateLiteral(u32(), text);
  return true;
}

bool StStdConstantVal::getTodText(String& text) const {
  if (m_type != ST_TOD) return false;
  formatTodLiteral(u32(), text);
  return true;
}

bool StStdConstantVal::getDtText(String& text) const {
  if (m_type != ST_DT) return false;
  formatDtLiteral(u32(), hi32(), text);
  return true;
}

LONG StStdConstantVal::getAs32Bit() const {
  if (m_type == ST_REAL) {
    float f = f32();
    if (f < 0) f = -f;
    ULONG bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return static_cast<LONG>(bits);
  }
  return applySign(u32(), m_sign);
}

bool StStdConstantVal::setIntValue(LONG value) {
  if (!isSignedInt(m_type) && m_type != ST_STRUCT_ALARM_ID) return false;
  // The caller has to keep the value in the range of the type: 300 in a SINT would read back as
  // 44, as magnitude() masks it to one byte.
  m_sign = value < 0 ? -1 : 1;
  setU32(value < 0 ? 0UL - static_cast<ULONG>(value) : static_cast<ULONG>(value));
  return true;
}

bool StStdConstantVal::setUIntValue(ULONG value) {
  switch (m_type) {
    case ST_BOOL: case ST_BYTE: case ST_USINT: case ST_WORD: case ST_UINT: case ST_DWORD: case ST_UDINT:
    case ST_STRUCT_TASK_ID:
      m_sign = 1;
      setU32(value);
      return true;
    default:
      return false;
  }
}

bool StStdConstantVal::setRealValue(float value) {
  if (m_type != ST_REAL) return false;
  setF32(value);
  return true;
}

bool StStdConstantVal::setLRealValue(double value) {
  if (m_type != ST_LREAL && m_type != ST_ANYREAL) return false;
  setF64(value);
  return true;
}

void StStdConstantVal::setObjectValue64(const BYTE value[8]) {
  m_type = ST_ANYOBJECT;
  std::memcpy(m_value, value, sizeof m_value);
}

bool StStdConstantVal::setObjectValue(USHORT deviceId, USHORT toId) {
  m_type = ST_ANYOBJECT;
  // Device 3 and to 5 give 0x00050003, which u16(0) and u16(2) take apart again; the last word
  // becomes 0.
  setU32(static_cast<ULONG>(deviceId) | static_cast<ULONG>(toId) << 16);
  return true;
}

void StStdConstantVal::setDateBeyondRange() {
  m_type = ST_DATE;
  m_sign = 1;
  setU32(ST_DATE_MAX_DAY + 1);
}

LONG StStdConstantVal::parseTime(const String& text) {
  DWORD ms = 0;
  int result = parseTimeLiteral(text, ms);
  // A dropped fraction still yields a value, so it is stored and the caller learns of the loss
  // from the result. With other codes the constant keeps its old type, sign and bytes.
  if (result == ST_TIME_OK || result == ST_TIME_FRACTION_DROPPED) {
    m_type = ST_TIME;
    m_sign = 1;
    setU32(ms);
  }
  return result;
}

bool StStdConstantVal::parseDate(const String& text) {
  DWORD day = 0;
  // Parsing into a local leaves the constant untouched when the text is refused; parseTod and
  // parseDt work likewise.
  if (!parseDateLiteral(text, day)) return false;
  m_type = ST_DATE;
  m_sign = 1;
  setU32(day);
  return true;
}

bool StStdConstantVal::parseTod(const String& text) {
  DWORD ms = 0;
  if (!parseTodLiteral(text, ms)) return false;
  m_type = ST_TOD;
  m_sign = 1;
  setU32(ms);
  return true;
}

bool StStdConstantVal::parseDt(const String& text) {
  StDtValue dt;
  if (!parseDtLiteral(text, dt)) return false;
  m_type = ST_DT;
  m_sign = 1;
  setU32(dt.time);
  for (int i = 0; i < 4; ++i) m_value[4 + i] = static_cast<BYTE>(dt.day >> (8 * i));
  return true;
}

// --- equality and order ---

bool StStdConstantVal::isEqual(const StConstantVal* other) const {
  if (!StConstantVal::isEqual(other) || other->getClass() != ST_CONST_STD) return false;
  const auto& o = static_cast<const StStdConstantVal&>(*other);
  if (o.m_type != m_type) return false;
  // Types from ST_BOOL to ST_ULINT skip the sign test, because a signed integer may hold the same
  // number as a pattern with sign 0 or as magnitude and sign.
  if ((m_type < ST_BOOL || m_type > ST_ULINT) && o.m_sign != m_sign) return false;
  switch (m_type) {
    case ST_BOOL: case ST_BYTE: case ST_USINT: case ST_WORD: case ST_UINT: case ST_DWORD: case ST_UDINT:
    case ST_STRUCT_TASK_ID: case ST_TIME: case ST_DATE: case ST_TOD:
      return magnitude() == o.magnitude();
    case ST_SINT: case ST_INT: case ST_DINT: case ST_STRUCT_ALARM_ID:
      // Both forms are brought to two's complement at the type's width. A SINT with 0xFF and sign
      // 0 gives 0xFF, and 1 with sign -1 gives 0xFFFFFFFF, masked to 0xFF, so the two are equal.
      return maskTo(static_cast<ULONG>(applySign(magnitude(), m_sign)), widthOf(m_type)) ==
             maskTo(static_cast<ULONG>(applySign(o.magnitude(), o.m_sign)), widthOf(m_type));
    case ST_ANYINT:
      return u32() == o.u32();
    case ST_REAL:
      return f32() == o.f32();
    case ST_LREAL:
    case ST_ANYREAL:
      return f64() == o.f64();
    case ST_ANYOBJECT:
      return u16(0) == o.u16(0) && u16(2) == o.u16(2) && hi32() == o.hi32();
    case ST_MEMADR:
      // An unassigned address equals nothing, not even another unassigned one.
      return u32() == o.u32() && u32() != static_cast<ULONG>(ST_ADDRESS_UNASSIGNED);
    case ST_DT:
      return u32() == o.u32() && hi32() == o.hi32();
    case ST_VOID:
    case ST_ANYTYPE:
      return true;
    default:
      return false;
  }
}

// Turns a signed integer with sign 0 into magnitude and sign. For a SINT 0xFB the sign bit 0x80 is
// set, 0 - 0xFB masked to a byte is 5, and the sign becomes -1. The pattern 0x80 maps to itself
// with sign -1, which is -128.
void StStdConstantVal::splitPattern() {
  if (!isSignedInt(m_type) || m_sign != 0) return;
  int width = widthOf(m_type);
  ULONG m = magnitude();
  ULONG signBit = 1UL << (8 * width - 1);
  m_sign = 1;
  if ((m & signBit) != 0) {
    setU32(maskTo(0UL - m, width));
    m_sign = -1;
  }
}

// Works on a copy, so comparing leaves the constants as they were. Afterwards a 0 sign remains
// only on ANYINT; for other types it has become 1 or -1, so it no longer separates equal values.
StStdConstantVal StStdConstantVal::orderForm() const {
  StStdConstantVal form(*this);
  form.splitPattern();
  if (m_type != ST_ANYINT && form.m_sign == 0) form.m_sign = 1;
  return form;
}

StConstOrder StStdConstantVal::orderAgainst(const StConstantVal& other) const {
  // The base class decides first; only a tie there lets type, sign and value have a say, in that
  // order.
  if (StConstOrder byShared = StConstantVal::orderAgainst(other); byShared != StConstOrder::tied) return byShared;
  if (other.getClass() != ST_CONST_STD) return StConstOrder::tied;
  const auto& o = static_cast<const StStdConstantVal&>(other);
  if (m_type != o.m_type) return orderFromSign(compareValues(m_type, o.m_type));
  StStdConstantVal self = orderForm();
  StStdConstantVal theirs = o.orderForm();
  // With signs of 1 and -1, comparing the sign words puts negatives first. Past this line both
  // signs are equal, which compareOrderedValues relies on when it looks at its own sign alone.
  if (self.m_sign != theirs.m_sign) return orderFromSign(compareValues(self.m_sign, theirs.m_sign));
  if (m_type >= ST_POS_SINT) return StConstOrder::tied;
  if (m_type == ST_VOID || m_type == ST_ANYTYPE) return StConstOrder::tiedFollowing;
  return orderFromSign(self.compareOrderedValues(theirs));
}

int StStdConstantVal::compareOrderedValues(const StStdConstantVal& other) const {
  // With a negative sign the larger magnitude comes first.
  int descending = m_sign == -1 ? -1 : 1;
  switch (m_type) {
    case ST_REAL:
      return descending * compareValues(f32(), other.f32());
    case ST_LREAL:
    case ST_ANYREAL:
      return descending * compareValues(f64(), other.f64());
    case ST_ANYOBJECT: {
      int c = compareValues(u16(0), other.u16(0));
      if (c == 0) c = compareValues(u16(2), other.u16(2));
      return c != 0 ? c : compareValues(hi32(), other.hi32());
    }
    case ST_TIME:
    case ST_DATE:
    case ST_TOD:
      return compareValues(static_cast<LONG>(u32()), static_cast<LONG>(other.u32()));
    case ST_DT:
      return hi32() != other.hi32() ? compareValues(hi32(), other.hi32()) : compareValues(u32(), other.u32());
    default:
      // For -5 against -3 the larger magnitude 5 gives 1, and the factor -1 turns that round so
      // that -5 comes first.
      return isIntegerKind(m_type) ? descending * compareValues(magnitude(), other.magnitude()) : 0;
  }
}

// --- data image ---

LONG StStdConstantVal::writeToImage(FsSecData& data, LONG offset) const {
  // Sums run as unsigned so that a large offset wraps instead of overflowing a signed type.
  LONG position = static_cast<LONG>(static_cast<ULONG>(offset) + static_cast<ULONG>(getAddress()));
  auto record = [position](StValClass valClass, LONG at, ULONG value) {
    FsSecDataValue r;
    r.type = static_cast<DWORD>(valClass);
    r.address = static_cast<LONG>(static_cast<ULONG>(position) + static_cast<ULONG>(at));
    r.size = 1;
    r.setULong(value);
    return r;
  };
  bool failed = false;
  // DT and ANYOBJECT hold several fields, so each goes out as its own record: the time of a DT at
  // 0, its day at 4. writeValue answers true on failure, and |= goes on with the remaining fields
  // yet still reports it.
  if (m_type == ST_DT) {
    failed |= data.writeValue(record(ST_VC_UDINT, 0, u32()));
    failed |= data.writeValue(record(ST_VC_UDINT, 4, hi32()));
  } else if (m_type == ST_ANYOBJECT) {
    failed |= data.writeValue(record(ST_VC_UINT, 0, u16(0)));
    failed |= data.writeValue(record(ST_VC_UINT, 2, u16(2)));
    failed |= data.writeValue(record(ST_VC_UDINT, 4, hi32()));
  } else {
    StStdValueImage image;
    image.typeCode = m_type;
    std::memcpy(image.value, m_value, sizeof m_value);
    image.sign = m_sign;
    image.address = getAddress();
    failed = data.writeValue(makeDataRecord(image, offset, 1));
  }
  return failed ? 1 : 0;
}

// --- persistence ---

void StStdConstantVal::writeValue(FsSecCl& s) const {
  // Type and sign go first, since readValue needs the type to know which fields follow. Types
  // outside the switch store nothing more.
  s << m_type << fsBlank << m_sign << fsBlank;
  switch (m_type) {
    case ST_BOOL: case ST_BYTE: case ST_SINT: case ST_USINT:
      s << static_cast<unsigned char>(m_value[0]);
      break;
    case ST_WORD: case ST_INT: case ST_UINT:
      s << u16(0);
      break;
    case ST_DWORD: case ST_DINT: case ST_UDINT: case ST_MEMADR: case ST_TIME: case ST_DATE: case ST_TOD:
    case ST_STRUCT_ALARM_ID: case ST_STRUCT_TASK_ID: case ST_ANYINT:
      s << u32();
      break;
    case ST_REAL:
      s << f32();
      break;
    case ST_LREAL:
    case ST_ANYREAL:
      s << f64();
      break;
    case ST_ANYOBJECT:
      s << u16(0) << fsBlank << u16(2) << fsBlank << hi32() << fsBlank;
      break;
    case ST_DT:
      // The day is written before the time, the reverse of their place in the bytes; readValue
      // expects this order.
      s << hi32() << fsBlank << u32() << fsBlank;
      break;
    default:
      break;
  }
  s << fsBlank;
}

void StStdConstantVal::readValue(FsSecCl& s) {
  LONG type = ST_ANYTYPE;
  LONG sign = 1;
  s >> type >> sign;
  // Type and sign are read into locals, so a failure up to here leaves type, sign and bytes
  // unchanged.
  if (!stio::good(s)) return;
  m_type = type;
  m_sign = sign;
  // The one-byte kinds set just m_value[0] below, so what an earlier, longer value left must be
  // wiped.
  clearValue();
  switch (m_type) {
    case ST_BOOL: case ST_BYTE: case ST_SINT: case ST_USINT: {
      unsigned char b = 0;
      s >> b;
      m_value[0] = b;
      break;
    }
    case ST_WORD: case ST_INT: case ST_UINT: {
      USHORT w = 0;
      s >> w;
      setU32(w);
      break;
    }
    case ST_DWORD: case ST_DINT: case ST_UDINT: case ST_MEMADR: case ST_TIME: case ST_DATE: case ST_TOD:
    case ST_STRUCT_ALARM_ID: case ST_STRUCT_TASK_ID: case ST_ANYINT: {
      ULONG v = 0;
      s >> v;
      setU32(v);
      break;
    }
    case ST_REAL: {
      float f = 0;
      s >> f;
      setF32(f);
      break;
    }
    case ST_LREAL:
    case ST_ANYREAL: {
      double d = 0;
      s >> d;
      setF64(d);
      break;
    }
    case ST_ANYOBJECT: {
      USHORT device = 0;
      USHORT to = 0;
      ULONG word = 0;
      s >> device >> to >> word;
      setU32(static_cast<ULONG>(device) | static_cast<ULONG>(to) << 16);
      for (int i = 0; i < 4; ++i) m_value[4 + i] = static_cast<BYTE>(word >> (8 * i));
      break;
    }
    case ST_DT: {
      ULONG day = 0;
      ULONG time = 0;
      s >> day >> time;
      setU32(time);
      for (int i = 0; i < 4; ++i) m_value[4 + i] = static_cast<BYTE>(day >> (8 * i));
      break;
    }
    default:
      break;
  }
}

void StStdConstantVal::write(FsSecCl& s) const {
  StConstantVal::write(s);
  writeValue(s);
  writePlace(s);
}

void StStdConstantVal::read(FsSecCl& s) {
  StConstantVal::read(s);
  readValue(s);
  readPlace(s);
}

void StStdConstantVal::write(std::ostream& os) const {
  StConstantVal::write(os);
  os << m_type << ' ' << m_sign << ' ';
  switch (m_type) {
    case ST_REAL:
    case ST_LREAL:
    case ST_ANYREAL: {
      // Enough digits that the copy reads back the same number.
      auto saved = os.precision(m_type == ST_REAL ? std::numeric_limits<float>::max_digits10
                                                  : std::numeric_limits<double>::max_digits10);
      os << (m_type == ST_REAL ? static_cast<double>(f32()) : f64()) << ' ';
      os.precision(saved);
      break;
    }
    case ST_ANYOBJECT:
      os << u16(0) << ' ' << u16(2) << ' ' << hi32() << ' ';
      break;
    case ST_DT:
      os << hi32() << ' ' << u32() << ' ';
      break;
    default:
      // magnitude() is a number even for one-byte kinds, where streaming the byte itself would
      // write a character.
      if (isIntegerKind(m_type) || m_type == ST_TIME || m_type == ST_DATE || m_type == ST_TOD)
        os << magnitude() << ' ';
      break;
  }
  writePlace(os);
}

void StStdConstantVal::read(std::istream& is) {
  StConstantVal::read(is);
  LONG type = ST_ANYTYPE;
  LONG sign = 1;
  stio::get(is, type);
  stio::get(is, sign);
  if (!stio::good(is)) return;
  m_type = type;
  m_sign = sign;
  clearValue();
  if (m_type == ST_REAL || m_type == ST_LREAL || m_type == ST_ANYREAL) {
    double d = 0;
    is >> d;
    // A REAL that rounds beyond the float range has no value: it would be written back as
    // "inf", which does not read. Half a unit of the largest float above it still rounds down.
    const double floatLimit = static_cast<double>(std::numeric_limits<float>::max()) + std::ldexp(1.0, 103);
    // The bound itself fails too: it lies halfway, and rounding to even goes up to infinity.
    if (m_type == ST_REAL && std::fabs(d) >= floatLimit) {
      is.setstate(std::ios::failbit);
      return;
    }
    if (m_type == ST_REAL)
      setF32(static_cast<float>(d));
    else
      setF64(d);
  } else if (m_type == ST_ANYOBJECT) {
    ULONG device = 0, to = 0, word = 0;
    stio::get(is, device);
    stio::get(is, to);
    stio::get(is, word);
    // The halves arrive as 32-bit numbers; without the masks a device of 65539 would spill into
    // the other half instead of reading as 3.
    setU32((device & 0xFFFF) | (to & 0xFFFF) << 16);
    for (int i = 0; i < 4; ++i) m_value[4 + i] = static_cast<BYTE>(word >> (8 * i));
  } else if (m_type == ST_DT) {
    ULONG day = 0, time = 0;
    stio::get(is, day);
    stio::get(is, time);
    setU32(time);
    for (int i = 0; i < 4; ++i) m_value[4 + i] = static_cast<BYTE>(day >> (8 * i));
  } else if (isIntegerKind(m_type) || m_type == ST_TIME || m_type == ST_DATE || m_type == ST_TOD) {
    ULONG v = 0;
    stio::get(is, v);
    setU32(maskTo(v, widthOf(m_type)));
  }
  readPlace(is);
}

// --- printing ---

void StStdConstantVal::printLiteral(std::ostream& os) const {
  // An integer 5 with sign -1 prints as -5 after the type code, and a pattern with sign 0 prints
  // as its unsigned bits, 251 for a SINT holding 0xFB.
  os << "(" << m_type << " ";
  if (m_sign == -1 && !isRealKind(m_type)) os << "-";
  String text;
  switch (m_type) {
    case ST_VOID:
      os << "nix";
      break;
    case ST_ANYTYPE:
      os << "ANY";
      break;
    case ST_REAL:
    case ST_LREAL:
    case ST_ANYREAL: {
      auto saved = os.precision(m_type == ST_REAL ? 10 : 18);
      os << (m_type == ST_REAL ? static_cast<double>(f32()) : f64());
      os.precision(saved);
      break;
    }
    case ST_ANYOBJECT:
      os << "DvID: " << u16(0) << " ToID: " << u16(2);
      break;
    case ST_TIME:
      // The text getters refuse other types, but the case label has already matched the type, so
      // the result needs no check here or in the cases below.
      getTimeText(text);
      os << text.chars();
      break;
    case ST_DATE:
      getDateText(text);
      os << text.chars();
      break;
    case ST_TOD:
      getTodText(text);
      os << text.chars();
      break;
    case ST_DT:
      getDtText(text);
      os << text.chars();
      break;
    default:
      if (isIntegerKind(m_type)) os << magnitude();
      break;
  }
  os << ")";
}

void StStdConstantVal::dump(std::ostream& os) const {
  printLiteral(os);
  os << "    ";
  StConstantVal::dump(os);
}
