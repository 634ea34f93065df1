/*
 * Splits a configuration path into names and dots itself when the path is plain, and otherwise
 * forwards to the symbol scanner. The constructor decides this once through isPlain; next, text,
 * consumed and the destructor all branch on that answer, so one object never mixes the two
 * sources. For a plain path m_pos marks the end of the current token and m_token is a view into
 * the caller's text, which must outlive the object unchanged.
 */
#include "bo/bf/bf_path_tokens.h"

#include <array>
#include <cstring>

namespace {

constexpr char kDot = '.';
constexpr char kAt = '@';

// Character classes of names by byte: bit 1 may start a name, bit 2 may follow.
constexpr unsigned char kStarts = 1;
constexpr unsigned char kFollows = 2;
constexpr std::array<unsigned char, 256> kNameClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    // A letter or underscore gets 3 (both bits), a digit 2, any other byte 0.
    classes[c] = static_cast<unsigned char>((letter ? kStarts | kFollows : 0) | (digit ? kFollows : 0));
  }
  return classes;
}();

// Without the cast a negative char would index outside the table.
bool nameStart(char c) { return (kNameClasses[static_cast<unsigned char>(c)] & kStarts) != 0; }
bool nameChar(char c) { return (kNameClasses[static_cast<unsigned char>(c)] & kFollows) != 0; }

// Only a is raised to upper case, so b must be given in upper case.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// The scanner reads these names as boolean literals.
bool booleanLiteral(std::string_view name) {
  return (name.size() == 4 || name.size() == 5) && (equalsIgnoringCase(name, "TRUE") || equalsIgnoringCase(name, "FALSE"));
}

}  // namespace

// The scanner stops at the first NUL as well.
CBfPathTokens::CBfPathTokens(SyVarScannerFlexLexer& scanner, const String& text)
    : m_scanner(scanner), m_path(text.chars(), std::strlen(text.chars())), m_plain(isPlain(m_path)) {
  if (!m_plain) m_scanner.start(text);
}

CBfPathTokens::~CBfPathTokens() {
  if (!m_plain) m_scanner.stop();
}

// One pass over the characters: most paths are plain, and every read asks. A name may start
// with "@" (the scanner's "@" identifier, which is never a literal).
bool CBfPathTokens::isPlain(std::string_view path) {
  constexpr size_t kLongest = static_cast<size_t>(SyInternalVarScannerFlexLexer::kMaxTokenLength);
  const size_t size = path.size();
  size_t start = 0;
  for (;;) {
    size_t i = start;
    const bool atName = i < size && path[i] == kAt;
    if (atName) ++i;
    // This also refuses an empty path, a lone "@", a doubled dot and a trailing dot, where start
    // has reached the end.
    if (i == size || !nameStart(path[i])) return false;
    for (++i; i < size && nameChar(path[i]); ++i) {
    }
    const std::string_view name = path.substr(start, i - start);
    if (name.size() > kLongest || (!atName && booleanLiteral(name))) return false;
    if (i == size) return true;
    if (path[i] != kDot) return false;
    start = i + 1;
  }
}

int CBfPathTokens::next() {
  if (!m_plain) return m_scanner.yylex();
  if (m_pos >= m_path.size()) {
    m_token = {};
    return SY_TOK_END;
  }
  if (m_path[m_pos] == kDot) {
    m_token = m_path.substr(m_pos, 1);
    ++m_pos;
    return SY_TOK_DOT;
  }
  // isPlain has ruled out empty names, so the token has at least one character and front() below
  // is valid.
  const size_t end = std::min(m_path.find(kDot, m_pos), m_path.size());
  m_token = m_path.substr(m_pos, end - m_pos);
  m_pos = end;
  return m_token.front() == kAt ? SY_TOK_AT_IDENT : SY_TOK_IDENT;
}

std::string_view CBfPathTokens::text() const {
  if (m_plain) return m_token;
  const String& value = m_scanner.YYText();
  return {value.chars(), static_cast<size_t>(value.length())};
}

int CBfPathTokens::consumed() const { return m_plain ? static_cast<int>(m_pos) : m_scanner.consumed(); }
