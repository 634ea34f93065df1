// String: the framework's 8-bit text value class, used for every name, path, message and key;
// SubString: a view naming a part of a String. Copies copy the text; only empty strings share
// the one static empty buffer. Buffers of 16, 32 and 64 bytes come from the pools, so texts of
// up to 52 bytes never touch the heap, and a String object created with new comes from the
// 16-byte pool.
//
// Errors ("Requested length out of range", "invalid index", "invariant failure") go to the
// library error handler shared with WString and Integer; the default writes the message and
// aborts. A handler that returns lets the operation go on safely: an out-of-range element
// access then reaches a scratch byte, and a length out of range (also a concatenation or
// replication whose total would not fit) throws int 0.
//
// The regular-expression forms take boost::regex, only declared here; callers that build
// expressions include base/str/string_regex.h.
//
// Thread rules: a value type without locks; one object must not be used by two threads at
// once. Different objects may be used on different threads (the pools lock themselves, the
// shared empty record is never written). A SubString is valid while its parent lives unchanged.
#pragma once

#include <bit>
#include <boost/regex_fwd.hpp>
#include <compare>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <list>

#include "base/falloc/alloc_pool.h"

// The buffer record: length, capacity, then the text with a zero byte at index length.
// Allocation size s is 16 for lengths up to 4, else the smallest power of two >= length + 12;
// the capacity is s - 12.
struct StringRep {
  std::int32_t len;
  std::int32_t sz;  // capacity
  char* s() { return reinterpret_cast<char*>(this + 1); }
  const char* s() const { return reinterpret_cast<const char*>(this + 1); }
};

// The shared empty record (length 0, capacity 1, text ""), never written or given back.
struct StringNilRecord {
  StringRep rep;
  char text[4];
};
extern StringNilRecord g_stringNilRecord;
inline StringRep* nilStringRep() { return &g_stringNilRecord.rep; }

// Allocation size of the buffer for a length (16, 32, 64, ...); 0 when out of range.
inline std::int64_t stringRepAllocSize(std::int64_t length) {
  constexpr std::int64_t kMaxAllocSize = std::int64_t{1} << 31;
  if (length >= kMaxAllocSize) return 0;
  const std::int64_t need = length + 12;
  if (need <= 16) return 16;
  const auto size = static_cast<std::int64_t>(std::bit_ceil(static_cast<std::uint64_t>(need)));
  return size < kMaxAllocSize ? size : 0;
}

// Reports "Requested length out of range" and throws int 0 (also when the handler returns).
[[noreturn]] void stringLengthOutOfRange();

// Where a buffer of this allocation size lives: the static pools of 16, 32 and 64 bytes, else
// the heap (null).
inline CAllocPoolImpl* stringRepPool(std::int64_t allocSize) {
  return allocSize <= 64 ? falloc_detail::poolForSize(static_cast<std::size_t>(allocSize)) : nullptr;
}

// Buffer primitives: each takes the target's old buffer (maybe the shared empty record) and
// returns the buffer the target holds afterwards, giving back a replaced one. A text length
// below 0 is measured up to the text's zero byte (0 for null).
// newStringRep reports "Requested length out of range" (and throws int 0) for a length
// whose buffer would need 2^31 bytes or more.
inline StringRep* newStringRep(std::int64_t length) {
  const std::int64_t size = stringRepAllocSize(length < 0 ? 0 : length);
  if (size == 0) stringLengthOutOfRange();
  auto* rep = static_cast<StringRep*>(poolAlloc(stringRepPool(size), static_cast<std::size_t>(size)));
  rep->sz = static_cast<std::int32_t>(size - 12);
  return rep;
}
// Gives a buffer back to the pool of its capacity + 12; null and the empty record stay.
inline void freeStringRep(StringRep* rep) {
  if (!rep || rep == nilStringRep()) return;
  poolFree(stringRepPool(std::int64_t{rep->sz} + 12), rep);
}
StringRep* allocStringRep(StringRep* old, const char* text, int textLength, int newLength);
StringRep* resizeStringRep(StringRep* old, int newLength);
StringRep* copyStringRep(StringRep* target, const StringRep* source);
StringRep* catStringRep(StringRep* old, const char* x, int xl, const char* y, int yl);
StringRep* cat3StringRep(StringRep* old, const char* x, int xl, const char* y, int yl, const char* z, int zl);
StringRep* prependStringRep(StringRep* old, const char* t, int tl);
StringRep* upcaseStringRep(const StringRep* source, StringRep* target);
StringRep* downcaseStringRep(const StringRep* source, StringRep* target);
StringRep* reverseStringRep(const StringRep* source, StringRep* target);


// The library error handler: (class name, message). The default writes
// "<class> Error: <message>\n" to the standard error stream and aborts.
using LibErrorHandler = void (*)(const char* className, const char* message);
LibErrorHandler setLibErrorHandler(LibErrorHandler handler);
void libError(const char* className, const char* message);

class String;

class SubString {
 public:
  SubString(String& parent, int pos, int len) : m_parent(parent), m_pos(pos), m_len(len) {}
  SubString(const SubString&) = default;

  // Replaces the viewed bytes inside the parent (nothing when the view is the empty view).
  SubString& operator=(const String& text);
  SubString& operator=(const char* text);
  SubString& operator=(const SubString& text);
  void assign(const char* text, int textLength);

  int length() const { return m_len; }
  bool empty() const { return m_len == 0; }
  int position() const { return m_pos; }
  // The viewed bytes (not zero-terminated).
  const char* chars() const;
  const String& parent() const { return m_parent; }

 private:
  String& m_parent;
  int m_pos;
  int m_len;
};

class String : public CAllocPool<128> {
 public:
  String() : m_rep(nilStringRep()) {}
  // A null text gives an empty String with its own buffer.
  String(const char* text)  // NOLINT: implicit by design, texts mix freely with Strings
      : m_rep(repOfText(text, text ? std::strlen(text) : 0)) {}
  String(const String& other);
  // Takes the other's buffer; the other is left empty, sharing the empty record.
  String(String&& other) noexcept : CAllocPool(other), m_rep(other.m_rep) { other.m_rep = nilStringRep(); }
  String(const SubString& view);
  ~String() override {
    if (m_rep != nilStringRep()) freeStringRep(m_rep);
  }

  String& operator=(const String& other);
  // As the copy while the text fits our own buffer (which is kept, as assignment keeps it);
  // where the copy would need a fresh buffer, takes the other's instead and leaves the other
  // empty.
  String& operator=(String&& other) noexcept {
    if (this == &other) return *this;
    StringRep* own = m_rep;
    const StringRep* source = other.m_rep;
    if (own != nilStringRep() && source->len <= own->sz) {
      std::memcpy(own->s(), source->s(), static_cast<std::size_t>(source->len) + 1);
      own->len = source->len;
      return *this;
    }
    m_rep = other.m_rep;
    other.m_rep = nilStringRep();
    if (own != nilStringRep()) freeStringRep(own);
    return *this;
  }
  String& operator=(const char* text);
  String& operator=(const SubString& view);

  // Appends: catStrings into this String; within the capacity the text is copied in place.
  String& operator+=(const String& y) {
    const auto n = static_cast<std::size_t>(y.length());
    if (!appendInPlace(y.chars(), n)) appendSlow(y.chars(), n);
    return *this;
  }
  String& operator+=(const char* y) {
    const std::size_t n = y ? std::strlen(y) : 0;
    if (!y || !appendInPlace(y, n)) appendSlow(y, n);
    return *this;
  }
  String& operator+=(char c) {
    if (!appendInPlace(&c, 1)) appendSlow(&c, 1);
    return *this;
  }

  int length() const { return m_rep->len; }
  int capacity() const { return m_rep->sz; }
  bool empty() const { return m_rep->len == 0; }
  const char* chars() const { return m_rep->s(); }
  operator const char*() const { return m_rep->s(); }  // NOLINT

  // The byte at i, 0 <= i < length, else "invalid index".
  char& operator[](int i);
  char operator[](int i) const;
  char lastChar() const { return (*this)[length() - 1]; }

  void upcase();
  void downcase();
  void reverse();
  // Makes the buffer hold at least n bytes, keeping the text.
  void reserve(int n);
  // Gives the buffer back; the String is empty and shares the empty record.
  void clear();
  // Valid when length <= capacity and the text ends with a zero at index length; otherwise
  // reports "invariant failure".
  bool checkInvariant() const;
  static void error(const char* message);

  // Searching. A start below 0 searches backward from bound + start; -1 when not found.
  int search(int start, int bound, char c) const;
  int search(int start, int bound, const char* text, int textLength = -1) const;
  int match(int start, int bound, bool exact, const char* text, int textLength = -1) const;
  int searchRegex(int start, int bound, const boost::regex& re, int& matchLength) const;
  bool matchesRegex(int start, int bound, const boost::regex& re) const;

  bool contains(char c) const;
  bool contains(const char* text) const;
  bool contains(const String& text) const;
  bool hasRegexMatch(const boost::regex& re) const;

  int frequency(char c) const;
  int frequency(const char* text) const;
  int frequency(const String& text) const;
  int frequency(const SubString& text) const;

  // Views: (first, len) when first >= 0, len >= 0 and first + len <= length, else the empty
  // view on the static empty String.
  SubString substr(int pos, int len);
  SubString operator()(int pos, int len) { return substr(pos, len); }
  SubString headBefore(int pos);
  SubString headThrough(int pos);
  SubString tailAfter(int pos);
  SubString tailFrom(int pos);

  SubString substrAt(const char* pattern, int start = 0);
  SubString substrAt(const String& pattern, int start = 0);
  SubString substrAt(const SubString& pattern, int start = 0);
  SubString substrAt(char c, int start = 0);
  SubString substrAtRegex(const boost::regex& re, int start = 0);

  SubString headBefore(const char* pattern, int start = 0);
  SubString headBefore(const String& pattern, int start = 0);
  SubString headBefore(const SubString& pattern, int start = 0);
  SubString headBefore(char c, int start = 0);
  SubString headBeforeRegex(const boost::regex& re, int start = 0);

  SubString headThrough(const char* pattern, int start = 0);
  SubString headThrough(const String& pattern, int start = 0);
  SubString headThrough(const SubString& pattern, int start = 0);
  SubString headThrough(char c, int start = 0);

  SubString tailAfter(const char* pattern, int start = 0);
  SubString tailAfter(const String& pattern, int start = 0);
  SubString tailAfter(const SubString& pattern, int start = 0);
  SubString tailAfter(char c, int start = 0);
  SubString tailAfterRegex(const boost::regex& re, int start = 0);

  SubString tailFrom(const char* pattern, int start = 0);
  SubString tailFrom(const String& pattern, int start = 0);
  SubString tailFrom(const SubString& pattern, int start = 0);
  SubString tailFrom(char c, int start = 0);

  // Erasing: by position (nothing unless 0 <= pos, len > 0, pos + len <= length), or the
  // first occurrence of a pattern at or after start.
  void erase(int pos, int len);
  void erase(const char* pattern, int start = 0);
  void erase(const String& pattern, int start = 0);
  void erase(const SubString& pattern, int start = 0);
  void erase(char c, int start = 0);
  void eraseRegex(const boost::regex& re, int start = 0);

  // Replaces every occurrence; returns the number of replacements.
  int replaceAll(const char* pattern, int patternLength, const char* replacement, int replacementLength);
  int replaceAll(const char* pattern, const char* replacement);
  int replaceAll(const String& pattern, const String& replacement);
  int replaceAll(const SubString& pattern, const SubString& replacement);
  int replaceAllRegex(const boost::regex& re, const char* replacement, int replacementLength = -1);
  int replaceAllRegex(const boost::regex& re, const String& replacement);

  // Trimming; the default set is "\r\n\t ".
  void trimLeft();
  void trimLeft(char c);
  void trimLeft(const char* set);
  void trimRight();
  void trimRight(char c);
  void trimRight(const char* set);

  // Appends the text of every match, in order; returns the number of matches.
  int collectRegexMatches(std::list<String>& out, const boost::regex& re) const;

  // The buffer record (for the primitives' users and tests).
  const StringRep* rep() const { return m_rep; }

 private:
  friend class SubString;
  friend void catStrings(const String&, const String&, String&);
  friend void catStrings(const String&, const char*, String&);
  friend void catStrings(const char*, const String&, String&);
  friend void catStrings(const String&, char, String&);
  friend void catStrings(const String&, const String&, const SubString&, String&);
  friend String upcase(const String&);
  friend String replicateChar(char, int);
  friend String replicate(const String&, int);
  friend String reverse(const String&);
  friend std::istream& operator>>(std::istream&, String&);
  friend int readline(std::istream&, String&, char, bool);
  friend int splitStringRegex(const String&, String*, int, const boost::regex&);

  int searchText(int start, int bound, const char* text, int textLength) const;
  int trimLeftSet(const char* set);

  // A fresh buffer holding the n bytes of text (inline so that the copy of a literal is too).
  static StringRep* repOfText(const char* text, std::size_t n) {
    StringRep* rep = newStringRep(static_cast<std::int64_t>(n));
    if (n > 0) std::memcpy(rep->s(), text, n);
    rep->s()[n] = '\0';
    rep->len = static_cast<std::int32_t>(n);
    return rep;
  }
  // Appends in place when the buffer is our own, the text fits the capacity and does not lie
  // inside our own text (catStringRep takes a fresh buffer then); false when it did nothing.
  bool appendInPlace(const char* y, std::size_t n) {
    StringRep* rep = m_rep;
    if (rep == nilStringRep() || n > static_cast<std::size_t>(rep->sz - rep->len)) return false;
    char* end = rep->s() + rep->len;
    auto at = reinterpret_cast<std::uintptr_t>(y);
    if (at >= reinterpret_cast<std::uintptr_t>(rep->s()) && at < reinterpret_cast<std::uintptr_t>(end)) return false;
    std::memcpy(end, y, n);
    end[n] = '\0';
    rep->len += static_cast<std::int32_t>(n);
    return true;
  }
  // catStringRep of our text and y (n bytes) into our buffer.
  void appendSlow(const char* y, std::size_t n);

  StringRep* m_rep;
};

// The static empty String, parent of every empty view.
String& nilString();

// Concatenation into a result: r := x + y (or x + y + z).
void catStrings(const String& x, const String& y, String& r);
void catStrings(const String& x, const char* y, String& r);
void catStrings(const char* x, const String& y, String& r);
void catStrings(const String& x, char y, String& r);
void catStrings(const String& x, const String& y, const SubString& z, String& r);

String operator+(const String& x, const String& y);
String operator+(const String& x, const char* y);
String operator+(const char* x, const String& y);
String operator+(const String& x, char y);
String operator+(const String& x, const SubString& y);
String operator+(const SubString& x, const String& y);

// strcmp-like over signed bytes; a null text compares as the empty text against an empty
// String and as smaller than a non-empty one.
int compare(const String& x, const String& y);
int compare(const String& x, const char* y);
// Over the shorter length, folding only a-z, else the length difference.
int compareNoCase(const String& x, const String& y);
int compare(const SubString& x, const String& y);
int compare(const String& x, const SubString& y);
int compare(const SubString& x, const SubString& y);
int compare(const SubString& x, const char* y);

inline bool operator==(const String& x, const String& y) { return compare(x, y) == 0; }
inline bool operator==(const String& x, const char* y) { return compare(x, y) == 0; }
inline bool operator==(const SubString& x, const String& y) { return compare(x, y) == 0; }
inline bool operator==(const SubString& x, const char* y) { return compare(x, y) == 0; }
inline std::strong_ordering operator<=>(const String& x, const String& y) { return compare(x, y) <=> 0; }
inline std::strong_ordering operator<=>(const String& x, const char* y) { return compare(x, y) <=> 0; }

// A String with the ASCII letters of x in upper case.
String upcase(const String& x);
// n copies of c, or of the text of x (n >= 0).
String replicateChar(char c, int n);
String replicate(const String& x, int n);
String reverse(const String& x);

// Splits at a separator into at most n pieces; returns the number stored. A separator at the
// end gives no empty last piece; adjacent separators give an empty piece.
int splitString(const String& source, String* results, int n, const String& separator);

// Reads one whitespace-delimited word (the whitespace after it is consumed).
std::istream& operator>>(std::istream& is, String& x);
// Reads up to the terminator (stored unless discard is set); returns the characters stored.
int readline(std::istream& is, String& x, char terminator = '\n', bool discard = true);
// Skips whitespace; eofbit at end of input.
std::istream& skipWhite(std::istream& is);
std::ostream& operator<<(std::ostream& os, const SubString& x);
std::ostream& operator<<(std::ostream& os, const String& x);
