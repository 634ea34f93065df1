/*
 * Builds, stores and prints the type nodes of a symbol table. Each body starts with the shared
 * base fields, the derived kinds then add their own, and the matching read takes the fields back
 * in the same order, so both sides must change together. One template per direction serves the
 * section stream and the text stream alike. The kind is not part of a body: stCreateTypeNode needs
 * it beforehand to make the empty node that read then fills. Subrange, enumeration and array nodes
 * keep their base or element type as the first entry of the post list.
 */
#include "base/st/stsymtab/st_typenode.h"

#include <algorithm>
#include <utility>

#include "base/st/stsymtab/st_typenode_io.h"

namespace {

// Index arithmetic comes from sections and declarations: wrap like the 32-bit original
// instead of overflowing.
LONG wrap(LONGLONG v) { return static_cast<LONG>(static_cast<ULONG>(static_cast<ULONGLONG>(v))); }

template <class List>
void dumpList(std::ostream& os, const List& ids) {
  os << ids.size() << ' ';
  for (const auto& id : ids) os << id << ' ';
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// StSyBaseTypeNode.

void StSyBaseTypeNode::getBounds(StConstEntryID& low, StConstEntryID& high) const {
  low = StConstEntryID::invalid;
  high = StConstEntryID::invalid;
}

// A valid ID passed in is overwritten too: only StSyFuncTypeNode stores one, so the invalid result
// shows the caller that no owner was kept.
void StSyBaseTypeNode::ownerEntry(StSymbEntryID& id) { id = StSymbEntryID::invalid; }

template <class Out>
void StSyBaseTypeNode::writeBase(Out& out) const {
  stio::put(out, m_id);
  stio::putList(out, m_post);
  stio::put(out, m_alignment);
  stio::put(out, m_size);
}

template <class In>
void StSyBaseTypeNode::readBase(In& in) {
  stio::get(in, m_id);
  // After a failed ID the post list, alignment and size keep their old values.
  if (!stio::good(in)) return;
  stReadIdList(in, m_post);
  stio::get(in, m_alignment);
  stio::get(in, m_size);
}

void StSyBaseTypeNode::write(FsSecCl& s) const { writeBase(s); }
void StSyBaseTypeNode::write(std::ostream& os) const { writeBase(os); }
void StSyBaseTypeNode::read(FsSecCl& s) { readBase(s); }
void StSyBaseTypeNode::read(std::istream& is) { readBase(is); }
void StSyBaseTypeNode::dump(std::ostream& os) const { dumpBase(os); }

void StSyBaseTypeNode::dumpBase(std::ostream& os) const {
  os << m_id << ": Al " << m_alignment << " Sz " << m_size << " post: ";
  dumpList(os, m_post);
}

// ---------------------------------------------------------------------------------------------
// StSyStdTypeNode.

StSyStdTypeNode::StSyStdTypeNode(StTypeID id, StTypeSpec word) : StSyBaseTypeNode(id), m_word(word) {
  // An elementary type is a single node. Subrange and enumeration nodes inherit this 1; array
  // nodes set it back to 0.
  setCachedNodeCount(1);
}

LONG StSyStdTypeNode::getStdCode() const {
  LONG code = basicTypeCode(m_word);
  return code < ST_ANYTYPE ? code : ST_ANYTYPE;
}

// Compares the code and nothing else: ID, size and alignment may differ. The kind test is needed
// because subrange, enumeration and array nodes derive from this class and answer ST_ANYTYPE,
// which would otherwise match an elementary node with that code.
bool StSyStdTypeNode::isSameType(const StSyBaseTypeNode& other) const {
  return other.getKind() == ST_TYPE_STD && other.getStdCode() == getStdCode();
}

template <class Out>
void StSyStdTypeNode::writeStd(Out& out) const {
  writeBase(out);
  // Writes the code from the type word, not getStdCode(), which is virtual and folds higher codes
  // into ST_ANYTYPE.
  stio::put(out, basicTypeCode(m_word));
}

template <class In>
void StSyStdTypeNode::readStd(In& in) {
  readBase(in);
  LONG code = ST_ANYTYPE;
  stio::get(in, code);
  // A failed read leaves the type word alone instead of replacing it with one built from the
  // preset ST_ANYTYPE.
  if (stio::good(in)) m_word = fromBasicType(static_cast<StTypeSpec>(code));
}

void StSyStdTypeNode::write(FsSecCl& s) const { writeStd(s); }
void StSyStdTypeNode::write(std::ostream& os) const { writeStd(os); }
void StSyStdTypeNode::read(FsSecCl& s) { readStd(s); }
void StSyStdTypeNode::read(std::istream& is) { readStd(is); }
void StSyStdTypeNode::dump(std::ostream& os) const { dumpStd(os); }

void StSyStdTypeNode::dumpStd(std::ostream& os) const {
  os << "ETyp:  " << getKind() << "  ";
  if (getStdCode() == ST_ANYTYPE && getSpecialCode() == ST_SPECIAL_STRING) {
    os << "STRING  ";
  } else {
    stdTypeName(os, getStdCode());
    os << "  ";
  }
  dumpBase(os);
}

// ---------------------------------------------------------------------------------------------
// StSySubrangeTypeNode.

StSySubrangeTypeNode::StSySubrangeTypeNode(StTypeID id, StTypeID baseType, StConstEntryID low, StConstEntryID high)
    : StSyStdTypeNode(id), m_low(low), m_high(high) {
  getPost().push_back(baseType);
}

// A node fresh from the default constructor has an empty post list until it is read, hence the
// invalid ID instead of front() on an empty list.
StTypeID StSySubrangeTypeNode::getBaseType() const {
  return getPost().empty() ? StTypeID::invalid : getPost().front();
}

void StSySubrangeTypeNode::getBounds(StConstEntryID& low, StConstEntryID& high) const {
  low = m_low;
  high = m_high;
}

template <class Out>
void StSySubrangeTypeNode::writeFields(Out& out) const {
  writeStd(out);
  stio::put(out, m_low);
  stio::put(out, m_high);
}

template <class In>
void StSySubrangeTypeNode::readFields(In& in) {
  readStd(in);
  stio::get(in, m_low);
  stio::get(in, m_high);
}

void StSySubrangeTypeNode::write(FsSecCl& s) const { writeFields(s); }
void StSySubrangeTypeNode::write(std::ostream& os) const { writeFields(os); }
void StSySubrangeTypeNode::read(FsSecCl& s) { readFields(s); }
void StSySubrangeTypeNode::read(std::istream& is) { readFields(is); }

void StSySubrangeTypeNode::dump(std::ostream& os) const {
  dumpStd(os);
  os << " ( " << m_low << " " << m_high << " ) ";
}

// ---------------------------------------------------------------------------------------------
// StSyEnumTypeNode.

StSyEnumTypeNode::StSyEnumTypeNode(StTypeID id, std::unique_ptr<StSymbEntryIDList> values, StTypeID baseType)
    : StSyStdTypeNode(id), m_values(std::move(values)) {
  getPost().push_back(baseType);
}

bool StSyEnumTypeNode::isEnumValue(StSymbEntryID id) const {
  return m_values != nullptr && std::find(m_values->begin(), m_values->end(), id) != m_values->end();
}

template <class Out>
void StSyEnumTypeNode::writeFields(Out& out) const {
  writeStd(out);
  if (m_values != nullptr) {
    stio::putList(out, *m_values);
  } else {
    // A missing list is written as an empty one, because readFields() expects a list at this
    // place. After reading, the node holds an empty list, so getEnumValues() no longer returns
    // null.
    stio::putList(out, StSymbEntryIDList{});
  }
}

template <class In>
void StSyEnumTypeNode::readFields(In& in) {
  readStd(in);
  m_values = std::make_unique<StSymbEntryIDList>();
  stReadIdList(in, *m_values);
}

void StSyEnumTypeNode::write(FsSecCl& s) const { writeFields(s); }
void StSyEnumTypeNode::write(std::ostream& os) const { writeFields(os); }
void StSyEnumTypeNode::read(FsSecCl& s) { readFields(s); }
void StSyEnumTypeNode::read(std::istream& is) { readFields(is); }

void StSyEnumTypeNode::dump(std::ostream& os) const {
  dumpStd(os);
  os << " Values: (SYID)";
  if (m_values != nullptr) dumpList(os, *m_values);
}

// ---------------------------------------------------------------------------------------------
// StSyArrayTypeNode.

StSyArrayTypeNode::StSyArrayTypeNode() : StSyStdTypeNode(StTypeID::invalid, ST_TS_ANYSTRUCT) {
  // Undoes the 1 set by the base constructor: 0 tells the type table that the flattened count is
  // still to be computed.
  setCachedNodeCount(0);
}

StSyArrayTypeNode::StSyArrayTypeNode(StTypeID id, StTypeID elemType, LONG lower, LONG upper, LONG elemSize,
                                     DWORD alignment, LONG specialCode)
    : StSyStdTypeNode(id, ST_TS_SPECIAL | (static_cast<StTypeSpec>(specialCode) & ST_TS_CODE_MASK)),
      m_lower(lower),
      m_upper(upper) {
  setCachedNodeCount(0);
  getPost().push_back(elemType);
  setAlignment(alignment);
  // getElemCount() works here because both bounds are already initialised. A STRING of 80
  // characters has the indices 0 to 81, so 82 elements of 1 byte give a size of 82. The product is
  // formed in 64 bits and cut to its low 32.
  setSize(wrap(static_cast<LONGLONG>(getElemCount()) * elemSize));
}

StTypeID StSyArrayTypeNode::getElemType() const {
  return getPost().empty() ? StTypeID::invalid : getPost().front();
}

// The offset is in elements, not bytes: with a lower bound of 5, index 7 gives 2. The range is not
// checked here; isIndexInRange() does that.
LONG StSyArrayTypeNode::getIndexOffset(LONG index) const { return wrap(static_cast<LONGLONG>(index) - m_lower); }

// Both bounds count: 1 to 10 gives 10. An upper bound one below the lower gives 0, and so does the
// full LONG range, whose 4294967296 elements wrap.
LONG StSyArrayTypeNode::getElemCount() const { return wrap(static_cast<LONGLONG>(m_upper) - m_lower + 1); }

// Keeps the lower bound: with lower 2, a count of 4 puts the upper bound at 5. The element size is
// not stored in the node, so a caller that needs a new byte size must set it.
bool StSyArrayTypeNode::setElemCount(LONG count) {
  if (count < 1) return false;
  if (count != getElemCount()) m_upper = wrap(static_cast<LONGLONG>(m_lower) + count - 1);
  return true;
}

template <class Out>
void StSyArrayTypeNode::writeFields(Out& out) const {
  writeBase(out);
  // This field stands where an elementary node has its basic code. The special code is shifted by
  // 30, so STRING, whose code is 30, is written as 60.
  stio::put(out, wrap(static_cast<LONGLONG>(getSpecialCode()) + 30));
  stio::put(out, m_lower);
  stio::put(out, m_upper);
}

template <class In>
void StSyArrayTypeNode::readFields(In& in) {
  readBase(in);
  LONG code = 0;
  stio::get(in, code);
  // Only the code bits of a damaged value count, and a code of 0 would be written back as 30,
  // which reads as the default word: both keep a second writing equal to the first.
  StTypeSpec special = code > 30 ? static_cast<StTypeSpec>(code - 30) & ST_TS_CODE_MASK : 0;
  // A field of 60 gives special code 30, a STRING. With 30 or less, or after a failed read, the
  // type word stays as it was.
  if (stio::good(in) && special != 0) setTypeWord(ST_TS_SPECIAL | special);
  stio::get(in, m_lower);
  stio::get(in, m_upper);
}

void StSyArrayTypeNode::write(FsSecCl& s) const { writeFields(s); }
void StSyArrayTypeNode::write(std::ostream& os) const { writeFields(os); }
void StSyArrayTypeNode::read(FsSecCl& s) { readFields(s); }
void StSyArrayTypeNode::read(std::istream& is) { readFields(is); }

void StSyArrayTypeNode::dump(std::ostream& os) const {
  dumpStd(os);
  os << " [ " << m_lower << " " << m_upper << " ] ";
}

// ---------------------------------------------------------------------------------------------
// StSyStructTypeNode.

StSyStructTypeNode::StSyStructTypeNode(StTypeID id, StTypeIDList members, DWORD alignment, LONG size)
    : StSyBaseTypeNode(id) {
  getPost() = std::move(members);
  setAlignment(alignment);
  setSize(size);
}

void StSyStructTypeNode::dump(std::ostream& os) const { dumpStruct(os); }

void StSyStructTypeNode::dumpStruct(std::ostream& os) const {
  os << "ETyp:  " << getKind() << "  ";
  dumpBase(os);
}

// ---------------------------------------------------------------------------------------------
// StSyFuncTypeNode.

StSyFuncTypeNode::StSyFuncTypeNode(StTypeID id, StTypeIDList members, StTypeIDList arguments, const Layout& layout,
                                   StTypeID instanceType, StSymbEntryID owner)
    : StSyStructTypeNode(id, std::move(members), layout.alignment, layout.size),
      m_arguments(std::move(arguments)),
      m_instanceType(instanceType),
      m_totalAlignment(layout.totalAlignment),
      m_totalSize(layout.totalSize),
      m_owner(owner) {}

// An invalid ID asks, a valid one stores. An owner once set can therefore be replaced but not
// cleared through this call.
void StSyFuncTypeNode::ownerEntry(StSymbEntryID& id) {
  if (id.isValid()) {
    m_owner = id;
  } else {
    id = m_owner;
  }
}

template <class Out>
void StSyFuncTypeNode::writeFields(Out& out) const {
  writeBase(out);
  stio::putList(out, m_arguments);
  stio::put(out, m_instanceType);
  stio::put(out, m_totalAlignment);
  stio::put(out, m_totalSize);
  stio::put(out, m_owner);
}

template <class In>
void StSyFuncTypeNode::readFields(In& in) {
  readBase(in);
  stReadIdList(in, m_arguments);
  stio::get(in, m_instanceType);
  stio::get(in, m_totalAlignment);
  stio::get(in, m_totalSize);
  stio::get(in, m_owner);
}

void StSyFuncTypeNode::write(FsSecCl& s) const { writeFields(s); }
void StSyFuncTypeNode::write(std::ostream& os) const { writeFields(os); }
void StSyFuncTypeNode::read(FsSecCl& s) { readFields(s); }
void StSyFuncTypeNode::read(std::istream& is) { readFields(is); }

void StSyFuncTypeNode::dump(std::ostream& os) const {
  dumpStruct(os);
  os << " Argumente: ";
  dumpList(os, m_arguments);
  os << " Typ(SYID): " << m_owner << " Inst: " << m_instanceType << " GesAl: " << m_totalAlignment << " GesSize "
     << m_totalSize << " ";
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<StSyBaseTypeNode> stCreateTypeNode(LONG kind) {
  // The nodes come with an invalid ID and default fields for read() to fill. An unknown kind gives
  // null, which the caller must test before reading.
  switch (kind) {
    case ST_TYPE_STD:
      return std::make_unique<StSyStdTypeNode>();
    case ST_TYPE_SUBRANGE:
      return std::make_unique<StSySubrangeTypeNode>();
    case ST_TYPE_ENUM:
      return std::make_unique<StSyEnumTypeNode>();
    case ST_TYPE_ARRAY:
      return std::make_unique<StSyArrayTypeNode>();
    case ST_TYPE_STRUCT:
      return std::make_unique<StSyStructTypeNode>();
    case ST_TYPE_FUNC:
      return std::make_unique<StSyFuncTypeNode>();
    default:
      return nullptr;
  }
}
