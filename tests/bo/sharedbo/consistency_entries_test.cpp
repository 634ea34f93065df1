/*
 * Exercises the version entries a shared object keeps in its project: adjusting, checking, listing
 * and removing them, and matching them to application records. A test fills the simulated project,
 * calls the object, then reads the entries back from the project itself, so the result is judged
 * apart from the code that wrote it. The project's call log shows which host calls were made or
 * spared, the trace log how a failure was reported. The object needs a state and a bound context
 * before its entry methods can reach the project.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bo/sharedbo/shared_base_object.h"
#include "co/tools/co_globtools.h"
#include "platform/com_runtime.h"
#include "shared_probe.h"
#include "testhost/host_context.h"
#include "testhost/inner_objects.h"
#include "testhost/objects.h"
#include "testhost/project.h"
#include "../trace_log.h"

namespace {

constexpr GUID kObject = platform::makeGuid("1F3A5C70-2B4D-4E6F-8A1B-3C5D7E9F0A21");
constexpr QVX_VersionStamp kStampA{platform::makeGuid("A1A1A1A1-0000-4000-8000-000000000001"), 1, 2};
constexpr QVX_VersionStamp kStampB{platform::makeGuid("B2B2B2B2-0000-4000-8000-000000000002"), 3, 4};
// Both times share the high half, so comparing dwLowDateTime alone tells them apart.
constexpr FILETIME kTime1{0x11111111, 0x01D00000};
constexpr FILETIME kTime2{0x22222222, 0x01D00000};
// A zero time asks the adjustment for no time change: an entry holding kTime1 still holds it after
// a call with kNoTime.
constexpr FILETIME kNoTime{};

class ConsistencyEntriesTest : public ::testing::Test {
 protected:
  // The trace log is cleared last so that counts start from the test's own calls. The object's
  // modification time is kTime1, which the time-tracked cases rely on.
  ConsistencyEntriesTest() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    registration_.emplace();
    project_ = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "Heater_1";
    object.modified = kTime1;
    project_->setObject(kObject, object);
    tracelog::clear();
  }
  // Releases by hand, because the CComPtr members would otherwise let go only after this body,
  // when COM is already uninitialised. The deinit comes first, while the object still has its
  // project.
  ~ConsistencyEntriesTest() override {
    if (object_) object_->initSharedObjInstance(nullptr, g_guidInvalid, nullptr);
    object_.Release();
    project_.Release();
    registration_.reset();
    CoUninitialize();
  }

  // An object in `state` bound to the project.
  void makeObject(GlobState state = GS_Exclusive) {
    object_ = testhost::make<CSharedProbe>();
    ASSERT_TRUE(object_);
    object_->startIn(state);
    object_->initSharedObjInstance(nullptr, kObject, project_->contextOf(kObject));
  }

  std::vector<testhost::VersionEntry> entries() {
    testhost::ProjectObject stored;
    EXPECT_TRUE(project_->object(kObject, stored));
    return stored.versionEntries;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& entry : entries()) out.push_back(entry.name);
    return out;
  }
  // Points into `all`, so the caller's vector has to outlive the result and stay unchanged. A
  // missing name gives nullptr.
  const testhost::VersionEntry* entry(const std::vector<testhost::VersionEntry>& all, const std::string& name) {
    for (const auto& e : all)
      if (e.name == name) return &e;
    return nullptr;
  }
  int callCount(const char* method) {
    int n = 0;
    for (const auto& call : project_->calls()) n += call.method == method ? 1 : 0;
    return n;
  }

  std::optional<testhost::CHostClassRegistration> registration_;
  CComPtr<testhost::CHostProject> project_;
  CComPtr<CSharedProbe> object_;
};

// --- adjustment ---

TEST_F(ConsistencyEntriesTest, NewObjectAdjustsNothing) {
  makeObject(GS_New);
  // A real stamp and a real time are passed, so only the GS_New state can explain why nothing is
  // written. The skip counts as success.
  EXPECT_EQ(object_->adjustConsistencyEntry("ONL_YDB:/cfg", &kStampA, &kTime1), 0u);
  EXPECT_TRUE(project_->calls().empty());
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(tracelog::count("no consistency adjustment in state GL_INITIAL (ONL_YDB:/cfg)"), 1);
}

TEST_F(ConsistencyEntriesTest, NullStampCreatesAMissingEntryAndSetsOnlyItsTime) {
  makeObject();
  EXPECT_EQ(object_->adjustConsistencyEntry("OFFL_OBJ:HMI_STAMP", &g_stampNull, &kTime2), 0u);
  const auto all = entries();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "OFFL_OBJ:HMI_STAMP");
  EXPECT_TRUE(CVersionStamp(all[0].stamp) == g_stampNull);  // as the host made it
  EXPECT_EQ(all[0].time.dwLowDateTime, kTime2.dwLowDateTime);
  // The stamp check above would also pass if a null stamp had been written; the absent call shows
  // that none was sent.
  EXPECT_EQ(callCount("setObjVersionEntryStamp"), 0);
}

TEST_F(ConsistencyEntriesTest, NewStampIsWrittenToAnExistingOrNewEntry) {
  makeObject();
  project_->setVersionEntries(kObject, {{"ONL_YDB:/cfg", kStampA, kTime1}});
  EXPECT_EQ(object_->adjustConsistencyEntry("ONL_YDB:/cfg", &kStampB, &kNoTime), 0u);
  EXPECT_EQ(object_->adjustConsistencyEntry("ONL_YDB:/units", &kStampA, &kNoTime), 0u);
  const auto all = entries();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(entry(all, "ONL_YDB:/cfg")->stamp == kStampB);
  EXPECT_EQ(entry(all, "ONL_YDB:/cfg")->time.dwLowDateTime, kTime1.dwLowDateTime);  // time untouched
  EXPECT_TRUE(entry(all, "ONL_YDB:/units")->stamp == kStampA);
  EXPECT_EQ(callCount("addObjVersionEntryList"), 1);
}

// A time-tracked entry keeps its stamp exactly while the object is unchanged since its time.
TEST_F(ConsistencyEntriesTest, TimeTrackedEntryFollowsTheObjectsModificationTime) {
  struct Row {
    const char* name;
    FILETIME entryTime;
    bool written;
  };
  // The object was modified at kTime1. An entry time of kTime1 equals that, and the stamp stays;
  // with kTime2 the times differ and kStampA replaces it. kTime2 is the later one, so a differing
  // time is enough, not just an object newer than its entry.
  const Row rows[] = {{"object unchanged", kTime1, false}, {"object changed since", kTime2, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    makeObject();
    project_->setVersionEntries(kObject, {{"ONL_OBJ:tracked", g_stampTimeTracked, row.entryTime}});
    EXPECT_EQ(object_->adjustConsistencyEntry("ONL_OBJ:tracked", &kStampA, &kNoTime), 0u);
    const auto all = entries();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].stamp == kStampA, row.written);
    EXPECT_EQ(all[0].stamp == g_stampTimeTracked, !row.written);
  }
}

TEST_F(ConsistencyEntriesTest, HostFailuresOfTheAdjustment) {
  makeObject();
  project_->setVersionEntries(kObject, {{"ONL_YDB:/cfg", kStampA, kTime1}});
  // The entry exists but reading it fails with 0x21. That code comes back unchanged, so a read
  // failure is not taken for a missing entry that has to be added.
  project_->setEntryResult(0x21);  // the host fails reading existing entries
  EXPECT_EQ(object_->adjustConsistencyEntry("ONL_YDB:/cfg", &kStampB, &kNoTime), 0x21u);
  EXPECT_EQ(tracelog::count("error calling getObjVersionEntry"), 1);
  EXPECT_TRUE(entries()[0].stamp == kStampA);
}

TEST_F(ConsistencyEntriesTest, ContextWithoutProjectDataGivesInternalError) {
  object_ = testhost::make<CSharedProbe>();
  object_->startIn(GS_Exclusive);
  // A bare context binds the object but offers no IMC_InternalPmObjectData. Each of the four
  // methods below stops at that query and leaves one trace, which makes the total of 4.
  CComPtr<testhost::CHostContext> context = testhost::make<testhost::CHostContext>();
  object_->initSharedObjInstance(nullptr, kObject, context);
  EXPECT_EQ(object_->adjustConsistencyEntry("A", &kStampA, &kNoTime), 0xFFFFu);
  EXPECT_EQ(object_->checkConsistencyEntry("A", &kStampA, &kNoTime), 0xFFFFu);
  std::vector<String> list;
  EXPECT_EQ(object_->getLocalConsEntryList(list), 0xFFFFu);
  EXPECT_EQ(object_->updateRTInstIdent(), 0xFFFFu);
  EXPECT_EQ(tracelog::count("error QI for IMC_InternalPmObjectData"), 4);
}

// --- check ---

struct CheckRow {
  const char* name;
  const char* entryName;
  QVX_VersionStamp stored;
  FILETIME storedTime;
  QVX_VersionStamp expected;
  FILETIME expectedTime;
  DWORD result;
  bool differsTrace;
};

TEST_F(ConsistencyEntriesTest, CheckResults) {
  // Equal stamps match whatever the time. For a null stamp the time decides instead. The last
  // number of a stamp counts as well: {guid, 1, 2} against {guid, 1, 3} differs. A time-tracked
  // stamp does not match even itself at an equal time. The OFFL_OBJ:HMI_STAMP rows give 0 in two
  // cases that fail for ONL_YDB:/cfg.
  const CheckRow rows[] = {
      {"equal stamp, time ignored", "ONL_YDB:/cfg", kStampA, kTime1, kStampA, kTime2, 0, false},
      {"other stamp", "ONL_YDB:/cfg", kStampA, kTime1, kStampB, kTime1, 0xFFFF, true},
      {"other counter", "ONL_YDB:/cfg", kStampA, kTime1, {kStampA.guid, 1, 3}, kTime1, 0xFFFF, true},
      {"null stamp, equal time", "ONL_YDB:/cfg", g_stampNull, kTime1, g_stampNull, kTime1, 0, false},
      {"null stamp, other time", "ONL_YDB:/cfg", g_stampNull, kTime1, g_stampNull, kTime2, 0xFFFF, true},
      {"time-tracked", "ONL_YDB:/cfg", g_stampTimeTracked, kTime1, g_stampTimeTracked, kTime1, 0xFFFF, true},
      {"panel stamp differs", "OFFL_OBJ:HMI_STAMP", kStampA, kTime1, kStampB, kTime1, 0, false},
      {"panel stamp time-tracked", "OFFL_OBJ:HMI_STAMP", g_stampTimeTracked, kTime1, g_stampTimeTracked, kTime1, 0,
       false},
  };
  makeObject();
  for (const CheckRow& row : rows) {
    SCOPED_TRACE(row.name);
    tracelog::clear();
    project_->setVersionEntries(kObject, {{row.entryName, row.stored, row.storedTime}});
    EXPECT_EQ(object_->checkConsistencyEntry(row.entryName, &row.expected, &row.expectedTime), row.result);
    const std::string differs = std::string("internal version stamp differs from project version stamp (") +
                                row.entryName + ")";
    EXPECT_EQ(tracelog::count(differs), row.differsTrace ? 1 : 0);
  }
}

TEST_F(ConsistencyEntriesTest, CheckOfAMissingOrUnreadableEntry) {
  makeObject();
  // A missing entry has its own result, 5, apart from the 0xFFFF of a mismatch. When the read
  // fails, the host's 0x44 becomes 0xFFFF, whereas the adjustment returns the host's code as it
  // is.
  EXPECT_EQ(object_->checkConsistencyEntry("ONL_YDB:/cfg", &kStampA, &kTime1), 5u);
  EXPECT_EQ(tracelog::count("consistency entry \"ONL_YDB:/cfg\" not exists"), 1);
  project_->setVersionEntries(kObject, {{"ONL_YDB:/cfg", kStampA, kTime1}});
  project_->setEntryResult(0x44);
  EXPECT_EQ(object_->checkConsistencyEntry("ONL_YDB:/cfg", &kStampA, &kTime1), 0xFFFFu);
  EXPECT_EQ(tracelog::count("error getting consistency entry version for entry: ONL_YDB:/cfg"), 1);
}

TEST_F(ConsistencyEntriesTest, ReadingAnEntryWithoutStampPointer) {
  makeObject();
  project_->setVersionEntries(kObject, {{"ONL_YDB:/cfg", kStampA, kTime2}});
  FILETIME time{};
  EXPECT_EQ(object_->getObjectVersionEntry("ONL_YDB:/cfg", nullptr, &time), 0u);
  EXPECT_EQ(time.dwLowDateTime, kTime2.dwLowDateTime);
  EXPECT_EQ(object_->getObjectVersionEntry("missing", nullptr, &time), kPmNoSuchEntry);
}

// --- lists and removal ---

TEST_F(ConsistencyEntriesTest, LocalListLeavesProjectEntriesOut) {
  makeObject();
  project_->setVersionEntries(kObject, {{"ONL_PRJ:shared", kStampA}, {"OFFL_OBJ:HMI_STAMP", kStampB},
                                        {"ONL_YDB:/cfg", kStampA}, {"ONL_PRJ:other", kStampA}});
  // The stale element shows that the list is replaced, not extended: only the two local entries
  // remain, in the project's order.
  std::vector<String> list{String("stale")};
  EXPECT_EQ(object_->getLocalConsEntryList(list), 0u);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], "OFFL_OBJ:HMI_STAMP");
  EXPECT_EQ(list[1], "ONL_YDB:/cfg");
}

TEST_F(ConsistencyEntriesTest, RemoveConsistencyEntriesKeepsProjectEntries) {
  makeObject();
  project_->setVersionEntries(kObject, {{"ONL_PRJ:shared", kStampA}, {"OFFL_OBJ:HMI_STAMP", kStampB},
                                        {"ONL_YDB:/cfg", kStampA}});
  EXPECT_EQ(object_->removeConsistencyEntries(), 0u);
  EXPECT_EQ(names(), std::vector<std::string>{"ONL_PRJ:shared"});
}

TEST_F(ConsistencyEntriesTest, RemovingAnEmptyListCallsNoHost) {
  makeObject();
  EXPECT_EQ(object_->removeConsEntries({}), 0u);
  EXPECT_EQ(callCount("removeObjVersionEntryList"), 0);
}

TEST_F(ConsistencyEntriesTest, RemovalRefusedByTheHostGivesInternalError) {
  makeObject();
  // The project knows no object of another id: its answer is a result code.
  object_->initSharedObjInstance(nullptr, g_guidInvalid, nullptr);
  // The context is still that of kObject and only the id is foreign, so the project interface is
  // found and the refusal comes from the removal call itself. The deinit above is needed because a
  // second init with other arguments would keep the first binding.
  object_->initSharedObjInstance(nullptr, platform::makeGuid("00000000-0000-0000-0000-0000000000AB"),
                                 project_->contextOf(kObject));
  EXPECT_EQ(object_->removeConsEntries({String("ONL_YDB:/cfg")}), testhost::kUnknownObject);
  EXPECT_EQ(tracelog::count("error calling spIIntOD->removeObjVersionEntryList("), 1);
}

TEST_F(ConsistencyEntriesTest, RuntimeIdentityIsRenewedByTheHost) {
  makeObject();
  EXPECT_EQ(object_->updateRTInstIdent(), 0u);
  testhost::ProjectObject stored;
  ASSERT_TRUE(project_->object(kObject, stored));
  EXPECT_NE(stored.instanceIdent, g_guidNull);
  EXPECT_EQ(callCount("changeInstanceIdentification"), 1);
}

// --- OA applications ---

TEST_F(ConsistencyEntriesTest, OAApplicationEntriesFollowTheRecords) {
  makeObject();
  // The entry name is built from the record: id 7, name Pump and true give
  // ID="7",NAME="Pump",PDI="1". A change in one of the three therefore makes a different entry.
  const std::string pump = "ONL_OBJ:oa_app_instance(ID=\"7\",NAME=\"Pump\",PDI=\"1\")";
  const std::string gone = "ONL_OBJ:oa_app_instance(ID=\"8\",NAME=\"Old\",PDI=\"0\")";
  const std::string fan = "ONL_OBJ:oa_app_instance(ID=\"-3\",NAME=\"Fan\",PDI=\"0\")";
  project_->setVersionEntries(kObject, {{"ONL_YDB:/cfg", kStampA}, {pump, kStampA}, {gone, kStampA}});
  const std::vector<OAAppRecord> apps{{kStampB, "Pump", 7, true}, {kStampA, "Fan", -3, false}};
  // Three entries stay three: Pump gets the record's kStampB, Old has no record and is removed,
  // Fan is added. /cfg is no application entry and keeps its stamp.
  EXPECT_EQ(object_->updateOAAppConsistencyInfo(apps), 0u);
  const auto all = entries();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(entry(all, "ONL_YDB:/cfg")->stamp == kStampA);
  ASSERT_NE(entry(all, pump), nullptr);
  EXPECT_TRUE(entry(all, pump)->stamp == kStampB);
  ASSERT_NE(entry(all, fan), nullptr);
  EXPECT_TRUE(entry(all, fan)->stamp == kStampA);
  EXPECT_EQ(entry(all, gone), nullptr);
}

TEST_F(ConsistencyEntriesTest, DuplicateOAApplicationChangesNothing) {
  makeObject();
  // Both records yield the same entry name, as the stamp is no part of it. The clash is found
  // before any host call, so the project is not left half updated.
  const std::vector<OAAppRecord> apps{{kStampA, "Pump", 7, true}, {kStampB, "Pump", 7, true}};
  EXPECT_EQ(object_->updateOAAppConsistencyInfo(apps), 0xFFFFu);
  EXPECT_EQ(tracelog::count("Failed to insert OA entry: ONL_OBJ:oa_app_instance(ID=\"7\",NAME=\"Pump\",PDI=\"1\")"), 1);
  EXPECT_TRUE(project_->calls().empty());
}

}  // namespace
