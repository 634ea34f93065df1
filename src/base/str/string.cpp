/*
 * Builds, compares and streams 8-bit strings on length-counted records that can hold spare
 * capacity. The record functions take the old record and return the one to store in its place: the
 * same one when the result fits, otherwise a new one with the old released, so pointers into the
 * old text may dangle afterwards. String's members and the concatenation functions pass m_rep
 * through them, while SubString edits its parent's record directly. Empty strings can share one
 * static nil record, recognised by its address, which must never be written. Errors go to a
 * replaceable process-wide handler, and code after a report must cope with its return.
 */
#include "base/str/string.h"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

#include "base/str/text_search.h"

using text_search::measured;

// Constant initialization makes the record usable by strings constructed during static
// initialization in other source files.
constinit StringNilRecord g_stringNilRecord{{0, 1}, {}};

namespace {

void defaultLibErrorHandler(const char* className, const char* message) {
  std::cerr << className << " Error: " << message << "\n";
  std::abort();
}

// Atomic, because one thread may exchange the handler while another reports an error.
std::atomic<LibErrorHandler> g_libErrorHandler{defaultLibErrorHandler};

bool isNil(const StringRep* rep) { return rep == &g_stringNilRecord.rep; }

// True when p points into the text of rep (between its start and its start + length).
bool inside(const StringRep* rep, const char* p) {
  if (!rep || isNil(rep) || !p) return false;
  const char* s = rep->s();
  return p >= s && p < s + rep->len;
}

// Scratch byte reached by an invalid index when the error handler returns.
thread_local char t_scratch;

// Maps ASCII letters only, whatever the locale; bytes from 0x80 up, such as accented letters, stay
// as they are.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Returns the previous handler so that a caller can put it back; null reinstates the default,
// which aborts.
LibErrorHandler setLibErrorHandler(LibErrorHandler handler) {
  return g_libErrorHandler.exchange(handler ? handler : defaultLibErrorHandler);
}

void libError(const char* className, const char* message) { g_libErrorHandler.load()(className, message); }

void stringLengthOutOfRange() {
  String::error("Requested length out of range");
  throw 0;  // a handler that returns must not get a buffer that is too small
}

// Passing -1 for both lengths sizes the record to the text: "abc" gives 3 and 3. A newLength above
// textLength sets len beyond the copied text, but the zero goes directly after the text, so the
// caller must fill the rest.
StringRep* allocStringRep(StringRep* old, const char* text, int textLength, int newLength) {
  textLength = measured(text, textLength);
  if (newLength < textLength) newLength = textLength;
  StringRep* rep = old;
  bool reuse = old && !isNil(old) && newLength <= old->sz;
  if (!reuse) rep = newStringRep(newLength);
  rep->len = newLength;
  if (text && textLength > 0 && text != rep->s()) std::memmove(rep->s(), text, static_cast<std::size_t>(textLength));
  rep->s()[textLength] = '\0';
  if (!reuse) freeStringRep(old);  // after the copy: the text may have lived in the old buffer
  return rep;
}

// Sets the length without writing a terminating zero, and bytes beyond the old text are undefined;
// the caller must fill them and write the zero. A record that is large enough is kept, so
// shrinking never releases memory.
StringRep* resizeStringRep(StringRep* old, int newLength) {
  if (newLength < 0) newLength = 0;
  StringRep* rep;
  if (!old || isNil(old)) {
    rep = newStringRep(newLength);
  } else if (newLength > old->sz) {
    rep = newStringRep(newLength);
    std::memcpy(rep->s(), old->s(), static_cast<std::size_t>(old->len) + 1);
    freeStringRep(old);
  } else {
    rep = old;
  }
  rep->len = newLength;
  return rep;
}

StringRep* copyStringRep(StringRep* target, const StringRep* source) {
  if (target == source) return target ? target : nilStringRep();
  // An empty source leaves a real target its buffer for later use; only a null or nil target
  // yields the nil record.
  if (!source || isNil(source)) {
    if (!target || isNil(target)) return nilStringRep();
    target->len = 0;
    target->s()[0] = '\0';
    return target;
  }
  StringRep* rep = target;
  if (!target || isNil(target) || source->len > target->sz) {
    // Allocated before the target is released, so a length error that throws leaves the target
    // intact. The release also sees null and the nil record, so freeStringRep must accept both.
    rep = newStringRep(source->len);
    freeStringRep(target);
  }
  rep->len = source->len;
  std::memcpy(rep->s(), source->s(), static_cast<std::size_t>(source->len) + 1);
  return rep;
}

// Joins x and y, where x may be the old text itself, the append case: with x = "ab" in place and y
// = "cde", only y is copied, to offset 2, and the zero goes to 5. A y inside the old buffer forces
// a new one, since writing x or the result could overwrite y before it is read.
StringRep* catStringRep(StringRep* old, const char* x, int xl, const char* y, int yl) {
  xl = measured(x, xl);
  yl = measured(y, yl);
  std::int64_t total = std::int64_t{xl} + yl;  // out of range is reported by newStringRep
  bool fresh = !old || isNil(old) || total > old->sz || inside(old, y);
  StringRep* rep = fresh ? newStringRep(total) : old;
  if (xl > 0 && x != rep->s()) std::memmove(rep->s(), x, static_cast<std::size_t>(xl));
  if (yl > 0) std::memmove(rep->s() + xl, y, static_cast<std::size_t>(yl));
  rep->len = static_cast<std::int32_t>(total);
  rep->s()[total] = '\0';
  if (fresh) freeStringRep(old);
  return rep;
}

StringRep* cat3StringRep(StringRep* old, const char* x, int xl, const char* y, int yl, const char* z, int zl) {
  xl = measured(x, xl);
  yl = measured(y, yl);
  zl = measured(z, zl);
  // Summed in 64 bits, since three int lengths can exceed the int range before the size is
  // checked.
  std::int64_t total = std::int64_t{xl} + yl + zl;
  bool fresh = !old || isNil(old) || total > old->sz || inside(old, y) || inside(old, z);
  StringRep* rep = fresh ? newStringRep(total) : old;
  if (xl > 0 && x != rep->s()) std::memmove(rep->s(), x, static_cast<std::size_t>(xl));
  if (yl > 0) std::memmove(rep->s() + xl, y, static_cast<std::size_t>(yl));
  if (zl > 0) std::memmove(rep->s() + std::int64_t{xl} + yl, z, static_cast<std::size_t>(zl));
  rep->len = static_cast<std::int32_t>(total);
  rep->s()[total] = '\0';
  if (fresh) freeStringRep(old);
  return rep;
}

// Putting "ab" before "cde" in place moves four bytes, the text and its zero, from offset 0 to 2,
// then copies "ab" to the front. The move has to come first, and a t inside the old buffer needs a
// new record because the move would shift it.
StringRep* prependStringRep(StringRep* old, const char* t, int tl) {
  tl = measured(t, tl);
  int ol = (old && !isNil(old)) ? old->len : 0;
  std::int64_t total = std::int64_t{tl} + ol;
  bool fresh = !old || isNil(old) || total > old->sz || inside(old, t);
  StringRep* rep = fresh ? newStringRep(total) : old;
  if (fresh) {
    if (ol > 0) std::memcpy(rep->s() + tl, old->s(), static_cast<std::size_t>(ol));
    rep->s()[total] = '\0';
  } else {
    std::memmove(rep->s() + tl, rep->s(), static_cast<std::size_t>(ol) + 1);  // text with its zero
  }
  if (tl > 0) std::memcpy(rep->s(), t, static_cast<std::size_t>(tl));
  rep->len = static_cast<std::int32_t>(total);
  if (fresh) freeStringRep(old);
  return rep;
}

namespace {

// Runs fn over the target after copying the source into it, or directly in place when both are the
// same record.
template <class Fn>
StringRep* transformStringRep(const StringRep* source, StringRep* target, Fn fn) {
  StringRep* rep = target;
  if (source != target) rep = copyStringRep(target, source);
  // Keeps fn from ever receiving the shared nil record, which all empty strings see.
  if (!rep || isNil(rep)) return nilStringRep();
  fn(rep->s(), rep->len);
  return rep;
}

}  // namespace

StringRep* upcaseStringRep(const StringRep* source, StringRep* target) {
  return transformStringRep(source, target, [](char* s, int n) {
    for (int i = 0; i < n; ++i) s[i] = upper(s[i]);
  });
}

StringRep* downcaseStringRep(const StringRep* source, StringRep* target) {
  return transformStringRep(source, target, [](char* s, int n) {
    for (int i = 0; i < n; ++i) s[i] = lower(s[i]);
  });
}

StringRep* reverseStringRep(const StringRep* source, StringRep* target) {
  return transformStringRep(source, target, [](char* s, int n) {
    for (int i = 0, j = n - 1; i < j; ++i, --j) std::swap(s[i], s[j]);
  });
}

// --- String ---

String::String(const String& other) : CAllocPool(other), m_rep(copyStringRep(nullptr, other.m_rep)) {}

String::String(const SubString& view) : m_rep(allocStringRep(nullptr, view.chars(), view.length(), view.length())) {}

String& String::operator=(const String& other) {
  m_rep = copyStringRep(m_rep, other.m_rep);
  return *this;
}

String& String::operator=(const char* text) {
  m_rep = allocStringRep(m_rep, text, -1, -1);
  return *this;
}

String& String::operator=(const SubString& view) {
  m_rep = allocStringRep(m_rep, view.chars(), view.length(), view.length());
  return *this;
}

void String::appendSlow(const char* y, std::size_t n) {
  const std::int64_t total = std::int64_t{length()} + static_cast<std::int64_t>(n);
  // The first test protects the later cast of n to int, the second the combined length. The call
  // never returns normally, so neither cast below can see a value out of range.
  if (n > 0x7FFFFFFF || stringRepAllocSize(total) == 0) stringLengthOutOfRange();
  m_rep = catStringRep(m_rep, chars(), length(), y, static_cast<int>(n));
}

void String::error(const char* message) { libError("String", message); }

char& String::operator[](int i) {
  // The unsigned comparison catches negative indexes too: -1 becomes 4294967295. The index of the
  // terminating zero is also rejected.
  if (static_cast<unsigned>(i) >= static_cast<unsigned>(length())) {
    error("invalid index");
    // Cleared on each use, so a write through an earlier invalid index does not show up in a later
    // read.
    t_scratch = '\0';
    return t_scratch;
  }
  return m_rep->s()[i];
}

char String::operator[](int i) const {
  if (static_cast<unsigned>(i) >= static_cast<unsigned>(length())) {
    error("invalid index");
    return '\0';
  }
  return m_rep->s()[i];
}

void String::upcase() { m_rep = upcaseStringRep(m_rep, m_rep); }
void String::downcase() { m_rep = downcaseStringRep(m_rep, m_rep); }
void String::reverse() { m_rep = reverseStringRep(m_rep, m_rep); }

void String::reserve(int n) {
  int old = length();
  // The capacity request never goes below the current length: reserve(2) on a five-character
  // string asks for 5. The resize also changes len, so the old length and zero are restored
  // afterwards.
  m_rep = resizeStringRep(m_rep, n < old ? old : n);
  m_rep->len = old;
  m_rep->s()[old] = '\0';
}

// Gives the buffer back, whereas assigning an empty string keeps it for reuse.
void String::clear() {
  freeStringRep(m_rep);
  m_rep = nilStringRep();
}

bool String::checkInvariant() const {
  bool ok = m_rep->len >= 0 && m_rep->len <= m_rep->sz && m_rep->s()[m_rep->len] == '\0';
  if (!ok) error("invariant failure");
  return ok;
}

// One shared object whose address marks a view without a real parent; SubString::assign discards
// writes to it.
String& nilString() {
  static String nil;
  return nil;
}

// --- concatenation ---

void catStrings(const String& x, const String& y, String& r) {
  // The result may be x or y itself: x is then extended in place if it fits, and y is read from
  // the old buffer before that is released.
  r.m_rep = catStringRep(r.m_rep, x.chars(), x.length(), y.chars(), y.length());
}
void catStrings(const String& x, const char* y, String& r) {
  r.m_rep = catStringRep(r.m_rep, x.chars(), x.length(), y, -1);
}
void catStrings(const char* x, const String& y, String& r) {
  r.m_rep = catStringRep(r.m_rep, x, -1, y.chars(), y.length());
}
// The explicit length 1 is needed because the parameter has no zero after it; a '\0' is appended
// as an ordinary character.
void catStrings(const String& x, char y, String& r) { r.m_rep = catStringRep(r.m_rep, x.chars(), x.length(), &y, 1); }
void catStrings(const String& x, const String& y, const SubString& z, String& r) {
  r.m_rep = cat3StringRep(r.m_rep, x.chars(), x.length(), y.chars(), y.length(), z.chars(), z.length());
}

String operator+(const String& x, const String& y) {
  String r;
  catStrings(x, y, r);
  return r;
}
String operator+(const String& x, const char* y) {
  String r;
  catStrings(x, y, r);
  return r;
}
String operator+(const char* x, const String& y) {
  String r;
  catStrings(x, y, r);
  return r;
}
String operator+(const String& x, char y) {
  String r;
  catStrings(x, y, r);
  return r;
}
String operator+(const String& x, const SubString& y) {
  String r;
  // The empty middle part lets the three-part form serve a view, which carries a length and need
  // not end in a zero.
  catStrings(x, String(), y, r);
  return r;
}
String operator+(const SubString& x, const String& y) {
  String r(x);
  r += y;
  return r;
}

// --- comparison ---

namespace {

// Compares up to the first zero byte, with bytes taken as signed: 0xE4 counts as -28 and so sorts
// before 'a' (97).
int strcmpSigned(const char* x, const char* y) {
  for (;; ++x, ++y) {
    auto a = static_cast<signed char>(*x);
    auto b = static_cast<signed char>(*y);
    if (a != b) return a - b;
    if (a == 0) return 0;
  }
}

// Goes by length instead of a terminator, so zero bytes inside the text take part. With an equal
// common part the shorter span sorts first: "ab" against "abcd" gives -2.
int compareSpans(const char* x, int xl, const char* y, int yl) {
  int n = xl < yl ? xl : yl;
  for (int i = 0; i < n; ++i) {
    auto a = static_cast<signed char>(x[i]);
    auto b = static_cast<signed char>(y[i]);
    if (a != b) return a - b;
  }
  return xl - yl;
}

}  // namespace

int compare(const String& x, const String& y) { return strcmpSigned(x.chars(), y.chars()); }

int compare(const String& x, const char* y) {
  if (!y) return x.empty() ? 0 : 1;
  return strcmpSigned(x.chars(), y);
}

int compareNoCase(const String& x, const String& y) {
  int n = x.length() < y.length() ? x.length() : y.length();
  const char* a = x.chars();
  const char* b = y.chars();
  for (int i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    // Folded to upper case, which decides where the characters between 'Z' and 'a' fall: '_' (95)
    // sorts after "a", folded to 65.
    auto fa = static_cast<signed char>(upper(a[i]));
    auto fb = static_cast<signed char>(upper(b[i]));
    if (fa != fb) return fa - fb;
  }
  return x.length() - y.length();
}

int compare(const SubString& x, const String& y) { return compareSpans(x.chars(), x.length(), y.chars(), y.length()); }
int compare(const String& x, const SubString& y) { return compareSpans(x.chars(), x.length(), y.chars(), y.length()); }
int compare(const SubString& x, const SubString& y) {
  return compareSpans(x.chars(), x.length(), y.chars(), y.length());
}

int compare(const SubString& x, const char* y) {
  // A null text compares as empty: 0 for an empty view, otherwise positive.
  if (!y) return x.length();
  const char* s = x.chars();
  for (int i = 0; i < x.length(); ++i) {
    auto a = static_cast<signed char>(s[i]);
    auto b = static_cast<signed char>(y[i]);
    if (a != b) return a - b;  // also when y ends first (b == 0)
  }
  // All characters of the view matched, so the result depends on whether y ends here too: "ab"
  // against "abc" gives -1.
  return y[x.length()] == '\0' ? 0 : -1;
}

// --- building ---

String upcase(const String& x) {
  String r;
  r.m_rep = upcaseStringRep(x.m_rep, r.m_rep);
  return r;
}

String replicateChar(char c, int n) {
  if (n < 0) n = 0;
  String r;
  r.m_rep = resizeStringRep(r.m_rep, n);
  std::memset(r.m_rep->s(), static_cast<unsigned char>(c), static_cast<std::size_t>(n));
  r.m_rep->s()[n] = '\0';
  return r;
}

String replicate(const String& x, int n) {
  if (n < 0) n = 0;
  String r;
  // Multiplied in 64 bits so that an oversized product reaches the range check unwrapped. For "ab"
  // and n = 3 it is 6, with copies at offsets 0, 2 and 4.
  std::int64_t total = std::int64_t{x.length()} * n;
  r.m_rep = newStringRep(total);  // reports a total out of range before anything is written
  r.m_rep->len = static_cast<std::int32_t>(total);
  for (int i = 0; i < n; ++i)
    std::memcpy(r.m_rep->s() + std::int64_t{i} * x.length(), x.chars(), static_cast<std::size_t>(x.length()));
  r.m_rep->s()[total] = '\0';
  return r;
}

String reverse(const String& x) {
  String r;
  r.m_rep = reverseStringRep(x.m_rep, r.m_rep);
  return r;
}

// --- SubString ---

const char* SubString::chars() const { return m_parent.chars() + m_pos; }

SubString& SubString::operator=(const String& text) {
  assign(text.chars(), text.length());
  return *this;
}

SubString& SubString::operator=(const char* text) {
  assign(text, -1);
  return *this;
}

SubString& SubString::operator=(const SubString& text) {
  if (this != &text) assign(text.chars(), text.length());
  return *this;
}

// Replaces the viewed range in the parent and closes or widens the gap. Replacing "hello" in
// "hello world" by "bye" gives newLength 11 - 5 + 3 = 9 and moves the 6 tail bytes plus the zero
// to offset 3. The view's own m_len is not updated here.
void SubString::assign(const char* text, int n) {
  String& p = m_parent;
  if (&p == &nilString()) return;
  n = measured(text, n);
  StringRep* old = p.m_rep;
  int L = old->len;
  std::int64_t newLength = std::int64_t{L} - m_len + n;
  const char* tail = old->s() + m_pos + m_len;
  int tailLength = L - m_pos - m_len;  // bytes from pos + len up to the zero byte
  // A new record is built when the text comes from the parent itself, since moving the tail could
  // destroy it, when the space is short, or when the parent is nil and must not be written.
  if (inside(old, text) || newLength >= old->sz || isNil(old)) {
    StringRep* rep = newStringRep(newLength);
    std::memcpy(rep->s(), old->s(), static_cast<std::size_t>(m_pos));
    if (n > 0) std::memcpy(rep->s() + m_pos, text, static_cast<std::size_t>(n));
    std::memcpy(rep->s() + m_pos + n, tail, static_cast<std::size_t>(tailLength) + 1);
    rep->len = static_cast<std::int32_t>(newLength);
    freeStringRep(old);
    p.m_rep = rep;
  } else if (n == m_len) {
    std::memcpy(old->s() + m_pos, text, static_cast<std::size_t>(n));
  } else if (n < m_len) {
    std::memcpy(old->s() + m_pos, text, static_cast<std::size_t>(n));
    std::memmove(old->s() + m_pos + n, tail, static_cast<std::size_t>(tailLength) + 1);
    old->len = static_cast<std::int32_t>(newLength);
  } else {
    // The tail moves before the text is written, because the longer text would overwrite its
    // start: replacing "b" in "abcdef" by "XYZ" first moves "cdef" from offset 2 to 4.
    std::memmove(old->s() + m_pos + n, tail, static_cast<std::size_t>(tailLength) + 1);
    std::memcpy(old->s() + m_pos, text, static_cast<std::size_t>(n));
    old->len = static_cast<std::int32_t>(newLength);
  }
}

// --- streams ---

namespace {

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::istream& skipWhite(std::istream& is) {
  std::streambuf* sb = is.rdbuf();
  for (;;) {
    // Peeks without consuming, so the first character that is not whitespace stays for the next
    // read.
    int c = sb ? sb->sgetc() : std::char_traits<char>::eof();
    if (c == std::char_traits<char>::eof()) {
      is.setstate(std::ios::eofbit);
      return is;
    }
    if (!isSpace(c)) return is;
    sb->sbumpc();
  }
}

std::istream& operator>>(std::istream& is, String& x) {
  std::istream::sentry ok(is, true);  // whitespace is skipped below
  if (!ok) {
    is.setstate(std::ios::failbit);
    return is;
  }
  if (!(is.flags() & std::ios::skipws)) {
    skipWhite(is);
    if (is.fail()) {
      is.setstate(std::ios::failbit);
      return is;
    }
  } else {
    skipWhite(is);
  }
  std::streambuf* sb = is.rdbuf();
  // Gives the string a writable record of its own before any character is stored; the earlier
  // contents are lost even if nothing is read.
  x.m_rep = resizeStringRep(x.m_rep, 20);
  int count = 0;
  bool eof = false;
  for (;;) {
    int c = sb->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      eof = true;
      break;
    }
    if (isSpace(c)) break;  // consumed, not put back
    if (count >= x.m_rep->sz - 1) {
      // Growing copies len + 1 bytes, and len still holds the length of the last resize; without
      // this, characters stored beyond it would be lost.
      x.m_rep->len = count;
      x.m_rep = resizeStringRep(x.m_rep, count + 1);
    }
    x.m_rep->s()[count++] = static_cast<char>(c);
  }
  x.m_rep->len = count;
  x.m_rep->s()[count] = '\0';
  // Reading "ab" up to the end of input sets only eofbit, so the word still counts as read;
  // failbit is for an empty result.
  std::ios::iostate state = std::ios::goodbit;
  if (count == 0) state |= std::ios::failbit;
  if (eof) state |= std::ios::eofbit;
  is.setstate(state);
  return is;
}

// Returns the stored count: for "ab\n" 2 with discard and 3 without. With discard an empty line
// and the end of input both return 0, and only eofbit tells them apart; failbit is not set here.
int readline(std::istream& is, String& x, char terminator, bool discard) {
  std::streambuf* sb = is.rdbuf();
  x.m_rep = resizeStringRep(x.m_rep, 80);
  int count = 0;
  for (;;) {
    int c = sb ? sb->sbumpc() : std::char_traits<char>::eof();
    if (c == std::char_traits<char>::eof()) {
      is.setstate(std::ios::eofbit);
      break;
    }
    bool end = static_cast<char>(c) == terminator;
    if (end && discard) break;
    if (count >= x.m_rep->sz - 1) {
      x.m_rep->len = count;
      x.m_rep = resizeStringRep(x.m_rep, count + 1);
    }
    x.m_rep->s()[count++] = static_cast<char>(c);
    if (end) break;
  }
  x.m_rep->len = count;
  x.m_rep->s()[count] = '\0';
  return count;
}

// Written by length, since the view may end in the middle of its parent; the stream's field width
// is not applied.
std::ostream& operator<<(std::ostream& os, const SubString& x) {
  const char* s = x.chars();
  for (int i = 0; i < x.length(); ++i) os.put(s[i]);
  return os;
}

// Printed as a C string, so output stops at the first zero byte and the field width applies.
std::ostream& operator<<(std::ostream& os, const String& x) { return os << x.chars(); }
