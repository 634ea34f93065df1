/*
 * Checks how a symbol table writes the initial values of its variables into a data section, and
 * how it lays out a composite constant. DataTable creates variables with addresses and optional
 * initial values. writeDataSection turns these into records in the section of a DataImage, and
 * records() reads them back for comparison. Structured values need the last argument set to true,
 * and failures are told apart by the returned code.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/fs/fs_data.h"
#include "base/fs/fs_mem.h"
#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "platform/com_ptr.h"
#include "sy_engine_fixtures.h"
#include "sy_fixtures.h"

namespace {

using sytest::TestSymbTable;

constexpr StRangeID kDataGlobal{0};

// A data section in memory (text form) that reads back what was written to it.
class DataImage {
 public:
  DataImage() {
    EXPECT_EQ(FsStream::create(&m_stream.p), S_OK);
    m_section.attach(m_stream, 1);
    m_section.setBinary(false);
  }
  FsSecData* section() { return &m_section; }
  std::vector<FsSecDataValue> records() {
    // The flush must come before the seek, so that what was written has reached the stream when
    // reading starts again at the beginning.
    m_section.flush();
    m_section.seek(0, 0);
    std::vector<FsSecDataValue> out;
    LONG total = 0;
    EXPECT_EQ(m_section.readAll(out, total), 0);
    return out;
  }

 private:
  // Declared before the section that is attached to it, so it is destroyed after the section.
  CComPtr<IStream> m_stream;
  FsSecData m_section;
};

// Interface variables of the data segment (0xF4) with initial values.
class DataTable {
 public:
  StSymbEntryID var(const char* name, StTypeID type, LONG address) {
    String text(name);
    return m_table.addInterfaceVarEntry(&text, kDataGlobal, kDataGlobal, type, StSymbEntryID::invalid,
                                        ST_ACCESS_READWRITE, address);
  }
  StSymbEntryID var(const char* name, LONG code, LONG address, const char* init = nullptr) {
    const StSymbEntryID id = var(name, StTypeID{static_cast<DWORD>(code)}, address);
    // The text is converted with the variable's own type code, so constant and variable agree in
    // type.
    if (init != nullptr) setInit(id, sytest::constant(init, code));
    return id;
  }
  void setInit(StSymbEntryID id, StConstantValPtr value) {
    // The value goes into the constant table, and the entry keeps only the id that insert returns.
    m_table.findEntry(id)->setInitCID(m_table.constants().insert(value));
  }
  TestSymbTable& table() { return m_table; }

 private:
  TestSymbTable m_table;
};

struct Expected {
  DWORD type;
  LONG address;
  LONG value;
};

void expectRecords(const std::vector<FsSecDataValue>& records, const std::vector<Expected>& expected) {
  // The size check guards the indexing below. A failed ASSERT leaves only this helper, and the
  // calling test goes on.
  ASSERT_EQ(records.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(records[i].type, expected[i].type);
    EXPECT_EQ(records[i].address, expected[i].address);
    EXPECT_EQ(records[i].size, 1);
    EXPECT_EQ(records[i].getLong(), expected[i].value);
  }
}

TEST(WriteDataSection, EachInitialValueIsARecordAtItsVariablesAddress) {
  DataTable d;
  d.var("count", ST_DINT, 0, "5");
  d.var("none", ST_DINT, 4);  // no initial value: skipped
  d.var("level", ST_INT, 8, "-3");
  d.var("gain", ST_REAL, 12, "1.5");
  d.var("zero", ST_INT, 16, "0");  // the section leaves default values out
  DataImage image;
  EXPECT_EQ(d.table().writeDataSection(image.section(), false, false), SyStSymbTable::kDataSectionOk);
  const std::vector<FsSecDataValue> records = image.records();
  ASSERT_EQ(records.size(), 3u);
  // The REAL record is checked separately, because Expected compares values as LONG.
  expectRecords({records[0], records[1]}, {{ST_VC_DINT, 0, 5}, {ST_VC_INT, 8, -3}});
  EXPECT_EQ(records[2].type, static_cast<DWORD>(ST_VC_REAL));
  EXPECT_EQ(records[2].address, 12);
  EXPECT_EQ(records[2].getFloat(), 1.5F);
}

TEST(WriteDataSection, StructuredValueOnlyWhenAllowedAndThenElementByElement) {
  DataTable d;
  StTypeIDList members{StTypeID{ST_INT}, StTypeID{ST_DINT}};
  const StTypeID pair = d.table().types().addStructType(members, 4, 8);
  const StSymbEntryID id = d.var("pair", pair, 0x20);
  auto elements = std::make_unique<StConstList>();
  elements->push_back(sytest::constant("2", ST_INT));
  elements->push_back(sytest::constant("9", ST_DINT));
  d.setInit(id, std::make_unique<StStructConstantVal>(pair, std::move(elements), false));

  DataImage refused;
  // Without permission for structured values the call returns its own code and leaves no record
  // behind.
  EXPECT_EQ(d.table().writeDataSection(refused.section(), false, false), SyStSymbTable::kDataSectionStructured);
  EXPECT_TRUE(refused.records().empty());

  DataImage image;
  EXPECT_EQ(d.table().writeDataSection(image.section(), false, true), SyStSymbTable::kDataSectionOk);
  // Each element becomes a record at the variable's address plus its offset: the INT at 0x20 and
  // the DINT at the next multiple of four, 0x24.
  expectRecords(image.records(), {{ST_VC_INT, 0x20, 2}, {ST_VC_DINT, 0x24, 9}});
}

TEST(WriteDataSection, RefusesAnUnplacedVariableAndAMissingSection) {
  DataTable d;
  // The variable has an initial value but no address yet, so there is no place to write it to.
  d.var("late", ST_INT, ST_ADDRESS_UNASSIGNED, "4");
  DataImage image;
  EXPECT_EQ(d.table().writeDataSection(image.section(), false, false), SyStSymbTable::kDataSectionNotArranged);
  EXPECT_TRUE(image.records().empty());
  EXPECT_EQ(d.table().writeDataSection(nullptr, false, false), SyStSymbTable::kDataSectionFailed);
}

TEST(WriteDataSection, AnInitialValueMissingFromTheConstantTableFails) {
  DataTable d;
  const StSymbEntryID id = d.var("lost", ST_INT, 0);
  // The id was never inserted into the constant table, so looking up the value must fail.
  d.table().findEntry(id)->setInitCID(StConstEntryID{4711});
  DataImage image;
  EXPECT_EQ(d.table().writeDataSection(image.section(), false, false), SyStSymbTable::kDataSectionFailed);
}

TEST(LayoutConstant, PlacesTheConstantAtZeroAndItsElementsAfterIt) {
  DataTable d;
  StTypeIDList members{StTypeID{ST_BYTE}, StTypeID{ST_DINT}};
  const StTypeID pair = d.table().types().addStructType(members, 4, 8);
  auto elements = std::make_unique<StConstList>();
  elements->push_back(sytest::constant("1", ST_BYTE));
  elements->push_back(sytest::constant("2", ST_DINT));
  StStructConstantVal value(pair, std::move(elements), false);
  // An address other than 0 beforehand shows that layoutConstant sets it and does not merely keep
  // a default.
  value.setAddress(0x100);
  ASSERT_TRUE(d.table().layoutConstant(&value, false));
  EXPECT_EQ(value.getAddress(), 0);
  // The BYTE takes offset 0, and the DINT is aligned to 4.
  EXPECT_EQ(value.getElement(1)->getAddress(), 4);
  EXPECT_FALSE(d.table().layoutConstant(nullptr, false));
}

}  // namespace
