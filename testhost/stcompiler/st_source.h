// The source forms the simulated host compiler understands, and their parser: an optional
// "{ Language:=IL; }" (or ST) header, then a PROGRAM or FUNCTION_BLOCK with VAR blocks of
// declarations (name, type name, optional initial literal) and statements, or statements
// alone. ST statements: an assignment of an operand, of a binary operation of two operands (in
// parentheses or not) or of a call; a call. IL statements: LD, ST, the ten operators (ADD ...
// GE) with one operand, and a call of a function without arguments. A call's arguments are
// positional operands or "name := operand" inputs or "name => operand" outputs.
//
// Names are lower-cased (the language ignores case); literals keep their text.
//
// Threads: pure functions on their input.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testhost::stc {

struct Operand {
  bool literal = false;
  std::string text;  // a name (lower case) or the literal as written
};

struct Declaration {
  std::string name;
  std::string typeName;  // lower case
  std::optional<Operand> init;
  bool input = false;   // VAR_INPUT
  bool output = false;  // VAR_OUTPUT
};

struct Argument {
  std::string param;  // empty: positional
  bool output = false;
  Operand value;
};

struct Call {
  std::string callee;
  std::vector<Argument> args;
};

// One statement. ST: Assign (target := first [op second] | call), CallOnly. IL: Load (first),
// Store (target), Operator (op, first), ILCall (call).
struct Statement {
  enum Kind { Assign, CallOnly, Load, Store, Operator, ILCall };
  Kind kind = Assign;
  std::string target;
  Operand first;
  std::string op;  // ST operator ("+", "<>", ...) or IL operator name ("add", ...)
  std::optional<Operand> second;
  std::optional<Call> call;
};

struct Unit {
  enum Kind { None, Program, FunctionBlock };
  Kind kind = None;
  bool il = false;
  std::string name;  // lower case; empty without a unit
  std::vector<Declaration> decls;
  std::vector<Statement> statements;
};

// A failed parse: what the compiler reports (syntax error or form outside the set) and the
// token it stopped at.
struct ParseError {
  bool unsupported = false;
  std::string near;
};

// The unit, or the error with `unit` left partly filled.
bool parseSource(const std::string& source, Unit& unit, ParseError& error);

// The ST operator of an IL operator name and back ("add" <-> "+"); empty when none.
std::string stOperatorOf(const std::string& ilName);
bool isComparison(const std::string& stOperator);

}  // namespace testhost::stc
