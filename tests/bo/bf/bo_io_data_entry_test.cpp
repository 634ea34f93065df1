/*
 * Checks BoIODataEntry, which describes an I/O address or array of addresses, in its three forms:
 * the object itself, the ESIOData record handed to a host, and the text or binary form in a memory
 * section. The first group of tests covers how the setters derive last address, data type, bit
 * field and address type from their arguments. The others send entries out and read them back.
 * Records own task memory for the name and the exceptions, so each filled record is released
 * either by freeIOData or by setFromOutParam, which takes the parts over and clears their
 * pointers.
 */
#include "bo/bf/bo_io_data_entry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "../../co/settings/fake_libraries.h"
#include "bf_test_support.h"
#include "platform/taskmem.h"
#include "platform/taskmem_faults.h"
#include "test_support/records.h"

namespace {

// Matches on part of the message, so wording around it may change. Tests reset the fake state just
// before the call they examine, to keep earlier messages out of the result.
bool ioTraced(const std::string& part) {
  for (const fake::TraceRecord& r : fake::state().takeRecords())
    if (r.message.find(part) != std::string::npos) return true;
  return false;
}

using test_support::freeIOData;

// Compares raw memory, padding included. The static record is zeroed as a whole before the program
// uses it, so a record passes only if all its bytes were cleared, not just its members one by one.
bool allZero(const ESIOData& record) {
  static const ESIOData kZero{};
  return std::memcmp(&record, &kZero, sizeof record) == 0;
}

// An entry with every field set away from its default and two exceptions.
BoIODataEntry fullEntry() {
  BoIODataEntry entry;
  entry.setIOAddressArray("output.drive.telegram", 1002, 0x0300, 4, 3, false, 5, 1, 2);
  // Set after the address call because the setters write the flags too: they leave 0 for ordinary
  // addresses and arrays.
  entry.m_flags = BoIODataEntry::kFlagTelegramArea;
  entry.addException("speed", 2);
  entry.addException("axis", -1);
  return entry;
}

TEST(BoIODataEntryTest, DefaultsAreThoseOfAnUnsetEntry) {
  const BoIODataEntry entry;
  ESIOData record;
  // Filling the record with 0xCC first makes a field that makeOutParam forgets to write show up as
  // garbage instead of a plausible zero.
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
  freeIOData(record);
}

// Names are unique within an entry and the first value wins: speed=2, axis=1, speed=9 goes out as
// axis=1, speed=2. The order is by name, not by insertion, so the output does not depend on how
// the entry was built.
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
  freeIOData(record);
}

TEST(BoIODataEntryTest, NullRecordIsRefused) {
  EXPECT_EQ(BoIODataEntry().makeOutParam(nullptr), E_POINTER);
  EXPECT_EQ(BoIODataEntry().setFromOutParam(nullptr), E_POINTER);
}

// The last address is first + size - 1, so a double word at 100 ends at 103. Sizes 1, 2 and 4
// select data types 2, 3 and 4. A bit number overrides this with data type 1 and is stored with
// 0x80 added, so bit 0 becomes 0x80 and stays distinct from the 0 that means no bit.
TEST(BoIODataEntryTest, AddressesByBitAndSize) {
  struct Case {
    const char* name;
    BYTE bit;
    DWORD size;
    LONG dataType;
    BYTE bitField;
    WORD lastAddress;
  };
  constexpr std::array<Case, 5> kCases = {{{"byte", 255, 1, 2, 0, 100},
                                           {"word", 255, 2, 3, 0, 101},
                                           {"double word", 255, 4, 4, 0, 103},
                                           {"bit 3", 3, 1, 1, 0x83, 100},
                                           {"bit 0", 0, 1, 1, 0x80, 100}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Starting from a full entry shows that the call also clears what it does not take as an
    // argument: array count, array mark and flags.
    BoIODataEntry entry = fullEntry();
    entry.setIOAddress("input.device.logicAddress", 5005, 100, c.bit, c.size, true, 0, 1, 0);
    EXPECT_EQ(entry.m_name, "input.device.logicAddress");
    EXPECT_EQ(entry.m_id, 5005);
    EXPECT_EQ(entry.m_firstAddress, 100);
    EXPECT_EQ(entry.m_lastAddress, c.lastAddress);
    EXPECT_EQ(entry.m_dataType, c.dataType);
    EXPECT_EQ(entry.m_bit, c.bitField);
    EXPECT_EQ(entry.m_arrayCount, 0);
    EXPECT_FALSE(entry.m_array);
    EXPECT_EQ(entry.m_flags, 0u);
    EXPECT_TRUE(entry.m_input);
    EXPECT_EQ(entry.m_addressType, 5u);
    EXPECT_EQ(entry.m_mode1, 1u);
    EXPECT_EQ(entry.m_mode2, 0u);
  }
}

// The last address is still computed for an odd size, 10 + 3 - 1 = 12. Only the data type has no
// match, and that is traced, not returned as an error.
TEST(BoIODataEntryTest, SizeWithoutDataTypeKeepsItUnsetAndTraces) {
  fake::state().reset();
  BoIODataEntry entry;
  entry.setIOAddress("x", 1, 10, BoIODataEntry::kNoBit, 3, false, 1, 0, 0);
  EXPECT_EQ(entry.m_dataType, BoIODataEntry::kTypeUnset);
  EXPECT_EQ(entry.m_lastAddress, 12);
  EXPECT_TRUE(ioTraced("not supported data type given by type size"));
}

// The values are applied in the order area, mode 1, mode 2, and whatever preceded the invalid one
// stays applied. With area 0, mode 1 = 1 and mode 2 = 4, the entry gets address type 5 and mode 1
// = 1 but keeps its old mode 2 of 2. An invalid area changes none of the three. Areas 0, 1, 2, 3,
// 5 and 6 map to address types 5, 0, 1, 2, 3 and 4; area 4 is refused although it lies inside the
// range.
TEST(BoIODataEntryTest, AreaTypeAndModesStopAtTheFirstInvalidValue) {
  struct Case {
    const char* name;
    DWORD areaType, mode1, mode2;
    DWORD wantArea, wantMode1, wantMode2;
    bool refused;
  };
  // The entry starts from address type 1, modes 2 and 2 (set by the first call).
  constexpr std::array<Case, 10> kCases = {{{"area 0", 0, 0, 1, 5, 0, 1, false},
                                            {"area 1", 1, 3, 0, 0, 3, 0, false},
                                            {"area 2", 2, 0, 0, 1, 0, 0, false},
                                            {"area 3", 3, 0, 0, 2, 0, 0, false},
                                            {"area 5", 5, 0, 0, 3, 0, 0, false},
                                            {"area 6", 6, 0, 0, 4, 0, 0, false},
                                            {"area 4", 4, 0, 0, 1, 2, 2, true},
                                            {"area 9", 9, 0, 0, 1, 2, 2, true},
                                            {"mode 1 of 4", 0, 4, 0, 5, 2, 2, true},
                                            {"mode 2 of 4", 0, 1, 4, 5, 1, 2, true}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    BoIODataEntry entry;
    entry.setIOAddress("x", 1, 10, BoIODataEntry::kNoBit, 1, false, 2, 2, 2);
    // Drops whatever the preparing call traced, so that only the second call decides the last
    // check.
    fake::state().reset();
    entry.setIOAddress("x", 1, 10, BoIODataEntry::kNoBit, 1, false, c.areaType, c.mode1, c.mode2);
    EXPECT_EQ(entry.m_addressType, c.wantArea);
    EXPECT_EQ(entry.m_mode1, c.wantMode1);
    EXPECT_EQ(entry.m_mode2, c.wantMode2);
    EXPECT_EQ(ioTraced("invalid value for address type or exclusive mode"), c.refused);
  }
}

// The last address is first + count * element size - 1: three DWORDs at 200 end at 200 + 12 - 1 =
// 211. A type without a known element size counts as 0 bytes, so its last address is 199, one
// below the first. Code that loops over the range has to expect that.
TEST(BoIODataEntryTest, ArraysSpanTheirElements) {
  struct Case {
    const char* name;
    LONG type;
    WORD count;
    WORD lastAddress;
  };
  constexpr std::array<Case, 4> kCases = {{{"three DWORDs", 4, 3, 211},
                                           {"five BYTEs", 2, 5, 204},
                                           {"two WORDs", 3, 2, 203},
                                           {"STRING has no element size", 100, 4, 199}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    BoIODataEntry entry;
    // Leaves a bit field of 0x83 behind, which the array call must reset to 0.
    entry.setIOAddress("old", 1, 1, 3, 1, false, 0, 0, 0);
    entry.setIOAddressArray("arr", 7, 200, c.type, c.count, true, 3, 1, 1);
    EXPECT_EQ(entry.m_name, "arr");
    EXPECT_EQ(entry.m_lastAddress, c.lastAddress);
    EXPECT_EQ(entry.m_dataType, c.type);
    EXPECT_EQ(entry.m_arrayCount, c.count);
    EXPECT_EQ(entry.m_bit, 0);
    EXPECT_TRUE(entry.m_array);
    EXPECT_TRUE(entry.m_input);
    EXPECT_EQ(entry.m_addressType, 2u);
    EXPECT_EQ(entry.m_flags, 0u);
  }
}

// The length depends on the direction as well as the telegram number: telegram 3 has 18 input
// bytes but only 10 output bytes. The last addresses follow as 0x100 + 17 and 0x100 + 9. The
// second call reuses the entry, so the direction and length of the first must be replaced.
TEST(BoIODataEntryTest, TelegramAreaIsAByteArrayOfTheTelegramLength) {
  BoIODataEntry entry;
  entry.setTelegramArea("input.drive", 1003, 0x100, 3, true, 1, 0, 0);
  EXPECT_EQ(entry.m_dataType, BoIODataEntry::kTypeByte);
  EXPECT_EQ(entry.m_arrayCount, 18);
  EXPECT_EQ(entry.m_lastAddress, 0x100 + 17);
  EXPECT_EQ(entry.m_flags, BoIODataEntry::kFlagTelegramArea);
  entry.setTelegramArea("output.drive", 1002, 0x100, 3, false, 1, 0, 0);
  EXPECT_EQ(entry.m_arrayCount, 10);
  EXPECT_EQ(entry.m_lastAddress, 0x100 + 9);
  EXPECT_FALSE(entry.m_input);
}

TEST(BoIODataEntryTest, HostRecordRoundTripKeepsEveryFieldAndFreesTheRecordsParts) {
  const BoIODataEntry entry = fullEntry();
  ESIOData record{};
  ASSERT_EQ(entry.makeOutParam(&record), S_OK);
  EXPECT_EQ(record.id, 1002);
  EXPECT_EQ(record.firstAddress, 0x0300);
  EXPECT_EQ(record.lastAddress, 0x0300 + 11);
  EXPECT_EQ(record.dataType, 4);
  EXPECT_EQ(record.arrayCount, 3);
  EXPECT_EQ(record.bit, 0);
  EXPECT_EQ(record.input, 0u);
  EXPECT_EQ(record.array, 1u);
  EXPECT_EQ(record.addressType, 3u);
  EXPECT_EQ(record.mode1, 1u);
  EXPECT_EQ(record.mode2, 2u);
  EXPECT_EQ(record.flags, BoIODataEntry::kFlagTelegramArea);
  ASSERT_EQ(record.exceptionCount, 2u);
  EXPECT_STREQ(record.exceptions[0].name, "axis");
  EXPECT_STREQ(record.exceptions[1].name, "speed");

  BoIODataEntry back;
  // Reading a record replaces the exceptions and does not merge them; a surviving "stale" would
  // break the equality below.
  back.addException("stale", 1);
  EXPECT_EQ(back.setFromOutParam(&record), S_OK);
  EXPECT_EQ(back, entry);
  // Name and exceptions have been freed by the call. The cleared pointers and count mean that
  // releasing the record again finds nothing, so freeIOData is not needed here.
  EXPECT_EQ(record.name, nullptr);
  EXPECT_EQ(record.exceptions, nullptr);
  EXPECT_EQ(record.exceptionCount, 0u);
  EXPECT_EQ(record.id, 1002);  // the plain fields stay
}

TEST(BoIODataEntryTest, RecordWithoutTextsOrArrayGivesAnEmptyNameAndNoExceptions) {
  ESIOData record{};
  record.id = 4;
  // The count alone must not be trusted: with a null array, reading five exceptions would go
  // through a null pointer. The full entry shows that its old name and exceptions disappear as
  // well.
  record.exceptionCount = 5;  // no array behind it
  BoIODataEntry entry = fullEntry();
  ASSERT_EQ(entry.setFromOutParam(&record), S_OK);
  EXPECT_EQ(entry.m_name, "");
  EXPECT_EQ(entry.m_id, 4);
  EXPECT_TRUE(entry.m_exceptions.empty());
  EXPECT_EQ(record.exceptionCount, 0u);
}

// Every allocation of makeOutParam in turn runs out: the record stays zero and nothing leaks (the
// leak checker of the sanitizer build sees any block left).
TEST(BoIODataEntryTest, OutOfMemoryAtAnyAllocationLeavesAZeroRecordAndNoBlock) {
  const BoIODataEntry entry = fullEntry();
  // name, array, two exception names
  for (int successes = 0; successes < 4; ++successes) {
    SCOPED_TRACE(successes);
    ESIOData record;
    std::memset(&record, 0xCC, sizeof record);
    // Lets the given number of allocations succeed and fails the next one. With 2, the name and
    // the array exist and the first exception name fails, so both blocks have to be freed again.
    // The -1 afterwards switches the failures off before other code allocates.
    PlatformTaskMemFailAfter(successes);
    EXPECT_EQ(entry.makeOutParam(&record), E_OUTOFMEMORY);
    PlatformTaskMemFailAfter(-1);
    EXPECT_TRUE(allZero(record));
  }
  ESIOData record{};
  // Four successes are enough for the whole record, which proves that the loop above has failed
  // each allocation once.
  PlatformTaskMemFailAfter(4);
  EXPECT_EQ(entry.makeOutParam(&record), S_OK);
  PlatformTaskMemFailAfter(-1);
  freeIOData(record);
}

// Pins the stored layout, since reading depends on the same order. Each text is preceded by its
// length, as in "2 ab" and "4 axis", and a blank follows each item, the last one included. The 65
// is 64 + 2 - 1, the 3 is the data type for size 2, and the 5 is the address type that area 0 maps
// to.
TEST(BoIODataEntryTest, SectionFormWritesTheFieldsInOrder) {
  BoIODataEntry entry;
  entry.setIOAddress("ab", 5005, 64, BoIODataEntry::kNoBit, 2, true, 0, 1, 0);
  entry.addException("axis", 1);
  bftest::TextSection text;
  text.section() << entry;
  EXPECT_EQ(text.bytes(), "2 ab 5005 64 65 3 0 0 1 0 5 1 0 0 1 4 axis 1 ");
}

TEST(BoIODataEntryTest, SectionFormRoundTripInBothEncodings) {
  const BoIODataEntry entry = fullEntry();
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    bftest::TextSection out;
    out.section().setBinary(binary);
    // Both sections must be switched to the same encoding before any streaming, because the data
    // itself is read according to this setting.
    out.section() << entry << entry;
    bftest::TextSection in(out.bytes(), 0);
    in.section().setBinary(binary);
    BoIODataEntry first;
    BoIODataEntry second;
    // Two entries back to back show that reading the first consumes exactly its own bytes; one
    // item too many or too few would spoil the second.
    in.section() >> first >> second;
    EXPECT_EQ(in.section().getError(), FS_SEC_OK);
    EXPECT_EQ(first, entry);
    EXPECT_EQ(second, entry);
  }
}

// The text ends after the first address. Operator >> returns no status of its own, so callers
// learn of the failure only from the section's error, and the entry's fields are not checked after
// it.
TEST(BoIODataEntryTest, TruncatedSectionStopsWithAnError) {
  bftest::TextSection in("2 ab 5005 64");
  BoIODataEntry entry;
  in.section() >> entry;
  EXPECT_NE(in.section().getError(), FS_SEC_OK);
}

}  // namespace
