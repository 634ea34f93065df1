// CSySymbolDescr: defaults, copies and the host record it fills.
#include "base/st/symacc/table/sy_symbol_descr.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>

#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/symacc/table/sy_attribute_bits.h"
#include "base/st/symacc/engine/sy_imported_type.h"
#include "base/st/symacc/table/sy_stab_cont.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "sy_fixtures.h"

#include "platform/bstr.h"
#include "platform/taskmem.h"
#include "test_support/records.h"

namespace {

// Frees what copyToDsc put into a record.
using test_support::freeSymDsc;

// Filling the record with 0xCD makes a field that copyToDsc leaves unset show up in the
// comparisons. It also means copyToDsc must treat the record as raw output: releasing what it
// finds there would free garbage pointers.
ESSymDsc garbageRecord() {
  ESSymDsc dsc;
  std::memset(static_cast<void*>(&dsc), 0xCD, sizeof(dsc));
  return dsc;
}

}  // namespace

TEST(SySymbolDescr, DefaultDescriptionGivesEmptyTextsAndDefaultWords) {
  const CSySymbolDescr descr;
  ESSymDsc dsc = garbageRecord();
  ASSERT_EQ(descr.copyToDsc(dsc), S_OK);
  // Empty texts arrive as allocated empty strings and not as null pointers, so a host can read
  // them without a check.
  ASSERT_NE(dsc.name, nullptr);
  ASSERT_NE(dsc.typeName, nullptr);
  ASSERT_NE(dsc.comment, nullptr);
  EXPECT_STREQ(dsc.name, "");
  EXPECT_STREQ(dsc.typeName, "");
  EXPECT_STREQ(dsc.comment, "");
  EXPECT_EQ(dsc.dscClass, 8);
  EXPECT_EQ(dsc.typeCode, 30);
  EXPECT_EQ(dsc.attributes, 0u);
  EXPECT_EQ(dsc.value1.vt, VT_EMPTY);
  EXPECT_EQ(dsc.value2.vt, VT_EMPTY);
  EXPECT_EQ(dsc.value3.vt, VT_EMPTY);
  // An unused ID is -1, not 0.
  for (LONG id : dsc.ids) EXPECT_EQ(id, -1);
  EXPECT_EQ(dsc.field1, 0xFFFF);
  EXPECT_EQ(dsc.field2, 0x00FF);
  freeSymDsc(dsc);
}

TEST(SySymbolDescr, RecordOwnsCopiesOfTextsAndValues) {
  ESSymDsc dsc = garbageRecord();
  {
    CSySymbolDescr descr;
    descr.m_name = "speed";
    descr.m_typeName = "REAL";
    descr.m_comment = "set point";
    descr.m_dscClass = CSySymbolDescr::kClassValue;
    descr.m_typeCode = 10;
    descr.m_attributes = 0x3000000;
    descr.m_value1.vt = VT_BSTR;
    descr.m_value1.bstrVal = SysAllocString(u"init");
    descr.m_value2.vt = VT_I4;
    descr.m_value2.lVal = -5;
    descr.m_ids[0] = 17;
    ASSERT_EQ(descr.copyToDsc(dsc), S_OK);
  }
  // The description is gone; the record still holds its own texts and string.
  EXPECT_STREQ(dsc.name, "speed");
  EXPECT_STREQ(dsc.typeName, "REAL");
  EXPECT_STREQ(dsc.comment, "set point");
  // kClassValue reaches the record as 0.
  EXPECT_EQ(dsc.dscClass, 0);
  EXPECT_EQ(dsc.typeCode, 10);
  EXPECT_EQ(dsc.attributes, 0x3000000u);
  ASSERT_EQ(dsc.value1.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(dsc.value1.bstrVal), u"init");
  EXPECT_EQ(dsc.value2.lVal, -5);
  EXPECT_EQ(dsc.ids[0], 17);
  // Setting one ID leaves its neighbours at their default.
  EXPECT_EQ(dsc.ids[1], -1);
  freeSymDsc(dsc);
}

TEST(SySymbolDescr, CopyIsDeepAndClearRestoresDefaults) {
  CSySymbolDescr descr;
  descr.m_name = "a";
  descr.m_value3.vt = VT_BSTR;
  descr.m_value3.bstrVal = SysAllocString(u"max");
  descr.m_field2 = 3;
  CSySymbolDescr copy(descr);
  // Clearing the original first is what proves the copy deep: if both shared the BSTR of m_value3,
  // the copy would now hold a freed string. The clear must also bring m_field2 back from 3 to its
  // default, while the copy keeps 3.
  descr.clear();
  EXPECT_STREQ(descr.m_name.chars(), "");
  EXPECT_EQ(descr.m_value3.vt, VT_EMPTY);
  EXPECT_EQ(descr.m_field2, CSySymbolDescr::kField2Default);
  EXPECT_STREQ(copy.m_name.chars(), "a");
  ASSERT_EQ(copy.m_value3.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(copy.m_value3.bstrVal), u"max");
  EXPECT_EQ(copy.m_field2, 3);
}

TEST(SySymbolDescr, TakeFromDscMovesEverythingOut) {
  CSySymbolDescr source;
  source.m_name = "speed";
  source.m_typeName = "REAL";
  source.m_comment = "c";
  source.m_dscClass = CSySymbolDescr::kClassArray;
  source.m_typeCode = 14;
  source.m_attributes = 0x80000000;
  source.m_value1.vt = VT_BSTR;
  source.m_value1.bstrVal = SysAllocString(u"init");
  source.m_ids[2] = 9;
  source.m_field1 = 1;
  ESSymDsc dsc = garbageRecord();
  ASSERT_EQ(source.copyToDsc(dsc), S_OK);

  CSySymbolDescr target;
  // The target starts with a string in a value that the record leaves empty. Taking the record
  // must release "old" and leave VT_EMPTY, not merge the two.
  target.m_value2.vt = VT_BSTR;
  target.m_value2.bstrVal = SysAllocString(u"old");
  // This empties the record, so no freeSymDsc follows; calling it would free the texts a second
  // time.
  target.takeFromDsc(dsc);
  EXPECT_STREQ(target.m_name.chars(), "speed");
  EXPECT_STREQ(target.m_typeName.chars(), "REAL");
  EXPECT_STREQ(target.m_comment.chars(), "c");
  EXPECT_EQ(target.m_dscClass, CSySymbolDescr::kClassArray);
  EXPECT_EQ(target.m_typeCode, 14);
  EXPECT_EQ(target.m_attributes, 0x80000000u);
  ASSERT_EQ(target.m_value1.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(target.m_value1.bstrVal), u"init");
  EXPECT_EQ(target.m_value2.vt, VT_EMPTY);
  EXPECT_EQ(target.m_ids[2], 9);
  EXPECT_EQ(target.m_field1, 1);
  // The record keeps nothing: its values are empty and its texts freed (under the sanitizer a
  // second free or a leak would show).
  EXPECT_EQ(dsc.value1.vt, VT_EMPTY);
  EXPECT_EQ(dsc.value2.vt, VT_EMPTY);
}

// Pins the binary layout for 8-byte pointers. Three pointers fill bytes 0 to 23, and attributes at
// 32 is followed by four bytes of padding so that value1 starts at 40. Each VARIANT takes 24
// bytes, giving 64, 88 and 112, and the IDs take 16, giving 128. Moving, adding or resizing a
// field shifts the later offsets and breaks hosts that read the record by position.
TEST(SySymbolDescr, HostRecordLayoutsKeepTheFieldOrder) {
  struct Field {
    size_t offset;
    size_t expected;
  };
  const Field fields[] = {{offsetof(ESSymDsc, name), 0},          {offsetof(ESSymDsc, typeName), 8},
                          {offsetof(ESSymDsc, comment), 16},      {offsetof(ESSymDsc, dscClass), 24},
                          {offsetof(ESSymDsc, typeCode), 28},     {offsetof(ESSymDsc, attributes), 32},
                          {offsetof(ESSymDsc, value1), 40},       {offsetof(ESSymDsc, value2), 64},
                          {offsetof(ESSymDsc, value3), 88},       {offsetof(ESSymDsc, ids), 112},
                          {offsetof(ESSymDsc, field1), 128},      {offsetof(ESSymDsc, field2), 130},
                          {offsetof(ESSymDscExt, dsc), 0},        {offsetof(ESSymDscExt, lowerBound), 136},
                          {offsetof(ESSymDscExt, upperBound), 140}, {offsetof(ESSymDscExt, handle), 144},
                          {offsetof(ESImportedType, handle), 0},  {offsetof(ESImportedType, typeName), 24},
                          {offsetof(ESImportedType, unitName), 32}};
  for (const Field& f : fields) EXPECT_EQ(f.offset, f.expected);
  // The two 16-bit fields end at 132, and alignment to 8 rounds the size up to 136. The extended
  // record therefore puts its bounds at 136 and 140, and its handle at 144 ends at 168.
  EXPECT_EQ(sizeof(ESSymDsc), 136u);
  EXPECT_EQ(sizeof(ESSymDscExt), 168u);
  EXPECT_EQ(sizeof(ESImportedType), 40u);
}

namespace {

// Holds one table under number 0, which is enough to turn an operand into a handle and back. The
// container is declared last and so is destroyed before the table it points to.
class SySymbolDescrExtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standard = tables.standard.release();
    cont.insertStab(0, standard.get(), true);
  }
  // An owning entry of the global variable `name`.
  OperandEntryAuto entryOf(const char* name) {
    const StSymbEntryID id = tables.standard.id(name);
    const StTypeID type = standard->getTypeIDOfEntry(id);
    // The closing 0 has to match the number under which SetUp inserts the table, because an entry
    // that names an absent table cannot be encoded as a handle.
    return OperandEntryAuto(std::make_unique<StASMUserOperand>(id, type, standard->getValClass(type), 1,
                                                                ST_OPSCOPE_GLOBAL, StSymbEntryID::invalid),
                            0);
  }

  sytest::ObjectTables tables;
  std::unique_ptr<sytest::TestSymbTable> standard;
  SyStabCont cont;
};

}  // namespace

TEST_F(SySymbolDescrExtTest, DefaultHasNoBoundsAndNoHandle) {
  CSySymbolDescrExt descr;
  ESSymDscExt dsc;
  std::memset(static_cast<void*>(&dsc), 0xCD, sizeof(dsc));
  ASSERT_EQ(descr.copyToDsc(dsc, &cont), S_OK);
  // INT_MAX in both bounds stands for no bounds, since 0 is a valid lower bound. A missing operand
  // is no error either: the copy succeeds and the handle is VT_EMPTY.
  EXPECT_EQ(dsc.lowerBound, INT_MAX);
  EXPECT_EQ(dsc.upperBound, INT_MAX);
  EXPECT_EQ(dsc.handle.vt, VT_EMPTY);
  EXPECT_EQ(dsc.dsc.dscClass, 8);
  freeSymDsc(dsc.dsc);
}

TEST_F(SySymbolDescrExtTest, RecordCarriesBoundsAndTheOperandsHandle) {
  CSySymbolDescrExt descr;
  descr.m_name = "origin";
  descr.m_lowerBound = 0;
  descr.m_upperBound = 3;
  descr.m_operand = entryOf("origin");
  const CSySymbolDescrExt copy(descr);
  // The copy owns its own operand.
  EXPECT_NE(copy.m_operand.getOperand(), descr.m_operand.getOperand());
  // Clearing the source before the copy is used shows that the copy's operand does not depend on
  // it.
  descr.clear();
  EXPECT_EQ(descr.m_operand.getOperand(), nullptr);
  EXPECT_EQ(descr.m_lowerBound, INT_MAX);

  ESSymDscExt dsc;
  ASSERT_EQ(copy.copyToDsc(dsc, &cont), S_OK);
  EXPECT_STREQ(dsc.dsc.name, "origin");
  EXPECT_EQ(dsc.lowerBound, 0);
  EXPECT_EQ(dsc.upperBound, 3);
  ASSERT_EQ(dsc.handle.vt, VT_ARRAY | VT_UI4);
  // Decoding through the same container shows that the handle is complete, with a matching session
  // and checksum, and not just an array of the right type.
  SySymbHdl decoded(dsc.handle, &cont);
  EXPECT_EQ(decoded.getStatus(), 0u);
  freeSymDsc(dsc.dsc);
  // freeSymDsc gets only the embedded record, so the handle beside it has to be cleared
  // separately.
  VariantClear(&dsc.handle);
}

TEST_F(SySymbolDescrExtTest, ImportedTypeGivesNamesAndHandle) {
  ImportedTypeEntry entry;
  entry.m_typeName = "Point";
  entry.m_unitName = "geometry";
  entry.m_operand = entryOf("origin");
  ESImportedType host;
  ASSERT_EQ(entry.copyToHost(host, &cont), S_OK);
  EXPECT_STREQ(host.typeName, "Point");
  EXPECT_STREQ(host.unitName, "geometry");
  EXPECT_EQ(host.handle.vt, VT_ARRAY | VT_UI4);
  // The host record owns both texts and the handle, each released on its own, and none of them
  // depends on the entry, which is cleared only afterwards.
  CoTaskMemFree(host.typeName);
  CoTaskMemFree(host.unitName);
  VariantClear(&host.handle);
  entry.clear();
  EXPECT_STREQ(entry.m_typeName.chars(), "");
  EXPECT_EQ(entry.m_operand.getOperand(), nullptr);
}

TEST(SyAttributeBits, KindAndAccessBits) {
  struct PouCase {
    LONG kind;
    bool functionFlag;
    bool ok;
    DWORD word;
  };
  const PouCase pous[] = {{6, true, true, 0x10}, {6, false, true, 0x8}, {7, false, true, 0x4},
                          {8, false, true, 0x2}, {9, false, true, 0x1}, {5, false, false, 0}};
  for (const PouCase& c : pous) {
    // Starts with all five kind bits set plus 0x100, which is not one of them. The call must clear
    // the old kind bits, set at most one and leave 0x100 alone: kind 7 turns 0x11F into 0x104. The
    // refused kind 5 still clears them and leaves 0x100. The function flag is what separates 0x10
    // from 0x8 for kind 6.
    DWORD word = 0x1F | 0x100;
    EXPECT_EQ(setPOEKindBits(c.kind, word, c.functionFlag), c.ok);
    EXPECT_EQ(word, c.word | 0x100) << c.kind;
  }
  struct AccessCase {
    LONG access;
    bool ok;
    DWORD word;
  };
  const AccessCase accesses[] = {{0, true, 0},       {1, true, 0x400},      {2, true, 0x4000},
                                 {3, true, 0x8000},  {4, true, 0x10000},    {5, true, 0x20000},
                                 {6, false, 0},      {-1, false, 0}};
  for (const AccessCase& c : accesses) {
    // Begins with the bit of access 1 set, so that a stale access bit would show. Access 2 turns
    // 0x401 into 0x4001, and 0 leaves just 0x1. The out-of-range values 6 and -1 return false but
    // also clear the old bit.
    DWORD word = 0x400 | 0x1;
    EXPECT_EQ(setParamKindBits(c.access, word), c.ok);
    EXPECT_EQ(word, c.word | 0x1) << c.access;
  }
}
