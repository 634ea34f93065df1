// The function family of symbol entries: functions (kind 6), function blocks (7) and
// programs (8). Each owns a frame (its members' ranges and sizes), belongs to a unit with a
// scope and carries the function index and one flag byte: a function reads it as its
// function flag, a program as its program flag. Function blocks and programs add the initial
// value of their instance.
//
// Bodies: the frame properties, scope, unit reference, unit index, function index and the
// flag; function blocks and programs then the initial CID.
//
// Thread rules: entries belong to their table, so one thread at a time.
#pragma once

#include "base/st/stsymtab/st_entry.h"

class StSyFuncSymbEntry : public StSyFrameSymbEntry {
 public:
  using StSyFrameSymbEntry::StSyFrameSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_FUNCTION; }
  DWORD getSegment() const override { return 0xFB000000; }

  void setScope(LONG scope, BYTE unitIndex) override;
  LONG getScope() const override { return m_scope; }
  BYTE getUnitIndex() const override { return m_unitIndex; }
  void setFuncIdx(LONG index) override { m_funcIdx = index; }
  LONG getFuncIdx() const override { return m_funcIdx; }
  void setUnitRef(StSymbEntryID ref) override { m_unitRef = ref; }
  StSymbEntryID getUnitRef() const override { return m_unitRef; }
  bool hasUnitIndex() const override { return m_unitIndex != 0; }
  bool getFunctionFlag() const override { return m_flag != 0; }

  // Sets the flag byte to 1.
  void setFlag() { m_flag = 1; }

  void write(FsSecCl& s, LONG version) const override;
  void write(std::ostream& os, LONG version) const override;
  void read(FsSecCl& s, LONG version) override;
  void read(std::istream& is, LONG version) override;
  void dump(std::ostream& os) const override;

 protected:
  BYTE getFlagByte() const { return m_flag; }
  template <class Out>
  void writeFunc(Out& out) const;
  template <class In>
  void readFunc(In& in);
  void dumpFunc(std::ostream& os) const;

 private:
  LONG m_scope = ST_SCOPE_PRIVATE;
  StSymbEntryID m_unitRef;
  BYTE m_unitIndex = 0;
  LONG m_funcIdx = -1;
  BYTE m_flag = 0;
};

class StSyFuncBlockSymbEntry : public StSyFuncSymbEntry {
 public:
  using StSyFuncSymbEntry::StSyFuncSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_FUNCBLOCK; }
  DWORD getSegment() const override { return 0xFD000000; }

  StConstEntryID getInitCID() const override { return m_initCID; }
  void setInitCID(StConstEntryID cid) override { m_initCID = cid; }
  void setMembNRange(StRangeID range) override { getFrameProps()->membNRange = range; }
  void setMembVRange(StRangeID range) override { getFrameProps()->membVRange = range; }
  bool getFunctionFlag() const override { return false; }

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

  StConstEntryID m_initCID;
};

class StSyProgramSymbEntry : public StSyFuncBlockSymbEntry {
 public:
  using StSyFuncBlockSymbEntry::StSyFuncBlockSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_PROGRAM; }
  bool getProgramFlag() const override { return getFlagByte() != 0; }
};
