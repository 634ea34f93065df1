// StSyTypeTable: the type nodes of one symbol table under their StTypeID. It creates the
// predefined types (the elementary codes 0..23 under their own code and STRING under 30),
// hands out type IDs, builds the derived types (subranges, enumerations, arrays, strings of a
// given length, structures, function types), answers the size, alignment and layout
// questions of the symbol table, the compiler side and online access, and writes and reads
// itself as the type part of the symbol-table section.
//
// Type IDs: a running counter from 40; once it has reached the invalid ID, the first gap.
// Giving back the last ID handed out lowers the counter to the highest ID plus 1.
//
// No operation throws or traces: factories answer the invalid ID when they refuse or cannot
// create a node, queries the stated neutral value for an unknown ID.
//
// Thread rules: a table belongs to its symbol table and so to one thread at a time.
#pragma once

#include <istream>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <tuple>

#include "base/fs/fs_defs.h"
#include "base/st/stsymtab/st_id.h"
#include "base/st/stsymtab/st_typenode.h"
#include "platform/types.h"

class StSyTypeTable {
 public:
  // The first ID of the types a table adds to the predefined ones.
  static constexpr DWORD kFirstUserTypeID = 30;
  static constexpr DWORD kFirstFreeTypeID = 40;
  // The STRING of the predefined types, and the longest string getStringType makes.
  static constexpr DWORD kStringTypeID = 30;
  static constexpr LONG kMaxStringLength = 254;

  enum Content { WITH_PREDEFINED = 0, EMPTY = 1 };

  explicit StSyTypeTable(Content content = WITH_PREDEFINED);
  ~StSyTypeTable();
  StSyTypeTable(const StSyTypeTable&) = delete;
  StSyTypeTable& operator=(const StSyTypeTable&) = delete;

  // Deletes every node, clears both flags and creates the predefined types again.
  void clear();

  size_t getNodeCountInTable() const { return m_nodes.size(); }
  StTypeID getFirstUserTypeID() const { return m_firstUserTypeID; }
  StTypeID peekNextTypeID() const { return m_nextTypeID; }
  bool isFilterOnWrite() const { return m_filterOnWrite; }
  void setFilterOnWrite(bool on) { m_filterOnWrite = on; }
  bool isExportMarking() const { return m_exportMarking; }
  void setExportMarking(bool on) { m_exportMarking = on; }

  // ID management.
  StTypeID allocateTypeID();
  void releaseTypeID(StTypeID id);

  // Factories: the new (or found) type's ID, invalid on failure.
  StTypeID addSubrangeType(StTypeID baseType, StConstEntryID low, StConstEntryID high);
  // Takes over `values` when the type is made; the base code must name a predefined node.
  StTypeID addEnumType(std::unique_ptr<StSymbEntryIDList>& values, LONG baseCode);
  StTypeID addArrayType(StTypeID elemType, LONG lower, LONG upper);
  // 30 for 254; else the array [0..n+1] of USINT, made once per length. Invalid outside 1..254.
  StTypeID getStringType(LONG maxLength);
  // Moves the members into the node; refuses an empty list.
  StTypeID addStructType(StTypeIDList& members, DWORD alignment, LONG size);
  StTypeID addFuncType(StTypeIDList& members, StTypeIDList& arguments, const StSyFuncTypeNode::Layout& layout,
                       bool hasInstance, StSymbEntryID owner);
  StTypeID findFuncType(const StTypeIDList& members, const StTypeIDList& arguments,
                        const StSyFuncTypeNode::Layout& layout, bool hasInstance, StSymbEntryID owner);

  // Queries.
  StSyBaseTypeNode* findTypeNode(StTypeID id) const;
  StTypeSpec getTypeWord(StTypeID id) const;
  StTypeID getElemType(StTypeID id) const;
  bool isEnumValueOf(StTypeID type, StSymbEntryID entry) const;
  bool isIndexInRange(StTypeID id, LONG index) const;
  LONG getElemCount(StTypeID id) const;
  bool getBounds(StTypeID id, StConstEntryID& low, StConstEntryID& high) const;
  LONG getSize(StTypeID id, bool flat) const;
  DWORD getAlignment(StTypeID id) const;
  // The bytes a value of the type takes at offset when its end is raised to the alignment;
  // INT_MAX for a sized type with alignment 0.
  LONG alignedSize(StTypeID id, LONG offset, DWORD alignment, bool useTotalSize = false) const;
  LONG getArrayElemOffset(StTypeID id, LONG index, bool flat) const;
  // The number of nodes of the flattened type tree (cached in the node).
  DWORD getNodeCount(StTypeID id) const;
  // The type at a position of the flattened tree; invalid when there is none.
  StTypeID getFlatNodeType(StTypeID id, LONG position) const;
  bool isSameStructure(StTypeID id, const StSyTypeTable& other, StTypeID otherId) const;
  void markForExport(StTypeID id, bool deep);
  void collectMarkedFunctionOwners(StSymbEntryIDList& owners);

  // The type part of the symbol-table section; the reader expects a table made EMPTY.
  void write(FsSecCl& s) const;
  void read(FsSecCl& s);
  void write(std::ostream& os) const;
  void read(std::istream& is);
  void dump(std::ostream& os) const;

 private:
  // (total size, size, has instance) of a function type.
  using FuncKey = std::tuple<LONG, LONG, BYTE>;
  using NodeMap = std::map<StTypeID, std::unique_ptr<StSyBaseTypeNode>>;

  void createPredefined();
  void deleteAll();
  // Stores a node under a freshly allocated ID; gives the ID back and answers invalid when
  // the node could not be made.
  template <class MakeNode>
  StTypeID addNode(MakeNode make);
  bool passesFilter(StTypeID id, const StSyBaseTypeNode& node) const;
  void indexFunc(StSyBaseTypeNode* node);
  void unindexFunc(StSyBaseTypeNode* node);
  static FuncKey funcKeyOf(const StSyBaseTypeNode& node);
  DWORD nodeCount(StTypeID id, int depth) const;
  StTypeID flatNodeType(StTypeID id, LONG position, int depth) const;
  bool sameStructure(StTypeID id, const StSyTypeTable& other, StTypeID otherId, int depth) const;
  template <class In>
  void readRecords(In& in);

  NodeMap m_nodes;
  StTypeID m_nextTypeID;
  StTypeID m_firstUserTypeID;
  bool m_filterOnWrite = false;
  bool m_exportMarking = false;
  std::map<FuncKey, std::list<StSyBaseTypeNode*>> m_funcIndex;
};

// The section and text forms and the dump, as operators.
FsSecCl& operator<<(FsSecCl& s, const StSyTypeTable& table);
FsSecCl& operator>>(FsSecCl& s, StSyTypeTable& table);
std::ostream& operator<<(std::ostream& os, const StSyTypeTable& table);
std::istream& operator>>(std::istream& is, StSyTypeTable& table);
