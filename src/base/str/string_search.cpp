// Searching, views, editing, splitting, trimming and the regular-expression forms of String.
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "base/str/string_regex.h"
#include "base/str/text_search.h"

using text_search::measured;

namespace {

// Successive matches of `re` in [first, last): each search starts where the previous match
// ended. Calls fn(position from `base`, length) until it answers false.
template <class Fn>
int forEachMatch(const char* base, const char* first, const char* last, const boost::regex& re, Fn fn) {
  // The count includes the match at which fn answers false, so a caller that stops early gets the
  // number of calls made, not the number it accepted.
  int count = 0;
  // The Boost iterator moves on by itself after an empty match, so an expression that can match
  // nothing does not loop here. The default-built end marks that no match is left.
  for (boost::cregex_iterator it(first, last, re), end; it != end; ++it) {
    const auto& m = *it;
    if (!m[0].matched) break;
    ++count;
    if (!fn(static_cast<int>(m[0].first - base), static_cast<int>(m[0].length()))) break;
  }
  return count;
}

}  // namespace

// --- search primitives ---

int String::search(int start, int bound, char c) const {
  return text_search::findUnit(chars(), length(), start, bound, c);
}

int String::searchText(int start, int bound, const char* text, int tl) const {
  return text_search::findText(chars(), length(), start, bound, text, tl);
}

int String::search(int start, int bound, const char* text, int tl) const { return searchText(start, bound, text, tl); }

int String::match(int start, int bound, bool exact, const char* text, int tl) const {
  return text_search::matchText(chars(), length(), start, bound, exact, text, tl);
}

// Two modes share one result form: the position counts from the start of the text, not from start,
// and matchLength is cleared first, so callers may pass an uninitialised int and still read 0
// after a failure.
int String::searchRegex(int start, int bound, const boost::regex& re, int& matchLength) const {
  matchLength = 0;
  if (bound > length()) bound = length();
  const char* s = chars();
  if (start >= 0) {
    // An empty range fails before the expression is tried, so even an expression that matches the
    // empty text gives -1 here.
    if (start >= bound) return -1;
    boost::cmatch m;
    // The expression sees just the bytes from start up to bound: ^ can match at start and $ at
    // bound, wherever these lie in the text.
    if (!boost::regex_search(s + start, s + bound, m, re)) return -1;
    matchLength = static_cast<int>(m[0].length());
    return static_cast<int>(m[0].first - s);
  }
  // A negative start counts back from bound and sets where the searched text ends. With bound 10,
  // a start of -1 searches bytes 0 to 9 and a start of -3 searches bytes 0 to 7.
  int end = bound + start + 1;
  if (end < 0) return -1;
  int pos = -1;
  // Runs through the matches from the left and keeps the last one. Matches do not overlap, so "aa"
  // in "aaa" is reported at 0, not at 1.
  forEachMatch(s, s, s + end, re, [&](int p, int len) {
    pos = p;
    matchLength = len;
    return true;  // keep the last
  });
  return pos;
}

// The expression must cover the whole range, not just occur in it. From a start >= 0 the range is
// start up to bound and an empty one answers false; a negative start tests the text from 0 up to
// bound + start + 1, where an empty range is still tried.
bool String::matchesRegex(int start, int bound, const boost::regex& re) const {
  if (bound > length()) bound = length();
  const char* s = chars();
  if (start < 0) {
    int end = bound + start + 1;
    return end >= 0 && boost::regex_match(s, s + end, re);
  }
  return start < bound && boost::regex_match(s + start, s + bound, re);
}

// --- derived queries ---

bool String::contains(char c) const { return search(0, length(), c) >= 0; }
bool String::contains(const char* text) const { return search(0, length(), text, -1) >= 0; }
bool String::contains(const String& text) const { return search(0, length(), text.chars(), text.length()) >= 0; }
bool String::hasRegexMatch(const boost::regex& re) const {
  int len;
  return searchRegex(0, length(), re, len) >= 0;
}

int String::frequency(char c) const { return text_search::frequency(chars(), length(), &c, 1); }
int String::frequency(const char* text) const { return text_search::frequency(chars(), length(), text, -1); }
int String::frequency(const String& text) const {
  return text_search::frequency(chars(), length(), text.chars(), text.length());
}
int String::frequency(const SubString& text) const { return frequency(String(text)); }

// --- views ---

SubString String::substr(int first, int len) {
  // The sum is formed in 64 bits, since first + len could overflow an int and pass the test as a
  // negative number. A first equal to length() with len 0 is accepted and gives an empty view on
  // this String, not on the static empty one.
  if (first >= 0 && len >= 0 && static_cast<long long>(first) + len <= length()) return SubString(*this, first, len);
  return SubString(nilString(), 0, 0);
}

SubString String::headBefore(int pos) { return substr(0, pos); }
// A pos of -1 becomes substr(0, 0), an empty view at the front of this String; lower values give a
// negative length and so the static empty view.
SubString String::headThrough(int pos) { return substr(0, pos + 1); }
// For "abcde", a pos of 1 gives substr(2, 3), "cde". A pos of -1 gives the whole text, and the
// last index gives an empty view at the end.
SubString String::tailAfter(int pos) { return substr(pos + 1, length() - pos - 1); }
SubString String::tailFrom(int pos) { return substr(pos, length() - pos); }

using text_search::Found;

// Generates the four pattern overloads of one view method. Each puts the match position (negative
// when not found) and the pattern's real length into f, and Make is the expression that turns f
// into a view. A plain text is measured first because Make calculates with the length.
#define QVX_STRING_VIEWS(Name, Make)                                                       \
  SubString String::Name(const char* pattern, int start) {                                 \
    int pl = measured(pattern, -1);                                                        \
    Found f{search(start, length(), pattern, pl), pl};                                     \
    return Make;                                                                           \
  }                                                                                        \
  SubString String::Name(const String& pattern, int start) {                               \
    Found f{search(start, length(), pattern.chars(), pattern.length()), pattern.length()}; \
    return Make;                                                                           \
  }                                                                                        \
  SubString String::Name(const SubString& pattern, int start) {                            \
    Found f{search(start, length(), pattern.chars(), pattern.length()), pattern.length()}; \
    return Make;                                                                           \
  }                                                                                        \
  SubString String::Name(char c, int start) {                                              \
    Found f{search(start, length(), c), 1};                                                \
    return Make;                                                                           \
  }

// A failed search relies on substr refusing a negative position or length. headThrough and
// tailAfter need their own test because they add the pattern length: with position -1 and length 3
// the sum is 2, which would look like a valid index.
QVX_STRING_VIEWS(substrAt, substr(f.pos, f.len))
QVX_STRING_VIEWS(headBefore, substr(0, f.pos))
QVX_STRING_VIEWS(headThrough, f.pos < 0 ? substr(0, -1) : substr(0, f.pos + f.len))
QVX_STRING_VIEWS(tailAfter, f.pos < 0 ? substr(-1, length() + 1) : substr(f.pos + f.len, length() - f.pos - f.len))
QVX_STRING_VIEWS(tailFrom, substr(f.pos, length() - f.pos))
#undef QVX_STRING_VIEWS

SubString String::substrAtRegex(const boost::regex& re, int start) {
  int len;
  // A failed search leaves p at -1 and len at 0, which substr turns into the static empty view.
  int p = searchRegex(start, length(), re, len);
  return substr(p, len);
}

SubString String::headBeforeRegex(const boost::regex& re, int start) {
  int len;
  int p = searchRegex(start, length(), re, len);
  return substr(0, p);
}

SubString String::tailAfterRegex(const boost::regex& re, int start) {
  int len;
  int p = searchRegex(start, length(), re, len);
  if (p < 0) return substr(-1, 0);
  // In "key = v" an expression matching " = " gives p 3 and len 3, so the view is substr(6, 1),
  // "v".
  return substr(p + len, length() - p - len);
}

// --- erasing ---

void String::erase(int pos, int len) {
  int L = length();
  // Both numbers are non-negative once the unsigned sum is formed, so it cannot wrap. The test
  // also keeps the shared empty record from being written, as a length of 0 leaves no valid range,
  // and it turns the -1 of a failed search into no change.
  if (pos < 0 || len <= 0 || static_cast<unsigned>(pos) + static_cast<unsigned>(len) > static_cast<unsigned>(L)) return;
  char* s = m_rep->s();
  // The ranges may overlap, hence memmove; the extra byte carries the closing zero along. Erasing
  // 2 bytes at 1 from "abcdef" moves 4 bytes, "def" and its zero, giving "adef". The capacity
  // stays.
  std::memmove(s + pos, s + pos + len, static_cast<std::size_t>(L - pos - len) + 1);
  m_rep->len = L - len;
}

void String::erase(const char* pattern, int start) {
  int pl = measured(pattern, -1);
  erase(search(start, length(), pattern, pl), pl);
}
void String::erase(const String& pattern, int start) {
  erase(search(start, length(), pattern.chars(), pattern.length()), pattern.length());
}
void String::erase(const SubString& pattern, int start) {
  // The pattern is read before any byte moves, so it may be a view of this very String.
  erase(search(start, length(), pattern.chars(), pattern.length()), pattern.length());
}
void String::erase(char c, int start) { erase(search(start, length(), c), 1); }
void String::eraseRegex(const boost::regex& re, int start) {
  int len;
  int p = searchRegex(start, length(), re, len);
  // An empty match has len 0 and erases nothing.
  erase(p, len);
}

// --- replacing ---

namespace {

// Builds the replaced text in a separate buffer; `next` finds the next match from an index
// (false when there is none or it should stop).
template <class Next>
int replaceInto(StringRep*& own, int rl, const char* replacement, Next next) {
  // The old text stays unchanged until the loop is over, because next goes on searching in it.
  // Throughout, si is the first source byte not yet handled, r the number of bytes from there to
  // the end (si + r == L), and xi the number of bytes written to result.
  const char* s = own->s();
  int L = own->len;
  StringRep* result = nullptr;
  int cap = 0;
  int si = 0;
  int r = L;
  int xi = 0;
  int count = 0;
  int p = 0;
  int ml = 0;
  while (r > 0 && next(si, p, ml)) {
    ++count;
    // The sum is the final length if this match is the last, so the room also covers the tail
    // copied after the loop. For "a-b-c" with "-" replaced by "::" it is 0 + 5 + 2 - 1 = 6 at the
    // first match and 3 + 3 + 2 - 1 = 7 at the second.
    if (xi + r + rl - ml >= cap) {
      // Until now the length written was tracked only in xi; the record must carry it before the
      // buffer is handed over for resizing.
      if (result) result->len = xi;
      result = resizeStringRep(result, xi + r + rl - ml);
      cap = result->sz;
    }
    std::memcpy(result->s() + xi, s + si, static_cast<std::size_t>(p - si));
    if (rl > 0) std::memcpy(result->s() + xi + (p - si), replacement, static_cast<std::size_t>(rl));
    xi += p - si + rl;
    r -= p - si + ml;
    si = p + ml;
  }
  // Without a match no result buffer was made, and the String is left as it was.
  if (count == 0) return 0;
  std::memcpy(result->s() + xi, s + si, static_cast<std::size_t>(r));
  result->s()[xi + r] = '\0';
  result->len = xi + r;
  // Keeps the String's own buffer while the new text fits, as assignment does. With a capacity of
  // 4, "a-bc" turned into "a::bc" needs 5, so the result buffer takes its place and the old one is
  // given back.
  if (own != nilStringRep() && result->len <= own->sz) {
    std::memcpy(own->s(), result->s(), static_cast<std::size_t>(result->len) + 1);
    own->len = result->len;
    freeStringRep(result);
  } else {
    freeStringRep(own);
    own = result;
  }
  return count;
}

}  // namespace

int String::replaceAll(const char* pattern, int pl, const char* replacement, int rl) {
  pl = measured(pattern, pl);
  rl = measured(replacement, rl);
  int L = length();
  // An empty pattern is refused here: a match of length 0 at si would leave si and r unchanged and
  // replaceInto would never finish.
  if (L <= 0 || pl <= 0 || L < pl) return 0;
  // The pattern and replacement may be this String's own bytes: work on copies.
  String pat;
  String rep;
  // Filled by length rather than through the text constructor, which would stop at a zero byte and
  // needs a terminated text.
  pat.m_rep = allocStringRep(pat.m_rep, pattern, pl, pl);
  rep.m_rep = allocStringRep(rep.m_rep, replacement, rl, rl);
  return replaceInto(m_rep, rl, rep.chars(), [&](int si, int& p, int& ml) {
    if (L - si < pl) return false;
    // The search resumes after the previous match in the old text, so inserted text is not
    // searched again and "aa" is replaced once in "aaa".
    p = search(si, L, pat.chars(), pl);
    ml = pl;
    return p >= 0;
  });
}

int String::replaceAll(const char* pattern, const char* replacement) { return replaceAll(pattern, -1, replacement, -1); }
int String::replaceAll(const String& pattern, const String& replacement) {
  return replaceAll(pattern.chars(), pattern.length(), replacement.chars(), replacement.length());
}
int String::replaceAll(const SubString& pattern, const SubString& replacement) {
  return replaceAll(pattern.chars(), pattern.length(), replacement.chars(), replacement.length());
}

int String::replaceAllRegex(const boost::regex& re, const char* replacement, int rl) {
  rl = measured(replacement, rl);
  if (length() <= 0) return 0;
  String rep;
  // The replacement is inserted byte for byte; group references such as $1 are not expanded.
  rep.m_rep = allocStringRep(rep.m_rep, replacement, rl, rl);
  int L = length();
  return replaceInto(m_rep, rl, rep.chars(), [&](int si, int& p, int& ml) {
    // An expression such as "x*" matches the empty text at the front of "abxx", so nothing is
    // replaced and the result is 0.
    p = searchRegex(si, L, re, ml);
    return p >= 0 && ml > 0;  // a match of length 0 ends the replacing
  });
}

int String::replaceAllRegex(const boost::regex& re, const String& replacement) {
  return replaceAllRegex(re, replacement.chars(), replacement.length());
}

// --- splitting ---

int splitString(const String& source, String* results, int n, const String& separator) {
  String s(source);  // the source may be one of the results
  int L = s.length();
  int sl = separator.length();
  int pos = 0;
  int i = 0;
  while (i < n && pos < L) {
    // An empty separator is never searched for, so the whole text becomes one piece.
    int p = sl > 0 ? s.search(pos, L, separator.chars(), sl) : -1;
    if (p < 0) p = L;
    // For "a,,b," split at "," the pieces are "a", "" and "b": the last separator moves pos to 5,
    // the length, and the loop ends. When n pieces are stored the remaining text is dropped, not
    // added to the last one.
    results[i] = s.substr(pos, p - pos);
    ++i;
    pos = p + sl;
  }
  return i;
}

int splitStringRegex(const String& source, String* results, int n, const boost::regex& re) {
  if (n <= 0) return 0;
  // A source that is one of the results must be read from a copy.
  auto at = reinterpret_cast<std::uintptr_t>(&source);
  // The addresses are compared as integers because source need not belong to the results array.
  const bool aliased = at >= reinterpret_cast<std::uintptr_t>(results) &&
                       at < reinterpret_cast<std::uintptr_t>(results + n);
  String copy;
  if (aliased) copy = source;
  const String& s = aliased ? copy : source;
  const char* base = s.chars();
  const int L = s.length();
  int pos = 0;
  int i = 0;
  // Each successive match, while pieces remain to be stored, separates the next piece.
  forEachMatch(base, base, base + L, re, [&](int p, int len) {
    if (i >= n || pos >= L) return false;
    if (p < pos) p = pos;
    String& piece = results[i++];
    // The old buffer of the piece goes in and the returned one must be stored, since it may be a
    // different buffer.
    piece.m_rep = allocStringRep(piece.m_rep, base + pos, p - pos, p - pos);
    pos = p + len;
    // Ends the matching as soon as the last piece is stored, so no further match is looked for.
    return i < n;
  });
  // Splitting "a1b22c" at "[0-9]+" with n 5 stores "a" and "b" and leaves pos at 5, so "c" is
  // added here. A match at the very end leaves pos equal to L and adds no empty piece.
  if (i < n && pos < L) {  // the rest of the text
    String& piece = results[i++];
    piece.m_rep = allocStringRep(piece.m_rep, base + pos, L - pos, L - pos);
  }
  return i;
}

// --- trimming ---

int String::trimLeftSet(const char* set) {
  // Only counts the leading bytes found in the set; trimLeft then removes them with a single move.
  int i = 0;
  while (i < length() && text_search::inSet(set, (*this)[i])) ++i;
  return i;
}

void String::trimLeft(const char* set) {
  int i = trimLeftSet(set);
  if (i > 0) erase(0, i);
}

void String::trimRight(const char* set) {
  int n = length() - 1;
  while (n >= 0 && text_search::inSet(set, (*this)[n])) --n;
  // n is the last byte kept, or -1 when all were in the set. For "ab" and two spaces it stops at 1
  // and erase(2, 2) runs; with nothing to trim the length is 0 and erase does nothing.
  erase(n + 1, length() - n - 1);
}

void String::trimLeft() { trimLeft("\r\n\t "); }
void String::trimRight() { trimRight("\r\n\t "); }
void String::trimLeft(char c) {
  const char set[2] = {c, '\0'};
  trimLeft(set);
}
void String::trimRight(char c) {
  const char set[2] = {c, '\0'};
  trimRight(set);
}

// --- collecting ---

int String::collectRegexMatches(std::list<String>& out, const boost::regex& re) const {
  // The list cannot change this String's text (appending moves no element), so the matches
  // are read from it directly.
  const char* base = chars();
  // Matches are added after what the list already holds, and as the callback never stops early the
  // returned count equals the number added.
  return forEachMatch(base, base, base + length(), re, [&](int p, int len) {
    String match;
    // The new String still holds the shared empty record, so its buffer can be overwritten without
    // giving one back. The move below then passes the buffer to the list without copying the text.
    match.m_rep = repOfText(base + p, static_cast<std::size_t>(len));
    out.push_back(std::move(match));
    return true;
  });
}
