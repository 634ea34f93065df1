// Description lists by names and handles, typed values, elementary type names and the refused
// user comments of SymbolAccessImpl.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "platform/taskmem.h"
#include "platform/taskmem_faults.h"
#include "sy_engine_fixtures.h"
#include "test_support/records.h"

namespace dsclisttest {

using sytest::EngineFixture;
using sytest::HandleList;
using sytest::TableBuilder;

// A description list as the caller receives it, freed at the end.
struct DscList {
  // Running as a destructor, this also frees the records when a failed ASSERT leaves the test
  // early.
  ~DscList() {
    test_support::freeSymDscs(array, count);
  }
  // The 0xDEAD start values show whether a call wrote its outputs: a count of 0 after a failure
  // must come from the engine, not from the initialisation.
  DWORD count = 0xDEAD;
  ESSymDsc* array = nullptr;
  DWORD result = 0xDEAD;
};

// Ends an injected allocation failure however the test leaves.
struct TaskMemFailure {
  // The argument is the number of allocations that still succeed before one fails; -1 in the
  // destructor switches the injection off.
  explicit TaskMemFailure(int successes) { PlatformTaskMemFailAfter(successes); }
  ~TaskMemFailure() { PlatformTaskMemFailAfter(-1); }
};

class SyDscList : public ::testing::Test, public EngineFixture {
 protected:
  static constexpr DWORD kAll = 0x7F;
};

TEST_F(SyDscList, ANameNotFoundGivesItsRecordTheErrorName) {
  const char* names[] = {"count", "nosuch", "origin"};
  DscList list;
  // One bad name among three leaves the HRESULT at S_OK and sets a single result for the whole
  // list, so the caller has to look into the records to learn which name failed.
  EXPECT_EQ(engine.getDscByName(kAll, 3, names, &list.count, &list.array, &list.result), S_OK);
  EXPECT_EQ(list.result, kSyRetInvalidSymbol);
  ASSERT_EQ(list.count, 3u);
  EXPECT_STREQ(list.array[0].name, "count");
  EXPECT_STREQ(list.array[0].typeName, "DINT");
  EXPECT_STREQ(list.array[1].name, "error occurred");
  EXPECT_STREQ(list.array[1].typeName, "");
  EXPECT_EQ(list.array[1].dscClass, CSySymbolDescr::kClassNone);
  // The names after a failure are still described.
  EXPECT_STREQ(list.array[2].name, "origin");
  EXPECT_EQ(list.array[2].dscClass, CSySymbolDescr::kClassStruct);
}

TEST_F(SyDscList, AnIncompleteDescriptionIsKeptAndReported) {
  // Makes the owner answer that count was described only in part. The result is the same as for an
  // unknown name, but the record keeps its real name instead of the error name.
  owner.fillInAnswer = kSyShortIncomplete;
  const char* names[] = {"count"};
  DscList list;
  EXPECT_EQ(engine.getDscByName(kAll, 1, names, &list.count, &list.array, &list.result), S_OK);
  EXPECT_EQ(list.result, kSyRetInvalidSymbol);
  ASSERT_EQ(list.count, 1u);
  EXPECT_STREQ(list.array[0].name, "count");
}

TEST_F(SyDscList, DescriptionsByHandle) {
  const char* names[] = {"mode", "samples"};
  HandleList handles;
  // The handles come back in the order of the names, which lets the records below be checked by
  // index: 0 for mode, 1 for samples.
  ASSERT_EQ(engine.getHdlByName(2, names, &handles.count, &handles.array, &handles.result), S_OK);
  ASSERT_EQ(handles.result, 0u);
  DscList list;
  EXPECT_EQ(engine.getDscByHdl(kAll, 2, handles.array, &list.count, &list.array, &list.result), S_OK);
  EXPECT_EQ(list.result, 0u);
  ASSERT_EQ(list.count, 2u);
  EXPECT_STREQ(list.array[0].name, "mode");
  EXPECT_EQ(list.array[0].dscClass, CSySymbolDescr::kClassEnum);
  EXPECT_STREQ(list.array[1].name, "samples");
  EXPECT_EQ(list.array[1].dscClass, CSySymbolDescr::kClassArray);
}

// A handle that does not decode ends the list with its status: nothing is handed out.
TEST_F(SyDscList, AHandleThatDoesNotDecodeGivesNoList) {
  const char* names[] = {"count"};
  HandleList handles;
  ASSERT_EQ(engine.getHdlByName(1, names, &handles.count, &handles.array, &handles.result), S_OK);
  VARIANT both[2];
  // This is a plain struct copy, so both[0] shares whatever the handle in the list refers to. The
  // list stays the owner, and both is not cleared here.
  both[0] = handles.array[0];
  VariantInit(&both[1]);
  DscList list;
  EXPECT_EQ(engine.getDscByHdl(kAll, 2, both, &list.count, &list.array, &list.result), S_OK);
  // Decoding the same empty VARIANT directly gives the expected status without fixing its number
  // in the test. The check against 0 below keeps the comparison from passing on two successes.
  SySymbHdl empty(both[1], &owner.cont);
  EXPECT_EQ(list.result, empty.getStatus());
  EXPECT_NE(list.result, 0u);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.array, nullptr);
}

// No allocation failure leaves a half-filled list with the caller.
TEST_F(SyDscList, AFailedAllocationHandsOutNothing) {
  const char* names[] = {"count", "flag"};
  // With 0 the very first allocation fails; with 1 and 3 some memory has already been obtained,
  // which is where a partly built list could get out.
  for (int successes : {0, 1, 3}) {
    SCOPED_TRACE(successes);
    DscList list;
    HRESULT hr = S_OK;
    {
      // The inner block ends the injection before the checks and before the list is freed, so only
      // the engine call runs under it.
      TaskMemFailure failure(successes);
      hr = engine.getDscByName(kAll, 2, names, &list.count, &list.array, &list.result);
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.array, nullptr);
  }
}

TEST_F(SyDscList, NullOutPointers) {
  const char* names[] = {"count"};
  DWORD count = 0;
  DWORD result = 0;
  ESSymDsc* array = nullptr;
  // Each call leaves out one pointer: the count, the names, then the handles.
  EXPECT_EQ(engine.getDscByName(kAll, 1, names, nullptr, &array, &result), E_POINTER);
  EXPECT_EQ(engine.getDscByName(kAll, 1, nullptr, &count, &array, &result), E_POINTER);
  EXPECT_EQ(engine.getDscByHdl(kAll, 1, nullptr, &count, &array, &result), E_POINTER);
}

TEST_F(SyDscList, TypedValuesByName) {
  struct Case {
    const char* name;
    VARTYPE vt;
    DWORD result;
  };
  const std::array<Case, 5> cases{{
      {"count", VT_I4, 0},
      {"flag", VT_UI1, 0},
      {"samples", VT_ARRAY | VT_VARIANT, 0},
      {"label", VT_BSTR, 0},
      {"nosuch", VT_EMPTY, kSyRetNameNotFound},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT value;
    VariantInit(&value);
    DWORD result = 0xDEAD;
    // For nosuch too the HRESULT is S_OK; the error is in result and the value stays VT_EMPTY.
    EXPECT_EQ(engine.getTypedVariantByName(c.name, &value, &result), S_OK);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(value.vt, c.vt);
    VariantClear(&value);
  }
}

// By handle, as the type size is not asked there (the test table lays out no structure).
TEST_F(SyDscList, AStructuredValueHoldsTheMembersDefaults) {
  const char* names[] = {"origin"};
  HandleList handles;
  ASSERT_EQ(engine.getHdlByName(1, names, &handles.count, &handles.array, &handles.result), S_OK);
  VARIANT value;
  VariantInit(&value);
  DWORD result = 0xDEAD;
  ASSERT_EQ(engine.getTypedVariantByHdl(handles.array[0], &value, &result), S_OK);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(value.vt, VT_ARRAY | VT_VARIANT);
  LONG lower = -1;
  LONG upper = -1;
  SafeArrayGetLBound(value.parray, 1, &lower);
  SafeArrayGetUBound(value.parray, 1, &upper);
  // Both bounds are inclusive, so the members x and y give 2. Had neither bound been written, the
  // start values would give -1 - -1 + 1 = 1 and the check would fail.
  EXPECT_EQ(upper - lower + 1, 2);
  VARIANT member;
  VariantInit(&member);
  // SafeArrayGetElement hands out a copy, which is why member is cleared separately from the
  // array.
  ASSERT_EQ(SafeArrayGetElement(value.parray, &lower, &member), S_OK);
  EXPECT_EQ(member.vt, VT_I2);
  EXPECT_EQ(member.iVal, 0);
  VariantClear(&member);
  VariantClear(&value);
}

// A variable too large to be read online has no value to edit.
TEST_F(SyDscList, ATypeTooLargeGivesNoValue) {
  TableBuilder big;
  // Indexes 0 to 2047 are 2048 elements, or 4096 bytes at two bytes per INT.
  big.array("huge", ST_INT, 0, 2047);
  auto extra = big.release();
  // The lookup by name finds huge only once its table is bound.
  bind(1, *extra, 1);
  VARIANT value;
  VariantInit(&value);
  DWORD result = 0xDEAD;
  EXPECT_EQ(engine.getTypedVariantByName("huge", &value, &result), S_OK);
  EXPECT_EQ(result, SymbolAccessImpl::kTypeTooLarge);
  EXPECT_EQ(value.vt, VT_EMPTY);
}

TEST_F(SyDscList, TypedValuesByHandle) {
  const char* names[] = {"samples"};
  HandleList handles;
  ASSERT_EQ(engine.getHdlByName(1, names, &handles.count, &handles.array, &handles.result), S_OK);
  VARIANT value;
  VariantInit(&value);
  DWORD result = 0xDEAD;
  EXPECT_EQ(engine.getTypedVariantByHdl(handles.array[0], &value, &result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(value.vt, VT_ARRAY | VT_VARIANT);
  VariantClear(&value);

  VARIANT empty;
  VariantInit(&empty);
  SySymbHdl undecodable(empty, &owner.cont);
  EXPECT_EQ(engine.getTypedVariantByHdl(empty, &value, &result), S_OK);
  // The status arrives widened here, whereas getDscByHdl passes the handle's status on as it is.
  EXPECT_EQ(result, syWidened(undecodable.getStatus()));
  EXPECT_EQ(value.vt, VT_EMPTY);
}

TEST_F(SyDscList, BaseTypeNames) {
  DWORD count = 0;
  LPSTR* names = nullptr;
  ASSERT_EQ(engine.getBaseTypeNames(&count, &names), S_OK);
  std::vector<std::string> listed;
  for (DWORD i = 0; i < count; ++i) {
    listed.emplace_back(names[i]);
    // Each string is an allocation of its own, and so is the array that holds the pointers; the
    // strings go first because the array is needed to reach them.
    CoTaskMemFree(names[i]);
  }
  CoTaskMemFree(names);
  // The expected size is taken from the engine's own source of type names, so a new elementary
  // type does not break this test; the four names below are samples.
  EXPECT_EQ(listed.size(), getElementaryTypeNames(false).size());
  for (const char* expected : {"BOOL", "INT", "REAL", "TIME"}) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), expected), listed.end()) << expected;
  }
  EXPECT_EQ(engine.getBaseTypeNames(nullptr, &names), E_POINTER);
  EXPECT_EQ(engine.getBaseTypeNames(&count, nullptr), E_POINTER);
}

// A name that cannot be copied fails the list instead of leaving a null entry in it.
TEST_F(SyDscList, BaseTypeNamesOutOfMemory) {
  // The failure is placed at the first allocation and at two later ones, when earlier allocations
  // have already succeeded; in each case the caller must get a count of 0 and a null pointer.
  for (int successes : {0, 1, 5}) {
    SCOPED_TRACE(successes);
    DWORD count = 0xDEAD;
    LPSTR* names = nullptr;
    HRESULT hr = S_OK;
    {
      TaskMemFailure failure(successes);
      hr = engine.getBaseTypeNames(&count, &names);
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(names, nullptr);
  }
}

TEST_F(SyDscList, UserCommentsAreRefused) {
  VARIANT handle;
  VariantInit(&handle);
  DWORD result = 0xDEAD;
  EXPECT_EQ(engine.setUserCommentByName("count", "text", &result), E_NOTIMPL);
  EXPECT_EQ(result, 0u);
  // Set back to 0xDEAD so that the 0 checked below must come from the second call. Both calls
  // write result even though they answer E_NOTIMPL.
  result = 0xDEAD;
  EXPECT_EQ(engine.setUserCommentByHdl(handle, "text", &result), E_NOTIMPL);
  EXPECT_EQ(result, 0u);
}

}  // namespace dsclisttest
