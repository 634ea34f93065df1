/*
 * Pins the order of constant values over pairs of constants from five classes: elementary values,
 * structures, strings, arrays and package initialisations. Small maker functions build the values
 * and nest in one another, so a row of a case table can describe a whole structure while each run
 * of a maker yields a fresh object that the test owns. One test takes pairs within a class, the
 * other pairs across classes. Both put each pair, in both directions, through lessConstantVal,
 * compareConstantVal and follows. The three need not agree on ties, and follows may differ from
 * the other two across classes, so the tables state what follows answers.
 */
#include "base/st/stsymtab/st_constval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typeword.h"

namespace {

using Maker = std::function<StConstantValPtr()>;

// An elementary constant from its text copy form: shared flag, type code, sign word, value.
Maker elem(std::string text) {
  // The text is captured by value because the maker runs long after the argument has gone. The
  // value starts default-constructed and takes its state from read().
  return [text] {
    auto c = std::make_unique<StStdConstantVal>();
    // The copy form ends in one more number after the value, added here so that the cases can
    // leave it out.
    std::istringstream is(text + " 2147483647 ");
    c->read(is);
    // A mistyped case text shows up here with its text, instead of as a puzzling order failure
    // later.
    EXPECT_FALSE(is.fail()) << text;
    return StConstantValPtr(std::move(c));
  };
}

// The NaN goes in through the setter, not through the text form that elem reads.
Maker realNaN() {
  return [] {
    auto c = std::make_unique<StStdConstantVal>(ST_REAL, false);
    c->setRealValue(std::nanf(""));
    return StConstantValPtr(std::move(c));
  };
}

// Splits the number into sign word and magnitude, so -5 becomes "0 8 -1 5" and 0 becomes "0 8 1
// 0". The most negative LONG has no positive counterpart for std::abs and must not be passed.
Maker dintVal(LONG v) { return elem("0 8 " + std::string(v < 0 ? "-1 " : "1 ") + std::to_string(std::abs(v))); }

// Yields a null pointer, to stand as an empty element slot in a structure or as the missing
// element of an array.
Maker noElement() {
  return [] { return StConstantValPtr(); };
}

// The shared flag comes from cloning: m() makes a temporary, cloneShared(true) gives the copy that
// is returned, and the temporary dies with the statement. This way any maker can be wrapped
// without a flag parameter of its own.
Maker shared(Maker m) {
  return [m] { return m()->cloneShared(true); };
}

// The element makers run anew for each structure built, so no two structures hold the same element
// object. The list is handed over to the structure, which is unshared; wrap the maker in shared()
// for the other kind.
Maker structVal(DWORD type, std::vector<Maker> elements) {
  return [type, elements] {
    auto list = std::make_unique<StConstList>();
    for (const Maker& e : elements) list->push_back(e());
    return StConstantValPtr(std::make_unique<StStructConstantVal>(StTypeID{type}, std::move(list), false));
  };
}

// Passes a null list instead of an empty one. The cases expect it to tie with an empty list and to
// precede a structure that has elements.
Maker structWithoutList(DWORD type) {
  return [type] { return StConstantValPtr(std::make_unique<StStructConstantVal>(StTypeID{type}, nullptr, false)); };
}

// `depth` one-element structures around the leaf.
Maker nested(int depth, Maker leaf) { return depth == 0 ? leaf : structVal(40, {nested(depth - 1, leaf)}); }

// Only the pointer is captured, so chars must outlive the maker, as string literals do. The length
// goes through a BYTE, which holds at most 255. The character type is set after construction.
Maker stringVal(const char* chars, DWORD type = 30, LONG charType = 10) {
  return [chars, type, charType] {
    LONG error = 0;
    String s(chars);
    auto c = std::make_unique<StStringConstantVal>(s, StTypeID{type}, static_cast<BYTE>(s.length()), error, false);
    c->setCharType(charType);
    return StConstantValPtr(std::move(c));
  };
}

// The array holds a single element value next to its count, so a count of 3 still runs the element
// maker once.
Maker arrayVal(LONG count, Maker element) {
  return [count, element] { return StConstantValPtr(std::make_unique<StIntArrayConstantVal>(count, element(), 4, false)); };
}

// Stamps made here differ in Data1 alone; the remaining fields are zero or, for major, fixed. The
// order of two stamps therefore rests on the number passed in.
QVX_VersionStamp stampOf(DWORD data1) {
  QVX_VersionStamp s{};
  s.guid.Data1 = data1;
  s.major = 1;
  return s;
}

// A package initialisation of `count` @MEMADR values holding `address`.
Maker packageVal(DWORD type, LONG count, DWORD stampData, LONG function, DWORD address = 0) {
  // Captures by value, since the maker outlives the call that created it.
  return [=] {
    auto p = std::make_unique<StPckInitConstantVal>(StTypeID{type}, count, stampOf(stampData), function);
    // The address lets two packages of equal count differ in their array part. With addresses 1
    // and 2, the type 50 package precedes the type 49 one, because the element decides before the
    // type ID is looked at.
    p->getFirstElement()->setMemAddress(address);
    return StConstantValPtr(std::move(p));
  };
}

// Reduces a comparison result to -1, 0 or 1, so the tests depend on its sign and not on its size:
// 7 gives 1 - 0 = 1, and -3 gives 0 - 1 = -1.
int signOf(int c) { return (c > 0) - (c < 0); }

// How a constant stands against another: it precedes, follows, or neither (then `follows`
// answers true both ways, or false both ways).
enum class Rel { before, after, tiedFollowing, tied };

// rel is read from a to b: Rel::before means that a precedes b.
struct OrderCase {
  const char* name;
  Maker a;
  Maker b;
  Rel rel;
};

// The two flags hold what follows answers when asked of the lower and of the higher class,
// separately from the class order itself.
struct CrossClassCase {
  const char* name;
  Maker lowerClass;
  Maker higherClass;
  bool lowerFollows;
  bool higherFollows;
};

}  // namespace

// The order the constant table's shared-value index and the range checks rely on, pinned pair
// by pair for every class.
TEST(StConstantOrderTest, RepresentativePairsKeepTheirOrder) {
  // Many rows let a later key point the other way, so that only the earlier key can explain the
  // result. A shared 1 comes after an unshared 5, and a type 40 structure holding 9 comes before a
  // type 41 structure holding 1. Keep such opposing values when adding rows, or a swapped key
  // order would go unnoticed.
  const std::vector<OrderCase> cases{
      // Elementary: shared flag, type code, sign, value.
      {"shared after unshared", shared(dintVal(1)), dintVal(5), Rel::after},
      {"shared flag before type", dintVal(5), shared(elem("0 1 1 0")), Rel::before},
      {"lower type code first", elem("0 7 1 9"), dintVal(1), Rel::before},
      {"negative before positive", dintVal(-5), dintVal(3), Rel::before},
      {"larger negative magnitude first", dintVal(-5), dintVal(-3), Rel::before},
      {"smaller positive magnitude first", dintVal(3), dintVal(5), Rel::before},
      {"equal numbers tie", dintVal(5), dintVal(5), Rel::tied},
      {"DINT bit pattern is its number", elem("0 8 0 4294967295"), dintVal(-1), Rel::tied},
      {"DINT bit pattern before zero", elem("0 8 0 4294967295"), dintVal(0), Rel::before},
      {"sign word 0 of UDINT counts as 1", elem("0 12 0 5"), elem("0 12 1 5"), Rel::tied},
      {"UDINT by magnitude", elem("0 12 0 7"), elem("0 12 1 5"), Rel::after},
      {"ANYINT sign word 0 before 1", elem("0 31 0 5"), elem("0 31 1 1"), Rel::before},
      {"ANYINT sign word 0 after -1", elem("0 31 0 5"), elem("0 31 -1 1"), Rel::after},
      {"VOID follows VOID", elem("0 0 1"), elem("0 0 1"), Rel::tiedFollowing},
      {"ANYTYPE follows ANYTYPE", elem("0 30 1"), elem("0 30 1"), Rel::tiedFollowing},
      {"ANYTYPE sign decides", elem("0 30 -1"), elem("0 30 1"), Rel::before},
      {"types from 33 tie", elem("0 35 1"), elem("0 35 1"), Rel::tied},
      {"types from 33 by sign", elem("0 35 -1"), elem("0 35 1"), Rel::before},
      {"LWORD ties", elem("0 5 1"), elem("0 5 1"), Rel::tied},
      {"REAL by number", elem("0 14 1 -2.5"), elem("0 14 1 0.5"), Rel::before},
      {"REAL with sign word -1 descends", elem("0 14 -1 2.5"), elem("0 14 -1 0.5"), Rel::before},
      {"REAL NaN ties", realNaN(), elem("0 14 1 1"), Rel::tied},
      {"LREAL by number", elem("0 15 1 1e300"), elem("0 15 1 -1e300"), Rel::after},
      {"ANYOBJECT by TO ID", elem("0 16 1 1 2 0"), elem("0 16 1 1 3 0"), Rel::before},
      {"ANYOBJECT device first", elem("0 16 1 2 0 0"), elem("0 16 1 1 9 0"), Rel::after},
      {"ANYOBJECT word last", elem("0 16 1 1 2 5"), elem("0 16 1 1 2 4"), Rel::after},
      {"@MEMADR by address", elem("0 17 1 5"), elem("0 17 1 6"), Rel::before},
      {"TIME as signed number", elem("0 18 1 4294967295"), elem("0 18 1 1"), Rel::before},
      {"TOD equal ties", elem("0 20 1 7"), elem("0 20 1 7"), Rel::tied},
      {"DT day first", elem("0 21 1 2 0"), elem("0 21 1 1 99"), Rel::after},
      {"DT then time", elem("0 21 1 1 5"), elem("0 21 1 1 6"), Rel::before},
      // Structures: shared flag, type ID, elements in turn, then length.
      {"shared structure after unshared", shared(structVal(40, {dintVal(1)})), structVal(40, {dintVal(5)}), Rel::after},
      {"lower structure type first", structVal(40, {dintVal(9)}), structVal(41, {dintVal(1)}), Rel::before},
      {"first differing element decides", structVal(40, {dintVal(1), dintVal(2)}), structVal(40, {dintVal(1), dintVal(3)}),
       Rel::before},
      {"prefix first", structVal(40, {dintVal(1)}), structVal(40, {dintVal(1), dintVal(0)}), Rel::before},
      {"equal structures follow", structVal(40, {dintVal(1), dintVal(2)}), structVal(40, {dintVal(1), dintVal(2)}),
       Rel::tiedFollowing},
      {"no list ties with empty list", structWithoutList(40), structVal(40, {}), Rel::tiedFollowing},
      {"no list before elements", structWithoutList(40), structVal(40, {dintVal(1)}), Rel::before},
      {"null element first", structVal(40, {noElement()}), structVal(40, {dintVal(1)}), Rel::before},
      {"null elements tie", structVal(40, {noElement()}), structVal(40, {noElement()}), Rel::tiedFollowing},
      {"element class decides", structVal(40, {structVal(41, {})}), structVal(40, {dintVal(1)}), Rel::after},
      {"tied elements pass to the next", structVal(40, {realNaN(), dintVal(1)}),
       structVal(40, {elem("0 14 1 3"), dintVal(2)}), Rel::before},
      {"deep nesting differing innermost", nested(8, dintVal(1)), nested(8, dintVal(2)), Rel::before},
      {"equal deep nesting follows", nested(8, dintVal(1)), nested(8, dintVal(1)), Rel::tiedFollowing},
      {"nested tie of VOIDs follows", nested(3, elem("0 0 1")), nested(3, elem("0 0 1")), Rel::tiedFollowing},
      // STRING: shared flag, type ID, character type, text.
      {"shared string after unshared", shared(stringVal("a")), stringVal("b"), Rel::after},
      {"lower string type first", stringVal("b", 30), stringVal("a", 31), Rel::before},
      {"lower character type first", stringVal("b", 30, 10), stringVal("a", 30, 11), Rel::before},
      {"text byte-wise", stringVal("abc"), stringVal("abd"), Rel::before},
      {"shorter text first", stringVal("ab"), stringVal("abc"), Rel::before},
      {"equal texts tie", stringVal("ab"), stringVal("ab"), Rel::tied},
      // Arrays of one value: shared flag, count, element.
      {"shared array after unshared", shared(arrayVal(3, dintVal(1))), arrayVal(3, dintVal(2)), Rel::after},
      {"lower count first", arrayVal(2, dintVal(9)), arrayVal(3, dintVal(1)), Rel::before},
      {"array element decides", arrayVal(3, dintVal(1)), arrayVal(3, dintVal(2)), Rel::before},
      {"equal arrays follow", arrayVal(3, dintVal(1)), arrayVal(3, dintVal(1)), Rel::tiedFollowing},
      {"tied array elements follow", arrayVal(3, realNaN()), arrayVal(3, elem("0 14 1 1")), Rel::tiedFollowing},
      {"array element class decides", arrayVal(2, structVal(40, {})), arrayVal(2, dintVal(1)), Rel::after},
      {"no element first", arrayVal(0, noElement()), arrayVal(0, dintVal(1)), Rel::before},
      {"no elements follow", arrayVal(0, noElement()), arrayVal(0, noElement()), Rel::tiedFollowing},
      // Package initialisations: the array part unless equal, then type ID, stamp, function.
      {"unequal array parts decide", packageVal(50, 2, 7, 3), packageVal(49, 3, 7, 3), Rel::before},
      {"array element before package", packageVal(50, 2, 7, 3, 1), packageVal(49, 2, 7, 3, 2), Rel::before},
      {"lower package type first", packageVal(49, 2, 7, 9), packageVal(50, 2, 7, 1), Rel::before},
      {"lower stamp first", packageVal(50, 2, 6, 9), packageVal(50, 2, 7, 1), Rel::before},
      {"lower function index first", packageVal(50, 2, 7, 3), packageVal(50, 2, 7, 4), Rel::before},
      {"equal packages tie", packageVal(50, 2, 7, 3), packageVal(50, 2, 7, 3), Rel::tied},
      // Unset addresses are never equal, so the array part decides and ties.
      {"unequal tied arrays hide the package", packageVal(50, 2, 7, 3, ST_ADDRESS_UNASSIGNED),
       packageVal(50, 2, 7, 4, ST_ADDRESS_UNASSIGNED), Rel::tiedFollowing},
      {"shared package after unshared", shared(packageVal(50, 2, 7, 3)), packageVal(50, 2, 7, 4), Rel::after},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StConstantValPtr a = c.a();
    StConstantValPtr b = c.b();
    bool before = c.rel == Rel::before;
    bool after = c.rel == Rel::after;
    bool tiedFollowing = c.rel == Rel::tiedFollowing;
    // For both kinds of tie, neither direction is less.
    EXPECT_EQ(lessConstantVal(*a, *b), before);
    EXPECT_EQ(lessConstantVal(*b, *a), after);
    // follows splits the ties that the other two functions report alike: for tiedFollowing it is
    // true both ways, for tied it is false both ways.
    EXPECT_EQ(a->follows(b.get()), after || tiedFollowing);
    EXPECT_EQ(b->follows(a.get()), before || tiedFollowing);
    // Swapping the arguments must flip the sign. For -5 against 3 the row says before, so a to b
    // gives -1 and b to a gives 1; ties give 0 both ways.
    int expected = before ? -1 : (after ? 1 : 0);
    EXPECT_EQ(signOf(compareConstantVal(*a, *b)), expected);
    EXPECT_EQ(signOf(compareConstantVal(*b, *a)), -expected);
  }
}

// The class number orders first; follows across classes answers only what its own class can
// tell (an elementary constant still looks at the shared flags).
TEST(StConstantOrderTest, ClassNumberOrdersFirst) {
  // In the second row the shared elementary value is ordered before the structure by its class,
  // yet follows answers true, because it sees a shared value against an unshared one. The shared
  // string against an unshared array answers false, so the flag has no such effect there.
  const std::vector<CrossClassCase> cases{
      {"elementary before structure", dintVal(9), structVal(40, {}), false, false},
      {"shared elementary before structure", shared(dintVal(9)), structVal(40, {}), true, false},
      {"elementary before shared structure", dintVal(9), shared(structVal(40, {})), false, false},
      {"structure before string", structVal(40, {dintVal(1)}), stringVal("a"), false, false},
      {"string before array", shared(stringVal("a")), arrayVal(2, dintVal(1)), false, false},
      {"array before package", arrayVal(9, dintVal(1)), packageVal(1, 2, 1, 1), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StConstantValPtr low = c.lowerClass();
    StConstantValPtr high = c.higherClass();
    // The class order must hold whatever the shared flags say, so these four checks are the same
    // for each row.
    EXPECT_TRUE(lessConstantVal(*low, *high));
    EXPECT_FALSE(lessConstantVal(*high, *low));
    EXPECT_LT(compareConstantVal(*low, *high), 0);
    EXPECT_GT(compareConstantVal(*high, *low), 0);
    EXPECT_EQ(low->follows(high.get()), c.lowerFollows);
    EXPECT_EQ(high->follows(low.get()), c.higherFollows);
    // A null argument is answered with false by both sides; across the rows this reaches all five
    // classes.
    EXPECT_FALSE(low->follows(nullptr));
    EXPECT_FALSE(high->follows(nullptr));
  }
}
