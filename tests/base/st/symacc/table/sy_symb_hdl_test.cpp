/*
 * Encodes symbol table operands into handles, which are VARIANTs holding a safe array of eight
 * 32-bit words, and decodes them again through a container of tables. Word 0 carries the operand
 * kind in its low byte and the session number in its upper half, word 6 the table number and word
 * 7 a checksum. The fixture registers two tables with different sessions, and its roundTrip helper
 * supplies good handles. Error tests then alter words, array shape or session and expect one
 * particular status, with sealed repairing the checksum where a later check must be reached. The
 * remaining tests cover who owns an operand after it is handed out, taken or copied.
 */
#include "base/st/symacc/table/sy_symb_hdl.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

#include "base/st/stsymtab/st_operand_access.h"
#include "base/st/stsymtab/st_operand_const.h"
#include "base/st/stsymtab/st_operand_direct.h"
#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/symacc/table/sy_stab_cont.h"
#include "platform/safearray.h"
#include "sy_fixtures.h"

namespace {

constexpr DWORD kWrongSession = 0xBE040002;
constexpr DWORD kWrongType = 0xBE04000A;
constexpr DWORD kNotFound = 0xBE04000C;
constexpr DWORD kWrongChecksum = 0xBE040019;
constexpr DWORD kWrongFormat = 0xBE04001D;
constexpr DWORD kNoStab = 0xBE04002A;
constexpr USHORT kSession = 0x4321;

// A handle VARIANT of the given words, element type and bounds; it owns its array.
struct HandleVariant {
  // The element type has to be four bytes wide, because the copy below writes words.size() *
  // sizeof(DWORD) bytes whatever the type says. The number of words is free, so a test can build
  // an array of the wrong length.
  HandleVariant(const std::vector<DWORD>& words, VARTYPE element = VT_UI4, LONG lower = 0) {
    VariantInit(&v);
    SAFEARRAY* array = SafeArrayCreateVector(element, lower, static_cast<ULONG>(words.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::memcpy(data, words.data(), words.size() * sizeof(DWORD));
    SafeArrayUnaccessData(array);
    v.vt = VT_ARRAY | element;
    v.parray = array;
  }
  ~HandleVariant() { VariantClear(&v); }
  VARIANT v;
};

SySymbHdl::Words wordsOf(const VARIANT& v) {
  SySymbHdl::Words words{};
  EXPECT_TRUE(SySymbHdl::readWords(v, words));
  return words;
}

std::vector<DWORD> asVector(const SySymbHdl::Words& words) { return {words.begin(), words.end()}; }

// Words with a right checksum.
std::vector<DWORD> sealed(std::vector<DWORD> words) {
  SySymbHdl::Words w{};
  std::copy(words.begin(), words.end(), w.begin());
  words[7] = SySymbHdl::checksumOf(w);
  return words;
}

class SySymbHdlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // From here the fixture holds the tables and the container is given plain pointers. Names are
    // still looked up through tables.standard and tables.sysVars, which is why id() does not go
    // through the released table.
    standard = tables.standard.release();
    sysVars = tables.sysVars.release();
    cont.insertStab(0, standard.get(), true);
    cont.insertStab(1, sysVars.get(), true);
    standard->setSessionNumber(kSession);
    // The two sessions must differ, 0x4321 against 0x4322, so that a handle checked against the
    // wrong table is noticed.
    sysVars->setSessionNumber(kSession + 1);
  }
  StSymbEntryID id(const char* name) { return tables.standard.id(name); }
  StTypeID type(const char* name) { return standard->getTypeIDOfEntry(id(name)); }

  // Encodes the operand of table `stab` and decodes it again.
  std::unique_ptr<SySymbHdl> roundTrip(const StASMOperand& op, LONG stab, VARIANT& handle) {
    StASMOperandPtr copy = op.clone();
    OperandEntry entry(copy.get(), stab);
    SySymbHdl encoder(entry, &cont);
    EXPECT_EQ(encoder.getStatus(), 0u);
    EXPECT_TRUE(encoder.makeVariant(handle));
    return std::make_unique<SySymbHdl>(handle, &cont);
  }

  sytest::ObjectTables tables;
  std::unique_ptr<sytest::TestSymbTable> standard;
  std::unique_ptr<sytest::TestSymbTable> sysVars;
  // Declared last, so it is destroyed before the tables whose pointers it was given.
  SyStabCont cont;
};

TEST_F(SySymbHdlTest, EveryKindRoundTrips) {
  // The kind is the number expected in the low byte of word 0, and stab the table the operand is
  // encoded for. Operands are made inside the loop, one for each row, through lambdas that capture
  // the fixture by reference.
  struct Case {
    const char* name;
    DWORD kind;
    LONG stab;
    std::function<StASMOperandPtr()> make;
  };
  const StSymbEntryID to = tables.sysVars.id("TO");
  const std::array cases = {
      Case{"user", 0, 0,
           [&] {
             auto op = std::make_unique<StASMUserOperand>(id("origin"), type("origin"), ST_VC_STRUCT, 1,
                                                          ST_OPSCOPE_GLOBAL, StSymbEntryID::invalid);
             // The ID, array flag and access mode are set to values of their own, so that the
             // comparisons below would notice if one of them were lost in the words.
             op->setID(id("Point"));
             op->setArray(true, type("origin"));
             op->setRefAccess();
             return StASMOperandPtr(std::move(op));
           }},
      Case{"system variable", 1, 1,
           [&] {
             auto op = std::make_unique<StASMSysVarOperand>(to);
             op->setVariable(tables.sysVars.id("state"), StTypeID{ST_DINT}, ST_VC_DINT, 0);
             return StASMOperandPtr(std::move(op));
           }},
      Case{"user type", 2, 0,
           [&] {
             StASMOperandPtr op;
             // The qualified name calls the base class's version, even if the test table has a
             // function of the same name.
             standard->SyStSymbTable::createUserOperand(id("Point"), op);
             op->addOffset(1);
             return op;
           }},
      Case{"constant", 3, 0,
           [&] {
             StASMOperandPtr op;
             standard->createConstOperand(id("HEAT"), op);
             return op;
           }},
      Case{"temporary", 4, 0,
           [&] {
             return StASMOperandPtr(std::make_unique<StASMTempOperand>(id("count"), StTypeID{ST_DINT}, ST_VC_DINT, 2));
           }},
      Case{"direct", 5, 0,
           [&] {
             auto op = std::make_unique<StASMDirectOperand>(StSymbEntryID::invalid, StTypeID{ST_BYTE}, ST_VC_USINT,
                                                            0xF8000010u);
             op->setBitOffset(3);
             return StASMOperandPtr(std::move(op));
           }},
      Case{"virtual", 6, 0, [&] { return StASMOperandPtr(std::make_unique<StASMVirtualOperand>(id("Point"))); }},
      Case{"interface", 7, 0,
           [&] {
             auto op = std::make_unique<StASMExtInterfOperand>(StSymbEntryID{77});
             op->setVariable(id("count"), StTypeID{ST_DINT}, ST_VC_DINT, 0);
             return StASMOperandPtr(std::move(op));
           }},
      Case{"by reference", 8, 0,
           [&] {
             return StASMOperandPtr(
                 std::make_unique<StASMUserRefOperand>(id("count"), StTypeID{ST_DINT}, ST_VC_DINT, 4));
           }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StASMOperandPtr op = c.make();
    ASSERT_NE(op, nullptr);
    VARIANT handle;
    std::unique_ptr<SySymbHdl> decoded = roundTrip(*op, c.stab, handle);
    const SySymbHdl::Words words = wordsOf(handle);
    EXPECT_EQ(words[0] & 0xFF, c.kind);
    // The upper half of word 0 must be the session of the operand's own table: 0x4321 for table 0
    // and 0x4322 for table 1.
    EXPECT_EQ(words[0] >> 16, c.stab == 0 ? kSession : kSession + 1u);
    EXPECT_EQ(words[6], static_cast<DWORD>(c.stab));
    // DWORD addition wraps at 2^32, so the checksum word cancels the other seven and a good handle
    // sums to exactly 0.
    DWORD sum = 0;
    for (DWORD w : words) sum += w;
    EXPECT_EQ(sum, 0u);

    ASSERT_EQ(decoded->getStatus(), 0u);
    const StASMOperand* back = decoded->peekOperand();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getOperandKind(), op->getOperandKind());
    EXPECT_EQ(back->getSymID(), op->getSymID());
    EXPECT_EQ(back->getOperandType(), op->getOperandType());
    EXPECT_EQ(back->getFixOff(), op->getFixOff());
    EXPECT_EQ(back->getOwnerID(), op->getOwnerID());
    EXPECT_EQ(back->getAddress(), op->getAddress());
    EXPECT_EQ(back->isArray(), op->isArray());
    EXPECT_EQ(back->getAccessMode(), op->getAccessMode());
    EXPECT_EQ(back->getBitOffset(), op->getBitOffset());
    // Kind 4 is the one kind whose ID is not compared after decoding.
    if (c.kind != 4) {
      EXPECT_EQ(back->getID(), op->getID());
    }
    EXPECT_EQ(decoded->getTable(), c.stab == 0 ? standard.get() : sysVars.get());

    // The decoded operand encodes to the same words.
    VARIANT again;
    VariantInit(&again);
    // This encodes from the decoded operand and not from the original entry, so a field that
    // decoding drops but the getters above don't show would still change a word.
    ASSERT_TRUE(decoded->makeVariant(again));
    EXPECT_EQ(wordsOf(again), words);
    VariantClear(&again);
    VariantClear(&handle);
  }
}

// The added offset travels in word 4, while word 2 keeps the address the operand was built with,
// 0xF8000008. Decoding has to bring both together again, or getAddress() would differ from that of
// the original.
TEST_F(SySymbHdlTest, DirectOperandKeepsItsOffsetInFixOff) {
  StASMDirectOperand direct(StSymbEntryID::invalid, StTypeID{ST_BYTE}, ST_VC_USINT, 0xF8000008u);
  direct.addOffset(4);
  VARIANT handle;
  std::unique_ptr<SySymbHdl> decoded = roundTrip(direct, 0, handle);
  EXPECT_EQ(wordsOf(handle)[4], 4u);
  EXPECT_EQ(wordsOf(handle)[2], 0xF8000008u);
  ASSERT_EQ(decoded->getStatus(), 0u);
  EXPECT_EQ(decoded->peekOperand()->getAddress(), direct.getAddress());
  VariantClear(&handle);
}

TEST_F(SySymbHdlTest, OperandsWithoutAHandleKindAreRefused) {
  StASMUserOperand base(id("count"), type("count"), ST_VC_DINT, 0, ST_OPSCOPE_GLOBAL, StSymbEntryID::invalid);
  StASMFuncParamOperand param(id("count"), StTypeID{ST_DINT}, ST_VC_DINT, 0);
  StASMSymbolicOperand symbolic(&base, 1, String("p"));
  // The casts give both pointers one type, which the braced list needs in order to be iterated.
  for (const StASMOperand* op :
       {static_cast<const StASMOperand*>(&param), static_cast<const StASMOperand*>(&symbolic)}) {
    OperandEntry entry(const_cast<StASMOperand*>(op), 0);
    SySymbHdl hdl(entry, &cont);
    VARIANT out;
    VariantInit(&out);
    // On refusal the output must stay VT_EMPTY, so a caller that clears it anyway has nothing to
    // free. makeVariant reports the same refusal as false.
    EXPECT_EQ(hdl.od2Variant(out), kWrongType);
    EXPECT_EQ(out.vt, VT_EMPTY);
    EXPECT_FALSE(hdl.makeVariant(out));
  }
}

// The checks in their order: each row breaks one thing of a good handle and also everything
// checked after it, so only the first check may answer.
TEST_F(SySymbHdlTest, DecodeErrorsInTheirOrder) {
  StASMUserOperand count(id("count"), type("count"), ST_VC_DINT, 0, ST_OPSCOPE_GLOBAL, StSymbEntryID::invalid);
  VARIANT good;
  roundTrip(count, 0, good);
  const std::vector<DWORD> words = asVector(wordsOf(good));
  VariantClear(&good);

  // Each change works on a fresh copy of the good words, so rows cannot affect one another, and a
  // change may also lengthen the vector.
  auto broken = [&](auto change) {
    std::vector<DWORD> w = words;
    change(w);
    return w;
  };
  struct Case {
    const char* name;
    std::vector<DWORD> words;
    VARTYPE element;
    LONG lower;
    DWORD status;
  };
  // Resealed after the kind is set to 9: with the old checksum the decoder would stop at
  // kWrongChecksum and never look at the kind.
  const std::vector<DWORD> badKind = sealed(broken([](auto& w) { w[0] = (w[0] & ~0xFFu) | 9; }));
  const std::array cases = {
      Case{"wrong VARIANT type", words, VT_I4, 0, kWrongType},
      Case{"nine words", broken([](auto& w) { w.push_back(0); }), VT_UI4, 0, kWrongFormat},
      Case{"lower bound 1", words, VT_UI4, 1, kWrongFormat},
      Case{"no such stab", broken([](auto& w) {
             w[6] = 5;
             w[0] += 1u << 16;
             w[1] += 1;
           }),
           VT_UI4, 0, kNoStab},
      Case{"session before checksum", broken([](auto& w) {
             w[0] += 1u << 16;
             w[1] += 1;
           }),
           VT_UI4, 0, kWrongSession},
      Case{"checksum", broken([](auto& w) { w[1] += 1; }), VT_UI4, 0, kWrongChecksum},
      Case{"kind above 8", badKind, VT_UI4, 0, kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandleVariant handle(c.words, c.element, c.lower);
    SySymbHdl hdl(handle.v, &cont);
    EXPECT_EQ(hdl.getStatus(), c.status);
    // A failed decode leaves no operand behind, whichever check refused it.
    EXPECT_EQ(hdl.peekOperand(), nullptr);
  }
}

TEST_F(SySymbHdlTest, ChangedWordsAreCaught) {
  StASMUserOperand count(id("count"), type("count"), ST_VC_DINT, 0, ST_OPSCOPE_GLOBAL, StSymbEntryID::invalid);
  VARIANT good;
  roundTrip(count, 0, good);
  const std::vector<DWORD> words = asVector(wordsOf(good));
  VariantClear(&good);
  // Word 6 is missing from the list because it selects the table and so fails an earlier check.
  // Adding 0x10 to word 0 touches only its low half, so the session still matches and the checksum
  // has to catch the change.
  for (size_t i : {0u, 1u, 2u, 3u, 4u, 5u, 7u}) {
    SCOPED_TRACE(i);
    std::vector<DWORD> w = words;
    w[i] += 0x10;
    HandleVariant handle(w);
    EXPECT_EQ(SySymbHdl(handle.v, &cont).getStatus(), kWrongChecksum);
  }
  std::vector<DWORD> otherTable = words;
  // Table 1 exists but has session 0x4322, while word 0 still carries 0x4321.
  otherTable[6] = 1;
  HandleVariant other(otherTable);
  EXPECT_EQ(SySymbHdl(other.v, &cont).getStatus(), kWrongSession) << "the other table's session is compared first";
}

// Words that differ in any one word, or only in a word's high bits, are not the same.
TEST(SySymbHdlWords, SameWordsSeesADifferenceInEveryWord) {
  const SySymbHdl::Words words{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  EXPECT_TRUE(SySymbHdl::sameWords(words, words));
  for (std::size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(i);
    // Flips the lowest and the highest bit in turn: 0x11 becomes 0x10, then 0x80000011.
    for (DWORD flip : {0x1u, 0x80000000u}) {
      SySymbHdl::Words other = words;
      other[i] ^= flip;
      EXPECT_FALSE(SySymbHdl::sameWords(words, other));
      EXPECT_FALSE(SySymbHdl::sameWords(other, words));
    }
  }
}

TEST_F(SySymbHdlTest, StaleSessionIsRefusedUnlessSkipped) {
  StASMUserOperand count(id("count"), type("count"), ST_VC_DINT, 0, ST_OPSCOPE_GLOBAL, StSymbEntryID::invalid);
  VARIANT handle;
  roundTrip(count, 0, handle);
  standard->setSessionNumber(kSession + 7);
  EXPECT_EQ(SySymbHdl(handle, &cont).getStatus(), kWrongSession);
  // The third argument switches off the session check, so the handle made under the old number
  // decodes again.
  EXPECT_EQ(SySymbHdl(handle, &cont, true).getStatus(), 0u);
  EXPECT_EQ(SySymbHdl(handle, *standard).getStatus(), 0u) << "one table: no session check";
  EXPECT_EQ(getHdlStabNo(handle), 0) << "the stab number does not depend on the session";
  VariantClear(&handle);
}

// Eight zeros sum to 0 and name kind 0 and table 0, so they pass the checksum. With the fixture's
// session of 0x4321 only the session check refuses them; once the table's session is 0 as well,
// they decode to a user operand.
TEST_F(SySymbHdlTest, AllZeroWordsAreAKindZeroHandleOfSessionZero) {
  HandleVariant zeros(std::vector<DWORD>(8, 0));
  EXPECT_EQ(SySymbHdl(zeros.v, &cont).getStatus(), kWrongSession);
  standard->setSessionNumber(0);
  SySymbHdl hdl(zeros.v, &cont);
  EXPECT_EQ(hdl.getStatus(), 0u);
  ASSERT_NE(hdl.peekOperand(), nullptr);
  EXPECT_EQ(hdl.peekOperand()->getOperandKind(), ST_OPK_USER);
}

TEST_F(SySymbHdlTest, StabNumberOfAHandle) {
  // No container is passed, so the number is read from the words even though the fixture has no
  // table 3. The handle itself must still be well formed, and -1 stands for one that is not.
  EXPECT_EQ(getHdlStabNo(HandleVariant(sealed({0, 0, 0, 0, 0, 0, 3, 0})).v), 3);
  EXPECT_EQ(getHdlStabNo(HandleVariant(std::vector<DWORD>{0, 0, 0, 0, 0, 0, 3, 1}).v), -1) << "checksum";
  EXPECT_EQ(getHdlStabNo(HandleVariant(sealed({0, 0, 0, 0, 0, 0, 3, 0}), VT_UI4, 1).v), -1) << "bounds";
  EXPECT_EQ(getHdlStabNo(HandleVariant(sealed({0, 0, 0, 0, 0, 0, 3, 0}), VT_I4).v), -1) << "type";
  VARIANT empty;
  VariantInit(&empty);
  EXPECT_EQ(getHdlStabNo(empty), -1);
}

// A host array whose element is not 32 bits wide, although its VARIANT says VT_UI4, is no
// handle: its eight words would lie partly outside the array.
TEST_F(SySymbHdlTest, ElementSizeMustBeAWord) {
  VARIANT v;
  VariantInit(&v);
  // Eight one-byte elements give 8 bytes, whereas eight words would need 32.
  v.parray = SafeArrayCreateVector(VT_UI1, 0, 8);
  v.vt = VT_ARRAY | VT_UI4;
  EXPECT_EQ(SySymbHdl(v, &cont).getStatus(), kWrongFormat);
  EXPECT_EQ(getHdlStabNo(v), -1);
  // The element type is set back to what the array really holds before the array is released.
  v.vt = VT_ARRAY | VT_UI1;
  VariantClear(&v);
}

TEST_F(SySymbHdlTest, OperandsHandedOutAndTaken) {
  StASMUserOperand count(id("count"), type("count"), ST_VC_DINT, 0, ST_OPSCOPE_GLOBAL, StSymbEntryID::invalid);
  VARIANT handle;
  std::unique_ptr<SySymbHdl> hdl = roundTrip(count, 0, handle);
  // The flag asks for resolving: with true the entry also carries the variable's table entry, with
  // false, as in takeOperand below, it does not. The operand itself stays with the handle here.
  const OperandEntry borrowed = hdl->getOperand(true);
  EXPECT_EQ(borrowed.getOperand(), hdl->peekOperand());
  EXPECT_TRUE(borrowed.isResolved());
  EXPECT_EQ(borrowed.getVarEntry(), standard->findEntry(id("count")));

  // Taking moves the operand out, so the handle holds none afterwards and the new entry has to
  // free it.
  OperandEntryAuto taken = hdl->takeOperand(false);
  EXPECT_EQ(hdl->peekOperand(), nullptr);
  ASSERT_NE(taken.getOperand(), nullptr);
  EXPECT_TRUE(taken.isOwner());
  EXPECT_FALSE(taken.isResolved());
  VariantClear(&handle);
}

TEST_F(SySymbHdlTest, EntryWithoutTableOrOperand) {
  OperandEntry none;
  // An entry without a table gives the same status as one whose table number is not in the
  // container, even when that second entry has a valid operand.
  EXPECT_EQ(SySymbHdl(none, &cont).getStatus(), kNoStab);
  StASMUserOperand count(id("count"), type("count"), ST_VC_DINT, 0, ST_OPSCOPE_GLOBAL, StSymbEntryID::invalid);
  OperandEntry unloaded(&count, 7);
  EXPECT_EQ(SySymbHdl(unloaded, &cont).getStatus(), kNoStab);
}

TEST(OperandEntryAutoTest, OwningCopiesCloneAndBorrowingCopiesShare) {
  OperandEntryAuto owner(std::make_unique<StASMTempOperand>(StSymbEntryID{1}, StTypeID{ST_INT}, ST_VC_INT, 0), 2);
  OperandEntryAuto copy(owner);
  EXPECT_NE(copy.getOperand(), owner.getOperand());
  EXPECT_EQ(copy.getOperand()->getSymID(), StSymbEntryID{1});
  EXPECT_EQ(copy.getStabNo(), 2);

  StASMTempOperand shared(StSymbEntryID{3}, StTypeID{ST_INT}, ST_VC_INT, 0);
  OperandEntryAuto borrower;
  borrower = OperandEntryAuto(std::make_unique<StASMTempOperand>(shared), 0);
  // After this the entry no longer frees its operand, so copying it shares the pointer instead of
  // cloning it.
  borrower.setOwner(false);
  StASMOperandPtr keep(borrower.getOperand());  // the test takes over what nobody owns now
  OperandEntryAuto second(borrower);
  EXPECT_EQ(second.getOperand(), borrower.getOperand());
  EXPECT_FALSE(second.isOwner());

  copy = owner;  // the old clone is deleted, a new one made (the sanitizer sees a leak or a double free)
  // The reference makes the next line a self-assignment. Deleting the old operand before cloning
  // it would read freed memory there.
  const OperandEntryAuto& same = copy;
  copy = same;
  EXPECT_NE(copy.getOperand(), owner.getOperand());
}

}  // namespace
