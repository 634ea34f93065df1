#include "bo/bf/bf_path_tokens.h"

#include <cstring>

namespace {

constexpr char kDot = '.';

bool nameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9'); }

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

// One pass over the characters: most paths are plain, and every read asks.
bool CBfPathTokens::isPlain(std::string_view path) {
  constexpr size_t kLongest = static_cast<size_t>(SyInternalVarScannerFlexLexer::kMaxTokenLength);
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != kDot) {
      if (!(i == start ? nameStart(path[i]) : nameChar(path[i]))) return false;
      continue;
    }
    const std::string_view name = path.substr(start, i - start);
    if (name.empty() || name.size() > kLongest || booleanLiteral(name)) return false;
    start = i + 1;
  }
  return true;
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
  const size_t end = std::min(m_path.find(kDot, m_pos), m_path.size());
  m_token = m_path.substr(m_pos, end - m_pos);
  m_pos = end;
  return SY_TOK_IDENT;
}

std::string_view CBfPathTokens::text() const {
  if (m_plain) return m_token;
  const String& value = m_scanner.YYText();
  return {value.chars(), static_cast<size_t>(value.length())};
}

int CBfPathTokens::consumed() const { return m_plain ? static_cast<int>(m_pos) : m_scanner.consumed(); }
