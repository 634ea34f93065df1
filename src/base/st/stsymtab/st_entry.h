// StSyBaseSymbEntry: the base of every symbol entry. Every named thing of a compiled symbol
// table (constants, user types, variables, functions, function blocks, programs, tasks,
// technology objects, devices, packages, units, namespaces) is an entry of one of 21 kinds
// (st_entry_kinds.h). An entry knows its ID, its place in the target image, its type, the
// validity range (VR) and name range (NR) it is declared in and its neighbours in the chain
// of entries of one name; the kinds add their own fields.
//
// The virtual operations answer neutral values here ("nothing", invalid IDs, false, 0); each
// kind overrides those that apply to it. The entry table owns the entries; the name belongs
// to the name table, so the entry only points at it.
//
// Persistent form: the entry table writes the ID and the kind word (kind | version << 16)
// before each body; the body starts with the common head written here (address, ID, then
// previous, next, type, VR and NR) and continues with the kind's fields. The version is 1
// only for the kinds 1 and 2 in a V4.1 section; only those kinds look at it.
//
// Thread rules: entries belong to their table and so to one thread at a time.
#pragma once

#include <istream>
#include <memory>
#include <ostream>

#include "base/falloc/alloc_pool.h"
#include "base/fs/fs_defs.h"
#include "base/st/stsymtab/st_frame_props.h"
#include "base/st/stsymtab/st_id.h"
#include "base/st/stsymtab/st_storage_place.h"
#include "base/st/stsymtab/st_var_mapping.h"
#include "base/str/string.h"
#include "platform/types.h"

// The persistent kind numbers.
enum StSyEntryKind : LONG {
  ST_KIND_NONE = 0,
  ST_KIND_CONST = 1,
  ST_KIND_USERTYPE = 2,
  ST_KIND_TASKVAR = 3,
  ST_KIND_GLOBVAR = 4,
  ST_KIND_SYSVAR = 5,
  ST_KIND_FUNCTION = 6,
  ST_KIND_FUNCBLOCK = 7,
  ST_KIND_PROGRAM = 8,
  ST_KIND_TASK = 9,
  ST_KIND_TEMPVAR = 10,
  ST_KIND_TOTYPE = 11,
  ST_KIND_TOINST = 12,
  ST_KIND_DEVICETYPE = 13,
  ST_KIND_DEVICE = 14,
  ST_KIND_PACKAGETYPE = 15,
  ST_KIND_PACKAGE = 16,
  ST_KIND_UNIT = 17,
  ST_KIND_MAPPEDVAR = 18,
  ST_KIND_INTFVAR = 19,
  ST_KIND_DIRECTVAR = 20,
  ST_KIND_NAMESPACE = 21,
};
inline constexpr LONG ST_KIND_COUNT = 21;

enum StSyAccess : LONG {
  ST_ACCESS_UNKNOWN = 0,
  ST_ACCESS_LOCAL = 1,
  ST_ACCESS_READONLY = 2,
  ST_ACCESS_WRITEONLY = 3,
  ST_ACCESS_READWRITE = 4,
  ST_ACCESS_TEMP = 5,
};

enum StSyScope : LONG {
  ST_SCOPE_EXPORT = 0,
  ST_SCOPE_IMPORT = 1,
  ST_SCOPE_PRIVATE = 2,
};

// The segment word of entries that have no place of their own in the image.
inline constexpr DWORD ST_SEGMENT_NONE = 0xFFFFFFFF;

// The kind's name padded to 11 characters; "????" for 0; nothing outside 0..21.
void entryKindName(std::ostream& os, LONG kind);
// The access code's name padded to 11 characters; nothing for an unknown code.
void accessName(std::ostream& os, LONG access);
// The scope's name padded to 8 characters; nothing for an unknown scope.
void scopeName(std::ostream& os, LONG scope);

// The task properties of a task entry.
struct StTaskProps {
  DWORD taskRtID = 0xFFFFFFFF;
  DWORD propertyMask = 0;
  LONG stackSize = 0;
  bool operator==(const StTaskProps&) const = default;
};

class StSyBaseSymbEntry;
using StSymbEntryPtr = std::unique_ptr<StSyBaseSymbEntry>;

class StSyBaseSymbEntry : public CAllocPool<>, public StSyStoragePlace {
 public:
  StSyBaseSymbEntry() = default;
  StSyBaseSymbEntry(StSymbEntryID id, StSymbEntryID prev, StSymbEntryID next, const String* name, StRangeID vr,
                    StRangeID nr)
      : m_id(id), m_name(name), m_prev(prev), m_next(next), m_vr(vr), m_nr(nr) {}
  StSyBaseSymbEntry& operator=(const StSyBaseSymbEntry&) = delete;
  ~StSyBaseSymbEntry() override = default;

  // Plain fields, kept by the tables.
  StSymbEntryID getId() const { return m_id; }
  void setId(StSymbEntryID id) { m_id = id; }
  const String* getName() const { return m_name; }
  void setName(const String* name) { m_name = name; }
  StSymbEntryID getPrevID() const { return m_prev; }
  void setPrevID(StSymbEntryID id) { m_prev = id; }
  StSymbEntryID getNextID() const { return m_next; }
  void setNextID(StSymbEntryID id) { m_next = id; }
  StSyBaseSymbEntry* getNextEntry() const { return m_nextEntry; }
  void setNextEntry(StSyBaseSymbEntry* entry) { m_nextEntry = entry; }
  StTypeID getTypeID() const { return m_type; }
  void setTypeID(StTypeID id) { m_type = id; }
  StRangeID getVR() const { return m_vr; }
  void setVR(StRangeID vr) { m_vr = vr; }
  StRangeID getNR() const { return m_nr; }
  void setNR(StRangeID nr) { m_nr = nr; }
  // A word for the owning symbol table; 0 unless it sets one, never persisted.
  DWORD getOwnerWord() const { return m_ownerWord; }
  void setOwnerWord(DWORD word) { m_ownerWord = word; }

  // A pooled copy of the whole entry under the given ID.
  virtual StSymbEntryPtr clone(StSymbEntryID id) const = 0;
  virtual LONG getKind() const = 0;

  virtual StConstEntryID getInitCID() const { return StConstEntryID::invalid; }
  virtual void setInitCID(StConstEntryID /*cid*/) {}
  virtual void setTypeRef(StSymbEntryID /*ref*/) {}
  virtual StSymbEntryID getTypeRef() const { return StSymbEntryID::invalid; }
  virtual void setMembNRange(StRangeID /*range*/) {}
  virtual StRangeID getMembNRange() const;
  virtual void setMembVRange(StRangeID /*range*/) {}
  virtual StRangeID getMembVRange() const;
  virtual StFrameProperties* getFrameProps() { return nullptr; }
  virtual const StFrameProperties* getFramePropsConst() const { return nullptr; }
  virtual void setBaseTOTypeRef(StSymbEntryID /*ref*/) {}
  virtual StSymbEntryID getBaseTOTypeRef() const { return StSymbEntryID::invalid; }
  virtual void setSegmentFlag(bool /*on*/) {}
  virtual bool getSegmentFlag() const { return false; }
  virtual void setAccess(LONG /*access*/) {}
  virtual LONG getAccess() const { return ST_ACCESS_UNKNOWN; }
  virtual void setVarFlag(BYTE /*flag*/) {}
  virtual bool isReadable() const { return false; }
  virtual bool isWritable() const { return false; }
  virtual bool isFlaggedTaskVar() const { return false; }
  virtual void setTaskProps(const StTaskProps& /*props*/) {}
  virtual StTaskProps getTaskProps() const { return {}; }
  virtual bool getRemanent() const { return false; }
  virtual void setRemanent(bool /*on*/) {}
  virtual void setScope(LONG /*scope*/, BYTE /*unitIndex*/) {}
  virtual LONG getScope() const { return ST_SCOPE_PRIVATE; }
  virtual BYTE getUnitIndex() const { return 0; }
  virtual void setFuncIdx(LONG /*index*/) {}
  virtual LONG getFuncIdx() const { return -1; }
  virtual void setUnitRef(StSymbEntryID /*ref*/) {}
  virtual StSymbEntryID getUnitRef() const { return StSymbEntryID::invalid; }
  virtual bool hasUnitIndex() const { return false; }
  virtual bool getFunctionFlag() const { return false; }
  virtual bool getProgramFlag() const { return false; }
  virtual void setTOTypeRef(StSymbEntryID /*ref*/) {}
  virtual StSymbEntryID getTOTypeRef() const { return StSymbEntryID::invalid; }
  virtual void setSysVarAddress(LONG /*address*/) {}
  virtual LONG getSysVarAddress() const { return ST_ADDRESS_UNASSIGNED; }
  // (ignored, location, address, the instance GUID as four 32-bit words in memory order).
  virtual void setMappingInfo(DWORD /*ignored*/, StSymbEntryID /*location*/, LONG /*address*/, DWORD /*guid0*/,
                              DWORD /*guid1*/, DWORD /*guid2*/, DWORD /*guid3*/) {}
  virtual StVarMappingInfo getMappingInfo() const { return {}; }

  // The body: the common head, then the kind's fields. Readers stop at the first stream
  // error; fields not reached keep their values, and the stream carries the error.
  virtual void write(FsSecCl& s, LONG version) const;
  virtual void write(std::ostream& os, LONG version) const;
  virtual void read(FsSecCl& s, LONG version);
  virtual void read(std::istream& is, LONG version);

  // The name (or the kind's stand-in), kind, type, ranges, place and links; kinds append.
  void dump(std::ostream& os) const override;

 protected:
  // For clone: copies every field, the place and the mark included.
  StSyBaseSymbEntry(const StSyBaseSymbEntry& other) noexcept;
  // The clone of every kind: a pooled copy of the kind's object under the new ID.
  template <class Kind>
  static StSymbEntryPtr cloneAs(const Kind& self, StSymbEntryID id) {
    auto copy = std::make_unique<Kind>(self);
    copy->setId(id);
    return copy;
  }

  template <class Out>
  void writeHead(Out& out) const;
  template <class In>
  void readHead(In& in);
  // The name part of the dump: the name and two blanks when named.
  virtual void dumpName(std::ostream& os) const;
  void dumpHead(std::ostream& os) const;

 private:
  StSymbEntryID m_id;
  const String* m_name = nullptr;
  StSymbEntryID m_prev;
  StSymbEntryID m_next;
  StSyBaseSymbEntry* m_nextEntry = nullptr;
  StTypeID m_type;
  StRangeID m_vr;
  StRangeID m_nr;
  DWORD m_ownerWord = 0;
};

// The base of the kinds that own a frame (6-9, 11-14, 17): their bodies start with the head
// and the frame properties, their dumps with the base dump and the frame's.
class StSyFrameSymbEntry : public StSyBaseSymbEntry {
 public:
  using StSyBaseSymbEntry::StSyBaseSymbEntry;

  StFrameProperties* getFrameProps() override { return &m_frame; }
  const StFrameProperties* getFramePropsConst() const override { return &m_frame; }

 protected:
  template <class Out>
  void writeFrameHead(Out& out) const {
    writeHead(out);
    m_frame.writeFrameProps(out);
  }
  template <class In>
  void readFrameHead(In& in) {
    readHead(in);
    m_frame.readFrameProps(in);
  }
  void dumpFrameHead(std::ostream& os) const {
    dumpHead(os);
    m_frame.dump(os);
  }

 private:
  StFrameProperties m_frame;
};

// The head is written and read by the kinds of every file.
extern template void StSyBaseSymbEntry::writeHead(FsSecCl&) const;
extern template void StSyBaseSymbEntry::writeHead(std::ostream&) const;
extern template void StSyBaseSymbEntry::readHead(FsSecCl&);
extern template void StSyBaseSymbEntry::readHead(std::istream&);
