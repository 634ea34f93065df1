/*
 * Implements the constant values that go beyond a single elementary one: structures with a list of
 * elements, strings, arrays stored as one element with a count, and package initialisations built
 * on such an array. Nested values are written with a class number in front, from which
 * makeConstOfClass creates the object that then reads itself. Reading must follow the field order
 * of writing, and the composite readers count their depth so that nesting stays bounded. Equality
 * and ordering descend into the elements in the same way, so whole trees of constants can be
 * compared.
 */
#include "base/st/stsymtab/st_constcomposite.h"

#include <algorithm>
#include <climits>
#include <type_traits>

#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typenode_io.h"
#include "base/st/stsymtab/st_typeword.h"

namespace {

// Nesting of the composite readers on this thread; a damaged section must not exhaust the stack.
thread_local int g_constReadDepth = 0;

// Counts one composite reader for as long as its stack frame lives. The constructor counts before
// tooDeep is asked, so a limit of n lets n nested readers through and refuses the next. The
// destructor runs on early returns too, which keeps the count balanced; copying is disabled
// because a copy would lower it twice.
class ReadNesting {
 public:
  ReadNesting() { ++g_constReadDepth; }
  ~ReadNesting() { --g_constReadDepth; }
  ReadNesting(const ReadNesting&) = delete;
  ReadNesting& operator=(const ReadNesting&) = delete;
  bool tooDeep() const { return g_constReadDepth > kMaxConstNesting; }
};

// The overloads for both stream kinds let the templates below report bad data without knowing
// which stream they work on.
void markBad(FsSecCl& s) { s.setBadDataError(); }
void markBad(std::istream& is) { is.setstate(std::ios::failbit); }

// Creates the element of a class number read from the stream and reads it; null (with the
// stream marked bad) for a class that cannot be created.
template <class In>
StConstantValPtr readElement(In& in, bool valueOnly) {
  LONG cls = -1;
  stio::get(in, cls);
  if (!stio::good(in)) return nullptr;
  StConstantValPtr element = makeConstOfClass(cls);
  if (element == nullptr) {
    markBad(in);
    return nullptr;
  }
  // readValue exists for sections only, so the branch must be dropped at compile time for text
  // streams; there the element is read in its full form.
  if constexpr (std::is_same_v<In, FsSecCl>) {
    if (valueOnly) {
      element->readValue(in);
      return element;
    }
  }
  // The element is returned even if its own read failed, so callers have to test the stream
  // afterwards.
  element->read(in);
  return element;
}

template <class Out>
void writeElement(Out& out, const StConstantVal& element, bool valueOnly) {
  // The class number comes first because readElement has to create the object before it can read
  // any of its fields.
  stio::put(out, element.getClass());
  if constexpr (std::is_same_v<Out, FsSecCl>) {
    if (valueOnly) {
      element.writeValue(out);
      return;
    }
  }
  element.write(out);
}

// Needs nothing but operator<, so it serves type IDs, counts and sizes alike. It also avoids a
// subtraction, which could overflow for counts or wrap for unsigned sizes.
template <class T>
int compareIds(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Three-way comparison of two element pointers in the table's ordering; a null element comes
// first.
int compareElements(const StConstantVal* a, const StConstantVal* b) {
  // The difference of the two tests gives the sign: null against a value is 0 - 1 = -1, a value
  // against null is 1, and two nulls are 0.
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  return compareConstantVal(*a, *b);
}

void putStamp(FsSecCl& s, const QVX_VersionStamp& stamp) { s << stamp << fsBlank; }
// The blanks separate the fields for getStamp, which reads the same three in the same order.
void putStamp(std::ostream& os, const QVX_VersionStamp& stamp) {
  os << stamp.guid << ' ' << stamp.major << ' ' << stamp.minor << ' ';
}
void getStamp(FsSecCl& s, QVX_VersionStamp& stamp) { s >> stamp; }
void getStamp(std::istream& is, QVX_VersionStamp& stamp) {
  ULONG major = 0;
  ULONG minor = 0;
  is >> stamp.guid;
  stio::get(is, major);
  stio::get(is, minor);
  stamp.major = static_cast<WORD>(major);
  stamp.minor = static_cast<WORD>(minor);
}

}  // namespace

// The objects are default-constructed and meant to be filled by read or readValue. An unknown
// number gives null, which readElement turns into a bad stream.
StConstantValPtr makeConstOfClass(LONG constClass) {
  switch (constClass) {
    case ST_CONST_STD: return std::make_unique<StStdConstantVal>();
    case ST_CONST_STRUCT: return std::make_unique<StStructConstantVal>();
    case ST_CONST_STRING: return std::make_unique<StStringConstantVal>();
    case ST_CONST_INTARRAY: return std::make_unique<StIntArrayConstantVal>();
    case ST_CONST_PCKINIT: return std::make_unique<StPckInitConstantVal>();
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Element list.

void StConstList::clear() {
  // The list stores plain pointers but owns what they point to. Each one is wrapped in a temporary
  // owner that deletes it at the end of the iteration; null entries do no harm.
  for (StConstantVal* element : m_items) StConstantValPtr owned(element);
  m_items.clear();
}

std::unique_ptr<StConstList> StConstList::clone() const {
  auto copy = std::make_unique<StConstList>();
  // Null entries are copied as null, so positions in the copy match those in the source.
  for (const StConstantVal* element : m_items) copy->push_back(element != nullptr ? element->clone() : nullptr);
  return copy;
}

// ---------------------------------------------------------------------------------------------
// Structure.

StStructConstantVal::StStructConstantVal() : m_elements(std::make_unique<StConstList>()) {}

StStructConstantVal::StStructConstantVal(StTypeID type, std::unique_ptr<StConstList> elements, bool shared)
    : StConstantVal(shared), m_type(type), m_elements(std::move(elements)) {
  // getElementCount and getElement rely on m_flatCount, so it has to be computed as soon as a list
  // is taken over. A null list is accepted and counts as empty.
  recountElements();
}

StStructConstantVal::StStructConstantVal(StTypeID type, LONG& ok, bool shared)
    : StConstantVal(shared), m_type(type), m_elements(std::make_unique<StConstList>()) {
  // Starts with an empty list and reports success through ok; elements follow through
  // appendElement.
  ok = 1;
}

StStructConstantVal::StStructConstantVal(const StStructConstantVal& other) : StStructConstantVal(other, other.isShared()) {}

// The flat count can be copied without recounting because the cloned list has the same elements in
// the same places. A null list stays null.
StStructConstantVal::StStructConstantVal(const StStructConstantVal& other, bool shared)
    : StConstantVal(other, shared),
      m_flatCount(other.m_flatCount),
      m_type(other.m_type),
      m_elements(other.m_elements != nullptr ? other.m_elements->clone() : nullptr) {}

StConstantValPtr StStructConstantVal::cloneShared(bool shared) const {
  return std::make_unique<StStructConstantVal>(*this, shared);
}

StConstantValPtr StStructConstantVal::clone() const { return std::make_unique<StStructConstantVal>(*this); }

void StStructConstantVal::appendElement(StConstantValPtr element) {
  if (m_elements == nullptr) m_elements = std::make_unique<StConstList>();
  m_elements->push_back(std::move(element));
  recountElements();
}

// Computes how many elements there are when repeated arrays are spread out. For a plain value, an
// array of 5 and another plain value, extra is 4, and adding the list size 3 gives 7. Without an
// array of more than one, the result is 0, which tells the readers of m_flatCount that the list
// size is already the count.
void StStructConstantVal::recountElements() {
  LONGLONG extra = 0;
  if (m_elements != nullptr) {
    for (const StConstantVal* element : *m_elements) {
      if (element == nullptr || element->getClass() != ST_CONST_INTARRAY) continue;
      // An array with count 0 adds nothing and so still takes up one position; getElement has to
      // treat it the same way.
      LONG count = element->getElementCount();
      if (count > 0) extra += count - 1;
    }
  }
  if (extra != 0) extra += static_cast<LONGLONG>(m_elements->size());
  // The sum is built in 64 bits and capped at INT_MAX, since several large arrays together could
  // exceed a LONG.
  m_flatCount = static_cast<LONG>(std::min<LONGLONG>(extra, INT_MAX));
}

// Assigns element by element, so the structure keeps its own element objects and its flat count is
// not recomputed. Both values must be structures of the same type.
LONG StStructConstantVal::assign(const StConstantVal* other) {
  if (other == nullptr || other->getClass() != ST_CONST_STRUCT || m_elements == nullptr) return ST_ASSIGN_OTHER_CLASS;
  const auto& o = static_cast<const StStructConstantVal&>(*other);
  if (o.m_type != m_type) return ST_ASSIGN_OTHER_TYPE;
  size_t ownSize = m_elements->size();
  size_t otherSize = o.m_elements != nullptr ? o.m_elements->size() : 0;
  size_t i = 0;
  for (; i < ownSize && i < otherSize; ++i) {
    StConstantVal* own = (*m_elements)[i];
    const StConstantVal* theirs = (*o.m_elements)[i];
    if (own == nullptr || theirs == nullptr) break;
    own->assign(theirs);
  }
  // The assignment counts as complete only if both lists end here. The own list ends at its size
  // or at a null entry, the other one when nothing but nulls remain. With three own elements and
  // two given ones, the first two are assigned and the result is still ST_ASSIGN_OTHER_TYPE.
  bool ownEnded = i == ownSize || (*m_elements)[i] == nullptr;
  bool otherEnded = true;
  for (size_t j = i; j < otherSize; ++j) otherEnded = otherEnded && (*o.m_elements)[j] == nullptr;
  return ownEnded && otherEnded ? ST_ASSIGN_OK : ST_ASSIGN_OTHER_TYPE;
}

// Null elements count as zero, and so does a structure with an empty or absent list.
bool StStructConstantVal::isZero() const {
  if (m_elements == nullptr) return true;
  return std::all_of(m_elements->begin(), m_elements->end(),
                     [](const StConstantVal* e) { return e == nullptr || e->isZero(); });
}

// Looks at the list and not at the flat count, so a structure holding one array of 5 is still a
// single element.
bool StStructConstantVal::isSingleElement() const { return m_elements != nullptr && m_elements->size() == 1; }

StConstantVal* StStructConstantVal::getFirstElement() const {
  return m_elements != nullptr && !m_elements->empty() ? (*m_elements)[0] : nullptr;
}

// The argument is both cursor and result. The given element is searched by its address from the
// start of the list, and the answer is null at the end, for an element of another list and for a
// null cursor. Arrays are not spread out here, unlike in getElement.
void StStructConstantVal::getNextElement(StConstantVal*& element) const {
  StConstantVal* given = element;
  element = nullptr;
  if (m_elements == nullptr || given == nullptr) return;
  auto it = std::find(m_elements->begin(), m_elements->end(), given);
  if (it != m_elements->end() && it + 1 != m_elements->end()) element = *(it + 1);
}

StConstantVal* StStructConstantVal::getElement(int index) const {
  if (index < 0 || index >= getElementCount()) return nullptr;
  // A flat count of 0 means that no array is repeated, so the index is directly the list position.
  if (m_flatCount == 0) return (*m_elements)[static_cast<size_t>(index)];
  LONGLONG pos = 0;
  // Walks the list with pos as the flat index at which the current entry starts. For a plain
  // value, an array of 5 and a plain value, index 3 fails 3 < 1, then meets 3 < 1 + 5 and gives
  // the array's element; index 6 reaches the last value, which starts at pos 6.
  for (StConstantVal* element : *m_elements) {
    if (element == nullptr) return nullptr;
    // An array without elements takes up one position and is returned itself, matching how
    // recountElements counts it.
    bool isArray = element->getClass() == ST_CONST_INTARRAY && element->getElementCount() > 0;
    LONGLONG span = isArray ? element->getElementCount() : 1;
    if (index < pos + span) return isArray ? element->getFirstElement() : element;
    pos += span;
  }
  return nullptr;
}

StConstElementRange StStructConstantVal::getElementRange() const {
  // An absent list and an empty one give the same null range, so callers need no separate test.
  if (m_elements == nullptr || m_elements->empty()) return {nullptr, nullptr};
  return {m_elements->begin(), m_elements->end()};
}

LONG StStructConstantVal::getElementCount() const {
  if (m_elements == nullptr) return 0;
  return m_flatCount != 0 ? m_flatCount : static_cast<LONG>(m_elements->size());
}

LONG StStructConstantVal::writeToImage(FsSecData& data, LONG offset) const {
  if (m_elements == nullptr) return 2;
  // Every element gets the same offset, so their places within the structure have to come from the
  // elements themselves. Writing ends at the first null entry and stops at the first failure,
  // whose code is passed on.
  for (const StConstantVal* element : *m_elements) {
    if (element == nullptr) break;
    if (LONG result = element->writeToImage(data, offset); result != 0) return result;
  }
  return 0;
}

namespace {

// The elements a writer can put down: those before the first null entry.
size_t writableCount(const StConstList* list) {
  if (list == nullptr) return 0;
  return static_cast<size_t>(std::find(list->begin(), list->end(), nullptr) - list->begin());
}

template <class Out>
void writeList(Out& out, const StConstList* list, bool valueOnly) {
  // The count goes out before the elements, so it must already leave out what the loop will not
  // write; otherwise a reader would wait for elements that are not there.
  size_t n = writableCount(list);
  stio::put(out, static_cast<LONG>(n));
  for (size_t i = 0; i < n; ++i) writeElement(out, *(*list)[i], valueOnly);
}

}  // namespace

template <class In>
void StStructConstantVal::readElements(In& in, bool valueOnly) {
  LONG count = 0;
  stio::get(in, count);
  if (!stio::good(in)) return;
  // An existing list is emptied in place and an absent one stays absent. The flat count must still
  // be reset, or it would describe the old elements.
  if (count == 0) {
    if (m_elements != nullptr) m_elements->clear();
    recountElements();
    return;
  }
  m_elements = std::make_unique<StConstList>();
  // Testing the stream in each round ends the loop soon when a damaged section announces a huge
  // count. A negative count leaves the list empty.
  for (LONG i = 0; i < count && stio::good(in); ++i) {
    StConstantValPtr element = readElement(in, valueOnly);
    if (element == nullptr) break;
    m_elements->push_back(std::move(element));
  }
  // Runs after a broken-off loop as well, so the flat count fits the elements that were actually
  // read.
  recountElements();
}

// The order is base fields, type, element list, place. Both read methods expect exactly this, so a
// new field has to be added to all four methods at the same position.
void StStructConstantVal::write(FsSecCl& s) const {
  StConstantVal::write(s);
  stio::put(s, m_type);
  writeList(s, m_elements.get(), false);
  writePlace(s);
}

void StStructConstantVal::write(std::ostream& os) const {
  StConstantVal::write(os);
  stio::put(os, m_type);
  writeList(os, m_elements.get(), false);
  writePlace(os);
}

void StStructConstantVal::read(FsSecCl& s) {
  ReadNesting nesting;
  // The depth is tested before anything is read, because the recursion runs through readElements
  // back into this method. Marking the stream bad also stops the loops of the outer readers.
  if (nesting.tooDeep()) return markBad(s);
  StConstantVal::read(s);
  stio::get(s, m_type);
  readElements(s, false);
  // The place follows the elements, so after a failed list there is nothing meaningful left to
  // read.
  if (stio::good(s)) readPlace(s);
}

void StStructConstantVal::read(std::istream& is) {
  ReadNesting nesting;
  if (nesting.tooDeep()) return markBad(is);
  StConstantVal::read(is);
  stio::get(is, m_type);
  readElements(is, false);
  if (stio::good(is)) readPlace(is);
}

// Leaves out the base fields, the type and the place, for nested elements too. The reader
// therefore keeps the type and place that its object already has.
void StStructConstantVal::writeValue(FsSecCl& s) const { writeList(s, m_elements.get(), true); }

void StStructConstantVal::readValue(FsSecCl& s) {
  ReadNesting nesting;
  if (nesting.tooDeep()) return markBad(s);
  readElements(s, true);
}

// Prints the elements in braces, for example {1, 2}, and ends at the first null entry as the
// writers do.
void StStructConstantVal::printLiteral(std::ostream& os) const {
  os << "{";
  size_t n = writableCount(m_elements.get());
  for (size_t i = 0; i < n; ++i) {
    if (i != 0) os << ", ";
    (*m_elements)[i]->printLiteral(os);
  }
  os << "}";
}

bool StStructConstantVal::isEqual(const StConstantVal* other) const {
  if (!StConstantVal::isEqual(other) || other->getClass() != ST_CONST_STRUCT) return false;
  const auto& o = static_cast<const StStructConstantVal&>(*other);
  if (o.m_type != m_type) return false;
  if (m_elements == nullptr) return true;
  size_t otherSize = o.m_elements != nullptr ? o.m_elements->size() : 0;
  if (otherSize != m_elements->size()) return false;
  for (size_t i = 0; i < otherSize; ++i) {
    const StConstantVal* a = (*m_elements)[i];
    const StConstantVal* b = (*o.m_elements)[i];
    // If one of the two is null, they are equal only when both are; otherwise the values
    // themselves are compared.
    if (a == nullptr || b == nullptr ? a != b : !equalConstantVal(*b, *a)) return false;
  }
  return true;
}

// Lexicographic over the elements: a list that is a prefix of the other comes first, and an
// absent list counts as an empty one, so the table's index sees a strict weak ordering.
StConstOrder StStructConstantVal::orderAgainst(const StConstantVal& other) const {
  // The cast below needs this test. Values of another class are not ordered here and answer tied.
  if (other.getClass() != ST_CONST_STRUCT) return StConstOrder::tied;
  if (StConstOrder byShared = StConstantVal::orderAgainst(other); byShared != StConstOrder::tied) return byShared;
  const auto& o = static_cast<const StStructConstantVal&>(other);
  if (int c = compareIds(m_type, o.m_type); c != 0) return orderFromSign(c);
  size_t ownSize = m_elements != nullptr ? m_elements->size() : 0;
  size_t otherSize = o.m_elements != nullptr ? o.m_elements->size() : 0;
  for (size_t i = 0; i < ownSize && i < otherSize; ++i) {
    if (int c = compareElements((*m_elements)[i], (*o.m_elements)[i]); c != 0) return orderFromSign(c);
  }
  // Reached when the common part is equal, so the sizes decide: {1, 2} comes before {1, 2, 3}.
  // Equal sizes give tiedFollowing instead of a plain tie.
  return orderFromSign(compareIds(ownSize, otherSize), StConstOrder::tiedFollowing);
}

void StStructConstantVal::dump(std::ostream& os) const {
  os << " ( StructConst: tid " << m_type << "  ";
  StConstantVal::dump(os);
  if (m_elements != nullptr) {
    for (const StConstantVal* element : *m_elements) {
      if (element == nullptr) break;
      os << "\n     ";
      element->dump(os);
    }
  }
  os << ")";
}

// ---------------------------------------------------------------------------------------------
// STRING.

StStringConstantVal::StStringConstantVal(const String& text, StTypeID type, BYTE length, LONG& error, bool shared)
    : StConstantVal(shared), m_type(type), m_text(text), m_length(length) {
  // No argument is refused, so the error is cleared. The length byte is stored as passed, whereas
  // setString and read derive it from the text.
  error = 0;
}

StStringConstantVal::StStringConstantVal(const StStringConstantVal& other) : StStringConstantVal(other, other.isShared()) {}

StStringConstantVal::StStringConstantVal(const StStringConstantVal& other, bool shared)
    : StConstantVal(other, shared),
      m_type(other.m_type),
      m_text(other.m_text),
      m_length(other.m_length),
      m_charType(other.m_charType) {}

StConstantValPtr StStringConstantVal::cloneShared(bool shared) const {
  return std::make_unique<StStringConstantVal>(*this, shared);
}

StConstantValPtr StStringConstantVal::clone() const { return std::make_unique<StStringConstantVal>(*this); }

bool StStringConstantVal::setString(const String& text) {
  // The length is tested before the cast to BYTE and before any member changes, so a refused text
  // leaves the old value intact.
  if (text.length() > kMaxLength) return false;
  m_text = text;
  m_length = static_cast<BYTE>(text.length());
  return true;
}

// Unlike a structure, a string takes over the type of the other value along with its text. The
// place and the shared mark are not touched here.
LONG StStringConstantVal::assign(const StConstantVal* other) {
  if (other == nullptr || other->getClass() != ST_CONST_STRING) return ST_ASSIGN_OTHER_CLASS;
  const auto& o = static_cast<const StStringConstantVal&>(*other);
  m_type = o.m_type;
  m_text = o.m_text;
  m_length = o.m_length;
  m_charType = o.m_charType;
  return ST_ASSIGN_OK;
}

void StStringConstantVal::getString(String& text, BYTE& length) const {
  text = m_text;
  length = m_length;
}

// Length byte as a value of the character type, the length byte again one character further
// on, then the characters as SINT values.
LONG StStringConstantVal::writeToImage(FsSecData& data, LONG offset) const {
  // Adding as unsigned keeps the sum defined even if it wraps. With a one-byte character type and
  // the text AB at position 100, 2 goes to 100 and again to 101, then 65 to 102 and 66 to 103.
  const ULONG position = static_cast<ULONG>(offset) + static_cast<ULONG>(getAddress());
  const ULONG charSize = static_cast<ULONG>(getStdTypeSize(m_charType));
  // The lambda turns writeValue's non-zero failure into false, so each step can stop the writing
  // with result 1.
  auto add = [&data](StValClass valClass, ULONG at, LONG value) {
    FsSecDataValue record;
    record.type = static_cast<DWORD>(valClass);
    record.address = static_cast<LONG>(at);
    record.size = 1;
    record.setLong(value);
    return !data.writeValue(record);
  };
  const StValClass headClass = stdTypeToValClass(m_charType);
  if (!add(headClass, position, m_length)) return 1;
  if (!add(headClass, position + charSize, m_length)) return 1;
  const char* chars = m_text.chars();
  for (int i = 0; i < m_text.length(); ++i) {
    // The characters go down as signed values, so the byte 0xE4 is written as -28. They lie one
    // byte apart whatever the width of the head fields.
    if (!add(ST_VC_SINT, position + 2 * charSize + static_cast<ULONG>(i), static_cast<signed char>(chars[i]))) return 1;
  }
  return 0;
}

void StStringConstantVal::write(FsSecCl& s) const {
  StConstantVal::write(s);
  stio::put(s, m_type);
  // The length byte is not written separately, because read computes it from the text.
  s << m_text << fsBlank;
  writePlace(s);
}

void StStringConstantVal::read(FsSecCl& s) {
  StConstantVal::read(s);
  stio::get(s, m_type);
  s >> m_text;
  // The cap keeps the value within the length byte's limit before the cast; the text itself is
  // kept whole.
  m_length = static_cast<BYTE>(std::min(m_text.length(), kMaxLength));
  readPlace(s);
}

void StStringConstantVal::write(std::ostream& os) const {
  StConstantVal::write(os);
  stio::put(os, m_type);
  // The length goes first because the text may contain blanks, which would end a formatted read.
  // The characters are then written raw.
  os << m_text.length() << ' ';
  os.write(m_text.chars(), m_text.length());
  os << ' ';
  writePlace(os);
}

void StStringConstantVal::read(std::istream& is) {
  StConstantVal::read(is);
  stio::get(is, m_type);
  LONG length = 0;
  stio::get(is, length);
  if (!stio::good(is)) return;
  // Takes away the single blank that write puts after the length. Skipping white space instead
  // would swallow blanks at the start of the text.
  is.get();
  String text;
  for (LONG i = 0; i < length; ++i) {
    int c = is.get();
    // Reading one character at a time lets a damaged length end at the end of the stream, without
    // reserving memory for it beforehand.
    if (c == std::char_traits<char>::eof()) break;
    text += static_cast<char>(c);
  }
  m_text = text;
  m_length = static_cast<BYTE>(std::min(m_text.length(), kMaxLength));
  readPlace(is);
}

// The value-only form does carry the length byte, so readValue restores it as it was and does not
// derive it.
void StStringConstantVal::writeValue(FsSecCl& s) const { s << m_length << fsBlank << m_text << fsBlank; }
void StStringConstantVal::readValue(FsSecCl& s) { s >> m_length >> m_text; }

void StStringConstantVal::printLiteral(std::ostream& os) const { os << "'" << m_text.chars() << "'"; }

bool StStringConstantVal::isEqual(const StConstantVal* other) const {
  if (!StConstantVal::isEqual(other) || other->getClass() != ST_CONST_STRING) return false;
  const auto& o = static_cast<const StStringConstantVal&>(*other);
  return o.m_type == m_type && o.m_text == m_text && o.m_length == m_length && o.m_charType == m_charType;
}

StConstOrder StStringConstantVal::orderAgainst(const StConstantVal& other) const {
  if (other.getClass() != ST_CONST_STRING) return StConstOrder::tied;
  if (StConstOrder byShared = StConstantVal::orderAgainst(other); byShared != StConstOrder::tied) return byShared;
  const auto& o = static_cast<const StStringConstantVal&>(other);
  if (int c = compareIds(m_type, o.m_type); c != 0) return orderFromSign(c);
  if (int c = compareIds(m_charType, o.m_charType); c != 0) return orderFromSign(c);
  return orderFromSign(compare(m_text, o.m_text));
}

void StStringConstantVal::dump(std::ostream& os) const {
  // The cast makes the length print as a number; a BYTE would go out as a character.
  os << "  StringConst: tid " << m_type << " HeadSpec: " << m_charType << "  l: " << static_cast<int>(m_length) << " ";
  StConstantVal::dump(os);
  os << "\n   '" << m_text.chars() << "'";
}

// ---------------------------------------------------------------------------------------------
// Array of one value.

StIntArrayConstantVal::StIntArrayConstantVal(LONG count, StConstantValPtr element, LONG stride, bool shared)
    : StConstantVal(shared), m_count(element != nullptr ? count : 0), m_stride(stride) {
  // The initialisers have already tested the element at this point. That order matters because the
  // pointer is moved here, and a null element must force the count to 0.
  setElement(std::move(element));
}

StIntArrayConstantVal::StIntArrayConstantVal(const StIntArrayConstantVal& other)
    : StIntArrayConstantVal(other, other.isShared()) {}

StIntArrayConstantVal::StIntArrayConstantVal(const StIntArrayConstantVal& other, bool shared)
    : StConstantVal(other, shared) {
  copyArray(other);
}

// Changes the owner and the plain pointer beside it together. getElementRange hands out the
// address of that pointer, so setting m_element directly would leave the range pointing at a
// deleted value.
void StIntArrayConstantVal::setElement(StConstantValPtr element) {
  m_element = std::move(element);
  m_elementSlot = m_element.get();
}

void StIntArrayConstantVal::copyArray(const StIntArrayConstantVal& other) {
  // The element is cloned, so later changes to one array do not reach the other.
  setElement(other.m_element != nullptr ? other.m_element->clone() : nullptr);
  m_count = other.m_count;
  m_stride = other.m_stride;
}

StConstantValPtr StIntArrayConstantVal::cloneShared(bool shared) const {
  return std::make_unique<StIntArrayConstantVal>(*this, shared);
}

StConstantValPtr StIntArrayConstantVal::clone() const { return std::make_unique<StIntArrayConstantVal>(*this); }

LONG StIntArrayConstantVal::assign(const StConstantVal* other) {
  if (other == nullptr || other->getClass() != ST_CONST_INTARRAY) return ST_ASSIGN_OTHER_CLASS;
  const auto& o = static_cast<const StIntArrayConstantVal&>(*other);
  // The element types must agree, while count and stride may differ and are taken over. An array
  // without an element has the invalid type, so it refuses a source whose element has a valid one.
  if (o.m_element == nullptr || o.m_element->getTypeID() != getTypeID()) return ST_ASSIGN_OTHER_CLASS;
  copyArray(o);
  return ST_ASSIGN_OK;
}

// The one stored element stands for all indices, so testing it once is enough.
bool StIntArrayConstantVal::isZero() const { return m_element == nullptr || m_element->isZero(); }

StTypeID StIntArrayConstantVal::getTypeID() const {
  return m_element != nullptr ? m_element->getTypeID() : StTypeID::invalid;
}

// The range spans one slot whatever the count, and that slot holds null when there is no element,
// so whoever walks it has to accept a null entry.
StConstElementRange StIntArrayConstantVal::getElementRange() const { return {&m_elementSlot, &m_elementSlot + 1}; }

// Elementary values of a fixed width go down as one record of `count` values; others once
// per index at their stride.
LONG StIntArrayConstantVal::writeToImage(FsSecData& data, LONG offset) const {
  if (m_element == nullptr) return 2;
  LONG type = m_element->getStdType();
  if ((type >= ST_BOOL && type <= ST_LREAL) || (type >= ST_MEMADR && type <= ST_TOD)) {
    StStdValueImage image;
    m_element->getRawValue(image.value, image.typeCode, image.sign);
    image.address = m_element->getAddress();
    // The count goes into the record itself, so even a large array of elementary values needs one
    // write.
    return data.writeValue(makeDataRecord(image, offset, m_count)) ? 1 : 0;
  }
  for (LONG i = 0; i < m_count; ++i) {
    // The element adds its own address to the position given here. With offset 100 and stride 8,
    // index 2 is written at 100 + 8 * 2 = 116; the unsigned arithmetic keeps an overflow defined.
    LONG at = static_cast<LONG>(static_cast<ULONG>(offset) + static_cast<ULONG>(m_stride) * static_cast<ULONG>(i));
    if (LONG result = m_element->writeToImage(data, at); result != 0) return result;
  }
  return 0;
}

template <class In>
bool StIntArrayConstantVal::readArray(In& in, bool valueOnly) {
  // Mirrors writeArrayFields, which puts no element after a count of 0, so trying to read one
  // would consume the fields that follow. The result tells the caller whether the place can still
  // be read.
  stio::get(in, m_count);
  stio::get(in, m_stride);
  if (!stio::good(in) || m_count == 0) return stio::good(in);
  setElement(readElement(in, valueOnly));
  // Keeps the rule that a non-zero count comes with an element, which the writers depend on.
  if (m_element == nullptr) m_count = 0;
  return stio::good(in);
}

namespace {

template <class Out>
void writeArrayFields(Out& out, LONG count, LONG stride, const StConstantVal* element, bool valueOnly) {
  stio::put(out, count);
  stio::put(out, stride);
  // The reader decides by the count alone whether an element follows. That works because the
  // constructor and readArray set the count to 0 when there is no element.
  if (element != nullptr && count != 0) writeElement(out, *element, valueOnly);
}

}  // namespace

void StIntArrayConstantVal::write(FsSecCl& s) const {
  StConstantVal::write(s);
  writeArrayFields(s, m_count, m_stride, m_element.get(), false);
  writePlace(s);
}

void StIntArrayConstantVal::write(std::ostream& os) const {
  StConstantVal::write(os);
  writeArrayFields(os, m_count, m_stride, m_element.get(), false);
  writePlace(os);
}

void StIntArrayConstantVal::read(FsSecCl& s) {
  ReadNesting nesting;
  // An array can hold structures and further arrays, so it counts towards the same depth as the
  // structure readers do.
  if (nesting.tooDeep()) return markBad(s);
  StConstantVal::read(s);
  if (readArray(s, false)) readPlace(s);
}

void StIntArrayConstantVal::read(std::istream& is) {
  ReadNesting nesting;
  if (nesting.tooDeep()) return markBad(is);
  StConstantVal::read(is);
  if (readArray(is, false)) readPlace(is);
}

void StIntArrayConstantVal::writeValue(FsSecCl& s) const {
  writeArrayFields(s, m_count, m_stride, m_element.get(), true);
}

void StIntArrayConstantVal::readValue(FsSecCl& s) {
  ReadNesting nesting;
  if (nesting.tooDeep()) return markBad(s);
  readArray(s, true);
}

void StIntArrayConstantVal::printLiteral(std::ostream& os) const {
  os << "[";
  // An array of five zeros prints as [5 x 0], and one without an element as [].
  if (m_element != nullptr) {
    os << m_count << " x ";
    m_element->printLiteral(os);
  }
  os << "]";
}

// Kept apart from isEqual so that package initialisations can compare their array part; the class
// test in isEqual would reject them. The stride takes no part, here or in arrayOrder.
bool StIntArrayConstantVal::arrayEqual(const StIntArrayConstantVal& other) const {
  if (!StConstantVal::isEqual(&other) || other.m_count != m_count) return false;
  // With a null on either side, comparing the pointers is true only if both are null.
  if (m_element == nullptr || other.m_element == nullptr) return m_element == other.m_element;
  return equalConstantVal(*other.m_element, *m_element);
}

bool StIntArrayConstantVal::isEqual(const StConstantVal* other) const {
  return other != nullptr && other->getClass() == ST_CONST_INTARRAY &&
         arrayEqual(static_cast<const StIntArrayConstantVal&>(*other));
}

// Equivalent elements leave the arrays following each other.
StConstOrder StIntArrayConstantVal::arrayOrder(const StIntArrayConstantVal& other) const {
  if (StConstOrder byShared = StConstantVal::orderAgainst(other); byShared != StConstOrder::tied) return byShared;
  // The count decides before the element, so an array of 2 comes before an array of 3 whatever
  // they hold.
  if (int c = compareIds(m_count, other.m_count); c != 0) return orderFromSign(c);
  int byElement = compareElements(m_element.get(), other.m_element.get());
  return orderFromSign(byElement, StConstOrder::tiedFollowing);
}

StConstOrder StIntArrayConstantVal::orderAgainst(const StConstantVal& other) const {
  if (other.getClass() != ST_CONST_INTARRAY) return StConstOrder::tied;
  return arrayOrder(static_cast<const StIntArrayConstantVal&>(other));
}

void StIntArrayConstantVal::dump(std::ostream& os) const {
  os << " ( IntArrayConst: elems " << m_count << "  esize " << m_stride << " ";
  StConstantVal::dump(os);
  if (m_element != nullptr) {
    os << "\n     ";
    m_element->dump(os);
  }
  os << ")";
}

// ---------------------------------------------------------------------------------------------
// Package initialisation.

StPckInitConstantVal::StPckInitConstantVal() = default;

// The array part is one @MEMADR value repeated count times, with the size of that type as stride,
// so the values lie next to each other. The result is not shared.
StPckInitConstantVal::StPckInitConstantVal(StTypeID packageType, LONG count, const QVX_VersionStamp& stamp,
                                           LONG functionIndex)
    : StIntArrayConstantVal(count, std::make_unique<StStdConstantVal>(ST_MEMADR, false), getStdTypeSize(ST_MEMADR),
                            false),
      m_packageType(packageType),
      m_stamp(stamp),
      m_functionIndex(functionIndex) {}

StPckInitConstantVal::StPckInitConstantVal(const StPckInitConstantVal& other, bool shared)
    : StIntArrayConstantVal(other, shared),
      m_packageType(other.m_packageType),
      m_stamp(other.m_stamp),
      m_functionIndex(other.m_functionIndex) {}

StConstantValPtr StPckInitConstantVal::cloneShared(bool shared) const {
  return std::make_unique<StPckInitConstantVal>(*this, shared);
}

StConstantValPtr StPckInitConstantVal::clone() const { return std::make_unique<StPckInitConstantVal>(*this); }

LONG StPckInitConstantVal::assign(const StConstantVal* other) {
  if (other == nullptr || other->getClass() != ST_CONST_PCKINIT) return ST_ASSIGN_OTHER_CLASS;
  const auto& o = static_cast<const StPckInitConstantVal&>(*other);
  const StConstantVal* ownElement = getFirstElement();
  const StConstantVal* otherElement = o.getFirstElement();
  StTypeID ownElementType = ownElement != nullptr ? ownElement->getTypeID() : StTypeID::invalid;
  // All conditions are tested before the first member changes, so a refusal leaves this value as
  // it was. The package type has to agree, while the stamp and the function index are taken over.
  if (otherElement == nullptr || otherElement->getTypeID() != ownElementType || o.m_packageType != m_packageType) {
    return ST_ASSIGN_OTHER_CLASS;
  }
  copyArray(o);
  m_stamp = o.m_stamp;
  m_functionIndex = o.m_functionIndex;
  return ST_ASSIGN_OK;
}

LONG StPckInitConstantVal::getPackageInit(QVX_VersionStamp& stamp) const {
  stamp = m_stamp;
  return m_functionIndex;
}

// Nothing goes into the image for this class, and the 0 lets a structure that contains it carry on
// with its next element.
LONG StPckInitConstantVal::writeToImage(FsSecData& /*data*/, LONG /*offset*/) const { return 0; }

void StPckInitConstantVal::write(FsSecCl& s) const {
  // The array part goes out complete with its place, and the package fields come after it; both
  // read methods follow this order.
  StIntArrayConstantVal::write(s);
  stio::put(s, m_packageType);
  putStamp(s, m_stamp);
  stio::put(s, m_functionIndex);
}

void StPckInitConstantVal::write(std::ostream& os) const {
  StIntArrayConstantVal::write(os);
  stio::put(os, m_packageType);
  putStamp(os, m_stamp);
  stio::put(os, m_functionIndex);
}

void StPckInitConstantVal::read(FsSecCl& s) {
  StIntArrayConstantVal::read(s);
  stio::get(s, m_packageType);
  getStamp(s, m_stamp);
  stio::get(s, m_functionIndex);
}

void StPckInitConstantVal::read(std::istream& is) {
  StIntArrayConstantVal::read(is);
  stio::get(is, m_packageType);
  getStamp(is, m_stamp);
  stio::get(is, m_functionIndex);
}

// Writes the marker 17 alone where readValue expects the package fields.
void StPckInitConstantVal::writeValue(FsSecCl& s) const {
  StIntArrayConstantVal::writeValue(s);
  stio::put(s, kValueOnlyMarker);
}

void StPckInitConstantVal::readValue(FsSecCl& s) {
  StIntArrayConstantVal::readValue(s);
  stio::get(s, m_packageType);
  getStamp(s, m_stamp);
  stio::get(s, m_functionIndex);
}

bool StPckInitConstantVal::isEqual(const StConstantVal* other) const {
  if (other == nullptr || other->getClass() != ST_CONST_PCKINIT) return false;
  const auto& o = static_cast<const StPckInitConstantVal&>(*other);
  // Calls arrayEqual directly because the inherited isEqual accepts the plain array class only.
  return arrayEqual(o) && o.m_packageType == m_packageType && o.m_stamp == m_stamp &&
         o.m_functionIndex == m_functionIndex;
}

// Array parts that are not equal decide alone, even when they tie.
StConstOrder StPckInitConstantVal::orderAgainst(const StConstantVal& other) const {
  if (other.getClass() != ST_CONST_PCKINIT) return StConstOrder::tied;
  const auto& o = static_cast<const StPckInitConstantVal&>(other);
  if (!arrayEqual(o)) return arrayOrder(o);
  if (int c = compareIds(m_packageType, o.m_packageType); c != 0) return orderFromSign(c);
  // The array parts and package types are equal here. The stamps are compared in both directions,
  // and if neither is smaller the function index decides.
  if (m_stamp < o.m_stamp) return StConstOrder::before;
  if (o.m_stamp < m_stamp) return StConstOrder::after;
  return orderFromSign(compareIds(m_functionIndex, o.m_functionIndex));
}

void StPckInitConstantVal::dump(std::ostream& os) const {
  os << " ( PCK-InitFunction: Package ";
  putStamp(os, m_stamp);
  os << " FCT " << m_functionIndex << " Type " << m_packageType << " with base ";
  StIntArrayConstantVal::dump(os);
  os << ")";
}

// ---------------------------------------------------------------------------------------------

StConstantValPtr wrapInArray(StConstantValPtr& value, LONG count, LONG stride) {
  // The value is taken from the caller in every case, so its pointer is null afterwards. A count
  // of 1 or less returns the value itself, while a count of 5 returns an array of 5 around it.
  StConstantValPtr taken = std::move(value);
  if (count <= 1 || taken == nullptr) return taken;
  // The array takes the shared mark of its element, which has to be read while the element is
  // still at hand.
  bool shared = taken->isShared();
  return std::make_unique<StIntArrayConstantVal>(count, std::move(taken), stride, shared);
}
