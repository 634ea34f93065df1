/*
 * Keeps boot telegrams as lists of typed values and converts them to and from the stream of a
 * section. The section's read and write handle the version and the telegram count and call each
 * telegram's own read and write. These pass every value to one of two type switches, which must
 * stay in step case by case. Change marks exist at both levels: building sets them, the section's
 * write looks at both, and a read clears both once it is past the version check. The telegrams and
 * the values each have one cursor, so only one walk over a list can run at a time.
 */
#include "base/fs/fs_boottel.h"

namespace {

// Fills the id of a telegram that the section's read has appended but whose own id has not been
// read yet.
constexpr ULONG kUnsetInstanceId = 0x7FFFFFFF;

// A literal blank; only the binary encoding needs to read it back.
void skipBlank(FsSecCl& s) {
  // Each call here matches one ' ' put out by FsBootTel::write; a missing or extra call would
  // shift all later binary items.
  if (s.isBinary()) s.readChar();
}

// A getter that refuses the value ends the write with nothing put out for it, though the caller
// has already written the type code and its blank.
template <class T, class Getter>
LONG writeAs(FsSecCl& s, const CTelConstVal& v, Getter getter) {
  T value{};
  if ((v.*getter)(value) != 0) return 1;
  s << value;
  return 0;
}

// The 8-bit types are written as signed numbers.
template <class T, class Getter>
LONG writeAsLong(FsSecCl& s, const CTelConstVal& v, Getter getter) {
  // The cast to signed char gives the same number whether plain char is signed or not: the byte
  // 0x80 goes out as -128 on either kind of platform.
  T value{};
  if ((v.*getter)(value) != 0) return 1;
  s << static_cast<LONG>(static_cast<signed char>(value));
  return 0;
}

// The template argument picks the stream operator and so the stored form. Changing one here needs
// the same change in readValue, or existing sections no longer read back.
LONG writeValue(FsSecCl& s, const CTelConstVal& v) {
  switch (v.getType()) {
    case TEL_SCHAR: return writeAsLong<signed char>(s, v, &CTelConstVal::getSChar);
    case TEL_CHAR: return writeAsLong<char>(s, v, &CTelConstVal::getChar);
    case TEL_SHORT: return writeAs<SHORT>(s, v, &CTelConstVal::getShort);
    case TEL_LONG: return writeAs<LONG>(s, v, &CTelConstVal::getLong);
    case TEL_UCHAR: return writeAs<BYTE>(s, v, &CTelConstVal::getUChar);
    case TEL_USHORT: return writeAs<USHORT>(s, v, &CTelConstVal::getUShort);
    case TEL_ULONG: return writeAs<ULONG>(s, v, &CTelConstVal::getULong);
    case TEL_FLOAT: return writeAs<float>(s, v, &CTelConstVal::getFloat);
    case TEL_DOUBLE: return writeAs<double>(s, v, &CTelConstVal::getDouble);
    case TEL_STRING: return writeAs<String>(s, v, &CTelConstVal::getString);
    case TEL_STRING2: return writeAs<String>(s, v, &CTelConstVal::getString2);
    default: return 1;
  }
}

// The section error is tested before the setter runs, so a failed extraction does not store the
// zero that value started with.
template <class T, class Setter>
LONG readAs(FsSecCl& s, CTelConstVal& v, Setter setter) {
  T value{};
  s >> value;
  if (s.getError() != FS_SEC_OK) return 1;
  return (v.*setter)(value);
}

// The 8-bit types are read as numbers whose low byte is stored.
template <class T, class Setter>
LONG readLowByte(FsSecCl& s, CTelConstVal& v, Setter setter) {
  // The mask undoes the sign: -128 becomes 128 and, as signed char, -128 again. A number outside
  // the byte range is cut, not refused: 300 is stored as 44.
  LONG value = 0;
  s >> value;
  if (s.getError() != FS_SEC_OK) return 1;
  return (v.*setter)(static_cast<T>(value & 0xFF));
}

LONG readValue(FsSecCl& s, CTelConstVal& v, LONG type) {
  switch (type) {
    case TEL_SCHAR: return readLowByte<signed char>(s, v, &CTelConstVal::setSChar);
    case TEL_CHAR: return readLowByte<char>(s, v, &CTelConstVal::setChar);
    case TEL_SHORT: return readAs<SHORT>(s, v, &CTelConstVal::setShort);
    case TEL_LONG: return readAs<LONG>(s, v, &CTelConstVal::setLong);
    case TEL_UCHAR: return readAs<BYTE>(s, v, &CTelConstVal::setUChar);
    case TEL_USHORT: return readAs<USHORT>(s, v, &CTelConstVal::setUShort);
    case TEL_ULONG: return readAs<ULONG>(s, v, &CTelConstVal::setULong);
    case TEL_FLOAT: return readAs<float>(s, v, &CTelConstVal::setFloat);
    case TEL_DOUBLE: return readAs<double>(s, v, &CTelConstVal::setDouble);
    case TEL_STRING: return readAs<String>(s, v, &CTelConstVal::setString);
    case TEL_STRING2: return readAs<String>(s, v, &CTelConstVal::setString2);
    default: return 1;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// FsBootTel.

CTelConstVal* FsBootTel::addVal(LONG type) {
  std::unique_ptr<CTelConstVal> value;
  // The range test relies on the numeric type codes lying without a gap between these two.
  if (type >= TEL_SCHAR && type <= TEL_DOUBLE) {
    value = std::make_unique<CTelStdConstVal>();
  } else if (type == TEL_STRING || type == TEL_STRING2) {
    value = std::make_unique<CTelStringConstVal>();
  } else {
    return nullptr;
  }
  value->setType(type);
  // A list keeps its nodes in place, so pointers handed out earlier and the cursor stay good. A
  // cursor already at the end stays there and does not see the new value.
  m_values.push_back(std::move(value));
  m_changed = true;
  return m_values.back().get();
}

CTelConstVal* FsBootTel::getNextVal(bool first) {
  if (first) {
    m_cursor = m_values.begin();
  } else if (m_cursor != m_values.end()) {
    ++m_cursor;
  }
  return m_cursor == m_values.end() ? nullptr : m_cursor->get();
}

LONG FsBootTel::write(FsSecCl& s) const {
  // The count goes first because nothing marks the end of the values. A telegram with code 5, id 7
  // and one double starts "5 7 1 8 ", followed by the number.
  s << m_code << ' ' << m_instanceId << ' ' << static_cast<ULONG>(m_values.size());
  for (const auto& v : m_values) {
    s << ' ' << v->getType() << ' ';
    if (writeValue(s, *v) != 0) return 1;
  }
  // Stream errors are not looked at here; the section's write asks for them once, after the last
  // telegram.
  return 0;
}

// Values are appended to those already there, so this expects a telegram without any.
LONG FsBootTel::read(FsSecCl& s) {
  ULONG count = 0;
  s >> m_code;
  skipBlank(s);
  s >> m_instanceId;
  skipBlank(s);
  s >> count;
  if (s.getError() != FS_SEC_OK) return 1;
  // The count reserves nothing: one that is too large ends at the first failed extraction.
  for (ULONG i = 0; i < count; ++i) {
    LONG type = TEL_NONE;
    skipBlank(s);
    s >> type;
    skipBlank(s);
    if (s.getError() != FS_SEC_OK) return 1;
    CTelConstVal* value = addVal(type);
    if (value == nullptr || readValue(s, *value, type) != 0) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// FsSecBootTels.

FsBootTel* FsSecBootTels::addTel(SHORT code, ULONG instanceId) {
  m_tels.emplace_back(code, instanceId);
  setModified(true);
  return &m_tels.back();
}

bool FsSecBootTels::dropLastTel() {
  if (m_tels.empty()) return false;
  // Removing the node would leave a cursor on it dangling. Moved to the end, it makes the next
  // getNextTel(false) return null.
  if (m_cursor != m_tels.end() && &*m_cursor == &m_tels.back()) m_cursor = m_tels.end();
  m_tels.pop_back();
  return true;
}

FsBootTel* FsSecBootTels::getNextTel(bool first) {
  if (first) {
    m_cursor = m_tels.begin();
  } else if (m_cursor != m_tels.end()) {
    ++m_cursor;
  }
  return m_cursor == m_tels.end() ? nullptr : &*m_cursor;
}

void FsSecBootTels::clearMarks() {
  setModified(false);
  for (FsBootTel& tel : m_tels) tel.setChanged(false);
}

LONG FsSecBootTels::read() {
  m_tels.clear();
  // Clearing destroyed the node the cursor may have stood on.
  m_cursor = m_tels.end();
  seek(0, 0);
  String version;
  *this >> version;
  // With a section error set the text means nothing, so that case passes on and comes out as
  // FS_FAILED below.
  if (getError() == FS_SEC_OK && !(version == kVersion)) return FS_UNKNOWN_VERSION;
  // A count larger than the section can hold fails here with the section error.
  ULONG count = readCount();
  LONG rc = FS_OK;
  for (ULONG i = 0; i < count && getError() == FS_SEC_OK; ++i) {
    // The telegram joins the list before it is read, so one that fails stays there with what it
    // got.
    rc = addTel(0, kUnsetInstanceId)->read(*this);
    // The rest of a telegram that failed cannot be told from the next one.
    if (rc != FS_OK) break;
  }
  // What was read is what the section holds: closing must not write a partial list back.
  clearMarks();
  // A telegram's own failure code wins; this catches errors from the version or the count.
  if (rc == FS_OK && getError() != FS_SEC_OK) rc = FS_FAILED;
  return rc;
}

LONG FsSecBootTels::write() {
  // A telegram cannot mark its section, so changes made through its pointer are collected here.
  if (!isModified()) {
    for (const FsBootTel& tel : m_tels) {
      if (tel.isChanged()) setModified(true);
    }
  }
  if (!isModified() || !isWritable()) return FS_OK;
  // Emptied first, so a shorter list leaves no tail of the old one.
  LONG rc = setSize(0);
  if (rc != FS_OK) return rc;
  *this << String(kVersion) << writeNewLine << static_cast<ULONG>(m_tels.size()) << writeNewLine;
  LONG telRc = FS_OK;
  for (const FsBootTel& tel : m_tels) {
    LONG r = tel.write(*this);
    // The first failure is kept while the remaining telegrams are still written.
    if (telRc == FS_OK) telRc = r;
    *this << writeNewLine;
  }
  if (telRc != FS_OK) return telRc;
  return getError() != FS_SEC_OK ? FS_FAILED : FS_OK;
}
