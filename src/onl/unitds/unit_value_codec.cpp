// The values of a unit's variables in a segment's byte buffer: each at its offset, encoded by
// its type-spec number; multi-byte values in the device's byte order (big-endian when the
// device's order differs from the host's, else little-endian).
#include <algorithm>
#include <cstring>
#include <string>

#include "base/st/stsymtab/st_datetime.h"
#include "base/str/ansi_text.h"
#include "base/st/stsymtab/st_typeword.h"
#include "base/st/symacc/conv/sy_decodehlp.h"
#include "base/st/symacc/conv/sy_variant_convert.h"
#include "co/trace/trace.h"
#include "hostif/context.h"
#include "onl/YDBservice/ydb_contents.h"
#include "onl/unitds/unit_data_helper.h"
#include "platform/combstr.h"
#include "platform/com_ptr.h"
#include "platform/hresult.h"

namespace {

// Converts between the raw bytes of a segment and the VARIANTs of its variables, in both
// directions. The two list methods at the end of the file drive it: each asks the device for its
// byte order first, then walks the segment's variables, looks up an encoding from the value's
// type-spec number, checks bounds and hands over to the decoder or encoder for that form. Reading
// stops at the first variable that fails, while writing traces a value it cannot encode and goes
// on; a variable outside the buffer ends either walk. No state is kept between calls.
constexpr char kCodecSource[] = "onl/unitds/unitdatahelper";
// The header of a STRING's bytes: maximum length, current length.
constexpr DWORD kStringHead = 2;
// What a name decoded without a context reads.
constexpr char kNoContextName[] = "???";
// Cut off object names after a lookup, so callers see the name without it.
constexpr char kToPrefix[] = "_to.";

// How a type-spec number's value lies in the buffer and which VARIANT it reads as.
enum class Form { Unsigned, Signed, Real, LReal, Object, Time, Date, Tod, Dt, Text };
// `width` is also the number of bytes the bounds checks demand and the size of the scratch buffer
// on writing, so it must cover everything the matching decoder or encoder touches.
struct Encoding {
  Form form;
  DWORD width;  // bytes (STRING: the declared size)
  VARTYPE vt;
};

// Goes by the type-spec number of the value, not the one of the variable. For an unlisted number
// it returns false and leaves `out` alone, so callers pass a zeroed Encoding and may then read its
// width as 0.
bool encodingOf(const UnitDsValue& value, Encoding& out) {
  switch (value.typeSpec) {
    case UDS_BOOL:
    case UDS_BYTE:
    case UDS_USINT: out = {Form::Unsigned, 1, VT_UI1}; return true;
    case UDS_SINT: out = {Form::Signed, 1, VT_I1}; return true;
    case UDS_WORD:
    case UDS_UINT: out = {Form::Unsigned, 2, VT_UI2}; return true;
    case UDS_INT: out = {Form::Signed, 2, VT_I2}; return true;
    case UDS_DWORD:
    case UDS_UDINT:
    case UDS_TASK_ID: out = {Form::Unsigned, 4, VT_UI4}; return true;
    case UDS_DINT:
    case UDS_MEMADR:
    case UDS_ALARM_ID: out = {Form::Signed, 4, VT_I4}; return true;
    case UDS_REAL: out = {Form::Real, 4, VT_R4}; return true;
    case UDS_LREAL: out = {Form::LReal, 8, VT_R8}; return true;
    case UDS_ANYOBJECT: out = {Form::Object, 4, VT_BSTR}; return true;
    case UDS_TIME: out = {Form::Time, 4, VT_BSTR}; return true;
    case UDS_DATE: out = {Form::Date, 4, VT_BSTR}; return true;
    case UDS_TOD: out = {Form::Tod, 4, VT_BSTR}; return true;
    case UDS_DT: out = {Form::Dt, 8, VT_BSTR}; return true;
    case UDS_STRING: out = {Form::Text, value.stringSize, VT_BSTR}; return true;
    default: return false;
  }
}

// A value of `width` bytes at p in the buffer's order.
ULONGLONG getRaw(const BYTE* p, DWORD width, bool swap) {
  // Built by significance, not by copying, so the host's own order plays no part. Bytes 12 34
  // (hex) give 0x3412 without swap and 0x1234 with it. `width` may not exceed 8, or the shift
  // would leave the 64 bits.
  ULONGLONG v = 0;
  for (DWORD i = 0; i < width; ++i) v |= static_cast<ULONGLONG>(p[swap ? width - 1 - i : i]) << (8 * i);
  return v;
}
// Mirror of getRaw; bits of `v` above `width` bytes are dropped.
void putRaw(BYTE* p, ULONGLONG v, DWORD width, bool swap) {
  for (DWORD i = 0; i < width; ++i) p[swap ? width - 1 - i : i] = static_cast<BYTE>(v >> (8 * i));
}

// Whether `size` bytes at `offset` lie inside a buffer of `length` bytes.
bool inside(LONG offset, ULONGLONG size, ULONGLONG length) {
  // The sign is tested first because a negative offset would turn into a huge number in the cast.
  // The sum is formed in 64 bits, so a large LONG offset plus a DWORD size cannot wrap. With
  // length 10, offset 6 and size 4 fit (10 <= 10), offset 7 does not.
  return offset >= 0 && static_cast<ULONGLONG>(offset) + size <= length;
}

// Hands the new string over to `v` without releasing what `v` held, so the caller must have
// cleared it before.
void setText(VARIANT& v, const String& text) {
  v.vt = VT_BSTR;
  v.bstrVal = CComBSTR(text.chars()).Detach();
}

// The value's text; false when the VARIANT has none.
bool textOf(const VARIANT& v, String& out) {
  // The conversion goes to a separate VARIANT, so the caller's value keeps its type; that copy
  // owns a string and has to be cleared after use.
  VARIANT text;
  VariantInit(&text);
  if (FAILED(VariantChangeType(&text, &v, 0, VT_BSTR))) return false;
  out = toAnsi(text.bstrVal).c_str();
  VariantClear(&text);
  return true;
}

// ---- reading ----

WORD readObjectName(const BYTE* p, bool swap, IUnknown* context, IUnknown* device, VARIANT& out) {
  // Names can only be looked up with a context; without one the read still succeeds, with a
  // placeholder text.
  if (context == nullptr) {
    setText(out, String(kNoContextName));
    return 0;
  }
  SyTOAddress address;
  // Two separate 16-bit numbers, each swapped within its own two bytes; swapping all four at once
  // would exchange device and object.
  address.device = static_cast<USHORT>(getRaw(p, 2, swap));
  address.object = static_cast<USHORT>(getRaw(p + 2, 2, swap));
  String name;
  if (const DWORD code = CSyDecodeHelper::getTOName(address, name, device, context))
    return static_cast<WORD>(code & 0xFFFF);
  if (std::strncmp(name.chars(), kToPrefix, sizeof kToPrefix - 1) == 0)
    name = String(name.chars() + sizeof kToPrefix - 1);
  setText(out, name);
  return 0;
}

WORD readValue(const Encoding& e, const BYTE* p, bool swap, IUnknown* context, IUnknown* device, VARIANT& out) {
  // Capped at 8 because a STRING's width is its declared size and may be far larger. For a STRING,
  // an object or a DT this number goes unused; they read from `p` themselves.
  const ULONGLONG raw = getRaw(p, std::min<DWORD>(e.width, 8), swap && e.form != Form::Text);
  String text;
  switch (e.form) {
    case Form::Unsigned:
      out.vt = e.vt;
      if (e.width == 1) out.bVal = static_cast<BYTE>(raw);
      if (e.width == 2) out.uiVal = static_cast<USHORT>(raw);
      if (e.width == 4) out.ulVal = static_cast<ULONG>(raw);
      return 0;
    case Form::Signed:
      out.vt = e.vt;
      // The cast to the unsigned type of the same width keeps just the value's own bits, and the
      // signed cast then restores the sign: byte 0xFF becomes -1.
      if (e.width == 1) out.cVal = static_cast<CHAR>(static_cast<BYTE>(raw));
      if (e.width == 2) out.iVal = static_cast<SHORT>(static_cast<USHORT>(raw));
      if (e.width == 4) out.lVal = static_cast<LONG>(static_cast<ULONG>(raw));
      return 0;
    case Form::Real: {
      // The bits are copied, not converted: a numeric cast would turn the pattern into a different
      // number.
      const auto bits = static_cast<uint32_t>(raw);
      out.vt = VT_R4;
      std::memcpy(&out.fltVal, &bits, sizeof bits);
      return 0;
    }
    case Form::LReal:
      out.vt = VT_R8;
      std::memcpy(&out.dblVal, &raw, sizeof raw);
      return 0;
    case Form::Object: return readObjectName(p, swap, context, device, out);
    case Form::Time: formatTimeLiteral(static_cast<DWORD>(raw), text); break;
    case Form::Date: formatDateLiteral(static_cast<DWORD>(raw), text); break;
    case Form::Tod: formatTodLiteral(static_cast<DWORD>(raw), text); break;
    case Form::Dt:
      // A DT is two 4-byte numbers, each in the device's order, in the sequence encodeLiteral
      // writes them: time, then day.
      formatDtLiteral(static_cast<DWORD>(getRaw(p, 4, swap)), static_cast<DWORD>(getRaw(p + 4, 4, swap)), text);
      break;
    case Form::Text: {
      const DWORD room = e.width >= kStringHead ? e.width - kStringHead : 0;
      // The current length comes from the device and is not relied on: with a declared size of 12
      // there is room for 10 characters, so a length byte of 200 still yields 10. The text also
      // ends at the first zero byte, since it is passed on as a C string.
      const DWORD length = std::min<DWORD>(p[1], room);
      text = std::string(reinterpret_cast<const char*>(p + kStringHead), length).c_str();
      break;
    }
  }
  setText(out, text);
  return 0;
}

// ---- writing ----

WORD numberOf(const VARIANT& in, VARTYPE vt, VARIANT& out) {
  // VariantChangeType also fails when the number does not fit the target, so 300 for a one-byte
  // unsigned type gives kUdsWrongType and is not cut down to 44.
  VariantInit(&out);
  return FAILED(VariantChangeType(&out, &in, 0, vt)) ? kUdsWrongType : 0;
}

WORD encodeNumber(const Encoding& e, const VARIANT& in, BYTE* p, bool swap) {
  VARIANT n;
  if (const WORD code = numberOf(in, e.vt, n)) return code;
  ULONGLONG raw = 0;
  switch (e.vt) {
    case VT_UI1: raw = n.bVal; break;
    // Signed values pass through the unsigned type of their width, so `raw` holds just their own
    // bits with no sign extension.
    case VT_I1: raw = static_cast<BYTE>(n.cVal); break;
    case VT_UI2: raw = n.uiVal; break;
    case VT_I2: raw = static_cast<USHORT>(n.iVal); break;
    case VT_UI4: raw = n.ulVal; break;
    case VT_I4: raw = static_cast<ULONG>(n.lVal); break;
    case VT_R4: {
      uint32_t bits = 0;
      std::memcpy(&bits, &n.fltVal, sizeof bits);
      raw = bits;
      break;
    }
    default: std::memcpy(&raw, &n.dblVal, sizeof raw); break;
  }
  putRaw(p, raw, e.width, swap);
  return 0;
}

WORD encodeObject(const VARIANT& in, BYTE* p, bool swap, IUnknown* context, IUnknown* device) {
  SyTOAddress address;
  // Without a context the value is not looked at, and the default-constructed address is written.
  if (context != nullptr) {
    String name;
    if (!textOf(in, name)) return kUdsWrongType;
    if (const DWORD code = CSyDecodeHelper::getTOAddress(name, address, device, context))
      return static_cast<WORD>(code & 0xFFFF);
  }
  putRaw(p, address.device, 2, swap);
  putRaw(p + 2, address.object, 2, swap);
  return 0;
}

WORD encodeLiteral(const Encoding& e, const VARIANT& in, BYTE* p, bool swap) {
  String text;
  if (!textOf(in, text)) return kUdsSyntax;
  DWORD number = 0;
  StDtValue dt;
  switch (e.form) {
    case Form::Time: {
      const int parsed = parseTimeLiteral(text, number);
      // A time literal whose fraction had to be dropped is still accepted; the other parse results
      // are refused.
      if (parsed != ST_TIME_OK && parsed != ST_TIME_FRACTION_DROPPED) return kUdsSyntax;
      break;
    }
    case Form::Date:
      if (!parseDateLiteral(text, number)) return kUdsSyntax;
      break;
    case Form::Tod:
      if (!parseTodLiteral(text, number)) return kUdsSyntax;
      break;
    default:
      if (!parseDtLiteral(text, dt)) return kUdsSyntax;
      // Two numbers fill the 8 bytes, so this case returns here and skips the single 4-byte write
      // below.
      putRaw(p, dt.time, 4, swap);
      putRaw(p + 4, dt.day, 4, swap);
      return 0;
  }
  putRaw(p, number, 4, swap);
  return 0;
}

WORD encodeString(const Encoding& e, const VARIANT& in, BYTE* p) {
  String text;
  // The length is taken after this decoding, because the decoded text is what goes into the
  // buffer.
  if (!textOf(in, text) || !SyVariantConvert::decodeNormalizedStringVal(text)) return kUdsSyntax;
  const DWORD room = e.width >= kStringHead ? e.width - kStringHead : 0;
  const auto length = static_cast<DWORD>(text.length());
  // Too long a text is refused, not cut. With a declared size of 12, 11 characters fail, while
  // "hello" gives the header bytes 10 and 5 followed by its characters.
  if (length > room) return kUdsStringTooLong;
  p[0] = static_cast<BYTE>(room);
  p[1] = static_cast<BYTE>(length);
  std::memcpy(p + kStringHead, text.chars(), length);
  return 0;
}

WORD encodeValue(const Encoding& e, const VARIANT& in, BYTE* p, bool swap, IUnknown* context, IUnknown* device) {
  switch (e.form) {
    case Form::Object: return encodeObject(in, p, swap, context, device);
    case Form::Time:
    case Form::Date:
    case Form::Tod:
    case Form::Dt: return encodeLiteral(e, in, p, swap);
    case Form::Text: return encodeString(e, in, p);
    default: return encodeNumber(e, in, p, swap);
  }
}

// The bytes a variable takes on writing: its type's size, a STRING's declared size.
ULONGLONG writeSize(const UnitDsVariable& variable) {
  if (variable.value.typeSpec == UDS_STRING) return variable.value.stringSize;
  const StTypeSpec word = McConvert::mapTypeSpec(variable.typeSpec);
  // A negative size is raised to 0 first; cast to unsigned it would become enormous and fail each
  // bounds check.
  return static_cast<ULONGLONG>(std::max<LONG>(getStdTypeSize(basicTypeCode(word)), 0));
}

}  // namespace

// Only S_OK counts as an answer. A missing transport, another result or an exception gives
// kUdsInternal with `swap` false, and callers must then give up, as the order is unknown.
WORD CUnitDataHelper::mustSwap(IUnknown* host, bool& swap) {
  TraceCtx ctx(kCodecSource, "CUnitDataHelper::mustSwap");
  swap = false;
  YDB_Contents ydb(host);
  DWORD order = 0;
  HRESULT hr = E_FAIL;
  try {
    hr = ydb.transport() != nullptr ? static_cast<HRESULT>(ydb.transport()->GetRemoteEndian(&order)) : E_FAIL;
  } catch (...) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exeption calling ydb.m_pYDBrwServices->GetRemoteEndian(&bEndian)");
    return kUdsInternal;
  }
  if (hr != S_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling ydb.m_pYDBrwServices->GetRemoteEndian(&bEndian) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
    return kUdsInternal;
  }
  swap = order != 0;
  return 0;
}

WORD CUnitDataHelper::readBufferToVarList(IUnknown* host, UnitDsSegment& segment, const std::vector<BYTE>& buffer,
                                          IUnknown* context, IUnknown* device) {
  TraceCtx ctx(kCodecSource, "CUnitDataHelper::readBufferToVarList");
  bool swap = false;
  if (const WORD code = mustSwap(host, swap)) return code;
  // A segment known before the read may claim more bytes than the data set brought.
  const ULONGLONG length = std::min<ULONGLONG>(segment.dataLength, buffer.size());
  for (UnitDsVariable& variable : segment.variables) {
    Encoding e{};
    // The check below takes the larger of the variable's size and the encoding's width: a size of
    // 2 with a 4-byte encoding at offset 6 needs 10 bytes and fails in a buffer of 8.
    const bool known = encodingOf(variable.value, e);
    // The bytes the decoding reads must lie inside as well as the variable's own.
    if (!inside(variable.offset, std::max<ULONGLONG>(variable.size, known ? e.width : 0), length)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "buffer overflow");
      return kUdsBufferOverflow;
    }
    VARIANT& value = variable.value.value.get();
    // Done after the bounds check, so an overflow leaves the old value in place, but before the
    // type checks, so a variable of unknown type ends up empty. Variables read earlier keep their
    // new values.
    VariantClear(&value);
    if (!known) return kUdsWrongType;
    // The decoder reads the length from the second header byte, so a STRING must declare at least
    // both header bytes.
    if (e.form == Form::Text && e.width < kStringHead) return kUdsWrongType;
    if (const WORD code = readValue(e, buffer.data() + variable.offset, swap, context, device, value)) return code;
  }
  return 0;
}

WORD CUnitDataHelper::writeVarListToBuffer(IUnknown* host, const UnitDsSegment& segment, std::vector<BYTE>& buffer,
                                           IUnknown* context, IUnknown* device) {
  TraceCtx ctx(kCodecSource, "CUnitDataHelper::writeVarListToBuffer");
  bool swap = false;
  if (const WORD code = mustSwap(host, swap)) return code;
  // The smaller of the two bounds the writes: with a dataLength of 100 and a buffer of 60 bytes,
  // the limit is 60.
  const ULONGLONG length = std::min<ULONGLONG>(segment.dataLength, buffer.size());
  for (const UnitDsVariable& variable : segment.variables) {
    // Skipped ahead of the bounds check, so a variable not meant for writing may lie outside the
    // buffer without failing the call.
    if (!variable.write) continue;
    Encoding e{};
    const bool known = encodingOf(variable.value, e);
    if (!inside(variable.offset, std::max<ULONGLONG>(writeSize(variable), known ? e.width : 0), length)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "buffer overflow");
      return kUdsBufferOverflow;
    }
    const VARIANT& value = variable.value.value.get();
    // An empty value leaves the buffer's bytes as they are, though its position has already been
    // checked.
    if (value.vt == VT_EMPTY) continue;
    BYTE* at = buffer.data() + variable.offset;
    WORD code = known ? 0 : kUdsWrongType;
    if (code == 0) {
      // The scratch bytes start as zeros and are copied over in full, so the unused tail of a
      // short STRING is written as zeros and leaves no remains of a longer one.
      std::vector<BYTE> bytes(e.width);
      code = encodeValue(e, value, bytes.data(), swap, context, device);
      if (code == 0) std::copy(bytes.begin(), bytes.end(), at);
    }
    if (code != 0)
      traceAt(ctx, TRACE_WARNING, __LINE__, "error writeToBinaryBuffer for variable %s - value zeroed",
              variable.name.chars());
  }
  return 0;
}
