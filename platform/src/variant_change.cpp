// VariantChangeType[Ex]: the OLE coercion rules between the scalar VARIANT types.
// Every locale behaves as English (United States): '.' is the decimal point, ',' groups
// thousands, "True"/"False" are the boolean words.
// Left out (DISP_E_TYPEMISMATCH): DATE <-> BSTR, conversions from or to DECIMAL (other than
// DECIMAL to DECIMAL), the default-value property of an IDispatch, arrays of one type to
// another, byte arrays <-> BSTR.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "oleauto_internal.h"
#include "platform/variant.h"

namespace {

using i128 = __int128;

constexpr double kDateMin = -657434.0;   // 0100-01-01
constexpr double kDateEnd = 2958466.0;   // 10000-01-01, exclusive

struct Range {
  // 128 bits hold both the smallest LONGLONG and the largest ULONGLONG, so one signed comparison
  // serves signed and unsigned targets alike.
  i128 lo;
  i128 hi;
};

// Fills `r` with the inclusive bounds of an integer type and doubles as the test for one:
// convert() sends a type that gets false here to its switch over the other targets, and
// toInteger() counts on a true result. VT_BOOL is deliberately not an integer here, since its only
// results are VARIANT_TRUE and VARIANT_FALSE.
bool integerRange(VARTYPE vt, Range* r) {
  switch (vt) {
    case VT_I1: *r = {-128, 127}; return true;
    case VT_UI1: *r = {0, 255}; return true;
    case VT_I2: *r = {-32768, 32767}; return true;
    case VT_UI2: *r = {0, 65535}; return true;
    case VT_I4:
    case VT_INT: *r = {std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()}; return true;
    case VT_UI4:
    case VT_UINT: *r = {0, std::numeric_limits<ULONG>::max()}; return true;
    case VT_I8: *r = {std::numeric_limits<LONGLONG>::min(), std::numeric_limits<LONGLONG>::max()}; return true;
    case VT_UI8: *r = {0, std::numeric_limits<ULONGLONG>::max()}; return true;
    default: return false;
  }
}

// Nearest integer, ties to even, as OLE rounds.
double roundHalfEven(double x) {
  // floor() goes towards minus infinity, so `frac` lies in 0 to 1 for negative input too. 2.5
  // gives whole 2, which is even and stays; 3.5 gives 3, which is odd and becomes 4; -2.5 gives -3
  // with frac 0.5 and becomes -2.
  double whole = std::floor(x);
  const double frac = x - whole;
  if (frac > 0.5 || (frac == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return whole;
}

// `v` / 10^digits rounded half to even (digits small).
i128 divideHalfEven(i128 v, i128 divisor) {
  // Division truncates towards zero and the remainder takes the sign of `v`, hence the absolute
  // value before the comparison and the step away from zero after it. With divisor 10000, 25000
  // leaves a tie on an even 2 and stays 2, 35000 becomes 4 and -35000 becomes -4.
  i128 q = v / divisor;
  i128 rem = v % divisor;
  if (rem < 0) rem = -rem;
  const i128 twice = rem * 2;
  if (twice > divisor || (twice == divisor && (q % 2) != 0)) q += v < 0 ? -1 : 1;
  return q;
}

// A parsed number: value = (neg ? -1 : 1) * digits * 10^exp10, digits without leading zeros.
struct Decimal {
  // Zero is the empty digit string, whatever `exp10` says; both conversions below test for that
  // before they do any arithmetic. "1.50" is stored as digits "150" with exp10 -2, and "0.05" as
  // "5" with exp10 -2.
  bool neg = false;
  std::string digits;
  long exp10 = 0;
};

bool isBlank(OLECHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x00A0; }

// Blanks, an optional sign, digits with optional ',' groups, an optional fraction and an
// optional exponent, blanks. Anything else is not a number.
bool parseDecimal(const OLECHAR* s, std::size_t n, Decimal* out) {
  // `out` must be a fresh Decimal, because digits are appended and `neg` is written only when a
  // sign is present. After a false return it may be partly filled and must not be used.
  std::size_t i = 0;
  while (i < n && isBlank(s[i])) ++i;
  // The sign must touch what follows: blanks are skipped before it but not after it, so "- 5" is
  // rejected.
  if (i < n && (s[i] == u'+' || s[i] == u'-')) out->neg = s[i++] == u'-';
  bool anyDigit = false;
  long fractionDigits = 0;
  auto digit = [&](OLECHAR c) {
    anyDigit = true;
    if (c == u'0' && out->digits.empty()) return;  // leading zero
    out->digits.push_back(static_cast<char>(c));
  };
  // A comma counts only after a digit and is then just skipped. Group sizes are not checked, so
  // "1,234" reads as 1234 and "1,23" as 123.
  while (i < n && ((s[i] >= u'0' && s[i] <= u'9') || (s[i] == u',' && anyDigit))) {
    if (s[i] != u',') digit(s[i]);
    ++i;
  }
  if (i < n && s[i] == u'.') {
    ++i;
    while (i < n && s[i] >= u'0' && s[i] <= u'9') {
      // Leading zeros of a fraction still scale the value.
      if (!(s[i] == u'0' && out->digits.empty())) out->digits.push_back(static_cast<char>(s[i]));
      anyDigit = true;
      // Counted even for a zero that is not stored, since each place after the point lowers the
      // final exponent by one.
      ++fractionDigits;
      ++i;
    }
  }
  // Rejects empty and blank text, a lone sign and a lone point, while "5." and ".5" both pass.
  if (!anyDigit) return false;
  long exponent = 0;
  if (i < n && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    bool expNeg = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) expNeg = s[i++] == u'-';
    if (i >= n || s[i] < u'0' || s[i] > u'9') return false;
    while (i < n && s[i] >= u'0' && s[i] <= u'9') {
      // The cap stops a long exponent from overflowing. The value can't pass 9999999, which is
      // already far beyond what a double can hold, and the remaining exponent digits are still
      // consumed so that the end check works.
      if (exponent < 1000000) exponent = exponent * 10 + (s[i] - u'0');
      ++i;
    }
    if (expNeg) exponent = -exponent;
  }
  while (i < n && isBlank(s[i])) ++i;
  if (i != n) return false;
  out->exp10 = exponent - fractionDigits;
  return true;
}

// The decimal times 10^shift rounded half to even; false when beyond ±10^36.
bool decimalToInteger(const Decimal& d, int shift, i128* out) {
  // `shift` lets one routine serve two scales: toInteger() passes 0 and toCurrency() passes 4.
  // "1.23455" with shift 4 has digits "123455", e = -1 and intDigits 5; acc is 12345, the dropped
  // digit is 5 with nothing after it, and the odd acc rounds to 12346.
  if (d.digits.empty()) {
    *out = 0;
    return true;
  }
  const long n = static_cast<long>(d.digits.size());
  const long e = d.exp10 + shift;
  const long intDigits = n + e;  // digits before the decimal point
  // At most 36 digits keep `acc` below 10^36, well inside i128. A number refused here exceeds
  // every 64-bit range anyway, so the callers report it as an overflow just as their own range
  // checks would.
  if (intDigits > 36) return false;
  i128 acc = 0;
  // Positions past the stored digits count as zeros, which is how a positive exponent is applied:
  // "12e2" has n = 2 and intDigits 4 and gives 1200.
  for (long k = 0; k < intDigits; ++k) acc = acc * 10 + (k < n ? d.digits[k] - '0' : 0);
  if (intDigits < n) {
    // Rounding: the first dropped digit, whether any later one is non-zero, and parity.
    const long first = intDigits < 0 ? -1 : intDigits;
    // A negative intDigits means the digit right after the point is an implied zero, as in 0.05,
    // so the value rounds to 0 whatever follows.
    const int dropped = first >= 0 ? d.digits[first] - '0' : 0;
    bool rest = false;
    for (long k = (first >= 0 ? first + 1 : 0); k < n && !rest; ++k) rest = d.digits[k] != '0';
    if (intDigits < 0) rest = true;  // all significant digits lie after the first dropped one
    if (dropped > 5 || (dropped == 5 && (rest || (acc % 2) != 0))) acc += 1;
  }
  *out = d.neg ? -acc : acc;
  return true;
}

// The decimal as the nearest double; false on overflow.
bool decimalToDouble(const Decimal& d, double* out) {
  if (d.digits.empty()) {
    *out = d.neg ? -0.0 : 0.0;
    return true;
  }
  // The text is rebuilt rather than taken from the source, because from_chars knows neither ','
  // groups nor the UTF-16 input. The sign is left out and put back at the end.
  const std::string text = d.digits + "e" + std::to_string(d.exp10);
  double v = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars reports too large and too small with the same code. As the digits have no leading
    // zero, their count plus the exponent gives the magnitude: "1e400" yields 401 and fails,
    // "1e-400" yields -399 and becomes zero.
    if (static_cast<long>(d.digits.size()) + d.exp10 > 0) return false;
    v = 0;  // underflow
  } else if (res.ec != std::errc()) {
    return false;
  }
  *out = d.neg ? -v : v;
  return true;
}

// `word` must be lower case, as only `s` is folded, and only for ASCII letters. Both have to end
// together, so neither "tru" nor "truex" matches "true".
bool equalsNoCase(const OLECHAR* s, std::size_t n, const char* word) {
  std::size_t i = 0;
  for (; i < n && word[i] != 0; ++i) {
    OLECHAR c = s[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<OLECHAR>(c - u'A' + u'a');
    if (c != static_cast<OLECHAR>(word[i])) return false;
  }
  return i == n && word[i] == 0;
}

// The source value, reduced to one of a few kinds.
struct Value {
  // The kind decides which other members count. `text` points into the source VARIANT's string and
  // isn't owned, so the source must outlive the Value.
  enum Kind { kInteger, kBoolean, kReal, kCurrency, kText } kind = kInteger;
  i128 integer = 0;  // kInteger, kBoolean (-1 / 0), kCurrency (scaled by 10000)
  double real = 0;   // kReal
  const OLECHAR* text = nullptr;
  std::size_t length = 0;
};

// `out` must be fresh: the integer cases rely on its default kind. A false return marks a type
// that has no scalar reading here, which convert() turns into DISP_E_TYPEMISMATCH.
bool readValue(const VARIANT& v, Value* out) {
  switch (v.vt) {
    case VT_EMPTY: out->integer = 0; return true;
    // Plain char may be unsigned on some platforms; without the cast the byte 0xFF would read as
    // 255 instead of -1.
    case VT_I1: out->integer = static_cast<signed char>(v.cVal); return true;
    case VT_UI1: out->integer = v.bVal; return true;
    case VT_I2: out->integer = v.iVal; return true;
    case VT_UI2: out->integer = v.uiVal; return true;
    case VT_I4: out->integer = v.lVal; return true;
    case VT_UI4: out->integer = v.ulVal; return true;
    case VT_INT: out->integer = v.intVal; return true;
    case VT_UINT: out->integer = v.uintVal; return true;
    case VT_I8: out->integer = v.llVal; return true;
    case VT_UI8: out->integer = v.ullVal; return true;
    case VT_BOOL:
      out->kind = Value::kBoolean;
      out->integer = v.boolVal != 0 ? -1 : 0;
      return true;
    case VT_R4: out->kind = Value::kReal; out->real = v.fltVal; return true;
    case VT_R8: out->kind = Value::kReal; out->real = v.dblVal; return true;
    // A date is handled as its day number from here on, so it converts to numbers like any double.
    case VT_DATE: out->kind = Value::kReal; out->real = v.date; return true;
    case VT_CY: out->kind = Value::kCurrency; out->integer = v.cyVal.int64; return true;
    case VT_BSTR:
      out->kind = Value::kText;
      out->text = v.bstrVal;
      out->length = SysStringLen(v.bstrVal);
      return true;
    default: return false;
  }
}

// `vt` must be a type integerRange() knows. Apart from booleans, which return early, each kind is
// first rounded into a 128-bit `r` and then meets the one range check at the end: 255.5 for VT_UI1
// ties to 256 and overflows, while 254.5 becomes 254.
HRESULT toInteger(const Value& v, VARTYPE vt, i128* out) {
  Range range{};
  integerRange(vt, &range);
  i128 r = 0;
  switch (v.kind) {
    case Value::kBoolean:
      // True reaches an unsigned type as all bits set (255 for VT_UI1), as on Windows.
      *out = v.integer == 0 ? 0 : (range.lo == 0 ? range.hi : -1);
      return S_OK;
    case Value::kInteger: r = v.integer; break;
    case Value::kCurrency: r = divideHalfEven(v.integer, 10000); break;
    case Value::kReal: {
      const double x = roundHalfEven(v.real);
      // NaN fails both comparisons.
      if (!(x >= -1.8e19 && x <= 1.9e19)) return DISP_E_OVERFLOW;
      r = static_cast<i128>(x);
      break;
    }
    case Value::kText: {
      Decimal d;
      if (!parseDecimal(v.text, v.length, &d)) return DISP_E_TYPEMISMATCH;
      if (!decimalToInteger(d, 0, &r)) return DISP_E_OVERFLOW;
      break;
    }
  }
  if (r < range.lo || r > range.hi) return DISP_E_OVERFLOW;
  *out = r;
  return S_OK;
}

HRESULT toDouble(const Value& v, double* out) {
  switch (v.kind) {
    case Value::kInteger:
    case Value::kBoolean: *out = static_cast<double>(v.integer); return S_OK;
    case Value::kCurrency: *out = static_cast<double>(v.integer) / 10000.0; return S_OK;
    case Value::kReal: *out = v.real; return S_OK;
    case Value::kText: {
      Decimal d;
      if (!parseDecimal(v.text, v.length, &d)) return DISP_E_TYPEMISMATCH;
      return decimalToDouble(d, out) ? S_OK : DISP_E_OVERFLOW;
    }
  }
  return DISP_E_TYPEMISMATCH;
}

// The result is the amount times 10000, the scale of a CY. Integers are multiplied in 128 bits, so
// even the largest ULONGLONG can't wrap before the range check, and a boolean True becomes -10000,
// that is -1.
HRESULT toCurrency(const Value& v, LONGLONG* out) {
  i128 r = 0;
  switch (v.kind) {
    case Value::kInteger:
    case Value::kBoolean: r = v.integer * 10000; break;
    case Value::kCurrency: r = v.integer; break;
    case Value::kReal: {
      const double x = roundHalfEven(v.real * 10000.0);
      if (!(x >= -1e19 && x <= 1e19)) return DISP_E_OVERFLOW;
      r = static_cast<i128>(x);
      break;
    }
    case Value::kText: {
      Decimal d;
      if (!parseDecimal(v.text, v.length, &d)) return DISP_E_TYPEMISMATCH;
      if (!decimalToInteger(d, 4, &r)) return DISP_E_OVERFLOW;
      break;
    }
  }
  if (r < std::numeric_limits<LONGLONG>::min() || r > std::numeric_limits<LONGLONG>::max()) return DISP_E_OVERFLOW;
  *out = static_cast<LONGLONG>(r);
  return S_OK;
}

HRESULT toBoolean(const Value& v, VARIANT_BOOL* out) {
  bool truth = false;
  switch (v.kind) {
    case Value::kInteger:
    case Value::kBoolean:
    case Value::kCurrency: truth = v.integer != 0; break;
    case Value::kReal: truth = v.real != 0.0; break;
    case Value::kText: {
      std::size_t b = 0, e = v.length;
      while (b < e && isBlank(v.text[b])) ++b;
      while (e > b && isBlank(v.text[e - 1])) --e;
      if (equalsNoCase(v.text + b, e - b, "true")) {
        truth = true;
        break;
      }
      if (equalsNoCase(v.text + b, e - b, "false")) break;
      double x = 0;
      const HRESULT hr = toDouble(v, &x);
      if (FAILED(hr)) return hr;
      truth = x != 0.0;
      break;
    }
  }
  *out = truth ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

std::string integerText(i128 v) {
  if (v == 0) return "0";
  const bool neg = v < 0;
  // The magnitude is taken in unsigned arithmetic, where negation is defined even for the lowest
  // i128.
  unsigned __int128 m = neg ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  std::string s;
  while (m != 0) {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  }
  return neg ? "-" + s : s;
}

// The shortest general form with `precision` significant digits: plain notation for
// exponents -4..precision-1, else d.dddE+xx (at least two exponent digits).
std::string realText(double x, int precision) {
  if (x == 0.0) return "0";  // also -0
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof(buf), x, std::chars_format::general, precision);
  std::string s(buf, res.ptr);
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}

std::string currencyText(LONGLONG cy) {
  std::string s = integerText(cy < 0 ? -static_cast<i128>(cy) : static_cast<i128>(cy));
  // Padding to five digits guarantees one digit before the point once four are split off. 50
  // becomes "00050", then "0.0050", and after trimming "0.005"; 10000 becomes "1.0000", then "1.",
  // then "1".
  if (s.size() < 5) s.insert(0, 5 - s.size(), '0');
  s.insert(s.size() - 4, ".");
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return cy < 0 ? "-" + s : s;
}

// The source type is needed besides the Value because VT_R4, VT_R8 and VT_DATE share one kind but
// differ in precision or support. On success the caller owns the new string.
HRESULT toText(const VARIANT& src, const Value& v, USHORT flags, BSTR* out) {
  std::string text;
  switch (src.vt) {
    case VT_EMPTY: break;
    case VT_BOOL:
      if ((flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) != 0)
        text = v.integer != 0 ? "True" : "False";
      else
        text = integerText(v.integer);
      break;
    // Seven digits hide the noise of widening a float: 0.1f prints as "0.1", where 15 digits would
    // show 0.100000001490116.
    case VT_R4: text = realText(v.real, 7); break;
    case VT_R8: text = realText(v.real, 15); break;
    case VT_CY: text = currencyText(src.cyVal.int64); break;
    case VT_DATE: return DISP_E_TYPEMISMATCH;
    default: text = integerText(v.integer); break;
  }
  // The text built above is ASCII only, so widening each char gives valid UTF-16.
  std::u16string wide(text.begin(), text.end());
  *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The casts cut off high bits without a check, so `r` must already have passed through toInteger()
// for the same `vt`.
void storeInteger(VARIANT* out, VARTYPE vt, i128 r) {
  switch (vt) {
    case VT_I1: out->cVal = static_cast<CHAR>(static_cast<signed char>(r)); break;
    case VT_UI1: out->bVal = static_cast<BYTE>(r); break;
    case VT_I2: out->iVal = static_cast<SHORT>(r); break;
    case VT_UI2: out->uiVal = static_cast<USHORT>(r); break;
    case VT_I4: out->lVal = static_cast<LONG>(r); break;
    case VT_UI4: out->ulVal = static_cast<ULONG>(r); break;
    case VT_INT: out->intVal = static_cast<INT>(r); break;
    case VT_UINT: out->uintVal = static_cast<UINT>(r); break;
    case VT_I8: out->llVal = static_cast<LONGLONG>(r); break;
    case VT_UI8: out->ullVal = static_cast<ULONGLONG>(r); break;
    default: break;
  }
}

HRESULT convertObject(VARIANT* out, const VARIANT& src, VARTYPE vt) {
  // Object targets accept object sources only, and a null pointer converts to a null pointer of
  // the new type. Otherwise QueryInterface supplies the reference that `out` then owns; the source
  // keeps its own.
  if (src.vt != VT_UNKNOWN && src.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
  out->punkVal = nullptr;
  if (src.punkVal != nullptr) {
    void* p = nullptr;
    const HRESULT hr = src.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p);
    if (FAILED(hr)) return hr;
    out->punkVal = static_cast<IUnknown*>(p);
  }
  out->vt = vt;
  return S_OK;
}

// Converts a non-reference `src` of another type than `vt` into empty `out`.
HRESULT convert(VARIANT* out, const VARIANT& src, USHORT flags, VARTYPE vt) {
  // `out->vt` is set only on success, so after a failure the caller finds it still VT_EMPTY and
  // has nothing to clear in it, even if a value field was written.
  if (((src.vt | vt) & VT_ARRAY) != 0) return DISP_E_TYPEMISMATCH;
  if (vt == VT_NULL) {
    if (src.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
    out->vt = VT_NULL;
    return S_OK;
  }
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) return convertObject(out, src, vt);

  Value v;
  if (!readValue(src, &v)) return DISP_E_TYPEMISMATCH;
  HRESULT hr = S_OK;
  Range range{};
  if (integerRange(vt, &range)) {
    i128 r = 0;
    hr = toInteger(v, vt, &r);
    if (SUCCEEDED(hr)) storeInteger(out, vt, r);
  } else {
    switch (vt) {
      case VT_R4: {
        double x = 0;
        hr = toDouble(v, &x);
        // A finite double too big for a float is an overflow, but infinities and NaN pass through
        // to the cast.
        if (SUCCEEDED(hr) && std::isfinite(x) && std::fabs(x) > std::numeric_limits<float>::max())
          hr = DISP_E_OVERFLOW;
        if (SUCCEEDED(hr)) out->fltVal = static_cast<float>(x);
        break;
      }
      case VT_R8: hr = toDouble(v, &out->dblVal); break;
      case VT_DATE:
        if (v.kind == Value::kText) return DISP_E_TYPEMISMATCH;
        hr = toDouble(v, &out->date);
        // Written as a negated test so that NaN, which fails both comparisons, is an overflow too.
        // 2958465.5 is accepted and 2958466.0 is not.
        if (SUCCEEDED(hr) && !(out->date >= kDateMin && out->date < kDateEnd)) hr = DISP_E_OVERFLOW;
        break;
      case VT_CY: hr = toCurrency(v, &out->cyVal.int64); break;
      case VT_BOOL: hr = toBoolean(v, &out->boolVal); break;
      case VT_BSTR: hr = toText(src, v, flags, &out->bstrVal); break;
      default: return DISP_E_TYPEMISMATCH;
    }
  }
  if (FAILED(hr)) return hr;
  out->vt = vt;
  return S_OK;
}

}  // namespace

HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID /*lcid*/, USHORT wFlags,
                            VARTYPE vt) {
  using platform::oleauto::isVariantType;
  if (pvargDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
  if (!isVariantType(pvarSrc->vt) || !isVariantType(vt) || (vt & VT_BYREF) != 0) return DISP_E_BADVARTYPE;

  // Work on a dereferenced copy so that a conversion in place reads an intact source.
  VARIANT source;
  VariantInit(&source);
  HRESULT hr = VariantCopyInd(&source, pvarSrc);
  if (FAILED(hr)) return hr;

  VARIANT result;
  std::memset(static_cast<void*>(&result), 0, sizeof(result));
  // Ownership of a string or interface moves with the bytes, which is why `source` isn't cleared
  // on this path.
  if (source.vt == vt) {
    // The copy is the result.
    std::memcpy(static_cast<void*>(&result), &source, sizeof(VARIANT));
  } else {
    hr = source.vt == VT_NULL ? DISP_E_TYPEMISMATCH : convert(&result, source, wFlags, vt);
    VariantClear(&source);
    if (FAILED(hr)) return hr;
  }

  // The destination is cleared only once the result is complete, so a failed conversion leaves it
  // as it was. If clearing fails, the result still belongs to this function and must be released.
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  // The byte copy hands the result's string or reference to the caller; clearing `result`
  // afterwards would free it under the destination.
  std::memcpy(static_cast<void*>(pvargDest), &result, sizeof(VARIANT));
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
  return VariantChangeTypeEx(pvargDest, pvarSrc, 1033, wFlags, vt);
}
