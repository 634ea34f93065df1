/*
 * Builds one type node of each of six kinds, writes it, reads it back and compares the results
 * with fixed texts. The builder functions feed a shared case table, and roundTrip carries a node
 * through a memory section in text or binary encoding, while a further test uses plain text
 * streams. Hand-written input then covers what no builder produces, such as array codes out of
 * range and a record cut short. The remaining tests call node operations directly, including those
 * a kind answers only with an invalid ID.
 */
#include "base/st/stsymtab/st_typenode.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "st_test_util.h"

namespace {

// The type word 0x1008 is the code 8 under the flag 0x1000. The record carries the plain 8, and
// reading puts the flag back.
std::unique_ptr<StSyBaseTypeNode> dintNode() {
  auto n = std::make_unique<StSyStdTypeNode>(StTypeID{8}, 0x1008);
  n->setAlignment(4);
  n->setSize(4);
  return n;
}

// The bounds are IDs of constants, not numbers: 3 and 4 name two entries and say nothing about the
// range itself.
std::unique_ptr<StSyBaseTypeNode> subrangeNode() {
  auto n = std::make_unique<StSySubrangeTypeNode>(StTypeID{40}, StTypeID{7}, StConstEntryID{3}, StConstEntryID{4});
  n->setAlignment(2);
  n->setSize(2);
  return n;
}

std::unique_ptr<StSyBaseTypeNode> enumNode() {
  auto values = std::make_unique<StSymbEntryIDList>();
  values->push_back(StSymbEntryID{5});
  values->push_back(StSymbEntryID{6});
  auto n = std::make_unique<StSyEnumTypeNode>(StTypeID{41}, std::move(values), StTypeID{7});
  n->setAlignment(2);
  n->setSize(2);
  return n;
}

// Alignment and size need no setters here: the constructor takes 1 for each, and 256 elements (0
// to 255) of 1 byte give the 256 in the record.
std::unique_ptr<StSyBaseTypeNode> stringNode() {
  return std::make_unique<StSyArrayTypeNode>(StTypeID{30}, StTypeID{10}, 0, 255, 1, 1, ST_SPECIAL_STRING);
}

std::unique_ptr<StSyBaseTypeNode> structNode() {
  return std::make_unique<StSyStructTypeNode>(StTypeID{42}, StTypeIDList{StTypeID{8}, StTypeID{8}}, 4, 8);
}

// The first pair of the layout, 4 and 8, is the node's own alignment and size, the second, 4 and
// 12, its totals. The record keeps them apart: 4 8 stands before the argument list, 4 12 after the
// instance type 17.
std::unique_ptr<StSyBaseTypeNode> funcNode() {
  StSyFuncTypeNode::Layout layout{4, 8, 4, 12};
  return std::make_unique<StSyFuncTypeNode>(StTypeID{43}, StTypeIDList{StTypeID{8}}, StTypeIDList{StTypeID{8}}, layout,
                                            StTypeID{17}, StSymbEntryID{77});
}

struct NodeCase {
  const char* name;
  std::function<std::unique_ptr<StSyBaseTypeNode>()> make;
  std::string text;
  std::string dump;
};

// A record starts with the type ID and the post list, count first: 42 2 8 8  4 8 is type 42 with
// two entries of type 8, alignment 4 and size 8. The texts are compared exactly, so the double and
// trailing spaces count too.
const std::array<NodeCase, 6>& nodeCases() {
  static const std::array<NodeCase, 6> cases{{
      {"elementary", dintNode, "8 0  4 4 8 ", "ETyp:  0  dint  8: Al 4 Sz 4 post: 0 "},
      {"subrange", subrangeNode, "40 1 7  2 2 30 3 4 ", "ETyp:  1  ???  40: Al 2 Sz 2 post: 1 7  ( 3 4 ) "},
      {"enumeration", enumNode, "41 1 7  2 2 30 2 5 6  ", "ETyp:  2  ???  41: Al 2 Sz 2 post: 1 7  Values: (SYID)2 5 6 "},
      {"string", stringNode, "30 1 10  1 256 60 0 255 ", "ETyp:  3  STRING  30: Al 1 Sz 256 post: 1 10  [ 0 255 ] "},
      {"structure", structNode, "42 2 8 8  4 8 ", "ETyp:  4  42: Al 4 Sz 8 post: 2 8 8 "},
      {"function", funcNode, "43 1 8  4 8 1 8  17 4 12 77 ",
       "ETyp:  5  43: Al 4 Sz 8 post: 1 8  Argumente: 1 8  Typ(SYID): 77 Inst: 17 GesAl: 4 GesSize 12 "},
  }};
  return cases;
}

// Writes a node, reads it back into a fresh node of its kind and writes that again.
std::string roundTrip(const StSyBaseTypeNode& node, bool binary, std::unique_ptr<StSyBaseTypeNode>& back) {
  auto s = sttest::sectionOf("", binary);
  node.write(*s);
  // bytesOf puts the section back to 0, so the read below starts at the record just written and
  // not behind it.
  std::string first = sttest::bytesOf(*s);
  // The record does not contain the kind, so the reading side has to choose the node class before
  // it can interpret the fields.
  back = stCreateTypeNode(node.getKind());
  back->read(*s);
  EXPECT_EQ(s->getError(), FS_SEC_OK);
  auto again = sttest::sectionOf("", binary);
  back->write(*again);
  EXPECT_EQ(sttest::bytesOf(*again), first);
  return first;
}

TEST(TypeNodeTest, EveryKindHasItsTextSectionFormAndReadsBack) {
  for (const NodeCase& c : nodeCases()) {
    SCOPED_TRACE(c.name);
    auto node = c.make();
    std::unique_ptr<StSyBaseTypeNode> back;
    EXPECT_EQ(roundTrip(*node, false, back), c.text);
    EXPECT_EQ(back->getTypeID(), node->getTypeID());
    EXPECT_EQ(back->getPost(), node->getPost());
    EXPECT_EQ(back->getSize(), node->getSize());
    EXPECT_EQ(back->getStdCode(), node->getStdCode());
    EXPECT_EQ(back->getSpecialCode(), node->getSpecialCode());
    EXPECT_EQ(back->getElemCount(), node->getElemCount());
    EXPECT_EQ(back->getTotalSize(), node->getTotalSize());
  }
}

TEST(TypeNodeTest, EveryKindReadsBackFromTheBinaryForm) {
  for (const NodeCase& c : nodeCases()) {
    SCOPED_TRACE(c.name);
    auto node = c.make();
    std::unique_ptr<StSyBaseTypeNode> back;
    std::string bytes = roundTrip(*node, true, back);
    // The binary form has no separators. The check works because no value of the cases has a byte
    // of 32; a new case with such an ID or size would fail here although its record is right.
    EXPECT_EQ(bytes.find(' '), std::string::npos);
    std::ostringstream a;
    std::ostringstream b;
    node->dump(a);
    back->dump(b);
    EXPECT_EQ(b.str(), a.str());
  }
  auto dint = dintNode();
  std::unique_ptr<StSyBaseTypeNode> back;
  // Five 32-bit words, low byte first: ID 8, post count 0, alignment 4, size 4, code 8. The length
  // 20 is passed because the literal would otherwise end at its first zero byte.
  EXPECT_EQ(roundTrip(*dint, true, back),
            std::string("\x08\0\0\0\0\0\0\0\x04\0\0\0\x04\0\0\0\x08\0\0\0", 20));
}

TEST(TypeNodeTest, EveryKindReadsBackFromTheTextStreamForm) {
  for (const NodeCase& c : nodeCases()) {
    SCOPED_TRACE(c.name);
    auto node = c.make();
    std::ostringstream os;
    node->write(os);
    EXPECT_EQ(os.str(), c.text);
    auto back = stCreateTypeNode(node->getKind());
    std::istringstream is(os.str());
    back->read(is);
    EXPECT_FALSE(is.fail());
    std::ostringstream again;
    back->write(again);
    EXPECT_EQ(again.str(), c.text);
  }
}

TEST(TypeNodeTest, DumpTexts) {
  for (const NodeCase& c : nodeCases()) {
    SCOPED_TRACE(c.name);
    std::ostringstream os;
    c.make()->dump(os);
    EXPECT_EQ(os.str(), c.dump);
  }
}

TEST(TypeNodeTest, ArraySpecialCodeDecidesStringOrStructured) {
  // The fifth number is the special code plus 30, so 60 stands for code 30, a string, and 70 for
  // code 40.
  const std::array<std::pair<const char*, StTypeSpec>, 3> cases{{
      {"1 0  1 5 60 0 4 ", ST_TS_STRING},
      {"1 0  1 5 70 0 4 ", ST_TS_ANYSTRUCT},
      {"1 0  1 5 25 0 4 ", ST_TS_ANYSTRUCT},  // 30 or less keeps the default word
  }};
  for (const auto& [text, word] : cases) {
    SCOPED_TRACE(text);
    auto s = sttest::sectionOf(text, false);
    StSyArrayTypeNode node;
    node.read(*s);
    EXPECT_EQ(s->getError(), FS_SEC_OK);
    EXPECT_EQ(node.getTypeWord(), word);
    EXPECT_EQ(node.getElemCount(), 5);
  }
}

// A damaged code value must give a word that writes back what it reads as.
TEST(TypeNodeTest, ArrayCodeFromDamagedBytesRoundTrips) {
  // Once 30 is taken off, the low twelve bits count: 4126 leaves 0x1000 and so 0, 4156 leaves
  // 0x101E and so 0x1E, the same as 60, and 2147483647 leaves 0x7FFFFFE1 and so 0xFE1. The value
  // -5 lies below 30 and keeps the default word.
  const std::array<std::pair<const char*, StTypeSpec>, 4> cases{{
      {"1 0  1 5 4126 0 4 ", ST_TS_ANYSTRUCT},       // code bits 0: the default word
      {"1 0  1 5 4156 0 4 ", ST_TS_STRING},          // bits above the code are dropped
      {"1 0  1 5 2147483647 0 4 ", ST_TS_SPECIAL | 0xFE1},
      {"1 0  1 5 -5 0 4 ", ST_TS_ANYSTRUCT},
  }};
  for (const auto& [text, word] : cases) {
    SCOPED_TRACE(text);
    auto s = sttest::sectionOf(text, false);
    StSyArrayTypeNode first;
    first.read(*s);
    EXPECT_EQ(first.getTypeWord(), word);
    std::ostringstream written;
    first.write(written);
    StSyArrayTypeNode second;
    auto again = sttest::sectionOf(written.str(), false);
    second.read(*again);
    std::ostringstream rewritten;
    second.write(rewritten);
    // The second text is compared with the first one written, not with the input, because bits
    // dropped on reading are lost to the writer.
    EXPECT_EQ(rewritten.str(), written.str());
  }
}

TEST(TypeNodeTest, StdReadSetsTheElementaryFlag) {
  auto s = sttest::sectionOf("6 0  1 1 6 ", false);
  StSyStdTypeNode node;
  node.read(*s);
  EXPECT_EQ(node.getTypeWord(), 0x1006u);
  EXPECT_EQ(node.getStdCode(), ST_SINT);
}

TEST(TypeNodeTest, SetElemCount) {
  StSyArrayTypeNode node(StTypeID{50}, StTypeID{8}, 1, 3, 4, 4);
  EXPECT_EQ(node.getSize(), 12);
  EXPECT_FALSE(node.setElemCount(0));
  EXPECT_FALSE(node.setElemCount(-2));
  // The upper bound is lower plus count minus 1: 1 + 3 - 1 = 3 here, and 10 for the count of 10
  // below.
  EXPECT_TRUE(node.setElemCount(3));
  EXPECT_EQ(node.getUpper(), 3);
  EXPECT_TRUE(node.setElemCount(10));
  EXPECT_EQ(node.getUpper(), 10);
  EXPECT_EQ(node.getSize(), 12);  // the size is the caller's to change
  EXPECT_EQ(node.getIndexOffset(4), 3);
  EXPECT_TRUE(node.isIndexInRange(1));
  EXPECT_TRUE(node.isIndexInRange(10));
  EXPECT_FALSE(node.isIndexInRange(0));
  EXPECT_FALSE(node.isIndexInRange(11));
}

TEST(TypeNodeTest, ExtremeIndicesWrapInsteadOfOverflowing) {
  // The lowest index is written as a difference because 2147483648 does not fit an int before the
  // minus sign is applied. The offset below is 2147483647 + 2147483648 = 2^32 - 1, which reads as
  // -1 in 32 bits.
  StSyArrayTypeNode node(StTypeID{50}, StTypeID{8}, -2147483647 - 1, 2147483647, 4, 4);
  EXPECT_EQ(node.getElemCount(), 0);  // 2^32 elements wrap to 0, as in 32 bits
  EXPECT_EQ(node.getIndexOffset(2147483647), -1);
}

TEST(TypeNodeTest, OperationsOfTheOtherKinds) {
  auto sub = subrangeNode();
  StConstEntryID low;
  StConstEntryID high;
  sub->getBounds(low, high);
  EXPECT_EQ(low, StConstEntryID{3});
  EXPECT_EQ(high, StConstEntryID{4});
  EXPECT_EQ(sub->getBaseType(), StTypeID{7});
  // low and high still hold 3 and 4 here, so the checks also show that a node without bounds
  // overwrites both.
  structNode()->getBounds(low, high);
  EXPECT_EQ(low, StConstEntryID::invalid);
  EXPECT_EQ(high, StConstEntryID::invalid);

  auto en = enumNode();
  EXPECT_TRUE(en->isEnumValue(StSymbEntryID{6}));
  EXPECT_FALSE(en->isEnumValue(StSymbEntryID{7}));
  EXPECT_FALSE(StSyEnumTypeNode{}.isEnumValue(StSymbEntryID{6}));

  auto fn = funcNode();
  // ownerEntry works both ways: a valid ID is stored in the node, an invalid one is replaced by
  // the stored owner. That is why owner is made invalid again before the second query.
  StSymbEntryID owner;
  fn->ownerEntry(owner);
  EXPECT_EQ(owner, StSymbEntryID{77});
  StSymbEntryID newOwner{78};
  fn->ownerEntry(newOwner);
  owner = StSymbEntryID::invalid;
  fn->ownerEntry(owner);
  EXPECT_EQ(owner, StSymbEntryID{78});
  EXPECT_TRUE(fn->hasInstance());
  EXPECT_EQ(fn->getTotalSize(), 12);
  EXPECT_EQ(fn->getElemCount(), 0);
  owner = StSymbEntryID{5};
  structNode()->ownerEntry(owner);
  EXPECT_EQ(owner, StSymbEntryID::invalid);

  StSyStdTypeNode dint(StTypeID{8}, 0x1008);
  StSyStdTypeNode otherDint(StTypeID{99}, 0x1008);
  StSyStdTypeNode sint(StTypeID{6}, 0x1006);
  // Elementary nodes compare by code, not by ID: 8 and 99 share the word 0x1008. Two structures
  // built alike still count as different types.
  EXPECT_TRUE(dint.isSameType(otherDint));
  EXPECT_FALSE(dint.isSameType(sint));
  EXPECT_FALSE(dint.isSameType(*sub));
  EXPECT_FALSE(structNode()->isSameType(*structNode()));
}

TEST(TypeNodeTest, TruncatedBodyStopsAtTheFirstError) {
  // ID 42, a post count of 255 and then a single ID: the list would need 1020 bytes. The node must
  // not keep the one ID that is there.
  auto s = sttest::sectionOf(std::string("\x2A\0\0\0\xFF\0\0\0\x01\0\0\0", 12), true);
  StSyStructTypeNode node;
  node.read(*s);
  EXPECT_EQ(s->getError(), FS_SEC_FORMAT);  // 255 IDs cannot follow in 4 bytes
  EXPECT_TRUE(node.getPost().empty());
}

}  // namespace
