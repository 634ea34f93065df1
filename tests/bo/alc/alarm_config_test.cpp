/*
 * Checks the alarm configuration interface of an alarm set through a small COM object that can be
 * started in a chosen state. The probe is bound to an AlarmSet, which creates its alarms from one
 * type container shared by the tests and whose load result a test can change. Calls answer on two
 * levels: the HRESULT tells of null pointers and of a set that is missing or fails to load, while
 * the separate return code tells of refused states, missing entries and values that are not
 * allowed. The fake trace library collects the messages, which the fixture empties before each
 * test's own calls. Arrays handed out by the interface belong to the caller and are freed here.
 */
#include "bo/alc/alarm_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../../co/trace/fake_trace_library.h"
#include "platform/com_object.h"
#include "alarm_texts.h"
#include "platform/taskmem.h"
#include "test_support/variants.h"

namespace {

// Constructed during static initialisation, ahead of the tests that read the fake's records.
const fake::InstallAsProcessLoader g_installAlarmConfig;

// Alarm 3 with reactions {1, 2} and types {4, 5}; one local reaction index 1 with {7, 8}.
// Its name is string index 0, "Overheat".
CBoAlmTypeCont& configTypes() {
  // The library comes first because the container is built with its handle; statics are destroyed
  // in reverse order, so it also outlives the container.
  static const alarm_test::AlarmTextLibrary library;
  static CBoAlmTypeCont types(library.handle());
  // Filled on the first call only. Later callers get the same container, so a test that changed it
  // would change it for the others too.
  if (!types.alarmTypes().empty()) return types;
  types.stringTable() = alarm_test::AlarmTextLibrary::stringTable();
  CBoAlarmType three;
  three.m_nameIdx = 0;
  three.m_defReaction = 1;
  // Both base classes have a member m_possibleReactions, so the name must be qualified: the global
  // one is a plain list, the local one a list per index.
  three.CBoGlobAlarmType::m_possibleReactions = {1, 2};
  three.m_defConfirm = 0;
  three.m_possibleConfirms = {};  // none possible
  three.m_defType = 4;
  three.m_possibleTypes = {4, 5};
  three.m_defDiagBufferEntry = 0;
  three.m_possibleDiagBufferEntries = {0};
  three.m_reactionProps = {{1, 10}};
  three.m_initReactions = {{1, 7}};
  three.CBoLocalAlarmType::m_possibleReactions = {{1, {7, 8}}};
  three.m_paramProps = {{2, 1}};
  three.m_initParams = {{2, 50}};
  three.m_possibleParams = {{2, {50, 60}}};
  types.addAlarmType(3, three);
  // Key 6 is the only one in the value list, so a query for 7 meets a missing key.
  types.valueList()[6] = 600;
  return types;
}

// The alarm set as the instance data part holds it: loaded on demand, load result as set.
class AlarmSet : public CBoAlmCont {
 public:
  // The alarms are created here, so alarm 3 exists with its defaults although loadData below reads
  // nothing.
  explicit AlarmSet(const CBoAlmTypeCont* types = &configTypes()) : CBoAlmCont(types) { createAlarms(); }
  LONG loadData(DWORD flags, DWORD, IStorage*) override {
    // Recorded before the result is returned, so failed loads are counted as well.
    loadFlags.push_back(flags);
    return loadResult;
  }
  // 0 lets the interface go on; the tests set 1 to make it answer E_FAIL.
  LONG loadResult = 0;
  std::vector<DWORD> loadFlags;
};

class AlarmConfigProbe : public CComObjectRootEx<CComSingleThreadModel>, public CBoAlmConfig {
 public:
  BEGIN_COM_MAP(AlarmConfigProbe)
    COM_INTERFACE_ENTRY(IMC_AlarmConfig)
  END_COM_MAP()
  IUnknown* GetControllingUnknown() override { return GetUnknown(); }

  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}
  // Must be called before the state table is first asked for, because the start state is read only
  // there.
  void startIn(GlobState state) { m_start = state; }

 protected:
  // The transitions stay those of the real table; only the start state is replaced, and without
  // startIn not even that.
  const GlobStateRow* getStateTable(GlobState* pInitial) override {
    const GlobStateRow* table = CGlobStateManager::getStateTable(pInitial);
    if (m_start) *pInitial = *m_start;
    return table;
  }

 private:
  std::optional<GlobState> m_start;
};

class AlarmConfigTest : public ::testing::Test {
 protected:
  // ASSERT macros return from the enclosing function, so this has to be void, and a failure in
  // here ends make but not the test that called it.
  void make(GlobState state) {
    CComObject<AlarmConfigProbe>* made = nullptr;
    ASSERT_EQ(CComObject<AlarmConfigProbe>::CreateInstance(&made), S_OK);
    // CreateInstance hands out an object with a reference count of 0; this assignment takes the
    // first reference.
    config = made;
    config->startIn(state);
    ASSERT_TRUE(config->setAlarmCont(&set));
    // Drops whatever creating and binding the object traced, so a test sees the messages of its
    // own calls only.
    fake::state().reset();
  }
  // The messages traced since the last call.
  std::vector<std::string> traces() {
    std::vector<std::string> out;
    for (const fake::TraceRecord& r : fake::state().takeRecords()) out.push_back(r.message);
    fake::state().reset();
    return out;
  }

  // Declared before config and so destroyed after it: config is given a plain pointer to this set.
  AlarmSet set;
  CComPtr<AlarmConfigProbe> config;
};

TEST_F(AlarmConfigTest, TheAlarmSetIsBoundOnce) {
  make(GS_Exclusive);
  AlarmSet other;
  // A bound set is not replaced. It has to be unbound with nullptr first, and then another one is
  // accepted.
  EXPECT_FALSE(config->setAlarmCont(&other));
  EXPECT_EQ(config->getAlarmCont(), &set);
  EXPECT_TRUE(config->setAlarmCont(nullptr));
  EXPECT_TRUE(config->setAlarmCont(&other));
}

TEST_F(AlarmConfigTest, GlobalValuesOfAnAlarmAndOfAMissingOne) {
  make(GS_Exclusive);
  LONG r = 0, c = 0, t = 0, d = 0;
  // A value no call here answers with, so a return code that was not written can be told from a
  // success.
  DWORD ret = 0xAA;
  ASSERT_EQ(config->getActGlobalReaction(3, &r, &c, &t, &d, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  // Reaction, confirmation, type and diagnostic entry in this order, each the default that
  // configTypes gives alarm 3.
  EXPECT_EQ(std::vector<LONG>({r, c, t, d}), std::vector<LONG>({1, 0, 4, 0}));
  EXPECT_EQ(set.loadFlags, std::vector<DWORD>{CBoAlmConfig::kAlarmLoadMask});
  ASSERT_EQ(config->getActGlobalReaction(99, &r, &c, &t, &d, &ret), S_OK);
  EXPECT_EQ(ret, ALC_RET_NOT_FOUND);
  // For an unknown alarm the values are overwritten too, so nothing of alarm 3 from the call
  // before remains.
  EXPECT_EQ(std::vector<LONG>({r, c, t, d}), std::vector<LONG>(4, ALM_NO_VALUE));
}

TEST_F(AlarmConfigTest, SettersWidenTheContainersCodeAndAlwaysMoveTheState) {
  struct Case {
    const char* name;
    LONG value;
    DWORD ret;
  };
  // Alarm 3 allows the reactions {1, 2}: 2 is stored, 9 is refused with the widened code.
  for (const Case& c : {Case{"allowed", 2, 0}, Case{"not allowed", 9, 0xBE15000C}}) {
    SCOPED_TRACE(c.name);
    // A setter leaves the object in GS_ExclusiveModified, so each case needs its own object and
    // set to start from GS_Exclusive.
    AlarmSet fresh;
    CComObject<AlarmConfigProbe>* made = nullptr;
    ASSERT_EQ(CComObject<AlarmConfigProbe>::CreateInstance(&made), S_OK);
    CComPtr<AlarmConfigProbe> probe = made;
    probe->startIn(GS_Exclusive);
    ASSERT_TRUE(probe->setAlarmCont(&fresh));
    DWORD ret = 0xAA;
    ASSERT_EQ(probe->setActGlobalReaction(3, c.value, &ret), S_OK);
    EXPECT_EQ(ret, c.ret);
    EXPECT_EQ(probe->getState(), GS_ExclusiveModified);
  }
}

TEST_F(AlarmConfigTest, RefusedStateStoresNothing) {
  make(GS_Shared);
  DWORD ret = 0;
  ASSERT_EQ(config->setActLocalReaction(3, 1, 8, &ret), S_OK);
  EXPECT_EQ(ret, ALC_RET_STATE);
  // 8 is an allowed value for index 1, so the state alone kept it out and the initial 7 stays.
  EXPECT_EQ(set.alarms().at(3).m_reactions.at(1), 7);
  EXPECT_EQ(traces(), std::vector<std::string>{"state error"});
  // setActGlobalType refuses without the trace.
  ASSERT_EQ(config->setActGlobalType(3, 5, &ret), S_OK);
  EXPECT_EQ(ret, ALC_RET_STATE);
  EXPECT_TRUE(traces().empty());
}

TEST_F(AlarmConfigTest, MissingOrUnloadableAlarmSetFails) {
  make(GS_Exclusive);
  set.loadResult = 1;
  DWORD ret = 0xAA;
  EXPECT_EQ(config->setActLocalParam(3, 1, 1, &ret), E_FAIL);
  EXPECT_EQ(ret, 0xAAu);
  EXPECT_EQ(traces(), std::vector<std::string>{"m_pAlarmCont is invalid"});
  // The set still fails to load, yet the answer is E_POINTER: the null check comes before the
  // load.
  EXPECT_EQ(config->setActLocalParam(3, 1, 1, nullptr), E_POINTER);
}

// Copies and frees in one step, so it may be called only once per array. A count of 0 gives an
// empty vector and still frees the allocation.
std::vector<LONG> takeValues(LONG* array, DWORD count) {
  std::vector<LONG> out(array, array + count);
  CoTaskMemFree(array);
  return out;
}

TEST_F(AlarmConfigTest, PossibleGlobalValuesWithAnEmptyListReportNotFound) {
  make(GS_Exclusive);
  DWORD nR = 9, nC = 9, nT = 9, nD = 9;
  LONG *r = nullptr, *c = nullptr, *t = nullptr, *d = nullptr;
  DWORD ret = 0xAA;
  ASSERT_EQ(config->getPossibleGlobalReaction(3, &nR, &r, &nC, &c, &nT, &t, &nD, &d, &ret), S_OK);
  // One empty list, the confirmations, is enough for this code; the other three lists are
  // delivered all the same.
  EXPECT_EQ(ret, ALC_RET_NOT_FOUND);
  EXPECT_EQ(takeValues(r, nR), (std::vector<LONG>{1, 2}));
  EXPECT_EQ(nC, 0u);
  EXPECT_NE(c, nullptr);  // an allocation of size 0
  CoTaskMemFree(c);
  EXPECT_EQ(takeValues(t, nT), (std::vector<LONG>{4, 5}));
  EXPECT_EQ(takeValues(d, nD), (std::vector<LONG>{0}));
  EXPECT_EQ(config->getPossibleGlobalReaction(3, &nR, nullptr, &nC, &c, &nT, &t, &nD, &d, &ret), E_POINTER);
  EXPECT_TRUE(traces().empty());  // without the trace
}

TEST_F(AlarmConfigTest, LocalValuesAndPropertiesAsIndexValuePairs) {
  make(GS_Exclusive);
  DWORD nR = 0, nP = 0;
  ESAlmIndexValue *r = nullptr, *p = nullptr;
  DWORD ret = 0xAA;
  ASSERT_EQ(config->getActLocalAlarmValues(3, &nR, &r, &nP, &p, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(nR, 1u);
  EXPECT_EQ(r[0].index, 1);
  EXPECT_EQ(r[0].value, 7);
  ASSERT_EQ(nP, 1u);
  EXPECT_EQ(p[0].index, 2);
  EXPECT_EQ(p[0].value, 50);
  CoTaskMemFree(r);
  CoTaskMemFree(p);
  ASSERT_EQ(config->getActLocalAlarmProps(3, &nR, &r, &nP, &p, &ret), S_OK);
  ASSERT_EQ(nR, 1u);
  // The same index 1 as above, but now with its property 10 instead of its actual value 7.
  EXPECT_EQ(r[0].value, 10);
  CoTaskMemFree(r);
  CoTaskMemFree(p);
  // An alarm the set lacks has no local values: empty pairs, and that is no error.
  ASSERT_EQ(config->getActLocalAlarmValues(99, &nR, &r, &nP, &p, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(nR + nP, 0u);
  CoTaskMemFree(r);
  CoTaskMemFree(p);
}

TEST_F(AlarmConfigTest, PossibleLocalValuesOfAnIndex) {
  make(GS_Exclusive);
  DWORD n = 0;
  LONG* values = nullptr;
  DWORD ret = 0xAA;
  ASSERT_EQ(config->getPossibleLocalReactions(3, 1, &n, &values, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(takeValues(values, n), (std::vector<LONG>{7, 8}));
  ASSERT_EQ(config->getPossibleLocalParams(3, 2, &n, &values, &ret), S_OK);
  EXPECT_EQ(takeValues(values, n), (std::vector<LONG>{50, 60}));
  // Index 1 exists for reactions but not for parameters, which must not be mixed up.
  ASSERT_EQ(config->getPossibleLocalParams(3, 1, &n, &values, &ret), S_OK);
  EXPECT_EQ(ret, ALC_RET_NOT_FOUND);
  EXPECT_EQ(takeValues(values, n), std::vector<LONG>{});
}

TEST_F(AlarmConfigTest, ValueListMarksMissingKeys) {
  make(GS_Exclusive);
  const LONG keys[] = {6, 7};
  DWORD n = 0;
  LONG* values = nullptr;
  DWORD ret = 0xAA;
  ASSERT_EQ(config->getValueList(2, keys, &n, &values, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE15001Eu);
  // The answer keeps one place per key: 6 gives 600, and the missing 7 gives -1 in its own
  // position.
  EXPECT_EQ(takeValues(values, n), (std::vector<LONG>{600, -1}));
  EXPECT_EQ(config->getState(), GS_Exclusive);  // reading moves nothing here
}

using test_support::takeTexts;

TEST_F(AlarmConfigTest, AlarmListNamesEveryAlarmTypeWithItsText) {
  make(GS_Exclusive);
  DWORD count = 9;
  DWORD* ids = nullptr;
  BSTR* names = nullptr;
  DWORD ret = 0xAA;
  ASSERT_EQ(config->getAlarmList(&count, &ids, &names, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(ids[0], 3u);
  CoTaskMemFree(ids);
  EXPECT_EQ(takeTexts(names, count), std::vector<std::string>{"Overheat"});
  EXPECT_EQ(config->getState(), GS_Exclusive);
}

TEST_F(AlarmConfigTest, AlarmListOfATypeWithoutAlarmsIsEmpty) {
  // The order of declaration matters: at the end of the test the probe goes first, then the set it
  // is bound to, then the types the set was built on.
  const CBoAlmTypeCont noAlarms;
  AlarmSet empty(&noAlarms);
  CComObject<AlarmConfigProbe>* made = nullptr;
  ASSERT_EQ(CComObject<AlarmConfigProbe>::CreateInstance(&made), S_OK);
  CComPtr<AlarmConfigProbe> probe = made;
  probe->startIn(GS_Exclusive);
  ASSERT_TRUE(probe->setAlarmCont(&empty));
  DWORD count = 9;
  DWORD* ids = nullptr;
  BSTR* names = nullptr;
  DWORD ret = 0xAA;
  ASSERT_EQ(probe->getAlarmList(&count, &ids, &names, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_NE(ids, nullptr);  // allocations of size 0
  EXPECT_NE(names, nullptr);
  CoTaskMemFree(ids);
  CoTaskMemFree(names);
}

TEST_F(AlarmConfigTest, StringListGivesEachTextAndMarksEmptyOnes) {
  make(GS_Exclusive);
  // Indices 0 and 1 have texts; 9 and 3 give empty ones, each in its own place, and they turn the
  // whole answer into ALC_RET_NO_TEXT.
  const LONG indices[] = {0, 9, 1, 3};
  DWORD count = 0;
  BSTR* texts = nullptr;
  DWORD ret = 0xAA;
  ASSERT_EQ(config->getStringList(4, indices, &count, &texts, &ret), S_OK);
  EXPECT_EQ(ret, ALC_RET_NO_TEXT);
  ASSERT_EQ(count, 4u);
  EXPECT_NE(texts[1], nullptr);  // an empty BSTR, not a missing one
  EXPECT_EQ(takeTexts(texts, count), (std::vector<std::string>{"Overheat", "", alarm_test::kLongText, ""}));
  ASSERT_EQ(config->getStringList(1, indices, &count, &texts, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(takeTexts(texts, count), std::vector<std::string>{"Overheat"});
}

TEST_F(AlarmConfigTest, TextQueriesRunTheFrame) {
  make(GS_Exclusive);
  DWORD count = 0;
  DWORD* ids = nullptr;
  BSTR* names = nullptr;
  const LONG indices[] = {0};
  DWORD ret = 0xAA;
  EXPECT_EQ(config->getAlarmList(&count, nullptr, &names, &ret), E_POINTER);
  EXPECT_EQ(config->getStringList(1, nullptr, &count, &names, &ret), E_POINTER);
  EXPECT_EQ(config->getStringList(1, indices, &count, &names, nullptr), E_POINTER);
  // One message for each of the three null pointers, unlike getPossibleGlobalReaction, which
  // refuses without a trace.
  EXPECT_EQ(traces(), std::vector<std::string>(3, "error: NULL pointer argument"));
  set.loadResult = 1;
  EXPECT_EQ(config->getAlarmList(&count, &ids, &names, &ret), E_FAIL);
  EXPECT_EQ(config->getStringList(1, indices, &count, &names, &ret), E_FAIL);
  EXPECT_EQ(ret, 0xAAu);
  EXPECT_EQ(traces(), std::vector<std::string>(2, "m_pAlarmCont is invalid"));
}

TEST_F(AlarmConfigTest, ReadingInAStateThatRefusesItAnswersTheStateError) {
  make(GS_New);
  DWORD count = 9;
  DWORD* ids = nullptr;
  BSTR* names = nullptr;
  DWORD ret = 0xAA;
  ASSERT_EQ(config->getAlarmList(&count, &ids, &names, &ret), S_OK);
  EXPECT_EQ(ret, ALC_RET_STATE);
  // A refused read allocates nothing, so there is nothing to free here.
  EXPECT_EQ(ids, nullptr);
  EXPECT_EQ(traces(), std::vector<std::string>{"state error"});
}

}  // namespace
