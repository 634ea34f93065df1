/*
 * Checks the container that holds the actual alarms of an object against the alarm types they are
 * made from. A probe opens the alarm map to the tests and logs each version change, so they can
 * break the match between set and type and count the stamps. The sets here start from a shared
 * type container, and the tests then go through getters, checked setters, loading and saving,
 * uploaded text and the version digest. Two rules return throughout: a value is stored only if the
 * type allows it, and the version changes only when a value really changed. The fake trace library
 * supplies the error messages, which are compared word for word.
 */
#include "bo/alc/alarm_cont.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../co/trace/fake_trace_library.h"
#include "alarm_sections.h"
#include "alarm_texts.h"

namespace {

using alarm_test::sectionOf;

// Constructed during static initialisation, ahead of the tests that read the fake's records.
const fake::InstallAsProcessLoader g_install;

// Records the flags of every version change, then renews the stamp as the base does.
class AlarmSetProbe : public CBoAlmCont {
 public:
  using CBoAlmCont::CBoAlmCont;
  using CBoAlmCont::m_alarms;

  // The base is still called after the log entry; without it the stamp would stay the same and the
  // version comparisons below would fail.
  void changeAlmCfgVersion(DWORD flags) override {
    changes.push_back(flags);
    CBoAlmCont::changeAlmCfgVersion(flags);
  }

  std::vector<DWORD> changes;
};

// Alarm 1 has two local reactions (1, 2) and one local parameter (5); alarm 2 has none.
CBoAlmTypeCont& typeCont() {
  // Filled once and shared by the tests, which pass it to their sets but do not change it. A test
  // that needs other types builds its own container.
  static CBoAlmTypeCont types;
  if (!types.alarmTypes().empty()) return types;
  CBoAlarmType one;
  one.m_defReaction = 1;
  one.CBoGlobAlarmType::m_possibleReactions = {1, 2};
  one.m_defConfirm = 0;
  one.m_possibleConfirms = {0, 1};
  one.m_defType = 2;
  one.m_possibleTypes = {2, 3};
  one.m_defDiagBufferEntry = 0;
  one.m_possibleDiagBufferEntries = {0};
  one.m_reactionProps = {{1, 10}, {2, 20}};
  one.m_initReactions = {{1, 1}, {2, 1}};
  // The two indices allow different values: 3 is allowed for index 2 and refused for index 1,
  // which the setter and upload cases rely on.
  one.CBoLocalAlarmType::m_possibleReactions = {{1, {1, 2}}, {2, {1, 3}}};
  one.m_paramProps = {{5, 0}};
  one.m_initParams = {{5, 100}};
  one.m_possibleParams = {{5, {100, 200}}};
  types.addAlarmType(1, one);
  CBoAlarmType two;
  two.m_defReaction = two.m_defConfirm = two.m_defType = two.m_defDiagBufferEntry = 0;
  // The four global lists of alarm 2 all get {0, 1}, and its defaults are 0. It has no local
  // entries, so its block in an upload ends in two zero counts.
  two.CBoGlobAlarmType::m_possibleReactions = two.m_possibleConfirms = two.m_possibleTypes =
      two.m_possibleDiagBufferEntries = {0, 1};
  types.addAlarmType(2, two);
  return types;
}

// Arguments in order: reaction, confirmation, type, diagnostic entry, local reactions, local
// parameters. These are the type's defaults and initial values, so the constants must follow any
// change in typeCont.
const CBoAlarm kDefaultOne(1, 0, 2, 0, {{1, 1}, {2, 1}}, {{5, 100}});
const CBoAlarm kDefaultTwo(0, 0, 0, 0, {}, {});

class AlarmContTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set.createAlarms();
    // Clears the traces after the alarms exist, so messages() reports only what the test itself
    // caused.
    fake::state().reset();
  }

  // Takes the records out of the fake and also checks that each was traced as an error. EXPECT
  // lets the remaining messages be collected even if one has another level.
  static std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const fake::TraceRecord& r : fake::state().takeRecords()) {
      EXPECT_EQ(r.level, TRACE_ERROR) << r.message;
      out.push_back(r.message);
    }
    return out;
  }

  AlarmSetProbe set{&typeCont()};
};

TEST_F(AlarmContTest, CreateAlarmsMakesOneAlarmPerTypeFromItsDefaultsAndKeepsExistingOnes) {
  EXPECT_TRUE(set.isLoaded());
  EXPECT_EQ(set.alarms(), (CBoAlarmMap{{1, kDefaultOne}, {2, kDefaultTwo}}));

  AlarmSetProbe other(&typeCont());
  const CVersionStamp before = other.getAlmCfgVersion();
  // Put in before createAlarms runs and unlike the type's defaults, so a set that was overwritten
  // would show zeros here.
  other.m_alarms[2] = CBoAlarm(1, 1, 1, 1, {}, {});
  other.createAlarms();
  EXPECT_EQ(other.alarms().at(2), CBoAlarm(1, 1, 1, 1, {}, {}));
  EXPECT_EQ(other.alarms().at(1), kDefaultOne);
  // Adding the missing alarm 1 does not count as a change of the configuration, so the stamp
  // stays.
  EXPECT_EQ(other.getAlmCfgVersion(), before);

  // Without types there is nothing to create from: the set stays empty and does not count as
  // loaded.
  AlarmSetProbe without(nullptr);
  without.createAlarms();
  EXPECT_FALSE(without.isLoaded());
  EXPECT_TRUE(without.alarms().empty());
}

TEST_F(AlarmContTest, GettersAnswerTheAlarmOrTheTypeAndNothingForWhatIsMissing) {
  set.m_alarms.erase(2);  // the type knows alarm 2, the set lacks it
  // The opposite gap: this set has alarm 1 but no types, so actual values are answered while
  // possible values and properties come back empty.
  AlarmSetProbe without(nullptr);
  without.m_alarms[1] = kDefaultOne;
  struct Case {
    const char* name;
    const CBoAlmCont* cont;
    ULONG id;
    std::vector<LONG> globals;  // actual reaction, confirmation, type, diagnostic entry
    CBoIndexMap reactions, params;
    std::vector<CBoValueList> possible;  // reactions, confirmations, types, diagnostic entries
    CBoIndexMap reactionProps, paramProps;
    CBoValueList localReactions, localParams;  // possible values of reaction index 2, param index 5
  };
  // A missing alarm is marked by ALM_NO_VALUE in all four global values. It cannot be 0, since 0
  // is a valid confirmation and diagnostic entry here.
  const std::vector<LONG> none(4, ALM_NO_VALUE);
  const std::vector<CBoValueList> noLists(4);
  const Case cases[] = {
      {"alarm and type", &set, 1, {1, 0, 2, 0}, {{1, 1}, {2, 1}}, {{5, 100}}, {{1, 2}, {0, 1}, {2, 3}, {0}},
       {{1, 10}, {2, 20}}, {{5, 0}}, {1, 3}, {100, 200}},
      {"type without alarm", &set, 2, none, {}, {}, {{0, 1}, {0, 1}, {0, 1}, {0, 1}}, {}, {}, {}, {}},
      {"neither", &set, 9, none, {}, {}, noLists, {}, {}, {}, {}},
      {"alarm without type container", &without, 1, {1, 0, 2, 0}, {{1, 1}, {2, 1}}, {{5, 100}}, noLists, {}, {},
       {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CBoAlmCont& a = *c.cont;
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ((std::vector<LONG>{a.getActGlobalReaction(c.id), a.getActGlobalConfirm(c.id), a.getActGlobalType(c.id),
                                 a.getActGlobalDiagBufferEntry(c.id)}),
              c.globals);
    EXPECT_EQ(a.getActLocalReactions(c.id), c.reactions);
    EXPECT_EQ(a.getActLocalParams(c.id), c.params);
    EXPECT_EQ((std::vector<CBoValueList>{a.getPossibleGlobalReactions(c.id), a.getPossibleGlobalConfirms(c.id),
                                         a.getPossibleGlobalTypes(c.id), a.getPossibleGlobalDiagBufferEntries(c.id)}),
              c.possible);
    EXPECT_EQ(a.getLocalReactionProps(c.id), c.reactionProps);
    EXPECT_EQ(a.getLocalParamProps(c.id), c.paramProps);
    EXPECT_EQ(a.getPossibleLocalReactions(c.id, 2), c.localReactions);
    EXPECT_EQ(a.getPossibleLocalParams(c.id, 5), c.localParams);
    EXPECT_TRUE(a.getPossibleLocalReactions(c.id, 5).empty());  // a parameter index, not a reaction index
  }
  EXPECT_TRUE(without.getAlarmNames().empty());
  EXPECT_EQ(without.getStringTableText(0).length(), 0);
}

TEST_F(AlarmContTest, AlarmNamesAndTextsComeFromTheTypesStringTable) {
  // Library, types and alarms are declared in the order in which each uses the one before, so they
  // are destroyed the other way round.
  alarm_test::AlarmTextLibrary library;
  CBoAlmTypeCont types(library.handle());
  types.stringTable() = alarm_test::AlarmTextLibrary::stringTable();
  CBoAlarmType named;
  named.m_nameIdx = 1;
  types.addAlarmType(4, named);
  // createAlarms is not called, so this set holds no alarms: the names are read from the types and
  // not from the alarm map.
  CBoAlmCont alarms(&types);
  const auto names = alarms.getAlarmNames();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(std::string(names.at(4).chars()), alarm_test::kLongText);
  EXPECT_EQ(std::string(alarms.getStringTableText(0).chars()), "Overheat");
}

TEST_F(AlarmContTest, SettersCheckAgainstTheTypeAndChangeTheVersionOnlyForANewValue) {
  struct Case {
    const char* name;
    // Takes the base class, so each row can call a different setter while the loop still reads the
    // probe's log.
    std::function<DWORD(CBoAlmCont&)> set;
    DWORD code;
    CBoAlarm one;  // alarm 1 afterwards
    size_t changes;
  };
  const CBoAlarm d = kDefaultOne;
  const Case cases[] = {
      {"allowed new reaction", [](CBoAlmCont& c) { return c.setActGlobalReaction(1, 2); }, ALM_OK,
       CBoAlarm(2, 0, 2, 0, d.m_reactions, d.m_params), 1},
      {"equal reaction", [](CBoAlmCont& c) { return c.setActGlobalReaction(1, 1); }, ALM_OK, d, 0},
      {"confirmation not allowed", [](CBoAlmCont& c) { return c.setActGlobalConfirm(1, 2); }, ALM_VALUE_NOT_ALLOWED, d,
       0},
      {"allowed new type", [](CBoAlmCont& c) { return c.setActGlobalType(1, 3); }, ALM_OK,
       CBoAlarm(1, 0, 3, 0, d.m_reactions, d.m_params), 1},
      {"diagnostic entry not allowed", [](CBoAlmCont& c) { return c.setActGlobalDiagBufferEntry(1, 1); },
       ALM_VALUE_NOT_ALLOWED, d, 0},
      {"unknown alarm type", [](CBoAlmCont& c) { return c.setActGlobalReaction(3, 1); }, ALM_NO_ALARM_TYPE, d, 0},
      {"allowed local reaction", [](CBoAlmCont& c) { return c.setActLocalReaction(1, 2, 3); }, ALM_OK,
       CBoAlarm(1, 0, 2, 0, {{1, 1}, {2, 3}}, d.m_params), 1},
      {"local reaction not allowed for its index", [](CBoAlmCont& c) { return c.setActLocalReaction(1, 1, 3); },
       ALM_VALUE_NOT_ALLOWED, d, 0},
      {"local index the type does not list", [](CBoAlmCont& c) { return c.setActLocalReaction(1, 5, 100); },
       ALM_VALUE_NOT_ALLOWED, d, 0},
      {"allowed local parameter", [](CBoAlmCont& c) { return c.setActLocalParam(1, 5, 200); }, ALM_OK,
       CBoAlarm(1, 0, 2, 0, d.m_reactions, {{5, 200}}), 1},
  };
  // A fresh set per case, because a stored value or a logged change would carry over to the next
  // row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AlarmSetProbe alarms(&typeCont());
    alarms.createAlarms();
    const CVersionStamp before = alarms.getAlmCfgVersion();
    EXPECT_EQ(c.set(alarms), c.code);
    EXPECT_EQ(alarms.alarms().at(1), c.one);
    // Parentheses choose the constructor with count and value: no entry for an equal or refused
    // value, one ALM_CHANGE_FLAGS for a stored one.
    EXPECT_EQ(alarms.changes, std::vector<DWORD>(c.changes, ALM_CHANGE_FLAGS));
    EXPECT_EQ(alarms.getAlmCfgVersion() == before, c.changes == 0);
  }
}

TEST_F(AlarmContTest, SettersWithoutTypeContainerOrWithoutTheAlarmAnswerFailed) {
  set.m_alarms.erase(2);
  // The type knows alarm 2 and allows the value 1, so it is the missing alarm that makes this
  // fail. A type that is unknown gets ALM_NO_ALARM_TYPE instead.
  EXPECT_EQ(set.setActGlobalReaction(2, 1), ALM_FAILED);
  // The failed setter must not have created the alarm, as a lookup with operator[] on the map
  // would.
  EXPECT_EQ(set.alarms().count(2), 0u);

  // A local index the type allows but the alarm lacks: nothing to store, so no success and no
  // new version.
  set.m_alarms[1].m_params.clear();
  set.m_alarms[1].m_reactions.erase(2);
  const CBoAlarm lacking = set.alarms().at(1);
  const CVersionStamp before = set.getAlmCfgVersion();
  // 200 passes the type's check for index 5, and only then does the alarm turn out to have no such
  // entry.
  EXPECT_EQ(set.setActLocalParam(1, 5, 200), ALM_NOT_FOUND);
  EXPECT_EQ(set.setActLocalReaction(1, 2, 3), ALM_NOT_FOUND);
  EXPECT_EQ(set.alarms().at(1), lacking);
  EXPECT_TRUE(set.changes.empty());
  EXPECT_EQ(set.getAlmCfgVersion(), before);

  AlarmSetProbe without(nullptr);
  EXPECT_EQ(without.setActGlobalConfirm(1, 0), ALM_FAILED);
  EXPECT_EQ(without.setActLocalReaction(1, 1, 1), ALM_FAILED);
}

TEST_F(AlarmContTest, LoadAlarmSetLoadsAnEmptySetAndRefusesRepeatedIdsAndDamage) {
  struct Case {
    const char* name;
    std::string text;
    bool loaded;
    size_t alarms;
  };
  // The text is a count followed by one block per alarm: id, four global values, the number of
  // local reactions with their index and value pairs, a line break, and the same for the
  // parameters. So "7 1 2 3 4 0" is alarm 7 with the globals 1 to 4 and no local reactions, and
  // the 0 on the next line means no parameters.
  const Case cases[] = {
      {"count 0", "0", true, 0},
      {"one alarm", "1 7 1 2 3 4 0 \r\n0 ", true, 1},
      {"repeated id", "2 7 1 2 3 4 0 \r\n0  7 1 2 3 4 0 \r\n0 ", false, 1},
      {"cut short", "2 7 1 2 3 4 0 \r\n0 ", false, 1},
      {"no count", "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AlarmSetProbe alarms(nullptr);
    // An alarm from before the load. It must be gone in every case, including the text without a
    // count, so the old set is dropped before reading starts.
    alarms.m_alarms[99] = CBoAlarm();
    auto s = sectionOf(c.text, false);
    EXPECT_EQ(alarms.loadAlarmSet(*s), c.loaded);
    EXPECT_EQ(alarms.isLoaded(), c.loaded);
    // After a failed load the alarms read so far stay in the map, one for the repeated id and one
    // for the cut text. isLoaded has to be asked before the content is used.
    EXPECT_EQ(alarms.alarms().size(), c.alarms);
    EXPECT_EQ(alarms.alarms().count(99), 0u);
  }
}

// The block of alarm 1 with the given values and of alarm 2 with its defaults.
std::string uploaded(const std::string& one, const std::string& more = "") {
  // The caller's text follows the id 1 and must bring its own line break and parameters. A
  // non-empty second text appends a third block and raises the count from 2 to 3. For example "1 0
  // 2 0 2 1 1 2 1 \r\n1 5 100 " gives the defaults of both alarms.
  return std::string(more.empty() ? "2" : "3") + "\r\n1 " + one + "2 0 0 0 0 0 \r\n0 " + more;
}

TEST_F(AlarmContTest, ReadAlarmsAppliesAnUploadedSetOrSaysWhyNot) {
  struct Case {
    const char* name;
    std::string text;
    DWORD code;
    CBoAlarm one;  // alarm 1 afterwards
    std::vector<std::string> messages;
  };
  const CBoAlarm d = kDefaultOne;
  // The rows follow the order of the work. Damage, repeated ids and a wrong number of alarms are
  // found before anything is stored, so alarm 1 keeps its defaults. After that values are stored
  // one by one and the first refusal stops without undoing: with the confirmation 5 the new
  // reaction 2 is already in place. Local entries come after the globals, reactions before
  // parameters, so a wrong reaction index 3 in second place leaves the first pair, 1 with 2,
  // stored.
  const Case cases[] = {
      {"all values new", uploaded("2 1 3 0 2 1 2 2 3 \r\n1 5 200 "), ALM_OK,
       CBoAlarm(2, 1, 3, 0, {{1, 2}, {2, 3}}, {{5, 200}}), {}},
      {"repeated id", "2\r\n1 2 1 3 0 2 1 1 2 1 \r\n1 5 100 1 2 1 3 0 2 1 1 2 1 \r\n1 5 100 ", ALM_REPEATED_ID, d, {}},
      {"cut short", "2\r\n1 2 1 3 0 2 1 1 2 1 \r\n1 5 100 ", ALM_STREAM_ERROR, d, {"StreamError"}},
      {"one alarm more", uploaded("2 1 3 0 2 1 2 2 3 \r\n1 5 200 ", "3 0 0 0 0 0 \r\n0 "), ALM_SIZE_MISMATCH, d,
       {"mismatch of alarm size with act(2) and read(3)"}},
      {"confirmation not allowed", uploaded("2 5 3 0 2 1 2 2 3 \r\n1 5 200 "), ALM_VALUE_NOT_ALLOWED,
       CBoAlarm(2, 0, 2, 0, d.m_reactions, d.m_params),
       {"setActGlobalConfirm failed for alarm 0x00000001 with value 5"}},
      {"other local reaction index", uploaded("2 1 3 0 2 1 2 3 3 \r\n1 5 200 "), ALM_SIZE_MISMATCH,
       CBoAlarm(2, 1, 3, 0, {{1, 2}, {2, 1}}, d.m_params),
       {"mismatch of local reaction index for alarm 0x00000001 with act(2) and read(3)"}},
      {"one local reaction less", uploaded("2 1 3 0 1 1 2 \r\n1 5 200 "), ALM_SIZE_MISMATCH,
       CBoAlarm(2, 1, 3, 0, d.m_reactions, d.m_params),
       {"mismatch of local reaction size for alarm 0x00000001 with act(2) and read(1)"}},
      {"local reaction not allowed", uploaded("1 0 2 0 2 1 3 2 3 \r\n1 5 200 "), ALM_VALUE_NOT_ALLOWED, d,
       {"setActLocalReaction failed for alarm 0x00000001 with index 1 and value 3"}},
      {"local parameter not allowed", uploaded("1 0 2 0 2 1 2 2 3 \r\n1 5 300 "), ALM_VALUE_NOT_ALLOWED,
       CBoAlarm(1, 0, 2, 0, {{1, 2}, {2, 3}}, d.m_params),
       {"setActLocalParam failed for alarm 0x00000001 with index 5 and value 300"}},
      {"other local parameter index", uploaded("1 0 2 0 2 1 1 2 1 \r\n1 6 100 "), ALM_SIZE_MISMATCH, d,
       {"mismatch of local param index for alarm 0x00000001 with act(5) and read(6)"}},
      {"no local parameter", uploaded("1 0 2 0 2 1 1 2 1 \r\n0 "), ALM_SIZE_MISMATCH, d,
       {"mismatch of local param size for alarm 0x00000001 with act(1) and read(0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AlarmSetProbe alarms(&typeCont());
    alarms.createAlarms();
    // createAlarms is part of the preparation, so its traces are dropped before the upload.
    fake::state().reset();
    auto s = sectionOf(c.text, false);
    EXPECT_EQ(alarms.readAlarms(*s), c.code);
    EXPECT_EQ(alarms.alarms().at(1), c.one);
    // No row changes alarm 2: its uploaded values are its defaults, and the rows that fail stop
    // before it or store nothing.
    EXPECT_EQ(alarms.alarms().at(2), kDefaultTwo);
    EXPECT_EQ(messages(), c.messages);
  }
}

TEST_F(AlarmContTest, ReadAlarmsReportsALocalValueTheAlarmCannotHold) {
  set.m_alarms[1].m_params.clear();  // a set saved before the type had the parameter
  auto s = sectionOf(uploaded("1 0 2 0 2 1 1 2 1 \r\n1 5 200 "), false);
  // The upload brings one parameter and the alarm has none, yet this is no size mismatch: the
  // setter accepts 200 for the type and then finds no entry to write to.
  EXPECT_EQ(set.readAlarms(*s), ALM_NOT_FOUND);
  EXPECT_TRUE(set.alarms().at(1).m_params.empty());
  EXPECT_EQ(messages(), std::vector<std::string>{"setActLocalParam failed for alarm 0x00000001 with index 5 and value 200"});
}

TEST_F(AlarmContTest, TheVersionDigestDependsOnlyOnTheAlarmSet) {
  AlarmSetProbe other(&typeCont());
  other.createAlarms();
  // The alarms are equal at this point, so the stamps differ only because nothing has been
  // calculated yet.
  EXPECT_NE(set.getAlmCfgVersion(), other.getAlmCfgVersion()) << "each container starts with a fresh stamp";
  set.calculateAlmCfgVersion();
  other.calculateAlmCfgVersion();
  const CVersionStamp digest = set.getAlmCfgVersion();
  EXPECT_EQ(digest, other.getAlmCfgVersion());
  // The digest lies in the GUID alone; both version numbers are set to 0.
  EXPECT_EQ(digest.major, 0);
  EXPECT_EQ(digest.minor, 0);
  EXPECT_FALSE(digest.guid == g_guidInvalid);

  // A set saved and loaded again digests to the same version.
  FsSecClMem section;
  ASSERT_TRUE(set.saveAlarmSet(section));
  // Saving leaves the position behind the written data, so it has to go back to the start before
  // the same section can be read.
  section.seek(0, 0);
  AlarmSetProbe loaded(&typeCont());
  ASSERT_TRUE(loaded.loadAlarmSet(section));
  // The new container has its own fresh stamp, so the digest must be calculated after loading
  // before the two can be compared.
  loaded.calculateAlmCfgVersion();
  EXPECT_EQ(loaded.getAlmCfgVersion(), digest);

  ASSERT_EQ(other.setActLocalParam(1, 5, 200), ALM_OK);
  // The setter has already renewed the stamp, which would differ in any case. Calculating again
  // makes the comparison below depend on the changed parameter, 200 instead of 100.
  other.calculateAlmCfgVersion();
  EXPECT_FALSE(other.getAlmCfgVersion().guid == digest.guid);

  // A given version is taken over as it is, including numbers a digest would not have, and is not
  // recalculated from the alarms.
  const QVX_VersionStamp given{digest.guid, 3, 4};
  other.setAlmCfgVersion(given);
  EXPECT_EQ(other.getAlmCfgVersion(), given);
  EXPECT_TRUE(messages().empty());
}

TEST_F(AlarmContTest, TheBaseLoadDataIsNotMeantToBeCalled) {
  // A derived set has to supply the loading. The base only traces and answers ALM_FAILED, cast
  // here to the signed type that loadData returns.
  EXPECT_EQ(set.loadData(0x400000, 0, nullptr), static_cast<LONG>(ALM_FAILED));
  EXPECT_EQ(messages(), std::vector<std::string>{"loadData must be overwritten"});
}

}  // namespace
