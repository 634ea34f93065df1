/*
 * Turns source text into a Unit in two steps: the whole text is cut into tokens, then a
 * recursive-descent parser reads them with at most one token of lookahead. An optional header
 * chooses between instruction list and structured text, and that choice selects the statement
 * parser. Parsing stops at the first error, which records the nearby token and whether the form is
 * wrong or merely unsupported. Names are resolved and types checked elsewhere; here literals stay
 * plain text.
 */
#include "st_source.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <utility>

namespace testhost::stc {

namespace {

// Literals keep their spelling, since the case inside a quoted text matters, while identifiers are
// folded so that later comparisons can be exact.
struct Token {
  enum Kind { End, Ident, Literal, Punct };
  Kind kind = End;
  std::string text;  // identifiers lower case
};

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The dot counts as part of a name, so oven.setpoint is one identifier and 1.5 one literal.
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.'; }
// Signs and further # characters do not end a typed literal, so INT#-5 and INT#16#FF each stay one
// token.
bool endsLiteral(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0 || c == ';' || c == ',' || c == '(' || c == ')';
}

// Read in both directions: stOperatorOf searches the mnemonics, and isStOperator searches the
// signs.
constexpr std::array<std::pair<const char*, const char*>, 10> kILOperators = {{
    {"add", "+"}, {"sub", "-"}, {"mul", "*"}, {"div", "/"}, {"eq", "="},
    {"ne", "<>"}, {"lt", "<"}, {"gt", ">"}, {"le", "<="}, {"ge", ">="},
}};

// Keywords of the language whose constructs this compiler does not take.
const std::set<std::string> kOutsideForms = {
    "function", "end_function", "type", "end_type", "var_in_out", "var_global", "var_external", "var_temp",
    "constant", "retain", "if", "then", "else", "elsif", "end_if", "case", "of", "end_case", "for", "to", "by", "do",
    "end_for", "while", "end_while", "repeat", "until", "end_repeat", "return", "exit", "jmp", "cal", "ldn", "stn",
    "and", "or", "xor", "not", "mod", "interface", "end_interface", "implementation", "end_implementation", "unit",
    "uses", "usepackage", "usedevicetype", "usetotype", "usedlibraries", "usedpackages"};

// Each branch consumes at least one character, so the loop ends on any input. Characters that fit
// no other branch become punctuation and are left for the parser to refuse.
std::vector<Token> tokenize(const std::string& s) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      ++i;
    } else if (std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_') {
      size_t j = i;
      while (j < s.size() && isNameChar(s[j])) ++j;
      if (j < s.size() && s[j] == '#') {  // typed literal: INT#5, T#1s
        while (j < s.size() && !endsLiteral(s[j])) ++j;
        tokens.push_back({Token::Literal, s.substr(i, j - i)});
      } else {
        const std::string word = lowerCase(s.substr(i, j - i));
        tokens.push_back({word == "true" || word == "false" ? Token::Literal : Token::Ident,
                          word == "true" || word == "false" ? s.substr(i, j - i) : word});
      }
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
      size_t j = i;
      // A sign belongs to the number only directly after e or E: 1.5e-3 is one token, 5-3 is
      // three.
      while (j < s.size() && (isNameChar(s[j]) || s[j] == '#' ||
                              ((s[j] == '+' || s[j] == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E'))))
        ++j;
      tokens.push_back({Token::Literal, s.substr(i, j - i)});
      i = j;
    } else if (c == '\'' || c == '"') {
      // A quote that is never closed takes the rest of the text as its literal.
      size_t j = s.find(c, i + 1);
      j = j == std::string::npos ? s.size() : j + 1;
      tokens.push_back({Token::Literal, s.substr(i, j - i)});
      i = j;
    } else if (c == '%') {
      size_t j = i + 1;
      while (j < s.size() && isNameChar(s[j])) ++j;
      tokens.push_back({Token::Literal, s.substr(i, j - i)});
      i = j;
    } else {
      // Pairs are tried before single characters, otherwise := would arrive as a colon and an
      // equals sign. At the last character substr returns just that one.
      const std::string two = s.substr(i, 2);
      if (two == ":=" || two == "=>" || two == "<>" || two == "<=" || two == ">=") {
        tokens.push_back({Token::Punct, two});
        i += 2;
      } else {
        tokens.push_back({Token::Punct, std::string(1, c)});
        ++i;
      }
    }
  }
  // The closing End token keeps the list from being empty, which peek needs for its index.
  tokens.push_back({Token::End, ""});
  return tokens;
}

// A parsing method returns false once an error is to end the parse; on success it has consumed
// what it read.
class Parser {
 public:
  Parser(std::vector<Token> tokens, Unit& unit, ParseError& error)
      : m_tokens(std::move(tokens)), m_unit(unit), m_error(error) {}

  bool source() {
    if (isPunct("{") && !header()) return false;
    if (isWord("program") || isWord("function_block")) {
      const bool program = isWord("program");
      m_unit.kind = program ? Unit::Program : Unit::FunctionBlock;
      next();
      if (!name(m_unit.name)) return false;
      while (isWord("var") || isWord("var_input") || isWord("var_output"))
        if (!varBlock()) return false;
      if (!statements(program ? "end_program" : "end_function_block")) return false;
      next();
    } else if (!statements("")) {
      return false;
    }
    // Text behind the end word of the program or function block is a syntax error.
    return peek().kind == Token::End || fail(false);
  }

 private:
  // Looking beyond the last token yields End again, so callers need no bounds test.
  const Token& peek(size_t ahead = 0) const { return m_tokens[std::min(m_pos + ahead, m_tokens.size() - 1)]; }
  void next() {
    if (m_pos + 1 < m_tokens.size()) ++m_pos;
  }
  bool isPunct(const char* text, size_t ahead = 0) const {
    return peek(ahead).kind == Token::Punct && peek(ahead).text == text;
  }
  bool isWord(const char* text) const { return peek().kind == Token::Ident && peek().text == text; }
  bool fail(bool unsupported) {
    m_error.unsupported = unsupported;
    m_error.near = peek().text;
    return false;
  }
  bool expect(const char* punct) {
    if (!isPunct(punct)) return fail(false);
    next();
    return true;
  }
  // A reserved word of an unsupported construct is reported as such and not as a syntax error, so
  // IF at the start of a statement reads as unsupported.
  bool name(std::string& out) {
    if (peek().kind != Token::Ident) return fail(false);
    if (kOutsideForms.count(peek().text) != 0) return fail(true);
    out = peek().text;
    next();
    return true;
  }
  bool header() {
    next();
    std::string key;
    std::string language;
    // A key other than language fails without having recorded an error, so one is recorded here.
    // The test relies on the caller's error starting out empty.
    if (!name(key) || key != "language" || !expect(":=") || !name(language) || !expect(";") || !expect("}"))
      return m_error.near.empty() ? fail(false) : false;
    if (language != "il" && language != "st") {
      fail(true);
      // The tokens behind the language name are already consumed, so the position recorded by fail
      // is replaced with the name itself.
      m_error.near = language;
      return false;
    }
    m_unit.il = language == "il";
    return true;
  }
  // Each declaration holds one name, and its initial value is a single operand. If end_var is
  // missing, name fails at End, which ends the loop.
  bool varBlock() {
    const bool input = isWord("var_input");
    const bool output = isWord("var_output");
    next();
    while (!isWord("end_var")) {
      if (isPunct(";")) {
        next();
        continue;
      }
      Declaration decl;
      decl.input = input;
      decl.output = output;
      if (!name(decl.name) || !expect(":") || !name(decl.typeName)) return false;
      if (isPunct(":=")) {
        next();
        Operand init;
        if (!operand(init)) return false;
        decl.init = init;
      }
      if (!expect(";")) return false;
      m_unit.decls.push_back(std::move(decl));
    }
    next();
    return true;
  }
  bool operand(Operand& out) {
    // The tokenizer delivers the minus separately, so -5 is joined here into one literal. A minus
    // before a name is a syntax error.
    if (isPunct("-") && peek(1).kind == Token::Literal) {
      next();
      out = {true, "-" + peek().text};
      next();
      return true;
    }
    if (peek().kind == Token::Literal) {
      out = {true, peek().text};
      next();
      return true;
    }
    out.literal = false;
    return name(out.text);
  }
  // Stops in front of the end word, which the caller consumes. With an empty end the loop runs to
  // End, because no identifier has empty text.
  bool statements(const std::string& end) {
    while (peek().kind != Token::End && !(peek().kind == Token::Ident && peek().text == end)) {
      if (isPunct(";")) {
        next();
        continue;
      }
      Statement statement;
      if (!(m_unit.il ? ilStatement(statement) : stStatement(statement))) return false;
      m_unit.statements.push_back(std::move(statement));
    }
    return end.empty() || peek().kind != Token::End || fail(false);
  }
  // The caller must stand at the opening bracket. Brackets with nothing inside give a call without
  // arguments.
  bool arguments(Call& call) {
    next();  // "("
    while (!isPunct(")")) {
      Argument arg;
      // Two tokens are needed to tell a named argument from a positional one that is itself a
      // variable.
      if (peek().kind == Token::Ident && (isPunct(":=", 1) || isPunct("=>", 1))) {
        arg.param = peek().text;
        arg.output = isPunct("=>", 1);
        next();
        next();
      }
      if (!operand(arg.value)) return false;
      call.args.push_back(std::move(arg));
      if (isPunct(",")) next();
      else if (!isPunct(")")) return fail(false);
    }
    next();
    return true;
  }
  static bool isStOperator(const std::string& text) {
    return std::any_of(kILOperators.begin(), kILOperators.end(), [&](const auto& row) { return text == row.second; });
  }
  bool stStatement(Statement& statement) {
    std::string first;
    if (!name(first)) return false;
    if (isPunct("(")) {
      statement.kind = Statement::CallOnly;
      statement.call = Call{first, {}};
      return arguments(*statement.call) && expect(";");
    }
    statement.kind = Statement::Assign;
    statement.target = first;
    if (!expect(":=")) return false;
    // One pair of brackets may enclose the whole right side, as in x := (a + b); and inner
    // brackets are not taken.
    const bool bracketed = isPunct("(");
    if (bracketed) next();
    if (peek().kind == Token::Ident && isPunct("(", 1)) {
      statement.call = Call{peek().text, {}};
      next();
      if (!arguments(*statement.call)) return false;
    } else {
      if (!operand(statement.first)) return false;
      if (peek().kind == Token::Punct && isStOperator(peek().text)) {
        statement.op = peek().text;
        next();
        Operand second;
        if (!operand(second)) return false;
        statement.second = second;
        // A second operator, as in a + b + c, is valid language but beyond the one operation a
        // Statement holds, hence unsupported.
        if (peek().kind == Token::Punct && isStOperator(peek().text)) return fail(true);
      }
    }
    if (bracketed && !expect(")")) return false;
    return expect(";");
  }
  // Line ends are lost as white space, so each statement ends where its operand or argument list
  // does. Words that are no instruction must be calls.
  bool ilStatement(Statement& statement) {
    std::string word;
    if (!name(word)) return false;
    if (word == "ld") {
      statement.kind = Statement::Load;
      return operand(statement.first);
    }
    if (word == "st") {
      statement.kind = Statement::Store;
      return name(statement.target);
    }
    if (!stOperatorOf(word).empty()) {
      statement.kind = Statement::Operator;
      // Keeps the mnemonic, such as add, whereas structured text stores the sign; the checker
      // converts it with stOperatorOf.
      statement.op = word;
      return operand(statement.first);
    }
    if (!isPunct("(")) return fail(false);
    statement.kind = Statement::ILCall;
    statement.call = Call{word, {}};
    return arguments(*statement.call);
  }

  std::vector<Token> m_tokens;
  // Stays a valid index, as next stops at the End token.
  size_t m_pos = 0;
  Unit& m_unit;
  ParseError& m_error;
};

}  // namespace

// The unit is filled while parsing, so after a false result it holds whatever was read before the
// error.
bool parseSource(const std::string& source, Unit& unit, ParseError& error) {
  return Parser(tokenize(source), unit, error).source();
}

// Expects lower case. An empty result means the word is no operator, which ilStatement uses as its
// test.
std::string stOperatorOf(const std::string& ilName) {
  for (const auto& [il, st] : kILOperators)
    if (ilName == il) return st;
  return {};
}

// Takes signs and not mnemonics: < is a comparison here, lt is not.
bool isComparison(const std::string& stOperator) {
  return stOperator == "=" || stOperator == "<>" || stOperator == "<" || stOperator == ">" || stOperator == "<=" ||
         stOperator == ">=";
}

}  // namespace testhost::stc
