/*
 * Checks the table's services around types, constants and entries: names and codes, alias
 * resolution, enumerations, default values, addresses, compound entries and type comparison.
 * Constants reach the table by two routes: storeInt and storeDint put them into the store as they
 * are, while insertConstant converts and checks them for a type first. Enumerations and subranges
 * are built from stored constants, so those have to exist beforehand. Failures mostly show as a
 * number, false or an invalid ID, but asking for an address that was not assigned throws.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_operand_const.h"
#include "base/st/stsymtab/st_operand_direct.h"
#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_symbtable.h"

namespace {

constexpr StTypeID kServicesInt{ST_INT};
constexpr StTypeID kServicesDint{ST_DINT};
constexpr StTypeID kReal{ST_REAL};
constexpr StTypeID kTime{ST_TIME};

StConstantValPtr intLiteral(LONG value) { return std::make_unique<StStdConstantVal>(value, true, false); }

class ServicesTable : public ::testing::Test {
 protected:
  // Creates the entry in the global ranges and registers it there, so that lookups by name such as
  // the one for RED can find it. Returns null if the table gives no valid ID.
  StSyBaseSymbEntry* make(const char* name, LONG kind, StTypeID type = StTypeID::invalid) {
    String text(name);
    StSyBaseSymbEntry* e = nullptr;
    const StSymbEntryID id = t.createEntry(&text, g, g, kind, e);
    if (!id.isValid()) return nullptr;
    t.registerEntryInRanges(id);
    e->setTypeID(type);
    return e;
  }

  // Goes straight to the constant store, without the conversion and range checks of
  // insertConstant, so the constant stays a DINT whatever it is used for later.
  StConstEntryID storeDint(LONG value) {
    StConstantValPtr c = std::make_unique<StStdConstantVal>(value, false, true);
    return t.constants().insert(c);
  }

  // Subranges over INT need bounds stored as INT, so the type is fixed first and the value set
  // afterwards. The move into a base pointer is needed because insert takes that pointer by
  // reference.
  StConstEntryID storeInt(LONG value) {
    auto c = std::make_unique<StStdConstantVal>(ST_INT, true);
    c->setIntValue(value);
    StConstantValPtr owned = std::move(c);
    return t.constants().insert(owned);
  }

  // An enumeration of value entries named as given, valued 10, 20, ...
  StTypeID makeEnum(std::initializer_list<const char*> names, std::initializer_list<LONG> values) {
    // Names and values pair up by position, and the value iterator advances once per name, so
    // values must not be the shorter list. A value entry is a constant whose initial value holds
    // the number; the enumeration itself keeps just the entry IDs, in this order.
    auto ids = std::make_unique<StSymbEntryIDList>();
    auto value = values.begin();
    for (const char* name : names) {
      StSyBaseSymbEntry* e = make(name, ST_KIND_CONST, kServicesDint);
      e->setInitCID(storeDint(*value++));
      ids->push_back(e->getId());
    }
    return t.types().addEnumType(ids, ST_DINT);
  }

  StSymbTable t;
  const StRangeID g = StRangeID::zero;
};

// A table whose status reports a damaged section while its parts exist.
class DamagedTable : public StSymbTable {
 public:
  void damage() { setStatus(STATUS_BAD_VERSION); }
};

}  // namespace

TEST_F(ServicesTable, TypeNames) {
  const StTypeID string20 = t.getStringTypeOfLength(20);
  const StTypeID string80 = t.getStringTypeOfLength(80);
  const StTypeID array = t.types().addArrayType(kServicesInt, 1, 3);
  // Both entries declare the same array type. This one is made first to get the lower ID, which
  // the last check of the test confirms.
  StSyBaseSymbEntry* declared = make("T_Axes", ST_KIND_USERTYPE, array);
  StSyBaseSymbEntry* anonymous = make("$$", ST_KIND_USERTYPE, array);
  StTypeIDList members{kServicesInt, kReal};
  const StTypeID undeclared = t.types().addStructType(members, 4, 8);
  const StTypeID enumType = makeEnum({"RED"}, {1});
  struct Case {
    StTypeID type;
    StSymbEntryID declaring;
    const char* name;
  };
  // A string type shows its length except at 80, where the plain name STRING is used. The
  // structure has a type but no declaring entry and gets an empty name, while an enumeration
  // without one is called ENUM.
  const std::array<Case, 8> cases{{
      {kServicesDint, StSymbEntryID::invalid, "DINT"},
      {StTypeID{ST_BOOL}, StSymbEntryID::invalid, "BOOL"},
      {string80, StSymbEntryID::invalid, "STRING"},
      {string20, StSymbEntryID::invalid, "STRING[20]"},
      {array, StSymbEntryID::invalid, "T_Axes"},  // the first declaring entry in ID order
      {array, anonymous->getId(), "$$"},          // a given declaring entry wins
      {undeclared, StSymbEntryID::invalid, ""},
      {enumType, StSymbEntryID::invalid, "ENUM"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(t.getTypeName(c.type, c.declaring).chars(), c.name);
  }
  EXPECT_LT(declared->getId(), anonymous->getId());
}

TEST_F(ServicesTable, TypeCodesValueClassesAndStringLengths) {
  // A specification of one concrete type gives its code. A group such as ST_ANYINT or
  // ST_TS_ANYSTRUCT gives the value of the invalid ID.
  EXPECT_EQ(t.getTypeCode(ST_TS_ELEMENTARY | ST_INT), ST_INT);
  EXPECT_EQ(t.getTypeCode(ST_TS_STRING), ST_SPECIAL_STRING);
  EXPECT_EQ(t.getTypeCode(ST_TS_ANYSTRUCT), static_cast<LONG>(StTypeID::invalid.value()));
  EXPECT_EQ(t.getTypeCode(ST_TS_ELEMENTARY | ST_ANYINT), static_cast<LONG>(StTypeID::invalid.value()));
  EXPECT_EQ(t.getElementaryTypeID(StTypeID{45}), StTypeID{30});
  EXPECT_EQ(t.getElementaryTypeID(kReal), kReal);

  StTypeIDList members{kServicesInt};
  const StTypeID structure = t.types().addStructType(members, 2, 2);
  const StTypeID enumType = makeEnum({"A"}, {0});
  // makeEnum passed ST_DINT, yet this table-wide base type decides the value class, also for an
  // enumeration added earlier.
  t.setEnumBaseType(ST_UINT);
  EXPECT_EQ(t.getValClass(enumType), ST_VC_UINT);
  EXPECT_EQ(t.getValClass(structure), ST_VC_STRUCT);
  // An unknown ID falls into the structure class, while the invalid ID and VOID have no class.
  // ST_VC_STRUCT is therefore no proof that a type exists.
  EXPECT_EQ(t.getValClass(StTypeID{999}), ST_VC_STRUCT);
  EXPECT_EQ(t.getValClass(StTypeID::invalid), ST_VC_NONE);
  EXPECT_EQ(t.getValClass(StTypeID{ST_VOID}), ST_VC_NONE);
  EXPECT_EQ(t.getValClass(t.getStringTypeOfLength(12)), ST_VC_STRING);
  EXPECT_EQ(t.getValClass(kReal), ST_VC_REAL);

  EXPECT_EQ(t.getStringLength(t.getStringTypeOfLength(12)), 12);
  // The general string type answers with the maximum length, and -1 marks a type that is no
  // string.
  EXPECT_EQ(t.getStringLength(StTypeID{StSyTypeTable::kStringTypeID}), StSyTypeTable::kMaxStringLength);
  EXPECT_EQ(t.getStringLength(structure), -1);
  EXPECT_EQ(t.getStdTypeCode(structure), ST_ANYTYPE);
  EXPECT_EQ(t.getStdTypeCode(kTime), ST_TIME);
}

TEST_F(ServicesTable, FunctionTypesThroughArraysAndTheirAlignment) {
  StTypeIDList members{kServicesInt};
  StTypeIDList args;
  StSyFuncTypeNode::Layout layout{4, 2, 4, 2};
  const StTypeID func = t.types().addFuncType(members, args, layout, false, StSymbEntryID::invalid);
  StTypeIDList wide{kServicesInt};
  StTypeIDList noArgs;
  // The alignment has a floor of 8: the first layout holds no number above 4 and still gives 8,
  // while this one gives its 16. A type that is no function gives 0.
  StSyFuncTypeNode::Layout wideLayout{16, 4, 16, 4};
  const StTypeID wideFunc = t.types().addFuncType(wide, noArgs, wideLayout, false, StSymbEntryID::invalid);
  // Two array levels surround the function type, so looking at the outer element type alone would
  // miss it.
  const StTypeID nested = t.types().addArrayType(t.types().addArrayType(func, 0, 1), 0, 2);
  EXPECT_EQ(t.getFuncTypeAlignment(func), 8u);
  EXPECT_EQ(t.getFuncTypeAlignment(wideFunc), 16u);
  EXPECT_EQ(t.getFuncTypeAlignment(kServicesInt), 0u);
  EXPECT_TRUE(t.isFunctionTypeThroughArrays(nested));
  EXPECT_FALSE(t.isFunctionTypeThroughArrays(t.types().addArrayType(kServicesInt, 0, 1)));
}

TEST_F(ServicesTable, ResolveTypeRefFollowsAliasesToTOTypes) {
  StSyBaseSymbEntry* toType = make("Axis", ST_KIND_TOTYPE);
  // The aliases have a plain INT type, so it is their type references that lead to the TO type,
  // here over two steps.
  StSyBaseSymbEntry* alias = make("MyAxis", ST_KIND_USERTYPE, kServicesInt);
  StSyBaseSymbEntry* aliasOfAlias = make("OurAxis", ST_KIND_USERTYPE, kServicesInt);
  alias->setTypeRef(toType->getId());
  aliasOfAlias->setTypeRef(alias->getId());
  EXPECT_EQ(t.resolveTypeRef(aliasOfAlias->getId()), toType->getId());

  // Arrays and structures stop the walk; so do self references, cycles and missing entries.
  StSyBaseSymbEntry* arrayType = make("Axes", ST_KIND_USERTYPE, t.types().addArrayType(kServicesInt, 0, 1));
  // The reference names the same TO type as the alias above, so it is the array type that stops
  // the walk.
  arrayType->setTypeRef(toType->getId());
  EXPECT_EQ(t.resolveTypeRef(arrayType->getId()), arrayType->getId());
  StSyBaseSymbEntry* self = make("Self", ST_KIND_USERTYPE, kServicesInt);
  self->setTypeRef(self->getId());
  EXPECT_EQ(t.resolveTypeRef(self->getId()), self->getId());
  StSyBaseSymbEntry* a = make("CycleA", ST_KIND_USERTYPE, kServicesInt);
  StSyBaseSymbEntry* b = make("CycleB", ST_KIND_USERTYPE, kServicesInt);
  a->setTypeRef(b->getId());
  b->setTypeRef(a->getId());
  // What comes back is the starting ID and not the place where the walk ended, so a caller gets an
  // ID it can't resolve unchanged.
  EXPECT_EQ(t.resolveTypeRef(a->getId()), a->getId());
  StSyBaseSymbEntry* dangling = make("Dangling", ST_KIND_USERTYPE, kServicesInt);
  dangling->setTypeRef(StSymbEntryID{0xBEEF});
  EXPECT_EQ(t.resolveTypeRef(dangling->getId()), dangling->getId());
}

TEST_F(ServicesTable, EnumerationHelpers) {
  const StTypeID colours = makeEnum({"RED", "GREEN", "BLUE"}, {10, 20, 30});
  std::list<String> names;
  ASSERT_TRUE(t.getEnumValueNames(colours, names));
  ASSERT_EQ(names.size(), 3u);
  EXPECT_STREQ(names.back().chars(), "BLUE");

  LONG value = 0;
  EXPECT_TRUE(t.getEnumValueByName(colours, "GREEN", value));
  EXPECT_EQ(value, 20);
  // Names are matched with their case. A type that is no enumeration has no values to find, even
  // if the name exists elsewhere.
  EXPECT_FALSE(t.getEnumValueByName(colours, "green", value));
  EXPECT_FALSE(t.getEnumValueByName(kServicesInt, "GREEN", value));

  std::map<LONG, String> map;
  ASSERT_TRUE(t.getEnumValueMap(colours, map));
  EXPECT_STREQ(map.at(30).chars(), "BLUE");

  // A map holds one name per value, so ONE and UNO can't both be kept for 1 and the call reports
  // false.
  const StTypeID twins = makeEnum({"ONE", "UNO"}, {1, 1});
  std::map<LONG, String> twinMap;
  EXPECT_FALSE(t.getEnumValueMap(twins, twinMap));

  std::list<String> none;
  EXPECT_FALSE(t.getEnumValueNames(kServicesDint, none));
  std::unique_ptr<StSymbEntryIDList> empty = std::make_unique<StSymbEntryIDList>();
  // An enumeration without values succeeds and adds no name, unlike DINT above, which is no
  // enumeration.
  EXPECT_TRUE(t.getEnumValueNames(t.types().addEnumType(empty, ST_DINT), none));
  EXPECT_TRUE(none.empty());
}

// The membership test answers as the map of the enumeration would, also for a table whose map
// stops early at a repeated value.
TEST_F(ServicesTable, EnumerationMembershipAnswersAsTheMap) {
  struct Case {
    const char* name;
    StTypeID type;
    std::vector<LONG> probes;
  };
  const std::array<Case, 4> cases{{
      {"plain", makeEnum({"RED", "GREEN", "BLUE"}, {10, 20, 30}), {10, 20, 30, 0, 25, -10}},
      {"repeated value ends the map", makeEnum({"ONE", "UNO", "TWO"}, {1, 1, 2}), {1, 2, 3}},
      {"no enumeration", kServicesDint, {0, 1}},
      {"no values", [this] {
         std::unique_ptr<StSymbEntryIDList> empty = std::make_unique<StSymbEntryIDList>();
         return t.types().addEnumType(empty, ST_DINT);
       }(),
       {0}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<LONG, String> map;
    (void)t.getEnumValueMap(c.type, map);  // a map that stops early still holds its values
    for (LONG probe : c.probes) EXPECT_EQ(t.hasEnumValue(c.type, probe), map.count(probe) != 0) << probe;
  }
  // The loop compares two answers with each other and would not notice if both changed together,
  // so this value is checked by itself.
  EXPECT_FALSE(t.hasEnumValue(cases[1].type, 2));  // behind the repeated value
}

TEST_F(ServicesTable, InsertConstantResults) {
  const StTypeID small = t.types().addSubrangeType(kServicesInt, storeInt(1), storeInt(10));
  const StTypeID string10 = t.getStringTypeOfLength(10);
  struct Case {
    const char* what;
    StTypeID type;
    // A function and not a value, since insertion uses the constant up and each case builds its
    // own when it runs. The lambdas capture nothing, which lets them convert to this pointer type.
    StConstantValPtr (*make)();
    LONG error;
    bool cid;
  };
  // Error 4 still stores the constant and is thus a warning, while 2 and 3 store nothing. 40000
  // exceeds the INT maximum 32767, and 11 the subrange's upper bound 10. 16777216 is 2^24, the
  // point from which a single-precision REAL no longer tells neighbouring integers apart.
  const std::array<Case, 8> cases{{
      {"fits", kServicesInt, [] { return intLiteral(300); }, 0, true},
      {"converted with loss", kReal, [] { return intLiteral(16777216); }, 4, true},
      {"string for INT", kServicesInt,
       [] {
         LONG e = 0;
         return StConstantValPtr(std::make_unique<StStringConstantVal>("x", StTypeID::invalid, 1, e, false));
       },
       2, false},
      {"literal for TIME", kTime, [] { return intLiteral(5); }, 2, false},
      {"out of INT", kServicesInt, [] { return intLiteral(40000); }, 2, false},
      {"outside subrange", small, [] { return intLiteral(11); }, 2, false},
      {"INT for STRING", string10, [] { return intLiteral(1); }, 3, false},
      {"no constant", kServicesInt, [] { return StConstantValPtr(); }, 3, false},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StConstantValPtr value = c.make();
    // -1 is none of the expected results, so a call that leaves the error unset is noticed.
    LONG error = -1;
    const StConstEntryID cid = t.insertConstant(c.type, value, error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(cid.isValid(), c.cid);
    // The table takes the constant over whether it is stored or refused, so the caller must not
    // use it after the call.
    EXPECT_EQ(value, nullptr);
  }
  // The literal itself is usable; an ID that names no type in the table gives the same 3 as a
  // missing constant.
  StConstantValPtr missingType = intLiteral(1);
  LONG error = -1;
  EXPECT_FALSE(t.insertConstant(StTypeID{999}, missingType, error).isValid());
  EXPECT_EQ(error, 3);

  DamagedTable damaged;
  damaged.damage();
  // A literal that fits INT is refused with 1, because the status of the table is bad.
  StConstantValPtr value = intLiteral(1);
  EXPECT_FALSE(damaged.insertConstant(kServicesInt, value, error).isValid());
  EXPECT_EQ(error, 1);
}

TEST_F(ServicesTable, InsertedConstantsAreConvertedAndShared) {
  // These are two separate objects of equal value, so the equal ID below shows that the store
  // keeps one constant for both. Changing a stored constant, for example its address, therefore
  // affects everyone who holds its ID.
  StConstantValPtr first = intLiteral(7);
  StConstantValPtr second = intLiteral(7);
  LONG error = -1;
  const StConstEntryID cid = t.insertConstant(kServicesInt, first, error);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(t.insertConstant(kServicesInt, second, error), cid);
  EXPECT_EQ(t.getConstant(cid)->getStdType(), ST_INT);

  const StTypeID small = t.types().addSubrangeType(kServicesInt, storeInt(1), storeInt(10));
  StConstantValPtr inside = intLiteral(10);
  EXPECT_TRUE(t.insertConstant(small, inside, error).isValid());
  EXPECT_EQ(error, 0);
  // cid holds 7 as INT, which lies within 1 to 10. The DINT 5 lies there too but fails on its
  // type, so a value has to be converted before this question makes sense.
  EXPECT_TRUE(t.isConstantInSubrange(small, cid));
  EXPECT_FALSE(t.isConstantInSubrange(small, storeDint(5)));  // DINT is not the base type
  EXPECT_FALSE(t.isConstantInSubrange(small, StConstEntryID::invalid));
}

TEST_F(ServicesTable, StringsTooLongForTheirTypeKeepTheirLength) {
  LONG ignored = 0;
  StConstantValPtr text = std::make_unique<StStringConstantVal>("too long", StTypeID::invalid, 8, ignored, false);
  LONG error = -1;
  const StConstEntryID cid = t.insertConstant(t.getStringTypeOfLength(4), text, error);
  // The eight characters are neither cut to four nor refused: the constant is stored under
  // STRING[8] with error 0. A caller that depends on the limit has to compare the two types
  // itself.
  ASSERT_EQ(error, 0);
  EXPECT_EQ(t.getConstant(cid)->getTypeID(), t.getStringTypeOfLength(8));
}

TEST_F(ServicesTable, EnumerationElementsMustNameAValue) {
  const StTypeID colours = makeEnum({"RED"}, {1});
  StSyBaseSymbEntry* other = make("OTHER", ST_KIND_CONST, kServicesDint);
  // An enumeration element names its value by entry ID and leaves the constant ID invalid.
  StConstantElem red(StConstEntryID::invalid, t.getEntryIDByName("RED", g, g));
  StConstantElem stranger(StConstEntryID::invalid, other->getId());
  EXPECT_EQ(t.insertConstantElem(&red, colours), 0);
  // OTHER is a DINT constant entry just like RED, but it is not in the enumeration's list, so
  // membership decides and not the type.
  EXPECT_EQ(t.insertConstantElem(&stranger, colours), 2);
  EXPECT_EQ(t.insertConstantElem(nullptr, colours), 1);
  StConstantElem counted(intLiteral(1));
  // One value now stands for three elements. The check refuses that with 1 until the table allows
  // repeat counts, and then accepts the same element unchanged.
  counted.setCount(3);
  EXPECT_EQ(t.checkConstantForType(&counted, kServicesInt, false), 1);
  t.setRepeatCountConstants(true);
  EXPECT_EQ(t.checkConstantForType(&counted, kServicesInt, false), 0);
}

TEST_F(ServicesTable, DefaultConstantsPerType) {
  const StTypeID colours = makeEnum({"RED", "GREEN"}, {3, 4});
  const StTypeID small = t.types().addSubrangeType(kServicesInt, storeInt(1), storeInt(10));
  const StTypeID array = t.types().addArrayType(kServicesInt, 1, 3);
  StTypeIDList members{kReal, t.getStringTypeOfLength(6), array};
  const StTypeID structure = t.types().addStructType(members, 4, 18);
  struct Case {
    StTypeID type;
    LONG constClass;
    LONG stdType;
    LONG elements;
  };
  // Enumerations and subranges come out as constants of their base type. Arrays and structures
  // become composites with one part per element or direct member: 3 for the bounds 1 to 3, and 3
  // for REAL, string and array, the nested array counting as one.
  const std::array<Case, 6> cases{{
      {kReal, ST_CONST_STD, ST_REAL, 1},
      {colours, ST_CONST_STD, ST_DINT, 1},
      {small, ST_CONST_STD, ST_INT, 1},
      {t.getStringTypeOfLength(6), ST_CONST_STRING, 30, 1},
      {array, ST_CONST_STRUCT, 30, 3},
      {structure, ST_CONST_STRUCT, 30, 3},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type.value());
    StConstantValPtr value = t.createConstantOfType(c.type);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getClass(), c.constClass);
    EXPECT_EQ(value->getStdType(), c.stdType);
    auto [first, last] = value->getElementRange();
    // Elements are counted for composites alone; the 1 in the other cases is not compared.
    if (c.constClass == ST_CONST_STRUCT) {
      EXPECT_EQ(last - first, c.elements);
    }
  }
  LONG first = 0;
  ASSERT_TRUE(t.createConstantOfType(colours)->getIntValue(first));
  // The default of an enumeration is its first value, 3, and not zero, which no name here stands
  // for.
  EXPECT_EQ(first, 3);
  EXPECT_EQ(t.createConstantOfType(t.getStringTypeOfLength(6))->getStringLength(), 6);
  StConstantValPtr ints = t.createConstantOfType(array);
  auto [begin, end] = ints->getElementRange();
  for (auto it = begin; it != end; ++it) EXPECT_EQ((*it)->getStdType(), ST_INT);

  std::unique_ptr<StSymbEntryIDList> empty = std::make_unique<StSymbEntryIDList>();
  // Without a first value there is nothing to use as default, so the result is null and callers
  // have to expect that.
  EXPECT_EQ(t.createConstantOfType(t.types().addEnumType(empty, ST_DINT)), nullptr);
  EXPECT_EQ(t.createConstantOfType(StTypeID{999}), nullptr);

  StConstantValPtr laidOut = t.newConstantOfType(array, false);
  ASSERT_NE(laidOut, nullptr);
  EXPECT_EQ(laidOut->getAddress(), 0);
  // The layout gives elements addresses relative to the start of the array: element 2, counted
  // from 0, lies behind two INTs of 2 bytes, at 4.
  EXPECT_EQ(laidOut->getElement(2)->getAddress(), 4);
}

TEST_F(ServicesTable, Addresses) {
  const StConstEntryID cid = storeDint(1);
  // An unknown ID is answered with INT_MAX, but a constant that exists without an address throws.
  // Addresses therefore have to be assigned before they are asked for.
  EXPECT_EQ(t.getConstAddress(StConstEntryID{999}), INT_MAX);
  EXPECT_THROW(t.getConstAddress(cid), StMemException);
  t.getConstant(cid)->setAddress(0x12345678);
  // The low 24 bits survive and 0xFB goes on top: 0x12345678 loses its 0x12 and becomes
  // 0xFB345678.
  EXPECT_EQ(static_cast<DWORD>(t.getConstAddress(cid)), 0xFB345678u);

  StSyBaseSymbEntry* unit = make("Unit", ST_KIND_UNIT);
  unit->setAddress(0x42);
  EXPECT_EQ(t.getEntryAddress(unit->getId()), 0x42);
  EXPECT_EQ(t.getEntryAddress(StSymbEntryID{0xBEEF}), INT_MAX);
  StSyBaseSymbEntry* var = make("Var", ST_KIND_GLOBVAR, kServicesInt);
  // A variable follows the same rule as a constant: it exists but has no address yet, so this is
  // an exception and not INT_MAX.
  EXPECT_THROW(t.getEntryAddress(var->getId()), StMemException);
}

TEST_F(ServicesTable, ArrayTypeNamesAndLayoutQueries) {
  StTypeIDList members{kServicesDint, kServicesInt};
  const StTypeID structure = t.types().addStructType(members, 4, 6);
  make("T_Pair", ST_KIND_USERTYPE, structure);
  StTypeIDList anonMembers{kServicesInt};
  const StTypeID anonymous = t.types().addStructType(anonMembers, 2, 2);
  struct Case {
    StTypeID element;
    const char* name;
  };
  // The name is put together from the bounds and the element's type name. The last structure is
  // declared by no entry and has no name, so its array can't be named either.
  const std::array<Case, 4> cases{{
      {kServicesInt, "ARRAY [-1..2] OF INT"},
      {t.getStringTypeOfLength(80), "ARRAY [-1..2] OF STRING"},
      {structure, "ARRAY [-1..2] OF T_Pair"},
      {anonymous, nullptr},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element.value());
    // The type ID in the name keeps the entries of the four cases apart in the shared ranges.
    const std::string entryName = "A" + std::to_string(c.element.value());
    StSyBaseSymbEntry* e = make(entryName.c_str(), ST_KIND_USERTYPE, t.types().addArrayType(c.element, -1, 2));
    ASSERT_NE(e, nullptr);
    String name;
    EXPECT_EQ(t.getArrayTypeName(e->getId(), name), c.name != nullptr);
    if (c.name != nullptr) {
      EXPECT_STREQ(name.chars(), c.name);
    }
  }
  // The structure's size of 6 is rounded up to a multiple of its alignment 4, which is the
  // distance between two such elements in an array.
  EXPECT_EQ(t.getAlignedTypeSize(structure), 8);
  LONG lower = 0, upper = 0;
  const StTypeID array = t.types().addArrayType(kServicesInt, 3, 5);
  ASSERT_TRUE(t.getArrayBounds(array, lower, upper));
  EXPECT_EQ(lower, 3);
  EXPECT_EQ(upper, 5);
  EXPECT_FALSE(t.getArrayBounds(kServicesInt, lower, upper));
}

TEST_F(ServicesTable, SetEntryTypeTakesTheReferencedInitialValueUnlessTheEntryKeepsItsOwn) {
  StSyBaseSymbEntry* type = make("T_Speed", ST_KIND_USERTYPE, kServicesInt);
  type->setInitCID(storeInt(5));
  struct Case {
    LONG access;
    bool takesValue;
  };
  // The access code decides. With local access the variable takes over the 5 of T_Speed; with
  // read-only or read-write access it does not, although type and reference are set in all three
  // cases.
  const std::array<Case, 3> cases{{{ST_ACCESS_LOCAL, true}, {ST_ACCESS_READONLY, false}, {ST_ACCESS_READWRITE, false}}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.access);
    const std::string name = "v" + std::to_string(n++);
    StSyBaseSymbEntry* var = make(name.c_str(), ST_KIND_GLOBVAR);
    var->setAccess(c.access);
    EXPECT_EQ(t.setEntryType(var->getId(), kServicesInt, type->getId()), 0);
    EXPECT_EQ(var->getTypeID(), kServicesInt);
    EXPECT_EQ(var->getTypeRef(), type->getId());
    EXPECT_EQ(var->getInitCID() == type->getInitCID(), c.takesValue);
  }
  StSyBaseSymbEntry* var = make("w", ST_KIND_GLOBVAR);
  // An unknown type, an unknown type reference and an unknown entry all give 2, so the number does
  // not tell which of them was missing.
  EXPECT_EQ(t.setEntryType(var->getId(), StTypeID{999}, StSymbEntryID::invalid), 2);
  EXPECT_EQ(t.setEntryType(var->getId(), kServicesInt, StSymbEntryID{0xBEEF}), 2);
  EXPECT_EQ(t.setEntryType(StSymbEntryID{0xBEEF}, kServicesInt, StSymbEntryID::invalid), 2);
}

TEST_F(ServicesTable, ArrayTypeEntriesAreMadeAndFoundAgain) {
  // The element's entry carries an initial value and a member name range, and the array entry made
  // from it is expected to pick up both.
  StSyBaseSymbEntry* elem = make("T_Pair", ST_KIND_USERTYPE, kServicesDint);
  elem->setInitCID(storeDint(9));
  elem->setMembNRange(StRangeID{4});
  const StRangeID inner = t.addValidityRange(g);
  // A null name yields the anonymous name $$. The last argument exports the entry, and 77 is
  // stored as unit reference although the test makes no such unit.
  const StSymbEntryID outer = t.addArrayTypeEntry(nullptr, g, g, kServicesDint, elem->getId(), 1, 3, StSymbEntryID{77}, true);
  ASSERT_TRUE(outer.isValid());
  const StSyBaseSymbEntry* e = t.findEntry(outer);
  EXPECT_EQ(e->getKind(), ST_KIND_USERTYPE);
  EXPECT_EQ(*e->getName(), String("$$"));
  EXPECT_EQ(e->getScope(), ST_SCOPE_EXPORT);
  EXPECT_EQ(e->getUnitRef(), StSymbEntryID{77});
  EXPECT_EQ(e->getTypeRef(), elem->getId());
  EXPECT_EQ(e->getMembNRange(), StRangeID{4});
  LONG lower = 0;
  LONG upper = 0;
  ASSERT_TRUE(t.getArrayBounds(e->getTypeID(), lower, upper));
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 3);
  // The element's initial value, once per element.
  const StConstantVal* init = t.getConstant(e->getInitCID());
  ASSERT_NE(init, nullptr);
  ASSERT_EQ(init->getElementCount(), 3);
  LONG v = 0;
  ASSERT_TRUE(init->getElement(2)->getIntValue(v));
  EXPECT_EQ(v, 9);

  StTypeID found;
  // The search starts in the inner range and goes outwards, so it reaches the entry declared in
  // the enclosing range.
  EXPECT_EQ(t.findArrayTypeEntry(inner, g, kServicesDint, elem->getId(), 1, 3, found), outer);
  EXPECT_EQ(found, e->getTypeID());
  // An inner declaration of the same array wins from inside.
  const StSymbEntryID innerEntry =
      t.addArrayTypeEntry(nullptr, inner, g, kServicesDint, elem->getId(), 1, 3, StSymbEntryID::invalid, false);
  EXPECT_EQ(t.findArrayTypeEntry(inner, g, kServicesDint, elem->getId(), 1, 3, found), innerEntry);
  EXPECT_EQ(t.findArrayTypeEntry(g, g, kServicesDint, elem->getId(), 1, 3, found), outer);
  // Both bounds, the element type and the element's reference have to agree. Bounds 0 to 2 cover
  // three elements just as 1 to 3 do and still do not match.
  EXPECT_FALSE(t.findArrayTypeEntry(g, g, kServicesDint, elem->getId(), 1, 4, found).isValid());
  EXPECT_FALSE(t.findArrayTypeEntry(g, g, kServicesDint, elem->getId(), 0, 2, found).isValid());
  EXPECT_FALSE(t.findArrayTypeEntry(g, g, kServicesInt, elem->getId(), 1, 3, found).isValid());
  EXPECT_FALSE(t.findArrayTypeEntry(g, g, kServicesDint, StSymbEntryID::invalid, 1, 3, found).isValid());

  t.setRepeatCountConstants(true);
  // With repeat counts allowed, the 100 elements from 0 to 99 share one stored initial element
  // instead of having one apiece.
  const StSymbEntryID counted = t.addArrayTypeEntry(nullptr, g, g, kServicesDint, elem->getId(), 0, 99, {}, false);
  EXPECT_EQ(t.getConstant(t.findEntry(counted)->getInitCID())->getElementCount(), 1);
  EXPECT_FALSE(t.addArrayTypeEntry(nullptr, g, g, StTypeID{999}, {}, 0, 1, {}, false).isValid());
}

TEST_F(ServicesTable, TOTypeSystemInterfaceAndDirectVariableEntries) {
  String toName("AxisType");
  const StSymbEntryID toType =
      t.addTOTypeEntry(&toName, g, g, 0x40, StRangeID{2}, StRangeID{3}, StSymbEntryID{5}, StSymbEntryID{6});
  ASSERT_TRUE(toType.isValid());
  const StSyBaseSymbEntry* to = t.findEntry(toType);
  EXPECT_EQ(to->getKind(), ST_KIND_TOTYPE);
  EXPECT_EQ(to->getAddress(), 0x40);
  EXPECT_EQ(to->getMembVRange(), StRangeID{2});
  EXPECT_EQ(to->getMembNRange(), StRangeID{3});
  EXPECT_EQ(to->getBaseTOTypeRef(), StSymbEntryID{5});
  EXPECT_EQ(to->getUnitRef(), StSymbEntryID{6});

  String svName("speed");
  // No ranges are passed, because the variable takes them from the member ranges of its TO type, 2
  // and 3. The second argument must therefore name a TO type, and the variable's own ID is turned
  // down further below.
  const StSymbEntryID sv = t.addSysVarEntry(&svName, toType, 0x00070000, ST_ACCESS_READONLY, kServicesDint, {});
  ASSERT_TRUE(sv.isValid());
  const StSyBaseSymbEntry* s = t.findEntry(sv);
  EXPECT_EQ(s->getKind(), ST_KIND_SYSVAR);
  EXPECT_EQ(s->getVR(), StRangeID{2});
  EXPECT_EQ(s->getNR(), StRangeID{3});
  EXPECT_EQ(s->getTOTypeRef(), toType);
  EXPECT_EQ(s->getAccess(), ST_ACCESS_READONLY);
  EXPECT_EQ(s->getAddress(), 0x00070000);
  EXPECT_FALSE(t.addSysVarEntry(&svName, sv, 0, ST_ACCESS_READONLY, kServicesDint, {}).isValid());  // not a TO type

  String ivName("iv");
  const StSymbEntryID iv = t.addInterfaceVarEntry(&ivName, g, g, kServicesInt, {}, ST_ACCESS_READWRITE, 0x12);
  ASSERT_TRUE(iv.isValid());
  EXPECT_EQ(t.getEntryKind(iv), ST_KIND_INTFVAR);
  EXPECT_EQ(t.findEntry(iv)->getAddress(), 0x12);
  EXPECT_EQ(t.findEntry(iv)->getAccess(), ST_ACCESS_READWRITE);

  StASMOperandPtr word;
  ASSERT_EQ(t.createDirectOperand("QW4", word), 0);
  String dvName("Valve");
  // The operand supplies the address, and its width must match the type: QW4 covers 2 bytes, which
  // suits INT but not DINT. A temporary operand is refused even with a suitable type, as it is not
  // a direct address.
  const StSymbEntryID dv = t.addDirectVarEntry(&dvName, g, g, *word, kServicesInt, StSymbEntryID{8}, ST_SCOPE_EXPORT);
  ASSERT_TRUE(dv.isValid());
  EXPECT_EQ(static_cast<DWORD>(t.findEntry(dv)->getAddress()), 0xF6000004u);
  EXPECT_EQ(t.findEntry(dv)->getUnitRef(), StSymbEntryID{8});
  EXPECT_EQ(t.findEntry(dv)->getScope(), ST_SCOPE_EXPORT);
  EXPECT_EQ(t.getEntryTypeID(dv), kServicesInt);
  String wrong("Wrong");
  EXPECT_FALSE(t.addDirectVarEntry(&wrong, g, g, *word, kServicesDint, {}, ST_SCOPE_EXPORT).isValid());  // 4 bytes
  const StASMTempOperand notDirect(StSymbEntryID::invalid, kServicesInt, ST_VC_INT, 0);
  EXPECT_FALSE(t.addDirectVarEntry(&wrong, g, g, notDirect, kServicesInt, {}, ST_SCOPE_EXPORT).isValid());
}

TEST_F(ServicesTable, NumberedSystemVariablesTakeTheirNumberAsID) {
  String toName("AxisType");
  const StSymbEntryID toType = t.addTOTypeEntry(&toName, g, g, 0, g, g, {}, {});
  // In this mode the upper half of the address becomes the entry's ID: 0x00230000 shifted right by
  // 16 bits is 0x23.
  t.setAddressMode(true, false);
  String first("first");
  EXPECT_EQ(t.addSysVarEntry(&first, toType, 0x00230000, ST_ACCESS_READONLY, kServicesInt, {}), StSymbEntryID{0x23});

  // Flags above 15 without an active mode give no number: only the mode bits stay.
  StSymbTable plain;
  const StSymbEntryID plainTO = plain.addTOTypeEntry(&toName, g, g, 0, g, g, {}, {});
  plain.setFlags(0x1000);
  String second("second");
  const StSymbEntryID counted = plain.addSysVarEntry(&second, plainTO, 0x00230000, ST_ACCESS_READONLY, kServicesInt, {});
  EXPECT_TRUE(counted.isValid());
  EXPECT_NE(counted, StSymbEntryID{0x23});
  EXPECT_EQ(plain.getFlags(), 0u);
}

TEST_F(ServicesTable, SameBaseTypesAndSameEntryTypes) {
  String baseName("Base");
  const StSymbEntryID base = t.addTOTypeEntry(&baseName, g, g, 0, g, g, {}, {});
  String derivedName("Derived");
  const StSymbEntryID derived = t.addTOTypeEntry(&derivedName, g, g, 0, g, g, base, {});
  StSyBaseSymbEntry* alias = make("T_Alias", ST_KIND_USERTYPE, kServicesInt);
  alias->setTypeRef(derived);
  // The comparison has a direction. An alias leads to the derived type and that leads to its base,
  // but a base does not count as one of its derived types, so swapping the arguments changes the
  // answer.
  EXPECT_TRUE(t.isSameBaseType(alias->getId(), derived));
  EXPECT_TRUE(t.isSameBaseType(derived, base));
  EXPECT_FALSE(t.isSameBaseType(base, derived));

  // Entries of two tables: same kind, type entries of the same name, elementary types alike.
  StSyBaseSymbEntry* speed = make("T_Speed", ST_KIND_USERTYPE, kServicesInt);
  StSyBaseSymbEntry* a = make("a", ST_KIND_GLOBVAR, kServicesInt);
  a->setTypeRef(speed->getId());
  StSymbTable other;
  // Works like make for the second table but leaves out the registration, as the entries are
  // reached by ID here and not looked up by name.
  const auto add = [&](const char* name, LONG kind, StTypeID type, StSymbEntryID typeRef) {
    String n(name);
    StSyBaseSymbEntry* e = nullptr;
    other.createEntry(&n, g, g, kind, e);
    e->setTypeID(type);
    e->setTypeRef(typeRef);
    return e;
  };
  StSyBaseSymbEntry* otherSpeed = add("T_Speed", ST_KIND_USERTYPE, kServicesInt, {});
  StSyBaseSymbEntry* b = add("b", ST_KIND_GLOBVAR, kServicesInt, otherSpeed->getId());
  // The two type entries match by their name T_Speed, because an ID has no meaning outside its own
  // table. The next cases change one thing each: the kind, the elementary type and the name of the
  // type entry.
  EXPECT_TRUE(t.isSameEntryType(a->getId(), other, b->getId()));
  EXPECT_FALSE(t.isSameEntryType(a->getId(), other, add("c", ST_KIND_TASKVAR, kServicesInt, otherSpeed->getId())->getId()));
  EXPECT_FALSE(t.isSameEntryType(a->getId(), other, add("d", ST_KIND_GLOBVAR, kServicesDint, otherSpeed->getId())->getId()));
  StSyBaseSymbEntry* rate = add("T_Rate", ST_KIND_USERTYPE, kServicesInt, {});
  EXPECT_FALSE(t.isSameEntryType(a->getId(), other, add("e", ST_KIND_GLOBVAR, kServicesInt, rate->getId())->getId()));
  // Structured types never compare alike.
  StTypeIDList members{kServicesInt, kServicesDint};
  StSyBaseSymbEntry* pair = make("T_Pair", ST_KIND_USERTYPE, t.types().addStructType(members, 4, 8));
  StSyBaseSymbEntry* p = make("p", ST_KIND_GLOBVAR, pair->getTypeID());
  p->setTypeRef(pair->getId());
  // Even an entry compared with itself gives false, so for structured types false is no proof of a
  // difference.
  EXPECT_FALSE(t.isSameEntryType(p->getId(), t, p->getId()));
}

TEST_F(ServicesTable, OperandStringLengths) {
  LONG length = -1;
  // A temporary has no text of its own, so the length comes from its type.
  const StASMTempOperand text(StSymbEntryID::invalid, t.getStringTypeOfLength(12), ST_VC_STRING, 0);
  ASSERT_TRUE(t.getOperandStringLength(&text, length));
  EXPECT_EQ(length, 12);
  LONG error = 0;
  auto literal = std::make_unique<StConstantElem>(
      std::make_unique<StStringConstantVal>("abc", StTypeID::invalid, 3, error, false));
  // The type allows 80 characters, but for a constant the length of its own text counts, which is
  // 3.
  const StASMConstOperand constant(std::move(literal), t.getStringTypeOfLength(80), ST_VC_STRING);
  ASSERT_TRUE(t.getOperandStringLength(&constant, length));
  EXPECT_EQ(length, 3);
  const StASMTempOperand number(StSymbEntryID::invalid, kServicesInt, ST_VC_INT, 0);
  // length still holds 3 from the constant, so the 0 afterwards shows that a failed call resets
  // it.
  EXPECT_FALSE(t.getOperandStringLength(&number, length));
  EXPECT_EQ(length, 0);
  EXPECT_FALSE(t.getOperandStringLength(nullptr, length));
}

TEST_F(ServicesTable, EntryTypesThroughTheHook) {
  struct Hook : StSyAddrTranslateHook {
    // Replaces the type of global variables and hands other entries their own type back, so the
    // test can tell a replaced answer from a plain one.
    StTypeID getEntryTypeID(const StSyBaseSymbEntry& entry) const override {
      return entry.getKind() == ST_KIND_GLOBVAR ? kReal : entry.getTypeID();
    }
  } hook;
  StSyBaseSymbEntry* var = make("v", ST_KIND_GLOBVAR, kServicesInt);
  StSyBaseSymbEntry* local = make("l", ST_KIND_TASKVAR, kServicesDint);
  EXPECT_EQ(t.getEntryTypeID(var->getId()), kServicesInt);
  t.setAddrTranslateHook(&hook);
  // The hook gets the entry as const, so INT stays stored in it and just the table's answer
  // changes. Code that reads the type from the entry itself does not see REAL.
  EXPECT_EQ(t.getEntryTypeID(var->getId()), kReal);
  EXPECT_EQ(t.getEntryTypeID(local->getId()), kServicesDint);
  // The hook takes an entry by reference, so an unknown ID has to be answered before the hook is
  // asked.
  EXPECT_EQ(t.getEntryTypeID(StSymbEntryID{999}), StTypeID::invalid);
  StASMOperandPtr op;
  ASSERT_EQ(t.createOperand(var->getId(), op, false), 0);
  EXPECT_EQ(op->getOperandType(), kReal);  // operands take the hook's type
}
