/*
 * Implements the actions of a flex scanner that reads literals, names and string texts, together
 * with the handling of its input buffers. A caller loads a text with setText or start, calls yylex
 * once per token and then reads value text, type code and radix, which the rule actions leave in
 * shared members. The type code outlives a single action: a prefix action stores it, and the
 * number action that follows keeps it instead of its own default. The derived scanner adds a stack
 * of suspended texts, so start and stop must be paired, and keeps the message of a scanner error.
 */
#include "base/st/symacc/conv/sy_var_scanner.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>

namespace {

constexpr int kHexDigits = 2;
constexpr int kHexBase = 16;
constexpr int kSingle = 1;
constexpr int kPair = 2;
constexpr char kEscape = '$';
constexpr const char* kUnknownPrefix = "unknown character: ";

struct TypePrefix {
  std::string_view name;
  LONG code;
};

// The typed prefixes and the type codes they set.
constexpr std::array<TypePrefix, 17> kTypePrefixes = {{
    {"SINT", 6},
    {"INT", 7},
    {"DINT", 8},
    {"LINT", 9},
    {"USINT", 10},
    {"UINT", 11},
    {"UDINT", 12},
    {"ULINT", 13},
    {"BYTE", 2},
    {"WORD", 3},
    {"DWORD", 4},
    {"LWORD", 5},
    {"BOOL", 1},
    {"REAL", 14},
    {"LREAL", 15},
    {"STRUCTALARMID", 22},
    {"STRUCTTASKID", 23},
}};

std::string upperCased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Compared in place: the scanner meets every identifier, and a copy per test would cost an
// allocation each.
bool equalsIgnoringCase(std::string_view text, std::string_view upperWord) {
  // The length test keeps the index in range and stops INT from matching a longer word such as
  // INTEGER.
  if (text.size() != upperWord.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(upperWord[i])) return false;
  }
  return true;
}

// The type code of "NAME#..." (case-insensitive); 30 for none.
LONG typeCodeOfPrefix(std::string_view text) {
  // Without a '#' find gives npos, so the whole text is compared. LINT#5 yields the name LINT and
  // code 9.
  const std::string_view name = text.substr(0, text.find('#'));
  for (const TypePrefix& prefix : kTypePrefixes) {
    if (equalsIgnoringCase(name, prefix.name)) return prefix.code;
  }
  return SY_TYPE_ANY;
}

// Number parsing would stop at an underscore, so 1_000 has to become 1000 first.
String withoutUnderscores(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != '_') out += *p;
  }
  return String(out.c_str());
}

}  // namespace

const char* const SyInternalVarScannerFlexLexer::kOverflowText =
    "input buffer overflow, can't enlarge buffer because scanner uses REJECT";

// Both ways of loading a text call this. A type code left from the previous text would make the
// next plain integer come back as a typed literal.
void CSyVarScannerLocal::clearToken() {
  m_value = "";
  m_typeCode = SY_TYPE_ANY;
  m_radix = kDecimal;
}

// ---- SyInternalVarScannerFlexLexer

SyInternalVarScannerFlexLexer::SyInternalVarScannerFlexLexer(std::istream* in, std::ostream* out)
    : SyVarFlexLexer(in, out) {}

SyInternalVarScannerFlexLexer::~SyInternalVarScannerFlexLexer() = default;

// LexerError leaves scan() by an exception; it ends here, so the caller sees an error token.
int SyInternalVarScannerFlexLexer::yylex() {
  try {
    return scan();
  } catch (const InternalError&) {
    return SY_TOK_ERROR;
  }
}

// A null text scans like an empty one. The old buffer is deleted first because yy_scan_string
// installs a new one; path mode goes off here and is turned on by start.
bool SyInternalVarScannerFlexLexer::setText(const char* text) {
  clearToken();
  if (yy_buffer_state* current = currentBuffer()) yy_delete_buffer(current);
  const bool made = yy_scan_string(text == nullptr ? "" : text) != nullptr;
  setPathMode(false);
  return made;
}

// Delivers one character per call whatever size is asked for: 1 for a character, 0 at the end, -1
// on a stream error.
int SyInternalVarScannerFlexLexer::LexerInput(char* buf, int /*maxSize*/) {
  if (yyin.rdbuf() == nullptr || yyin.eof()) return 0;
  if (yyin.fail()) return -1;
  yyin.get(buf[0]);
  if (yyin.eof()) return 0;
  return yyin.bad() ? -1 : 1;
}

void SyInternalVarScannerFlexLexer::LexerOutput(const char* buf, int size) { yyout.write(buf, size); }

// The standard flex handler ends the process; throwing keeps the host alive.
void SyInternalVarScannerFlexLexer::LexerError(const char* msg) {
  std::cerr << msg << '\n';
  throw InternalError();
}

// ---- rule actions

int SyInternalVarScannerFlexLexer::untypedInteger() {
  m_value = yytext;
  m_radix = kDecimal;
  // A plain 5 gets the ANYINT code and is an INTEGER token; after the prefix INT# the code is
  // already 7, is kept, and the token is TYPED.
  if (m_typeCode == SY_TYPE_ANY) m_typeCode = SY_TYPE_ANYINT;
  return m_typeCode == SY_TYPE_ANYINT ? SY_TOK_INTEGER : SY_TOK_TYPED;
}

int SyInternalVarScannerFlexLexer::typedValue(const char* text, LONG untypedCode, LONG radix) {
  m_value = withoutUnderscores(text);
  m_radix = radix;
  if (m_typeCode == SY_TYPE_ANY) m_typeCode = untypedCode;
  return SY_TOK_TYPED;
}

int SyInternalVarScannerFlexLexer::ident() {
  // The two Boolean words are caught in any letter case before the identifier case, so a variable
  // of that name cannot come out as IDENT.
  const bool isTrue = equalsIgnoringCase(yytext, "TRUE");
  if (isTrue || equalsIgnoringCase(yytext, "FALSE")) {
    m_value = isTrue ? "1" : "0";
    m_typeCode = SY_TYPE_BOOL;
    return SY_TOK_TYPED;
  }
  m_value = yytext;
  return SY_TOK_IDENT;
}

int SyInternalVarScannerFlexLexer::timeLiteral(int token, LONG typeCode) {
  m_value = withoutUnderscores(yytext);
  m_typeCode = typeCode;
  return token;
}

void SyInternalVarScannerFlexLexer::setTypePrefix() { m_typeCode = typeCodeOfPrefix(yytext); }

int SyInternalVarScannerFlexLexer::limitLiteral() {
  m_typeCode = typeCodeOfPrefix(yytext);
  // The rule must match a text with a '#', as strchr gives null without one. For INT#x the value
  // is x.
  m_value = std::strchr(yytext, '#') + 1;
  return SY_TOK_TYPED;
}

int SyInternalVarScannerFlexLexer::directAddress() {
  // Upper-casing makes addresses that differ only in letter case give the same value; the first
  // character is dropped.
  m_value = upperCased(yytext + 1).c_str();
  return SY_TOK_DIRECT;
}

int SyInternalVarScannerFlexLexer::unknownCharacter() {
  m_value = kUnknownPrefix;
  m_value += yytext[0];
  return SY_TOK_UNKNOWN;
}

// "$" and two hexadecimal digits: the byte of that code (a zero byte cannot be held by the
// zero-terminated value text and is left out).
void SyInternalVarScannerFlexLexer::appendEscape() {
  // For $41 the digits are 41, hexadecimal for 65, and the letter A is appended.
  const char digits[kHexDigits + 1] = {yytext[1], yytext[2], '\0'};
  const char c = static_cast<char>(std::strtol(digits, nullptr, kHexBase));
  if (c != '\0') m_value += c;
}

// ---- SyVarScannerFlexLexer

SyVarScannerFlexLexer::~SyVarScannerFlexLexer() {
  // The texts start left unfinished; the current buffer goes with the base.
  for (const Nested& nested : m_saved) {
    if (nested.buffer != nullptr) yy_delete_buffer(nested.buffer);
  }
}

int SyVarScannerFlexLexer::yylex() {
  try {
    return SyInternalVarScannerFlexLexer::yylex();
  } catch (const ScanException& e) {
    m_error = e.what();
    return SY_TOK_ERROR;
  }
}

void SyVarScannerFlexLexer::LexerError(const char* msg) { throw ScanException(msg); }

String SyVarScannerFlexLexer::start(const String& text) {
  String previous(m_text.c_str());
  // Buffer and text are saved together before m_text is overwritten, so that stop can restore
  // both. The saved buffer may be null when nothing was loaded yet.
  m_saved.push_back(Nested{currentBuffer(), m_text});
  m_text.assign(text.chars(), static_cast<size_t>(text.length()));
  clearToken();
  yy_scan_string(m_text.c_str());
  setPathMode(true);
  return previous;
}

void SyVarScannerFlexLexer::stop() {
  if (m_saved.empty()) return;
  Nested outer = std::move(m_saved.back());
  m_saved.pop_back();
  // Fetched before the switch, since currentBuffer then gives the outer one, and deleted only
  // after it, so that the scanner never stands on a freed buffer.
  yy_buffer_state* inner = currentBuffer();
  // Without an outer text an empty one follows, so that the scanner never turns to its
  // default stream (standard input).
  if (outer.buffer != nullptr) {
    yy_switch_to_buffer(outer.buffer);
  } else {
    yy_scan_string("");
  }
  if (inner != nullptr) yy_delete_buffer(inner);
  m_text = std::move(outer.text);
}

// ---- escapes

String escapeStringChar(char c, char next, int& used) {
  used = kSingle;
  switch (c) {
    case '\t':
      return "$T";
    case '\n':
      return "$L";
    case '\f':
      return "$P";
    case '\r':
      // Carriage return and line feed together become one $N; used is then 2 and the caller must
      // skip the second character.
      if (next == '\n') {
        used = kPair;
        return "$N";
      }
      return "$R";
    case kEscape:
      return "$$";
    case '\'':
      return "$'";
    default: {
      // Room for '$', two digits and the final zero. The cast to unsigned char keeps a byte such
      // as 0x80 from being sign-extended to more digits.
      char text[4];
      std::snprintf(text, sizeof text, "$%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
      return String(text);
    }
  }
}
