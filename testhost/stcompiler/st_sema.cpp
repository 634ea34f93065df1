/*
 * Checks one parsed unit and collects errors and type reports as it goes. The declarations are
 * entered first, then the statements are walked in order, with one accumulator carried from each
 * instruction-list statement to the next. Lookups turn a name into a Type, operands pair that type
 * with their text, and operations, calls and assignments compare such pairs. A helper reports an
 * error where it finds it and returns false, so a caller can stop. Names are looked up in lower
 * case while type names are upper case, and a Type points into the scope's tables, which must
 * outlive the check.
 */
#include "st_sema.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <map>
#include <utility>

#include "base/st/stsymtab/st_entry.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_symbtable.h"
#include "base/st/stsymtab/st_typerules.h"
#include "base/st/stsymtab/st_typeword.h"
#include "base/st/symacc/conv/sy_var_scanner.h"
#include "testhost/compiler.h"

namespace testhost::stc {

namespace {

// The lambda takes unsigned char because toupper is undefined for negative values, which bytes
// above 127 become where char is signed.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The span includes the bit strings up to ST_LWORD as well as the integers above them.
// genericAccepts relies on the same order of codes to separate the two.
bool isIntegerCode(LONG code) { return code >= ST_BYTE && code <= ST_ULINT; }
bool isRealCode(LONG code) { return code == ST_REAL || code == ST_LREAL; }

// The kind decides which other fields mean something. Elementary and Untyped use code, an FB has
// either builtin or a table with an entry, and an Object has both table and entry. A User type may
// have a table but an invalid entry. User and Object types are compared by name, so its upper case
// matters.
struct Type {
  enum Kind { Invalid, Elementary, Text, Untyped, User, FB, Generic, Object };
  Type() = default;
  Type(Kind k, LONG c, std::string n, const StSymbTable* t = nullptr, StSymbEntryID e = StSymbEntryID::invalid,
       const BuiltinPOE* b = nullptr)
      : kind(k), code(c), name(std::move(n)), table(t), entry(e), builtin(b) {}
  Kind kind = Invalid;
  LONG code = ST_ANYTYPE;
  std::string name;  // upper case
  const StSymbTable* table = nullptr;
  StSymbEntryID entry;
  const BuiltinPOE* builtin = nullptr;
};

// An operand with its type and the text reports name it by.
struct Typed {
  Type type;
  std::string text;
};

// The return value is kept apart from the parameters, so a search by name cannot take it for one
// of them.
struct Param {
  std::string name;  // lower case
  Type type;
  bool output = false;
};

Type elementary(LONG code) {
  return {Type::Elementary, code, typeSpecToName(ST_TS_ELEMENTARY | static_cast<StTypeSpec>(code))};
}
// The type of a number written without a type prefix. It stays open until adapt or assignable
// measures the literal against a concrete type.
Type untyped(LONG code) { return {Type::Untyped, code, code == ST_ANYREAL ? "ANY_REAL" : "ANY_INT"}; }

// Whether a generic parameter type takes a value of `source`.
bool genericAccepts(const std::string& generic, const Type& source) {
  if (generic == "ANY" || source.kind == Type::Generic) return true;
  const bool untypedReal = source.kind == Type::Untyped && source.code == ST_ANYREAL;
  const bool number = source.kind == Type::Untyped ||
                      (source.kind == Type::Elementary && (isIntegerCode(source.code) || isRealCode(source.code)));
  // Codes up to ST_LWORD are bit strings, which count as a number above but not as ANY_NUM: an INT
  // passes, a WORD does not, and an untyped literal passes whether whole or real.
  if (generic == "ANY_NUM") return number && (source.kind != Type::Elementary || source.code > ST_LWORD);
  if (generic == "ANY_INT") return number && !untypedReal && !isRealCode(source.code) && source.code > ST_LWORD;
  // Integers are taken as well as reals, so an INT argument or the literal 5 satisfies ANY_REAL.
  if (generic == "ANY_REAL") return number;
  if (generic == "ANY_BIT") return source.kind == Type::Untyped ? !untypedReal : source.code <= ST_LWORD;
  return source.kind == Type::Elementary || source.kind == Type::Untyped || source.kind == Type::Text;
}

// The literal rules of the elementary constant: whether the literal's value fits `code`.
bool literalFits(const std::string& literal, LONG code) {
  // Traced for BYTE#16#1_FF: the underscore goes, the prefix goes because the text starts with a
  // letter, 16 becomes the radix, and 1FF, that is 511, is parsed against code. A BYTE ends at
  // 255, so it does not fit.
  std::string text = literal;
  std::erase(text, '_');
  const size_t hash = text.find('#');
  if (hash != std::string::npos && std::isalpha(static_cast<unsigned char>(text[0])) != 0) text.erase(0, hash + 1);
  int radix = 10;
  // The sign is taken off so that the radix before # reads as a plain number, and is put back
  // before parsing: -16#10 becomes -10 with radix 16, which is minus 16.
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.erase(0, 1);
  if (const size_t based = text.find('#'); based != std::string::npos) {
    radix = std::atoi(text.substr(0, based).c_str());
    text.erase(0, based + 1);
  }
  if (negative) text.insert(0, "-");
  LONG error = 0;
  StStdConstantVal value(String(text.c_str()), code, error, radix, false);
  return error == ST_LIT_OK;
}

// Holds the state of one check, the declared names and the growing outcome. It serves a single
// run, since run moves the outcome out.
class Checker {
 public:
  Checker(const Unit& unit, const NameScope& scope) : m_unit(unit), m_scope(scope) {}

  CheckOutcome run() {
    for (const Declaration& decl : m_unit.decls) declare(decl);
    // Lives across the loop: Load fills it, operators and calls replace its type, Store reads it.
    // Assign and CallOnly leave it alone.
    Typed accumulator;
    for (const Statement& statement : m_unit.statements) {
      switch (statement.kind) {
        case Statement::Assign: assign(statement); break;
        case Statement::CallOnly: { Type ignored; call(*statement.call, ignored); break; }
        case Statement::Load: operand(statement.first, accumulator); break;
        case Statement::Operator: ilOperator(statement, accumulator); break;
        case Statement::ILCall: {
          accumulator.text = statement.call->callee;
          // A call that fails on an argument may already have set its return type. Clearing it
          // keeps a following store from judging that value.
          if (!call(*statement.call, accumulator.type)) accumulator.type = Type{};
          break;
        }
        case Statement::Store: store(statement.target, accumulator); break;
      }
    }
    return std::move(m_outcome);
  }

 private:
  void report(DWORD number, std::initializer_list<std::string> params) {
    std::string text;
    // A flag rather than a test for empty text, so that an empty first parameter still keeps its
    // place before the comma.
    bool first = true;
    for (const std::string& p : params) {
      if (!first) text += ",";
      text += p;
      first = false;
    }
    m_outcome.messages.push_back({number, text});
  }
  void usePackage(const std::string& name) {
    auto& used = m_outcome.usedPackages;
    if (std::find(used.begin(), used.end(), name) == used.end()) used.push_back(name);
  }

  // ---- names in tables
  static StSymbEntryID globalEntry(const StSymbTable& table, const std::string& name) {
    StRangeID vr;
    StRangeID nr;
    table.getGlobalEntry(vr, nr);
    return table.getEntryIDByName(name, vr, nr);
  }
  // Separates variables from the types and callables that share the global names. callee depends
  // on it: the name of a function must fail as a variable before it is tried as a function.
  static bool isVariableKind(LONG kind) {
    return kind == ST_KIND_CONST || kind == ST_KIND_TASKVAR || kind == ST_KIND_GLOBVAR || kind == ST_KIND_SYSVAR ||
           kind == ST_KIND_TEMPVAR || kind == ST_KIND_MAPPEDVAR || kind == ST_KIND_INTFVAR ||
           kind == ST_KIND_DIRECTVAR;
  }
  // A variable of the unit's scope in the table, then a global one.
  StSymbEntryID findVariable(const StSymbTable& table, const std::string& name) const {
    const StSymbEntryID unitId = m_unit.name.empty() ? StSymbEntryID::invalid : globalEntry(table, m_unit.name);
    if (const StSyBaseSymbEntry* unitEntry = table.findEntry(unitId)) {
      // Members of the unit win over globals of the same name and, unlike those, are taken
      // whatever their kind.
      const StSymbEntryID member = table.getEntryIDByName(name, unitEntry->getMembVRange(), unitEntry->getMembNRange());
      if (member.isValid()) return member;
    }
    const StSymbEntryID global = globalEntry(table, name);
    return isVariableKind(table.getEntryKind(global)) ? global : StSymbEntryID::invalid;
  }
  // Tries a referenced type or function block first, because its entry allows later member lookup,
  // then text, then an elementary code, and at last a user type known by name alone. The id must
  // be valid, since its entry is used without a test.
  Type typeOfEntry(const StSymbTable& table, StSymbEntryID id) const {
    const StSyBaseSymbEntry* entry = table.findEntry(id);
    if (const StSyBaseSymbEntry* typeEntry = table.findEntry(entry->getTypeRef());
        typeEntry != nullptr && typeEntry->getName() != nullptr &&
        (typeEntry->getKind() == ST_KIND_FUNCBLOCK || typeEntry->getKind() == ST_KIND_USERTYPE)) {
      const bool fb = typeEntry->getKind() == ST_KIND_FUNCBLOCK;
      return {fb ? Type::FB : Type::User, ST_ANYTYPE, upper(typeEntry->getName()->chars()), &table, typeEntry->getId()};
    }
    const StTypeID typeId = entry->getTypeID();
    if (table.isStringType(typeId)) return {Type::Text, ST_ANYTYPE, "STRING"};
    const LONG code = table.getStdTypeCode(typeId);
    if (code >= ST_BOOL && code <= ST_STRUCT_TASK_ID) return elementary(code);
    return {Type::User, ST_ANYTYPE, upper(table.getTypeName(typeId).chars()), &table};
  }
  // A type or function block of that name in the program, then in the packages.
  bool findTableType(const std::string& name, Type& out) {
    auto lookIn = [&](const StSymbTable& table) {
      const StSymbEntryID id = globalEntry(table, name);
      const LONG kind = table.getEntryKind(id);
      if (kind != ST_KIND_USERTYPE && kind != ST_KIND_FUNCBLOCK) return false;
      out = {kind == ST_KIND_FUNCBLOCK ? Type::FB : Type::User, ST_ANYTYPE, upper(name), &table, id};
      return true;
    };
    // The program hides the packages, and only a package that supplies the type is recorded as
    // used.
    if (m_scope.program != nullptr && lookIn(*m_scope.program)) return true;
    for (const auto& [package, table] : m_scope.packages) {
      if (lookIn(*table)) {
        usePackage(package);
        return true;
      }
    }
    return false;
  }
  bool typeByName(const std::string& name, Type& out) {
    const std::string upperName = upper(name);
    // The prefix covers ANY itself and names such as ANY_INT; genericAccepts tells them apart
    // later by the full name.
    if (upperName.rfind("ANY", 0) == 0) {
      out = {Type::Generic, ST_ANYTYPE, upperName};
      return true;
    }
    const StTypeSpec word = nameToTypeSpec(String(name.c_str()));
    if (isBasicType(word)) {
      out = elementary(basicTypeCode(word));
      return true;
    }
    if (word == ST_TS_STRING) {
      out = {Type::Text, ST_ANYTYPE, "STRING"};
      return true;
    }
    // Built-in function blocks come before the tables, so a block of the same name in the program
    // or a package is not reached.
    if (const BuiltinPOE* poe = findBuiltinPOE(name); poe != nullptr && poe->kind == kPOEKindFunctionBlock) {
      out = {Type::FB, ST_ANYTYPE, upperName, nullptr, {}, poe};
      return true;
    }
    return findTableType(name, out);
  }

  // ---- interfaces of function blocks and functions
  bool interfaceOfBuiltin(const BuiltinPOE& poe, std::vector<Param>& params, Type& ret) {
    for (size_t i = 0; i < poe.params.size(); ++i) {
      Param param{lower(poe.params[i].name), {}, poe.params[i].output};
      typeByName(poe.params[i].type, param.type);
      // The first entry of a built-in function describes its return value. A function block has
      // none, so its entries all become parameters.
      if (poe.kind == kPOEKindFunction && i == 0)
        ret = param.type;
      else
        params.push_back(param);
    }
    return true;
  }
  // The name must be lower case, because the return value is recognised as the member that carries
  // the callable's own name. Resolving the members' types may record a further package as used.
  bool interfaceOfTable(const StSymbTable& table, const std::string& name, std::vector<Param>& params, Type& ret) {
    std::list<StPOUMember> members;
    if (table.getPOUInterface(name, members) != 0) return false;
    for (const StPOUMember& member : members) {
      Param param{lower(member.name.chars()), {}, member.access == ST_ACCESS_WRITEONLY};
      // A member whose type is unnamed or unknown becomes ANY, which accepts the argument instead
      // of failing the call.
      if (member.typeName.empty() || !typeByName(lower(member.typeName.chars()), param.type))
        param.type = {Type::Generic, ST_ANYTYPE, "ANY"};
      if (param.name == name)
        ret = param.type;
      else
        params.push_back(param);
    }
    return true;
  }
  bool interfaceOfFB(const Type& fb, std::vector<Param>& params) {
    Type ignored;
    if (fb.builtin != nullptr) return interfaceOfBuiltin(*fb.builtin, params, ignored);
    return fb.table != nullptr && interfaceOfTable(*fb.table, lower(fb.name), params, ignored);
  }

  // ---- technology objects
  // The device's object of that name, typed by its type's interface entry.
  bool technologyObject(const std::string& name, Type& out) {
    const StSymbTable* table = m_scope.objects != nullptr ? m_scope.objects->objectType(name) : nullptr;
    // Without a table this list stays empty, and the empty list in turn keeps findEntry from being
    // called through a null pointer.
    StSymbEntryIDVect types;
    if (table != nullptr) table->getEntryIDsOfKind(types, ST_KIND_TOTYPE);
    const StSyBaseSymbEntry* typeEntry = types.empty() ? nullptr : table->findEntry(types.front());
    if (typeEntry == nullptr || typeEntry->getName() == nullptr) return false;
    out = {Type::Object, ST_ANYTYPE, upper(typeEntry->getName()->chars()), table, typeEntry->getId()};
    return true;
  }
  // A variable of the object's type.
  bool objectMember(const std::string& member, Type& out) {
    // On entry out is the object, on success it is the member. A miss leaves it unchanged, so the
    // caller can still read its kind.
    const StSymbTable& table = *out.table;
    const StSyBaseSymbEntry* typeEntry = table.findEntry(out.entry);
    const StSymbEntryID id = table.getEntryIDByName(member, typeEntry->getMembVRange(), typeEntry->getMembNRange());
    if (!isVariableKind(table.getEntryKind(id))) return false;
    out = typeOfEntry(table, id);
    return true;
  }

  // ---- operands
  bool variable(const std::string& name, Type& out) {
    // Splits at the first dot: oven.setpoint gives oven and setpoint, while a.b.c gives a and the
    // member b.c, looked up as one name. Without a dot substr takes the whole name.
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    if (!baseVariable(base, out)) {
      report(kMsgNotFound, {name});
      return false;
    }
    if (dot == std::string::npos) return true;
    std::vector<Param> params;
    const std::string member = name.substr(dot + 1);
    if (out.kind == Type::Object && objectMember(member, out)) return true;
    // An instance's inputs and outputs can both be reached through the dot, as params holds the
    // two together.
    if (out.kind == Type::FB && interfaceOfFB(out, params)) {
      for (const Param& param : params) {
        if (param.name != member) continue;
        out = param.type;
        return true;
      }
    }
    report(kMsgNotFound, {name});
    return false;
  }
  bool baseVariable(const std::string& name, Type& out) {
    // A local declaration hides the same name in the program, the packages and the device.
    if (auto it = m_locals.find(name); it != m_locals.end()) {
      out = it->second;
      return true;
    }
    if (m_scope.program != nullptr) {
      if (const StSymbEntryID id = findVariable(*m_scope.program, name); id.isValid()) {
        out = typeOfEntry(*m_scope.program, id);
        return true;
      }
    }
    for (const auto& [package, table] : m_scope.packages) {
      const StSymbEntryID id = globalEntry(*table, name);
      if (!isVariableKind(table->getEntryKind(id))) continue;
      usePackage(package);
      out = typeOfEntry(*table, id);
      return true;
    }
    // Comes last because asking for a device object can cost host calls that a declared name does
    // not need.
    return technologyObject(name, out);
  }
  // The project's scanner of values decides a literal's type.
  bool literal(const std::string& text, Type& out) {
    SyVarScannerFlexLexer scanner;
    scanner.setText(text.c_str());
    const int token = scanner.yylex();
    // Read before the second yylex, as it belongs to the token just scanned. That second call must
    // meet the end, so a literal followed by anything else is a syntax error.
    const LONG code = scanner.getTypeCode();
    if (scanner.yylex() != SY_TOK_END) {
      report(kMsgSyntax, {text});
      return false;
    }
    if (token == SY_TOK_STRING || token == SY_TOK_RAW) {
      out = {Type::Text, ST_ANYTYPE, "STRING"};
      return true;
    }
    // No range test yet: 300 suits an INT but not a BYTE, so the partner or the target decides.
    if (code == ST_ANYINT || code == ST_ANYREAL) {
      out = untyped(code);
      return true;
    }
    // Two causes meet here. Text the scanner rejects is a syntax error; a value outside the
    // elementary codes, or one of the tokens SY_TOK_DIRECT and SY_TOK_TSI, is reported as not
    // supported.
    if (code < ST_BOOL || code > ST_STRUCT_TASK_ID || token == SY_TOK_DIRECT || token == SY_TOK_TSI) {
      report(token == SY_TOK_SYNTAX || token == SY_TOK_UNKNOWN || token == SY_TOK_ERROR ? kMsgSyntax : kMsgNotSupported,
             {text});
      return false;
    }
    out = elementary(code);
    // Bit strings, integers and reals are measured here; other elementary literals stand as
    // scanned. INT#40000, typed as INT, exceeds 32767 and is reported with its text and type.
    if ((isIntegerCode(code) || isRealCode(code)) && !literalFits(text, code)) {
      report(kMsgLiteralRange, {text, out.name});
      return false;
    }
    return true;
  }
  bool operand(const Operand& op, Typed& out) {
    // The text is set even if the lookup fails, because reports need it. The type is cleared so
    // that an accumulator loaded anew does not start from its former one.
    out.text = op.text;
    out.type = Type{};
    return op.literal ? literal(op.text, out.type) : variable(op.text, out.type);
  }

  // ---- type rules
  bool assignable(const Type& target, const Typed& source) {
    const Type& s = source.type;
    // The two kinds select one rule, and a pair without a rule stays refused, for instance an INT
    // given to a function block.
    bool ok = false;
    if (target.kind == Type::Generic) {
      ok = genericAccepts(target.name, s);
    } else if (s.kind == Type::Generic) {
      ok = true;
    } else if (target.kind == Type::Elementary && s.kind == Type::Elementary) {
      ok = isAssignableCode(target.code, s.code);
    } else if (target.kind == Type::Elementary && s.kind == Type::Untyped) {
      // An untyped real needs a real target, so 1.5 for an INT is a type mismatch, whereas 40000
      // for an INT is a range error.
      const bool numeric = target.code == ST_BOOL || isIntegerCode(target.code) || isRealCode(target.code);
      if (!numeric || (s.code == ST_ANYREAL && !isRealCode(target.code))) {
        ok = false;
      } else if (!literalFits(source.text, target.code)) {
        report(kMsgLiteralRange, {source.text, target.name});
        // Returns at once so that the range message is not followed by a type mismatch for the
        // same value.
        return false;
      } else {
        ok = true;
      }
    } else if (target.kind == Type::Text) {
      ok = s.kind == Type::Text;
    } else if (target.kind == Type::User || target.kind == Type::Object) {
      ok = s.kind == target.kind && s.name == target.name;
    }
    if (!ok) report(kMsgTypeMismatch, {target.name, s.name});
    return ok;
  }
  // An untyped literal takes the type its partner gives it.
  bool adapt(Typed& literalSide, const Type& context) {
    // True also covers the cases where nothing was adapted, which the later type rules judge.
    // False means that a range message has been reported.
    if (literalSide.type.kind != Type::Untyped || context.kind != Type::Elementary) return true;
    const bool real = literalSide.type.code == ST_ANYREAL;
    // A real literal beside an INT, or a number beside a type that is neither BOOL, integer nor
    // real, stays untyped and is refused later as a mismatch.
    if (!isRealCode(context.code) && (real || (context.code != ST_BOOL && !isIntegerCode(context.code)))) return true;
    // The rules name a width for a literal that has one; an untyped one takes the context.
    LONG code = adaptLiteralType(literalSide.type.code, context.code);
    if (code == ST_ANYTYPE || code == ST_ANYINT || code == ST_ANYREAL) code = context.code;
    if (!literalFits(literalSide.text, code)) {
      report(kMsgLiteralRange, {literalSide.text, elementary(code).name});
      return false;
    }
    literalSide.type = elementary(code);
    return true;
  }
  // Takes the operands by value because adapt retypes them, while the caller's own operands must
  // keep their types. At most one side changes, since a literal needs an elementary partner.
  bool operation(Typed first, const std::string& stOperator, Typed second, Type& result) {
    if (!adapt(first, second.type) || !adapt(second, first.type)) return false;
    const Type& a = first.type;
    const Type& b = second.type;
    bool ok = true;
    // Neither side can give the other a type, so 1 with 2.5 becomes ANY_REAL and two whole numbers
    // become ANY_INT.
    if (a.kind == Type::Untyped && b.kind == Type::Untyped) {
      result = untyped(a.code == ST_ANYREAL || b.code == ST_ANYREAL ? ST_ANYREAL : ST_ANYINT);
    } else if (a.kind == Type::Elementary && b.kind == Type::Elementary) {
      const LONG common = getCommonStdType(a.code, b.code);
      // Two values of one type may be compared even where the rules name no common type. With
      // different codes or an arithmetic operator that is a mismatch.
      ok = common != ST_ANYTYPE || (isComparison(stOperator) && a.code == b.code);
      result = isComparison(stOperator) ? elementary(ST_BOOL) : elementary(common);
    } else {
      // Of the remaining pairs only text against text is accepted, and only in a comparison.
      ok = isComparison(stOperator) && a.kind == Type::Text && b.kind == Type::Text;
      result = elementary(ST_BOOL);
    }
    if (!ok) {
      report(kMsgTypeMismatch, {a.name, b.name});
      return false;
    }
    report(kMsgOperationTypes, {first.text, a.name, second.text, b.name, result.name});
    return true;
  }

  // ---- calls
  // The callee's parameters and return type (invalid for a function block or program).
  bool callee(const std::string& name, std::vector<Param>& params, Type& ret) {
    Type instance;
    // A variable takes the name first and must be a function block instance. Another variable ends
    // the search here instead of falling through to a function of that name.
    if (baseVariable(name, instance)) {
      if (instance.kind == Type::FB && interfaceOfFB(instance, params)) return true;
      report(kMsgNoPOE, {name});
      return false;
    }
    if (const BuiltinPOE* poe = findBuiltinPOE(name)) {
      if (poe->kind == kPOEKindFunction) return interfaceOfBuiltin(*poe, params, ret);
      report(kMsgNoPOE, {name});
      return false;
    }
    // Function blocks are left out, as they are called through an instance. A callable whose
    // interface cannot be read counts as a miss, and the search goes on.
    auto lookIn = [&](const StSymbTable& table) {
      const LONG kind = table.getEntryKind(globalEntry(table, name));
      return (kind == ST_KIND_FUNCTION || kind == ST_KIND_PROGRAM) && interfaceOfTable(table, name, params, ret);
    };
    if (m_scope.program != nullptr && lookIn(*m_scope.program)) return true;
    for (const auto& [package, table] : m_scope.packages) {
      if (!lookIn(*table)) continue;
      usePackage(package);
      return true;
    }
    report(kMsgNotFound, {name});
    return false;
  }
  bool argument(const std::string& poe, const Param& param, const Argument& arg, Type& genericType) {
    // Only a named argument can disagree, by => on an input or := on an output. Positional
    // arguments are matched to inputs alone.
    if (param.output != arg.output && !arg.param.empty()) {
      report(kMsgParamDirection, {poe, param.name});
      return false;
    }
    Typed value;
    if (!operand(arg.value, value)) return false;
    // For an output the value flows the other way: the parameter is the source and the caller's
    // operand the target, though the report still names the parameter first.
    if (param.output) {
      report(kMsgAssignTypes, {param.name, param.type.name, value.text, value.type.name});
      return assignable(value.type, Typed{param.type, param.name});
    }
    if (!adapt(value, param.type)) return false;
    report(kMsgAssignTypes, {param.name, param.type.name, value.text, value.type.name});
    // The first argument given to a generic parameter fixes the type, and later ones do not change
    // it.
    if (param.type.kind == Type::Generic && genericType.kind == Type::Invalid) genericType = value.type;
    return assignable(param.type, value);
  }
  bool call(const Call& c, Type& ret) {
    std::vector<Param> params;
    ret = Type{};
    if (!callee(c.callee, params, ret)) return false;
    // The entries point into params, which must not grow from here on.
    std::vector<const Param*> inputs;
    for (const Param& p : params)
      if (!p.output) inputs.push_back(&p);
    std::vector<const Param*> given;
    Type genericType;
    bool ok = true;
    size_t positional = 0;
    for (const Argument& arg : c.args) {
      const Param* param = nullptr;
      if (arg.param.empty()) {
        if (positional < inputs.size()) param = inputs[positional];
        // Counts even when no input is left, so it doubles as the one-based position in the
        // message: a third value for two inputs is reported as 3.
        ++positional;
      } else {
        auto it = std::find_if(params.begin(), params.end(), [&](const Param& p) { return p.name == arg.param; });
        if (it != params.end()) param = &*it;
      }
      if (param == nullptr) {
        report(kMsgNoSuchParam, {c.callee, arg.param.empty() ? std::to_string(positional) : arg.param});
        ok = false;
        continue;
      }
      given.push_back(param);
      // The check stands before && so that later arguments are still examined after one has
      // failed.
      ok = argument(c.callee, *param, arg, genericType) && ok;
    }
    ok = missing(c, inputs, given, positional) && ok;
    // A generic return type follows the arguments: if the first generic one was an INT, the call
    // yields INT.
    if (ret.kind == Type::Generic && genericType.kind != Type::Invalid) ret = genericType;
    if (ret.kind != Type::Invalid) report(kMsgCallType, {c.callee, ret.name});
    return ok;
  }
  // A positional call gives every input; a call with arguments gives every generic input.
  bool missing(const Call& c, const std::vector<const Param*>& inputs, const std::vector<const Param*>& given,
               size_t positional) {
    if (c.args.empty()) return true;
    for (const Param* input : inputs) {
      const bool isGiven = std::find(given.begin(), given.end(), input) != given.end();
      // One positional argument is enough to require all inputs, while named arguments alone may
      // leave out inputs of a fixed type. Only the first gap is reported.
      if (isGiven || (positional == 0 && input->type.kind != Type::Generic)) continue;
      report(kMsgMissingParam, {c.callee, input->name});
      return false;
    }
    return true;
  }

  // ---- declarations and statements
  void declare(const Declaration& decl) {
    Type type;
    if (!typeByName(decl.typeName, type)) {
      report(kMsgNotFound, {decl.typeName});
      return;
    }
    // Entered before the initial value is checked, so a bad value does not make the name unknown
    // to the statements.
    m_locals[decl.name] = type;
    if (!decl.init) return;
    Typed value;
    if (!decl.init->literal) {
      report(kMsgNotSupported, {decl.init->text});
    } else if (operand(*decl.init, value)) {
      assignable(type, value);
    }
  }
  void assign(const Statement& statement) {
    Type target;
    if (!variable(statement.target, target)) return;
    Typed source;
    if (statement.call) {
      source.text = statement.call->callee;
      if (!call(*statement.call, source.type)) return;
    } else {
      if (!operand(statement.first, source)) return;
      if (statement.second) {
        Typed second;
        Type result;
        if (!operand(*statement.second, second) || !operation(source, statement.op, second, result)) return;
        // The joined text, such as a+1, names the whole expression in the assignment report.
        source = {result, source.text + statement.op + second.text};
      }
    }
    // Runs before the report so that a bare 5 stored in an INT is shown with the type it took and
    // not as ANY_INT.
    adapt(source, target);
    report(kMsgAssignTypes, {statement.target, target.name, source.text, source.type.name});
    assignable(target, source);
  }
  void ilOperator(const Statement& statement, Typed& accumulator) {
    Typed second;
    if (accumulator.type.kind == Type::Invalid) {
      report(kMsgSyntax, {statement.op});
      return;
    }
    Type result;
    // The mnemonic is turned into its sign first, because operation recognises comparisons by
    // their signs: lt becomes <.
    if (!operand(statement.first, second) || !operation(accumulator, stOperatorOf(statement.op), second, result)) {
      accumulator.type = Type{};
      return;
    }
    accumulator.type = result;
  }
  void store(const std::string& targetName, Typed& accumulator) {
    if (accumulator.type.kind == Type::Invalid) return;
    Type target;
    if (!variable(targetName, target)) return;
    // Changes the accumulator itself: once a bare 5 has been stored in an INT, a following store
    // sees an elementary type and no longer an open literal.
    adapt(accumulator, target);
    report(kMsgValueType, {accumulator.text, accumulator.type.name});
    report(kMsgAssignTypes, {targetName, target.name, accumulator.text, accumulator.type.name});
    assignable(target, accumulator);
  }

  // The unit and the scope are only referenced and must outlive the checker; checkUnit creates and
  // runs it within one expression.
  const Unit& m_unit;
  const NameScope& m_scope;
  std::map<std::string, Type> m_locals;
  CheckOutcome m_outcome;
};

}  // namespace

// Type reports share the list with errors, so a list that is not empty is no sign of failure.
bool CheckOutcome::hasErrors() const {
  return std::any_of(messages.begin(), messages.end(), [](const Message& m) { return m.isError(); });
}

CheckOutcome checkUnit(const Unit& unit, const NameScope& scope) { return Checker(unit, scope).run(); }

// Number 6005 with the parameters INT,REAL gives "6005 type mismatch: INT,REAL". An unlisted
// number gets the word "message" in place of a description.
std::string messageText(const Message& message) {
  static const std::map<DWORD, const char*> texts = {
      {kMsgNotFound, "identifier not found"},      {kMsgNoPOE, "not a callable POE"},
      {kMsgTypeMismatch, "type mismatch"},          {kMsgLiteralRange, "literal out of range of its type"},
      {kMsgNoSuchParam, "no such parameter"},       {kMsgParamDirection, "parameter of the other direction"},
      {kMsgMissingParam, "missing parameter"},      {kMsgSyntax, "syntax error"},
      {kMsgNotSupported, "construct not supported"}, {kMsgValueType, "value type"},
      {kMsgAssignTypes, "assignment types"},        {kMsgOperationTypes, "operation types"},
      {kMsgCallType, "call type"}};
  const auto it = texts.find(message.number);
  return std::to_string(message.number) + " " + (it != texts.end() ? it->second : "message") + ": " + message.params;
}

}  // namespace testhost::stc
