// SyVariantConvert: the static conversions between the constant values of the symbol tables
// (standard, structure and string values) and what the host sees: VARIANTs, SAFEARRAYs of
// VARIANTs and display texts. Also the literal check of TIME, DATE, TIME_OF_DAY and
// DATE_AND_TIME texts, the normalised form of string values and the comparison of VARIANTs.
//
// Results are short codes (SyConvCode); callers add the component bits. The decode arguments
// (strict flag, the object and the project as decode contexts) go to CSyDecodeHelper: unless
// strict, a decoder result whose low 16 bits are 25 counts as success; a decoder failure is
// an error only when the object is given, else the conversion goes on with what was decoded.
// No operation throws; a VARIANT an operation made is cleared again when it fails.
//
// Thread rules: no state; callable from any thread.
#pragma once

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/str/string.h"
#include "platform/safearray.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

struct SyEnumEntry;
struct ESEnumEntry;

enum SyConvCode : DWORD {
  SY_CONV_OK = 0,
  SY_CONV_NOT_SUPPORTED = 9,   // type or constant class not handled
  SY_CONV_WRONG_TYPE = 10,     // wrong VARIANT or literal type
  SY_CONV_SYNTAX = 11,         // syntax error of a literal
  SY_CONV_BAD_ARGUMENT = 12,   // invalid structure or array argument
  SY_CONV_NO_TEXT = 27,        // the value cannot be written as text
  SY_CONV_FORMAT = 29,         // VARIANT format error
  SY_CONV_NOT_PARSED = 38,     // a literal that cannot be parsed or assigned
  SY_CONV_STRING_BOUNDS = 55,  // a string too long or not accepted
  SY_CONV_TIME_NOT_SET = 142,  // a time value that cannot be set
  SY_CONV_INTERNAL = 0xFFFF,
};

class SyVariantConvert {
 public:
  // Decoded strings reach at most this length minus one.
  static constexpr int kMaxStringLength = 255;

  // Value to VARIANT; the normalised text for string values.
  static DWORD constVal2Variant(VARIANT& out, bool strict, const StConstantVal* value, IUnknown* object = nullptr,
                                IUnknown* project = nullptr);
  // The raw form: value classes without decoding, string texts unchanged.
  static DWORD constVal2Variant(VARIANT& out, const StConstantVal* value);
  static DWORD stdVal2Variant(VARIANT& out, bool strict, const StStdConstantVal& value, IUnknown* object,
                              IUnknown* project);
  static DWORD stdVal2VariantRaw(VARIANT& out, const StStdConstantVal& value);
  // Whether stdVal2Variant decodes a value of the elementary type through the host's context
  // (object, alarm and task names); other types convert without it.
  static bool decodesThroughHost(LONG stdType);
  static DWORD structVal2Variant(VARIANT& out, bool strict, const StConstantVal& value, IUnknown* object,
                                 IUnknown* project, bool raw);
  static DWORD stringVal2Variant(VARIANT& out, const String& text);

  // VARIANT to value: the strict form needs the VARIANT type of the table.
  static DWORD variant2ConstVal(const VARIANT& source, bool strict, StConstantVal* dest, IUnknown* object = nullptr,
                                IUnknown* project = nullptr);
  // The tolerant form for values typed by users: other numeric VARIANTs are changed to the
  // needed type, texts are read as literals.
  static DWORD variant2ConstValEx(const VARIANT& source, bool strict, StConstantVal* dest, IUnknown* object = nullptr,
                                  IUnknown* project = nullptr);
  // Either of the two forms above, by `tolerant`.
  static DWORD variant2AnyVal(const VARIANT& source, bool strict, StConstantVal* dest, IUnknown* object,
                              IUnknown* project, bool tolerant);
  static DWORD variant2StdVal(const VARIANT& source, bool strict, StStdConstantVal& dest, IUnknown* object,
                              IUnknown* project);
  static DWORD variant2StdValEx(const VARIANT& source, bool strict, StStdConstantVal& dest, IUnknown* object,
                                IUnknown* project);
  static DWORD variant2StructVal(const VARIANT& source, bool strict, StConstantVal& dest, IUnknown* object,
                                 IUnknown* project, bool tolerant);
  static DWORD variant2StringVal(const VARIANT& source, StStringConstantVal& dest);

  // New values whose types follow the VARIANT types; null for types without a value type.
  static StConstantValPtr createConstValFromVariant(const VARIANT& source);
  static StConstantValPtr createStdValFromVariant(const VARIANT& source);
  static StConstantValPtr createStructValFromVariant(const VARIANT& source);

  // Text forms: "(INT)5", "{(INT)1, (INT)2}", "(STRING)abc" with type; without, the bare values.
  static DWORD constVal2Variant(String& out, const StConstantVal* value, bool withType, IUnknown* object = nullptr,
                                IUnknown* project = nullptr);
  static DWORD stdVal2String(String& out, const StStdConstantVal& value, bool withType, IUnknown* object,
                             IUnknown* project);
  static DWORD structVal2String(String& out, const StConstantVal& value, bool withType, IUnknown* object,
                                IUnknown* project);
  static DWORD stringVal2String(String& out, const StConstantVal& value, bool withType);
  static DWORD String2ConstVal(const String& text, StConstantVal* dest, IUnknown* object = nullptr,
                               IUnknown* project = nullptr);
  static DWORD string2StdVal(const String& text, StStdConstantVal& dest, IUnknown* object, IUnknown* project);
  static DWORD string2StructVal(const String& text, StConstantVal& dest, IUnknown* object, IUnknown* project);
  // The next element text at brace depth 0 from pos; pos becomes -1 at the end of the text.
  static bool getNextStructVal(const String& text, String& element, int& pos, bool& nested);

  // 0, or 11 when the text's first token is no literal of the TIME, DATE, TOD or DT code.
  static DWORD checkSyntax(LONG typeCode, const String& text);
  // The text itself when it needs no quoting, else one quoted literal with $-escapes.
  static String normalizeStringVal(const char* text);
  // Reads a normalised text back (plain or one quoted literal); false for anything else.
  static bool decodeNormalizedStringVal(String& text);

  static bool equalVariantType(const VARIANT& a, const VARIANT& b);
  static bool equalVariant(const VARIANT& a, const VARIANT& b);
  static bool equalArrayVariantType(const VARIANT& a, const VARIANT& b);
  static bool equalArrayVariant(const VARIANT& a, const VARIANT& b);
  // Element index of a one-dimensional array as a VARIANT of the element type.
  static DWORD SafeArrayGetElement(SAFEARRAY* array, LONG index, VARIANT& out);
  static DWORD ptr2variant(VARTYPE type, const void* data, VARIANT& out);
  // Changes a numeric VARIANT to the VARIANT type of the type code; 29 when it cannot.
  static DWORD adjustVariantType(VARIANT& value, LONG typeCode);

  // Fills the host record of an enumeration entry: fresh task-memory copies of name and text
  // (null when a copy cannot be had) and a copy of the value, so that the record owns all
  // three whatever the entry holds. The record's earlier contents are overwritten, not freed.
  static void copyEnumEntryToHost(const SyEnumEntry& entry, ESEnumEntry& host);
};
