// The seams of a symbol table towards online addressing: StBubAddressTranslate, the HMI
// address translator a table owns (the object-file header derives one), and
// StSyAddrTranslateHook, an interface of another subsystem that a table consults without
// owning it. The symbol table itself only stores, copies and replaces them.
#pragma once

#include <memory>

class StBubAddressTranslate {
 public:
  virtual ~StBubAddressTranslate() = default;
  // A copy for a copied symbol table.
  virtual std::unique_ptr<StBubAddressTranslate> clone() const = 0;
};

class StSyAddrTranslateHook {
 public:
  virtual ~StSyAddrTranslateHook() = default;
};
