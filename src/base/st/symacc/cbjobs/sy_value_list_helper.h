// CSyValueListHelper: a variable's value as the device reads and writes it, a runtime value
// list (MCVarVariant items in the order of the value's elementary parts). The variable's
// layout comes from its constant value: the value's type and, for each elementary part, the
// part's offset (its storage address). Items per part:
//   most elementary types    one item of the type's value class
//   ANYOBJECT                two 16-bit items (UINT) and one 32-bit item (UDINT) at +0, +2, +4
//   DT                       two UDINT items at +0 (time of day) and +4 (day)
//   TIME, DATE, TOD          one UDINT item
//   StructAlarmId            one DINT item, StructTaskId one UDINT item, holding the id
//   STRING[n]                one counted string item, buffer n + 3 bytes, size n + 2
// Structures and arrays give the items of their elements in order.
//
// Results are short codes as SyVariantConvert's (10 wrong type, 11 syntax, 44 empty source,
// 142 string too long, 0xFFFF internal) or the decoder's code; callers widen them. A failure
// leaves the items appended so far; callers drop the list. Nothing throws.
//
// Thread rules: no state; callable from any thread.
#pragma once

#include "base/st/stsymtab/st_constval.h"
#include "base/st/symacc/cbjobs/sy_mc_var_variant.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

class SyStSymbTable;

class CSyValueListHelper {
 public:
  static constexpr DWORD kEmptySource = 44;
  static constexpr DWORD kStringTooLong = 142;

  // Appends the items (without values) the device is asked to read; false for a null value
  // or one of another class than elementary, structure and string.
  static bool makeAddressList(const StConstantVal* value, MCVarVariantList& items);
  // The VARIANT of the value from the items at it, which moves past the items used. An item
  // without value gives VT_EMPTY; with check and a table, so does an array whose first item
  // has none (one item consumed).
  // Whether variantFromValueList looks names up through the object and project for the value
  // (an object address, alarm or task id at its top level); the rest never touch them.
  static bool needsNameLookup(const StConstantVal* value);
  static DWORD variantFromValueList(const StConstantVal* value, const MCVarVariantList& items,
                                    MCVarVariantList::const_iterator& it, VARIANT& out, bool strict, IUnknown* object,
                                    IUnknown* project, SyStSymbTable* table, bool check);
  // Appends the items of the value, filled from the source.
  static DWORD valueListFromVariant(const StConstantVal* value, const VARIANT* source, bool strict, IUnknown* object,
                                    IUnknown* project, MCVarVariantList& items);
};
