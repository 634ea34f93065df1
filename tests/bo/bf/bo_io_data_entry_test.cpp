#include "bo/bf/bo_io_data_entry.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/taskmem.h"

namespace {

void freeRecord(ESIOData& record) {
  CoTaskMemFree(record.name);
  for (DWORD i = 0; i < record.exceptionCount; ++i) CoTaskMemFree(record.exceptions[i].name);
  CoTaskMemFree(record.exceptions);
}

TEST(BoIODataEntryTest, DefaultsAreThoseOfAnUnsetEntry) {
  const BoIODataEntry entry;
  ESIOData record;
  std::memset(&record, 0xCC, sizeof record);
  ASSERT_EQ(entry.makeOutParam(&record), S_OK);
  EXPECT_STREQ(record.name, "");
  EXPECT_EQ(record.id, -1);
  EXPECT_EQ(record.dataType, 30);
  EXPECT_EQ(record.bit, 255);
  EXPECT_EQ(record.zero, 0);
  EXPECT_EQ(record.addressType, 5u);
  EXPECT_EQ(record.mode1, 3u);
  EXPECT_EQ(record.mode2, 3u);
  EXPECT_EQ(record.exceptionCount, 0u);
  EXPECT_NE(record.exceptions, nullptr);  // an allocation of size 0
  freeRecord(record);
}

TEST(BoIODataEntryTest, ExceptionsGoOutInNameOrderAndKeepTheFirstValue) {
  BoIODataEntry entry;
  entry.m_name = "input.device.logicAddress";
  entry.addException("speed", 2);
  entry.addException("axis", 1);
  entry.addException("speed", 9);
  ESIOData record{};
  ASSERT_EQ(entry.makeOutParam(&record), S_OK);
  EXPECT_STREQ(record.name, "input.device.logicAddress");
  ASSERT_EQ(record.exceptionCount, 2u);
  EXPECT_STREQ(record.exceptions[0].name, "axis");
  EXPECT_EQ(record.exceptions[0].value, 1);
  EXPECT_STREQ(record.exceptions[1].name, "speed");
  EXPECT_EQ(record.exceptions[1].value, 2);
  freeRecord(record);
}

TEST(BoIODataEntryTest, NullRecordIsRefused) {
  EXPECT_EQ(BoIODataEntry().makeOutParam(nullptr), E_POINTER);
}

}  // namespace
