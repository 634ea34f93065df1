// The constant family of symbol entries: named constants (kind 1), user types (2) and the
// variables built on them: task variables (3), global variables (4), system variables (5)
// and interface variables (19). A constant names its initial value in the constant table, the
// unit it belongs to, its scope and the entry of its type.
//
// Bodies: the Const part is the initial CID, followed by the unit reference, scope and type
// reference only for kind 1 in a V4.1 section (version 1). User types write the unit
// reference and scope in that version too and always their sub-name range and type
// reference. The variable kinds follow the initial CID with the type reference, the access
// code and a flags word (bit 0 variable flag, bit 1 segment flag), then their own fields.
//
// Thread rules: entries belong to their table, so one thread at a time.
#pragma once

#include "base/st/stsymtab/st_entry.h"

// The version argument under which kinds 1 and 2 carry their unit reference and scope.
inline constexpr LONG ST_ENTRY_VERSION_V41 = 1;

class StSyConstSymbEntry : public StSyBaseSymbEntry {
 public:
  using StSyBaseSymbEntry::StSyBaseSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_CONST; }
  DWORD getSegment() const override { return 0xFB000000; }

  StConstEntryID getInitCID() const override { return m_initCID; }
  void setInitCID(StConstEntryID cid) override { m_initCID = cid; }
  void setTypeRef(StSymbEntryID ref) override { m_typeRef = ref; }
  StSymbEntryID getTypeRef() const override { return m_typeRef; }
  // The unit index belongs to the kinds that have one.
  void setScope(LONG scope, BYTE /*unitIndex*/) override { m_scope = scope; }
  LONG getScope() const override { return m_scope; }
  void setUnitRef(StSymbEntryID ref) override { m_unitRef = ref; }
  StSymbEntryID getUnitRef() const override { return m_unitRef; }
  bool isReadable() const override { return true; }

  void write(FsSecCl& s, LONG version) const override;
  void write(std::ostream& os, LONG version) const override;
  void read(FsSecCl& s, LONG version) override;
  void read(std::istream& is, LONG version) override;
  void dump(std::ostream& os) const override;

 protected:
  // The head and the initial CID.
  template <class Out>
  void writeConstHead(Out& out) const;
  template <class In>
  void readConstHead(In& in);
  template <class Out>
  void writeUnitScope(Out& out) const;
  template <class In>
  void readUnitScope(In& in);
  template <class Out>
  void writeTypeRef(Out& out) const;
  template <class In>
  void readTypeRef(In& in);
  void dumpConst(std::ostream& os) const;

 private:
  template <class Out>
  void writeFields(Out& out, LONG version) const;
  template <class In>
  void readFields(In& in, LONG version);

  StConstEntryID m_initCID;
  StSymbEntryID m_unitRef;
  LONG m_scope = ST_SCOPE_PRIVATE;
  StSymbEntryID m_typeRef;
};

class StSyTypeSpecSymbEntry : public StSyConstSymbEntry {
 public:
  using StSyConstSymbEntry::StSyConstSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_USERTYPE; }
  DWORD getSegment() const override { return ST_SEGMENT_NONE; }

  void setMembNRange(StRangeID range) override { m_subNameRange = range; }
  StRangeID getMembNRange() const override { return m_subNameRange; }
  StRangeID getMembVRange() const override { return getVR(); }
  bool isReadable() const override { return false; }

  void write(FsSecCl& s, LONG version) const override;
  void write(std::ostream& os, LONG version) const override;
  void read(FsSecCl& s, LONG version) override;
  void read(std::istream& is, LONG version) override;
  void dump(std::ostream& os) const override;

 private:
  template <class Out>
  void writeFields(Out& out, LONG version) const;
  template <class In>
  void readFields(In& in, LONG version);

  StRangeID m_subNameRange;
};

// Task variables and the base of the other variable kinds of this family.
class StSyVarSymbEntry : public StSyConstSymbEntry {
 public:
  // The flags word of the body.
  static constexpr ULONG kVarFlagBit = 0x1;
  static constexpr ULONG kSegmentFlagBit = 0x2;

  using StSyConstSymbEntry::StSyConstSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_TASKVAR; }
  DWORD getSegment() const override { return m_segmentFlag ? 0xFA000000 : 0xFD000000; }

  void setSegmentFlag(bool on) override { m_segmentFlag = on ? 1 : 0; }
  bool getSegmentFlag() const override { return m_segmentFlag != 0; }
  void setAccess(LONG access) override { m_access = access; }
  LONG getAccess() const override { return m_access; }
  void setVarFlag(BYTE flag) override { m_varFlag = flag; }
  bool isReadable() const override;
  bool isWritable() const override;
  bool isFlaggedTaskVar() const override;

  void write(FsSecCl& s, LONG version) const override;
  void write(std::ostream& os, LONG version) const override;
  void read(FsSecCl& s, LONG version) override;
  void read(std::istream& is, LONG version) override;
  void dump(std::ostream& os) const override;

 protected:
  template <class Out>
  void writeVar(Out& out) const;
  template <class In>
  void readVar(In& in);
  void dumpVar(std::ostream& os) const;

 private:
  LONG m_access = ST_ACCESS_LOCAL;
  BYTE m_varFlag = 0;
  BYTE m_segmentFlag = 0;
};

class StSyGlobVarSymbEntry : public StSyVarSymbEntry {
 public:
  using StSyVarSymbEntry::StSyVarSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_GLOBVAR; }
  // The unit's own segment when the variable belongs to a unit.
  DWORD getSegment() const override { return static_cast<DWORD>(m_unitIndex) << 24; }

  bool getRemanent() const override { return m_remanent != 0; }
  void setRemanent(bool on) override { m_remanent = on ? 1 : 0; }
  void setScope(LONG scope, BYTE unitIndex) override;
  BYTE getUnitIndex() const override { return m_unitIndex; }
  bool hasUnitIndex() const override { return m_unitIndex != 0; }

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

  BYTE m_remanent = 0;
  BYTE m_unitIndex = 0;
};

class StSySysVarSymbEntry : public StSyVarSymbEntry {
 public:
  using StSyVarSymbEntry::StSyVarSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_SYSVAR; }
  DWORD getSegment() const override { return 0; }

  void setTOTypeRef(StSymbEntryID ref) override { m_toTypeRef = ref; }
  StSymbEntryID getTOTypeRef() const override { return m_toTypeRef; }
  bool hasUnitIndex() const override { return true; }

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

  StSymbEntryID m_toTypeRef;
};

class StSyInterfaceVarSymbEntry : public StSyVarSymbEntry {
 public:
  using StSyVarSymbEntry::StSyVarSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_INTFVAR; }
  DWORD getSegment() const override { return 0xF4000000; }

  bool getRemanent() const override { return m_remanent != 0; }
  void setRemanent(bool on) override { m_remanent = on ? 1 : 0; }
  LONG getScope() const override { return ST_SCOPE_EXPORT; }
  BYTE getUnitIndex() const override { return 0; }
  void setSysVarAddress(LONG address) override { m_sysVarAddress = address; }
  LONG getSysVarAddress() const override { return m_sysVarAddress; }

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

  BYTE m_remanent = 0;
  LONG m_sysVarAddress = 0;
};
