// Variable entries outside the constant family: temporary variables (kind 10), which have
// no name and no fields of their own; mapped variables (18), which live at a place of
// another instance; and direct variables (20), declared at a fixed address. A direct
// variable in the input or output area (top address byte 0xF8 or 0xF6) is always readable
// and writable and persists its scope; elsewhere its access code decides and is persisted.
//
// Bodies: nothing after the head (10); the mapping info and one further blank (18); one
// signed value, the scope or the access code by the address (20).
//
// Thread rules: entries belong to their table, so one thread at a time.
#pragma once

#include "base/st/stsymtab/st_entry.h"

class StSyTempSymbEntry : public StSyBaseSymbEntry {
 public:
  using StSyBaseSymbEntry::StSyBaseSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_TEMPVAR; }
  DWORD getSegment() const override { return 0xFD000000; }

  LONG getAccess() const override { return ST_ACCESS_LOCAL; }
  bool isReadable() const override { return true; }
  bool isWritable() const override { return true; }

 protected:
  void dumpName(std::ostream& os) const override;
};

class StSyMappedVarSymbEntry : public StSyBaseSymbEntry {
 public:
  using StSyBaseSymbEntry::StSyBaseSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_MAPPEDVAR; }
  DWORD getSegment() const override { return ST_SEGMENT_NONE; }

  void setMappingInfo(DWORD ignored, StSymbEntryID location, LONG address, DWORD guid0, DWORD guid1, DWORD guid2,
                      DWORD guid3) override;
  StVarMappingInfo getMappingInfo() const override { return m_mapping; }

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

  StVarMappingInfo m_mapping;
};

class StSyDirectVarSymbEntry : public StSyBaseSymbEntry {
 public:
  using StSyBaseSymbEntry::StSyBaseSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_DIRECTVAR; }
  DWORD getSegment() const override { return ST_SEGMENT_NONE; }

  void setAccess(LONG access) override { m_access = access; }
  // The stored access code shows only in the readable and writable answers and the dump.
  LONG getAccess() const override { return ST_ACCESS_UNKNOWN; }
  // The unit index belongs to the kinds that have one.
  void setScope(LONG scope, BYTE /*unitIndex*/) override { m_scope = scope; }
  LONG getScope() const override { return m_scope; }
  void setUnitRef(StSymbEntryID ref) override { m_unitRef = ref; }
  StSymbEntryID getUnitRef() const override { return m_unitRef; }
  bool isReadable() const override;
  bool isWritable() const override;

  // True for an address in the input or output area.
  bool isInIOArea() const;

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

  LONG m_scope = ST_SCOPE_PRIVATE;
  StSymbEntryID m_unitRef;
  LONG m_access = ST_ACCESS_UNKNOWN;
};
