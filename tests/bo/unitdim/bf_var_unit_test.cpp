// This file replaces the global operator new and delete by a matched malloc/free pair; g++ takes
// the pair for a mismatch where it inlines the library's new and delete.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include "bo/unitdim/bf_var_unit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <new>
#include <string>

#include "../../co/trace/fake_trace_library.h"

// The next this many allocations of the calling thread fail: the seam through which a failed
// insert is shown. Everything else allocates from the heap as usual.
namespace {
thread_local int t_failingAllocations = 0;
}  // namespace

// The counter goes down by one per refused request, so its value afterwards shows whether a
// request was made at all. Replacing this operator affects the whole test program, while the
// counter touches just the thread that sets it.
void* operator new(std::size_t size) {
  if (t_failingAllocations > 0) {
    --t_failingAllocations;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would read as an exhausted heap here, so a request for zero
  // bytes asks for one.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Memory from the operator above comes from malloc and must go back through free. The sized form
// is replaced too, because the compiler may call either one.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

const fake::InstallAsProcessLoader g_install;

const StConstEntryID kCid{7};
const BfVarUnit kStored{91, 92};  // temperature, fixed in kelvin
// What getBfValue answers for a CID without a record. Adding this pair is refused, so it cannot be
// confused with a stored record.
const BfVarUnit kNone{-1, -1};

class UnitMapTest : public ::testing::Test {
 protected:
  // Seeds the map with one record for kCid. The second reset drops whatever the seeding traced, so
  // that onlyMessage sees just the calls of the test itself.
  void SetUp() override {
    fake::state().reset();
    ASSERT_EQ(map.addBfValue(kCid, kStored), BFUNIT_RET_OK);
    fake::state().reset();
  }

  // The one level-3 message of the last call, or "" when there was none.
  static std::string onlyMessage() {
    const std::vector<fake::TraceRecord> records = fake::state().takeRecords();
    if (records.empty()) return "";
    EXPECT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, TRACE_WARNING);
    return records[0].message;
  }

  CBfVarUnitMap map;
};

// A fixed unit decides the dimension: {14, 93} is stored as {91, 93}, because 91 is the first
// heading row of row 93's dimension, and the given 14 is ignored. Without a fixed unit the
// dimension must be a heading row and is kept as given, so 2 stays 2 although fixed mm yields 1.
TEST_F(UnitMapTest, AddStoresTheDerivedRecordOrRefusesAndKeepsTheOld) {
  struct Case {
    const char* name;
    BfVarUnit given;
    DWORD code;
    BfVarUnit stored;  // the CID's record afterwards
    const char* message;
  };
  // The code depends on the field at fault: row 92 as dimension is out of range, while heading row
  // 91 as fixed unit is a bad dimension. Row 429 is the first number past the table.
  const std::array<Case, 21> cases{{
      {"dimension only", {95, -1}, BFUNIT_RET_OK, {95, -1}, ""},
      {"second heading row of a dimension", {2, -1}, BFUNIT_RET_OK, {2, -1}, ""},
      {"fixed degC, no dimension", {-1, 93}, BFUNIT_RET_OK, {91, 93}, ""},
      {"fixed degC, another dimension", {14, 93}, BFUNIT_RET_OK, {91, 93}, ""},
      {"fixed degC, unit row as dimension", {92, 93}, BFUNIT_RET_OK, {91, 93}, ""},
      {"fixed degC, dimension past the table", {5000, 93}, BFUNIT_RET_OK, {91, 93}, ""},
      {"fixed mm takes the first heading", {2, 4}, BFUNIT_RET_OK, {1, 4}, ""},
      {"fixed nm", {-1, 236}, BFUNIT_RET_OK, {1, 236}, ""},
      {"last row", {-1, 428}, BFUNIT_RET_OK, {241, 428}, ""},
      {"nothing set", {-1, -1}, BFUNIT_RET_BAD_DIMENSION, kStored, "bad physical dimension"},
      {"fixed heading row", {-1, 91}, BFUNIT_RET_BAD_DIMENSION, kStored, "bad fix idx"},
      {"fixed row 0", {-1, 0}, BFUNIT_RET_BAD_DIMENSION, kStored, "bad fix idx"},
      {"unit row as dimension", {92, -1}, BFUNIT_RET_OUT_OF_RANGE, kStored,
       "92 is not an physical dimension"},
      {"row 0 as dimension", {0, -1}, BFUNIT_RET_OUT_OF_RANGE, kStored,
       "0 is not an physical dimension"},
      {"dimension 429", {429, -1}, BFUNIT_RET_OUT_OF_RANGE, kStored,
       "429 is not an physical dimension"},
      {"negative dimension", {-2, -1}, BFUNIT_RET_OUT_OF_RANGE, kStored,
       "-2 is not an physical dimension"},
      {"fixed 429", {91, 429}, BFUNIT_RET_OUT_OF_RANGE, kStored, "Unit(429) for CID(7) is to big"},
      {"fixed 429 without dimension", {-1, 429}, BFUNIT_RET_OUT_OF_RANGE, kStored,
       "Unit(429) for CID(7) is to big"},
      // Numbers below -1 name no row: out of range, as negative dimensions are.
      {"fixed -2", {91, -2}, BFUNIT_RET_OUT_OF_RANGE, kStored, "Unit(-2) for CID(7) is to big"},
      // A heading row kept as fixed unit would be converted with factor 0 later.
      {"fixed heading row beside a dimension", {91, 91}, BFUNIT_RET_BAD_DIMENSION, kStored,
       "bad fix idx"},
      {"fixed row 0 beside a dimension", {91, 0}, BFUNIT_RET_BAD_DIMENSION, kStored,
       "bad fix idx"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Adding kStored again replaces what the previous case left, so each refused case can expect
    // kStored unchanged.
    SetUp();
    EXPECT_EQ(map.addBfValue(kCid, c.given), c.code);
    EXPECT_EQ(map.getBfValue(kCid), c.stored);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(onlyMessage(), c.message);
  }
}

TEST_F(UnitMapTest, ValueObjectsKeepRecordsOfTheirOwn) {
  const StConstEntryID minCid{8};
  const StConstEntryID maxCid{9};
  ASSERT_EQ(map.addBfValue(minCid, {91, -1}), BFUNIT_RET_OK);
  ASSERT_EQ(map.addBfValue(maxCid, {-1, 94}), BFUNIT_RET_OK);
  EXPECT_EQ(map.getBfValue(minCid), (BfVarUnit{91, -1}));
  EXPECT_EQ(map.getBfValue(kCid), kStored);
  EXPECT_EQ(map.getBfValue(maxCid), (BfVarUnit{91, 94}));
  EXPECT_EQ(map.getBfValue(StConstEntryID{10}), kNone);
  // The invalid ID is looked up like a missing one and gives kNone.
  EXPECT_EQ(map.getBfValue(StConstEntryID::invalid), kNone);
}

TEST_F(UnitMapTest, RemoveAnswersNotFoundForAMissingRecord) {
  EXPECT_EQ(map.removeBfValue(StConstEntryID{8}), BFUNIT_RET_NOT_FOUND);
  EXPECT_EQ(map.getBfValue(kCid), kStored);
  EXPECT_EQ(map.removeBfValue(kCid), BFUNIT_RET_OK);
  EXPECT_EQ(map.getBfValue(kCid), kNone);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.removeBfValue(kCid), BFUNIT_RET_NOT_FOUND);
  // A removal traces nothing, not even when it answers not found.
  EXPECT_TRUE(fake::state().takeRecords().empty());
}

TEST_F(UnitMapTest, FailedInsertAnswersInternalAndChangesNothing) {
  const StConstEntryID newCid{8};
  // Just one allocation fails, so tracing the failure afterwards can allocate again.
  t_failingAllocations = 1;
  const DWORD code = map.addBfValue(newCid, {91, -1});
  // Reading the counter before clearing it proves that the insert reached the failing allocation.
  // The checks wait until it is zero, since an assertion may allocate as well.
  const int unused = t_failingAllocations;
  t_failingAllocations = 0;
  // Replacing the record of kCid shows that the map still works after the failed insert.
  const DWORD replaced = map.addBfValue(kCid, {-1, 94});

  EXPECT_EQ(unused, 0) << "the insert allocated nothing";
  EXPECT_EQ(code, BFUNIT_RET_INTERNAL);
  EXPECT_EQ(replaced, BFUNIT_RET_OK);
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.getBfValue(newCid), kNone);
  EXPECT_EQ(map.getBfValue(kCid), (BfVarUnit{91, 94}));
  EXPECT_EQ(onlyMessage(), "insert varunit for CID(8) failed");
}

}  // namespace
