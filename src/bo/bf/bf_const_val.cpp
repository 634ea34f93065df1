/*
 * Writes constant values into a boot telegram and reads structure values back from storage. The
 * writeToTel overrides all lead to writeConstToTel, which chooses the form by the value's class
 * and descends into structures in element order. Reading goes through one template, readFrom, for
 * both stream kinds. Whether a structure owns its elements rests on m_borrowed, which must be
 * right before the element list is emptied, replaced or destroyed.
 */
#include "bo/bf/bf_const_val.h"

#include <cstring>

#include "base/st/stsymtab/st_typeword.h"

namespace {

// Telegram value types of the elementary values.
enum BfTelType : LONG {
  kTelBool = 0,
  kTelSInt = 1,
  kTelInt = 2,
  kTelDInt = 3,
  kTelUSInt = 4,
  kTelUInt = 5,
  kTelUDInt = 6,
  kTelReal = 7,
  kTelLReal = 8,
  kTelText = 9,
};

// An elementary value as magnitude bytes, lowest first, with the sign held apart, so the signed
// integer cases have to join the two.
struct RawValue {
  BYTE bytes[8] = {};
  LONG type = ST_ANYTYPE;
  LONG sign = 1;

  ULONG low32() const {
    // Each byte is widened before its shift, so the top byte cannot run into the sign bit of an
    // int. Bytes 01 02 00 00 give 0x0201, which is 513.
    return static_cast<ULONG>(bytes[0]) | static_cast<ULONG>(bytes[1]) << 8 | static_cast<ULONG>(bytes[2]) << 16 |
           static_cast<ULONG>(bytes[3]) << 24;
  }
  // The low 32 bits of the magnitude, two's complement when negative.
  ULONG signed32() const { return sign == -1 ? 0u - low32() : low32(); }
};

template <class T>
LONG appendValue(FsBootTel& tel, LONG type, LONG (CTelConstVal::*set)(T), T value) {
  // A null entry becomes 1; otherwise the setter's own result is passed on.
  CTelConstVal* v = tel.addVal(type);
  return v == nullptr ? 1 : (v->*set)(value);
}

LONG appendStd(const RawValue& raw, FsBootTel& tel) {
  switch (raw.type) {
    case ST_BOOL:
      return appendValue<signed char>(tel, kTelBool, &CTelConstVal::setSChar, static_cast<signed char>(raw.bytes[0]));
    case ST_SINT:
      return appendValue<char>(tel, kTelSInt, &CTelConstVal::setChar, static_cast<char>(raw.signed32() & 0xFF));
    case ST_INT:
      // With magnitude 300 and sign -1, signed32 gives 0xFFFFFED4; the mask keeps 0xFED4, which is
      // -300 as a SHORT.
      return appendValue<SHORT>(tel, kTelInt, &CTelConstVal::setShort, static_cast<SHORT>(raw.signed32() & 0xFFFF));
    case ST_DINT:
    case ST_DWORD:
      return appendValue<LONG>(tel, kTelDInt, &CTelConstVal::setLong, static_cast<LONG>(raw.signed32()));
    case ST_USINT:
      return appendValue<BYTE>(tel, kTelUSInt, &CTelConstVal::setUChar, raw.bytes[0]);
    case ST_UINT:
      return appendValue<USHORT>(tel, kTelUInt, &CTelConstVal::setUShort, static_cast<USHORT>(raw.low32() & 0xFFFF));
    case ST_UDINT:
      return appendValue<ULONG>(tel, kTelUDInt, &CTelConstVal::setULong, raw.low32());
    case ST_REAL: {
      float f = 0;
      // The bytes already hold the floating-point bit pattern, so they are copied, not converted,
      // and the separate sign is not applied.
      std::memcpy(&f, raw.bytes, sizeof f);
      return appendValue<float>(tel, kTelReal, &CTelConstVal::setFloat, f);
    }
    case ST_LREAL:
    case ST_ANYREAL: {
      double d = 0;
      std::memcpy(&d, raw.bytes, sizeof d);
      return appendValue<double>(tel, kTelLReal, &CTelConstVal::setDouble, d);
    }
    default:
      return 0;  // no telegram form: the device gets no value for this token, the rest follow
  }
}

// Composite readers on this thread; a damaged section must not exhaust the stack.
thread_local int g_bfStructReadDepth = 0;

// Counts one running readFrom for as long as the object lives, so every way out of the function
// lowers the counter again. A copy would lower it without having raised it, hence the deleted copy
// operations.
class ReadDepth {
 public:
  ReadDepth() { ++g_bfStructReadDepth; }
  ~ReadDepth() { --g_bfStructReadDepth; }
  ReadDepth(const ReadDepth&) = delete;
  ReadDepth& operator=(const ReadDepth&) = delete;
  // The count includes the current reader: exactly kMaxConstNesting nested reads pass and the next
  // one is refused.
  bool tooDeep() const { return g_bfStructReadDepth > kMaxConstNesting; }
};

// These overload pairs hide how each stream reports and sets errors, so that readFrom can be a
// single template.
bool good(const FsSecCl& s) { return s.getError() == FS_SEC_OK; }
bool good(const std::istream& is) { return !is.fail(); }
void markBad(FsSecCl& s) { s.setBadDataError(); }
void markBad(std::istream& is) { is.setstate(std::ios::failbit); }

void readLong(FsSecCl& s, LONG& v) { s >> v; }
void readLong(std::istream& is, LONG& v) {
  // A failed extraction leaves v at the value the caller gave it.
  long long n = 0;
  if (is >> n) v = static_cast<LONG>(n);
}

StConstantValPtr makeElement(LONG constClass) {
  switch (constClass) {
    case ST_CONST_STD: return std::make_unique<CBfStdConstantVal>();
    case ST_CONST_STRUCT: return std::make_unique<CBfStructConstantVal>();
    case ST_CONST_STRING: return std::make_unique<CBfStringConstantVal>();
    default: return nullptr;
  }
}

}  // namespace

LONG writeConstToTel(const StConstantVal& value, FsBootTel& tel) {
  // The switch uses getClass and not the virtual writeToTel, because the overrides call this
  // function and would recurse without end.
  switch (value.getClass()) {
    case ST_CONST_STD: {
      RawValue raw;
      value.getRawValue(raw.bytes, raw.type, raw.sign);
      return appendStd(raw, tel);
    }
    case ST_CONST_STRING: {
      String text;
      BYTE length = 0;
      value.getString(text, length);
      CTelConstVal* v = tel.addVal(kTelText);
      return v == nullptr ? 1 : v->setString(text);
    }
    case ST_CONST_STRUCT: {
      // Structures of a configuration have every element; an absent one leaves a gap.
      const auto [first, last] = value.getElementRange();
      // Nesting leaves no mark in the telegram: {1, {2, 3}} of INT values appends 1, 2, 3. Values
      // appended before a failing element are not taken back.
      for (auto it = first; it != last; ++it) {
        if (*it == nullptr || writeConstToTel(**it, tel) != 0) return 1;
      }
      return 0;
    }
    default:
      return 0;  // other classes have no telegram form either
  }
}

// --- elementary and text values ---

StConstantValPtr CBfStdConstantVal::cloneShared(bool shared) const {
  return std::make_unique<CBfStdConstantVal>(*this, shared);
}

StConstantValPtr CBfStdConstantVal::clone() const { return std::make_unique<CBfStdConstantVal>(*this); }

LONG CBfStdConstantVal::writeToTel(FsBootTel& tel) const { return writeConstToTel(*this, tel); }

StConstantValPtr CBfStringConstantVal::cloneShared(bool shared) const {
  return std::make_unique<CBfStringConstantVal>(*this, shared);
}

StConstantValPtr CBfStringConstantVal::clone() const { return std::make_unique<CBfStringConstantVal>(*this); }

LONG CBfStringConstantVal::writeToTel(FsBootTel& tel) const { return writeConstToTel(*this, tel); }

// --- structure values ---

// The list is made once, with the members: every instance builds hundreds of these.
CBfStructConstantVal::CBfStructConstantVal(StTypeID type, std::vector<StConstantVal*> members)
    : StStructConstantVal(type, std::make_unique<StConstList>(std::move(members)), false), m_borrowed(true) {}

// m_borrowed is deliberately not copied and starts as false: the copy owns its elements, and a
// copied true would make its destructor let go of them undeleted.
CBfStructConstantVal::CBfStructConstantVal(const CBfStructConstantVal& other) : StStructConstantVal(other) {}

CBfStructConstantVal::CBfStructConstantVal(const CBfStructConstantVal& other, bool shared)
    : StStructConstantVal(other, shared) {}

CBfStructConstantVal::~CBfStructConstantVal() {
  // This must happen here, before the base class destroys the list, because the members still
  // belong to the constant table.
  if (m_borrowed && elementList() != nullptr) elementList()->release();
}

StConstantValPtr CBfStructConstantVal::cloneShared(bool shared) const {
  return std::make_unique<CBfStructConstantVal>(*this, shared);
}

StConstantValPtr CBfStructConstantVal::clone() const { return std::make_unique<CBfStructConstantVal>(*this); }

LONG CBfStructConstantVal::writeToTel(FsBootTel& tel) const { return writeConstToTel(*this, tel); }

LONG CBfStructConstantVal::getElementCount() const { return static_cast<LONG>(memberCount()); }

StConstantVal* CBfStructConstantVal::member(size_t index) const {
  const StConstList* list = elementList();
  return list == nullptr || index >= list->size() ? nullptr : (*list)[index];
}

size_t CBfStructConstantVal::memberCount() const { return elementList() == nullptr ? 0 : elementList()->size(); }

bool CBfStructConstantVal::setMember(size_t index, StConstantVal* member) {
  // An owning structure refuses, since its list would later delete a value that belongs to someone
  // else.
  return m_borrowed && elementList() != nullptr && elementList()->replace(index, member);
}

void CBfStructConstantVal::releaseMembers() {
  StConstList* list = elementList();
  if (list == nullptr) return;
  // release only forgets the pointers, while clear deletes the elements. The flag itself stays
  // unchanged, so a borrowing structure is still a borrowing one afterwards, with an empty list.
  if (m_borrowed) {
    list->release();
  } else {
    list->clear();
  }
  recountElements();
}

template <class In>
void CBfStructConstantVal::readFrom(In& in) {
  ReadDepth depth;
  // Marking the stream bad also ends the element loops of all enclosing structures, as each tests
  // good(in).
  if (depth.tooDeep()) return markBad(in);
  // The members follow in this class's own form: the struct base's reading is replaced.
  StConstantVal::read(in);  // NOLINT(bugprone-parent-virtual-call)
  StTypeID type;
  in >> type;
  LONG count = 0;
  readLong(in, count);
  if (!good(in)) return;
  // The stored order is base part, type ID, count, then a class number and body per element, and
  // the place last. The type and the old elements are replaced only once the count has been read
  // without error.
  setTypeID(type);
  if (count != 0) {
    // The old members go while m_borrowed still tells whose they are. Clearing the flag first
    // would make releaseMembers delete values of the constant table.
    releaseMembers();
    m_borrowed = false;
    if (elementList() == nullptr) setElementList(std::make_unique<StConstList>());
  }
  for (LONG i = 0; i < count && good(in); ++i) {
    LONG constClass = -1;
    readLong(in, constClass);
    if (!good(in)) break;
    StConstantValPtr element = makeElement(constClass);
    if (element == nullptr) {
      // The rest of the stream cannot be placed without knowing this element's form.
      markBad(in);
      break;
    }
    // A nested structure comes back to readFrom here, one level deeper.
    element->read(in);
    elementList()->push_back(std::move(element));
  }
  recountElements();
  if (good(in)) readPlace(in);
}

void CBfStructConstantVal::read(FsSecCl& s) { readFrom(s); }

void CBfStructConstantVal::read(std::istream& is) { readFrom(is); }

void CBfStructConstantVal::printLiteral(std::ostream& os) const {
  os << "{";
  for (size_t i = 0; i < memberCount(); ++i) {
    if (i != 0) os << ", ";
    if (const StConstantVal* element = member(i)) {
      // The virtual call lets nested structures print themselves, as in {1, {2, 3}, NULL}.
      element->printLiteral(os);
    } else {
      os << "NULL";
    }
  }
  os << "}";
}

void CBfStructConstantVal::dump(std::ostream& os) const {
  os << " ( StructConst: tid " << getTypeID() << "  ";
  StConstantVal::dump(os);  // NOLINT(bugprone-parent-virtual-call): the members are dumped below
  for (size_t i = 0; i < memberCount(); ++i) {
    os << "\n";
    if (const StConstantVal* element = member(i)) {
      element->dump(os);
    } else {
      os << "NULL";
    }
  }
  os << ")";
}
