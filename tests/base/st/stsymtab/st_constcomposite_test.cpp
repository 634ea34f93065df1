/*
 * Checks the composite constants, that is structures, integer arrays, strings and package
 * initialisers: how they count and own elements, write themselves out and read back, compare, dump
 * and assign. The helpers at the top build constants as unique pointers, and ownership passes
 * inward, so a finished structure owns its elements and a test keeps raw pointers just to check
 * identity. The round-trip test sends one nested sample through the binary and text section
 * encodings and then through the stream form. Damaged input is given as hand-written text, where
 * the fields follow each other in reading order.
 */
#include "base/st/stsymtab/st_constcomposite.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/fs/fs_data.h"
#include "base/fs/fs_mem.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typeword.h"
#include "platform/com_ptr.h"
#include "st_test_util.h"

namespace {

// The three-argument constructor takes a value, whereas the two-argument one used elsewhere here
// takes a type code. Dropping an argument would therefore turn the number into a type.
StConstantValPtr dint(LONG v, bool shared = false) { return std::make_unique<StStdConstantVal>(v, false, shared); }

// One value object stands for the whole run: intArray(5, 4) holds a single INT 4 with count 5 and
// stride 2, not five objects.
StConstantValPtr intArray(LONG count, LONG v) {
  auto value = std::make_unique<StStdConstantVal>(ST_INT, false);
  value->setIntValue(v);
  return std::make_unique<StIntArrayConstantVal>(count, std::move(value), 2, false);
}

// Takes the vector by value and moves each pointer out of it, so the structure ends up as sole
// owner. A caller that wants to look at an element later must take its raw pointer first.
std::unique_ptr<StStructConstantVal> structOf(DWORD type, std::vector<StConstantValPtr> elements,
                                              bool shared = false) {
  auto list = std::make_unique<StConstList>();
  for (auto& e : elements) list->push_back(std::move(e));
  return std::make_unique<StStructConstantVal>(StTypeID{type}, std::move(list), shared);
}

// Separate parameters are used because the elements of a braced initializer list are const and
// unique pointers could not be moved out of it. Null arguments are skipped, so a null in the
// middle closes up and leaves no gap.
std::vector<StConstantValPtr> items(StConstantValPtr a, StConstantValPtr b = nullptr, StConstantValPtr c = nullptr) {
  std::vector<StConstantValPtr> v;
  for (auto* p : {&a, &b, &c}) {
    if (*p != nullptr) v.push_back(std::move(*p));
  }
  return v;
}

QVX_VersionStamp stamp(DWORD data1, WORD major, WORD minor) {
  // Value initialisation zeroes the GUID fields that are not set below, so two stamps made from
  // the same arguments have equal contents.
  QVX_VersionStamp s{};
  s.guid.Data1 = data1;
  s.major = major;
  s.minor = minor;
  return s;
}

// A structure holding one of each composite class, nested.
std::unique_ptr<StStructConstantVal> sampleNested() {
  LONG error = 0;
  auto text = std::make_unique<StStringConstantVal>("abc", StTypeID{30}, BYTE{3}, error, false);
  auto inner = structOf(41, items(std::make_unique<StPckInitConstantVal>(StTypeID{50}, 2, stamp(7, 1, 2), 3),
                                  intArray(3, -7)));
  // The outer structure is made shared and given address 12, values that differ from the helpers'
  // defaults, so losing either one on the way through a file can show up.
  auto outer = structOf(40, items(dint(5), std::move(text), std::move(inner)), true);
  outer->setAddress(12);
  return outer;
}

// With binary false this yields the text encoding. The mode has to be set before the write, and
// the flush has to come before the bytes are collected.
std::string writeBinary(const StConstantVal& c, bool binary) {
  FsSecClMem s;
  s.setBinary(binary);
  c.write(s);
  EXPECT_EQ(s.getError(), FS_SEC_OK);
  s.flush();
  return sttest::bytesOf(s);
}

}  // namespace

// --- flattened element counts ---

TEST(StCompositeConstTest, FlattenedCountCountsArrayElementsOfOneLevel) {
  auto third = dint(9);
  StConstantVal* thirdPtr = third.get();
  // The list has three entries but counts 1 + 5 + 1 = 7 elements. Index 0 is the DINT, 1 to 5 fall
  // in the array and 6 is the last DINT.
  auto s = structOf(40, items(dint(1), intArray(5, 4), std::move(third)));
  EXPECT_EQ(s->getFlatCount(), 7);
  EXPECT_EQ(s->getElementCount(), 7);
  // getElementRange gives the list entries without flattening, so entry 1 is the array itself.
  // getElement(1) on the structure goes a step further and returns the value inside it.
  const StConstantVal* arrayValue = s->getElementRange().first[1]->getFirstElement();
  for (int i : {1, 3, 5}) EXPECT_EQ(s->getElement(i), arrayValue) << i;
  EXPECT_EQ(s->getElement(6), thirdPtr);
  EXPECT_EQ(s->getElement(7), nullptr);
  EXPECT_EQ(s->getElement(-1), nullptr);

  // An outer structure counts only its own arrays: the inner one is one element.
  auto outer = structOf(41, items(std::move(s), intArray(2, 0)));
  EXPECT_EQ(outer->getElementCount(), 3);
}

TEST(StCompositeConstTest, ArraysOfOneElementKeepTheListSize) {
  auto s = structOf(40, items(intArray(1, 4), dint(2)));
  // A flat count of 0 means that no array has more than one element. The element count then falls
  // back to the list size, and getElement returns the array object instead of its value.
  EXPECT_EQ(s->getFlatCount(), 0);
  EXPECT_EQ(s->getElementCount(), 2);
  EXPECT_EQ(s->getElement(0)->getClass(), ST_CONST_INTARRAY);
  // A null list is a legal state and behaves like an empty structure: no elements, no first
  // element, and zero.
  StStructConstantVal noList(StTypeID{40}, nullptr, false);
  EXPECT_EQ(noList.getElementCount(), 0);
  EXPECT_EQ(noList.getFirstElement(), nullptr);
  EXPECT_TRUE(noList.isZero());
}

TEST(StCompositeConstTest, WrapInArrayWrapsOnlyCountsAboveOne) {
  StConstantValPtr value = dint(3, true);
  StConstantVal* raw = value.get();
  // The pointer is passed by reference and emptied even when nothing is wrapped, so the caller
  // must go on with the result. For count 1 that result is the very same object.
  StConstantValPtr same = wrapInArray(value, 1, 4);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(same.get(), raw);

  StConstantValPtr wrapped = wrapInArray(same, 6, 4);
  EXPECT_EQ(same, nullptr);
  ASSERT_EQ(wrapped->getClass(), ST_CONST_INTARRAY);
  EXPECT_EQ(wrapped->getElementCount(), 6);
  EXPECT_EQ(wrapped->getFirstElement(), raw);
  // The value was created shared, and the array around it has to report shared as well.
  EXPECT_TRUE(wrapped->isShared());

  StConstantValPtr none;
  // A null value gives null back whatever the count, so no array without a value is created here.
  EXPECT_EQ(wrapInArray(none, 5, 4), nullptr);
}

// --- string and array details ---

TEST(StCompositeConstTest, SetStringTakesAtMost254Characters) {
  StStringConstantVal s;
  ASSERT_TRUE(s.setString("old"));
  // A refused text must leave the old content and length untouched. 255 characters are one too
  // many, while 254 are accepted below.
  EXPECT_FALSE(s.setString(String(std::string(255, 'x').c_str())));
  String text;
  BYTE length = 0;
  s.getString(text, length);
  EXPECT_EQ(text, "old");
  EXPECT_EQ(length, 3);
  EXPECT_TRUE(s.setString(String(std::string(254, 'y').c_str())));
  EXPECT_EQ(s.getStringLength(), 254);
}

TEST(StCompositeConstTest, ArrayWithoutValueHasNoCountAndNoImage) {
  StIntArrayConstantVal a(5, nullptr, 2, false);
  EXPECT_EQ(a.getElementCount(), 0);
  FsSecData data;
  // The result 2 marks a constant that has nothing to write, an array without a value or a
  // structure without a list. A successful write returns 0, as the string image test expects.
  EXPECT_EQ(a.writeToImage(data, 0), 2);
  StStructConstantVal noList(StTypeID{40}, nullptr, false);
  EXPECT_EQ(noList.writeToImage(data, 0), 2);
}

TEST(StCompositeConstTest, StringImageIsHeaderTwiceThenSignedCharacters) {
  CComPtr<IStream> stream;
  EXPECT_EQ(FsStream::create(&stream.p), S_OK);
  std::unique_ptr<FsSecData> data(static_cast<FsSecData*>(FsSecData::create()));
  // The section needs its stream and its binary mode before the string writes any records into it.
  data->attach(stream.p, 1);
  data->setBinary(true);
  LONG error = 0;
  StStringConstantVal s("A\xE9", StTypeID{30}, BYTE{2}, error, false);
  s.setAddress(4);
  // The base 100 is added to the string's own address 4, so the first record lands at 104.
  ASSERT_EQ(s.writeToImage(*data, 100), 0);
  std::vector<FsSecDataValue> records;
  LONG total = 0;
  ASSERT_EQ(data->readAll(records, total), 0);
  ASSERT_EQ(records.size(), 4u);
  // Each row is type, address and value. The length 2 fills both header bytes at 104 and 105, and
  // the characters start at 106. The character 0xE9 is 233 unsigned, which as a signed byte is 233
  // - 256 = -23.
  const std::array<std::array<LONG, 3>, 4> expected{{
      {ST_VC_USINT, 104, 2}, {ST_VC_USINT, 105, 2}, {ST_VC_SINT, 106, 'A'}, {ST_VC_SINT, 107, -23}}};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<LONG>(records[i].type), expected[i][0]);
    EXPECT_EQ(records[i].address, expected[i][1]);
    EXPECT_EQ(static_cast<signed char>(records[i].value[0]), expected[i][2]);
  }
}

// --- persistent forms ---

TEST(StCompositeConstTest, NestedConstantReadsBackInBothEncodingsAndTheTextForm) {
  auto original = sampleNested();
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    std::string bytes = writeBinary(*original, binary);
    // The bytes must be opened in the same mode they were written in, since the flag is handed
    // over separately.
    auto s = sttest::sectionOf(bytes, binary);
    StStructConstantVal copy;
    copy.read(*s);
    ASSERT_EQ(s->getError(), FS_SEC_OK);
    EXPECT_TRUE(equalConstantVal(*original, copy));
    EXPECT_EQ(copy.getAddress(), 12);
    // Writing the copy again and comparing bytes also covers fields that are not checked by name
    // here.
    EXPECT_EQ(writeBinary(copy, binary), bytes);
  }
  // The stream form is a separate path from the section's text encoding, with its own read and
  // write overloads, so it gets its own round trip.
  std::ostringstream os;
  original->write(os);
  std::istringstream is(os.str());
  StStructConstantVal copy;
  copy.read(is);
  ASSERT_FALSE(is.fail());
  EXPECT_TRUE(equalConstantVal(*original, copy));
  std::ostringstream again;
  copy.write(again);
  EXPECT_EQ(again.str(), os.str());
}

TEST(StCompositeConstTest, UnknownElementClassStopsWithBadDataAndKeepsEarlierElements) {
  // shared 0, type 40, count 3, element 0: DINT 5 at an unassigned place, element 1: class 7,
  // then a place that must not be read.
  std::string bytes = "0 40 3 0 0 8 1 5  2147483647 7 99 ";
  auto s = sttest::sectionOf(bytes, false);
  StStructConstantVal c;
  // Address 1 serves as a marker: if reading went on after the bad class, the trailing 99 could
  // replace it.
  c.setAddress(1);
  c.read(*s);
  EXPECT_EQ(s->getError(), FS_SEC_BAD_DATA);
  // The count in the input says 3, but one element was complete before the failure, so the
  // structure must report what it really holds.
  EXPECT_EQ(c.getElementCount(), 1);
  EXPECT_EQ(c.getAddress(), 1);

  // The same for the element of an array.
  auto a = sttest::sectionOf("0 3 2 9 ", false);
  StIntArrayConstantVal array;
  array.read(*a);
  EXPECT_EQ(a->getError(), FS_SEC_BAD_DATA);
  // With its element class unknown the array ends up without a value, and an array without a value
  // counts 0 elements whatever count was read.
  EXPECT_EQ(array.getElementCount(), 0);
  EXPECT_EQ(array.getFirstElement(), nullptr);
}

TEST(StCompositeConstTest, NestingBeyondTheLimitIsBadData) {
  std::string bytes;
  // Each round opens one more structure: shared 0, type 40, one element, and class 1 for that
  // element, which is again a structure. Because the loop includes the limit, the text has one
  // level more than kMaxConstNesting.
  for (int i = 0; i <= kMaxConstNesting; ++i) bytes += "0 40 1 1 ";
  auto s = sttest::sectionOf(bytes, false);
  StStructConstantVal c;
  c.read(*s);
  EXPECT_EQ(s->getError(), FS_SEC_BAD_DATA);
}

TEST(StCompositeConstTest, PackageValueFormWritesSeventeenForThePackageFields) {
  StPckInitConstantVal p(StTypeID{50}, 2, stamp(7, 1, 2), 3);
  FsSecClMem s;
  s.setBinary(true);
  p.writeValue(s);
  s.flush();
  auto in = sttest::sectionOf(sttest::bytesOf(s), true);
  StPckInitConstantVal back;
  back.readValue(*in);
  // The value form does not keep the type: the constant was built with type 50 and comes back with
  // 17. The element count 2 survives.
  EXPECT_EQ(back.getTypeID(), StTypeID{17});
  EXPECT_EQ(back.getElementCount(), 2);
}

// --- equality and order ---

TEST(StCompositeConstTest, EqualStructuresFollowEachOtherAndAreEquivalent) {
  auto a = structOf(40, items(dint(1), dint(2)));
  auto b = structOf(40, items(dint(1), dint(2)));
  EXPECT_TRUE(a->isEqual(b.get()));
  // follows holds in both directions for equal constants, so it is not a strict order and would
  // break std::sort or std::map as a comparator. lessConstantVal is the strict one.
  EXPECT_TRUE(a->follows(b.get()));
  EXPECT_TRUE(b->follows(a.get()));
  EXPECT_FALSE(lessConstantVal(*a, *b));
  EXPECT_FALSE(lessConstantVal(*b, *a));
}

// Irreflexive, asymmetric, transitive, and incomparability transitive over a mixed set.
TEST(StCompositeConstTest, OrderingIsAStrictWeakOrdering) {
  // The checks after the loops address entries by position, so new entries belong at the end. The
  // mix includes equal pairs, prefixes, empty constants and different classes, where an ordering
  // is most likely to contradict itself.
  std::vector<StConstantValPtr> all;
  all.push_back(std::make_unique<StStdConstantVal>(ST_VOID, false));
  all.push_back(std::make_unique<StStdConstantVal>(ST_VOID, false));
  all.push_back(std::make_unique<StStdConstantVal>(ST_ANYTYPE, false));
  all.push_back(std::make_unique<StStdConstantVal>(ST_ANYTYPE, true));
  all.push_back(dint(1));
  all.push_back(dint(-1));
  all.push_back(structOf(40, items(dint(1))));
  all.push_back(structOf(40, items(dint(1), dint(2))));
  all.push_back(structOf(40, items(dint(1), dint(3))));
  all.push_back(structOf(40, items(std::make_unique<StStdConstantVal>(ST_VOID, false))));
  all.push_back(structOf(40, items(std::make_unique<StStdConstantVal>(ST_VOID, false))));
  all.push_back(std::make_unique<StStructConstantVal>(StTypeID{40}, nullptr, false));
  all.push_back(std::make_unique<StStructConstantVal>());
  all.push_back(intArray(3, 1));
  all.push_back(intArray(3, 2));
  all.push_back(std::make_unique<StIntArrayConstantVal>());
  all.push_back(std::make_unique<StPckInitConstantVal>(StTypeID{50}, 2, stamp(7, 1, 2), 3));
  all.push_back(std::make_unique<StPckInitConstantVal>(StTypeID{50}, 2, stamp(7, 1, 2), 4));
  all.push_back(std::make_unique<StPckInitConstantVal>(StTypeID{50}, 2, stamp(6, 1, 2), 4));
  auto less = [](const StConstantValPtr& a, const StConstantValPtr& b) { return lessConstantVal(*a, *b); };
  auto equiv = [&](const StConstantValPtr& a, const StConstantValPtr& b) { return !less(a, b) && !less(b, a); };
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_FALSE(less(all[i], all[i])) << i;
    for (size_t j = 0; j < all.size(); ++j) {
      EXPECT_FALSE(less(all[i], all[j]) && less(all[j], all[i])) << i << " " << j;
      for (size_t k = 0; k < all.size(); ++k) {
        bool lessChain = less(all[i], all[j]) && less(all[j], all[k]);
        EXPECT_TRUE(!lessChain || less(all[i], all[k])) << i << " " << j << " " << k;
        bool equivChain = equiv(all[i], all[j]) && equiv(all[j], all[k]);
        // Without transitive equivalence, sorted containers could merge or lose constants even if
        // the less-than chains above hold.
        EXPECT_TRUE(!equivChain || equiv(all[i], all[k])) << i << " " << j << " " << k;
      }
    }
  }
  EXPECT_TRUE(equiv(all[0], all[1]));   // two VOIDs
  EXPECT_TRUE(less(all[6], all[7]));    // a prefix comes first
  EXPECT_TRUE(less(all[11], all[6]));   // no list counts as an empty one
  EXPECT_TRUE(equiv(all[9], all[10]));  // structures of VOIDs
}

// --- dumps ---

TEST(StCompositeConstTest, DumpsNameEachClassAndNest) {
  LONG error = 0;
  StStringConstantVal text("ab", StTypeID{30}, BYTE{2}, error, false);
  std::ostringstream os;
  text.dump(os);
  EXPECT_EQ(os.str(), "  StringConst: tid 30 HeadSpec: 10  l: 2  Adr: 7fffffff Seg: fb000000\n   'ab'");

  auto s = structOf(40, items(intArray(2, 1)));
  std::ostringstream ss;
  s->dump(ss);
  // The array is indented below its structure and its value below the array. The value is printed
  // once although the array has 2 elements.
  EXPECT_EQ(ss.str(),
            " ( StructConst: tid 40   Adr: 7fffffff Seg: fb000000\n"
            "      ( IntArrayConst: elems 2  esize 2  Adr: 7fffffff Seg: fb000000\n"
            "     (7 1)     Adr: 7fffffff Seg: fb000000))");
}

// --- assign ---

TEST(StCompositeConstTest, AssignCopiesMatchingShapesAndRefusesOthers) {
  auto target = structOf(40, items(dint(0), dint(0)));
  EXPECT_EQ(target->assign(nullptr), ST_ASSIGN_OTHER_CLASS);
  EXPECT_EQ(target->assign(dint(1).get()), ST_ASSIGN_OTHER_CLASS);
  EXPECT_EQ(target->assign(structOf(41, items(dint(1), dint(2))).get()), ST_ASSIGN_OTHER_TYPE);
  // The source is a temporary that dies at the end of this statement. Reading 2 from the target
  // afterwards shows that the value was copied into the target's own element.
  EXPECT_EQ(target->assign(structOf(40, items(dint(1), dint(2))).get()), ST_ASSIGN_OK);
  LONG v = 0;
  ASSERT_TRUE(target->getElement(1)->getIntValue(v));
  EXPECT_EQ(v, 2);
  // A longer source fills what fits and reports the mismatch.
  EXPECT_EQ(target->assign(structOf(40, items(dint(3), dint(4), dint(5))).get()), ST_ASSIGN_OTHER_TYPE);
  ASSERT_TRUE(target->getElement(0)->getIntValue(v));
  EXPECT_EQ(v, 3);

  StIntArrayConstantVal array(2, dint(0), 4, false);
  // Count and stride are both taken from the source, so 2 elements with stride 4 become 5 with
  // stride 2. A source without a value is refused further down.
  EXPECT_EQ(array.assign(intArray(5, 1).get()), ST_ASSIGN_OK);
  EXPECT_EQ(array.getElementCount(), 5);
  EXPECT_EQ(array.getStride(), 2);
  EXPECT_EQ(array.assign(std::make_unique<StIntArrayConstantVal>().get()), ST_ASSIGN_OTHER_CLASS);

  StPckInitConstantVal package(StTypeID{50}, 2, stamp(1, 0, 0), 1);
  // A package of another type is reported as another class, unlike a structure of another type,
  // which gives ST_ASSIGN_OTHER_TYPE above.
  EXPECT_EQ(package.assign(std::make_unique<StPckInitConstantVal>(StTypeID{51}, 3, stamp(2, 0, 0), 2).get()),
            ST_ASSIGN_OTHER_CLASS);
  EXPECT_EQ(package.assign(std::make_unique<StPckInitConstantVal>(StTypeID{50}, 3, stamp(2, 0, 0), 2).get()),
            ST_ASSIGN_OK);
  QVX_VersionStamp out{};
  EXPECT_EQ(package.getPackageInit(out), 2);
  EXPECT_EQ(out.guid.Data1, 2u);
  EXPECT_EQ(package.getElementCount(), 3);
}
