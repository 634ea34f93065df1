// Searching, views, editing, splitting and trimming of WString: String's rules over code units.
#include <cstring>
#include <string>

#include "base/str/text_search.h"
#include "base/str/wstring.h"

using text_search::measured;

// --- search primitives ---

int WString::search(int start, int bound, WCHAR c) const {
  // A position returned by search counts from the start of the string, not from start, and a
  // negative one means no match. The callers below rely on both.
  return text_search::findUnit(chars(), length(), start, bound, c);
}

int WString::search(int start, int bound, const WCHAR* text, int tl) const {
  return text_search::findText(chars(), length(), start, bound, text, tl);
}

int WString::match(int start, int bound, bool exact, const WCHAR* text, int tl) const {
  return text_search::matchText(chars(), length(), start, bound, exact, text, tl);
}

// --- derived queries ---

bool WString::contains(WCHAR c) const { return search(0, length(), c) >= 0; }
bool WString::contains(const WCHAR* text) const { return search(0, length(), text, -1) >= 0; }
bool WString::contains(const WString& text) const { return search(0, length(), text.chars(), text.length()) >= 0; }

int WString::frequency(WCHAR c) const { return text_search::frequency(chars(), length(), &c, 1); }
int WString::frequency(const WCHAR* text) const { return text_search::frequency(chars(), length(), text, -1); }
int WString::frequency(const WString& text) const {
  return text_search::frequency(chars(), length(), text.chars(), text.length());
}
int WString::frequency(const WSubString& text) const { return frequency(WString(text)); }

// --- views ---

WSubString WString::substr(int first, int len) {
  // Widening to 64 bits keeps first + len from overflowing. For length 5, (5, 0) is accepted as an
  // empty view at the end, while (3, 3) adds up to 6 and is refused.
  if (first >= 0 && len >= 0 && std::int64_t{first} + len <= length()) return WSubString(*this, first, len);
  // A refused range yields an empty view of the shared nil string, so callers may pass on a
  // negative position and still get a view.
  return WSubString(nilWString(), 0, 0);
}

WSubString WString::headBefore(int pos) { return substr(0, pos); }
WSubString WString::headThrough(int pos) { return substr(0, pos + 1); }
WSubString WString::tailAfter(int pos) { return substr(pos + 1, length() - pos - 1); }
WSubString WString::tailFrom(int pos) { return substr(pos, length() - pos); }

using text_search::Found;

// Generates the four overloads of one view method. Make is evaluated after the search and reads
// the local f, so the two names must stay in step.
#define QVX_WSTRING_VIEWS(Name, Make)                                                      \
  WSubString WString::Name(const WCHAR* pattern, int start) {                              \
    int pl = measured(pattern, -1);                                                        \
    Found f{search(start, length(), pattern, pl), pl};                                     \
    return Make;                                                                           \
  }                                                                                        \
  WSubString WString::Name(const WString& pattern, int start) {                            \
    Found f{search(start, length(), pattern.chars(), pattern.length()), pattern.length()}; \
    return Make;                                                                           \
  }                                                                                        \
  WSubString WString::Name(const WSubString& pattern, int start) {                         \
    Found f{search(start, length(), pattern.chars(), pattern.length()), pattern.length()}; \
    return Make;                                                                           \
  }                                                                                        \
  WSubString WString::Name(WCHAR c, int start) {                                           \
    Found f{search(start, length(), c), 1};                                                \
    return Make;                                                                           \
  }

// A miss leaves f.pos negative. substrAt, headBefore and tailFrom hand it straight to substr,
// which refuses it. headThrough and tailAfter add f.len, which could turn -1 and 3 into the valid
// position 2, so they test for the miss first and pass arguments that substr refuses.
QVX_WSTRING_VIEWS(substrAt, substr(f.pos, f.len))
QVX_WSTRING_VIEWS(headBefore, substr(0, f.pos))
QVX_WSTRING_VIEWS(headThrough, f.pos < 0 ? substr(0, -1) : substr(0, f.pos + f.len))
QVX_WSTRING_VIEWS(tailAfter, f.pos < 0 ? substr(-1, length() + 1) : substr(f.pos + f.len, length() - f.pos - f.len))
QVX_WSTRING_VIEWS(tailFrom, substr(f.pos, length() - f.pos))
#undef QVX_WSTRING_VIEWS

// --- erasing ---

void WString::erase(int pos, int len) {
  int L = length();
  // A failed search arrives here as a negative pos, so the pattern overloads need no test of their
  // own. Both values are non-negative when added, so the unsigned sum cannot wrap.
  if (pos < 0 || len <= 0 || static_cast<unsigned>(pos) + static_cast<unsigned>(len) > static_cast<unsigned>(L)) return;
  m_rep = resizeWStringRep(m_rep, L);  // keeps the record, drops its ANSI copy
  WCHAR* s = m_rep->s();
  // The extra unit carries the terminator along. Erasing 2 units at 1 from "abcde" moves 5 - 1 - 2
  // + 1 = 3 units: d, e and the zero.
  std::memmove(s + pos, s + pos + len, (static_cast<std::size_t>(L - pos - len) + 1) * sizeof(WCHAR));
  m_rep->len = L - len;
}

void WString::erase(const WCHAR* pattern, int start) {
  int pl = measured(pattern, -1);
  erase(search(start, length(), pattern, pl), pl);
}
void WString::erase(const WString& pattern, int start) {
  erase(search(start, length(), pattern.chars(), pattern.length()), pattern.length());
}
void WString::erase(const WSubString& pattern, int start) {
  erase(search(start, length(), pattern.chars(), pattern.length()), pattern.length());
}
void WString::erase(WCHAR c, int start) { erase(search(start, length(), c), 1); }

// --- replacing ---

int WString::replaceAll(const WCHAR* pattern, int pl, const WCHAR* replacement, int rl) {
  pl = measured(pattern, pl);
  rl = measured(replacement, rl);
  int L = length();
  // An empty pattern must be turned away, since the scan below would not advance past it.
  if (L <= 0 || pl <= 0 || L < pl) return 0;
  // The pattern and replacement may be this WString's own code units: work on copies.
  const WString pat(pattern, pl);
  const WString rep(replacement, rl);
  const WCHAR* s = chars();
  WStringRep* result = nullptr;
  int cap = 0;
  int si = 0;  // scan index
  int r = L;   // code units not yet scanned
  int xi = 0;  // code units produced
  int count = 0;
  // r equals L - si throughout. Replacing X by yy in "aXbX", the match at 1 gives xi 3, r 2, si 2,
  // and the match at 3 gives xi 6, r 0, si 4. Inserted text is not scanned again.
  while (r >= pl) {
    int p = search(si, L, pat.chars(), pl);
    if (p < 0) break;
    ++count;
    // The sum is the final length if no further match follows. With cap at 0 and r >= pl it cannot
    // fall below cap, so the first match allocates.
    if (std::int64_t{xi} + r + rl - pl >= cap) {
      if (result) result->len = xi;
      std::int64_t need = std::int64_t{xi} + r + rl - pl;
      if (need > 0x7FFFFFFF) need = 0x7FFFFFFF;  // reported as out of range by the resize
      result = resizeWStringRep(result, static_cast<int>(need));
      cap = result->sz;
    }
    std::memcpy(result->s() + xi, s + si, static_cast<std::size_t>(p - si) * sizeof(WCHAR));
    std::memcpy(result->s() + xi + (p - si), rep.chars(), static_cast<std::size_t>(rl) * sizeof(WCHAR));
    xi += p - si + rl;
    r -= p - si + pl;
    si = p + pl;
  }
  if (count == 0) return 0;
  std::memcpy(result->s() + xi, s + si, static_cast<std::size_t>(r) * sizeof(WCHAR));
  result->s()[xi + r] = 0;
  result->len = xi + r;
  // A result that fits the present record is copied into it and the temporary is freed; otherwise
  // the temporary is adopted and the old record freed.
  if (result->len <= m_rep->sz) {
    m_rep = allocWStringRep(m_rep, result->s(), result->len, result->len);  // drops the ANSI copy
    freeWStringRep(result);
  } else {
    freeWStringRep(m_rep);
    m_rep = result;
  }
  return count;
}

int WString::replaceAll(const WCHAR* pattern, const WCHAR* replacement) {
  return replaceAll(pattern, -1, replacement, -1);
}
int WString::replaceAll(const WString& pattern, const WString& replacement) {
  return replaceAll(pattern.chars(), pattern.length(), replacement.chars(), replacement.length());
}
int WString::replaceAll(const WSubString& pattern, const WSubString& replacement) {
  return replaceAll(pattern.chars(), pattern.length(), replacement.chars(), replacement.length());
}

// --- splitting ---

int splitString(const WString& source, WString* results, int n, const WString& separator) {
  WString s(source);  // the source may be one of the results
  int L = s.length();
  int sl = separator.length();
  int pos = 0;
  int i = 0;
  // Splitting "a,,b," on "," stores a, an empty piece and b, and returns 3: pos is then 5, equal
  // to L, so a trailing separator adds no piece. When n pieces are stored, the rest of the source
  // is dropped.
  while (i < n && pos < L) {
    // An empty separator skips the search, so the whole source becomes one piece.
    int p = sl > 0 ? s.search(pos, L, separator.chars(), sl) : -1;
    if (p < 0) p = L;
    results[i] = s.substr(pos, p - pos);
    ++i;
    pos = p + sl;
  }
  return i;
}

// --- trimming ---

// Reads through the const element access: only an erase may drop the ANSI copy.
void WString::trimLeft(const WCHAR* set) {
  const WString& self = *this;
  int i = 0;
  while (i < length() && text_search::inSet(set, self[i])) ++i;
  if (i > 0) erase(0, i);
}

void WString::trimRight(const WCHAR* set) {
  const WString& self = *this;
  int n = length() - 1;
  while (n >= 0 && text_search::inSet(set, self[n])) --n;
  // For "ab" followed by two blanks n stops at 1 and this is erase(2, 2). If all units are in the
  // set, n is -1 and the string is emptied; with nothing to trim the length is 0 and erase returns
  // at once.
  erase(n + 1, length() - n - 1);
}

void WString::trimLeft() { trimLeft(u"\r\n\t "); }
void WString::trimRight() { trimRight(u"\r\n\t "); }
void WString::trimLeft(WCHAR c) {
  // inSet is given no length, so the one-unit set carries its own terminator.
  const WCHAR set[2] = {c, 0};
  trimLeft(set);
}
void WString::trimRight(WCHAR c) {
  const WCHAR set[2] = {c, 0};
  trimRight(set);
}
