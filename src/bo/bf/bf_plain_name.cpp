/*
 * Decides whether a text can be split at its dots without the scanner. isPlain takes one segment
 * after another from segmentAt and stops at the first that isPlainSegment refuses.
 */
#include "bo/bf/bf_plain_name.h"

namespace bf_plain_name {

namespace {

bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

bool equalsIgnoringCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    if (c != upper[i]) return false;
  }
  return true;
}

bool isPlainSegment(std::string_view segment) {
  const bool at = !segment.empty() && segment.front() == '@';
  const std::string_view ident = at ? segment.substr(1) : segment;
  if (ident.empty() || !isIdentStart(ident.front())) return false;
  for (char c : ident)
    if (!isIdentChar(c)) return false;
  // The "@" exempts a name from the literal check: "@TRUE" is plain, "true" is not.
  return at || !(equalsIgnoringCase(ident, "TRUE") || equalsIgnoringCase(ident, "FALSE"));
}

}  // namespace

bool isPlain(std::string_view text) {
  if (text.empty() || text.size() > kMaxLength) return false;
  for (size_t pos = 0;;) {
    const std::string_view segment = segmentAt(text, pos);
    if (!isPlainSegment(segment)) return false;
    pos += segment.size();
    if (pos == text.size()) return true;
    // After a trailing dot pos equals the size, so the next segment is empty and the text is
    // refused.
    ++pos;  // the dot
  }
}

}  // namespace bf_plain_name
