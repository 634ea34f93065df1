// SymbolIteratorNative: the visitor of SyStSymbTable::iterateSymbols, called for each entry
// declared exactly in one (VR, NR) pair in ID order; answering false ends the walk. The
// visitors of the table's own searches follow.
#pragma once

#include "base/st/stsymtab/st_entry.h"
#include "base/str/string.h"
#include "platform/types.h"

class StSymbTable;

class SymbolIteratorNative {
 public:
  virtual ~SymbolIteratorNative() = default;
  virtual bool visit(const StSyBaseSymbEntry& entry, const StSymbTable& table) = 0;
};

// The entry of one kind that starts nearest at or below a target address; of equal addresses
// the later one; an exact hit ends the walk.
class SymbolIteratorFindSysVarByAdr : public SymbolIteratorNative {
 public:
  SymbolIteratorFindSysVarByAdr(LONG kind, LONG target) : m_kind(kind), m_target(target) {}
  bool visit(const StSyBaseSymbEntry& entry, const StSymbTable& table) override;

  const StSyBaseSymbEntry* best() const { return m_best; }
  LONG bestStart() const { return m_bestStart; }

 private:
  LONG m_kind;
  LONG m_target;
  LONG m_bestStart = 0;
  const StSyBaseSymbEntry* m_best = nullptr;
};

// Whether a new range [first, last] stays clear of every global variable with an address.
class SymbolIteratorCheckNewAddr : public SymbolIteratorNative {
 public:
  SymbolIteratorCheckNewAddr(LONG first, LONG last, bool countNodes)
      : m_first(first), m_last(last), m_countNodes(countNodes) {}
  bool visit(const StSyBaseSymbEntry& entry, const StSymbTable& table) override;

  bool isFree() const { return m_free; }

 private:
  LONG m_first;
  LONG m_last;
  bool m_countNodes;
  bool m_free = true;
};

// The name of the first entry at an address.
class SymbolIteratorGetMemberByOffset : public SymbolIteratorNative {
 public:
  explicit SymbolIteratorGetMemberByOffset(LONG address) : m_address(address) {}
  bool visit(const StSyBaseSymbEntry& entry, const StSymbTable& table) override;

  const String& name() const { return m_name; }

 private:
  LONG m_address;
  String m_name;
};
