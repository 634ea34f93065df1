// The download job against the device double: the steps in their order, the bracketing and
// final activations, the closing messages, the finish codes at the caller's callback and the
// copy of the download file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/fs/fs_fileman.h"
#include "../../base/st/symacc/sy_engine_fixtures.h"
#include "../../platform/system_temp.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "co/settings/cached_settings.h"
#include "co/settings/co_settings.h"
#include "frame_thread_fixture.h"
#include "platform/files_faults.h"
#include "platform/storage.h"
#include "platform/storage_faults.h"

namespace bo_test {
namespace {

constexpr DWORD kAllSections = 0x1000005F;

class DownloadJobTest : public DeviceJobTest {
 protected:
  void SetUp() override {
    DeviceJobTest::SetUp();
    // The checks are the instance's own business; here they pass.
    inst->cfgCheck = [](IUnknown*) -> DWORD { return 0; };
    inst->sysVarCheck = []() -> DWORD { return 0; };
    // The fixture's alarms name values its type has no runtime codes for.
    inst->alarmStream = alarmsWithIds({});
    inst->realJobs = worker.get();
  }
  void TearDown() override {
    inst->realJobs = nullptr;
    DeviceJobTest::TearDown();
  }
  // Runs the download job as the instance starts it (the fixture's type has no option bits).
  void download(DWORD flags, DWORD options = 0, DWORD typeOptions = 0) {
    ASSERT_EQ(worker->download(callback(), accessorWord, flags, options, typeOptions, 0), 0u);
    finishJob();
  }
  // Starts a new caller's view: messages, finishes and device requests so far are kept aside.
  void nextRun() {
    worker.reset();
    progress = testhost::make<testhost::CRecordingProgress>();
    ASSERT_EQ(progress->makeFreeThreaded(), S_OK);
    progress->setMsgMode(2, FALSE);
    requestsBefore = device->requests().size();
    worker = std::make_unique<Worker>(inst.p);
    inst->realJobs = worker.get();
  }
  // Downloads as a host does, through the instance's entry.
  void downloadAsHost() {
    DWORD ret = 0xAA;
    ASSERT_EQ(static_cast<IMC_OnlineLoadable*>(inst.p)->download(ESProtectBuild, callback(), accessorWord, 0, &ret), S_OK);
    ASSERT_EQ(ret, 0u) << tracelog::text();
    finishJob();
  }
  void downloadAsHostStarted() {
    DWORD ret = 0xAA;
    ASSERT_EQ(static_cast<IMC_OnlineLoadable*>(inst.p)->download(ESProtectBuild, callback(), accessorWord, 0, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }
  // The YDB types of the files the device received, in order.
  std::vector<DWORD> filesSent() const {
    std::vector<DWORD> out;
    const auto requests = device->requests();
    for (size_t i = requestsBefore; i < requests.size(); ++i)
      if (requests[i].method == "sendSync" && requests[i].detail != 17 && requests[i].detail != 0)
        out.push_back(requests[i].detail);
    return out;
  }
  // The project gets a configuration-values entry of the object (it has none by default).
  void addValuesEntry() {
    ConfigTOStream names;
    names.setYDBType(YDB_CFGVAR);
    String path;
    ASSERT_TRUE(names.getTOabsRTpathTemplate(nullptr, path));
    std::string name = std::string("ONL_YDB:") + path.chars();
    LPSTR list[] = {name.data()};
    DWORD ret = 0xAA;
    ASSERT_EQ(project->addObjVersionEntryList(kInstanceId, ESProtectObject, 1, list, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }
  // Runs a job that gives the project's values entry `stamp`.
  void setValuesStamp(const CVersionStamp& stamp) {
    addValuesEntry();
    worker->body = [stamp](Worker& self, CmMessageHandler*, IMC_ProcessProgress*) -> DWORD {
      return self.setObjVersionEntry(0x08, false, stamp);
    };
    ASSERT_EQ(worker->download(callback(), accessorWord, kAllSections, 0, 0, 0), 0u);
    finishJob();
    ASSERT_EQ(progress->finishedResults(), std::vector<DWORD>{0}) << tracelog::text();
    worker->body = nullptr;
  }
  size_t requestsBefore = 0;
};

constexpr DWORD kMsgDownloaded = 2017;
constexpr DWORD kMsgNothingToDownload = 2053;
constexpr DWORD kBracket = 0x20000000;
constexpr DWORD kActivationFile = 152;

TEST_F(DownloadJobTest, AFirstDownloadSendsEverySectionInOrder) {
  download(kAllSections);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0}) << tracelog::text();
  EXPECT_EQ(filesSent(), (std::vector<DWORD>{155, 147, 148, 149, 151, 150, 152})) << tracelog::text();
  const auto shown = messageTexts();
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.back().find(u"Heater_1: the download to the device is complete"), std::u16string::npos);
}

TEST_F(DownloadJobTest, AnUpToDateDeviceGetsNoSectionAndNoActivation) {
  download(kAllSections);
  nextRun();
  download(kAllSections);
  EXPECT_TRUE(filesSent().empty());
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0}) << tracelog::text();
  EXPECT_EQ(helpIds(), std::vector<DWORD>{kMsgNothingToDownload});
  expectOneMessage(u"Heater_1: the device is up to date");
}

// The start and begin activations bracket the steps even when no section goes over.
TEST_F(DownloadJobTest, TheBracketActivationsComeEvenWhenAllIsUpToDate) {
  download(kAllSections);
  nextRun();
  download(kAllSections | kBracket);
  EXPECT_EQ(filesSent(), (std::vector<DWORD>{kActivationFile, kActivationFile}));
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0});
  EXPECT_EQ(helpIds(), std::vector<DWORD>{kMsgNothingToDownload});
}

// The device takes the start activation of an object it holds nothing of yet.
TEST_F(DownloadJobTest, AFirstDownloadWithTheBracketActivatesAroundAllSections) {
  download(kAllSections | kBracket);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0}) << tracelog::text();
  EXPECT_EQ(filesSent(), (std::vector<DWORD>{kActivationFile, 155, 147, 148, 149, 151, 150, kActivationFile,
                                             kActivationFile}));
  EXPECT_EQ(helpIds(), std::vector<DWORD>{kMsgDownloaded});
}

TEST_F(DownloadJobTest, WithoutTheActivationFlagTheMachineSectionIsNeverAsked) {
  download(0x1000001F);
  EXPECT_EQ(filesSent(), (std::vector<DWORD>{147, 148, 149, 151, 150, kActivationFile}));
  for (const testhost::DeviceRequest& r : device->requests()) EXPECT_NE(r.detail, 155u);
  EXPECT_EQ(helpIds(), std::vector<DWORD>{kMsgDownloaded});
}

// The configuration values differ from the device's, but a type without the option never
// sends them; the check and the structure still run.
TEST_F(DownloadJobTest, ATypeWithoutTheValuesOptionSkipsTheValues) {
  int cfgChecks = 0;
  inst->cfgCheck = [&](IUnknown*) -> DWORD { return ++cfgChecks, 0; };
  setValuesStamp(CVersionStamp(platform::makeGuid("0C0C0C0C-1111-2222-3333-444455556666"), 1, 0));
  nextRun();
  download(kAllSections, 0, 0);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0}) << tracelog::text();
  EXPECT_EQ(cfgChecks, 1);
  EXPECT_EQ(tracelog::text().find("CBOThread::internalDownloadConfig"), std::string::npos);
  const std::vector<DWORD> sent = filesSent();
  EXPECT_NE(std::find(sent.begin(), sent.end(), 151u), sent.end());
}

// A type with the option sends the project's values stamp: the device then holds the values
// file with that stamp.
TEST_F(DownloadJobTest, TheValuesStepPutsTheStampOnTheDevice) {
  const CVersionStamp values(platform::makeGuid("0C0C0C0C-1111-2222-3333-444455556666"), 1, 0);
  setValuesStamp(values);
  nextRun();
  download(kAllSections, 0, CBOFrameThread::kTypeOptionCfgValues);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0}) << tracelog::text();
  EXPECT_EQ(tracelog::text().find("download config stamp failed"), std::string::npos);
  std::vector<BYTE> file;
  ASSERT_TRUE(device->readFile(testhost::CHostDevice::objectFilePath(kObjectNumber, YDB_CFGVAR), file));
  Ydb_VersionStamp wire;
  toYdbVersionStamp(values, wire, false);
  ASSERT_GE(file.size(), 40u);
  EXPECT_EQ(std::vector<BYTE>(file.begin() + 24, file.begin() + 40), std::vector<BYTE>(wire.guid, wire.guid + 16));
}

TEST_F(DownloadJobTest, CancellingBeforeAStepEndsTheJobSilently) {
  progress->setCanContinue(FALSE);
  download(kAllSections);
  EXPECT_EQ(progress->finishedResults().front(), 0xBE13004Cu);
  EXPECT_TRUE(progress->messages().empty());
  EXPECT_TRUE(filesSent().empty());
}

// The caller learns the job's steps by their entities, named as the job names them.
TEST_F(DownloadJobTest, TheJobsEntitiesCarryTheirNames) {
  download(kAllSections);
  const std::string trace = tracelog::text();
  for (const char* name :
       {"BOFrameDownloadData", "BOFrameDownloadInternal", "BOFrameDownloadHeader", "BOFrameDownloadActivation",
        "BOFrameDownloadUnits", "BOFrameDownloadSysVarCheck", "BOFrameDownloadSysVar", "BOFrameDownloadCfgCheck",
        "BOFrameDownloadCfgVar", "BOFrameDownloadCfgStruct", "BOFrameDownloadAlmCfg", "BOFrameDownloadDataInternal"})
    EXPECT_NE(trace.find(std::string("entry inserted: \"") + name + "\""), std::string::npos) << name;
  EXPECT_NE(trace.find("(CBOFrameDownloadThread)"), std::string::npos);
}

// The host's entry starts the job with the sections the type asks for (its version constant
// has the activation bit) and bracket-free; the device then holds the object's files with the
// project's stamps, and the next download finds nothing to do.
TEST_F(DownloadJobTest, TheHostsEntryDownloadsAndThenFindsTheDeviceUpToDate) {
  downloadAsHost();
  EXPECT_EQ(filesSent(), (std::vector<DWORD>{155, 147, 148, 149, 151, 150, kActivationFile}));
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0});
  EXPECT_EQ(helpIds(), std::vector<DWORD>{kMsgDownloaded});
  for (const auto& [kind, type] : {std::pair<DWORD, BYTE>{0x01, 147}, {0x02, 148}, {0x40, 155}}) {
    worker->body = [&, kind = kind, type = type](Worker& self, CmMessageHandler*, IMC_ProcessProgress*) -> DWORD {
      ConfigTOStream stream(self.online());
      CLogAddr address;
      EXPECT_EQ(self.getObjLogAddr(address), 0u);
      stream.setObjLogAddr(address);
      QVX_VersionStamp onDevice{};
      YdbFileRefList dependencies;
      EXPECT_TRUE(stream.getTOSysHeader(type, onDevice, dependencies));
      EXPECT_EQ(CVersionStamp(onDevice), self.getObjVersionEntry(kind, false)) << kind;
      return 0;
    };
    nextRun();
    ASSERT_EQ(worker->download(callback(), accessorWord, kAllSections, 0, 0, 0), 0u);
    finishJob();
  }
  worker->body = nullptr;
  nextRun();
  downloadAsHost();
  EXPECT_TRUE(filesSent().empty());
  EXPECT_EQ(helpIds(), std::vector<DWORD>{kMsgNothingToDownload});
}

// The device keeps the dependency lists a download brings: the system variables' file lists
// the header and the units at their stamps, the units' file lists none.
TEST_F(DownloadJobTest, TheDeviceKeepsTheDownloadedDependencyLists) {
  download(kAllSections);
  testhost::DeviceSysHeader sysVars;
  testhost::DeviceSysHeader header;
  testhost::DeviceSysHeader units;
  ASSERT_TRUE(device->sysHeader(kObjectNumber, YDB_SYSVAR, sysVars));
  ASSERT_TRUE(device->sysHeader(kObjectNumber, YDB_CFG_HEADER, header));
  ASSERT_TRUE(device->sysHeader(kObjectNumber, YDB_UNITS, units));
  ASSERT_EQ(sysVars.dependencies.size(), 2u);
  EXPECT_EQ(sysVars.dependencies[0].ydbType, YDB_CFG_HEADER);
  EXPECT_EQ(CVersionStamp(sysVars.dependencies[0].stamp), CVersionStamp(header.stamp));
  EXPECT_EQ(sysVars.dependencies[1].ydbType, YDB_UNITS);
  EXPECT_EQ(CVersionStamp(sysVars.dependencies[1].stamp), CVersionStamp(units.stamp));
  EXPECT_TRUE(units.dependencies.empty());
}

// The next download's version check compares the lists the device holds with the project's:
// a dependency the device's list lacks is inconsistent and stops the job with 0xFFFF (the
// message 0xBE13FFFF); a dependency against the project's empty list, or at another stamp,
// sends the section again, and the final activation follows.
TEST_F(DownloadJobTest, TheVersionCheckComparesTheDevicesDependencyLists) {
  constexpr DWORD kInconsistent = 0xBE13FFFF;
  using Change = void (*)(testhost::DeviceSysHeader& held, const testhost::DeviceSysHeader& header);
  struct Case {
    const char* name;
    BYTE file;  // whose header the device changes
    Change change;
    std::vector<DWORD> sent;
    DWORD finished;
    const char* trace;
  };
  const Case cases[] = {
      {"the system variables' list lacks the units", YDB_SYSVAR,
       [](testhost::DeviceSysHeader& held, const testhost::DeviceSysHeader&) { held.dependencies.pop_back(); },
       {}, kInconsistent, "dependencylist is inconsistency"},
      {"the units' header lists the header", YDB_UNITS,
       [](testhost::DeviceSysHeader& held, const testhost::DeviceSysHeader& header) {
         held.dependencies.push_back({YDB_CFG_HEADER, header.stamp});
       },
       {YDB_UNITS, kActivationFile}, 0, "dependencylist is inconsistency"},
      {"the system variables' list has the units at another stamp", YDB_SYSVAR,
       [](testhost::DeviceSysHeader& held, const testhost::DeviceSysHeader&) {
         QVX_VersionStamp& units = held.dependencies.back().stamp;
         units.minor = static_cast<WORD>(units.minor + 1);
       },
       {YDB_SYSVAR, kActivationFile}, 0, "different dependencys => up/download"},
  };
  download(kAllSections);
  ASSERT_EQ(progress->finishedResults(), std::vector<DWORD>{0}) << tracelog::text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testhost::DeviceSysHeader header;
    testhost::DeviceSysHeader original;
    ASSERT_TRUE(device->sysHeader(kObjectNumber, YDB_CFG_HEADER, header));
    ASSERT_TRUE(device->sysHeader(kObjectNumber, c.file, original));
    testhost::DeviceSysHeader changed = original;
    c.change(changed, header);
    device->setSysHeader(kObjectNumber, c.file, changed.stamp, changed.dependencies);
    nextRun();
    tracelog::clear();
    download(kAllSections);
    EXPECT_EQ(filesSent(), c.sent) << tracelog::text();
    EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{c.finished});
    EXPECT_NE(tracelog::text().find(c.trace), std::string::npos);
    if (c.finished == kInconsistent) expectOneMessage(u"internal error");
    // The next case starts from the device as the first download left it.
    device->setSysHeader(kObjectNumber, c.file, original.stamp, original.dependencies);
  }
}

// The instance's own configuration check runs with the accessor the host handed over as its
// word; without one it refuses and the job stops before the configuration goes over.
TEST_F(DownloadJobTest, TheRealConfigurationCheckGetsTheCallersAccessor) {
  inst->cfgCheck = nullptr;
  downloadAsHost();
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0}) << tracelog::text();
  EXPECT_EQ(filesSent(), (std::vector<DWORD>{155, 147, 148, 149, 151, 150, kActivationFile}));
  EXPECT_EQ(tracelog::text().find("error initializing varhelper"), std::string::npos);
}

TEST_F(DownloadJobTest, WithoutAnAccessorTheConfigurationCheckRefuses) {
  inst->cfgCheck = nullptr;
  DWORD ret = 0xAA;
  ASSERT_EQ(static_cast<IMC_OnlineLoadable*>(inst.p)->download(ESProtectBuild, callback(), 0, 0, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  finishJob();
  ASSERT_FALSE(progress->finishedResults().empty());
  EXPECT_EQ(progress->finishedResults().front(), 0xBE13002Au) << tracelog::text();
  EXPECT_EQ(filesSent(), (std::vector<DWORD>{155, 147, 148, 149}));
  // The caller reads why the download stopped.
  expectOneMessage(u"The configuration check cannot run");
}

TEST_F(DownloadJobTest, ASecondDownloadWhileOneRunsIsRefused) {
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  worker->body = [&](Worker&, CmMessageHandler*, IMC_ProcessProgress*) -> DWORD {
    WaitForSingleObject(release, INFINITE);
    return 0;
  };
  downloadAsHostStarted();
  DWORD ret = 0;
  ASSERT_EQ(static_cast<IMC_OnlineLoadable*>(inst.p)->download(ESProtectBuild, callback(), accessorWord, 0, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE13004Du);
  const auto texts = messageTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find(u"a job of the object is already running"), std::u16string::npos)
      << std::string(texts[0].begin(), texts[0].end());
  SetEvent(release);
  finishJob();
  CloseHandle(release);
  EXPECT_EQ(progress->finishedResults().front(), 0xBE13004Du);
}

// The device refuses the activation of the configuration: its reply names the failing file's
// type, which picks the message after the job's own.
TEST_F(DownloadJobTest, AFailedFinalActivationNamesTheFailingPart) {
  constexpr BYTE kConfigFile = 151;
  constexpr BYTE kRefused = 2;
  worker->beforeActivation = [&] {
    // Reply section 0x0100: the activation's head, then the configuration's refusal.
    device->answerNextWith({0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 20,  //
                            0x00, 0x00, 0x00, kActivationFile, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                            0x00, 0x00, 0x00, kConfigFile, 0x00, 0x00, 0x00, kRefused, 0x00, 0x00});
  };
  download(kAllSections);
  EXPECT_EQ(progress->finishedResults().front(), 0xBE130011u);
  const std::vector<DWORD> shown = helpIds();
  ASSERT_GE(shown.size(), 2u) << tracelog::text();
  EXPECT_EQ(shown[shown.size() - 2], 5017u) << "the job's own code first";
  EXPECT_EQ(shown.back(), 2022u);
  EXPECT_NE(tracelog::text().find("activate config failed"), std::string::npos);
}

// The device refuses the final, the start or the begin activation with a code of its own: the
// job ends with the activation's failure, the refused activation activates nothing, and the
// device's reason reaches the caller where the job reports it (the begin's refusal it only
// traces). The final activation follows the first download's sections; the start and the
// begin bracket a download the device is up to date for, whose last request is the begin.
TEST_F(DownloadJobTest, AnActivationTheDeviceRefusesEndsTheDownload) {
  constexpr WORD kRefused = testhost::CHostDevice::kReplyCannotPlace;
  using A = testhost::DeviceActivation;
  struct Case {
    const char* name;
    DWORD flags;
    std::function<void()> arrange;
    const char* trace;
    std::vector<A> activated;
    std::vector<DWORD> shown;
    std::u16string reason;  // in the first message shown
  };
  const std::array<Case, 3> cases{{
      {"final", kAllSections, [&] { worker->beforeActivation = [&] { device->refuseNext({kRefused}); }; },
       "activate failed", {}, {4290, 5017, 2025}, u"The device cannot place the data"},
      {"start", kAllSections | kBracket, [&] { device->refuseNext({kRefused}); }, "start to activate failed", {},
       {4290}, u"refused the data (error 3)"},
      {"begin", kAllSections | kBracket,
       [&] {
         const size_t before = device->ydbRequestBytes().size();
         download(kAllSections | kBracket);
         std::vector<WORD> codes(device->ydbRequestBytes().size() - before, 0);
         codes.back() = kRefused;
         nextRun();
         device->refuseNext(codes);
       },
       "begin to activate failed", {{kObjectNumber, 0x0300, kActivationFile}}, {}, u""},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    tracelog::clear();
    const size_t activatedBefore = device->activations().size();
    download(c.flags);
    const std::vector<A> all = device->activations();
    EXPECT_EQ(std::vector<A>(all.begin() + static_cast<std::ptrdiff_t>(activatedBefore), all.end()), c.activated);
    ASSERT_FALSE(progress->finishedResults().empty());
    EXPECT_EQ(progress->finishedResults().front(), 0xBE130011u) << tracelog::text();
    EXPECT_NE(tracelog::text().find(c.trace), std::string::npos);
    EXPECT_EQ(helpIds(), c.shown);
    if (!c.shown.empty()) EXPECT_NE(messageTexts().front().find(c.reason), std::u16string::npos);
    worker->beforeActivation = nullptr;
    nextRun();
  }
}

// The instance's own system-variable check runs on the host's thread before the defaults go
// over: a value outside its limits is reported with its name, and the job ends with the
// check's code before the system variables or anything after them reach the device. The
// fixture's description holds no system variables, so the instance gets a table of its own:
// setpoint REAL [0, 3] holding 4.5.
TEST_F(DownloadJobTest, ASystemVariableOutsideItsLimitsStopsTheDownload) {
  sytest::TableBuilder sys;
  sys.sysVar("setpoint", ST_REAL);
  const std::unique_ptr<sytest::TestSymbTable> table = sys.release();
  const StSyBaseSymbEntry* to = table->findEntry(sys.id("TO"));
  table->setGlobalEntry(to->getMembVRange(), to->getMembNRange());
  table->initZeroAddressContext();
  sytest::MemVarCont values(SyStabCont::kStandardStab, 0, 100);
  values.values[0] = sytest::constant("4.5", ST_REAL);
  values.minimum[0] = sytest::constant("0", ST_REAL);
  values.maximum[0] = sytest::constant("3", ST_REAL);
  SyStabCont& tables = *inst;
  SyStSymbTable* own = tables.peekStab(SyStabCont::kStandardStab);
  CSymAccInterface* ownValues = tables.getVarCont(SyStabCont::kStandardStab);
  ASSERT_TRUE(tables.insertStab(SyStabCont::kStandardStab, table.get(), true, false, &values));
  inst->sysVarCheck = nullptr;
  downloadAsHost();
  tables.insertStab(SyStabCont::kStandardStab, own, true, true, ownValues);
  ASSERT_FALSE(progress->finishedResults().empty());
  EXPECT_EQ(progress->finishedResults().front(), 0xBE130053u) << tracelog::text();
  const std::vector<DWORD> shown = helpIds();
  ASSERT_NE(std::find(shown.begin(), shown.end(), 6110u), shown.end()) << tracelog::text();
  const auto texts = messageTexts();
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::u16string& t) {
    return t.find(u"Value of setpoint lies outside its minimum and maximum") != std::u16string::npos;
  }));
  EXPECT_EQ(filesSent(), (std::vector<DWORD>{155, 147, 148}));
}

TEST_F(DownloadJobTest, SystemVariablesWithinTheirLimitsPassTheCheck) {
  inst->sysVarCheck = nullptr;
  downloadAsHost();
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0}) << tracelog::text();
  EXPECT_EQ(helpIds(), std::vector<DWORD>{kMsgDownloaded});
}

// A type whose version constant lets the configuration values go over (with the activation).
class ValuesDownloadTest : public DownloadJobTest {
 protected:
  ValuesDownloadTest() { instanceConstant = &kConstantWithValues; }
  static constexpr DWORD kConstantWithValues = 0x5;
};

// The values go over as their stamp file; the next download reads that file's header back as
// the device answers it and finds the values, like everything else, up to date.
TEST_F(ValuesDownloadTest, ASecondDownloadFindsTheValuesUpToDate) {
  downloadAsHost();
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0}) << tracelog::text();
  EXPECT_EQ(helpIds(), std::vector<DWORD>{kMsgDownloaded});
  std::vector<BYTE> file;
  ASSERT_TRUE(device->readFile(testhost::CHostDevice::objectFilePath(kObjectNumber, YDB_CFGVAR), file))
      << "the values step put their stamp on the device";
  nextRun();
  tracelog::clear();
  downloadAsHost();
  EXPECT_TRUE(filesSent().empty()) << tracelog::text();
  EXPECT_EQ(tracelog::text().find("CBOThread::internalDownloadConfig"), std::string::npos) << "no values step";
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0});
  EXPECT_EQ(helpIds(), std::vector<DWORD>{kMsgNothingToDownload});
}

// A copy of the download file is kept only for the setting's value 1, below TMP.
class KeptDownloadTest : public DownloadJobTest {
 protected:
  void SetUp() override {
    DownloadJobTest::SetUp();
    resetCachedSettings();
  }
  void TearDown() override {
    resetCachedSettings();
    DownloadJobTest::TearDown();
  }
  std::string dumpFile() const { return tmp.file("Download.dump"); }
  // The object directories of the dump, one per kept download (below its time directory), with
  // the sections each holds.
  std::vector<std::pair<std::string, std::vector<std::string>>> dumped() const { return dumped(dumpFile()); }
  static std::vector<std::pair<std::string, std::vector<std::string>>> dumped(const std::string& file) {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    FsFileMan dump;
    EXPECT_EQ(dump.openFile(file.c_str(), 0), 0);
    String time;
    for (bool first = true; dump.getNextDirName(time, first) == 0; first = false) {
      FsSectMan* timeDir = dump.openDirPtr(time.chars(), 0);
      String object;
      for (bool firstObject = true; timeDir != nullptr && timeDir->getNextDirName(object, firstObject) == 0;
           firstObject = false) {
        FsSectMan* objectDir = timeDir->openDirPtr(object.chars(), 0);
        std::vector<std::string> sections;
        String name;
        for (bool firstSection = true; objectDir != nullptr && objectDir->getNextSectName(name, firstSection) == 0;
             firstSection = false)
          sections.push_back(name.chars());
        out.emplace_back(object.chars(), sections);
      }
    }
    dump.CloseFile();
    return out;
  }

  scratch::TempDir tmp;
  scratch::TempDir registryDir;
  scratch::EnvVar registry{"QVX_REGISTRY_FILE", registryDir.file("registry.reg").c_str()};
  scratch::EnvVar tmpVariable{"TMP", tmp.str().c_str()};
};

TEST_F(KeptDownloadTest, AnotherValueKeepsNoCopy) {
  ASSERT_EQ(CCoCorviaSettings::setValue(SETTINGS_ROOT_MACHINE, _bstr_t("downloadfile\\keep"), 2), 0);
  download(kAllSections);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0});
  EXPECT_FALSE(std::filesystem::exists(dumpFile()));
}

TEST_F(KeptDownloadTest, TheValueOneKeepsTheDownloadFileUnderTheObjectsName) {
  ASSERT_EQ(CCoCorviaSettings::setValue(SETTINGS_ROOT_MACHINE, _bstr_t("downloadfile\\keep"), 1), 0);
  download(kAllSections);
  ASSERT_TRUE(std::filesystem::exists(dumpFile())) << tracelog::text();
  EXPECT_NE(tracelog::text().find("dump to file"), std::string::npos);
  const auto kept = dumped();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].first, "Heater_1");
  EXPECT_EQ(kept[0].second, (std::vector<std::string>{"Activation", "AlmCfg", "Header", "KonfigDaten",
                                                      "SysVarDefaultWerte", "Units"}));
}

// A copy that does not reach the disk (no room at all, or the disk fills half way, after the
// empty dump was written) keeps nothing: no dump is left, the trace says the copy was not kept
// and not that it was; the download itself succeeds. With room the dump holds the copy.
TEST_F(KeptDownloadTest, ACopyThatCannotBeWrittenLeavesNoDump) {
  constexpr rlim_t kHalfWay = 2048;  // above an empty compound file (1536 bytes), below the copy
  ASSERT_EQ(CCoCorviaSettings::setValue(SETTINGS_ROOT_MACHINE, _bstr_t("downloadfile\\keep"), 1), 0);
  struct Case {
    const char* name;
    int failingWrites;
    rlim_t room;
    bool kept;
  };
  // The first download carries every section (the later ones only what changed since), so the
  // copy that meets the half-full disk is well beyond an empty dump. The limit cuts the trace
  // file too: that row reads no trace.
  const std::array<Case, 3> cases{{
      {"the disk fills half way", 0, kHalfWay, false},
      {"no room at all", 1000, RLIM_INFINITY, false},
      {"room for the copy", 0, RLIM_INFINITY, true},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dumpFile());
    nextRun();
    tracelog::clear();
    {
      PlatformStorageFailNextWrites(c.failingWrites, ENOSPC);
      scratch::FileSizeLimit limit(c.room);
      ASSERT_TRUE(c.room == RLIM_INFINITY || limit.armed());
      download(kAllSections);
      PlatformStorageFailNextWrites(0, 0);
    }
    EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0});
    EXPECT_EQ(std::filesystem::exists(dumpFile()), c.kept);
    if (c.kept) EXPECT_EQ(dumped().size(), 1u);
    if (c.room != RLIM_INFINITY) continue;
    const std::string trace = tracelog::text();
    EXPECT_EQ(trace.find("dump to file") != std::string::npos, c.kept) << trace;
    EXPECT_EQ(trace.find("no copy kept") != std::string::npos, !c.kept) << trace;
  }
}

// The kept copy's commit fails at the close, the data lost, as on a share that writes back at
// the close: the download still succeeds, the previous dump stays byte for byte, and the next
// download adds to it. The control has no fault.
TEST_F(KeptDownloadTest, ACopyFailingAtTheCloseKeepsThePreviousDump) {
  ASSERT_EQ(CCoCorviaSettings::setValue(SETTINGS_ROOT_MACHINE, _bstr_t("downloadfile\\keep"), 1), 0);
  download(kAllSections);
  ASSERT_TRUE(std::filesystem::exists(dumpFile())) << tracelog::text();
  const std::string beside = tmp.file(".~");
  for (const bool fault : {true, false}) {
    SCOPED_TRACE(fault ? "the close fails, the data lost" : "no fault (control)");
    const std::string before = scratch::readFile(dumpFile());
    testhost::ProjectObject object;
    ASSERT_TRUE(project->object(kInstanceId, object));
    object.name = fault ? "Heater_2" : "Heater_3";
    project->setObject(kInstanceId, object);
    nextRun();
    PlatformFilesWatchSaves([&](const char* step, const char* name) {
      if (fault && std::string(step) == "sync" && std::string(name).rfind(beside, 0) == 0)
        PlatformFilesFailNextClosesLosingData(1, EIO);
    });
    download(kAllSections);
    PlatformFilesWatchSaves(nullptr);
    PlatformFilesFailNextClosesLosingData(0, 0);
    EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0});
    if (fault) {
      EXPECT_EQ(scratch::readFile(dumpFile()), before) << "the previous dump stays byte for byte";
      continue;
    }
    std::vector<std::string> objects;
    for (const auto& [name, sections] : dumped()) objects.push_back(name);
    std::sort(objects.begin(), objects.end());
    EXPECT_EQ(objects, (std::vector<std::string>{"Heater_1", "Heater_3"}));
  }
}

// A new dump is the user's alone, whatever the umask; one of the user's own is opened again,
// keeps the mode the user gave it and gains the next download.
TEST_F(KeptDownloadTest, ANewDumpIsTheUsersAloneAndTheirOwnKeepsItsMode) {
  constexpr auto kPrivate = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  constexpr auto kGroupReads = kPrivate | std::filesystem::perms::group_read;
  ASSERT_EQ(CCoCorviaSettings::setValue(SETTINGS_ROOT_MACHINE, _bstr_t("downloadfile\\keep"), 1), 0);
  download(kAllSections);
  ASSERT_TRUE(std::filesystem::exists(dumpFile())) << tracelog::text();
  EXPECT_EQ(std::filesystem::status(dumpFile()).permissions(), kPrivate);
  std::filesystem::permissions(dumpFile(), kGroupReads, std::filesystem::perm_options::replace);
  testhost::ProjectObject object;
  ASSERT_TRUE(project->object(kInstanceId, object));
  object.name = "Heater_2";  // its own directory, whatever the time
  project->setObject(kInstanceId, object);
  nextRun();
  download(kAllSections);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0});
  EXPECT_EQ(std::filesystem::status(dumpFile()).permissions(), kGroupReads);
  std::vector<std::string> objects;
  for (const auto& [name, sections] : dumped()) objects.push_back(name);
  std::sort(objects.begin(), objects.end());
  EXPECT_EQ(objects, (std::vector<std::string>{"Heater_1", "Heater_2"}));
}

// Every kept download finds the dump again by its fixed name. Another user who may write to TMP
// puts something at that name first: a file of theirs open to all in a TMP with the sticky bit,
// or a link to a private file of the user's; or TMP lets anyone rename entries. What they put
// there is left as it was, the user's file too, nothing of the download is readable by others,
// and the download succeeds; the copy goes to the system's temporary folder only when TMP lets
// others rename entries, and nowhere when the name in TMP holds what is not the user's.
TEST_F(KeptDownloadTest, TheCopyGoesOnlyIntoAFileOfTheUsersOwnWhereOthersCannotRenameIt) {
  namespace fs = std::filesystem;
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  constexpr fs::perms kSticky = fs::perms::all | fs::perms::sticky_bit;
  constexpr fs::perms kOthersRead = fs::perms::group_read | fs::perms::others_read;
  ASSERT_EQ(CCoCorviaSettings::setValue(SETTINGS_ROOT_MACHINE, _bstr_t("downloadfile\\keep"), 1), 0);
  scratch::TempDir area;
  const fs::path root(area.str());
  const fs::path system = root / "system";
  const fs::path mine = root / "mine";
  for (const fs::path& folder : {system, mine}) {
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  }
  const scratch::SystemTempFolder systemTemp(system.string());
  const fs::path notes = mine / "notes.txt";
  scratch::writeFile(notes.string(), "notes");
  fs::permissions(notes, kPrivate, fs::perm_options::replace);
  const auto theirs = [](const fs::path& at) {
    scratch::writeFile(at.string(), "theirs");
    return scratch::giveToAnotherUser(at.string(), scratch::kOpenToAll);
  };
  const auto linkToNotes = [&notes](const fs::path& at) { return ::symlink(notes.c_str(), at.c_str()) == 0; };
  struct Case {
    const char* name;
    fs::perms tmpMode;
    std::function<bool(const fs::path&)> plant;  // null: nothing at the name
    bool keptInSystemTemp;
  };
  const std::array<Case, 4> cases{{
      {"another user's file open to all in a sticky TMP", kSticky, theirs, false},
      {"a link to a private file of the user's in a sticky TMP", kSticky, linkToNotes, false},
      {"a TMP anyone may rename entries in", fs::perms::all, nullptr, true},
      {"a link to a private file of the user's in a TMP anyone may rename entries in", fs::perms::all, linkToNotes,
       true},
  }};
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path folder = root / ("tmp" + std::to_string(i));
    fs::create_directory(folder);
    fs::permissions(folder, c.tmpMode, fs::perm_options::replace);
    const scratch::EnvVar tmpHere("TMP", folder.c_str());
    const fs::path dump = folder / "Download.dump";
    if (c.plant && !c.plant(dump)) {
      if (::geteuid() == 0) ADD_FAILURE() << "could not plant at the name";
      continue;
    }
    const fs::file_status planted = fs::symlink_status(dump);
    const std::string plantedBytes = fs::is_regular_file(planted) ? scratch::readFile(dump.string()) : "";
    nextRun();
    download(kAllSections);
    EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0}) << tracelog::text();
    EXPECT_TRUE(scratch::readFile(notes.string()) == "notes") << "the user's private file is as it was";
    EXPECT_EQ(fs::status(notes).permissions(), kPrivate);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, c.plant ? 1u : 0u) << "nothing of the download is left in TMP";
    if (c.plant) {
      EXPECT_EQ(fs::symlink_status(dump).type(), planted.type());
      EXPECT_EQ(fs::symlink_status(dump).permissions(), planted.permissions());
      if (fs::is_regular_file(planted))
        EXPECT_TRUE(scratch::readFile(dump.string()) == plantedBytes) << "the planted file is as it was";
      if (fs::is_symlink(planted)) EXPECT_EQ(fs::read_symlink(dump), notes);
    }
    const fs::path kept = system / "Download.dump";
    if (!c.keptInSystemTemp) {
      EXPECT_TRUE(fs::is_empty(system));
      EXPECT_NE(tracelog::text().find("no copy kept"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(kept))) << tracelog::text();
    EXPECT_EQ(fs::status(kept).permissions() & kOthersRead, fs::perms::none);
    const auto objects = dumped(kept.string());
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].first, "Heater_1");
    fs::remove(kept);
  }
}

TEST_F(KeptDownloadTest, AnObjectWithoutNameIsKeptAsNoName) {
  ASSERT_EQ(CCoCorviaSettings::setValue(SETTINGS_ROOT_MACHINE, _bstr_t("downloadfile\\keep"), 1), 0);
  testhost::ProjectObject object;
  ASSERT_TRUE(project->object(kInstanceId, object));
  object.name.clear();
  project->setObject(kInstanceId, object);
  download(kAllSections);
  const auto kept = dumped();
  ASSERT_EQ(kept.size(), 1u) << tracelog::text();
  EXPECT_EQ(kept[0].first, "NoName");
}

}  // namespace
}  // namespace bo_test
