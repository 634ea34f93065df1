// Symbol entries that open a scope of names: package types (kind 15), packages (16) with the
// name range of their members, and namespaces (21) with the name and validity ranges of
// their members.
//
// Bodies: nothing after the head (15), the sub-name range (16), or the sub-name and
// sub-valid ranges (21).
//
// Thread rules: entries belong to their table, so one thread at a time.
#pragma once

#include "base/st/stsymtab/st_entry.h"

class StSyPackageTypeSymbEntry : public StSyBaseSymbEntry {
 public:
  using StSyBaseSymbEntry::StSyBaseSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_PACKAGETYPE; }
  DWORD getSegment() const override { return ST_SEGMENT_NONE; }
};

class StSyPackageSymbEntry : public StSyPackageTypeSymbEntry {
 public:
  using StSyPackageTypeSymbEntry::StSyPackageTypeSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_PACKAGE; }

  void setMembNRange(StRangeID range) override { m_subNameRange = range; }
  StRangeID getMembNRange() const override { return m_subNameRange; }
  StRangeID getMembVRange() const override { return getVR(); }

  void write(FsSecCl& s, LONG version) const override;
  void write(std::ostream& os, LONG version) const override;
  void read(FsSecCl& s, LONG version) override;
  void read(std::istream& is, LONG version) override;
  void dump(std::ostream& os) const override;

 private:
  template <class Out>
  void writeFields(Out& out) const;
  template <class In>
  void readFields(In& in);

  StRangeID m_subNameRange;
};

class StSyNameSpaceSymbEntry : public StSyBaseSymbEntry {
 public:
  using StSyBaseSymbEntry::StSyBaseSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_NAMESPACE; }
  DWORD getSegment() const override { return ST_SEGMENT_NONE; }

  // A namespace is its own type.
  StSymbEntryID getTypeRef() const override { return getId(); }
  void setMembNRange(StRangeID range) override { m_subNameRange = range; }
  StRangeID getMembNRange() const override { return m_subNameRange; }
  void setMembVRange(StRangeID range) override { m_subValidRange = range; }
  StRangeID getMembVRange() const override { return m_subValidRange; }
  // The unit reference is not persisted.
  void setUnitRef(StSymbEntryID ref) override { m_unitRef = ref; }
  StSymbEntryID getUnitRef() const override { return m_unitRef; }

  void write(FsSecCl& s, LONG version) const override;
  void write(std::ostream& os, LONG version) const override;
  void read(FsSecCl& s, LONG version) override;
  void read(std::istream& is, LONG version) override;
  void dump(std::ostream& os) const override;

 private:
  template <class Out>
  void writeFields(Out& out) const;
  template <class In>
  void readFields(In& in);

  StRangeID m_subNameRange;
  StRangeID m_subValidRange;
  StSymbEntryID m_unitRef;
};
