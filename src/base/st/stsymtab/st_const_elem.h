// StConstantElem: a constant as an operand or a constant list holds it: the entry that names
// it (if any), its constant ID in the constant table (if any), a value of its own (may be
// null) and a repeat count.
//
// Thread rules: a value object of one thread at a time.
#pragma once

#include <ostream>

#include "base/st/stsymtab/st_constval.h"
#include "base/st/stsymtab/st_id.h"
#include "platform/types.h"

class StConstantElem {
 public:
  // A constant of the table: no value of its own, count 1.
  StConstantElem(StConstEntryID cid, StSymbEntryID symbolID) : m_symbolID(symbolID), m_cid(cid) {}
  // A value of its own (taken over): invalid IDs, count 1.
  explicit StConstantElem(StConstantValPtr value) : m_value(std::move(value)) {}
  // Copies clone the value.
  StConstantElem(const StConstantElem& other);
  StConstantElem& operator=(const StConstantElem& other);
  virtual ~StConstantElem() = default;

  StSymbEntryID getSymbolID() const { return m_symbolID; }
  StConstEntryID getCID() const { return m_cid; }
  const StConstantVal* getValue() const { return m_value.get(); }
  StConstantVal* getValue() { return m_value.get(); }
  LONG getCount() const { return m_count; }
  void setCount(LONG count) { m_count = count; }

  // The value's type code; 30 without a value.
  LONG getTypeCode() const;
  // The value's negate (0 done); 1 without a value.
  LONG negate();
  // Drops the value and the symbol and takes the CID. With deleteValue the value is deleted
  // and null returned; otherwise the caller receives it.
  StConstantValPtr reset(StConstEntryID cid, bool deleteValue);
  void clearSymbol() { m_symbolID = StSymbEntryID::invalid; }

  // " SyID: <id>" and " CID: <cid>" when valid, the value's dump, " Count: <count>".
  void dump(std::ostream& os) const;

 private:
  StSymbEntryID m_symbolID;
  StConstEntryID m_cid;
  StConstantValPtr m_value;
  LONG m_count = 1;
};
