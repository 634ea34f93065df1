/*
 * Breaks the text of a variable name into tokens by moving one index over a private copy of it.
 * Each yylex call answers a code and leaves the matched characters for YYText. start pushes the
 * current text and index on a stack and stop pops them, so nested scans have to end in reverse
 * order of their start. The current token is not saved: after stop, YYText still answers the last
 * token of the nested scan.
 */
#include "base/st/symacc/sy_var_scanner.h"

#include <cctype>
#include <cstdio>

namespace {

bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

String SyVarScannerFlexLexer::start(const String& text) {
  String previous(m_text.c_str());
  // Pushed even before any text was scanned, so the outermost stop returns to an empty text at
  // index 0.
  m_saved.push_back(Input{m_text, m_pos});
  m_text.assign(text.chars(), static_cast<size_t>(text.length()));
  m_pos = 0;
  m_token = "";
  return previous;
}

void SyVarScannerFlexLexer::stop() {
  if (m_saved.empty()) return;
  m_text = std::move(m_saved.back().text);
  m_pos = m_saved.back().pos;
  m_saved.pop_back();
}

int SyVarScannerFlexLexer::yylex() {
  while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t')) ++m_pos;
  if (m_pos >= m_text.size()) {
    m_token = "";
    return SY_TOK_END;
  }
  const char c = m_text[m_pos];
  switch (c) {
    case '[':
    case ']':
    case '.':
      ++m_pos;
      m_token = String(std::string(1, c).c_str());
      return c == '[' ? SY_TOK_LBRACKET : c == ']' ? SY_TOK_RBRACKET : SY_TOK_DOT;
    case '@':
      if (m_pos + 1 < m_text.size() && isIdentStart(m_text[m_pos + 1])) return scanWord(SY_TOK_AT_IDENT);
      break;
    default:
      if (isIdentStart(c)) return scanWord(SY_TOK_IDENT);
      // A sign belongs to the number only when a digit follows directly: "-5" is one token, while
      // "- 5" gives an error for the sign and then the integer 5.
      if (isDigit(c) || ((c == '-' || c == '+') && m_pos + 1 < m_text.size() && isDigit(m_text[m_pos + 1]))) {
        return scanInteger();
      }
      break;
  }
  char message[64];
  std::snprintf(message, sizeof message, "unexpected character '%c' at %u", c, static_cast<unsigned>(m_pos));
  m_error = message;
  m_token = String(std::string(1, c).c_str());
  // Stepping over the bad character lets the next call go on behind it instead of reporting it
  // again.
  ++m_pos;
  return SY_TOK_ERROR;
}

int SyVarScannerFlexLexer::scanWord(int code) {
  const size_t begin = m_pos;
  ++m_pos;  // the first letter or the "@"
  while (m_pos < m_text.size() && isIdentChar(m_text[m_pos])) ++m_pos;
  m_token = String(m_text.substr(begin, m_pos - begin).c_str());
  return code;
}

// A sign, digits and the letters of a base prefix or hex digits; the reader checks the value.
int SyVarScannerFlexLexer::scanInteger() {
  const size_t begin = m_pos;
  if (m_text[m_pos] == '-' || m_text[m_pos] == '+') ++m_pos;
  while (m_pos < m_text.size() && isIdentChar(m_text[m_pos])) ++m_pos;
  m_token = String(m_text.substr(begin, m_pos - begin).c_str());
  return SY_TOK_INTEGER;
}
