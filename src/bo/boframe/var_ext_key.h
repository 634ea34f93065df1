// VarExtKey: the key of every per-variable table of the variable containers (values,
// attributes, bit fields, dynamic arrays, comment texts): a variable address and a
// configuration mask. One entry serves every configuration whose bits all lie in its mask, so
// a query walks the entries of one address instead of looking up one key
// (findApplicableEntry).
//
// Thread rules: plain values.
#pragma once

#include "platform/types.h"

// The mask that contains every configuration.
inline constexpr DWORD kAllConfigurations = 0xFFFFFFFFu;

class VarExtKey {
 public:
  VarExtKey() = default;
  VarExtKey(LONG address, DWORD configurations) : adr(address), cfg(configurations) {}
  VarExtKey(const VarExtKey&) = default;
  VarExtKey& operator=(const VarExtKey&) = default;
  virtual ~VarExtKey() = default;

  // The entry applies to configuration c when every bit of c is set in its mask.
  bool appliesTo(DWORD c) const { return (cfg & c) == c; }

  // Ordered by address (signed), then by mask (unsigned).
  friend bool operator<(const VarExtKey& x, const VarExtKey& y) {
    return x.adr != y.adr ? x.adr < y.adr : x.cfg < y.cfg;
  }
  friend bool operator==(const VarExtKey& x, const VarExtKey& y) { return x.adr == y.adr && x.cfg == y.cfg; }

  LONG adr = 0;
  DWORD cfg = 0;
};

// The first entry of an ordered (multi)map keyed by VarExtKey that applies to (adr, c): the
// walk runs from the first key not less than (adr, c) to the last key not greater than
// (adr, all bits set). A mask that contains c is never below c, so no applicable entry lies
// before the start. end() when none applies.
template <class Map>
auto findApplicableEntry(Map& table, LONG adr, DWORD c) -> decltype(table.begin()) {
  const auto last = table.upper_bound(VarExtKey(adr, kAllConfigurations));
  for (auto it = table.lower_bound(VarExtKey(adr, c)); it != last; ++it) {
    if (it->first.adr == adr && it->first.appliesTo(c)) return it;
  }
  return table.end();
}
