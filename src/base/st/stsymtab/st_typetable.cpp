/*
 * Keeps a program's data types as a map from type ID to owned node, and answers queries on size,
 * alignment, layout and structure by following the IDs that nodes hold of one another. Factory
 * methods check their arguments and go through addNode, which takes an ID, builds the node and
 * stores it. Function types are also kept in a second index of raw pointers, which must change
 * together with the map. For an export, types are marked first, then writing with the filter on
 * passes only marked and predefined ones. Reading rebuilds nodes, index and the next free ID from
 * the records.
 */
#include "base/st/stsymtab/st_typetable.h"

#include <climits>
#include <functional>
#include <utility>

#include "base/st/stsymtab/st_typenode_io.h"

namespace {

// Type trees of declarations are shallow; a deeper walk can only come from a cyclic type
// part of a damaged section, which must not run the stack out.
constexpr int kMaxTypeTableDepth = 512;

constexpr DWORD kLastPredefinedCode = ST_STRUCT_TASK_ID;  // 23

// Keeps the low 32 bits of a 64-bit result, so 2^32 + 5 becomes 5 and 2^31 becomes -2^31. Going
// through the unsigned types makes the wrap explicit instead of overflowing a signed LONG.
LONG wrapTypeValue(LONGLONG v) { return static_cast<LONG>(static_cast<ULONG>(static_cast<ULONGLONG>(v))); }

// One past id, staying at the invalid ID (which hands out gaps from then on).
StTypeID nextAfter(StTypeID id) { return id.isValid() ? StTypeID{id.value() + 1} : id; }

// One overload per stream kind lets the readRecords template report a failure without knowing
// which kind it reads.
void markReadFailure(FsSecCl& s) { s.setFormatError(); }
void markReadFailure(std::istream& is) { is.setstate(std::ios::failbit); }

// Refuses a count of records the section cannot hold (every record takes bytes); a text
// stream is read until it fails.
bool typeCountFits(FsSecCl& s, ULONG count) {
  if (count <= s.remaining()) return true;
  s.setFormatError();
  return false;
}
bool typeCountFits(std::istream& /*is*/, ULONG /*count*/) { return true; }

}  // namespace

StSyTypeTable::StSyTypeTable(Content content) : m_nextTypeID(kFirstFreeTypeID) {
  if (content == WITH_PREDEFINED) createPredefined();
}

StSyTypeTable::~StSyTypeTable() = default;

// Leaves only the predefined types, with the write filter and export marking switched off.
void StSyTypeTable::clear() {
  deleteAll();
  m_filterOnWrite = false;
  m_exportMarking = false;
  createPredefined();
}

// The index points into nodes that m_nodes owns, so both are emptied together. The next free ID
// and the two flags stay as they are; clear resets them.
void StSyTypeTable::deleteAll() {
  m_funcIndex.clear();
  m_nodes.clear();
}

// Each elementary type gets its own type code as ID. Other methods rely on this when they build an
// ID straight from a code, as in StTypeID{ST_USINT}. The size also serves as the alignment.
void StSyTypeTable::createPredefined() {
  for (DWORD code = 0; code <= kLastPredefinedCode; ++code) {
    LONG size = getStdTypeSize(static_cast<LONG>(code));
    auto node = std::make_unique<StSyStdTypeNode>(StTypeID{code}, ST_TS_ELEMENTARY | code);
    node->setAlignment(static_cast<DWORD>(size));
    node->setSize(size);
    node->mark();
    m_nodes[StTypeID{code}] = std::move(node);
  }
  m_firstUserTypeID = kFirstUserTypeID;
  // The longest string type, stored as a USINT array with bounds 0 to kMaxStringLength + 1, thus
  // kMaxStringLength + 2 elements. getStringType uses the same layout for shorter strings and
  // returns this fixed ID for the maximum length.
  auto text = std::make_unique<StSyArrayTypeNode>(StTypeID{kStringTypeID}, StTypeID{ST_USINT}, 0,
                                                  kMaxStringLength + 1, 1, 1, ST_SPECIAL_STRING);
  text->mark();
  m_nodes[StTypeID{kStringTypeID}] = std::move(text);
  m_nextTypeID = kFirstFreeTypeID;
}

// ---------------------------------------------------------------------------------------------
// IDs.

StTypeID StSyTypeTable::allocateTypeID() {
  // Normally IDs are handed out in ascending order and gaps are ignored. Only once the counter has
  // become invalid does the search below run.
  if (m_nextTypeID.isValid()) {
    StTypeID id = m_nextTypeID;
    m_nextTypeID = id.value() + 1;
    return id;
  }
  DWORD expected = 0;
  // The map is sorted by ID, so the first key that differs from the running count marks the lowest
  // gap: with 0, 1, 2 and 4 taken, the result is 3.
  for (const auto& [id, node] : m_nodes) {
    if (id.value() != expected) break;
    ++expected;
  }
  return StTypeID{expected};  // invalid when every ID is taken
}

void StSyTypeTable::releaseTypeID(StTypeID id) {
  // Only the ID handed out last can be taken back; one that came from a gap needs nothing, since
  // it is still absent from the map. The counter then restarts after the largest stored ID, which
  // also moves it past an ID that turned out to be occupied.
  if (!id.isValid() || id.value() + 1 != m_nextTypeID.value()) return;
  m_nextTypeID = m_nodes.empty() ? StTypeID::zero : nextAfter(m_nodes.rbegin()->first);
}

// Common path of the factories: takes an ID, lets `make` build the node for it and stores it. A
// null node, an occupied ID or an exception gives the ID back and returns the invalid ID, so
// callers have one failure value to test.
template <class MakeNode>
StTypeID StSyTypeTable::addNode(MakeNode make) {
  StTypeID id = allocateTypeID();
  if (!id.isValid()) return id;
  try {
    std::unique_ptr<StSyBaseTypeNode> node = make(id);
    if (node == nullptr || m_nodes.count(id) != 0) {
      releaseTypeID(id);
      return StTypeID::invalid;
    }
    // A type created while export marking is on is marked at once, so it passes the write filter
    // without a call to markForExport.
    if (m_exportMarking) node->mark();
    m_nodes.emplace(id, std::move(node));
    return id;
  } catch (...) {
    // Pools and the heap report exhaustion by throwing; a factory answers invalid instead.
    releaseTypeID(id);
    return StTypeID::invalid;
  }
}

// ---------------------------------------------------------------------------------------------
// Factories.

StTypeID StSyTypeTable::addSubrangeType(StTypeID baseType, StConstEntryID low, StConstEntryID high) {
  if (!baseType.isValid() || !low.isValid() || !high.isValid()) return StTypeID::invalid;
  const StSyBaseTypeNode* base = findTypeNode(baseType);
  if (base == nullptr) return StTypeID::invalid;
  return addNode([&](StTypeID id) {
    auto node = std::make_unique<StSySubrangeTypeNode>(id, baseType, low, high);
    // A subrange limits the values, not the storage, so size and alignment are those of the base
    // type.
    node->setAlignment(base->getAlignment());
    node->setSize(base->getSize());
    return node;
  });
}

// The base code doubles as the base type's ID, so the predefined nodes must exist. `values` is
// handed over only inside the factory lambda; a call refused by the checks before it leaves the
// caller's list untouched.
StTypeID StSyTypeTable::addEnumType(std::unique_ptr<StSymbEntryIDList>& values, LONG baseCode) {
  if (values == nullptr || baseCode < 0 || baseCode >= ST_ANYTYPE) return StTypeID::invalid;
  StTypeID baseType{static_cast<DWORD>(baseCode)};
  const StSyBaseTypeNode* base = findTypeNode(baseType);
  if (base == nullptr || baseType.value() > kLastPredefinedCode) return StTypeID::invalid;
  return addNode([&](StTypeID id) {
    auto node = std::make_unique<StSyEnumTypeNode>(id, std::move(values), baseType);
    node->setAlignment(base->getAlignment());
    node->setSize(base->getSize());
    return node;
  });
}

StTypeID StSyTypeTable::addArrayType(StTypeID elemType, LONG lower, LONG upper) {
  if (!elemType.isValid()) return StTypeID::invalid;
  DWORD alignment = getAlignment(elemType);
  // The distance between elements is the element size padded to its own alignment: size 6 with
  // alignment 4 gives 8. getArrayElemOffset computes its stride in the same way.
  LONG elemSize = alignedSize(elemType, 0, alignment);
  return addNode([&](StTypeID id) {
    return std::make_unique<StSyArrayTypeNode>(id, elemType, lower, upper, elemSize, alignment);
  });
}

StTypeID StSyTypeTable::getStringType(LONG maxLength) {
  if (maxLength < 1 || maxLength > kMaxStringLength) return StTypeID::invalid;
  if (maxLength == kMaxStringLength) return StTypeID{kStringTypeID};
  // Two elements more than the length: length 10 gives 12 elements with bounds 0 to 11. The
  // element count therefore identifies the length, and an existing type with that count is reused,
  // so equal lengths share one ID.
  LONG count = maxLength + 2;
  for (const auto& [id, node] : m_nodes) {
    if (node->getKind() == ST_TYPE_ARRAY && node->getSpecialCode() == ST_SPECIAL_STRING &&
        node->getElemCount() == count) {
      return id;
    }
  }
  return addNode([&](StTypeID id) {
    return std::make_unique<StSyArrayTypeNode>(id, StTypeID{ST_USINT}, 0, count - 1, 1, 1, ST_SPECIAL_STRING);
  });
}

// Size and alignment come from the caller and are stored without being checked against the
// members. An empty member list is refused.
StTypeID StSyTypeTable::addStructType(StTypeIDList& members, DWORD alignment, LONG size) {
  if (members.empty()) return StTypeID::invalid;
  return addNode([&](StTypeID id) {
    return std::make_unique<StSyStructTypeNode>(id, std::move(members), alignment, size);
  });
}

StTypeID StSyTypeTable::addFuncType(StTypeIDList& members, StTypeIDList& arguments,
                                    const StSyFuncTypeNode::Layout& layout, bool hasInstance, StSymbEntryID owner) {
  StTypeID instanceType = hasInstance ? StTypeID{ST_MEMADR} : StTypeID::invalid;
  // addNode returns only the ID, so the lambda also notes the raw pointer for the index. It may be
  // used only when the result is valid, because a failed addNode has already destroyed the node.
  StSyBaseTypeNode* made = nullptr;
  StTypeID result = addNode([&](StTypeID id) {
    auto node =
        std::make_unique<StSyFuncTypeNode>(id, std::move(members), std::move(arguments), layout, instanceType, owner);
    made = node.get();
    return node;
  });
  if (result.isValid()) {
    try {
      indexFunc(made);
    } catch (...) {
      // Not findable by findFuncType, but a valid type all the same.
    }
  }
  return result;
}

// Looks for an equal function type without creating one. The key of total size, size and instance
// flag only selects a bucket; alignments, members and arguments are then compared in full.
StTypeID StSyTypeTable::findFuncType(const StTypeIDList& members, const StTypeIDList& arguments,
                                     const StSyFuncTypeNode::Layout& layout, bool hasInstance, StSymbEntryID owner) {
  auto it = m_funcIndex.find(FuncKey{layout.totalSize, layout.size, static_cast<BYTE>(hasInstance ? 1 : 0)});
  if (it == m_funcIndex.end()) return StTypeID::invalid;
  for (StSyBaseTypeNode* node : it->second) {
    const StTypeIDList* args = node->getArguments();
    bool same = node->getKind() == ST_TYPE_FUNC && node->getSize() == layout.size &&
                node->getAlignment() == layout.alignment && node->getTotalSize() == layout.totalSize &&
                node->getTotalAlignment() == layout.totalAlignment && node->hasInstance() == hasInstance &&
                node->getPost() == members && args != nullptr && *args == arguments;
    if (!same) continue;
    // During export marking, a type that is found but not yet marked is given the caller's owner,
    // provided that one is valid.
    if (m_exportMarking && !node->isMarked() && owner.isValid()) node->ownerEntry(owner);
    return node->getTypeID();
  }
  return StTypeID::invalid;
}

// Must build the key from the same values in the same order as findFuncType. A node's sizes must
// not change while it is indexed, or unindexFunc would look in the wrong bucket.
StSyTypeTable::FuncKey StSyTypeTable::funcKeyOf(const StSyBaseTypeNode& node) {
  return FuncKey{node.getTotalSize(), node.getSize(), static_cast<BYTE>(node.hasInstance() ? 1 : 0)};
}

void StSyTypeTable::indexFunc(StSyBaseTypeNode* node) { m_funcIndex[funcKeyOf(*node)].push_back(node); }

// Has to run before the node is destroyed. Nodes that were never indexed, such as those of other
// kinds, may be passed too; nothing is removed for them.
void StSyTypeTable::unindexFunc(StSyBaseTypeNode* node) {
  auto it = m_funcIndex.find(funcKeyOf(*node));
  if (it == m_funcIndex.end()) return;
  it->second.remove(node);
  if (it->second.empty()) m_funcIndex.erase(it);
}

// ---------------------------------------------------------------------------------------------
// Queries.

StSyBaseTypeNode* StSyTypeTable::findTypeNode(StTypeID id) const {
  auto it = m_nodes.find(id);
  return it != m_nodes.end() ? it->second.get() : nullptr;
}

// An unknown ID gives 0. Arrays report their special code, which is how strings are recognised,
// and a subrange reports the code of its base, so a subrange of INT has the same word as INT.
StTypeSpec StSyTypeTable::getTypeWord(StTypeID id) const {
  const StSyBaseTypeNode* node = findTypeNode(id);
  if (node == nullptr) return 0;
  if (node->getKind() == ST_TYPE_ARRAY) return ST_TS_SPECIAL + static_cast<StTypeSpec>(node->getSpecialCode());
  if (node->getKind() == ST_TYPE_SUBRANGE) {
    const StSyBaseTypeNode* base = findTypeNode(node->getBaseType());
    LONG code = base != nullptr ? base->getStdCode() : ST_ANYTYPE;
    return ST_TS_ELEMENTARY + static_cast<StTypeSpec>(code);
  }
  return ST_TS_ELEMENTARY + static_cast<StTypeSpec>(node->getStdCode());
}

// Any ID that is not an array comes back unchanged, unknown ones included.
StTypeID StSyTypeTable::getElemType(StTypeID id) const {
  const StSyBaseTypeNode* node = findTypeNode(id);
  return node != nullptr && node->getKind() == ST_TYPE_ARRAY ? node->getElemType() : id;
}

bool StSyTypeTable::isEnumValueOf(StTypeID type, StSymbEntryID entry) const {
  const StSyBaseTypeNode* node = findTypeNode(type);
  return node != nullptr && node->getKind() == ST_TYPE_ENUM && node->isEnumValue(entry);
}

bool StSyTypeTable::isIndexInRange(StTypeID id, LONG index) const {
  const StSyBaseTypeNode* node = findTypeNode(id);
  return node != nullptr && node->isIndexInRange(index);
}

LONG StSyTypeTable::getElemCount(StTypeID id) const {
  const StSyBaseTypeNode* node = findTypeNode(id);
  return node != nullptr ? node->getElemCount() : 0;
}

bool StSyTypeTable::getBounds(StTypeID id, StConstEntryID& low, StConstEntryID& high) const {
  low = StConstEntryID::invalid;
  high = StConstEntryID::invalid;
  const StSyBaseTypeNode* node = findTypeNode(id);
  if (node == nullptr || node->getKind() != ST_TYPE_SUBRANGE) return false;
  node->getBounds(low, high);
  return true;
}

// With `flat` the result is a number of layout nodes, not of bytes.
LONG StSyTypeTable::getSize(StTypeID id, bool flat) const {
  if (flat) return static_cast<LONG>(getNodeCount(id));
  const StSyBaseTypeNode* node = findTypeNode(id);
  return node != nullptr ? node->getSize() : 0;
}

DWORD StSyTypeTable::getAlignment(StTypeID id) const {
  const StSyBaseTypeNode* node = findTypeNode(id);
  return node != nullptr ? node->getAlignment() : 0;
}

// Returns the size plus the padding that makes offset + size end on a multiple of the alignment.
// Size 5 at offset 6 with alignment 4 ends at 11, is moved to 12 and gives 6.
LONG StSyTypeTable::alignedSize(StTypeID id, LONG offset, DWORD alignment, bool useTotalSize) const {
  const StSyBaseTypeNode* node = findTypeNode(id);
  if (node == nullptr) return 0;
  LONGLONG r = useTotalSize ? node->getTotalSize() : node->getSize();
  // Handled apart because the modulo below would divide by zero.
  if (alignment == 0) return r != 0 ? INT_MAX : 0;
  LONGLONG end = offset + r;
  // Adding the alignment before the second modulo keeps the remainder non-negative for a negative
  // end: -3 with alignment 4 gives 1, and the end moves up to 0.
  LONGLONG rest = ((end % alignment) + alignment) % alignment;
  if ((r != 0 || alignment > 1) && rest != 0) end += alignment - rest;
  return wrapTypeValue(end - offset);
}

LONG StSyTypeTable::getArrayElemOffset(StTypeID id, LONG index, bool flat) const {
  const StSyBaseTypeNode* node = findTypeNode(id);
  if (node == nullptr || node->getKind() != ST_TYPE_ARRAY) return 0;
  StTypeID elem = node->getElemType();
  LONGLONG stride = flat ? static_cast<LONGLONG>(getNodeCount(elem)) : alignedSize(elem, 0, getAlignment(elem));
  return wrapTypeValue(static_cast<LONGLONG>(node->getIndexOffset(index)) * stride);
}

DWORD StSyTypeTable::getNodeCount(StTypeID id) const { return nodeCount(id, 0); }

// Counts the type itself plus everything below it. A structure with two elementary members has 3
// nodes, and an array of five of them 1 + 5 * 3 = 16. Subranges, enumerations and function types
// count as 1, unknown IDs as 0.
DWORD StSyTypeTable::nodeCount(StTypeID id, int depth) const {
  StSyBaseTypeNode* node = findTypeNode(id);
  if (node == nullptr || depth > kMaxTypeTableDepth) return 0;
  // Zero means not yet counted. A stored count is not recomputed here, so the member types should
  // all be present before the first query.
  if (node->getCachedNodeCount() != 0) return node->getCachedNodeCount();
  // A provisional count first: a cyclic type part (only a damaged section holds one) then
  // ends at the node it started from instead of walking the cycle again per post entry.
  node->setCachedNodeCount(1);
  LONG kind = node->getKind();
  DWORD count = 1;
  if (kind == ST_TYPE_STD || kind == ST_TYPE_STRUCT) {
    for (StTypeID entry : node->getPost()) count += nodeCount(entry, depth + 1);
  } else if (kind == ST_TYPE_ARRAY) {
    count += nodeCount(node->getElemType(), depth + 1) * static_cast<DWORD>(node->getElemCount());
  }
  node->setCachedNodeCount(count);
  return count;
}

StTypeID StSyTypeTable::getFlatNodeType(StTypeID id, LONG position) const { return flatNodeType(id, position, 0); }

// Finds the type at a position in the pre-order walk that nodeCount counts, where 0 is the type
// itself. In an array of five 3-node structures, position 8 leaves a rest of 7, reduced to 1
// within one element, which is the structure's first member.
StTypeID StSyTypeTable::flatNodeType(StTypeID id, LONG position, int depth) const {
  if (position < 0 || depth > kMaxTypeTableDepth) return StTypeID::invalid;
  if (position == 0) return id;
  const StSyBaseTypeNode* node = findTypeNode(id);
  if (node == nullptr) return StTypeID::invalid;
  LONG kind = node->getKind();
  if (kind == ST_TYPE_SUBRANGE || kind == ST_TYPE_ENUM) return StTypeID::invalid;
  LONGLONG rest = static_cast<LONGLONG>(position) - 1;
  for (StTypeID entry : node->getPost()) {
    // The span stays 1 for function types, so position k names the k-th member itself and the walk
    // does not descend into it.
    LONGLONG span = 1;
    if (kind == ST_TYPE_ARRAY) {
      // Every element maps onto the element type's layout.
      DWORD elemNodes = nodeCount(entry, depth + 1);
      if (elemNodes == 0) return StTypeID::invalid;
      rest %= elemNodes;
      span = static_cast<LONGLONG>(node->getElemCount()) * elemNodes;
    } else if (kind != ST_TYPE_FUNC) {
      span = nodeCount(entry, depth + 1);
    }
    if (span > rest) return flatNodeType(entry, static_cast<LONG>(rest), depth + 1);
    rest -= span;
  }
  return StTypeID::invalid;
}

bool StSyTypeTable::isSameStructure(StTypeID id, const StSyTypeTable& other, StTypeID otherId) const {
  return sameStructure(id, other, otherId, 0);
}

// Compares two types node by node, each looked up in its own table, so equal structures may carry
// different IDs. Exceeding the depth limit counts as different, which ends the walk on cyclic
// types.
bool StSyTypeTable::sameStructure(StTypeID id, const StSyTypeTable& other, StTypeID otherId, int depth) const {
  const StSyBaseTypeNode* a = findTypeNode(id);
  const StSyBaseTypeNode* b = other.findTypeNode(otherId);
  if (a == nullptr || b == nullptr || depth > kMaxTypeTableDepth || !a->isSameType(*b)) return false;
  // Equal lengths are required before the loop, which advances the second iterator without testing
  // for its end.
  if (a->getPost().size() != b->getPost().size()) return false;
  auto ib = b->getPost().begin();
  for (StTypeID entry : a->getPost()) {
    if (!sameStructure(entry, other, *ib++, depth + 1)) return false;
  }
  return true;
}

// Marks one type and, with `deep`, its direct members and arguments, but nothing below those.
// Predefined and already marked types return early, so their members are not visited.
void StSyTypeTable::markForExport(StTypeID id, bool deep) {
  StSyBaseTypeNode* node = findTypeNode(id);
  if (node == nullptr || id < m_firstUserTypeID || node->isMarked()) return;
  node->mark();
  if (!deep) return;
  for (StTypeID entry : node->getPost()) markForExport(entry, false);
  if (const StTypeIDList* args = node->getArguments()) {
    for (StTypeID arg : *args) markForExport(arg, false);
  }
}

// Extends the marks to the members of marked types while gathering the owners. Marking changes no
// map entries, so it may happen during the loop, and a type with a higher ID marked here is still
// visited in the same pass.
void StSyTypeTable::collectMarkedFunctionOwners(StSymbEntryIDList& owners) {
  for (const auto& [id, node] : m_nodes) {
    if (!node->isMarked()) continue;
    for (StTypeID entry : node->getPost()) markForExport(entry, true);
    StSymbEntryID owner;
    node->ownerEntry(owner);
    if (owner.isValid()) owners.push_back(owner);
  }
}

// ---------------------------------------------------------------------------------------------
// Persistence.

bool StSyTypeTable::passesFilter(StTypeID id, const StSyBaseTypeNode& node) const {
  return !m_filterOnWrite || node.isMarked() || id < m_firstUserTypeID;
}

namespace {

// Writes the number of records, then ID, kind, node data and a separator for each; readRecords
// expects this order. The filter runs twice per node and must answer the same both times, or the
// count would not match the records.
template <class Out>
void writeRecords(Out& out, const std::map<StTypeID, std::unique_ptr<StSyBaseTypeNode>>& nodes,
                  const std::function<bool(StTypeID, const StSyBaseTypeNode&)>& passes) {
  ULONG count = 0;
  for (const auto& [id, node] : nodes) {
    if (passes(id, *node)) ++count;
  }
  stio::put(out, count);
  for (const auto& [id, node] : nodes) {
    if (!passes(id, *node)) continue;
    stio::put(out, id);
    stio::put(out, node->getKind());
    node->write(out);
    stio::putBlank(out);
  }
}

}  // namespace

void StSyTypeTable::write(FsSecCl& s) const {
  writeRecords(s, m_nodes, [this](StTypeID id, const StSyBaseTypeNode& n) { return passesFilter(id, n); });
}

void StSyTypeTable::write(std::ostream& os) const {
  writeRecords(os, m_nodes, [this](StTypeID id, const StSyBaseTypeNode& n) { return passesFilter(id, n); });
}

void StSyTypeTable::read(FsSecCl& s) { readRecords(s); }
void StSyTypeTable::read(std::istream& is) { readRecords(is); }

// Adds records to the nodes already present; one with a known ID replaces that node. After an
// error, the records stored so far remain and the stream's state reports the failure.
template <class In>
void StSyTypeTable::readRecords(In& in) {
  m_nextTypeID = kFirstFreeTypeID;
  ULONG count = 0;
  stio::get(in, count);
  if (!stio::good(in)) return;
  // Gives the same next ID as a section whose records all have IDs up to kFirstFreeTypeID.
  if (count == 0) {
    m_nextTypeID = kFirstFreeTypeID + 1;
    return;
  }
  if (!typeCountFits(in, count)) return;
  try {
    for (ULONG i = 0; i < count && stio::good(in); ++i) {
      StTypeID id;
      LONG kind = -1;
      stio::get(in, id);
      stio::get(in, kind);
      if (!stio::good(in)) break;
      std::unique_ptr<StSyBaseTypeNode> node = stCreateTypeNode(kind);
      if (node != nullptr) {
        node->read(in);
        if (!stio::good(in)) break;
        // The old node leaves the index before the assignment below destroys it; otherwise the
        // index would keep a dangling pointer.
        if (StSyBaseTypeNode* old = findTypeNode(id)) unindexFunc(old);
        StSyBaseTypeNode* stored = node.get();
        m_nodes[id] = std::move(node);
        if (kind == ST_TYPE_FUNC) indexFunc(stored);
      }
      // Tracks the largest ID read, also for a kind that yields no node. After the loop the
      // counter moves one further, so a largest ID of 60 above kFirstFreeTypeID makes 61 the next
      // one.
      if (m_nextTypeID < id) m_nextTypeID = id;
    }
  } catch (...) {
    markReadFailure(in);
  }
  m_nextTypeID = nextAfter(m_nextTypeID);
}

// Lists every node, whatever the write filter says.
void StSyTypeTable::dump(std::ostream& os) const {
  os << " " << m_nodes.size() << "\n";
  for (const auto& [id, node] : m_nodes) {
    os << id << " ";
    node->dump(os);
    os << "\n";
  }
}

FsSecCl& operator<<(FsSecCl& s, const StSyTypeTable& table) {
  table.write(s);
  return s;
}

FsSecCl& operator>>(FsSecCl& s, StSyTypeTable& table) {
  table.read(s);
  return s;
}

std::ostream& operator<<(std::ostream& os, const StSyTypeTable& table) {
  table.write(os);
  return os;
}

std::istream& operator>>(std::istream& is, StSyTypeTable& table) {
  table.read(is);
  return is;
}
