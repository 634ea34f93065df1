// The tokens of a configuration path for the path walks of the instance and type containers.
// A plain path of names joined by dots ("input.analog.gain"), which is what the checks and the
// host ask for nearly always, is split here: the symbol scanner reads it as the same names and
// dots, at many times the cost; a name may be an "@" name. Any other text (indices, blanks,
// literals, an over-long name) goes through the scanner, started on construction and stopped on
// destruction.
#pragma once

#include <string_view>

#include "base/st/symacc/conv/sy_var_scanner.h"
#include "base/str/string.h"

class CBfPathTokens {
 public:
  CBfPathTokens(SyVarScannerFlexLexer& scanner, const String& text);
  ~CBfPathTokens();
  CBfPathTokens(const CBfPathTokens&) = delete;
  CBfPathTokens& operator=(const CBfPathTokens&) = delete;

  // The next token: SY_TOK_IDENT (SY_TOK_AT_IDENT for an "@" name), SY_TOK_DOT and then
  // SY_TOK_END for a plain path; the scanner's tokens otherwise.
  int next();
  // The current token's text (the name of an identifier).
  std::string_view text() const;
  // Characters of the text consumed so far, the current token included.
  int consumed() const;
  // The scanner's error text after SY_TOK_ERROR.
  const String& errorText() const { return m_scanner.errorText(); }
  bool plain() const { return m_plain; }

 private:
  static bool isPlain(std::string_view path);

  SyVarScannerFlexLexer& m_scanner;
  std::string_view m_path;
  bool m_plain;
  size_t m_pos = 0;
  std::string_view m_token;
};
