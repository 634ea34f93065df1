// CSySymbolDescr: defaults, copies and the host record it fills.
#include "base/st/symacc/sy_symbol_descr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/bstr.h"
#include "platform/taskmem.h"

namespace {

// Frees what copyToDsc put into a record.
void freeRecord(ESSymDsc& dsc) {
  // The texts are task memory and the values are variants that may own a string, so each kind
  // needs its own release call. Use it only on a record that copyToDsc has filled, since the
  // pointers of a garbage record are not valid.
  CoTaskMemFree(dsc.name);
  CoTaskMemFree(dsc.typeName);
  CoTaskMemFree(dsc.comment);
  VariantClear(&dsc.value1);
  VariantClear(&dsc.value2);
  VariantClear(&dsc.value3);
}

ESSymDsc garbageRecord() {
  ESSymDsc dsc;
  // The fill pattern exposes any field that copyToDsc leaves unset. It also means that copyToDsc
  // must overwrite the old content without freeing it.
  std::memset(static_cast<void*>(&dsc), 0xCD, sizeof(dsc));
  return dsc;
}

}  // namespace

TEST(SySymbolDescr, DefaultDescriptionGivesEmptyTextsAndDefaultWords) {
  const CSySymbolDescr descr;
  ESSymDsc dsc = garbageRecord();
  // A failure ends the test here, before freeRecord could run on garbage pointers.
  ASSERT_EQ(descr.copyToDsc(dsc), S_OK);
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
  for (LONG id : dsc.ids) EXPECT_EQ(id, -1);
  EXPECT_EQ(dsc.field1, 0xFFFF);
  EXPECT_EQ(dsc.field2, 0x00FF);
  freeRecord(dsc);
}

TEST(SySymbolDescr, RecordOwnsCopiesOfTextsAndValues) {
  ESSymDsc dsc = garbageRecord();
  {
    // The inner scope destroys the description before the record is checked, so a text or string
    // shared by both would show up below.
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
  EXPECT_EQ(dsc.dscClass, 0);
  EXPECT_EQ(dsc.typeCode, 10);
  EXPECT_EQ(dsc.attributes, 0x3000000u);
  ASSERT_EQ(dsc.value1.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(dsc.value1.bstrVal), u"init");
  EXPECT_EQ(dsc.value2.lVal, -5);
  EXPECT_EQ(dsc.ids[0], 17);
  // Only the first id was set, and the others keep the default -1.
  EXPECT_EQ(dsc.ids[1], -1);
  freeRecord(dsc);
}

TEST(SySymbolDescr, CopyIsDeepAndClearRestoresDefaults) {
  CSySymbolDescr descr;
  descr.m_name = "a";
  descr.m_value3.vt = VT_BSTR;
  descr.m_value3.bstrVal = SysAllocString(u"max");
  descr.m_field2 = 3;
  CSySymbolDescr copy(descr);
  // Clearing the original after the copy shows that the two share nothing: the BSTR "max" must
  // survive in the copy.
  descr.clear();
  EXPECT_STREQ(descr.m_name.chars(), "");
  EXPECT_EQ(descr.m_value3.vt, VT_EMPTY);
  EXPECT_EQ(descr.m_field2, CSySymbolDescr::kField2Default);
  EXPECT_STREQ(copy.m_name.chars(), "a");
  ASSERT_EQ(copy.m_value3.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(copy.m_value3.bstrVal), u"max");
  EXPECT_EQ(copy.m_field2, 3);
}
