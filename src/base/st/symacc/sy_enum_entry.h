// The named values of an enumeration: SyEnumEntry while the engine builds the list, and
// ESEnumEntry as the list crosses the interface (a task-memory array the caller owns: it frees
// both strings of each entry, clears each value and frees the array).
//
// Thread rules: an entry belongs to the request that builds it.
#pragma once

#include <cstddef>

#include "base/st/symacc/sy_owned_variant.h"
#include "base/str/string.h"
#include "platform/types.h"
#include "platform/variant.h"

// The interface record: the pointer-sized layout of the 32-bit record (name, value on an
// 8-byte boundary, text).
struct ESEnumEntry {
  LPSTR name;
  VARIANT value;
  LPSTR text;
};
static_assert(offsetof(ESEnumEntry, value) == 8 && offsetof(ESEnumEntry, text) == 8 + sizeof(VARIANT));

struct SyEnumEntry {
  String name;
  String text;
  SyOwnedVariant value;
  // Moves the value out; the entry keeps VT_EMPTY.
  void moveValueTo(VARIANT& out) {
    out = value.get();
    VariantInit(&value.get());
  }
};
