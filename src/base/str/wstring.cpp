/*
 * Implements a UTF-16 text value whose code units sit in one heap block behind a small header,
 * with editing, comparing and building on top. Members and free functions hand their record to a
 * primitive and store back the one it returns, which may be the old record or a new one; the old
 * pointer is dead once the call has moved the text. Empty values can share one static record that
 * must stay unwritten, so code tests for it before working in place. The cached ANSI copy lives in
 * the record and is dropped whenever a kept record's text is about to change.
 */
#include "base/str/wstring.h"

#include <cstring>
#include <cwctype>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "base/str/text_search.h"
#include "platform/text.h"

using text_search::measured;

namespace {

// The text array directly follows the header, so s() of the shared empty record lands on a
// readable zero unit.
struct NilRecord {
  WStringRep rep;
  WCHAR text[4];
};
NilRecord g_nilRecord{{0, 1, nullptr}, {}};

// freshRep's size arithmetic and s() both count on this; it holds with 8-byte pointers (4 + 4 +
// 8).
static_assert(sizeof(WStringRep) == 16, "the text follows a 16-byte header");

// Block sizes must stay below this, so the largest is 2^30 with a capacity of 536870900 units, and
// every accepted length fits the 32-bit len.
constexpr std::int64_t kMaxAllocSize = std::int64_t{1} << 31;

bool isNil(const WStringRep* rep) { return rep == &g_nilRecord.rep; }
// False for null as well as for the shared record: in both cases there is nothing to reuse, drop
// or free.
bool isBuffer(const WStringRep* rep) { return rep && !isNil(rep); }

// memmove, because source and target may overlap when a text is shifted inside its own record. A
// count of 0 or less touches neither pointer, so a null text of length 0 may be passed.
void copyUnits(WCHAR* to, const WCHAR* from, std::int64_t n) {
  if (n > 0) std::memmove(to, from, static_cast<std::size_t>(n) * sizeof(WCHAR));
}

// True when p points into the text of rep (between its start and its start + length).
bool inside(const WStringRep* rep, const WCHAR* p) {
  if (!isBuffer(rep) || !p) return false;
  const WCHAR* s = rep->s();
  return p >= s && p < s + rep->len;
}

// The record's text is about to change: its ANSI copy no longer matches.
void dropAnsi(WStringRep* rep) {
  if (!isBuffer(rep) || !rep->ansi) return;
  delete[] rep->ansi;
  rep->ansi = nullptr;
}

// A fresh record for a length computed in 64 bits, so sums of two lengths cannot wrap.
WStringRep* freshRep(std::int64_t length) {
  std::int64_t size = wstringRepAllocSize(length < 0 ? 0 : length);
  if (size == 0) {
    WString::error("Requested length out of range");
    throw 0;  // a handler that returns must not get a buffer that is too small
  }
  // Behind the 16-byte header, size - 20 bytes remain, which is two units more than sz; the zero
  // at index sz therefore fits. For size 32 that is 12 bytes, or 6 units, with a capacity of 4.
  // The text is left unwritten: the caller sets len and the closing zero.
  auto* rep = static_cast<WStringRep*>(::operator new(static_cast<std::size_t>(size - 4)));
  rep->len = 0;
  rep->sz = static_cast<std::int32_t>((size - 24) / 2);
  rep->ansi = nullptr;
  return rep;
}

// Scratch code unit reached by an invalid index when the error handler returns.
thread_local WCHAR t_wideScratch;

// Wide classification of the run-time library. Case mappings of the basic plane stay in it;
// a mapping that would leave it keeps the code unit.
bool isClass(WCHAR c, const char* name) {
  // The class handles are looked up once, on first use. Only the first letter of name selects:
  // 'l', 'u', and anything else means digit.
  static const std::wctype_t lower = std::wctype("lower");
  static const std::wctype_t upper = std::wctype("upper");
  static const std::wctype_t digit = std::wctype("digit");
  std::wctype_t t = name[0] == 'l' ? lower : name[0] == 'u' ? upper : digit;
  return std::iswctype(static_cast<std::wint_t>(c), t) != 0;
}
bool isLower(WCHAR c) { return isClass(c, "lower"); }
bool isUpper(WCHAR c) { return isClass(c, "upper"); }
bool isDigit(WCHAR c) { return isClass(c, "digit"); }

WCHAR narrowed(std::wint_t mapped, WCHAR original) { return mapped <= 0xFFFF ? static_cast<WCHAR>(mapped) : original; }
WCHAR toUpper(WCHAR c) { return narrowed(std::towupper(static_cast<std::wint_t>(c)), c); }
WCHAR toLower(WCHAR c) { return narrowed(std::towlower(static_cast<std::wint_t>(c)), c); }

template <class Fn>
WStringRep* transformWStringRep(const WStringRep* source, WStringRep* target, Fn fn) {
  // With source == target the change is made in place; otherwise the target first receives a copy
  // and the source is only read. fn gets the units and their count and must keep the length, since
  // len and the zero are not rewritten.
  WStringRep* rep = target;
  if (source != target) rep = copyWStringRep(target, source);
  if (!isBuffer(rep)) return nilWStringRep();
  dropAnsi(rep);
  fn(rep->s(), rep->len);
  return rep;
}

}  // namespace

WStringRep* nilWStringRep() { return &g_nilRecord.rep; }

// Length 4 needs 32 bytes and gets 32 (capacity 4); length 5 needs 34 and gets 64 (capacity 20).
// Doubling means that repeated appends seldom have to move the text.
std::int64_t wstringRepAllocSize(std::int64_t length) {
  std::int64_t need = 2 * length + 24;
  std::int64_t b = 16;
  while (b < need) b <<= 1;  // at least 32: the overhead alone is 24 bytes
  return b < kMaxAllocSize ? b : 0;
}

WStringRep* newWStringRep(int length) { return freshRep(length); }

void freeWStringRep(WStringRep* rep) {
  if (!isBuffer(rep)) return;
  delete[] rep->ansi;
  ::operator delete(rep);
}

// A null or empty text still yields a real record of its own, not the shared empty one. newLength
// is raised to the text's length, so -1 means "just fit". The zero goes to textLength, which is
// also index len as long as newLength is not the larger of the two.
WStringRep* allocWStringRep(WStringRep* old, const WCHAR* text, int textLength, int newLength) {
  textLength = measured(text, textLength);
  if (newLength < textLength) newLength = textLength;
  // A reused record may contain the text itself: assigning chars() + 2 of "abcd" to its own
  // WString slides "cd" to the front, which the overlapping copy allows.
  bool reuse = isBuffer(old) && newLength <= old->sz;
  WStringRep* rep = reuse ? old : freshRep(newLength);
  if (reuse) dropAnsi(rep);
  rep->len = newLength;
  if (text && text != rep->s()) copyUnits(rep->s(), text, textLength);
  rep->s()[textLength] = 0;
  if (!reuse) freeWStringRep(old);  // after the copy: the text may have lived in the old record
  return rep;
}

// Sets len but writes no zero at the new end, and units beyond the old text hold no defined value;
// the caller must fill and terminate. The capacity is never reduced.
WStringRep* resizeWStringRep(WStringRep* old, int newLength) {
  if (newLength < 0) newLength = 0;
  WStringRep* rep;
  if (!isBuffer(old)) {
    rep = freshRep(newLength);
  } else if (newLength > old->sz) {
    rep = freshRep(newLength);
    // The + 1 carries the closing zero along.
    copyUnits(rep->s(), old->s(), std::int64_t{old->len} + 1);
    freeWStringRep(old);
  } else {
    rep = old;
    dropAnsi(rep);
  }
  rep->len = newLength;
  return rep;
}

// An empty shared source leaves a target that has its own buffer with that buffer, just emptied.
// Without one the shared record is returned, so copying a default WString allocates nothing.
WStringRep* copyWStringRep(WStringRep* target, const WStringRep* source) {
  if (target == source) return target ? target : nilWStringRep();
  if (!isBuffer(source)) {
    if (!isBuffer(target)) return nilWStringRep();
    dropAnsi(target);
    target->len = 0;
    target->s()[0] = 0;
    return target;
  }
  WStringRep* rep = target;
  if (!isBuffer(target) || source->len > target->sz) {
    // Allocating before freeing means that an error thrown for the length leaves the target
    // intact.
    rep = freshRep(source->len);
    freeWStringRep(target);
  } else {
    dropAnsi(rep);
  }
  rep->len = source->len;
  copyUnits(rep->s(), source->s(), std::int64_t{source->len} + 1);
  return rep;
}

WStringRep* catWStringRep(WStringRep* old, const WCHAR* x, int xl, const WCHAR* y, int yl) {
  xl = measured(x, xl);
  yl = measured(y, yl);
  std::int64_t total = std::int64_t{xl} + yl;
  // y inside the old record forces a new one, because writing x to the front could overwrite y
  // before it is read, as in r := x + r. x needs no such test: it is copied first, and the copy
  // may overlap.
  bool fresh = !isBuffer(old) || total > old->sz || inside(old, y);
  WStringRep* rep = fresh ? freshRep(total) : old;
  if (!fresh) dropAnsi(rep);
  // When appending, x already stands at the front of the kept record and only y is written: "ab"
  // plus "c" at capacity 4 puts c at index 2 and the zero at 3.
  if (x != rep->s()) copyUnits(rep->s(), x, xl);
  copyUnits(rep->s() + xl, y, yl);
  rep->len = static_cast<std::int32_t>(total);
  rep->s()[total] = 0;
  if (fresh) freeWStringRep(old);
  return rep;
}

WStringRep* cat3WStringRep(WStringRep* old, const WCHAR* x, int xl, const WCHAR* y, int yl, const WCHAR* z, int zl) {
  xl = measured(x, xl);
  yl = measured(y, yl);
  zl = measured(z, zl);
  std::int64_t total = std::int64_t{xl} + yl + zl;
  // Same rule as in catWStringRep, for both later parts, since each is read after something has
  // been written.
  bool fresh = !isBuffer(old) || total > old->sz || inside(old, y) || inside(old, z);
  WStringRep* rep = fresh ? freshRep(total) : old;
  if (!fresh) dropAnsi(rep);
  if (x != rep->s()) copyUnits(rep->s(), x, xl);
  copyUnits(rep->s() + xl, y, yl);
  copyUnits(rep->s() + xl + yl, z, zl);
  rep->len = static_cast<std::int32_t>(total);
  rep->s()[total] = 0;
  if (fresh) freeWStringRep(old);
  return rep;
}

WStringRep* prependWStringRep(WStringRep* old, const WCHAR* t, int tl) {
  tl = measured(t, tl);
  int ol = isBuffer(old) ? old->len : 0;
  std::int64_t total = std::int64_t{tl} + ol;
  // t inside the old record would be moved by the shift below before it is copied, so that case
  // builds a new record.
  bool fresh = !isBuffer(old) || total > old->sz || inside(old, t);
  WStringRep* rep = fresh ? freshRep(total) : old;
  if (fresh) {
    if (ol > 0) copyUnits(rep->s() + tl, old->s(), ol);
    // Written separately because the old record may be null or the shared one, with no text to
    // copy the zero from.
    rep->s()[total] = 0;
  } else {
    dropAnsi(rep);
    // The old text must move right before t is written, or t would overwrite its beginning.
    // Prepending "ab" to "cd" moves c, d and the zero to indexes 2 to 4, then fills 0 and 1.
    copyUnits(rep->s() + tl, rep->s(), std::int64_t{ol} + 1);  // text with its zero
  }
  copyUnits(rep->s(), t, tl);
  rep->len = static_cast<std::int32_t>(total);
  if (fresh) freeWStringRep(old);
  return rep;
}

WStringRep* upcaseWStringRep(const WStringRep* source, WStringRep* target) {
  return transformWStringRep(source, target, [](WCHAR* s, int n) {
    for (int i = 0; i < n; ++i)
      if (isLower(s[i])) s[i] = toUpper(s[i]);
  });
}

WStringRep* downcaseWStringRep(const WStringRep* source, WStringRep* target) {
  return transformWStringRep(source, target, [](WCHAR* s, int n) {
    for (int i = 0; i < n; ++i)
      if (isUpper(s[i])) s[i] = toLower(s[i]);
  });
}

WStringRep* reverseWStringRep(const WStringRep* source, WStringRep* target) {
  return transformWStringRep(source, target, [](WCHAR* s, int n) {
    for (int i = 0, j = n - 1; i < j; ++i, --j) std::swap(s[i], s[j]);
  });
}

// --- WString ---

WString::WString(const WCHAR* text) : m_rep(allocWStringRep(nullptr, text, -1, -1)) {}

WString::WString(const WCHAR* text, int length) : m_rep(allocWStringRep(nullptr, text, length, length)) {}

WString::WString(const WString& other) : m_rep(copyWStringRep(nullptr, other.m_rep)) {}

WString::WString(const WSubString& view)
    : m_rep(allocWStringRep(nullptr, view.chars(), view.length(), view.length())) {}

WString::~WString() { freeWStringRep(m_rep); }

// Self-assignment is settled in copyWStringRep, which returns the record unchanged when both are
// the same.
WString& WString::operator=(const WString& other) {
  m_rep = copyWStringRep(m_rep, other.m_rep);
  return *this;
}

WString& WString::operator=(const WCHAR* text) {
  m_rep = allocWStringRep(m_rep, text, -1, -1);
  return *this;
}

WString& WString::operator=(const WSubString& view) {
  m_rep = allocWStringRep(m_rep, view.chars(), view.length(), view.length());
  return *this;
}

WString& WString::operator+=(const WString& y) {
  catWStrings(*this, y, *this);
  return *this;
}

WString& WString::operator+=(const WCHAR* y) {
  catWStrings(*this, y, *this);
  return *this;
}

WString& WString::operator+=(WCHAR c) {
  catWStrings(*this, c, *this);
  return *this;
}

// Const, yet it stores the result in the record, so later calls return the same pointer until the
// text changes. An empty result from a failed conversion is kept as well and is not retried before
// then.
const char* WString::ansiChars() const {
  if (isNil(m_rep)) return "";
  if (m_rep->ansi) return m_rep->ansi;
  // Windows-1252 gives one byte per code unit; the room of two per unit stays on the safe
  // side for any code page CP_ACP might stand for.
  std::size_t room = 2 * static_cast<std::size_t>(m_rep->len) + 2;
  // Owned scratch space: if the second allocation throws, this one is released and the record is
  // still without a copy.
  std::unique_ptr<char[]> converted(new char[room]);
  converted[0] = '\0';
  int n = WideCharToMultiByte(CP_ACP, 0, m_rep->s(), -1, converted.get(), static_cast<int>(room), nullptr, nullptr);
  if (n <= 0) converted[0] = '\0';  // a failed conversion keeps the empty text
  // The kept copy is cut to what was used: 10 units take 22 bytes of scratch, but only 11 are kept
  // when each gives one byte.
  std::size_t length = std::strlen(converted.get());
  auto* kept = new char[length + 1];
  std::memcpy(kept, converted.get(), length + 1);
  m_rep->ansi = kept;
  return kept;
}

void WString::error(const char* message) { libError("WString", message); }

WCHAR& WString::operator[](int i) {
  // As unsigned, a negative index becomes a huge one, so one comparison covers both ends. The
  // shared empty record has length 0 and always fails here, so no writable reference into it is
  // handed out.
  if (static_cast<unsigned>(i) >= static_cast<unsigned>(length())) {
    error("invalid index");
    t_wideScratch = 0;
    return t_wideScratch;
  }
  // The copy is dropped here, not at the write. Take a new reference after each ansiChars call
  // instead of writing through an older one.
  dropAnsi(m_rep);
  return m_rep->s()[i];
}

WCHAR WString::operator[](int i) const {
  if (static_cast<unsigned>(i) >= static_cast<unsigned>(length())) {
    error("invalid index");
    return 0;
  }
  return m_rep->s()[i];
}

void WString::upcase() { m_rep = upcaseWStringRep(m_rep, m_rep); }
void WString::downcase() { m_rep = downcaseWStringRep(m_rep, m_rep); }
void WString::reverse() { m_rep = reverseWStringRep(m_rep, m_rep); }

void WString::capitalize() {
  if (!isBuffer(m_rep)) return;
  dropAnsi(m_rep);
  WCHAR* s = m_rep->s();
  // Outside a word, a letter or digit starts one; an apostrophe does not. "hELLO 2ND o'NEIL"
  // becomes "Hello 2nd O'neil": the digit opens its word, so N and D go lower, and the apostrophe
  // keeps its word open.
  bool inWord = false;
  for (int i = 0; i < m_rep->len; ++i) {
    WCHAR c = s[i];
    if (!inWord) {
      if (isLower(c)) {
        s[i] = toUpper(c);
        inWord = true;
      } else if (isUpper(c) || isDigit(c)) {
        inWord = true;
      }
    } else if (isUpper(c)) {
      s[i] = toLower(c);
    } else if (!isLower(c) && !isDigit(c) && c != u'\'') {
      inWord = false;
    }
  }
}

// A request below the present length is raised to it, so no text is lost. resizeWStringRep sets
// len to the requested size, hence len and the zero are put back afterwards. An empty WString
// leaves the shared record here, even for n = 0.
void WString::reserve(int n) {
  int old = length();
  m_rep = resizeWStringRep(m_rep, n < old ? old : n);
  m_rep->len = old;
  m_rep->s()[old] = 0;
}

void WString::clear() {
  freeWStringRep(m_rep);
  m_rep = nilWStringRep();
}

bool WString::checkInvariant() const {
  // The length is checked first, so the zero is looked for only at an index within the record.
  bool ok = m_rep->len >= 0 && m_rep->len <= m_rep->sz && m_rep->s()[m_rep->len] == 0;
  if (!ok) error("invariant failure");
  return ok;
}

// WSubString::assign recognises this object by its address and ignores writes through views of it.
WString& nilWString() {
  static WString nil;
  return nil;
}

// --- concatenation ---

void catWStrings(const WString& x, const WString& y, WString& r) {
  r.m_rep = catWStringRep(r.m_rep, x.chars(), x.length(), y.chars(), y.length());
}
void catWStrings(const WString& x, const WCHAR* y, WString& r) {
  r.m_rep = catWStringRep(r.m_rep, x.chars(), x.length(), y, -1);
}
void catWStrings(const WCHAR* x, const WString& y, WString& r) {
  r.m_rep = catWStringRep(r.m_rep, x, -1, y.chars(), y.length());
}
// y is a parameter outside any record, so its address never counts as inside r.
void catWStrings(const WString& x, WCHAR y, WString& r) {
  r.m_rep = catWStringRep(r.m_rep, x.chars(), x.length(), &y, 1);
}
void catWStrings(const WString& x, const WString& y, const WSubString& z, WString& r) {
  r.m_rep = cat3WStringRep(r.m_rep, x.chars(), x.length(), y.chars(), y.length(), z.chars(), z.length());
}

WString operator+(const WString& x, const WString& y) {
  WString r;
  catWStrings(x, y, r);
  return r;
}
WString operator+(const WString& x, const WCHAR* y) {
  WString r;
  catWStrings(x, y, r);
  return r;
}
WString operator+(const WCHAR* x, const WString& y) {
  WString r;
  catWStrings(x, y, r);
  return r;
}
WString operator+(const WString& x, WCHAR y) {
  WString r;
  catWStrings(x, y, r);
  return r;
}
WString operator+(const WString& x, const WSubString& y) {
  WString r;
  // The three-part form takes the view; an empty middle part makes it x + y.
  catWStrings(x, WString(), y, r);
  return r;
}
WString operator+(const WSubString& x, const WString& y) {
  WString r(x);
  r += y;
  return r;
}

// --- comparison ---

namespace {

// Code units compare as unsigned 16-bit values; their difference fits an int.
int diff(WCHAR a, WCHAR b) { return static_cast<int>(a) - static_cast<int>(b); }

// Ends at the first zero unit, whereas compareSpans goes by length and also compares units after a
// zero.
int wcscmpUnsigned(const WCHAR* x, const WCHAR* y) {
  for (;; ++x, ++y) {
    if (*x != *y) return diff(*x, *y);
    if (*x == 0) return 0;
  }
}

// With an equal common part the shorter text is smaller: "ab" against "abcd" gives -2. Only the
// sign matters to callers.
int compareSpans(const WCHAR* x, int xl, const WCHAR* y, int yl) {
  int n = xl < yl ? xl : yl;
  for (int i = 0; i < n; ++i)
    if (x[i] != y[i]) return diff(x[i], y[i]);
  return xl - yl;
}

// Maps a-z up to A-Z, not down: 'a' (97) becomes 65. So '_' (95) sorts after the ASCII letters in
// compareNoCase.
WCHAR foldAsciiLower(WCHAR c) { return (c >= 97 && c <= 122) ? static_cast<WCHAR>(c - 32) : c; }

}  // namespace

int compare(const WString& x, const WString& y) { return wcscmpUnsigned(x.chars(), y.chars()); }

int compare(const WString& x, const WCHAR* y) {
  if (!y) return x.empty() ? 0 : 1;
  return wcscmpUnsigned(x.chars(), y);
}

int compareNoCase(const WString& x, const WString& y) {
  int n = x.length() < y.length() ? x.length() : y.length();
  const WCHAR* a = x.chars();
  const WCHAR* b = y.chars();
  for (int i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    WCHAR fa = foldAsciiLower(a[i]);
    WCHAR fb = foldAsciiLower(b[i]);
    if (fa != fb) return diff(fa, fb);
  }
  return x.length() - y.length();
}

int compare(const WSubString& x, const WString& y) {
  return compareSpans(x.chars(), x.length(), y.chars(), y.length());
}
int compare(const WString& x, const WSubString& y) {
  return compareSpans(x.chars(), x.length(), y.chars(), y.length());
}
int compare(const WSubString& x, const WSubString& y) {
  return compareSpans(x.chars(), x.length(), y.chars(), y.length());
}

int compare(const WSubString& x, const WCHAR* y) {
  // Null counts as empty: 0 for an empty view, otherwise positive.
  if (!y) return x.length();
  const WCHAR* s = x.chars();
  for (int i = 0; i < x.length(); ++i)
    if (s[i] != y[i]) return diff(s[i], y[i]);  // also when y ends first
  // All viewed units matched; y is equal if it ends here too, and larger if it goes on.
  return y[x.length()] == 0 ? 0 : -1;
}

// --- building ---

WString upcase(const WString& x) {
  WString r;
  r.m_rep = upcaseWStringRep(x.m_rep, r.m_rep);
  return r;
}

WString downcase(const WString& x) {
  WString r;
  r.m_rep = downcaseWStringRep(x.m_rep, r.m_rep);
  return r;
}

WString replicateChar(WCHAR c, int n) {
  if (n < 0) n = 0;
  WString r;
  // The shared record has no buffer to reuse, so this yields a new one even for n = 0, and s[n]
  // may be written.
  r.m_rep = resizeWStringRep(r.m_rep, n);
  WCHAR* s = r.m_rep->s();
  for (int i = 0; i < n; ++i) s[i] = c;
  s[n] = 0;
  return r;
}

WString replicate(const WString& x, int n) {
  if (n < 0) n = 0;
  // In 64 bits the product cannot wrap: 100000 units times 100000 is 10^10, which freshRep then
  // refuses.
  std::int64_t total = std::int64_t{x.length()} * n;
  WString r;
  r.m_rep = freshRep(total);  // reports a total out of range before anything is written
  r.m_rep->len = static_cast<std::int32_t>(total);
  for (int i = 0; i < n; ++i) copyUnits(r.m_rep->s() + std::int64_t{i} * x.length(), x.chars(), x.length());
  r.m_rep->s()[total] = 0;
  return r;
}

WString reverse(const WString& x) {
  WString r;
  r.m_rep = reverseWStringRep(x.m_rep, r.m_rep);
  return r;
}

WString join(const WString* texts, int n, const WString& separator) {
  WString r;
  if (!texts || n < 1) return r;
  // "a", "bc" and "d" with a two-unit separator need 2 * 2 + 4 = 8 units. The exact total is
  // allocated once, and the loop below writes just that many before the zero.
  std::int64_t total = std::int64_t{separator.length()} * (n - 1);
  for (int i = 0; i < n; ++i) total += texts[i].length();
  WStringRep* rep = freshRep(total);
  WCHAR* s = rep->s();
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      copyUnits(s, separator.chars(), separator.length());
      s += separator.length();
    }
    copyUnits(s, texts[i].chars(), texts[i].length());
    s += texts[i].length();
  }
  *s = 0;
  rep->len = static_cast<std::int32_t>(total);
  r.m_rep = rep;
  return r;
}

// The result holds only the run from start on: "abcde" and "xbcdy" with start 1 give "bcd". A
// start outside either text gives an empty result.
WString commonPrefix(const WString& x, const WString& y, int start) {
  if (start < 0 || start >= x.length() || start >= y.length()) return WString();
  int i = start;
  while (i < x.length() && i < y.length() && x.chars()[i] == y.chars()[i]) ++i;
  return WString(x.chars() + start, i - start);
}

WString commonSuffix(const WString& x, const WString& y, int start) {
  // "running" and "sing" with start -1 begin at i = 6 and j = 3, match g, n and i, and stop at i =
  // 3; the result is the 3 units from index 4, "ing". An empty text makes its index negative and
  // gives an empty result.
  int i = x.length() + start;
  int j = y.length() + start;
  if (start >= 0 || i < 0 || j < 0) return WString();
  int end = i;
  while (i >= 0 && j >= 0 && x.chars()[i] == y.chars()[j]) {
    --i;
    --j;
  }
  return WString(x.chars() + i + 1, end - i);
}

// --- WSubString ---

const WCHAR* WSubString::chars() const { return m_parent.chars() + m_pos; }

WSubString& WSubString::operator=(const WString& text) {
  assign(text.chars(), text.length());
  return *this;
}

WSubString& WSubString::operator=(const WCHAR* text) {
  assign(text, -1);
  return *this;
}

WSubString& WSubString::operator=(const WSubString& text) {
  // Another view of the same parent is allowed: assign sees that the text lies inside the record
  // and builds a new one.
  if (this != &text) assign(text.chars(), text.length());
  return *this;
}

// Replaces m_len units at m_pos by n others; a null or empty text deletes them. The view's own
// position and length stay as they were, so make a new view after a replacement of another length.
void WSubString::assign(const WCHAR* text, int n) {
  WString& p = m_parent;
  if (&p == &nilWString()) return;
  n = measured(text, n);
  WStringRep* old = p.m_rep;
  int L = old->len;
  std::int64_t newLength = std::int64_t{L} - m_len + n;
  const WCHAR* tail = old->s() + m_pos + m_len;
  int tailLength = L - m_pos - m_len;  // code units from pos + len up to the zero
  // The last test matters when nothing is put into an empty parent: the new length 0 is below the
  // shared record's capacity of 1, and the code further down would write to that record.
  if (inside(old, text) || newLength >= old->sz || isNil(old)) {
    WStringRep* rep = freshRep(newLength);
    copyUnits(rep->s(), old->s(), m_pos);
    copyUnits(rep->s() + m_pos, text, n);
    copyUnits(rep->s() + m_pos + n, tail, std::int64_t{tailLength} + 1);
    rep->len = static_cast<std::int32_t>(newLength);
    freeWStringRep(old);
    p.m_rep = rep;
    return;
  }
  dropAnsi(old);
  if (n == m_len) {
    copyUnits(old->s() + m_pos, text, n);
  } else if (n < m_len) {
    copyUnits(old->s() + m_pos, text, n);
    copyUnits(old->s() + m_pos + n, tail, std::int64_t{tailLength} + 1);
  } else {
    // The tail moves first here: putting 5 units in place of 2 would otherwise overwrite its first
    // 3. When the text shrinks, the new units end before the tail begins, so they can go first.
    copyUnits(old->s() + m_pos + n, tail, std::int64_t{tailLength} + 1);
    copyUnits(old->s() + m_pos, text, n);
  }
  old->len = static_cast<std::int32_t>(newLength);
}
