/*
 * Converts between a flat list of items with offsets and a COM VARIANT, with a typed constant
 * giving the layout. makeAddressList flattens the constant into items, variantFromValueList
 * consumes such a list through one shared iterator, and valueListFromVariant builds a list from a
 * VARIANT. The three walk structures depth-first and must agree on the number and order of items
 * per part, or the reader would drift onto the next part's items. The object and project pointers
 * used for name lookup reach the outermost value only; elements of a structure are converted
 * without them.
 */
#include "base/st/symacc/cbjobs/sy_value_list_helper.h"

#include <algorithm>
#include <string>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_datetime.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typeword.h"
#include "base/st/symacc/conv/sy_decodehlp.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "base/st/symacc/conv/sy_var_scanner.h"
#include "base/st/symacc/conv/sy_variant_convert.h"
#include "co/trace/trace.h"
#include "platform/safearray.h"
#include "platform/text.h"

namespace {

using Items = MCVarVariantList;
using ItemIt = MCVarVariantList::const_iterator;

constexpr DWORD kWrongType = SY_CONV_WRONG_TYPE;
constexpr DWORD kSyntax = SY_CONV_SYNTAX;
constexpr DWORD kInternal = SY_CONV_INTERNAL;
// A decoder result that a non-strict conversion accepts.
constexpr DWORD kDecodeNotConsistent = 25;
// A name decoder's result that still gave an address.
constexpr DWORD kDecodeAddressKept = 44;
// Offsets of the parts of a system address and of a DT value.
constexpr DWORD kObjectPartOffset = 2;
constexpr DWORD kWordPartOffset = 4;
constexpr DWORD kDayOffset = 4;
// The counted string: length at byte 1, characters from byte 2.
constexpr size_t kLengthByte = 1;
constexpr size_t kFirstChar = 2;

// How many items an elementary part of the type has.
int itemsOfType(LONG type) {
  // Must match appendStdItems, because stdFromItems uses this count to step over a part that has
  // no value.
  if (type == ST_ANYOBJECT) return 3;
  return type == ST_DT ? 2 : 1;
}

DWORD offsetOf(const StConstantVal& value) { return static_cast<DWORD>(value.getAddress()); }

// Decides whether a decoder's code ends the conversion. Without an object none does, and the
// caller goes on with what the decoder left. Only the low 16 bits are compared with the tolerated
// result, so 0x80040019 passes when forgiving is set and strict is not: its low word 0x19 is 25.
bool decodeFailed(DWORD code, bool strict, IUnknown* object, bool forgiving) {
  const bool forgiven = forgiving && !strict && (code & 0xFFFF) == kDecodeNotConsistent;
  return code != 0 && !forgiven && object != nullptr;
}

// Converts to the ANSI code page in two calls, the first of which only asks for the size.
// SysStringLen gives 0 for a null BSTR, so null and empty text both leave early.
String textOfBstr(BSTR text) {
  const int length = static_cast<int>(SysStringLen(text));
  if (length == 0) return String();
  const int n = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, length, bytes.data(), n, nullptr, nullptr);
  // Built from a C string, so the text ends at the first embedded null character.
  return String(bytes.c_str());
}

// ---- layout

void appendStdItems(const StStdConstantVal& value, Items& items) {
  const DWORD o = offsetOf(value);
  // The order and offsets set here are what the readers and writers below rely on. At offset 10,
  // an ST_ANYOBJECT gives items at 10, 12 and 14, and a DT gives items at 10 and 14.
  switch (value.getStdType()) {
    case ST_ANYOBJECT:
      items.emplace_back(MCVarVariant::kUInt, o);
      items.emplace_back(MCVarVariant::kUInt, o + kObjectPartOffset);
      items.emplace_back(MCVarVariant::kUDInt, o + kWordPartOffset);
      return;
    case ST_DT:
      items.emplace_back(MCVarVariant::kUDInt, o);
      items.emplace_back(MCVarVariant::kUDInt, o + kDayOffset);
      return;
    case ST_TIME:
    case ST_DATE:
    case ST_TOD:
    case ST_STRUCT_TASK_ID:
      items.emplace_back(MCVarVariant::kUDInt, o);
      return;
    // Signed, unlike the task id above; idToItem makes the same distinction when it writes.
    case ST_STRUCT_ALARM_ID:
      items.emplace_back(MCVarVariant::kDInt, o);
      return;
    default:
      items.emplace_back(stdTypeToValClass(value.getStdType()), o);
      return;
  }
}

// Sized by the length the constant allows. stringToItem checks its text against the same number
// before it writes into the buffer.
MCVarVariant stringItem(const StConstantVal& value) {
  return MCVarVariant::makeString(offsetOf(value), static_cast<DWORD>(value.getStringLength()));
}

// ---- items to VARIANT

struct ReadArgs {
  // Held by reference, so a ReadArgs must not outlive the list. The helpers need the list beside
  // the iterator to test for its end.
  const Items& items;
  bool strict;
  IUnknown* object;
  IUnknown* project;
};

DWORD setText(VARIANT& out, const String& text) { return SyVariantConvert::stringVal2Variant(out, text); }

// Reads the three items of an address and looks up its name. The end is tested before each read,
// because the caller has only made sure of the first item.
DWORD objectFromItems(TraceCtx& ctx, const ReadArgs& args, ItemIt& it, VARIANT& out) {
  SyTOAddress address;
  for (int part = 0; part < 3; ++part, ++it) {
    if (it == args.items.end()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "iterator error");
      return kInternal;
    }
    const DWORD word = it->getUDInt();
    // The first two parts are 16 bits wide, so the upper half of the word is dropped for them; the
    // third keeps its 32 bits.
    if (part == 0) address.device = static_cast<USHORT>(word);
    if (part == 1) address.object = static_cast<USHORT>(word);
    if (part == 2) address.word = word;
  }
  String name;
  const DWORD code = CSyDecodeHelper::getTOName(address, name, args.object, args.project);
  if (decodeFailed(code, args.strict, args.object, true)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error CSyDecodeHelper::getTOName 0x%08X", code);
    return code;
  }
  return setText(out, name);
}

// The first item is read without an end test, as variantFromValueList has already made sure that
// there is one. Only a DT takes a second item, and that one is tested here.
DWORD dateTimeFromItems(TraceCtx& ctx, LONG type, const Items& items, ItemIt& it, VARIANT& out) {
  const DWORD word = (it++)->getUDInt();
  String text;
  switch (type) {
    case ST_TIME: formatTimeLiteral(word, text); break;
    case ST_DATE: formatDateLiteral(word, text); break;
    case ST_TOD: formatTodLiteral(word, text); break;
    default:
      if (it == items.end()) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "iterator error");
        return kInternal;
      }
      // The time word comes first and the day word second, the same order in which dateTimeToItems
      // writes them.
      formatDtLiteral(word, (it++)->getUDInt(), text);
      break;
  }
  return setText(out, text);
}

// No decoder result is tolerated here, even in a non-strict call: with an object given, a nonzero
// code ends the conversion.
DWORD idFromItem(TraceCtx& ctx, const ReadArgs& args, LONG type, ItemIt& it, VARIANT& out) {
  const DWORD id = (it++)->getUDInt();
  String name;
  const bool alarm = type == ST_STRUCT_ALARM_ID;
  const DWORD code = alarm ? CSyDecodeHelper::getAlarmName(id, name, args.object, args.project)
                           : CSyDecodeHelper::getTaskName(id, name, args.object, args.project);
  if (decodeFailed(code, args.strict, args.object, false)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, alarm ? "error getAlarmName 0x%08X" : "error getTaskName 0x%08X", code);
    return code;
  }
  return setText(out, name);
}

// Converts one elementary part and moves the iterator past its items. Only the first item's state
// decides whether the part has a value; without one, out stays as the caller set it and the result
// is still 0.
DWORD stdFromItems(const ReadArgs& args, const StConstantVal& value, ItemIt& it, VARIANT& out) {
  TraceCtx ctx(__FILE__, "CSyValueListHelper::variantFromValueList");
  const auto* elementary = dynamic_cast<const StStdConstantVal*>(&value);
  if (elementary == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error dynamic_cast<StStdConstantVal*>");
    return kInternal;
  }
  const LONG type = elementary->getStdType();
  if (!it->isGood()) {
    // All items of the part go: the next part must not read the rest of this one.
    for (int left = itemsOfType(type); left > 0 && it != args.items.end(); --left) ++it;
    return 0;
  }
  switch (type) {
    case ST_ANYOBJECT: return objectFromItems(ctx, args, it, out);
    case ST_TIME: case ST_DATE: case ST_TOD: case ST_DT: return dateTimeFromItems(ctx, type, args.items, it, out);
    case ST_STRUCT_ALARM_ID: case ST_STRUCT_TASK_ID: return idFromItem(ctx, args, type, it, out);
    default:
      if (!(it++)->valueToCOMVariant(out)) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error valueToCOMVariant");
        return kWrongType;
      }
      return 0;
  }
}

// Reads a counted string. The iterator moves on before any test, so an item without a value is
// consumed too and leaves out untouched.
DWORD stringFromItem(ItemIt& it, VARIANT& out) {
  const MCVarVariant& item = *it++;
  if (!item.isGood()) return 0;
  if (item.getTypeCode() != MCVarVariant::kString) {
    TraceCtx ctx(__FILE__, "CSyValueListHelper::variantFromValueList");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error valueToCOMVariant");
    return kWrongType;
  }
  const std::vector<BYTE>& buffer = item.buffer();
  // The size test covers buffers too short to have a length byte. With a length of 10 the buffer
  // must hold 12 bytes; if it holds only 8, the check below sets the length to 0 instead of
  // reading past the end.
  size_t length = buffer.size() > kLengthByte ? buffer[kLengthByte] : 0;
  // A length the buffer cannot hold reads as an empty string.
  if (item.getBufferSize() < length + kFirstChar || buffer.size() < length + kFirstChar) length = 0;
  const std::string text =
      length == 0 ? std::string() : std::string(reinterpret_cast<const char*>(buffer.data()) + kFirstChar, length);
  return setText(out, SyVariantConvert::normalizeStringVal(text.c_str()));
}

// ---- VARIANT to items

DWORD dateTimeToItems(TraceCtx& ctx, LONG type, DWORD o, const VARIANT& source, Items& items) {
  if (source.vt != VT_BSTR) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "type mismatch in source variant (BSTR expected)");
    return kWrongType;
  }
  const String text = textOfBstr(source.bstrVal);
  if (SyVariantConvert::checkSyntax(type, text) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid time syntax: %s", text.chars());
    return kSyntax;
  }
  // The single-word types use only dt.time, whichever of them is parsed; the DT parser gets the
  // whole structure because it needs the day as well.
  StDtValue dt;
  bool parsed = false;
  const char* failure = "error dt conversion %s";
  switch (type) {
    case ST_TIME: {
      const int result = parseTimeLiteral(text, dt.time);
      // A literal that loses a fraction still counts as parsed, so it is written and not reported
      // as a syntax error.
      parsed = result == ST_TIME_OK || result == ST_TIME_FRACTION_DROPPED;
      failure = "error time conversion %s";
      break;
    }
    case ST_DATE: parsed = parseDateLiteral(text, dt.time); failure = "error date conversion %s"; break;
    case ST_TOD: parsed = parseTodLiteral(text, dt.time); failure = "error tod conversion %s"; break;
    default: parsed = parseDtLiteral(text, dt); break;
  }
  if (!parsed) {
    traceAt(ctx, TRACE_ERROR, __LINE__, failure, text.chars());
    return kSyntax;
  }
  // Nothing has been appended up to here, so a text that fails leaves the list unchanged. Only vt
  // and the matching member are set, which is enough for a VT_UI4, as it owns no memory.
  VARIANT word;
  word.vt = VT_UI4;
  word.ulVal = dt.time;
  items.emplace_back(MCVarVariant::kUDInt, o);
  items.back().valueFromCOMVariant(word);
  // A DT needs a second item four bytes further on; the other types are complete with one.
  if (type != ST_DT) return 0;
  word.ulVal = dt.day;
  items.emplace_back(MCVarVariant::kUDInt, o + kDayOffset);
  items.back().valueFromCOMVariant(word);
  return 0;
}

// The reverse of objectFromItems: decodes the text into an address and appends its parts in the
// order and at the offsets of appendStdItems.
DWORD objectToItems(TraceCtx& ctx, const VARIANT& source, DWORD o, bool strict, IUnknown* object, IUnknown* project,
                    Items& items) {
  if (source.vt != VT_BSTR) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid variant type for to ref (BSTR expected)");
    return kWrongType;
  }
  SyTOAddress address;
  const DWORD code = CSyDecodeHelper::getTOAddress(textOfBstr(source.bstrVal), address, object, project);
  // kDecodeAddressKept passes even in a strict call, since an address was still found. Other
  // failures are returned as kInternal, and the decoder's own code appears only in the trace.
  if ((code & 0xFFFF) != kDecodeAddressKept && decodeFailed(code, strict, object, true)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getTOAddress 0x%08X", code);
    return kInternal;
  }
  VARIANT part;
  part.vt = VT_UI2;
  part.uiVal = address.device;
  items.emplace_back(MCVarVariant::kUInt, o);
  items.back().valueFromCOMVariant(part);
  part.uiVal = address.object;
  items.emplace_back(MCVarVariant::kUInt, o + kObjectPartOffset);
  items.back().valueFromCOMVariant(part);
  // The union members share their storage, so the type has to change together with the member
  // before the 32-bit part is written.
  part.vt = VT_UI4;
  part.ulVal = address.word;
  items.emplace_back(MCVarVariant::kUDInt, o + kWordPartOffset);
  items.back().valueFromCOMVariant(part);
  return 0;
}

DWORD idToItem(TraceCtx& ctx, LONG type, const VARIANT& source, DWORD o, IUnknown* object, IUnknown* project,
               Items& items) {
  if (source.vt != VT_BSTR) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid VariantType %d (BSTR expected)", static_cast<int>(source.vt));
    return kWrongType;
  }
  const String name = textOfBstr(source.bstrVal);
  const bool alarm = type == ST_STRUCT_ALARM_ID;
  // Without an object a failed lookup is no error, and this starting id then goes into the item
  // unless the decoder has changed it.
  DWORD id = alarm ? 0 : CSyDecodeHelper::kNoTask;
  const DWORD code = alarm ? CSyDecodeHelper::getAlarmID(name, id, object, project)
                           : CSyDecodeHelper::getTaskID(name, id, object, project);
  if (code != 0 && object != nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, alarm ? "error getAlarmID 0x%08X" : "error getTaskID 0x%08X", code);
    return code;
  }
  // An alarm id is signed on the device, a task id is not.
  VARIANT word;
  if (alarm) {
    word.vt = VT_I4;
    word.lVal = static_cast<LONG>(id);
  } else {
    word.vt = VT_UI4;
    word.ulVal = id;
  }
  items.emplace_back(alarm ? MCVarVariant::kDInt : MCVarVariant::kUDInt, o);
  items.back().valueFromCOMVariant(word);
  return 0;
}

// Sorts an elementary value by type. Times, addresses and ids must arrive as text; the remaining
// types must arrive with the item's own VARIANT type. Arrays are refused at once.
DWORD stdToItems(const StConstantVal& value, const VARIANT& source, bool strict, IUnknown* object, IUnknown* project,
                 Items& items) {
  TraceCtx ctx(__FILE__, "CSyValueListHelper::valueListFromVariant");
  if ((source.vt & VT_ARRAY) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "type mismatch in source variant (simple type expected)");
    return kWrongType;
  }
  const auto* elementary = dynamic_cast<const StStdConstantVal*>(&value);
  if (elementary == nullptr) return kInternal;
  const LONG type = elementary->getStdType();
  const DWORD o = offsetOf(value);
  switch (type) {
    case ST_TIME: case ST_DATE: case ST_TOD: case ST_DT: return dateTimeToItems(ctx, type, o, source, items);
    case ST_ANYOBJECT: return objectToItems(ctx, source, o, strict, object, project, items);
    case ST_STRUCT_ALARM_ID: case ST_STRUCT_TASK_ID: return idToItem(ctx, type, source, o, object, project, items);
    default: break;
  }
  MCVarVariant item(stdTypeToValClass(type), o);
  // Nothing is coerced: a VT_I2 source for an item that expects VT_I4 is refused, although the
  // number would fit.
  if (source.vt != item.getVarType()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "type conflict in assignment from COM Variant");
    return kWrongType;
  }
  if (!item.valueFromCOMVariant(source)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error valueFromCOMVariant");
    return kWrongType;
  }
  // Appended only after the item has taken the value, so a refused source adds nothing to the
  // list.
  items.push_back(std::move(item));
  return 0;
}

// Scans the text, checks its length against the constant and fills the item's buffer by hand. The
// item is appended as the last step, so a failure leaves the list as it was.
DWORD stringToItem(const StConstantVal& value, const VARIANT& source, Items& items) {
  TraceCtx ctx(__FILE__, "CSyValueListHelper::valueListFromVariant");
  if (source.vt != VT_BSTR) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            (source.vt & VT_ARRAY) != 0 ? "type mismatch in source variant (simple type expected)"
                                        : "type mismatch in source variant (BSTR expected)");
    return kWrongType;
  }
  SyVarScannerFlexLexer scanner;
  scanner.setRaw(true);
  if (!scanner.setText(textOfBstr(source.bstrVal).chars())) return kInternal;
  const int token = scanner.yylex();
  // SY_TOK_END is accepted beside the two text tokens, so a source with nothing to scan is not a
  // syntax error.
  if (token != SY_TOK_END && token != SY_TOK_STRING && token != SY_TOK_RAW) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid syntax for 'string'");
    return kSyntax;
  }
  if (dynamic_cast<const StStringConstantVal*>(&value) == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error dynamic_cast<StStringConstantVal*>");
    return kInternal;
  }
  const String& text = scanner.getValue();
  const LONG maxLength = value.getStringLength();
  // Must come before the copy below, because the buffer was sized for the allowed length and a
  // longer text would run past its end.
  if (text.length() > maxLength) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "String length mismatch mismatch");
    return CSyValueListHelper::kStringTooLong;
  }
  MCVarVariant item = stringItem(value);
  // The text AB gives 2 in byte 1 and the characters in bytes 2 and 3, the layout that
  // stringFromItem reads back.
  item.buffer()[kLengthByte] = static_cast<BYTE>(text.length());
  std::copy(text.chars(), text.chars() + text.length(), item.buffer().begin() + kFirstChar);
  // The buffer was written directly and not through valueFromCOMVariant, so the item has to be
  // marked as having a value here; stringFromItem passes over items that are not good.
  item.setGood();
  items.push_back(std::move(item));
  return 0;
}

}  // namespace

// Appends the items for a value, going depth-first through structures so that items follow the
// order of the elements. When it returns false, items of earlier elements may already be in the
// list, so the caller must not use it.
bool CSyValueListHelper::makeAddressList(const StConstantVal* value, MCVarVariantList& items) {
  TraceCtx ctx(__FILE__, "CSyValueListHelper::makeAddressList");
  if (value == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "pointer error");
    return false;
  }
  switch (value->getClass()) {
    case ST_CONST_STD:
      appendStdItems(static_cast<const StStdConstantVal&>(*value), items);
      return true;
    case ST_CONST_STRING:
      items.push_back(stringItem(*value));
      return true;
    case ST_CONST_STRUCT: {
      const auto* structure = dynamic_cast<const StStructConstantVal*>(value);
      if (structure == nullptr) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "dynamic_cast failed");
        return false;
      }
      const StConstElementRange range = structure->getElementRange();
      for (auto element = range.first; element != range.second; ++element) {
        if (!makeAddressList(*element, items)) return false;
      }
      return true;
    }
    default:
      // An unknown class is an error here, whereas the two converters below return 0 for it and
      // leave their output untouched.
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid ConstValType");
      return false;
  }
}

// Tells whether converting the value involves the name decoder. A structure gives false even if it
// has such elements, which agrees with the converters: they pass no object or project down to
// elements.
bool CSyValueListHelper::needsNameLookup(const StConstantVal* value) {
  if (value == nullptr || value->getClass() != ST_CONST_STD) return false;
  const auto* elementary = dynamic_cast<const StStdConstantVal*>(value);
  if (elementary == nullptr) return false;
  const LONG type = elementary->getStdType();
  return type == ST_ANYOBJECT || type == ST_STRUCT_ALARM_ID || type == ST_STRUCT_TASK_ID;
}

// Builds out from the items at the iterator and leaves the iterator behind those it has used, so
// that the next element of a structure can go on from there. A structure becomes an array of
// VARIANTs, nested to the same depth. An iterator already at the end is an error, which the
// helpers rely on when they read their first item untested.
DWORD CSyValueListHelper::variantFromValueList(const StConstantVal* value, const MCVarVariantList& items,
                                               MCVarVariantList::const_iterator& it, VARIANT& out, bool strict,
                                               IUnknown* object, IUnknown* project, SyStSymbTable* table,
                                               bool check) {
  TraceCtx ctx(__FILE__, "CSyValueListHelper::variantFromValueList");
  if (value == nullptr || it == items.end()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "pointer/iterator error");
    return kInternal;
  }
  switch (value->getClass()) {
    case ST_CONST_STD:
      return stdFromItems({items, strict, object, project}, *value, it, out);
    case ST_CONST_STRING:
      return stringFromItem(it, out);
    case ST_CONST_STRUCT:
      break;
    default:
      return 0;
  }
  const auto* structure = dynamic_cast<const StStructConstantVal*>(value);
  if (structure == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error dynamic_cast<StStructConstantVal*>");
    return kInternal;
  }
  // An array the device gave no value for reads as empty, not as an array of empty elements.
  if (!it->isGood() && check && table != nullptr && table->isArrayType(structure->getTypeID())) {
    ++it;
    return 0;
  }
  const StConstElementRange range = structure->getElementRange();
  const auto count = static_cast<ULONG>(range.second - range.first);
  // A zero-based vector with one slot per element. Until it is handed to out at the end, this
  // function owns it and has to destroy it on failure.
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, count);
  if (array == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayCreateVectorEx");
    return kInternal;
  }
  for (LONG index = 0; index < static_cast<LONG>(count); ++index) {
    VARIANT element;
    VariantInit(&element);
    // The end is tested for each element, since earlier ones may have used up the list. Elements
    // get null pointers, so decoder failures are not errors for them, and check is false, so the
    // test for an array without a value applies to the outermost value only.
    const DWORD code =
        it == items.end()
            ? kInternal
            : variantFromValueList(range.first[index], items, it, element, strict, nullptr, nullptr, nullptr, false);
    const bool put = code == 0 && SafeArrayPutElement(array, &index, &element) == S_OK;
    // The array holds its own copy after SafeArrayPutElement, so the local element is cleared on
    // success and failure alike.
    VariantClear(&element);
    if (!put) {
      traceAt(ctx, TRACE_ERROR, __LINE__, code != 0 ? "error makeOffsetList" : "error SafeArrayPutElement");
      // Also releases the elements already stored. out has not been touched yet, so the caller
      // never sees a half-filled array.
      SafeArrayDestroy(array);
      return code != 0 ? code : kInternal;
    }
  }
  // From here the array belongs to out, and the caller frees it by clearing that VARIANT.
  out.vt = VT_ARRAY | VT_VARIANT;
  out.parray = array;
  return 0;
}

// Appends the items for source in the layout of value. Structures take an array and recurse with
// one array element per structure element. On failure the items of earlier elements remain in the
// list, so the caller must discard it unless the result is 0.
DWORD CSyValueListHelper::valueListFromVariant(const StConstantVal* value, const VARIANT* source, bool strict,
                                               IUnknown* object, IUnknown* project, MCVarVariantList& items) {
  TraceCtx ctx(__FILE__, "CSyValueListHelper::valueListFromVariant");
  if (value == nullptr || source == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "pointer error");
    return kInternal;
  }
  // Reported with a code of its own so that a caller can tell a missing value from a wrong one. An
  // empty element inside a structure gives this code too and ends the conversion of the whole
  // structure.
  if (source->vt == VT_EMPTY) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "empty source variant");
    return kEmptySource;
  }
  switch (value->getClass()) {
    case ST_CONST_STD: return stdToItems(*value, *source, strict, object, project, items);
    case ST_CONST_STRING: return stringToItem(*value, *source, items);
    case ST_CONST_STRUCT: break;
    default: return 0;
  }
  const auto* structure = dynamic_cast<const StStructConstantVal*>(value);
  if (structure == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error dynamic_cast<StStructConstantVal*>");
    return kInternal;
  }
  // Only the array flag is tested here; the type of each element is checked when the recursion
  // reaches it.
  if ((source->vt & VT_ARRAY) == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "type mismatch in source variant (VT_ARRAY expected)");
    return kWrongType;
  }
  const StConstElementRange range = structure->getElementRange();
  // The structure sets the number of turns, not the array, so surplus array elements are not
  // looked at.
  for (LONG index = 0; range.first + index != range.second; ++index) {
    VARIANT element;
    VariantInit(&element);
    if (SyVariantConvert::SafeArrayGetElement(source->parray, index, element) != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetElement");
      return kInternal;
    }
    // Null object and project, as in variantFromValueList: for a name inside a structure a decoder
    // failure is not an error.
    const DWORD code = valueListFromVariant(range.first[index], &element, strict, nullptr, nullptr, items);
    VariantClear(&element);
    if (code != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error makeOffsetList");
      return code;
    }
  }
  return 0;
}
