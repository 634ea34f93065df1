// Symbol entries of technology objects and devices: technology-object types (kind 11) with
// the type they derive from, technology-object instances (12) with their type, device types
// (13), and devices (14), which are instances whose type is a device type. All own a frame
// for their members.
//
// Bodies: the frame properties, then the base type (11) or the type (12, 14) reference.
//
// Thread rules: entries belong to their table, so one thread at a time.
#pragma once

#include "base/st/stsymtab/st_entry.h"

class StSyTOTypeSymbEntry : public StSyFrameSymbEntry {
 public:
  using StSyFrameSymbEntry::StSyFrameSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_TOTYPE; }
  DWORD getSegment() const override { return ST_SEGMENT_NONE; }

  void setBaseTOTypeRef(StSymbEntryID ref) override { m_baseTOTypeRef = ref; }
  StSymbEntryID getBaseTOTypeRef() const override { return m_baseTOTypeRef; }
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

  StSymbEntryID m_baseTOTypeRef;
  StSymbEntryID m_unitRef;
};

class StSyTOSymbEntry : public StSyFrameSymbEntry {
 public:
  using StSyFrameSymbEntry::StSyFrameSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_TOINST; }
  DWORD getSegment() const override { return 0; }

  // The type reference is the technology-object (device) type.
  void setTypeRef(StSymbEntryID ref) override { m_typeRef = ref; }
  StSymbEntryID getTypeRef() const override { return m_typeRef; }
  bool isReadable() const override { return true; }

  void write(FsSecCl& s, LONG version) const override;
  void write(std::ostream& os, LONG version) const override;
  void read(FsSecCl& s, LONG version) override;
  void read(std::istream& is, LONG version) override;
  void dump(std::ostream& os) const override;

 protected:
  // The frame dump and "  <label> (SYD): <type reference>  ".
  void dumpObject(std::ostream& os, const char* label) const;

 private:
  template <class Out>
  void writeFields(Out& out) const;
  template <class In>
  void readFields(In& in);

  StSymbEntryID m_typeRef;
};

class StSyDeviceTypeSymbEntry : public StSyFrameSymbEntry {
 public:
  using StSyFrameSymbEntry::StSyFrameSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_DEVICETYPE; }
  DWORD getSegment() const override { return ST_SEGMENT_NONE; }

  void write(FsSecCl& s, LONG version) const override;
  void write(std::ostream& os, LONG version) const override;
  void read(FsSecCl& s, LONG version) override;
  void read(std::istream& is, LONG version) override;
  void dump(std::ostream& os) const override;
};

class StSyDeviceSymbEntry : public StSyTOSymbEntry {
 public:
  using StSyTOSymbEntry::StSyTOSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_DEVICE; }
  void dump(std::ostream& os) const override;
};
