// Literal parsing and the conversions between elementary types of StStdConstantVal.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "base/bigint/integer.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typeword.h"

namespace {

constexpr double kRealMax = 3.4028235e38;
constexpr double kRealMinNormal = 1.1754944e-38;
constexpr double kLRealMinNormal = 2.2250738585072014e-308;
constexpr ULONG kRealExactLimit = 0xFFFFFF;  // integers above it may not fit a REAL's mantissa
// A day has 86400000 ms, so this is its last millisecond.
constexpr ULONG kTodLimit = 86399999;

// The integer kinds a typed value leaves for ANYINT: 1-4, 6-8, 10-12.
bool isIntegerTarget(LONG t) {
  return (t >= ST_BOOL && t <= ST_DWORD) || (t >= ST_SINT && t <= ST_DINT) || (t >= ST_USINT && t <= ST_UDINT);
}

bool in(LONG t, std::initializer_list<LONG> set) {
  for (LONG s : set)
    if (s == t) return true;
  return false;
}

// The radix prefix a literal may still carry ("16#FF" with radix 16).
const char* radixPrefix(int radix) {
  switch (radix) {
    case 2: return "2#";
    case 8: return "8#";
    case 16: return "16#";
    default: return nullptr;
  }
}

// Whether the float f, printed with as many digits as x was written with, reads back as x.
bool realKeepsDigits(double x, float f) {
  // Loss is judged by the digits written, not by the bits. 0.1 has a short mantissa, the float
  // prints as 0.1 with "%.7g" and reads back equal, so it is kept. 3.14159265 prints from the
  // float as 3.141592741 with ten digits and differs, so it is a loss.
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", std::fabs(x));
  std::string mantissa(text);
  if (auto e = mantissa.find('e'); e != std::string::npos) mantissa.resize(e);
  // Trailing zeros carry no written precision: 1000000000 shrinks to "1" and is checked with seven
  // digits. The length includes the decimal point.
  if (mantissa.size() > 7) {
    while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
  }
  char format[16];
  if (mantissa.size() < 8)
    std::snprintf(format, sizeof format, "%%.7g");
  else
    std::snprintf(format, sizeof format, "%%.%zug", mantissa.size() > 10 ? size_t{10} : mantissa.size());
  char printed[50];
  std::snprintf(printed, sizeof printed, format, static_cast<double>(f));
  return std::strtod(printed, nullptr) == x;
}

}  // namespace

double roundHalfEven(double x) {
  // Works on the magnitude and puts the sign back last, so both signs round alike: 2.5 gives 2,
  // 3.5 gives 4, -2.5 gives -2. A small negative such as -0.4 gives negative zero.
  double m = std::fabs(x);
  double whole = std::floor(m);
  double fraction = m - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return std::copysign(whole, x);
}

LONG StStdConstantVal::parseInteger(const String& text, int radix) {
  const char* digits = text.chars();
  if (const char* prefix = radixPrefix(radix)) {
    // Everything up to and including the prefix is dropped, so "16#FF" is parsed as "FF". Radix 10
    // has no prefix and the text goes in whole.
    if (const char* at = std::strstr(digits, prefix)) digits = at + std::strlen(prefix);
  }
  Integer n = Integer::parse(digits, radix);
  LONG sign = 1;
  ULONG magnitude = 0;
  if (n.fitsInLong()) {
    LONG v = n.asLong();
    sign = v < 0 ? -1 : 1;
    magnitude = v < 0 ? 0UL - static_cast<ULONG>(v) : static_cast<ULONG>(v);
  } else {
    // The errors leave before any member is written, so a refused text keeps the former value.
    if (n.isNegative() || n.compare(Integer::fromUnsigned(0xFFFFFFFFUL)) > 0) return ST_PARSE_ERROR;
    Integer low = n;
    // Shifted down by 0x80000000 the number fits asLong, and the next line adds the same amount
    // back: 3000000000 passes through as 852516352.
    low -= Integer::fromUnsigned(0x80000000UL);
    magnitude = 0x80000000UL + static_cast<ULONG>(low.asLong());
  }
  // Sign word 0 marks a bit pattern whose top bit may be read either way. 16#FF therefore still
  // fits a SINT, while decimal 255 keeps sign 1 and does not.
  if (radix != 10 && sign != -1) sign = 0;
  m_sign = sign;
  setU32(magnitude);
  m_type = ST_ANYINT;
  return ST_PARSE_OK;
}

LONG StStdConstantVal::parseReal(const String& text) {
  const char* begin = text.chars();
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would be
  // taken for this text's.
  errno = 0;
  double d = std::strtod(begin, &end);
  bool range = errno == ERANGE;
  clearValue();
  setF64(d);
  m_type = ST_ANYREAL;
  m_sign = 1;
  // Overflow such as 1e999 gives infinity and counts as an error, so ST_PARSE_RANGE is left for
  // finite results such as an underflow. The value and type are already stored at this point,
  // whatever the answer.
  if (*end != '\0' || !std::isfinite(d)) return ST_PARSE_ERROR;
  return range ? ST_PARSE_RANGE : ST_PARSE_OK;
}

// An untyped integer answers the narrowest kind that holds its value, a typed constant its own
// type. The ST_POS_ codes stand for values that fit signed and unsigned targets alike: decimal 100
// is ST_POS_SINT, decimal 200 is ST_BYTE, and 16#C8, the same number with sign word 0, is
// ST_POS_SINT again. The tests run from narrow to wide, so their order matters.
LONG StStdConstantVal::getTypeCode() const {
  if (m_type == ST_ANYINT) {
    ULONG m = u32();
    if (m_sign == -1) return m <= 128 ? ST_SINT : (m <= 0x8000 ? ST_INT : ST_DINT);
    if (m < 2) return ST_BOOL;
    if (m < 128 || (m < 256 && m_sign == 0)) return ST_POS_SINT;
    if (m <= 255) return ST_BYTE;
    if (m < 0x8000 || (m < 0x10000 && m_sign == 0)) return ST_POS_INT;
    if (m <= 0xFFFF) return ST_WORD;
    if (m >= 0x80000000UL && m_sign == 1) return ST_DWORD;
    return ST_POS_DINT;
  }
  if (m_type == ST_ANYREAL) {
    double a = std::fabs(f64());
    bool fitsReal = !(a != 0.0) || (a >= kRealMinNormal && a <= kRealMax);  // NaN counts as fitting
    return fitsReal ? ST_REAL : ST_LREAL;
  }
  return m_type;
}

StConvCheck StStdConstantVal::checkConversion(LONG type) const {
  // An untyped literal is judged by its value here, since getTypeCode derives the kind from it; a
  // typed constant is judged by its type.
  LONG s = getTypeCode();
  if (s == type) return ST_CHECK_SAME;
  if (!((s >= ST_BOOL && s <= ST_LREAL) || (s >= ST_POS_SINT && s <= ST_POS_DINT))) return ST_CHECK_DENIED;
  bool allowed = false;
  switch (type) {
    case ST_BYTE:
    case ST_USINT:
      allowed = in(s, {ST_BOOL, ST_BYTE, ST_POS_SINT});
      break;
    case ST_WORD:
    case ST_UINT:
      allowed = in(s, {ST_BOOL, ST_BYTE, ST_WORD, ST_USINT, ST_POS_SINT, ST_POS_INT});
      break;
    case ST_DWORD:
    case ST_UDINT:
      allowed = s == ST_DWORD || (s != ST_REAL && s != ST_LREAL && m_sign != -1);
      break;
    case ST_SINT:
      allowed = in(s, {ST_BOOL, ST_POS_SINT}) || (s == ST_BYTE && m_sign == 0);
      // A BYTE enters SINT when its sign word is 0, as a literal with another radix than 10 leaves
      // it: 16#FF passes after becoming a BYTE, decimal 255 is denied. INT treats a WORD, and DINT
      // a DWORD, the same way.
      break;
    case ST_INT:
      allowed = in(s, {ST_BOOL, ST_BYTE, ST_SINT, ST_USINT, ST_POS_SINT, ST_POS_INT}) || (s == ST_WORD && m_sign == 0);
      break;
    case ST_DINT:
      allowed = !in(s, {ST_UDINT, ST_REAL, ST_LREAL}) && (s != ST_DWORD || m_sign == 0);
      break;
    case ST_REAL:
      if (s == ST_DWORD || s == ST_LREAL) return ST_CHECK_DENIED;
      // The narrower integer kinds have at most 16 bits and need no test. 16777215 is allowed,
      // 16777216 answers a loss.
      if (in(s, {ST_DINT, ST_UDINT, ST_POS_DINT}) && u32() > kRealExactLimit) return ST_CHECK_LOSS;
      allowed = true;
      break;
    case ST_LREAL:
      allowed = true;
      break;
    default:
      break;
  }
  return allowed ? ST_CHECK_ALLOWED : ST_CHECK_DENIED;
}

// --- implicit conversion of literals ---

void StStdConstantVal::toLiteralForm() {
  splitPattern();
  if (isIntegerTarget(m_type)) {
    setU32(magnitude());
    m_type = ST_ANYINT;
  } else if (m_type == ST_REAL) {
    // ST_ANYREAL is read with f64(), so the float has to be widened before the type changes. An
    // LREAL already has that form.
    setF64(static_cast<double>(f32()));
    m_type = ST_ANYREAL;
  } else if (m_type == ST_LREAL) {
    m_type = ST_ANYREAL;
  }
}

// A typed value is first turned back into a literal, then converted by the second call with
// fromTyped false. A loss counts as success and keeps the converted value.
LONG StStdConstantVal::convertLiteral(LONG type, bool fromTyped) {
  if (fromTyped) {
    if (m_type == type) return ST_LIT_OK;
    Raw former = saveRaw();
    toLiteralForm();
    LONG result = convertLiteral(type, false);
    if (result == ST_LIT_OK || result == ST_LIT_LOSS) return result;
    // toLiteralForm has already changed value and type, so a refusal must put them back. The
    // untyped path needs no such copy: convertAnyInt and convertAnyReal refuse before they store
    // anything.
    restoreRaw(former);
    return ST_LIT_IMPOSSIBLE;
  }
  if (m_type == ST_ANYINT) return convertAnyInt(type);
  if (m_type == ST_ANYREAL) return convertAnyReal(type);
  return m_type == type ? ST_LIT_OK : ST_LIT_IMPOSSIBLE;
}

LONG StStdConstantVal::convertAnyInt(LONG type) {
  ULONG m = u32();
  bool negative = m_sign == -1;
  bool ok = false;
  switch (type) {
    case ST_BOOL: ok = m <= 1 && !negative; break;
    case ST_BYTE: case ST_USINT: ok = m <= 0xFF && !negative; break;
    case ST_WORD: case ST_UINT: ok = m <= 0xFFFF && !negative; break;
    case ST_DWORD: case ST_UDINT: case ST_STRUCT_TASK_ID:
      if (negative) return ST_LIT_IMPOSSIBLE;
      m_sign = 1;
      ok = true;
      break;
    // The limit follows the sign word: 127 for a decimal literal, 255 for a bit pattern, 128 for
    // the magnitude of a negative number. INT does the same with 16 bits.
    case ST_SINT: ok = m <= (m_sign == 1 ? 0x7FUL : (m_sign == 0 ? 0xFFUL : 0x80UL)); break;
    case ST_INT: ok = m <= (m_sign == 1 ? 0x7FFFUL : (m_sign == 0 ? 0xFFFFUL : 0x8000UL)); break;
    case ST_DINT: case ST_STRUCT_ALARM_ID:
      ok = m_sign == 0 || (m_sign == 1 ? m < 0x80000000UL : m <= 0x80000000UL);
      break;
    case ST_REAL: {
      double signedValue = negative ? -static_cast<double>(m) : static_cast<double>(m);
      setF32(static_cast<float>(signedValue));
      // The sign now sits in the float itself, so a sign word of -1 must not remain. The loss test
      // looks at the size alone, so 16777216 reports a loss although a float holds it exactly.
      m_sign = 1;
      m_type = type;
      return m > kRealExactLimit ? ST_LIT_LOSS : ST_LIT_OK;
    }
    case ST_LREAL:
      setF64(negative ? -static_cast<double>(m) : static_cast<double>(m));
      m_sign = 1;
      m_type = type;
      return ST_LIT_OK;
    case ST_ANYOBJECT: case ST_DATE: case ST_DT:
      // Zero is the one integer these kinds take.
      if (m != 0 || negative) return ST_LIT_IMPOSSIBLE;
      clearValue();
      ok = true;
      break;
    case ST_MEMADR: case ST_TIME: ok = !negative; break;
    case ST_TOD: ok = !negative && m <= kTodLimit; break;
    default: break;
  }
  if (!ok) return ST_LIT_IMPOSSIBLE;
  m_type = type;
  return ST_LIT_OK;
}

LONG StStdConstantVal::convertAnyReal(LONG type) {
  double x = f64();
  double a = std::fabs(x);
  if (type == ST_LREAL) {
    m_type = ST_LREAL;
    // Magnitudes below the smallest normal double are replaced by 0.0, a loss unless the value was
    // zero already. REAL does the same further down with its own limit.
    if (a < kLRealMinNormal) {
      setF64(0.0);
      return x != 0.0 ? ST_LIT_LOSS : ST_LIT_OK;
    }
    return ST_LIT_OK;
  }
  if (type != ST_REAL || a > kRealMax) return ST_LIT_IMPOSSIBLE;
  m_type = ST_REAL;
  if (a < kRealMinNormal) {
    setF32(0.0F);
    return x != 0.0 ? ST_LIT_LOSS : ST_LIT_OK;
  }
  float f = static_cast<float>(x);
  setF32(f);
  return realKeepsDigits(x, f) ? ST_LIT_OK : ST_LIT_LOSS;
}

// --- explicit conversion between typed values ---

namespace {

int widthOfTarget(LONG t) {
  if (in(t, {ST_BOOL, ST_BYTE, ST_SINT, ST_USINT})) return 1;
  if (in(t, {ST_WORD, ST_INT, ST_UINT})) return 2;
  return 4;
}

// The full width is returned before the shift, because shifting a 32-bit 1 by 32 is undefined.
// Width 1 cuts 0x1FF to 0xFF.
ULONG lowBits(ULONG v, int width) { return width >= 4 ? v : v & ((1UL << (8 * width)) - 1); }

}  // namespace

// Runs in three steps: splitPattern prepares value and sign word, convertTyped stores the
// converted value, and the sign and type are settled here. The saved state undoes the first step
// too when the conversion fails.
LONG StStdConstantVal::convertType(LONG type) {
  if (type == m_type || type == ST_ANYTYPE) return ST_CONV_OK;
  Raw former = saveRaw();
  splitPattern();
  LONG result = convertTyped(type);
  if (result != ST_CONV_OK) {
    restoreRaw(former);
    return result;
  }
  // Integer sources store just their magnitude as a real, so the sign is applied here: INT -5
  // arrives as 5.0 with sign word -1 and leaves as -5.0 with sign word 1.
  if ((type == ST_REAL || type == ST_LREAL) && m_sign == -1) {
    if (type == ST_REAL)
      setF32(-f32());
    else
      setF64(-f64());
  }
  if (type == ST_REAL || type == ST_LREAL) m_sign = 1;
  m_type = type;
  return ST_CONV_OK;
}

// Everything but the final type: stores the converted value and sign word, or answers why not.
LONG StStdConstantVal::convertTyped(LONG type) {
  const LONG source = m_type;
  const ULONG m = magnitude();
  const bool negative = m_sign == -1;
  auto storeBits = [this](ULONG bits, int width) { setU32(lowBits(bits, width)); };
  // A negative integer as the two's-complement pattern of the target's width.
  auto storePattern = [&](int width) {
    // -1 for a WORD becomes 0xFFFFFFFF, cut to 0xFFFF. The pattern then carries the sign, so the
    // sign word goes to 1.
    storeBits(negative ? 0UL - m : m, width);
    if (negative) m_sign = 1;
  };
  auto storeReal = [&](double v) {
    if (type == ST_REAL)
      setF32(static_cast<float>(v));
    else
      setF64(v);
  };

  switch (source) {
    case ST_BOOL:
      if (negative) return ST_CONV_NEGATIVE;
      if (in(type, {ST_BYTE, ST_SINT, ST_USINT, ST_WORD, ST_INT, ST_UINT, ST_DWORD, ST_DINT, ST_UDINT}))
        return setU32(m), ST_CONV_OK;
      if (type == ST_REAL || type == ST_LREAL) return storeReal(m), ST_CONV_OK;
      return ST_CONV_UNSUPPORTED;
    case ST_BYTE:
    case ST_USINT:
    case ST_WORD:
    case ST_UINT:
      if (negative) return ST_CONV_NEGATIVE;
      // BOOL takes the lowest bit, not a test for nonzero: 2 becomes 0 and 3 becomes 1.
      if (type == ST_BOOL) return setU32(m & 1), ST_CONV_OK;
      // Narrowing drops the high bits and reports no range error: WORD 0x1234 becomes BYTE 0x34.
      if (in(type, {ST_BYTE, ST_SINT, ST_USINT, ST_WORD, ST_INT, ST_UINT, ST_DWORD, ST_DINT, ST_UDINT}))
        return storeBits(m, widthOfTarget(type)), ST_CONV_OK;
      if (type == ST_REAL || type == ST_LREAL) return storeReal(m), ST_CONV_OK;
      return ST_CONV_UNSUPPORTED;
    case ST_DWORD:
    case ST_UDINT:
      if (negative) return ST_CONV_NEGATIVE;
      if (type == ST_BOOL) return setU32(m & 1), ST_CONV_OK;
      if (in(type, {ST_BYTE, ST_WORD, ST_DWORD, ST_SINT, ST_INT, ST_DINT, ST_USINT, ST_UINT, ST_UDINT, ST_TIME}))
        return storeBits(m, widthOfTarget(type)), ST_CONV_OK;
      if (type == ST_REAL && source == ST_DWORD) {
        // A DWORD carries the bits of an IEEE single.
        float f = f32();
        // The stored bits stay as they are: 0x3F800000 becomes 1.0, and 0x7F800000, an infinity,
        // is refused. A UDINT goes by value instead, in the branch below.
        return std::isfinite(f) ? ST_CONV_OK : ST_CONV_OUT_OF_RANGE;
      }
      if (type == ST_REAL || type == ST_LREAL) return storeReal(m), ST_CONV_OK;
      return ST_CONV_UNSUPPORTED;
    case ST_SINT:
    case ST_INT:
      if (in(type, {ST_BYTE, ST_USINT}) || (source == ST_INT && type == ST_SINT)) return storePattern(1), ST_CONV_OK;
      if (source == ST_INT && in(type, {ST_WORD, ST_UINT})) return storePattern(2), ST_CONV_OK;
      if (in(type, {ST_WORD, ST_UINT, ST_DWORD, ST_UDINT}) || (source == ST_INT && type == ST_TIME)) {
        // The source's width is used, so the new high bits are zero: SINT -1 becomes WORD 0x00FF,
        // and INT -1 becomes DWORD 0x0000FFFF.
        storePattern(widthOfTarget(source));
        return ST_CONV_OK;
      }
      if ((source == ST_SINT && type == ST_INT) || type == ST_DINT) {
        // A positive pattern with the top bit set (0x80 reads as -128) extends to a negative value.
        ULONG signBit = 1UL << (8 * widthOfTarget(source) - 1);
        if (!negative && (m & signBit) != 0) {
          // The value is kept as magnitude and sign: pattern 0xFF becomes magnitude 1 with sign
          // word -1.
          setU32(lowBits(0UL - m, widthOfTarget(source)));
          m_sign = -1;
        }
        return ST_CONV_OK;
      }
      if (type == ST_REAL || type == ST_LREAL) return storeReal(m), ST_CONV_OK;
      return ST_CONV_UNSUPPORTED;
    case ST_DINT:
      if (in(type, {ST_BYTE, ST_SINT, ST_USINT, ST_WORD, ST_INT, ST_UINT, ST_DWORD, ST_UDINT}))
        return storePattern(widthOfTarget(type)), ST_CONV_OK;
      if (type == ST_REAL || type == ST_LREAL) return storeReal(m), ST_CONV_OK;
      return ST_CONV_UNSUPPORTED;
    case ST_REAL:
      // The counterpart of DWORD to REAL: the bits are kept, so 1.0 becomes 0x3F800000.
      if (type == ST_DWORD) return ST_CONV_OK;
      if (type == ST_LREAL) return setF64(static_cast<double>(f32())), ST_CONV_OK;
      return convertFromReal(type, f32());
    case ST_LREAL:
      if (type == ST_REAL) {
        double r = f64();
        double a = std::fabs(r);
        // An explicit conversion refuses a nonzero value too small for a REAL, where the literal
        // conversion stores zero and reports a loss.
        if (a > kRealMax || (a != 0.0 && a < kRealMinNormal)) return ST_CONV_OUT_OF_RANGE;
        return setF32(static_cast<float>(r)), ST_CONV_OK;
      }
      // Tested first because convertFromReal does accept ST_TIME, which is meant for a REAL
      // source.
      if (type == ST_TIME) return ST_CONV_UNSUPPORTED;
      return convertFromReal(type, f64());
    case ST_TIME:
      if (type == ST_INT || type == ST_UDINT) return storeBits(m, widthOfTarget(type)), ST_CONV_OK;
      if (type == ST_REAL) return setF32(static_cast<float>(m)), ST_CONV_OK;
      return ST_CONV_UNSUPPORTED;
    default:
      // Kinds without explicit conversions answer 2, as callers have always seen it.
      return ST_CONV_NEGATIVE;
  }
}

// Real to integer: the rounded value's sign goes into the sign word, its magnitude into the
// value.
LONG StStdConstantVal::convertFromReal(LONG type, double r) {
  switch (type) {
    case ST_BYTE:
    case ST_USINT:
      if (m_sign == -1) return ST_CONV_OUT_OF_RANGE;
      return storeRounded(r, 0.0, 255.0) ? ST_CONV_OK : ST_CONV_OUT_OF_RANGE;
    case ST_WORD:
    case ST_UINT:
      return storeRounded(r, 0.0, 65535.0) ? ST_CONV_OK : ST_CONV_OUT_OF_RANGE;
    case ST_SINT:
      return storeRounded(r, -128.0, 127.0) ? ST_CONV_OK : ST_CONV_OUT_OF_RANGE;
    case ST_INT:
      return storeRounded(r, -32768.0, 32767.0) ? ST_CONV_OK : ST_CONV_OUT_OF_RANGE;
    case ST_DINT:
      return storeRounded(r, -2147483648.0, 2147483647.0) ? ST_CONV_OK : ST_CONV_OUT_OF_RANGE;
    // A DWORD gets here from an LREAL only, since REAL to DWORD has already been answered as a
    // copy of the bits.
    case ST_DWORD:
    case ST_UDINT:
    case ST_TIME:
      return storeRounded(r, 0.0, 4294967295.0) ? ST_CONV_OK : ST_CONV_OUT_OF_RANGE;
    default:
      return ST_CONV_UNSUPPORTED;
  }
}

bool StStdConstantVal::storeRounded(double r, double low, double high) {
  // In range when the rounded value is: 255.4 gives 255, 255.5 rounds to 256 and fails. The
  // test on r itself also keeps every magnitude within 32 bits. NaN fails.
  if (!(r >= low - 0.5 && r < high + 0.5)) return false;
  double rounded = roundHalfEven(r);
  // Negative zero does not compare below 0, so -0.4 is stored as 0 with sign word 1.
  m_sign = rounded < 0 ? -1 : 1;
  setU32(static_cast<ULONG>(std::fabs(rounded)));
  return true;
}
