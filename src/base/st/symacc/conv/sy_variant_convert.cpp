/*
 * Converts the constant values of the ST symbol table to and from VARIANTs and texts, and compares
 * and unpacks VARIANTs. Each direction first branches on the class of the value: structs recurse
 * element by element, strings are quoted or unquoted, and standard values go either through the
 * number table of numericVariantType or through a case for their special type. Object, alarm and
 * task names are looked up by CSyDecodeHelper with the host's object and project, and decodeFails
 * decides whether a failed lookup ends the conversion. Results are SY_CONV codes or the decoder's
 * own code, with 0 for success, and the first failing element ends a struct. Writing into an
 * existing value changes it in place, so elements converted before a failure keep their new
 * contents.
 */
#include "base/st/symacc/conv/sy_variant_convert.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/st/stsymtab/st_datetime.h"
#include "base/st/stsymtab/st_typeword.h"
#include "base/st/symacc/conv/sy_decodehlp.h"
#include "base/st/symacc/conv/sy_enum_entry.h"
#include "base/st/symacc/conv/sy_taskmem_text.h"
#include "base/st/symacc/conv/sy_var_scanner.h"
#include "co/trace/trace.h"
#include "platform/text.h"

namespace {

constexpr LCID kEnglishLocale = 1033;
// Decoder results whose low 16 bits say "not online-consistent": forgiven unless strict.
constexpr DWORD kNotConsistent = 25;
// getTOAddress: the address was found, with a remark.
constexpr DWORD kTOAddressRemark = 44;

// Lets structVal2Variant return early on an element error: the half-filled array is destroyed
// together with the VARIANTs already stored in it.
struct SafeArrayDestroyer {
  void operator()(SAFEARRAY* a) const { SafeArrayDestroy(a); }
};
using SafeArrayPtr = std::unique_ptr<SAFEARRAY, SafeArrayDestroyer>;

// Clears the VARIANT it guards when it goes out of scope.
class VariantGuard {
 public:
  // VariantClear in the destructor reads vt, so the VARIANT must be initialised even if nothing is
  // ever stored in it.
  VariantGuard() { VariantInit(&m_v); }
  ~VariantGuard() { VariantClear(&m_v); }
  // A copied guard would hold the same BSTR or array pointer and release it a second time.
  VariantGuard(const VariantGuard&) = delete;
  VariantGuard& operator=(const VariantGuard&) = delete;
  VARIANT& get() { return m_v; }

 private:
  VARIANT m_v;
};

// The high word is masked off, so 0x80040019 is forgiven just like 25 (0x19). In strict mode
// neither is.
bool isForgiven(DWORD code, bool strict) { return !strict && (code & 0xFFFF) == kNotConsistent; }

// Whether a decoder result ends the conversion: only with the object to report for.
bool decodeFails(DWORD code, bool strict, IUnknown* object) {
  // With a null object even a real error code counts as success, and the caller goes on with what
  // the output holds, such as an empty name. Code 14 ends the conversion with an object and passes
  // without one.
  return code != 0 && !isForgiven(code, strict) && object != nullptr;
}

bool setBstr(VARIANT& out, const String& text) {
  // The first call only measures the wide length. For an empty text it returns 0, which gives an
  // empty BSTR and not a failure, and the second call is skipped.
  const int n = MultiByteToWideChar(CP_ACP, 0, text.chars(), text.length(), nullptr, 0);
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
  if (b == nullptr) return false;
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.chars(), text.length(), b, n);
  // The VARIANT is touched only after the allocation succeeded, so on failure it stays as the
  // caller initialised it. From here on it owns the BSTR.
  out.vt = VT_BSTR;
  out.bstrVal = b;
  return true;
}

String textOf(BSTR b) {
  // SysStringLen gives 0 for a null BSTR, so null and empty both read as an empty text.
  const int length = static_cast<int>(SysStringLen(b));
  if (length == 0) return String();
  const int n = WideCharToMultiByte(CP_ACP, 0, b, length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, b, length, bytes.data(), n, nullptr, nullptr);
  return String(bytes.c_str());
}

// The VARIANT type of an elementary type code in both directions of the standard table;
// VT_EMPTY for the types without one.
VARTYPE numericVariantType(LONG type) {
  switch (type) {
    // BOOL shares VT_UI1 with BYTE and USINT, so the exact check in numericFromVariant refuses a
    // VT_BOOL source.
    case ST_BOOL: case ST_BYTE: case ST_USINT: return VT_UI1;
    case ST_WORD: case ST_UINT: return VT_UI2;
    case ST_DWORD: case ST_UDINT: return VT_UI4;
    case ST_SINT: return VT_I1;
    case ST_INT: return VT_I2;
    case ST_DINT: return VT_I4;
    case ST_REAL: return VT_R4;
    case ST_LREAL: return VT_R8;
    default: return VT_EMPTY;
  }
}

// Derived from the number table, so a type added there is classified here too. BOOL counts as
// unsigned; REAL and LREAL are neither unsigned nor signed.
bool isUnsignedType(LONG type) {
  const VARTYPE vt = numericVariantType(type);
  return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4;
}

bool isSignedType(LONG type) {
  const VARTYPE vt = numericVariantType(type);
  return vt == VT_I1 || vt == VT_I2 || vt == VT_I4;
}

// The largest value of an unsigned type.
ULONG unsignedMax(LONG type) {
  switch (type) {
    // The text 2 is therefore refused for a BOOL, while a BYTE takes values up to 255.
    case ST_BOOL: return 1;
    case ST_BYTE: case ST_USINT: return 0xFF;
    case ST_WORD: case ST_UINT: return 0xFFFF;
    // Stands for DWORD and UDINT; callers test isUnsignedType first, so no other type arrives
    // here.
    default: return 0xFFFFFFFF;
  }
}

// The range of a signed type.
void signedRange(LONG type, long long& low, long long& high) {
  // The bounds are wider than the target so that parseSigned can compare before it narrows. The
  // default row is DINT.
  switch (type) {
    case ST_SINT: low = -128; high = 127; break;
    case ST_INT: low = -32768; high = 32767; break;
    default: low = INT32_MIN; high = INT32_MAX; break;
  }
}

// The default text is for VT_R8, so only types from numericVariantType may be passed.
const char* expectedText(VARTYPE vt) {
  switch (vt) {
    case VT_UI1: return "VT_UI1 expected";
    case VT_UI2: return "VT_UI2 expected";
    case VT_UI4: return "VT_UI4 expected";
    case VT_I1: return "VT_I1 expected";
    case VT_I2: return "VT_I2 expected";
    case VT_I4: return "VT_I4 expected";
    case VT_R4: return "VT_R4 expected";
    default: return "VT_R8 expected";
  }
}

const char* variantTypeName(VARTYPE vt) {
  switch (vt) {
    case VT_UI1: return "VT_UI1";
    case VT_UI2: return "VT_UI2";
    case VT_UI4: return "VT_UI4";
    case VT_I1: return "VT_I1";
    case VT_I2: return "VT_I2";
    case VT_I4: return "VT_I4";
    case VT_R4: return "VT_R4";
    default: return "VT_R8";
  }
}

// A numeric standard value as a VARIANT of the table's type.
DWORD numericToVariant(VARIANT& out, VARTYPE vt, const StStdConstantVal& value) {
  // The getters for integers raise the error flag, while those for REAL and LREAL return true on
  // success, hence the negation in their cases.
  bool error = false;
  switch (vt) {
    case VT_UI1: out.bVal = static_cast<BYTE>(value.getUDIntValue(error)); break;
    case VT_UI2: out.uiVal = static_cast<USHORT>(value.getUDIntValue(error)); break;
    case VT_UI4: out.ulVal = value.getUDIntValue(error); break;
    case VT_I1: out.cVal = static_cast<CHAR>(value.getDIntValue(error)); break;
    case VT_I2: out.iVal = static_cast<SHORT>(value.getDIntValue(error)); break;
    case VT_I4: out.lVal = value.getDIntValue(error); break;
    case VT_R4: error = !value.getRealValue(out.fltVal); break;
    default: error = !value.getLRealValue(out.dblVal); break;
  }
  if (error) return SY_CONV_INTERNAL;
  // Set last: after a failed read the VARIANT still has the VT_EMPTY its caller gave it, and the
  // half-written data is ignored.
  out.vt = vt;
  return SY_CONV_OK;
}

// A VARIANT of exactly the table's type into a numeric standard value.
DWORD numericFromVariant(TraceCtx& ctx, const VARIANT& source, VARTYPE vt, StStdConstantVal& dest) {
  // No widening happens here: a VT_I2 is refused for a DINT although its value would fit. The
  // tolerant route adjusts the type before it comes here.
  if (source.vt != vt) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "%s", expectedText(vt));
    return SY_CONV_FORMAT;
  }
  bool ok = false;
  const char* setter = "SetULongVal";
  switch (vt) {
    case VT_UI1: ok = dest.setUIntValue(source.bVal); break;
    case VT_UI2: ok = dest.setUIntValue(source.uiVal); break;
    case VT_UI4: ok = dest.setUIntValue(source.ulVal); break;
    // Whether plain char is signed depends on the compiler; the cast makes the byte 0xFF read as
    // -1 everywhere.
    case VT_I1: setter = "SetLongVal"; ok = dest.setIntValue(static_cast<signed char>(source.cVal)); break;
    case VT_I2: setter = "SetLongVal"; ok = dest.setIntValue(source.iVal); break;
    case VT_I4: setter = "SetLongVal"; ok = dest.setIntValue(source.lVal); break;
    case VT_R4: setter = "SetRealVal"; ok = dest.setRealValue(source.fltVal); break;
    default: setter = "SetLRealVal"; ok = dest.setLRealValue(source.dblVal); break;
  }
  if (ok) return SY_CONV_OK;
  traceAt(ctx, TRACE_ERROR, __LINE__, "%s: %s failed", variantTypeName(vt), setter);
  return SY_CONV_INTERNAL;
}

// The raw value is eight bytes: two for the device, two for the object, four for the word.
// setAddress writes the same layout, so the two must change together. Type and sign are delivered
// by getRawValue but not needed.
SyTOAddress addressOf(const StStdConstantVal& value) {
  BYTE raw[8];
  LONG type = 0;
  LONG sign = 0;
  value.getRawValue(raw, type, sign);
  SyTOAddress a;
  std::memcpy(&a.device, raw, 2);
  std::memcpy(&a.object, raw + 2, 2);
  std::memcpy(&a.word, raw + 4, 4);
  return a;
}

// Device 1, object 2 and word 3 give the bytes 01 00 02 00 03 00 00 00 on a little-endian machine.
void setAddress(StStdConstantVal& dest, const SyTOAddress& a) {
  BYTE raw[8];
  std::memcpy(raw, &a.device, 2);
  std::memcpy(raw + 2, &a.object, 2);
  std::memcpy(raw + 4, &a.word, 4);
  dest.setObjectValue64(raw);
}

// A TIME, DATE, TOD or DT literal into the value; 0, the check's code or 142.
DWORD setDateTimeText(TraceCtx& ctx, LONG type, const String& text, StStdConstantVal& dest) {
  struct Row {
    LONG type;
    const char* name;
    const char* setter;
  };
  static constexpr Row kRows[] = {{ST_TIME, "TIME", "SetCTimeVal"},
                                  {ST_DATE, "DATE", "SetCDateVal"},
                                  {ST_TOD, "TOD", "SetCTimeOfDayVal"},
                                  {ST_DT, "DT", "SetCDateAndTimeVal"}};
  // The row only supplies names for the traces. Callers pass one of the four types, so the preset
  // first row is always replaced or already right.
  const Row* row = &kRows[0];
  for (const Row& r : kRows)
    if (r.type == type) row = &r;
  // The scanner must recognise the literal kind before the value parses the text; a text of
  // another kind leaves dest untouched and returns the check's code.
  const DWORD check = SyVariantConvert::checkSyntax(type, text);
  if (check != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "%s: checkSyntax failed", row->name);
    return check;
  }
  bool set = false;
  switch (type) {
    case ST_TIME: {
      const LONG r = dest.parseTime(text);
      // A fraction finer than the type can hold is dropped and the time still counts as set.
      set = r == ST_TIME_OK || r == ST_TIME_FRACTION_DROPPED;
      break;
    }
    case ST_DATE: set = dest.parseDate(text); break;
    case ST_TOD: set = dest.parseTod(text); break;
    default: set = dest.parseDt(text); break;
  }
  if (set) return SY_CONV_OK;
  traceAt(ctx, TRACE_ERROR, __LINE__, "%s: %s failed", row->name, row->setter);
  return SY_CONV_TIME_NOT_SET;
}

DWORD alarmFromName(TraceCtx& ctx, const String& name, bool strict, StStdConstantVal& dest, IUnknown* object,
                    IUnknown* project) {
  // When a failure is forgiven, or no object is given, the id is stored as it stands: 0 unless the
  // decoder wrote another one.
  DWORD id = 0;
  const DWORD code = CSyDecodeHelper::getAlarmID(name, id, object, project);
  if (decodeFails(code, strict, object)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getAlarmID 0x%08X", static_cast<unsigned>(code));
    return code;
  }
  dest.setIntValue(static_cast<LONG>(id));
  return SY_CONV_OK;
}

DWORD taskFromName(TraceCtx& ctx, const String& name, bool strict, StStdConstantVal& dest, IUnknown* object,
                   IUnknown* project, const char* setterTrace) {
  DWORD id = CSyDecodeHelper::kNoTask;
  const DWORD code = CSyDecodeHelper::getTaskID(name, id, object, project);
  // Unlike the alarm lookup, a failed task lookup ends the conversion only when a project is given
  // as well. Otherwise the id goes on, still kNoTask if the decoder did not set it.
  if (decodeFails(code, strict, object) && project != nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getTaskID 0x%08X", static_cast<unsigned>(code));
    return code;
  }
  if (dest.setUIntValue(id)) return SY_CONV_OK;
  traceAt(ctx, TRACE_ERROR, __LINE__, "%s", setterTrace);
  return SY_CONV_INTERNAL;
}

// The whole text as a decimal number of the type's range.
bool parseUnsigned(const String& text, LONG type, ULONG& value) {
  // strtoull accepts a minus sign and wraps around: -18446744073709551615 would come back as 1. An
  // empty text must go too, as it would parse as 0.
  if (text.empty() || text[0] == '-') return false;
  // strtoull sets errno on overflow but never resets it, so an older error would otherwise refuse
  // a good number.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.chars(), &end, 10);
  // The end test refuses trailing characters, as in 12a, and texts without digits, where end stays
  // at the start. 256 passes for a WORD and fails for a BYTE, whose maximum is 255.
  if (errno != 0 || *end != 0 || v > unsignedMax(type)) return false;
  value = static_cast<ULONG>(v);
  return true;
}

bool parseSigned(const String& text, LONG type, LONG& value) {
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.chars(), &end, 10);
  long long low = 0;
  long long high = 0;
  signedRange(type, low, high);
  // An empty text yields 0 with end at the terminator and would pass for a number, so it is
  // refused explicitly. For a SINT -128 passes and 128 does not.
  if (text.empty() || errno != 0 || *end != 0 || v < low || v > high) return false;
  value = static_cast<LONG>(v);
  return true;
}

bool parseFinite(const String& text, double& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text.chars(), &end);
  // strtod also reads inf and nan and returns infinity on overflow; isfinite refuses all three. A
  // number too small for a double is let through as the tiny or zero result.
  return !text.empty() && *end == 0 && std::isfinite(value);
}

// Takes an unsigned char because iscntrl is undefined for negative values. A blank forces the
// quotes but is not itself escaped.
bool needsQuoting(unsigned char c) { return std::iscntrl(c) != 0 || c == ' ' || c == '$' || c == '\''; }

// The range is half open, from inclusive and to exclusive, and only blanks are stripped, not tabs.
// A range of blanks gives an empty text.
String trimmed(const String& text, int from, int to) {
  while (from < to && text[from] == ' ') ++from;
  while (to > from && text[to - 1] == ' ') --to;
  return String(std::string(text.chars() + from, static_cast<size_t>(to - from)).c_str());
}

}  // namespace

// ---------------------------------------------------------------- value to VARIANT

DWORD SyVariantConvert::constVal2Variant(VARIANT& out, bool strict, const StConstantVal* value, IUnknown* object,
                                         IUnknown* project) {
  TraceCtx ctx(__FILE__, "SyVariantConvert::constVal2Variant");
  // Done before the first check so that the caller gets a valid, clearable VARIANT on the error
  // paths too.
  VariantInit(&out);
  if (value == nullptr) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "source cval is a NULL pointer");
    return SY_CONV_INTERNAL;
  }
  switch (value->getClass()) {
    case ST_CONST_STD: return stdVal2Variant(out, strict, static_cast<const StStdConstantVal&>(*value), object, project);
    case ST_CONST_STRUCT: return structVal2Variant(out, strict, *value, object, project, false);
    case ST_CONST_STRING: {
      String text;
      BYTE length = 0;
      value->getString(text, length);
      // Strings leave in the quoted form that variant2StringVal decodes again; the overload
      // without strict hands out the bare characters.
      return stringVal2Variant(out, normalizeStringVal(text.chars()));
    }
    default:
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid ConstValType");
      return SY_CONV_NOT_SUPPORTED;
  }
}

// The raw form needs no host: alarm and task ids come out as numbers and strings unquoted. Times
// and objects have no raw form and return an error code.
DWORD SyVariantConvert::constVal2Variant(VARIANT& out, const StConstantVal* value) {
  TraceCtx ctx(__FILE__, "SyVariantConvert::constVal2Variant");
  VariantInit(&out);
  if (value == nullptr) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "source cval is a NULL pointer");
    return SY_CONV_INTERNAL;
  }
  switch (value->getClass()) {
    case ST_CONST_STD: return stdVal2VariantRaw(out, static_cast<const StStdConstantVal&>(*value));
    // The strict flag, object and project are placeholders: with raw set the recursion comes back
    // to this overload, which does not take them.
    case ST_CONST_STRUCT: return structVal2Variant(out, false, *value, nullptr, nullptr, true);
    case ST_CONST_STRING: {
      String text;
      BYTE length = 0;
      value->getString(text, length);
      return stringVal2Variant(out, text);
    }
    default:
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid ConstValType");
      return SY_CONV_NOT_SUPPORTED;
  }
}

// These are the types for which stdVal2Variant asks CSyDecodeHelper, and so the ones whose result
// depends on object and project.
bool SyVariantConvert::decodesThroughHost(LONG stdType) {
  return stdType == ST_ANYOBJECT || stdType == ST_STRUCT_ALARM_ID || stdType == ST_STRUCT_TASK_ID;
}

DWORD SyVariantConvert::stdVal2Variant(VARIANT& out, bool strict, const StStdConstantVal& value, IUnknown* object,
                                       IUnknown* project) {
  VariantInit(&out);
  const LONG type = value.getStdType();
  const VARTYPE vt = numericVariantType(type);
  // Plain numbers end here; the switch below sees only types without an entry in the number table.
  if (vt != VT_EMPTY) return numericToVariant(out, vt, value);
  TraceCtx ctx(__FILE__, "SyVariantConvert::stdVal2Variant");
  String text;
  bool error = false;
  switch (type) {
    case ST_ANYOBJECT: {
      const DWORD code = CSyDecodeHelper::getTOName(addressOf(value), text, object, project);
      // A forgiven failure goes on with the text as the decoder left it. Objects have no numeric
      // fallback, so even an empty name is delivered as a BSTR.
      if (decodeFails(code, strict, object)) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error getTOName 0x%08X", static_cast<unsigned>(code));
        return code;
      }
      break;
    }
    case ST_MEMADR:
      out.vt = VT_I4;
      // The address is a DWORD carried in a signed VARIANT: 0xFFFFFFFF appears as -1.
      // variant2StdVal casts back, so the bits survive the round trip.
      out.lVal = static_cast<LONG>(value.getMemAddress());
      return SY_CONV_OK;
    case ST_TIME: value.getTimeText(text); break;
    case ST_DATE: value.getDateText(text); break;
    case ST_TOD: value.getTodText(text); break;
    case ST_DT: value.getDtText(text); break;
    case ST_STRUCT_ALARM_ID: {
      const LONG id = value.getDIntValue(error);
      const DWORD code = CSyDecodeHelper::getAlarmName(static_cast<DWORD>(id), text, object, project);
      if (decodeFails(code, strict, object)) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error getAlarmName 0x%08X", static_cast<unsigned>(code));
        return code;
      }
      // Without a name the result is the number 0 and not an empty BSTR. variant2StdValEx accepts
      // such a VT_I4 for an alarm, while variant2StdVal insists on a BSTR.
      if (text.empty()) {
        out.vt = VT_I4;
        out.lVal = 0;
        return SY_CONV_OK;
      }
      break;
    }
    case ST_STRUCT_TASK_ID: {
      const ULONG id = value.getUDIntValue(error);
      const DWORD code = CSyDecodeHelper::getTaskName(id, text, object, project);
      if (decodeFails(code, strict, object)) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error getTaskName 0x%08X", static_cast<unsigned>(code));
        return code;
      }
      // The same rule as for alarms, but the number is unsigned here because task ids are read as
      // ULONG.
      if (text.empty()) {
        out.vt = VT_UI4;
        out.ulVal = 0;
        return SY_CONV_OK;
      }
      break;
    }
    default:
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid stdTypeSpec %d", static_cast<int>(type));
      return SY_CONV_NOT_SUPPORTED;
  }
  // Shared exit of the cases that produced a text; the numeric fallbacks have already returned.
  return setBstr(out, text) ? SY_CONV_OK : SY_CONV_INTERNAL;
}

DWORD SyVariantConvert::stdVal2VariantRaw(VARIANT& out, const StStdConstantVal& value) {
  VariantInit(&out);
  const LONG type = value.getStdType();
  const VARTYPE vt = numericVariantType(type);
  if (vt != VT_EMPTY) return numericToVariant(out, vt, value);
  bool error = false;
  switch (type) {
    // One such element makes a whole raw struct fail, since structVal2Variant passes the code on.
    case ST_MEMADR: case ST_TIME: case ST_DATE: case ST_TOD: return SY_CONV_FORMAT;
    case ST_STRUCT_ALARM_ID:
      // The stored id goes out directly, with no name lookup, so it survives even when no alarm of
      // that id exists.
      out.lVal = value.getDIntValue(error);
      out.vt = VT_I4;
      return SY_CONV_OK;
    case ST_STRUCT_TASK_ID:
      out.ulVal = value.getUDIntValue(error);
      out.vt = VT_UI4;
      return SY_CONV_OK;
    default: return SY_CONV_NOT_SUPPORTED;
  }
}

DWORD SyVariantConvert::structVal2Variant(VARIANT& out, bool strict, const StConstantVal& value, IUnknown* object,
                                          IUnknown* project, bool raw) {
  TraceCtx ctx(__FILE__, "SyVariantConvert::structVal2Variant");
  VariantInit(&out);
  const StConstElementRange elements = value.getElementRange();
  const auto count = static_cast<ULONG>(elements.second - elements.first);
  // A struct without elements is an error here, while structVal2String writes it as a pair of
  // braces with nothing between.
  if (count == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid struct val structure");
    return SY_CONV_BAD_ARGUMENT;
  }
  // Elements are VARIANTs because the members of a struct may differ in type and may be arrays
  // themselves. The lower bound 0 lets the loop index serve both sides.
  SafeArrayPtr array(SafeArrayCreateVectorEx(VT_VARIANT, 0, count, nullptr));
  if (array == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayCreateVectorEx");
    return SY_CONV_INTERNAL;
  }
  for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
    // SafeArrayPutElement stores a copy, so the temporary has to be cleared on every pass; the
    // guard does it on the error returns as well.
    VariantGuard element;
    const StConstantVal* source = elements.first[i];
    // A null element returns SY_CONV_INTERNAL from the recursion and ends the whole struct.
    const DWORD code = raw ? constVal2Variant(element.get(), source)
                           : constVal2Variant(element.get(), strict, source, object, project);
    if (code != SY_CONV_OK) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error constVal2Variant in recursion");
      return code;
    }
    // The leading :: picks the Windows function. The class has its own SafeArrayGetElement, which
    // hides the Windows one of that name within its methods.
    if (FAILED(::SafeArrayPutElement(array.get(), &i, &element.get()))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayPutElement");
      return SY_CONV_INTERNAL;
    }
  }
  // Filled in only when every element is stored. release() passes the array to the VARIANT, and
  // clearing that destroys it.
  out.vt = VT_ARRAY | VT_VARIANT;
  out.parray = array.release();
  return SY_CONV_OK;
}

DWORD SyVariantConvert::stringVal2Variant(VARIANT& out, const String& text) {
  VariantInit(&out);
  return setBstr(out, text) ? SY_CONV_OK : SY_CONV_INTERNAL;
}

// ---------------------------------------------------------------- VARIANT to value

DWORD SyVariantConvert::variant2ConstVal(const VARIANT& source, bool strict, StConstantVal* dest, IUnknown* object,
                                         IUnknown* project) {
  // The exact form: numbers must have the VARIANT type of the table, and alarm and task ids must
  // be names.
  return variant2AnyVal(source, strict, dest, object, project, false);
}

// The tolerant form also converts number types, reads literals such as INT#5 out of a BSTR and
// takes ids as VT_I4.
DWORD SyVariantConvert::variant2ConstValEx(const VARIANT& source, bool strict, StConstantVal* dest,
                                           IUnknown* object, IUnknown* project) {
  return variant2AnyVal(source, strict, dest, object, project, true);
}

DWORD SyVariantConvert::variant2AnyVal(const VARIANT& source, bool strict, StConstantVal* dest, IUnknown* object,
                                       IUnknown* project, bool tolerant) {
  TraceCtx ctx(__FILE__, "SyVariantConvert::variant2ConstVal");
  if (dest == nullptr) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "destination cval is a NULL pointer");
    return SY_CONV_INTERNAL;
  }
  switch (dest->getClass()) {
    case ST_CONST_STD: {
      auto& value = static_cast<StStdConstantVal&>(*dest);
      return tolerant ? variant2StdValEx(source, strict, value, object, project)
                      : variant2StdVal(source, strict, value, object, project);
    }
    // The tolerant flag travels along so that nested elements are read by the same rules as the
    // outermost value.
    case ST_CONST_STRUCT: return variant2StructVal(source, strict, *dest, object, project, tolerant);
    case ST_CONST_STRING: return variant2StringVal(source, static_cast<StStringConstantVal&>(*dest));
    default:
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid ConstValType");
      return SY_CONV_NOT_SUPPORTED;
  }
}

DWORD SyVariantConvert::variant2StdVal(const VARIANT& source, bool strict, StStdConstantVal& dest, IUnknown* object,
                                       IUnknown* project) {
  TraceCtx ctx(__FILE__, "SyVariantConvert::variant2StdVal");
  // Success without a change: an empty VARIANT means that the destination keeps its value. The
  // array 1, empty, 3 written onto 7, 8, 9 gives 1, 8, 3.
  if (source.vt == VT_EMPTY) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "empty source variant");
    return SY_CONV_OK;
  }
  const LONG type = dest.getStdType();
  const VARTYPE vt = numericVariantType(type);
  if (vt != VT_EMPTY) return numericFromVariant(ctx, source, vt, dest);
  switch (type) {
    case ST_ANYOBJECT: {
      if (source.vt != VT_BSTR) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "BSTR expected (ANYOBJECT)");
        return SY_CONV_WRONG_TYPE;
      }
      SyTOAddress address;
      const DWORD code = CSyDecodeHelper::getTOAddress(textOf(source.bstrVal), address, object, project);
      // The remark code comes with a usable address, so it passes even in strict mode, where other
      // codes end the conversion if an object is given.
      if (code != kTOAddressRemark && decodeFails(code, strict, object)) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error getTOAddress 0x%08X", static_cast<unsigned>(code));
        // The decoder's code reaches only the trace; callers see SY_CONV_INTERNAL, unlike for
        // alarms and tasks, whose codes are returned.
        return SY_CONV_INTERNAL;
      }
      setAddress(dest, address);
      return SY_CONV_OK;
    }
    case ST_MEMADR:
      if (source.vt != VT_I4) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "VT_I4 expected");
        return SY_CONV_FORMAT;
      }
      dest.setMemAddress(static_cast<DWORD>(source.lVal));
      return SY_CONV_OK;
    case ST_TIME: case ST_DATE: case ST_TOD: case ST_DT: {
      // Indexed by type minus ST_TIME, so the texts must follow the order of the codes for TIME,
      // DATE, TOD and DT, which must be consecutive.
      static constexpr const char* kExpected[] = {"VT_BSTR expected (time)", "VT_BSTR expected (date)",
                                                  "VT_BSTR expected (time of day)",
                                                  "VT_BSTR expected (date and time)"};
      if (source.vt != VT_BSTR) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "%s", kExpected[type - ST_TIME]);
        return SY_CONV_FORMAT;
      }
      return setDateTimeText(ctx, type, textOf(source.bstrVal), dest);
    }
    case ST_STRUCT_ALARM_ID: case ST_STRUCT_TASK_ID:
      if (source.vt != VT_BSTR) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "VT_BSTR expected");
        return SY_CONV_FORMAT;
      }
      // An alarm id is stored signed and a task id unsigned, hence the two helpers. Both return
      // the decoder's code on failure.
      if (type == ST_STRUCT_ALARM_ID) return alarmFromName(ctx, textOf(source.bstrVal), strict, dest, object, project);
      return taskFromName(ctx, textOf(source.bstrVal), strict, dest, object, project, "VT_UI4: SetULongVal failed");
    default:
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid variant type");
      return SY_CONV_NOT_SUPPORTED;
  }
}

DWORD SyVariantConvert::variant2StdValEx(const VARIANT& source, bool strict, StStdConstantVal& dest,
                                         IUnknown* object, IUnknown* project) {
  TraceCtx ctx(__FILE__, "SyVariantConvert::variant2StdValEx");
  if (source.vt == VT_EMPTY) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "empty source variant");
    return SY_CONV_OK;
  }
  const LONG type = dest.getStdType();
  const bool isId = type == ST_STRUCT_ALARM_ID || type == ST_STRUCT_TASK_ID;
  // A number is taken as the id itself with no lookup, so it need not belong to an existing alarm
  // or task.
  if (isId && source.vt == VT_I4) {
    if (type == ST_STRUCT_ALARM_ID) dest.setIntValue(source.lVal);
    else dest.setUIntValue(static_cast<ULONG>(source.lVal));
    return SY_CONV_OK;
  }
  // These types need their text whole: the decoder or the date and time parser reads it, not the
  // literal scan below. The range test relies on the consecutive codes from ST_TIME to ST_DT.
  if (isId || type == ST_ANYOBJECT || (type >= ST_TIME && type <= ST_DT))
    return variant2StdVal(source, strict, dest, object, project);
  if (source.vt != VT_BSTR) {
    // The source is const and the type change works in place, so a copy is adjusted: a VT_I2 of 5
    // meant for a DINT becomes a VT_I4 of 5.
    VariantGuard adjusted;
    if (FAILED(VariantCopy(&adjusted.get(), &source))) return SY_CONV_INTERNAL;
    // A failed adjustment is only traced here. The copy then still has its old type, and
    // variant2StdVal refuses it with SY_CONV_FORMAT.
    if (adjustVariantType(adjusted.get(), type) != SY_CONV_OK)
      traceAt(ctx, TRACE_ERROR, __LINE__, "Error adjusting variant type");
    return variant2StdVal(adjusted.get(), strict, dest, object, project);
  }
  SyVarScannerFlexLexer scanner;
  if (!scanner.setText(textOf(source.bstrVal).chars())) return SY_CONV_INTERNAL;
  const int token = scanner.yylex();
  const LONG literalType = scanner.getTypeCode();
  // An explicit type must match the destination: INT#5 is refused for a DINT although 5 would fit.
  // Codes outside the range are not compared; whether such a literal fits is decided when it is
  // built below.
  if (token == SY_TOK_TYPED && literalType >= ST_VOID && literalType <= ST_STRUCT_TASK_ID && literalType != type)
    return SY_CONV_WRONG_TYPE;
  // Only numbers and typed literals carry a value; names and other tokens read as nothing.
  if (token != SY_TOK_INTEGER && token != SY_TOK_TYPED) return SY_CONV_NOT_PARSED;
  LONG status = ST_LIT_OK;
  // The literal is built with the destination's type, not its own, from the scanned digits and
  // their radix; status tells whether the value could be represented.
  const StStdConstantVal parsed(scanner.getValue(), type, status, static_cast<int>(scanner.getRadix()), false);
  // A loss of precision is accepted. dest changes only through assign, so a bad literal leaves it
  // as it was.
  if ((status != ST_LIT_OK && status != ST_LIT_LOSS) || dest.assign(&parsed) != ST_ASSIGN_OK)
    return SY_CONV_NOT_PARSED;
  return SY_CONV_OK;
}

DWORD SyVariantConvert::variant2StructVal(const VARIANT& source, bool strict, StConstantVal& dest, IUnknown* object,
                                          IUnknown* project, bool tolerant) {
  TraceCtx ctx(__FILE__, "SyVariantConvert::variant2StructVal");
  // An empty VARIANT does not mean 'keep' for a struct, as it does for standard and string values:
  // it is no array and returns SY_CONV_FORMAT.
  if ((source.vt & VT_ARRAY) == 0) return SY_CONV_FORMAT;
  // With VT_BYREF the VARIANT holds a pointer to the caller's array pointer, which takes one more
  // step to reach.
  SAFEARRAY* array = (source.vt & VT_BYREF) != 0 ? *source.pparray : source.parray;
  LONG lower = 0;
  LONG upper = 0;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetLBound");
    return SY_CONV_INTERNAL;
  }
  if (FAILED(SafeArrayGetUBound(array, 1, &upper))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetUBound");
    return SY_CONV_INTERNAL;
  }
  const StConstElementRange elements = dest.getElementRange();
  // A shorter array is allowed and leaves the remaining elements unchanged; a longer one is
  // refused before anything is written. Counting in long long keeps upper - lower + 1 from
  // overflowing a LONG.
  if (static_cast<long long>(upper) - lower + 1 > elements.second - elements.first) return SY_CONV_FORMAT;
  for (LONG i = lower; i <= upper; ++i) {
    VariantGuard element;
    DWORD code = SafeArrayGetElement(array, i, element.get());
    if (code != SY_CONV_OK) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetElement");
      return code;
    }
    // The array may start at any non-negative bound while the elements start at 0: with a lower
    // bound of 1, index 1 goes to element 0.
    StConstantVal* target = elements.first[i - lower];
    // Goes through the public entry again, so a nested struct is accepted to any depth and null
    // targets are caught there.
    code = tolerant ? variant2ConstValEx(element.get(), strict, target, object, project)
                    : variant2ConstVal(element.get(), strict, target, object, project);
    if (code != SY_CONV_OK) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error variant2ConstVal in recursion");
      return code;
    }
  }
  return SY_CONV_OK;
}

DWORD SyVariantConvert::variant2StringVal(const VARIANT& source, StStringConstantVal& dest) {
  TraceCtx ctx(__FILE__, "SyVariantConvert::variant2StringVal");
  if (source.vt == VT_EMPTY) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "empty source variant");
    return SY_CONV_OK;
  }
  if (source.vt != VT_BSTR) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "variant type VT_BSTR expected");
    return SY_CONV_FORMAT;
  }
  String text = textOf(source.bstrVal);
  // Decoding comes before the length check, so the limit applies to the real characters: the
  // escape $41 counts as one, not three.
  if (!decodeNormalizedStringVal(text)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid syntax for 'string'");
    return SY_CONV_SYNTAX;
  }
  // A text of exactly kMaxStringLength characters is already too long.
  if (text.length() >= kMaxStringLength) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "String-Lenght out of bounds!");
    return SY_CONV_STRING_BOUNDS;
  }
  if (!dest.setString(text)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "String-Value out of bounds!");
    return SY_CONV_STRING_BOUNDS;
  }
  return SY_CONV_OK;
}

// With no destination to give a type, the VARIANT alone decides: arrays become structs, and other
// sources go through the table in createStdValFromVariant.
StConstantValPtr SyVariantConvert::createConstValFromVariant(const VARIANT& source) {
  if ((source.vt & VT_ARRAY) != 0) return createStructValFromVariant(source);
  return createStdValFromVariant(source);
}

StConstantValPtr SyVariantConvert::createStdValFromVariant(const VARIANT& source) {
  TraceCtx ctx(__FILE__, "SyVariantConvert::createStdValFromVariant");
  struct Row {
    VARTYPE vt;
    LONG type;
  };
  // Maps a VARIANT type back to one number type, which cannot restore the original: a VT_UI1 that
  // came from a BOOL or BYTE becomes a USINT. There is no row for VT_BSTR, so text sources yield
  // null.
  static constexpr Row kRows[] = {{VT_I1, ST_SINT},   {VT_I2, ST_INT},   {VT_I4, ST_DINT}, {VT_UI1, ST_USINT},
                                  {VT_UI2, ST_UINT},  {VT_UI4, ST_UDINT}, {VT_R4, ST_REAL}, {VT_R8, ST_LREAL}};
  // Only a remark: no row matches VT_EMPTY, so the function goes on to return null.
  if (source.vt == VT_EMPTY) traceAt(ctx, TRACE_NOTE, __LINE__, "empty source variant");
  for (const Row& row : kRows) {
    if (row.vt != source.vt) continue;
    auto value = std::make_unique<StStdConstantVal>(row.type, false);
    if (numericFromVariant(ctx, source, row.vt, *value) != SY_CONV_OK) return nullptr;
    return value;
  }
  traceAt(ctx, TRACE_ERROR, __LINE__, "invalid variant type");
  return nullptr;
}

StConstantValPtr SyVariantConvert::createStructValFromVariant(const VARIANT& source) {
  TraceCtx ctx(__FILE__, "SyVariantConvert::createStructValFromVariant");
  if ((source.vt & VT_ARRAY) == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no Array");
    return nullptr;
  }
  SAFEARRAY* array = (source.vt & VT_BYREF) != 0 ? *source.pparray : source.parray;
  LONG lower = 0;
  LONG upper = -1;
  // The preset bounds are never used after a failure, since either error returns null.
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) return nullptr;
  // Holds the finished elements until the end; an early return frees them along with the list.
  auto elements = std::make_unique<StConstList>();
  for (LONG i = lower; i <= upper; ++i) {
    VariantGuard element;
    if (SafeArrayGetElement(array, i, element.get()) != SY_CONV_OK) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetElement");
      return nullptr;
    }
    StConstantValPtr value = createConstValFromVariant(element.get());
    // One element without a matching type discards the whole struct, so the result is either
    // complete or null.
    if (value == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error createConstValFromVariant");
      return nullptr;
    }
    elements->push_back(std::move(value));
  }
  // The struct takes over the list. It carries the invalid type ID because a VARIANT says nothing
  // about the declared type.
  return std::make_unique<StStructConstantVal>(StTypeID::invalid, std::move(elements), false);
}

// ---------------------------------------------------------------- text forms

DWORD SyVariantConvert::constVal2Variant(String& out, const StConstantVal* value, bool withType, IUnknown* object,
                                         IUnknown* project) {
  TraceCtx ctx(__FILE__, "SyVariantConvert::constVal2Variant");
  // Cleared only here. The helpers append to out, which lets nested structs build one continuous
  // text.
  out = "";
  if (value == nullptr) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "source cval is a NULL pointer");
    return SY_CONV_INTERNAL;
  }
  switch (value->getClass()) {
    case ST_CONST_STD:
      return stdVal2String(out, static_cast<const StStdConstantVal&>(*value), withType, object, project);
    case ST_CONST_STRUCT: return structVal2String(out, *value, withType, object, project);
    case ST_CONST_STRING: return stringVal2String(out, *value, withType);
    default:
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid ConstValType");
      return SY_CONV_NOT_SUPPORTED;
  }
}

DWORD SyVariantConvert::stdVal2String(String& out, const StStdConstantVal& value, bool withType, IUnknown* object,
                                      IUnknown* project) {
  TraceCtx ctx(__FILE__, "SyVariantConvert::stdVal2String");
  const LONG type = value.getStdType();
  // The type name goes in front in parentheses. parseUnsigned and parseSigned take no such prefix,
  // so a number meant to be read back by String2ConstVal must be written without it.
  if (withType) out += String("(") + typeSpecToName(fromBasicType(static_cast<StTypeSpec>(type))) + ")";
  char number[64];
  bool error = false;
  String text;
  if (isUnsignedType(type)) {
    const ULONG v = value.getUDIntValue(error);
    if (error) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "GetULongVal failed");
      return SY_CONV_NO_TEXT;
    }
    // The cast matches the argument to %lu whatever integer type ULONG is on the platform.
    std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(v));
    out += number;
    return SY_CONV_OK;
  }
  if (isSignedType(type)) {
    const LONG v = value.getDIntValue(error);
    if (error) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "GetLongVal failed");
      return SY_CONV_NO_TEXT;
    }
    std::snprintf(number, sizeof number, "%ld", static_cast<long>(v));
    out += number;
    return SY_CONV_OK;
  }
  switch (type) {
    case ST_REAL: {
      float f = 0;
      if (!value.getRealValue(f)) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "VT_R4: GetRealVal failed");
        return SY_CONV_NO_TEXT;
      }
      // Nine significant digits identify a float, so ten are enough to read the same value back.
      // The float nearest to 0.1 prints as 0.1000000015.
      std::snprintf(number, sizeof number, "%.10g", static_cast<double>(f));
      out += number;
      return SY_CONV_OK;
    }
    case ST_LREAL: {
      double d = 0;
      if (!value.getLRealValue(d)) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "VT_R8: GetLRealVal failed");
        return SY_CONV_NO_TEXT;
      }
      // Seventeen digits identify a double; with twenty, 0.1 prints as 0.10000000000000000555.
      std::snprintf(number, sizeof number, "%.20g", d);
      out += number;
      return SY_CONV_OK;
    }
    // Objects are not looked up for the text form, so object and project play no part in this
    // case.
    case ST_ANYOBJECT: out += "<nil>"; return SY_CONV_OK;
    case ST_TIME: value.getTimeText(text); break;
    case ST_DATE: value.getDateText(text); break;
    case ST_TOD: value.getTodText(text); break;
    case ST_DT: value.getDtText(text); break;
    case ST_STRUCT_ALARM_ID: {
      const LONG id = value.getDIntValue(error);
      const DWORD code = CSyDecodeHelper::getAlarmName(static_cast<DWORD>(id), text, object, project);
      // Text output does not fail over a missing name: a decoder error shows the id as a number.
      // The strict flag is fixed to false, so an inconsistent state counts as no error.
      if (decodeFails(code, false, object)) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error getAlarmName 0x%08X", static_cast<unsigned>(code));
        std::snprintf(number, sizeof number, "%ld", static_cast<long>(id));
        text = number;
      } else if (text.empty()) {
        // No error and no name gives 0, like the number 0 that stdVal2Variant delivers in that
        // situation.
        text = "0";
      }
      break;
    }
    case ST_STRUCT_TASK_ID: {
      const ULONG id = value.getUDIntValue(error);
      const DWORD code = CSyDecodeHelper::getTaskName(id, text, object, project);
      if (decodeFails(code, false, object)) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error getTaskName 0x%08X", static_cast<unsigned>(code));
        // Task ids print unsigned, so a value with the top bit set does not turn negative as it
        // would in the alarm case.
        std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(id));
        text = number;
      } else if (text.empty()) {
        text = "0";
      }
      break;
    }
    default:
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid stdTypeSpec %d", static_cast<int>(type));
      return SY_CONV_NO_TEXT;
  }
  out += text;
  return SY_CONV_OK;
}

DWORD SyVariantConvert::structVal2String(String& out, const StConstantVal& value, bool withType, IUnknown* object,
                                         IUnknown* project) {
  TraceCtx ctx(__FILE__, "SyVariantConvert::structVal2String");
  const StConstElementRange elements = value.getElementRange();
  out += "{";
  // Only a warning: the result is then an empty pair of braces and the call succeeds.
  if (elements.first == elements.second) traceAt(ctx, TRACE_WARNING, __LINE__, "Zero element struct");
  for (auto it = elements.first; it != elements.second; ++it) {
    if (it != elements.first) out += ", ";
    const StConstantVal* element = *it;
    // A gap is shown in place and the remaining elements still follow, whereas the VARIANT form of
    // the same struct fails.
    if (element == nullptr) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "source cval is a NULL pointer");
      out += "<null>";
      continue;
    }
    DWORD code = SY_CONV_OK;
    // The helpers are called directly because constVal2Variant would clear out and lose the
    // elements already written.
    switch (element->getClass()) {
      case ST_CONST_STD:
        code = stdVal2String(out, static_cast<const StStdConstantVal&>(*element), withType, object, project);
        break;
      case ST_CONST_STRUCT: code = structVal2String(out, *element, withType, object, project); break;
      case ST_CONST_STRING: code = stringVal2String(out, *element, withType); break;
      default:
        traceAt(ctx, TRACE_ERROR, __LINE__, "invalid ConstValType");
        code = SY_CONV_NOT_SUPPORTED;
        break;
    }
    // The text written so far stays in out without its closing brace, so out is usable only when
    // the result is SY_CONV_OK.
    if (code != SY_CONV_OK) return code;
  }
  // A struct of 1 and an inner struct of 2 and 3 reads {1, {2, 3}}.
  out += "}";
  return SY_CONV_OK;
}

DWORD SyVariantConvert::stringVal2String(String& out, const StConstantVal& value, bool withType) {
  if (withType) out += "(STRING)";
  String text;
  BYTE length = 0;
  // getString also delivers a length byte, which is not needed because the text carries its own
  // length.
  value.getString(text, length);
  out += normalizeStringVal(text.chars());
  return SY_CONV_OK;
}

DWORD SyVariantConvert::String2ConstVal(const String& text, StConstantVal* dest, IUnknown* object,
                                        IUnknown* project) {
  TraceCtx ctx(__FILE__, "SyVariantConvert::String2ConstVal");
  if (dest == nullptr) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "destination cval is a NULL pointer");
    return SY_CONV_INTERNAL;
  }
  switch (dest->getClass()) {
    case ST_CONST_STD: return string2StdVal(text, static_cast<StStdConstantVal&>(*dest), object, project);
    case ST_CONST_STRUCT: {
      // Looks for the first opening brace and, from the end, the last closing one, so inner pairs
      // stay in the content: {1, {2, 3}} becomes 1, {2, 3}.
      const int open = text.search(0, text.length(), '{');
      int close = -1;
      for (int i = text.length() - 1; i > open && close < 0; --i)
        if (text[i] == '}') close = i;
      // The outer braces may be left out: 1, 2 is read like {1, 2}.
      if (open < 0 || close < 0) return string2StructVal(text, *dest, object, project);
      return string2StructVal(trimmed(text, open + 1, close), *dest, object, project);
    }
    case ST_CONST_STRING:
      return static_cast<StStringConstantVal&>(*dest).setString(text) ? SY_CONV_OK : SY_CONV_FORMAT;
    default:
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid ConstValType");
      return SY_CONV_NOT_SUPPORTED;
  }
}

DWORD SyVariantConvert::string2StdVal(const String& text, StStdConstantVal& dest, IUnknown* object,
                                      IUnknown* project) {
  TraceCtx ctx(__FILE__, "SyVariantConvert::string2StdVal");
  // An empty text is an error and not 'keep the value' as an empty VARIANT is. For a struct of
  // numbers, 1,,3 therefore stops at its second element.
  if (text.empty()) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "empty source string");
    return SY_CONV_INTERNAL;
  }
  const LONG type = dest.getStdType();
  if (isUnsignedType(type)) {
    ULONG v = 0;
    // Only decimal digits count here, with no scanner involved: the word TRUE or a literal such as
    // INT#5 is refused, although variant2StdValEx scans such texts.
    if (!parseUnsigned(text, type, v)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "Ulong decode error");
      return SY_CONV_FORMAT;
    }
    if (dest.setUIntValue(v)) return SY_CONV_OK;
    traceAt(ctx, TRACE_ERROR, __LINE__, "SetULongVal failed");
    return SY_CONV_FORMAT;
  }
  if (isSignedType(type)) {
    LONG v = 0;
    if (!parseSigned(text, type, v)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "long decode error");
      return SY_CONV_FORMAT;
    }
    if (dest.setIntValue(v)) return SY_CONV_OK;
    traceAt(ctx, TRACE_ERROR, __LINE__, "SetLongVal failed");
    return SY_CONV_FORMAT;
  }
  switch (type) {
    case ST_REAL: case ST_LREAL: {
      double v = 0;
      // The limit is the largest finite float. It is tested on the double because converting a
      // larger one to float is undefined; 1e39 fails for a REAL and passes for an LREAL.
      if (!parseFinite(text, v) || (type == ST_REAL && std::fabs(v) > 3.4028234663852886e38)) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "float decode error");
        return SY_CONV_FORMAT;
      }
      const bool set = type == ST_REAL ? dest.setRealValue(static_cast<float>(v)) : dest.setLRealValue(v);
      if (set) return SY_CONV_OK;
      traceAt(ctx, TRACE_ERROR, __LINE__, type == ST_REAL ? "SetRealVal failed" : "VT_R8: SetLRealVal failed");
      return SY_CONV_FORMAT;
    }
    // Accepts any non-empty text and leaves the object as it is, so the fixed text that
    // stdVal2String writes for objects does no harm when a struct is read back.
    case ST_ANYOBJECT: return SY_CONV_OK;
    case ST_TIME: case ST_DATE: case ST_TOD: case ST_DT: return setDateTimeText(ctx, type, text, dest);
    // Names are read non-strictly here, so an inconsistent online state does not stop the
    // conversion.
    case ST_STRUCT_ALARM_ID: return alarmFromName(ctx, text, false, dest, object, project);
    case ST_STRUCT_TASK_ID:
      return taskFromName(ctx, text, false, dest, object, project, "_TASKTYPE: SetULongVal failed");
    default:
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid variant type");
      return SY_CONV_NOT_SUPPORTED;
  }
}

DWORD SyVariantConvert::string2StructVal(const String& text, StConstantVal& dest, IUnknown* object,
                                         IUnknown* project) {
  TraceCtx ctx(__FILE__, "SyVariantConvert::string2StructVal");
  const StConstElementRange elements = dest.getElementRange();
  int pos = 0;
  // Ends when the elements are filled or pos turns -1 at the end of the text. A shorter list
  // leaves the remaining elements unchanged. For the text 1, 2 pos runs 0, 2, -1.
  for (auto it = elements.first; it != elements.second && pos >= 0; ++it) {
    String element;
    bool nested = false;
    if (!getNextStructVal(text, element, pos, nested)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "getNextStructVal failed");
      return SY_CONV_FORMAT;
    }
    // The braces of a nested element are already gone, so it must not pass through
    // String2ConstVal, which would look for another pair: from 1, {2} it would keep only the 2.
    const DWORD code = nested ? string2StructVal(element, **it, object, project)
                              : String2ConstVal(element, *it, object, project);
    if (code != SY_CONV_OK) return code;
  }
  return SY_CONV_OK;
}

// Cuts one element out of a comma-separated list. pos goes in as the start of the element and
// comes out behind its comma, or as -1 after the last one. On false, pos keeps its old value.
bool SyVariantConvert::getNextStructVal(const String& text, String& element, int& pos, bool& nested) {
  const int n = text.length();
  int i = pos;
  nested = false;
  while (i < n && text[i] == ' ') ++i;
  int end = i;
  if (i < n && text[i] == '{') {
    nested = true;
    const int start = ++i;
    int depth = 1;
    // Counts braces so that commas inside an inner struct do not end the element. In {1, {2, 3}},
    // 4 the depth returns to 0 at index 10, the element is 1, {2, 3} and pos becomes 12.
    for (; i < n && depth > 0; ++i) {
      if (text[i] == '{') ++depth;
      if (text[i] == '}') --depth;
    }
    // The text ended before the opening brace was matched.
    if (depth != 0) return false;
    element = trimmed(text, start, i - 1);
    while (i < n && text[i] == ' ') ++i;
    // After a closing brace only blanks may stand before the comma or the end, so {1} 2 is
    // refused.
    if (i < n && text[i] != ',') return false;
  } else {
    // end marks the start of the element here, and i runs to its comma. A brace within a plain
    // element means unbalanced input and is refused.
    for (end = i; i < n && text[i] != ','; ++i)
      if (text[i] == '{' || text[i] == '}') return false;
    element = trimmed(text, end, i);
  }
  pos = i < n ? i + 1 : -1;
  return true;
}

// ---------------------------------------------------------------- literals and strings

DWORD SyVariantConvert::checkSyntax(LONG typeCode, const String& text) {
  TraceCtx ctx(__FILE__, "SyVariantConvert::checkSyntax");
  struct Row {
    LONG type;
    int token;
    const char* error;
  };
  static constexpr Row kRows[] = {{ST_TIME, SY_TOK_TIME, "invalid syntax for 'time'"},
                                  {ST_DATE, SY_TOK_DATE, "invalid syntax for 'date'"},
                                  {ST_TOD, SY_TOK_TOD, "invalid syntax for 'time of day'"},
                                  {ST_DT, SY_TOK_DT, "invalid syntax for 'date and time'"}};
  // A type outside the table falls through the loop and is reported as a syntax error as well.
  for (const Row& row : kRows) {
    if (row.type != typeCode) continue;
    SyVarScannerFlexLexer scanner;
    scanner.setText(text.chars());
    // The kind of token must match the type, so a valid date literal is still refused for a TIME.
    if (scanner.yylex() == row.token) return SY_CONV_OK;
    traceAt(ctx, TRACE_ERROR, __LINE__, "%s", row.error);
    return SY_CONV_SYNTAX;
  }
  traceAt(ctx, TRACE_ERROR, __LINE__, "invalid typespec for syntax check");
  return SY_CONV_SYNTAX;
}

// Brings a string into the form that decodeNormalizedStringVal reads. A text without blanks,
// control characters, '$' or quotes stays bare: abc stays abc, a b becomes 'a b', and it's becomes
// 'it$'s'. Null gives an empty text.
String SyVariantConvert::normalizeStringVal(const char* text) {
  if (text == nullptr) return String();
  const size_t n = std::strlen(text);
  bool plain = true;
  for (size_t i = 0; i < n && plain; ++i) plain = !needsQuoting(static_cast<unsigned char>(text[i]));
  if (plain) return String(text);
  String out("'");
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    const unsigned char u = static_cast<unsigned char>(c);
    // Unlike needsQuoting this test leaves out the blank, which is copied as it is between the
    // quotes.
    if (std::iscntrl(u) == 0 && c != '$' && c != '\'') {
      out += c;
      continue;
    }
    int used = 1;
    out += escapeStringChar(c, i + 1 < n ? text[i + 1] : '\0', used);
    // Skips the line feed that escapeStringChar has merged into $N; for single characters used is
    // 1 and nothing is added.
    i += static_cast<size_t>(used - 1);
  }
  out += "'";
  return out;
}

bool SyVariantConvert::decodeNormalizedStringVal(String& text) {
  TraceCtx ctx(__FILE__, "SyVariantConvert::decodeNormalizedStringVal");
  SyVarScannerFlexLexer scanner;
  // Raw mode lets unquoted text come back as a RAW token, so both forms written by
  // normalizeStringVal can be read.
  scanner.setRaw(true);
  scanner.setText(text.chars());
  const int token = scanner.yylex();
  const bool known = token == SY_TOK_END || token == SY_TOK_STRING || token == SY_TOK_RAW;
  // The text must be a single token: anything after the closing quote makes the second scan return
  // something other than the end. An empty text gives the end at once and needs no second scan.
  if (!known || (token != SY_TOK_END && scanner.yylex() != SY_TOK_END)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid syntax for '%s'", text.chars());
    return false;
  }
  // Read after the scan for the end, so the value must survive that scan. The caller's text is
  // replaced only on success.
  text = scanner.getValue();
  return true;
}

// ---------------------------------------------------------------- VARIANT helpers

bool SyVariantConvert::equalVariantType(const VARIANT& a, const VARIANT& b) {
  // Only a is examined to choose the route; equalArrays returns false if b is no array.
  if ((a.vt & VT_ARRAY) != 0) return equalArrayVariantType(a, b);
  switch (a.vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_R4: case VT_R8: case VT_CY: case VT_BSTR:
      return b.vt == a.vt;
    // VT_EMPTY ends up here as well, so two empty VARIANTs do not count as equal in type.
    default: {
      TraceCtx ctx(__FILE__, "SyVariantConvert::equalVariantType");
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid Type");
      return false;
    }
  }
}

bool SyVariantConvert::equalVariant(const VARIANT& a, const VARIANT& b) {
  if ((a.vt & VT_ARRAY) != 0) return equalArrayVariant(a, b);
  const bool same = a.vt == b.vt;
  switch (a.vt) {
    // Signed and unsigned types can share a field because the members overlap in the union: with
    // equal vt, equal bits mean equal values.
    case VT_I1: case VT_UI1: return same && a.bVal == b.bVal;
    case VT_I2: case VT_UI2: return same && a.uiVal == b.uiVal;
    case VT_I4: case VT_UI4: return same && a.ulVal == b.ulVal;
    // An exact comparison without tolerance; a NaN is not equal even to itself.
    case VT_R4: return same && a.fltVal == b.fltVal;
    case VT_R8: return same && a.dblVal == b.dblVal;
    case VT_CY: return same && a.cyVal.int64 == b.cyVal.int64;
    case VT_BSTR:
      // Compares length and characters, so case and embedded zeros count. A null BSTR is equal to
      // nothing, not even to another null.
      return same && a.bstrVal != nullptr && b.bstrVal != nullptr && SysStringLen(a.bstrVal) == SysStringLen(b.bstrVal) &&
             std::memcmp(a.bstrVal, b.bstrVal, SysStringLen(a.bstrVal) * sizeof(OLECHAR)) == 0;
    default: {
      TraceCtx ctx(__FILE__, "SyVariantConvert::equalVariant");
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid Type");
      return false;
    }
  }
}

namespace {

// Walks two arrays pairwise; once a pair differs the answer stays false.
template <class Compare>
bool equalArrays(const char* function, const VARIANT& a, const VARIANT& b, Compare compare) {
  TraceCtx ctx(__FILE__, function);
  if ((a.vt & VT_ARRAY) == 0 || (b.vt & VT_ARRAY) == 0) return false;
  LONG bounds[4] = {};
  // The calls are chained on hr, so the first failure skips the others and its code is the one
  // traced.
  HRESULT hr = SafeArrayGetLBound(a.parray, 1, &bounds[0]);
  if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(a.parray, 1, &bounds[1]);
  if (SUCCEEDED(hr)) hr = SafeArrayGetLBound(b.parray, 1, &bounds[2]);
  if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(b.parray, 1, &bounds[3]);
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetLBound - hr = 0x%08X", static_cast<unsigned>(hr));
    return false;
  }
  // Both bounds must agree, not just the count: an array from 0 to 2 differs from one from 1 to 3.
  // Two empty arrays with equal bounds are equal.
  if (bounds[0] != bounds[2] || bounds[1] != bounds[3]) return false;
  bool equal = true;
  for (LONG i = bounds[0]; i <= bounds[1]; ++i) {
    VariantGuard x;
    VariantGuard y;
    DWORD ret = SyVariantConvert::SafeArrayGetElement(a.parray, i, x.get());
    if (ret == SY_CONV_OK) ret = SyVariantConvert::SafeArrayGetElement(b.parray, i, y.get());
    if (ret != SY_CONV_OK) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetElement - dwRet = 0x%08X", static_cast<unsigned>(ret));
      return false;
    }
    // After the first difference the remaining elements are still read but no longer compared, so
    // only a read error can add traces.
    if (equal) equal = compare(x.get(), y.get());
  }
  return equal;
}

}  // namespace

// equalVariantType comes back here for elements that are arrays, so nested arrays are compared
// level by level.
bool SyVariantConvert::equalArrayVariantType(const VARIANT& a, const VARIANT& b) {
  return equalArrays("SyVariantConvert::equalArrayVariantType", a, b, equalVariantType);
}

bool SyVariantConvert::equalArrayVariant(const VARIANT& a, const VARIANT& b) {
  return equalArrays("SyVariantConvert::equalArrayVariant", a, b, equalVariant);
}

// Reads one element of a one-dimensional array of any supported type and wraps it in a VARIANT
// that the caller owns. out must be initialised, because it is cleared before anything else.
DWORD SyVariantConvert::SafeArrayGetElement(SAFEARRAY* array, LONG index, VARIANT& out) {
  TraceCtx ctx(__FILE__, "SyVariantConvert::SafeArrayGetElement");
  VariantClear(&out);
  // Negative indexes are refused outright, so an array with a negative lower bound cannot be read
  // at those positions.
  if (array == nullptr || index < 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid array pointer or invalid index");
    return SY_CONV_BAD_ARGUMENT;
  }
  VARTYPE type = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(array, &type))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetVartype");
    return SY_CONV_INTERNAL;
  }
  LONG lower = 0;
  LONG upper = -1;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)) ||
      index < lower || index > upper) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid array pointer or invalid index");
    return SY_CONV_BAD_ARGUMENT;
  }
  // The lock keeps pvData in place while it is read. The result is held in code so that the unlock
  // happens before the return whether or not the copy worked.
  if (FAILED(SafeArrayLock(array))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayLock");
    return SY_CONV_INTERNAL;
  }
  const auto* data = static_cast<const BYTE*>(array->pvData);
  // The offset counts from the lower bound: index 3 in an array that starts at 1, with 4-byte
  // elements, lies at byte 8.
  const DWORD code = ptr2variant(type, data + static_cast<size_t>(index - lower) * array->cbElements, out);
  SafeArrayUnlock(array);
  return code;
}

DWORD SyVariantConvert::ptr2variant(VARTYPE type, const void* data, VARIANT& out) {
  TraceCtx ctx(__FILE__, "SyVariantConvert::ptr2variant");
  if (data == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error: empty source variant array");
    return SY_CONV_BAD_ARGUMENT;
  }
  size_t width = 0;
  switch (type) {
    case VT_I1: case VT_UI1: width = 1; break;
    case VT_I2: case VT_UI2: width = 2; break;
    case VT_I4: case VT_UI4: case VT_R4: width = 4; break;
    case VT_R8: width = 8; break;
    case VT_VARIANT:
      // A deep copy, so out has its own BSTR or array and outlives the source array.
      return SUCCEEDED(VariantCopy(&out, static_cast<const VARIANT*>(data))) ? SY_CONV_OK : SY_CONV_INTERNAL;
    // Refuses element types with no width above, among them VT_BSTR, where copying the bytes would
    // give two owners to one string.
    default: return SY_CONV_WRONG_TYPE;
  }
  // Initialises without clearing, so out must not own anything at this point; SafeArrayGetElement
  // has cleared it.
  VariantInit(&out);
  // The value members of the union start at the same address, so copying width bytes to llVal
  // fills the member that belongs to type.
  std::memcpy(&out.llVal, data, width);
  out.vt = type;
  return SY_CONV_OK;
}

DWORD SyVariantConvert::adjustVariantType(VARIANT& value, LONG typeCode) {
  const VARTYPE vt = numericVariantType(typeCode);
  // Types outside the number table stay as they are and count as success; the conversion that
  // follows judges them.
  if (vt == VT_EMPTY) return SY_CONV_OK;
  // The fixed locale keeps the result independent of the user's regional settings. A value that
  // does not fit, such as 300 for a BYTE, makes the call fail.
  return SUCCEEDED(VariantChangeTypeEx(&value, &value, kEnglishLocale, 0, vt)) ? SY_CONV_OK : SY_CONV_FORMAT;
}

void SyVariantConvert::copyEnumEntryToHost(const SyEnumEntry& entry, ESEnumEntry& host) {
  host.name = taskMemCopy(entry.name);
  host.text = taskMemCopy(entry.text);
  // VariantCopy clears its destination first, so the host's memory must hold a valid empty VARIANT
  // before the copy.
  VariantInit(&host.value);
  // A deep copy: the entry clears its own value, so a shared BSTR would be freed twice.
  if (FAILED(VariantCopy(&host.value, &entry.value.get()))) VariantInit(&host.value);
}
