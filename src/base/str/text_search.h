// The search primitives of String and WString, written once over the code unit: a text is
// `s` with `length` units. Private to the string library.
//
// Positions follow the members that call them: with start >= 0 a search runs forward over
// [start, bound); with start < 0 it runs backward from bound + start. A bound beyond the text
// is cut to its length.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace text_search {

// A text's length: the given one, or up to its zero when negative (0 for null).
template <class C>
int measured(const C* text, int length) {
  if (length >= 0) return length;
  return text ? static_cast<int>(std::char_traits<C>::length(text)) : 0;
}

template <class C>
bool equalUnits(const C* a, const C* b, int n) {
  return std::memcmp(a, b, static_cast<std::size_t>(n) * sizeof(C)) == 0;
}

// The position of c, or -1.
template <class C>
int findUnit(const C* s, int length, int start, int bound, C c) {
  if (bound > length) bound = length;
  if (bound <= 0) return -1;
  if (start >= 0) {
    for (int i = start; i < bound; ++i)
      if (s[i] == c) return i;
  } else {
    for (int i = bound + start; i >= 0; --i)
      if (s[i] == c) return i;
  }
  return -1;
}

// The position of the tl units of text (tl < 0: up to its zero), or -1; backward, the last
// occurrence that ends at or before bound + start.
template <class C>
int findText(const C* s, int length, int start, int bound, const C* text, int tl) {
  tl = measured(text, tl);
  if (bound > length) bound = length;
  if (bound <= 0 || tl <= 0) return -1;
  if (start >= 0) {
    for (int p = start; p <= bound - tl; ++p)
      if (equalUnits(s + p, text, tl)) return p;
  } else {
    int e = bound + start;
    if (e > bound - 1) e = bound - 1;
    for (; e >= tl - 1; --e)
      if (equalUnits(s + e - tl + 1, text, tl)) return e - tl + 1;
  }
  return -1;
}

// tl when text stands at start (start < 0: ends at bound + start), else -1; `exact` asks that
// it also fill the rest of the range.
template <class C>
int matchText(const C* s, int length, int start, int bound, bool exact, const C* text, int tl) {
  tl = measured(text, tl);
  if (bound > length) bound = length;
  if (start < 0) {
    start = bound + start - tl + 1;
    if (start < 0 || (exact && start != 0)) return -1;
  } else if (exact && bound - start != tl) {
    return -1;
  }
  if (bound == 0 || tl == 0 || bound - start < tl || start >= bound) return -1;
  return equalUnits(s + start, text, tl) ? tl : -1;
}

// The number of positions at which text begins, overlapping ones counted.
template <class C>
int frequency(const C* s, int length, const C* text, int tl) {
  tl = measured(text, tl);
  int n = 0;
  for (int i = 0; i < length; ++i)
    if (matchText(s, length, i, length, false, text, tl) >= 0) ++n;
  return n;
}

// As strchr: the zero unit belongs to every set.
template <class C>
bool inSet(const C* set, C c) {
  if (c == 0) return true;
  for (; *set; ++set)
    if (*set == c) return true;
  return false;
}

// A found pattern: its position (-1 when not found) and length.
struct Found {
  int pos;
  int len;
};

}  // namespace text_search
