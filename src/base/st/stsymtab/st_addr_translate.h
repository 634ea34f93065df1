// The seams of a symbol table towards online addressing: StBubAddressTranslate, the HMI
// address translator a table owns (the object-file header derives one), and
// StSyAddrTranslateHook, an interface of another subsystem that a table consults without
// owning it. The symbol table itself only stores, copies and replaces them.
#pragma once

#include <memory>

#include "base/st/stsymtab/st_id.h"
#include "platform/types.h"

class StASMOperand;
class StSyBaseSymbEntry;
class BubAnyPointer;
struct StTISAddress;

class StBubAddressTranslate {
 public:
  virtual ~StBubAddressTranslate() = default;
  // A copy for a copied symbol table.
  virtual std::unique_ptr<StBubAddressTranslate> clone() const = 0;
  // False when the address lies in no translated range; else true with the address the
  // runtime knows. The plain translator keeps every address.
  virtual bool translate(ULONG& /*address*/) const { return true; }
};

// The defaults answer as a table without hook would.
class StSyAddrTranslateHook {
 public:
  virtual ~StSyAddrTranslateHook() = default;
  virtual StTypeID getEntryTypeID(const StSyBaseSymbEntry& entry) const;
  virtual bool checkOperand(const StASMOperand& /*operand*/, void* /*data*/) { return false; }
  virtual bool checkTISAddress(DWORD /*request*/, const StASMOperand& /*operand*/, StTISAddress& /*record*/) {
    return true;
  }
  virtual bool translateAddressRecord(BubAnyPointer& /*record*/, const StASMOperand& /*operand*/) { return true; }
};
