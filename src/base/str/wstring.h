// WString: the UTF-16 twin of String for message texts, resource strings and host texts that
// arrive as wide text; WSubString: a view naming a part of a WString. Same value semantics,
// buffer rules and operations as String, over 16-bit code units (lengths and positions count
// code units; comparisons take code units as unsigned), without the regular-expression forms.
// Besides: an ANSI (Windows-1252) copy of the text made on request and kept until the text
// changes, wide case conversion, capitalising, joining, common prefix and suffix.
//
// Buffers come from the heap, not from the pools; their capacities step as String's do
// (4, 20, 52, 116, ...). Errors go to the library error handler of string.h with the class
// name "WString"; a handler that returns lets the operation go on safely as for String.
//
// Thread rules: a value type without locks. ansiChars stores the copy in the buffer record,
// so even readers of one WString must not share it between threads. A WSubString is valid
// while its parent lives unchanged; the text returned by ansiChars until the next change.
#pragma once

#include <compare>
#include <cstdint>

#include "base/str/string.h"
#include "platform/types.h"

// The buffer record: length and capacity in code units, the owned ANSI copy (heap, or null
// while none has been made), then the text with a zero code unit at index length.
// For a length n the size b is the smallest power of two >= 2n + 24 (at least 32); the record
// takes b - 4 bytes from the heap and holds (b - 24) / 2 code units.
struct WStringRep {
  std::int32_t len;
  std::int32_t sz;  // capacity
  char* ansi;
  WCHAR* s() { return reinterpret_cast<WCHAR*>(this + 1); }
  const WCHAR* s() const { return reinterpret_cast<const WCHAR*>(this + 1); }
};

// The shared empty record (length 0, capacity 1, no ANSI copy, text ""), never written.
WStringRep* nilWStringRep();

// Buffer primitives, with the parameters and reuse rules of the String primitives. Every one
// that changes the text of a record it keeps drops that record's ANSI copy; a fresh record
// has none. A text length below 0 is measured up to the zero code unit (0 for null).
WStringRep* newWStringRep(int length);
void freeWStringRep(WStringRep* rep);
WStringRep* allocWStringRep(WStringRep* old, const WCHAR* text, int textLength, int newLength);
WStringRep* resizeWStringRep(WStringRep* old, int newLength);
WStringRep* copyWStringRep(WStringRep* target, const WStringRep* source);
WStringRep* catWStringRep(WStringRep* old, const WCHAR* x, int xl, const WCHAR* y, int yl);
WStringRep* cat3WStringRep(WStringRep* old, const WCHAR* x, int xl, const WCHAR* y, int yl, const WCHAR* z, int zl);
WStringRep* prependWStringRep(WStringRep* old, const WCHAR* t, int tl);
WStringRep* upcaseWStringRep(const WStringRep* source, WStringRep* target);
WStringRep* downcaseWStringRep(const WStringRep* source, WStringRep* target);
WStringRep* reverseWStringRep(const WStringRep* source, WStringRep* target);

// The size b of the record for a length (32, 64, 128, ...); 0 when b would reach 2^31.
std::int64_t wstringRepAllocSize(std::int64_t length);

class WString;

class WSubString {
 public:
  WSubString(WString& parent, int pos, int len) : m_parent(parent), m_pos(pos), m_len(len) {}
  WSubString(const WSubString&) = default;

  // Replaces the viewed code units inside the parent (nothing for the empty view) and drops
  // the parent's ANSI copy.
  WSubString& operator=(const WString& text);
  WSubString& operator=(const WCHAR* text);
  WSubString& operator=(const WSubString& text);
  void assign(const WCHAR* text, int textLength);

  int length() const { return m_len; }
  bool empty() const { return m_len == 0; }
  int position() const { return m_pos; }
  // The viewed code units (not zero-terminated).
  const WCHAR* chars() const;
  const WString& parent() const { return m_parent; }

 private:
  WString& m_parent;
  int m_pos;
  int m_len;
};

class WString {
 public:
  WString() : m_rep(nilWStringRep()) {}
  WString(const WCHAR* text);  // NOLINT: implicit by design, wide texts mix freely with WStrings
  WString(const WString& other);
  WString(const WSubString& view);
  ~WString();

  WString& operator=(const WString& other);
  WString& operator=(const WCHAR* text);
  WString& operator=(const WSubString& view);

  // Appends: catWStrings into this WString.
  WString& operator+=(const WString& y);
  WString& operator+=(const WCHAR* y);
  WString& operator+=(WCHAR c);

  int length() const { return m_rep->len; }
  int capacity() const { return m_rep->sz; }
  bool empty() const { return m_rep->len == 0; }
  const WCHAR* chars() const { return m_rep->s(); }
  operator const WCHAR*() const { return m_rep->s(); }  // NOLINT

  // The text in the ANSI code page, converted on first use and kept in the record until the
  // text changes; "" for an empty WString or when the conversion fails. Stops at the first
  // zero code unit.
  const char* ansiChars() const;

  // The code unit at i, 0 <= i < length, else "invalid index". The writable form drops the
  // ANSI copy, since the caller may change the text through it.
  WCHAR& operator[](int i);
  WCHAR operator[](int i) const;
  WCHAR lastChar() const { return (*this)[length() - 1]; }

  // Wide case conversion by the run-time library's classification (iswctype, towupper,
  // towlower) in the current C locale.
  void upcase();
  void downcase();
  // Each word begins with an upper-case letter or digit and goes on in lower case; letters,
  // digits and the apostrophe continue a word.
  void capitalize();
  void reverse();
  // Makes the buffer hold at least n code units, keeping the text.
  void reserve(int n);
  // Gives the buffer back; the WString is empty and shares the empty record.
  void clear();
  // Valid when length <= capacity and a zero code unit is at index length; otherwise reports
  // "invariant failure".
  bool checkInvariant() const;
  static void error(const char* message);

  // Searching, as String's: a start below 0 searches backward from bound + start; -1 when
  // not found.
  int search(int start, int bound, WCHAR c) const;
  int search(int start, int bound, const WCHAR* text, int textLength = -1) const;
  int match(int start, int bound, bool exact, const WCHAR* text, int textLength = -1) const;

  bool contains(WCHAR c) const;
  bool contains(const WCHAR* text) const;
  bool contains(const WString& text) const;

  int frequency(WCHAR c) const;
  int frequency(const WCHAR* text) const;
  int frequency(const WString& text) const;
  int frequency(const WSubString& text) const;

  // Views: (first, len) when first >= 0, len >= 0 and first + len <= length, else the empty
  // view on the static empty WString.
  WSubString substr(int pos, int len);
  WSubString operator()(int pos, int len) { return substr(pos, len); }
  WSubString headBefore(int pos);
  WSubString headThrough(int pos);
  WSubString tailAfter(int pos);
  WSubString tailFrom(int pos);

  WSubString substrAt(const WCHAR* pattern, int start = 0);
  WSubString substrAt(const WString& pattern, int start = 0);
  WSubString substrAt(const WSubString& pattern, int start = 0);
  WSubString substrAt(WCHAR c, int start = 0);

  WSubString headBefore(const WCHAR* pattern, int start = 0);
  WSubString headBefore(const WString& pattern, int start = 0);
  WSubString headBefore(const WSubString& pattern, int start = 0);
  WSubString headBefore(WCHAR c, int start = 0);

  WSubString headThrough(const WCHAR* pattern, int start = 0);
  WSubString headThrough(const WString& pattern, int start = 0);
  WSubString headThrough(const WSubString& pattern, int start = 0);
  WSubString headThrough(WCHAR c, int start = 0);

  WSubString tailAfter(const WCHAR* pattern, int start = 0);
  WSubString tailAfter(const WString& pattern, int start = 0);
  WSubString tailAfter(const WSubString& pattern, int start = 0);
  WSubString tailAfter(WCHAR c, int start = 0);

  WSubString tailFrom(const WCHAR* pattern, int start = 0);
  WSubString tailFrom(const WString& pattern, int start = 0);
  WSubString tailFrom(const WSubString& pattern, int start = 0);
  WSubString tailFrom(WCHAR c, int start = 0);

  // Erasing: by position (nothing unless 0 <= pos, len > 0, pos + len <= length), or the
  // first occurrence of a pattern at or after start.
  void erase(int pos, int len);
  void erase(const WCHAR* pattern, int start = 0);
  void erase(const WString& pattern, int start = 0);
  void erase(const WSubString& pattern, int start = 0);
  void erase(WCHAR c, int start = 0);

  // Replaces every occurrence; returns the number of replacements.
  int replaceAll(const WCHAR* pattern, int patternLength, const WCHAR* replacement, int replacementLength);
  int replaceAll(const WCHAR* pattern, const WCHAR* replacement);
  int replaceAll(const WString& pattern, const WString& replacement);
  int replaceAll(const WSubString& pattern, const WSubString& replacement);

  // Trimming; the default set is "\r\n\t ".
  void trimLeft();
  void trimLeft(WCHAR c);
  void trimLeft(const WCHAR* set);
  void trimRight();
  void trimRight(WCHAR c);
  void trimRight(const WCHAR* set);

  // The buffer record (for the primitives' users and tests).
  const WStringRep* rep() const { return m_rep; }

 private:
  friend class WSubString;
  friend void catWStrings(const WString&, const WString&, WString&);
  friend void catWStrings(const WString&, const WCHAR*, WString&);
  friend void catWStrings(const WCHAR*, const WString&, WString&);
  friend void catWStrings(const WString&, WCHAR, WString&);
  friend void catWStrings(const WString&, const WString&, const WSubString&, WString&);
  friend WString upcase(const WString&);
  friend WString downcase(const WString&);
  friend WString replicateChar(WCHAR, int);
  friend WString replicate(const WString&, int);
  friend WString reverse(const WString&);
  friend WString join(const WString*, int, const WString&);
  friend WString commonPrefix(const WString&, const WString&, int);
  friend WString commonSuffix(const WString&, const WString&, int);

  WString(const WCHAR* text, int length);

  WStringRep* m_rep;
};

// The static empty WString, parent of every empty view.
WString& nilWString();

// Concatenation into a result: r := x + y (or x + y + z).
void catWStrings(const WString& x, const WString& y, WString& r);
void catWStrings(const WString& x, const WCHAR* y, WString& r);
void catWStrings(const WCHAR* x, const WString& y, WString& r);
void catWStrings(const WString& x, WCHAR y, WString& r);
void catWStrings(const WString& x, const WString& y, const WSubString& z, WString& r);

WString operator+(const WString& x, const WString& y);
WString operator+(const WString& x, const WCHAR* y);
WString operator+(const WCHAR* x, const WString& y);
WString operator+(const WString& x, WCHAR y);
WString operator+(const WString& x, const WSubString& y);
WString operator+(const WSubString& x, const WString& y);

// Like wcscmp over unsigned code units; a null text compares as the empty text against an
// empty WString and as smaller than a non-empty one.
int compare(const WString& x, const WString& y);
int compare(const WString& x, const WCHAR* y);
// Over the shorter length, folding only a-z, else the length difference.
int compareNoCase(const WString& x, const WString& y);
int compare(const WSubString& x, const WString& y);
int compare(const WString& x, const WSubString& y);
int compare(const WSubString& x, const WSubString& y);
int compare(const WSubString& x, const WCHAR* y);

inline bool operator==(const WString& x, const WString& y) { return compare(x, y) == 0; }
inline bool operator==(const WString& x, const WCHAR* y) { return compare(x, y) == 0; }
inline bool operator==(const WSubString& x, const WString& y) { return compare(x, y) == 0; }
inline bool operator==(const WSubString& x, const WCHAR* y) { return compare(x, y) == 0; }
inline std::strong_ordering operator<=>(const WString& x, const WString& y) { return compare(x, y) <=> 0; }
inline std::strong_ordering operator<=>(const WString& x, const WCHAR* y) { return compare(x, y) <=> 0; }

// Copies with the wide case conversion of WString::upcase / downcase.
WString upcase(const WString& x);
WString downcase(const WString& x);
// n copies of c, or of the text of x (n >= 0).
WString replicateChar(WCHAR c, int n);
WString replicate(const WString& x, int n);
WString reverse(const WString& x);

// Splits at a separator into at most n pieces; returns the number stored (as for String).
int splitString(const WString& source, WString* results, int n, const WString& separator);

// The n texts with the separator between each two (empty when n < 1).
WString join(const WString* texts, int n, const WString& separator);
// The longest run of equal code units beginning at index start in both.
WString commonPrefix(const WString& x, const WString& y, int start = 0);
// The longest run of equal code units ending at index length + start in each (-1: the last).
WString commonSuffix(const WString& x, const WString& y, int start = -1);
