// Symbol entries of the units of execution and compilation: tasks (kind 9), with their
// runtime ID, property mask and stack size, and program units (17), with their scope and
// unit index. Both own a frame for their members.
//
// Bodies: the frame properties, then a task's three values and one further blank, or a
// unit's scope and unit index.
//
// Thread rules: entries belong to their table, so one thread at a time.
#pragma once

#include "base/st/stsymtab/st_entry.h"

class StSyTaskSymbEntry : public StSyFrameSymbEntry {
 public:
  using StSyFrameSymbEntry::StSyFrameSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_TASK; }
  DWORD getSegment() const override { return ST_SEGMENT_NONE; }

  void setMembNRange(StRangeID range) override { getFrameProps()->membNRange = range; }
  void setMembVRange(StRangeID range) override { getFrameProps()->membVRange = range; }
  void setTaskProps(const StTaskProps& props) override { m_props = props; }
  StTaskProps getTaskProps() const override { return m_props; }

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

  StTaskProps m_props;
};

class StSyUnitSymbEntry : public StSyFrameSymbEntry {
 public:
  using StSyFrameSymbEntry::StSyFrameSymbEntry;

  StSymbEntryPtr clone(StSymbEntryID id) const override { return cloneAs(*this, id); }
  LONG getKind() const override { return ST_KIND_UNIT; }
  DWORD getSegment() const override { return ST_SEGMENT_NONE; }

  void setScope(LONG scope, BYTE unitIndex) override;
  LONG getScope() const override { return m_scope; }
  BYTE getUnitIndex() const override { return m_unitIndex; }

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
  BYTE m_unitIndex = 0;
};
