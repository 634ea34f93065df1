#include "bo/bf/bf_symb_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_entry.h"
#include "base/st/stsymtab/st_typetable.h"
#include "bf_test_support.h"
#include "bo/bf/bf_const_val.h"

using bftest::BfTable;

namespace {

std::string textOf(const StConstantValPtr& value) {
  if (value == nullptr) return "null";
  std::ostringstream os;
  value->printLiteral(os);
  return os.str();
}

std::string expectedText(const char* literalText, LONG type) {
  LONG error = 0;
  CBfStdConstantVal value(String(literalText), type, error, 10, false);
  EXPECT_EQ(error, 0) << literalText;
  std::ostringstream os;
  value.printLiteral(os);
  return os.str();
}

// A symbol table with a structure whose members are a, b (a structure of three variables)
// and c, a variable s of it, and an array variable arr[1..4] of the structure:
//   Rec { a; b : Inner; c }   Inner { i; j; k }   s : Rec   arr : ARRAY[1..4] OF Rec
//   Hidden { shown; @subCmd }   h : Hidden
struct PathTable {
  PathTable() {
    recNR = t.addNameRange(g);
    innerNR = t.addNameRange(g);
    hiddenNR = t.addNameRange(g);
    rec = make("Rec", ST_KIND_USERTYPE, g, ST_DINT);
    inner = make("Inner", ST_KIND_USERTYPE, g, ST_DINT);
    hidden = make("Hidden", ST_KIND_USERTYPE, g, ST_DINT);
    a = make("a", ST_KIND_TASKVAR, recNR, ST_DINT);
    b = make("b", ST_KIND_TASKVAR, recNR, ST_DINT, inner);
    c = make("c", ST_KIND_TASKVAR, recNR, ST_DINT);
    for (const char* name : {"i", "j", "k"}) make(name, ST_KIND_TASKVAR, innerNR, ST_DINT);
    make("shown", ST_KIND_TASKVAR, hiddenNR, ST_DINT);
    make("@subCmd", ST_KIND_TASKVAR, hiddenNR, ST_DINT);
    t.findEntry(rec)->setMembNRange(recNR);
    t.findEntry(inner)->setMembNRange(innerNR);
    t.findEntry(hidden)->setMembNRange(hiddenNR);
    s = make("s", ST_KIND_TASKVAR, g, ST_DINT, rec);
    h = make("h", ST_KIND_TASKVAR, g, ST_DINT, hidden);
    const StTypeID arrType = t.types().addArrayType(StTypeID{ST_DINT}, 1, 4);
    arrRec = make("ArrRec", ST_KIND_USERTYPE, g, ST_DINT, rec);
    t.findEntry(arrRec)->setTypeID(arrType);
    arr = make("arr", ST_KIND_TASKVAR, g, ST_DINT, arrRec);
    t.findEntry(arr)->setTypeID(arrType);
  }

  StSymbEntryID make(const char* name, LONG kind, StRangeID nr, LONG type,
                     StSymbEntryID typeRef = StSymbEntryID::invalid) {
    String text(name);
    StSyBaseSymbEntry* e = nullptr;
    const StSymbEntryID id = t.createEntry(&text, g, nr, kind, e);
    t.registerEntryInRanges(id);
    e->setTypeID(StTypeID{static_cast<DWORD>(type)});
    e->setAddress(0);
    e->setTypeRef(typeRef);
    return id;
  }

  CBfSymbTable t;
  const StRangeID g = StRangeID::zero;
  StRangeID recNR, innerNR, hiddenNR;
  StSymbEntryID rec, inner, hidden, a, b, c, s, h, arrRec, arr;
};

}  // namespace

TEST(BfSymbTable, LimitTextsPerType) {
  CBfSymbTable t;
  struct Case {
    const char* name;
    LONG type;
    const char* min;
    const char* max;
  };
  const Case cases[] = {
      {"BOOL", ST_BOOL, "0", "1"},
      {"BYTE", ST_BYTE, "0", "255"},
      {"USINT", ST_USINT, "0", "255"},
      {"WORD", ST_WORD, "0", "65535"},
      {"UINT", ST_UINT, "0", "65535"},
      {"DWORD", ST_DWORD, "0", "4294967295"},
      {"UDINT", ST_UDINT, "0", "4294967295"},
      {"SINT", ST_SINT, "-128", "127"},
      {"INT", ST_INT, "-32768", "32767"},
      {"DINT", ST_DINT, "-2147483648", "2147483647"},
      // "%G": six digits, inside the types' extremes.
      {"REAL", ST_REAL, "-3.40282E+38", "3.40282E+38"},
      {"LREAL", ST_LREAL, "-1.79769E+308", "1.79769E+308"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StConstantValPtr min = t.getMin(StTypeID{static_cast<DWORD>(c.type)});
    const StConstantValPtr max = t.getMax(StTypeID{static_cast<DWORD>(c.type)});
    EXPECT_EQ(textOf(min), expectedText(c.min, c.type));
    EXPECT_EQ(textOf(max), expectedText(c.max, c.type));
    ASSERT_NE(dynamic_cast<CBfStdConstantVal*>(max.get()), nullptr);
    EXPECT_EQ(max->getStdType(), c.type);
    EXPECT_FALSE(max->isShared());
  }
  for (LONG none : {ST_TIME, ST_LINT, ST_ULINT, ST_LWORD, ST_DT}) {
    SCOPED_TRACE(none);
    EXPECT_EQ(t.getMin(StTypeID{static_cast<DWORD>(none)}), nullptr);
    EXPECT_EQ(t.getMax(StTypeID{static_cast<DWORD>(none)}), nullptr);
  }
  EXPECT_EQ(t.getMin(t.types().getStringType(10)), nullptr);  // "TID(%i) is no simple type"
  EXPECT_EQ(t.getMax(StTypeID{4711}), nullptr);

  auto values = std::make_unique<StSymbEntryIDList>();
  values->push_back(StSymbEntryID{1});
  const StTypeID enumType = t.types().addEnumType(values, ST_DINT);
  EXPECT_EQ(textOf(t.getMin(enumType)), expectedText("-2147483648", ST_DINT));
}

TEST(BfSymbTable, NamesAreFoundIgnoringCaseWithAndWithoutIndex) {
  BfTable table;
  CBfSymbTable& t = table.t;
  table.make("maxTemperature", ST_KIND_TASKVAR, table.g, table.mainNR, 9);
  const StSymbEntryID wanted = t.getEntryIDByName("maxTemperature", table.g, table.mainNR);
  // Names at and beyond the length the index looks up without allocating.
  std::vector<std::pair<std::string, StSymbEntryID>> longNames;
  for (size_t length : {63, 64, 65, 200}) {
    const std::string name = "Long" + std::string(length - 4, 'q');
    table.make(name.c_str(), ST_KIND_TASKVAR, table.g, table.mainNR, 9);
    longNames.emplace_back(name, t.getEntryIDByName(name.c_str(), table.g, table.mainNR));
  }
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "with index" : "without index");
    if (indexed) t.buildNameIndex();
    EXPECT_EQ(t.hasNameIndex(), indexed);
    const StSyBaseSymbEntry* entry = nullptr;
    EXPECT_EQ(t.findEntry("MaxTemperature", table.g, table.mainNR, &entry), wanted);
    EXPECT_EQ(entry, t.findEntry(wanted));
    EXPECT_EQ(t.findEntry("maxtemperature", table.g, table.mainNR), wanted);
    EXPECT_FALSE(t.findEntry("MaxTemperature", table.g, table.subNR).isValid());  // other ranges
    EXPECT_FALSE(t.findEntry("MaxTemp", table.g, table.mainNR).isValid());
    EXPECT_EQ(t.findVisibleEntry("MAXTEMPERATURE", table.g, table.mainNR), wanted);
    EXPECT_EQ(t.findVisibleEntry("@bfmain", table.g, table.g), table.bfMain);
    for (const auto& [name, id] : longNames) {
      SCOPED_TRACE(name.size());
      std::string upper = name;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      ASSERT_TRUE(id.isValid());
      EXPECT_EQ(t.findVisibleEntry(upper, table.g, table.mainNR), id);
      EXPECT_EQ(t.findEntry(upper, table.g, table.mainNR), id);
      upper.back() = 'Z';
      EXPECT_FALSE(t.findVisibleEntry(upper, table.g, table.mainNR).isValid());
    }
  }
  // The base alone compares case.
  EXPECT_FALSE(t.findVisibleEntry("MaxTemperature", table.g, table.mainNR, true).isValid());
}

TEST(BfSymbTable, SizesAddressesAndEntryQueries) {
  PathTable p;
  EXPECT_EQ(p.t.countEntryNodes(p.a), 1);
  EXPECT_EQ(p.t.countEntryNodes(p.b), 4);  // the structure and its three variables
  // Rec { a; b : Inner { i; j; k }; c }: c lies 1 + 1 + 4 = 6 nodes into s.
  EXPECT_EQ(p.t.countEntryNodes(p.s), 1 + 1 + 4 + 1);
  EXPECT_EQ(p.t.countEntryNodes(StSymbEntryID{9999}), INT_MAX);
  EXPECT_EQ(p.t.getEntrySize(StSymbEntryID{9999}), INT_MAX);
  EXPECT_EQ(p.t.getAddress(StSymbEntryID{9999}), INT_MAX);
  EXPECT_EQ(p.t.getTypeEntryID(p.rec), p.rec);
  EXPECT_FALSE(p.t.getTypeEntryID(StSymbEntryID{9999}).isValid());
  EXPECT_TRUE(p.t.isEntryInRange(p.a, p.g, p.recNR));
  EXPECT_FALSE(p.t.isEntryInRange(p.a, p.g, p.innerNR));
  EXPECT_EQ(p.t.setEntryType(p.c, StTypeID{ST_REAL}), 0);
  EXPECT_EQ(p.t.findEntry(p.c)->getTypeID(), StTypeID{ST_REAL});
  EXPECT_EQ(p.t.setEntryType(p.c, StTypeID{ST_ANYTYPE}), 2);
  EXPECT_EQ(p.t.setEntryType(p.c, StTypeID::invalid), 2);
  EXPECT_EQ(p.t.setEntryType(StSymbEntryID{9999}, StTypeID{ST_INT}), 2);
  // Offsets advance by each type's size.
  EXPECT_EQ(p.t.assignOffsets({p.a, p.c}, 8), 8 + 4 + 4);
  EXPECT_EQ(p.t.getAddress(p.c), 12);
  EXPECT_EQ(p.t.assignOffsets({p.a, StSymbEntryID{9999}}, 0), INT_MAX);
}

// Node counts are kept once the name index stands; a change of a symbol's type and a new
// index must show in the next count.
TEST(BfSymbTable, KeptNodeCountsFollowTypeChangesAndANewIndex) {
  PathTable p;
  const StSymbEntryID v = p.make("v", ST_KIND_TASKVAR, p.g, ST_DINT);
  const StTypeID fourInts = p.t.types().addArrayType(StTypeID{ST_DINT}, 1, 4);
  p.t.findEntry(v)->setTypeID(fourInts);
  p.t.buildNameIndex();
  EXPECT_EQ(p.t.countEntryNodes(v), 1 + 4);
  EXPECT_EQ(p.t.countEntryNodes(p.s), 1 + 1 + 4 + 1);
  ASSERT_EQ(p.t.setEntryType(v, StTypeID{ST_DINT}), 0);
  EXPECT_EQ(p.t.countEntryNodes(v), 1);
  // A table changed behind the class is complete again once its index is rebuilt.
  p.t.findEntry(v)->setTypeID(fourInts);
  p.t.buildNameIndex();
  EXPECT_EQ(p.t.countEntryNodes(v), 1 + 4);
}

// Visible entries are kept by name and ranges once the name index stands: other ranges ask
// anew, and a table changed behind the class answers its new names and nearer declarations
// once its index is rebuilt.
TEST(BfSymbTable, KeptVisibleEntriesFollowTheRangesAndANewIndex) {
  BfTable table;
  CBfSymbTable& t = table.t;
  const StSymbEntryID global = table.make("shade", ST_KIND_TASKVAR, table.g, table.g, 8);
  t.buildNameIndex();
  EXPECT_EQ(t.findVisibleEntry("x", table.g, table.mainNR), table.x);
  EXPECT_EQ(t.findVisibleEntry("x", table.g, table.mainNR), table.x);
  EXPECT_FALSE(t.findVisibleEntry("x", table.g, table.subNR).isValid());  // declared in mainNR only
  EXPECT_EQ(t.findVisibleEntry("shade", table.g, table.subNR), global);
  EXPECT_FALSE(t.findVisibleEntry("later", table.g, table.subNR).isValid());

  const StSymbEntryID nearer = table.make("shade", ST_KIND_TASKVAR, table.g, table.subNR, 9);
  const StSymbEntryID later = table.make("later", ST_KIND_TASKVAR, table.g, table.subNR, 10);
  t.buildNameIndex();
  EXPECT_EQ(t.findVisibleEntry("shade", table.g, table.subNR), nearer);
  EXPECT_EQ(t.findVisibleEntry("SHADE", table.g, table.mainNR), global);
  EXPECT_EQ(t.findVisibleEntry("later", table.g, table.subNR), later);
  EXPECT_EQ(t.findVisibleEntry("x", table.g, table.mainNR), table.x);
}

TEST(BfSymbTable, InitialValuesAreMadeOnceForSymbolsWithoutOne) {
  BfTable table;
  StConstantVal* x = table.t.getInitVal(table.x);
  ASSERT_NE(x, nullptr);
  LONG v = 0;
  EXPECT_TRUE(x->getIntValue(v));
  EXPECT_EQ(v, 7);
  StConstantVal* y = table.t.getInitVal(table.y);
  ASSERT_NE(y, nullptr);
  EXPECT_TRUE(y->isZero());
  EXPECT_EQ(table.t.getInitVal(StSymbEntryID{9999}), nullptr);  // "entry not found for SID(%i)"
  EXPECT_EQ(table.t.appendConstantVal(nullptr), StConstEntryID::invalid);
  // The symbol table's constants are the configuration's table.
  EXPECT_EQ(&table.t.bfConstants(), &table.t.constants());
}

// A member step moves the current symbol; the root stays the path's first name.
TEST(BfSymbTable, MemberStepMovesOnlyTheCurrentSymbol) {
  PathTable p;
  StASMBfOperandPtr op = p.t.createSimpleASMBfOperand("s", p.g, p.g, nullptr, nullptr, nullptr, CBfInstID());
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->getRootSID(), p.s);
  EXPECT_EQ(op->getCurrentSID(), p.s);
  EXPECT_FALSE(op->carriesValues());
  ASSERT_TRUE(p.t.traceStructASMBfOperand(op, "C"));  // members are found ignoring case
  EXPECT_EQ(op->getRootSID(), p.s);
  EXPECT_EQ(op->getCurrentSID(), p.c);
  EXPECT_STREQ(p.t.getOperandContents(*op).chars(), "s.c");
}

TEST(BfSymbTable, PathsWithIndexesAndMembers) {
  PathTable p;
  StASMBfOperandPtr op = p.t.createSimpleASMBfOperand("arr", p.g, p.g, nullptr, nullptr, nullptr, CBfInstID());
  ASSERT_NE(op, nullptr);
  ASSERT_TRUE(p.t.traceElementASMBfOperand(op, 3));
  ASSERT_TRUE(p.t.traceStructASMBfOperand(op, "b"));
  EXPECT_STREQ(p.t.getOperandContents(*op).chars(), "arr[3].b");

  // An index beyond the bounds ends the path with no operand at all.
  StASMBfOperandPtr out = p.t.createSimpleASMBfOperand("arr", p.g, p.g, nullptr, nullptr, nullptr, CBfInstID());
  EXPECT_FALSE(p.t.traceElementASMBfOperand(out, 5));
  EXPECT_EQ(out, nullptr);
  StASMBfOperandPtr missing = p.t.createSimpleASMBfOperand("s", p.g, p.g, nullptr, nullptr, nullptr, CBfInstID());
  EXPECT_FALSE(p.t.traceStructASMBfOperand(missing, "nope"));
  EXPECT_EQ(missing, nullptr);
}

// Steps of a path, "." member or "[n]" index, after its first name.
StASMBfOperandPtr traced(PathTable& p, const std::string& path) {
  const size_t first = path.find_first_of(".[");
  StASMBfOperandPtr op = p.t.createSimpleASMBfOperand(path.substr(0, first), p.g, p.g, nullptr, nullptr, nullptr,
                                                      CBfInstID());
  for (size_t k = first; op != nullptr && k < path.size();) {
    const size_t end = path.find_first_of(".[]", k + 1);
    const std::string step = path.substr(k + 1, end - k - 1);
    const bool ok = path[k] == '.' ? p.t.traceStructASMBfOperand(op, step)
                                   : p.t.traceElementASMBfOperand(op, std::stoi(step));
    if (!ok) return nullptr;
    k = path[k] == '[' ? end + 1 : end;
  }
  return op;
}

// Offsets count the nodes of the flattened value, each structure or array node before its
// members; the path text is rebuilt from that offset alone.
TEST(BfSymbTable, OffsetsCountNodesAndGiveThePathBack) {
  PathTable p;
  struct Case {
    const char* path;
    LONG fixOff;
  };
  const Case cases[] = {
      {"s", 0},         {"s.a", 1},       {"s.b", 2},
      {"s.b.j", 2 + 2}, {"s.c", 1 + 1 + 4},  // c lies behind a (1 node) and b (4 nodes)
      {"arr[1]", 1},    {"arr[3]", 1 + 2 * 7}, {"arr[3].b", 1 + 2 * 7 + 2}, {"arr[4].c", 1 + 3 * 7 + 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    StASMBfOperandPtr op = traced(p, c.path);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->getFixOff(), c.fixOff);
    EXPECT_EQ(op->getAdrOffset(), c.fixOff);
    EXPECT_STREQ(p.t.getOperandContents(*op).chars(), c.path);
  }
  EXPECT_STREQ(p.t.getOperandContents(StASMBfOperand()).chars(), "???");  // no root symbol
}

// The initial value of a path's element is taken from the root's initial value.
TEST(BfSymbTable, OperandContentsGiveTheElementsInitialValue) {
  PathTable p;
  auto dint = [](LONG v) { return std::make_unique<StStdConstantVal>(v, false, false); };
  auto inner = std::make_unique<StStructConstantVal>();
  for (LONG v : {2, 3, 4}) inner->appendElement(dint(v));
  StConstantValPtr rec = std::make_unique<StStructConstantVal>();
  auto* recValue = static_cast<StStructConstantVal*>(rec.get());
  recValue->appendElement(dint(1));
  recValue->appendElement(std::move(inner));
  recValue->appendElement(dint(5));
  p.t.findEntry(p.s)->setInitCID(p.t.constants().insert(rec));

  struct Case {
    const char* path;
    LONG value;
  };
  for (const Case& c : {Case{"s.a", 1}, Case{"s.b.j", 3}, Case{"s.b.k", 4}, Case{"s.c", 5}}) {
    SCOPED_TRACE(c.path);
    StASMBfOperandPtr op = traced(p, c.path);
    ASSERT_NE(op, nullptr);
    StConstantVal* init = nullptr;
    EXPECT_STREQ(p.t.getOperandContents(*op, init).chars(), c.path);
    ASSERT_NE(init, nullptr);
    LONG v = 0;
    EXPECT_TRUE(init->getIntValue(v));
    EXPECT_EQ(v, c.value);
  }
  StConstantVal* init = nullptr;
  StASMBfOperandPtr b = traced(p, "s.b");
  EXPECT_STREQ(p.t.getOperandContents(*b, init).chars(), "s.b");
  EXPECT_EQ(init, p.t.constants().findConstVal(p.t.getInitValCID(p.s))->getElement(1));
}

TEST(BfSymbTable, ExpandingSkipsHiddenMembers) {
  PathTable p;
  StASMBfOperandPtr op = p.t.createSimpleASMBfOperand("h", p.g, p.g, nullptr, nullptr, nullptr, CBfInstID());
  ASSERT_NE(op, nullptr);
  StASMBfOperandList list;
  ASSERT_EQ(p.t.traceASMBfOperand(*op, list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_STREQ(p.t.getOperandContents(*list.front()).chars(), "h.shown");

  StASMBfOperandPtr array = p.t.createSimpleASMBfOperand("arr", p.g, p.g, nullptr, nullptr, nullptr, CBfInstID());
  StASMBfOperandList elements;
  ASSERT_EQ(p.t.traceASMBfOperand(*array, elements), 0);
  ASSERT_EQ(elements.size(), 4u);
  EXPECT_STREQ(p.t.getOperandContents(*elements.back()).chars(), "arr[4]");

  StASMBfOperandPtr scalar = p.t.createSimpleASMBfOperand("a", p.g, p.recNR, nullptr, nullptr, nullptr, CBfInstID());
  StASMBfOperandList none;
  EXPECT_EQ(p.t.traceASMBfOperand(*scalar, none), 1);
  EXPECT_TRUE(none.empty());
}

TEST(BfOperand, ConstructionAndCopies) {
  StASMBfOperand none;
  EXPECT_EQ(none.getOperandClass(), 1);
  EXPECT_EQ(none.getStorageKind(), 3);
  EXPECT_EQ(none.getMachMode(), 13);
  EXPECT_FALSE(none.carriesValues());
  EXPECT_EQ(none.getInstID().getSID().value(), ~DWORD{0});
  EXPECT_EQ(none.getInstID().getIndex(), 0x7FFFFFFF);

  CBfStdConstantVal min;
  CBfStdConstantVal act;
  CBfStdConstantVal max;
  StASMBfOperand op(StSymbEntryID{17}, CBfInstID(StSymbEntryID{3}, 5), &min, &act, &max, true);
  EXPECT_EQ(op.getRootSID(), StSymbEntryID{17});
  EXPECT_EQ(op.getCurrentSID(), StSymbEntryID{17});
  EXPECT_TRUE(op.carriesValues());
  op.setCurrentSID(StSymbEntryID{18});
  StASMBfOperand copy(op);
  EXPECT_EQ(copy.getRootSID(), StSymbEntryID{17});
  EXPECT_EQ(copy.getCurrentSID(), StSymbEntryID{18});
  EXPECT_EQ(copy.getActVal(), &act);
  none = op;
  EXPECT_EQ(none.getInstID(), CBfInstID(StSymbEntryID{3}, 5));
  EXPECT_EQ(none.getMaxVal(), &max);
}

// A copy is the same operand, written at the same place; an assignment gives the target the
// source's datum but keeps where the target itself was written.
TEST(BfOperand, CopiesKeepAndAssignmentsLeaveTheSourcePosition) {
  PathTable p;
  StASMBfOperandPtr op = p.t.createSimpleASMBfOperand("s", p.g, p.g, nullptr, nullptr, nullptr, CBfInstID());
  ASSERT_NE(op, nullptr);
  ASSERT_TRUE(p.t.traceStructASMBfOperand(op, "c"));
  op->setSourcePos(4, 40);

  const StASMBfOperand copy(*op);
  EXPECT_EQ(copy.getSrcOrd(), 4);
  EXPECT_EQ(copy.getLn(), 40);
  EXPECT_EQ(copy.getFixOff(), 6);

  StASMBfOperand target;
  target.setSourcePos(7, 70);
  target = *op;
  EXPECT_EQ(target.getSrcOrd(), 7);
  EXPECT_EQ(target.getLn(), 70);
  EXPECT_EQ(target.getFixOff(), 6);
  EXPECT_EQ(target.getOperandType(), op->getOperandType());
  EXPECT_EQ(target.getEntryID(), p.c);
  EXPECT_EQ(target.getMachMode(), 13);
  EXPECT_STREQ(p.t.getOperandContents(target).chars(), "s.c");

  // As an operand of the symbol table: class 1, simple, no static address; clones are copies.
  const StASMOperand& base = target;
  EXPECT_EQ(base.getOperandKind(), 1);
  EXPECT_TRUE(base.isSimpleOperand());
  EXPECT_FALSE(base.hasStaticAddress());
  StASMOperandPtr clone = op->clone();
  EXPECT_EQ(clone->getSrcOrd(), 4);
  EXPECT_EQ(clone->getFixOff(), 6);
  EXPECT_EQ(StASMBfOperand().getOperandType(), StTypeID::invalid);
}

// The compiler-side and the symbol-access views share one table and its constants.
TEST(BfSymbTable, CompilerAndAccessViewsShareOneTable) {
  BfTable table;
  CpSymbTable& compiler = table.t;
  SyStSymbTable& access = table.t;
  EXPECT_FALSE(compiler.hasError());
  EXPECT_EQ(&compiler.constants(), &access.constants());
  EXPECT_EQ(&compiler.constants(), &table.t.bfConstants());
  EXPECT_EQ(compiler.findEntry(table.x), access.findEntry(table.x));
}
