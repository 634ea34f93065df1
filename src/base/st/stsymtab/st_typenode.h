// Type nodes: how a symbol table describes each type it knows. Six kinds: elementary (0),
// subrange (1), enumeration (2), array and STRING (3), structure (4) and function (5). The
// type table (st_typetable.h) owns them under their StTypeID. The "post" list links a node to
// the types it is made of: the members of a structure, the element type of an array, the
// base type of a subrange or enumeration.
//
// Each node writes and reads its body on a section stream and, in the same fields and order,
// on a standard text stream; the dump is a one-line text for diagnostics.
//
// A STRING of at most n characters is an array node with special code 30 over USINT, indices
// 0 to n + 1, alignment 1 and n + 2 bytes (two header bytes and the characters).
//
// Thread rules: nodes belong to their table and so to one thread at a time.
#pragma once

#include <istream>
#include <list>
#include <memory>
#include <ostream>

#include "base/falloc/alloc_pool.h"
#include "base/fs/fs_defs.h"
#include "base/st/stsymtab/st_id.h"
#include "base/st/stsymtab/st_store_mark.h"
#include "base/st/stsymtab/st_typeword.h"
#include "platform/types.h"

enum StSyTypeKind : LONG {
  ST_TYPE_STD = 0,
  ST_TYPE_SUBRANGE = 1,
  ST_TYPE_ENUM = 2,
  ST_TYPE_ARRAY = 3,
  ST_TYPE_STRUCT = 4,
  ST_TYPE_FUNC = 5,
};

using StTypeIDList = std::list<StTypeID>;

class StSyArrayTypeNode;

class StSyBaseTypeNode : public CAllocPool<>, public StStoreMark {
 public:
  explicit StSyBaseTypeNode(StTypeID id = StTypeID::invalid) : m_id(id) {}
  StSyBaseTypeNode(const StSyBaseTypeNode&) = delete;
  StSyBaseTypeNode& operator=(const StSyBaseTypeNode&) = delete;

  StTypeID getTypeID() const { return m_id; }
  void setTypeID(StTypeID id) { m_id = id; }
  const StTypeIDList& getPost() const { return m_post; }
  StTypeIDList& getPost() { return m_post; }
  DWORD getAlignment() const { return m_alignment; }
  void setAlignment(DWORD alignment) { m_alignment = alignment; }
  LONG getSize() const { return m_size; }
  void setSize(LONG size) { m_size = size; }
  // The flattened node count the type table computed (0: not yet).
  DWORD getCachedNodeCount() const { return m_nodeCount; }
  void setCachedNodeCount(DWORD count) { m_nodeCount = count; }

  virtual LONG getKind() const = 0;
  // The node as an array node; null for a node of another kind. Fixed per class, and cheaper
  // than a cast where bounds are asked per value.
  virtual const StSyArrayTypeNode* asArray() const { return nullptr; }
  // The elementary code, or 30 for a node that is not elementary.
  virtual LONG getStdCode() const = 0;
  virtual LONG getSpecialCode() const { return ST_SPECIAL_ANYSTRUCT; }
  virtual StTypeID getElemType() const { return StTypeID::invalid; }
  virtual LONG getIndexOffset(LONG /*index*/) const { return 0; }
  virtual bool isIndexInRange(LONG /*index*/) const { return false; }
  virtual StTypeID getBaseType() const { return StTypeID::invalid; }
  virtual void getBounds(StConstEntryID& low, StConstEntryID& high) const;
  virtual bool isEnumValue(StSymbEntryID /*id*/) const { return false; }
  virtual const StSymbEntryIDList* getEnumValues() const { return nullptr; }
  virtual const StTypeIDList* getArguments() const { return nullptr; }
  virtual LONG getTotalSize() const { return m_size; }
  virtual DWORD getTotalAlignment() const { return m_alignment; }
  // In/out: an invalid ID receives the owning entry (invalid here), a valid one is stored
  // (function nodes only).
  virtual void ownerEntry(StSymbEntryID& id);
  virtual bool hasInstance() const { return false; }
  virtual LONG getElemCount() const { return 0; }
  virtual bool isSameType(const StSyBaseTypeNode& other) const = 0;

  virtual void write(FsSecCl& s) const;
  virtual void write(std::ostream& os) const;
  virtual void read(FsSecCl& s);
  virtual void read(std::istream& is);
  virtual void dump(std::ostream& os) const;

 protected:
  template <class Out>
  void writeBase(Out& out) const;
  template <class In>
  void readBase(In& in);
  void dumpBase(std::ostream& os) const;

 private:
  StTypeID m_id;
  StTypeIDList m_post;
  DWORD m_alignment = 0;
  LONG m_size = 0;
  DWORD m_nodeCount = 0;
};

// Elementary types: the type word says which.
class StSyStdTypeNode : public StSyBaseTypeNode {
 public:
  explicit StSyStdTypeNode(StTypeID id = StTypeID::invalid, StTypeSpec word = ST_TS_ELEMENTARY | ST_ANYTYPE);

  StTypeSpec getTypeWord() const { return m_word; }
  void setTypeWord(StTypeSpec word) { m_word = word; }

  LONG getKind() const override { return ST_TYPE_STD; }
  LONG getStdCode() const override;
  LONG getElemCount() const override { return 1; }
  bool isSameType(const StSyBaseTypeNode& other) const override;

  void write(FsSecCl& s) const override;
  void write(std::ostream& os) const override;
  void read(FsSecCl& s) override;
  void read(std::istream& is) override;
  void dump(std::ostream& os) const override;

 protected:
  template <class Out>
  void writeStd(Out& out) const;
  template <class In>
  void readStd(In& in);
  void dumpStd(std::ostream& os) const;

 private:
  StTypeSpec m_word;
};

// A subrange of an elementary base type between two constants.
class StSySubrangeTypeNode : public StSyStdTypeNode {
 public:
  StSySubrangeTypeNode() = default;
  StSySubrangeTypeNode(StTypeID id, StTypeID baseType, StConstEntryID low, StConstEntryID high);

  LONG getKind() const override { return ST_TYPE_SUBRANGE; }
  LONG getStdCode() const override { return ST_ANYTYPE; }
  StTypeID getBaseType() const override;
  void getBounds(StConstEntryID& low, StConstEntryID& high) const override;
  bool isSameType(const StSyBaseTypeNode& /*other*/) const override { return false; }

  void write(FsSecCl& s) const override;
  void write(std::ostream& os) const override;
  void read(FsSecCl& s) override;
  void read(std::istream& is) override;
  void dump(std::ostream& os) const override;

 private:
  template <class Out>
  void writeFields(Out& out) const;
  template <class In>
  void readFields(In& in);

  StConstEntryID m_low;
  StConstEntryID m_high;
};

// An enumeration: the entries of its values over an elementary base type.
class StSyEnumTypeNode : public StSyStdTypeNode {
 public:
  StSyEnumTypeNode() = default;
  // Takes over the value list (which may be null).
  StSyEnumTypeNode(StTypeID id, std::unique_ptr<StSymbEntryIDList> values, StTypeID baseType);

  LONG getKind() const override { return ST_TYPE_ENUM; }
  LONG getStdCode() const override { return ST_ANYTYPE; }
  // The elementary type the values are of (the post list's one type).
  StTypeID getBaseType() const override { return getPost().empty() ? StTypeID::invalid : getPost().front(); }
  bool isEnumValue(StSymbEntryID id) const override;
  const StSymbEntryIDList* getEnumValues() const override { return m_values.get(); }
  bool isSameType(const StSyBaseTypeNode& /*other*/) const override { return false; }

  void write(FsSecCl& s) const override;
  void write(std::ostream& os) const override;
  void read(FsSecCl& s) override;
  void read(std::istream& is) override;
  void dump(std::ostream& os) const override;

 private:
  template <class Out>
  void writeFields(Out& out) const;
  template <class In>
  void readFields(In& in);

  std::unique_ptr<StSymbEntryIDList> m_values;
};

// Arrays and STRINGs: an element type over the indices lower..upper.
class StSyArrayTypeNode : public StSyStdTypeNode {
 public:
  StSyArrayTypeNode();
  // Size = (upper - lower + 1) x elemSize.
  StSyArrayTypeNode(StTypeID id, StTypeID elemType, LONG lower, LONG upper, LONG elemSize, DWORD alignment,
                    LONG specialCode = ST_SPECIAL_ANYSTRUCT);

  LONG getLower() const { return m_lower; }
  LONG getUpper() const { return m_upper; }

  LONG getKind() const override { return ST_TYPE_ARRAY; }
  const StSyArrayTypeNode* asArray() const final { return this; }
  LONG getStdCode() const override { return ST_ANYTYPE; }
  LONG getSpecialCode() const override { return specialTypeCode(getTypeWord()); }
  StTypeID getElemType() const override;
  LONG getIndexOffset(LONG index) const override;
  bool isIndexInRange(LONG index) const override { return m_lower <= index && index <= m_upper; }
  LONG getElemCount() const override;
  bool isSameType(const StSyBaseTypeNode& /*other*/) const override { return false; }
  // Refuses a count below 1; another count moves the upper index (the size stays).
  bool setElemCount(LONG count);

  void write(FsSecCl& s) const override;
  void write(std::ostream& os) const override;
  void read(FsSecCl& s) override;
  void read(std::istream& is) override;
  void dump(std::ostream& os) const override;

 private:
  template <class Out>
  void writeFields(Out& out) const;
  template <class In>
  void readFields(In& in);

  LONG m_lower = 0;
  LONG m_upper = 0;
};

// Structures: the member types in declaration order.
class StSyStructTypeNode : public StSyBaseTypeNode {
 public:
  explicit StSyStructTypeNode(StTypeID id = StTypeID::invalid) : StSyBaseTypeNode(id) {}
  StSyStructTypeNode(StTypeID id, StTypeIDList members, DWORD alignment, LONG size);

  LONG getKind() const override { return ST_TYPE_STRUCT; }
  LONG getStdCode() const override { return ST_ANYTYPE; }
  bool isSameType(const StSyBaseTypeNode& /*other*/) const override { return false; }
  void dump(std::ostream& os) const override;

 protected:
  void dumpStruct(std::ostream& os) const;
};

// Function types: members (the post list), arguments, the instance type when the function
// has an instance, the total layout and the entry that owns the type.
class StSyFuncTypeNode : public StSyStructTypeNode {
 public:
  struct Layout {
    DWORD alignment = 0;
    LONG size = 0;
    DWORD totalAlignment = 0;
    LONG totalSize = 0;
  };

  StSyFuncTypeNode() = default;
  StSyFuncTypeNode(StTypeID id, StTypeIDList members, StTypeIDList arguments, const Layout& layout,
                   StTypeID instanceType, StSymbEntryID owner);

  StTypeID getInstanceType() const { return m_instanceType; }

  LONG getKind() const override { return ST_TYPE_FUNC; }
  const StTypeIDList* getArguments() const override { return &m_arguments; }
  LONG getTotalSize() const override { return m_totalSize; }
  DWORD getTotalAlignment() const override { return m_totalAlignment; }
  void ownerEntry(StSymbEntryID& id) override;
  bool hasInstance() const override { return m_instanceType.isValid(); }

  void write(FsSecCl& s) const override;
  void write(std::ostream& os) const override;
  void read(FsSecCl& s) override;
  void read(std::istream& is) override;
  void dump(std::ostream& os) const override;

 private:
  template <class Out>
  void writeFields(Out& out) const;
  template <class In>
  void readFields(In& in);

  StTypeIDList m_arguments;
  StTypeID m_instanceType;
  DWORD m_totalAlignment = 0;
  LONG m_totalSize = 0;
  StSymbEntryID m_owner;
};

// A new, empty node of a kind (as the section reader creates them), or null for another kind.
std::unique_ptr<StSyBaseTypeNode> stCreateTypeNode(LONG kind);
