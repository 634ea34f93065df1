// SyVarScannerFlexLexer: the scanner of variable names ("a.b[3].c", "@BfMain.x"). The
// configuration resolves dotted names with it, one token at a time. Blanks between tokens are
// skipped; an integer literal may carry a sign and a base prefix (0x hex, 0 octal), which the
// caller reads with base detection.
//
// A scanner may be started again while a name is being scanned (a nested resolution): start
// answers the text scanned before, and stop returns to it where it had stopped.
//
// Thread rules: one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "base/str/string.h"
#include "platform/types.h"

// Token codes of yylex.
enum SyVarToken : int {
  SY_TOK_END = 0,
  SY_TOK_LBRACKET = 1,
  SY_TOK_RBRACKET = 2,
  SY_TOK_DOT = 4,
  SY_TOK_IDENT = 51,
  SY_TOK_AT_IDENT = 52,  // "@" followed by an identifier; the text keeps the "@"
  SY_TOK_INTEGER = 53,
  SY_TOK_ERROR = 1000,
};

class SyVarScannerFlexLexer {
 public:
  SyVarScannerFlexLexer() = default;
  SyVarScannerFlexLexer(const SyVarScannerFlexLexer&) = delete;
  SyVarScannerFlexLexer& operator=(const SyVarScannerFlexLexer&) = delete;

  // Scans text from its start; answers the text that was being scanned before.
  String start(const String& text);
  // Returns to the text scanned before the matching start (nothing when none).
  void stop();

  // The next token code (SyVarToken).
  int yylex();
  // The current token's text.
  const String& YYText() const { return m_token; }
  // Characters of the text consumed so far (the current token included).
  int consumed() const { return static_cast<int>(m_pos); }
  // The text of the last scanner error.
  const String& errorText() const { return m_error; }

 private:
  struct Input {
    std::string text;
    size_t pos = 0;
  };

  int scanWord(int code);
  int scanInteger();

  std::string m_text;
  size_t m_pos = 0;
  String m_token;
  String m_error;
  std::vector<Input> m_saved;
};
