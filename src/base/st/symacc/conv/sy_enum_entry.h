// The named values of an enumeration: SyEnumEntry while the engine builds the list, and
// ESEnumEntry as the list crosses the interface (a task-memory array the caller owns: it frees
// both strings of each entry, clears each value and frees the array).
//
// Thread rules: an entry belongs to the request that builds it.
#pragma once

#include <cstddef>

#include "base/st/symacc/conv/sy_owned_variant.h"
#include "base/str/string.h"
#include "platform/types.h"
#include "platform/variant.h"

// The interface record. The 32-bit host's record is 32 bytes: name pointer at 0, the 16-byte
// VARIANT (four 32-bit words) at 8, text pointer at 24, each pointer followed by 4 bytes of
// padding. Here the same fields stand in the same order at pointer width: name at 0, the 24-byte
// VARIANT at 8, text at 32; 40 bytes. SyVariantConvert::copyEnumEntryToHost fills one.
struct ESEnumEntry {
  LPSTR name;
  VARIANT value;
  LPSTR text;
};
static_assert(offsetof(ESEnumEntry, name) == 0 && offsetof(ESEnumEntry, value) == 8 &&
              offsetof(ESEnumEntry, text) == 32 && sizeof(ESEnumEntry) == 40);

struct SyEnumEntry {
  String name;
  String text;
  OwnedVariant value;
};
