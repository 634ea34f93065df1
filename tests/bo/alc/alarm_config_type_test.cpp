// The type's alarm configuration interface over an alarm-type container: binding, the list
// getters, the value list, the container check and the two methods that are not built yet.
#include "bo/alc/alarm_config_type.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "alarm_texts.h"
#include "platform/combstr.h"
#include "platform/taskmem.h"
#include "test_support/variants.h"

namespace {

// The smaller id belongs to the alarm with data, so the ascending order of the alarm list can be
// checked by position.
constexpr DWORD kAlarm = 0x21;
constexpr DWORD kBareAlarm = 0x22;

// Reference counting does nothing here, so the object can live as a fixture member or on the stack
// and Release never deletes it.
class AlarmType : public CBoAlmConfigType {
 public:
  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
};

// The type data part as the interface sees it: it loads on demand with the result set here.
class LoadingTypes : public CBoAlmTypeCont {
 public:
  using CBoAlmTypeCont::CBoAlmTypeCont;
  LONG loadData(DWORD flags, DWORD) override {
    // Every attempt is noted, also one that then fails, so a test can count how often the
    // interface asked for a load.
    loadFlags.push_back(flags);
    return loadResult;
  }
  LONG loadResult = 0;
  std::vector<DWORD> loadFlags;
};

// Takes over the array: it is freed after copying, so the pointer must not be used again.
std::vector<LONG> taken(LONG* values, DWORD count) {
  std::vector<LONG> out(values, values + count);
  CoTaskMemFree(values);
  return out;
}

class AlarmConfigTypeTest : public ::testing::Test {
 protected:
  AlarmConfigTypeTest() {
    CBoAlarmType full;
    // Deliberately not sorted, to show that the getter keeps the order of the list. The qualifier
    // picks the global list, since the local base class has a member of the same name.
    full.CBoGlobAlarmType::m_possibleReactions = {3, 1};
    full.m_possibleTypes = {7};
    full.m_possibleDiagBufferEntries = {0, 1};
    full.CBoLocalAlarmType::m_possibleReactions[2] = {5, 6};
    full.m_possibleParams[4] = {40};
    // Selects the third text of the string table, which the alarm list must return as this alarm's
    // name.
    full.m_nameIdx = 2;
    types.addAlarmType(kAlarm, full);
    types.stringTable() = alarm_test::AlarmTextLibrary::stringTable();
    // A type without lists and without a name set: its possible values are missing and its name
    // comes out as an empty text.
    types.addAlarmType(kBareAlarm, CBoAlarmType());
    types.valueList()[10] = 100;
    types.valueList()[11] = 110;
    // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(type.setAlcReference(&types));
  }
  // The order of these members is needed: types is built with the library's handle and type points
  // to types, so destruction has to run from the last to the first.
  alarm_test::AlarmTextLibrary library;
  LoadingTypes types{library.handle()};
  AlarmType type;
};

TEST_F(AlarmConfigTypeTest, TheAlarmTypesAreBoundOnce) {
  CBoAlmTypeCont other;
  EXPECT_FALSE(type.setAlcReference(&other));
  EXPECT_EQ(type.getAlcReference(), &types);
  EXPECT_TRUE(type.setAlcReference(nullptr));
  EXPECT_EQ(type.getAlcReference(), nullptr);
  EXPECT_TRUE(type.setAlcReference(&other));
}

TEST_F(AlarmConfigTypeTest, GlobalListsComeInListOrderAndAnEmptyOneMarksTheResult) {
  // Preset to 9, so a count of 0 proves that the getter wrote it.
  DWORD counts[4] = {9, 9, 9, 9};
  LONG* lists[4] = {};
  DWORD ret = 1;
  ASSERT_EQ(type.getPossibleGlobalReaction(kAlarm, &counts[0], &lists[0], &counts[1], &lists[1], &counts[2], &lists[2],
                                           &counts[3], &lists[3], &ret),
            S_OK);
  EXPECT_EQ(ret, ALC_RET_NOT_FOUND);  // no possible confirmations
  EXPECT_EQ(taken(lists[0], counts[0]), (std::vector<LONG>{3, 1}));
  EXPECT_EQ(counts[1], 0u);
  EXPECT_NE(lists[1], nullptr);
  CoTaskMemFree(lists[1]);
  EXPECT_EQ(taken(lists[2], counts[2]), (std::vector<LONG>{7}));
  EXPECT_EQ(taken(lists[3], counts[3]), (std::vector<LONG>{0, 1}));

  // An unknown alarm: four empty lists after the trace.
  ASSERT_EQ(type.getPossibleGlobalReaction(0x99, &counts[0], &lists[0], &counts[1], &lists[1], &counts[2], &lists[2],
                                           &counts[3], &lists[3], &ret),
            S_OK);
  EXPECT_EQ(ret, ALC_RET_NOT_FOUND);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(counts[i], 0u);
    // Even an unknown alarm gets four arrays, and the caller must free them although they hold
    // nothing.
    CoTaskMemFree(lists[i]);
  }
}

TEST_F(AlarmConfigTypeTest, LocalListsOfAnIndex) {
  struct Case {
    const char* name;
    bool reactions;
    DWORD alarm;
    LONG index;
    std::vector<LONG> values;
    DWORD ret;
  };
  // The failing rows miss at different depths: the index, the parameters of a known alarm, and the
  // alarm itself. All three get the same code and an empty list.
  const std::array<Case, 5> cases{{
      {"reactions of index 2", true, kAlarm, 2, {5, 6}, 0},
      {"parameters of index 4", false, kAlarm, 4, {40}, 0},
      {"reactions of an unknown index", true, kAlarm, 3, {}, ALC_RET_NOT_FOUND},
      {"parameters of a bare alarm", false, kBareAlarm, 4, {}, ALC_RET_NOT_FOUND},
      {"reactions of an unknown alarm", true, 0x77, 2, {}, ALC_RET_NOT_FOUND},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD count = 9;
    LONG* values = nullptr;
    DWORD ret = 1;
    const HRESULT hr = c.reactions ? type.getPossibleLocalReactions(c.alarm, c.index, &count, &values, &ret)
                                   : type.getPossibleLocalParams(c.alarm, c.index, &count, &values, &ret);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(ret, c.ret);
    EXPECT_EQ(taken(values, count), c.values);
  }
}

TEST_F(AlarmConfigTypeTest, ValueListMarksMissingKeys) {
  // Key 12 is missing between two that exist, and the keys are not sorted: the values must come
  // back in the order asked, 110, the marker, 100.
  const LONG keys[] = {11, 12, 10};
  DWORD count = 0;
  LONG* values = nullptr;
  DWORD ret = 1;
  ASSERT_EQ(type.getValueList(3, keys, &count, &values, &ret), S_OK);
  EXPECT_EQ(ret, ALC_RET_NO_TEXT);
  EXPECT_EQ(taken(values, count), (std::vector<LONG>{110, kAlmMissingValue, 100}));
  // With a count of 1 only key 11 is looked up, so nothing is missing and the code goes back to 0.
  ASSERT_EQ(type.getValueList(1, keys, &count, &values, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  CoTaskMemFree(values);
}

TEST_F(AlarmConfigTypeTest, NoContainerOrAFailedLoadLeavesTheResultUnwritten) {
  // Two ways to the same E_FAIL: this object has no container, while the fixture's object has one
  // whose load fails with 57.
  AlarmType unbound;
  types.loadResult = 57;
  for (AlarmType* t : {&unbound, &type}) {
    DWORD count = 0;
    LONG* values = nullptr;
    DWORD ret = 0x1234;
    const LONG keys[] = {10};
    EXPECT_EQ(t->getValueList(1, keys, &count, &values, &ret), E_FAIL);
    EXPECT_EQ(t->getPossibleLocalParams(kAlarm, 4, &count, &values, &ret), E_FAIL);
    EXPECT_EQ(ret, 0x1234u);
  }
  // Two entries for four calls: the unbound object has nothing to load, the bound one tries again
  // on each of its two calls and does not remember the failure.
  EXPECT_EQ(types.loadFlags, std::vector<DWORD>(2, CBoAlmConfigType::kAlarmLoadMask));
}

TEST_F(AlarmConfigTypeTest, NullPointersAndTheTextMethods) {
  DWORD count = 0;
  LONG* values = nullptr;
  EXPECT_EQ(type.getPossibleLocalReactions(kAlarm, 2, &count, &values, nullptr), E_POINTER);
  DWORD ret = 0;
  // Only the first count pointer is null here, whereas the call above leaves out the return code.
  EXPECT_EQ(type.getPossibleGlobalReaction(kAlarm, nullptr, &values, &count, &values, &count, &values, &count, &values,
                                           &ret),
            E_POINTER);

}

using test_support::takeTexts;

TEST_F(AlarmConfigTypeTest, AlarmListGivesIdsAscendingWithTheirNames) {
  DWORD count = 0;
  DWORD* ids = nullptr;
  BSTR* names = nullptr;
  DWORD ret = 1;
  ASSERT_EQ(type.getAlarmList(&count, &ids, &names, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(std::vector<DWORD>(ids, ids + count), (std::vector<DWORD>{kAlarm, kBareAlarm}));
  CoTaskMemFree(ids);
  EXPECT_EQ(takeTexts(names, count), (std::vector<std::string>{alarm_test::kLongerText, ""}));

  // An emptied container is no error for the alarm list: code 0 and two arrays without entries,
  // which still have to be freed.
  types.clear();
  ASSERT_EQ(type.getAlarmList(&count, &ids, &names, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_NE(ids, nullptr);
  EXPECT_NE(names, nullptr);
  CoTaskMemFree(ids);
  CoTaskMemFree(names);
}

TEST_F(AlarmConfigTypeTest, StringListMarksEmptyTexts) {
  // A negative index is answered like one without a text, with an empty string in its place and
  // ALC_RET_NO_TEXT for the whole call.
  const LONG indices[] = {1, 0, -5};
  DWORD count = 0;
  BSTR* texts = nullptr;
  DWORD ret = 1;
  ASSERT_EQ(type.getStringList(3, indices, &count, &texts, &ret), S_OK);
  EXPECT_EQ(ret, ALC_RET_NO_TEXT);
  EXPECT_EQ(takeTexts(texts, count), (std::vector<std::string>{alarm_test::kLongText, "Overheat", ""}));
  // No index asked for means no empty text to mark, so the code is 0 again.
  ASSERT_EQ(type.getStringList(0, indices, &count, &texts, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(count, 0u);
  CoTaskMemFree(texts);

  types.loadResult = 57;
  ret = 0x1234;
  EXPECT_EQ(type.getStringList(1, indices, &count, &texts, &ret), E_FAIL);
  // The load would fail as well, but the null pointer is found first; neither failure writes the
  // return code.
  EXPECT_EQ(type.getAlarmList(&count, nullptr, &texts, &ret), E_POINTER);
  EXPECT_EQ(ret, 0x1234u);
}

}  // namespace
