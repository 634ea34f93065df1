// The worker-job frame on an instance of the simulated project: the starters' refusals, the
// thread names, the finish codes the thread procedures report, the object helpers as a job
// sees them on its worker thread and the closing messages.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "base/progress/progress_helper.h"
#include "base/progress/progress_impl.h"
#include "base/st/symxml/co_xml_helper.h"
#include "frame_thread_fixture.h"

namespace bo_test {
namespace {

TEST_F(FrameThreadTest, DownloadNeedsAnOnlineInstanceAndACallback) {
  EXPECT_EQ(startDownload(), CBOFrameThread::kNotOnline);
  EXPECT_FALSE(worker->isRunning());
  goOnline();
  EXPECT_EQ(worker->download(nullptr, accessorWord, kFlags, kOptions, kTypeOptions, 0), CBOFrameThread::kFailure);
  EXPECT_NE(tracelog::text().find("invalid callback interface"), std::string::npos);
  EXPECT_FALSE(worker->isRunning());
  CBOThread orphan(nullptr);
  EXPECT_EQ(orphan.download(callback(), accessorWord, kFlags, kOptions, kTypeOptions, 0), CBOFrameThread::kFailure);
}

// The host's accessor word is its accessor's cookie; a word naming none starts nothing.
TEST_F(FrameThreadTest, DownloadRefusesAnAccessorWordThatNamesNoAccessor) {
  goOnline();
  EXPECT_EQ(worker->download(callback(), accessorWord + 0x100, kFlags, kOptions, kTypeOptions, 0),
            CBOFrameThread::kFailure);
  EXPECT_NE(tracelog::text().find("no object accessor under word"), std::string::npos);
  EXPECT_FALSE(worker->isRunning());
  EXPECT_FALSE(worker->objectAccessor());
}

TEST_F(FrameThreadTest, ThreadNamesFollowTheJob) {
  const std::pair<DWORD, const char*> cases[] = {
      {0, "CBOFrameThread"},           {1, "CBOFrameDownloadThread"}, {2, "CBOFrameUploadThread"},
      {3, "CBOFrameUpdateThread"},     {4, "CBOFrameCheckThread"},    {5, "CBOFrameBuildThread"},
      {6, "CBOFrameCleanThread"},      {7, "CBOFrameOnlineCopyThread"}, {8, "TOExportRetainThread"},
      {9, "ToImportRetainThread"},     {10, "CBOFrameThread"},
  };
  for (const auto& [job, name] : cases) {
    worker->setJob(job);
    EXPECT_STREQ(worker->getThreadName().chars(), name) << job;
  }
}

// The caller hears the first finish of the job's process; the instance class's guard reports
// the same end once more to the already finished process, which passes nothing on.
TEST_F(FrameThreadTest, AnUnknownJobFailsWithTheFramesCode) {
  goOnline();
  ASSERT_EQ(worker->createThreadHelper(0, callback()), 0u);
  finishJob();
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0xBE13FFFF});
}

TEST_F(FrameThreadTest, ASecondJobIsRefusedAndChangesNothing) {
  goOnline();
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  worker->body = [&](Worker&, CmMessageHandler*, IMC_ProcessProgress*) -> DWORD {
    WaitForSingleObject(release, INFINITE);
    return 0x11;
  };
  ASSERT_EQ(startDownload(), 0u);
  EXPECT_EQ(worker->download(callback(), 7, 0x40, 0, 0, 9), CBOFrameThread::kAlreadyRunning);
  EXPECT_EQ(worker->createThreadHelper(CBOFrameThread::kJobCheck, callback()), CBOFrameThread::kAlreadyRunning);
  EXPECT_EQ(worker->objectAccessor().p, static_cast<IMC_PmObjectAccessor*>(project.p));
  EXPECT_EQ(worker->jobFlags(), kFlags);
  EXPECT_EQ(worker->options(), kOptions);
  EXPECT_EQ(worker->typeOptions(), kTypeOptions);
  EXPECT_EQ(worker->consistency(), 0u);
  EXPECT_EQ(worker->job(), CBOFrameThread::kJobDownload);
  SetEvent(release);
  finishJob();
  CloseHandle(release);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0xBE130011});
}

// Every starter with the job it starts: whether it needs the online connection, and the
// finish of the started job (9 for the jobs whose bodies are not part of this build).
struct StarterCase {
  const char* name;
  DWORD job;
  bool needsOnline;
  DWORD finish;
  std::function<DWORD(Worker&, IMC_ProcessProgress*, DWORD accessorWord)> start;
};

std::vector<StarterCase> starterCases() {
  // The check meets the instance's connection check, which finds no device for an instance
  // without a parent (13); source 1 names no location of the device.
  constexpr DWORD kConnectionCheckNoDevice = 0xBE13000D;
  constexpr DWORD kBadCopyLocations = 0xBE13000C;
  // Export and import run their real bodies: the bare fixture's online interface is no
  // device's, so the export cannot take the object's blocks, and there is no file to import.
  constexpr DWORD kExportFailed = 0xBE06FFFF;
  // Upload and update run their real bodies: the bare fixture's device holds no object (5) and
  // the update has no source object to read from (0xFFFF).
  constexpr DWORD kNoObjectOnDevice = 0xBE130005;
  constexpr DWORD kNoUpdateSource = 0xBE13FFFF;
  return {
      {"download", CBOFrameThread::kJobDownload, true, 0xBE130011,
       [](Worker& w, IMC_ProcessProgress* cb, DWORD a) { return w.download(cb, a, kFlags, kOptions, kTypeOptions, 0); }},
      {"upload", CBOFrameThread::kJobUpload, true, kNoObjectOnDevice,
       [](Worker& w, IMC_ProcessProgress* cb, DWORD) { return w.upload(cb, nullptr, 0x47, 0, 1, 1); }},
      {"uploadWithValues", CBOFrameThread::kJobUpload, true, kNoObjectOnDevice,
       [](Worker& w, IMC_ProcessProgress* cb, DWORD a) { return w.uploadWithValues(cb, a, 0x47, 2, 1); }},
      {"update", CBOFrameThread::kJobUpdate, false, kNoUpdateSource,
       [](Worker& w, IMC_ProcessProgress* cb, DWORD) { return w.update(cb, 0, 0x5F); }},
      {"check", CBOFrameThread::kJobCheck, false, kConnectionCheckNoDevice,
       [](Worker& w, IMC_ProcessProgress* cb, DWORD a) { return w.check(cb, a, 1, 0); }},
      {"build", CBOFrameThread::kJobBuild, false, 0,
       [](Worker& w, IMC_ProcessProgress* cb, DWORD a) { return w.build(cb, a, 1, 0); }},
      {"clean", CBOFrameThread::kJobClean, false, 0,
       [](Worker& w, IMC_ProcessProgress* cb, DWORD a) { return w.clean(cb, a, 1, 0); }},
      {"onlineCopy", CBOFrameThread::kJobOnlineCopy, true, kBadCopyLocations,
       [](Worker& w, IMC_ProcessProgress* cb, DWORD) { return w.onlineCopy(cb, 3, 1, 2); }},
      {"exportOnlineData", CBOFrameThread::kJobExport, true, kExportFailed,
       [](Worker& w, IMC_ProcessProgress* cb, DWORD) { return w.exportOnlineData(cb, String("C:\\retain"), 0, 0); }},
      {"importOnlineData", CBOFrameThread::kJobImport, true, CCoXMLHelper::kLoadFailed,
       [](Worker& w, IMC_ProcessProgress* cb, DWORD) { return w.importOnlineData(cb, String("C:\\retain"), 0, 0); }},
  };
}

class StarterTest : public FrameThreadTest {
 protected:
  // A caller of its own for the next job, so that its one finish is seen.
  void newCaller() {
    progress = testhost::make<testhost::CRecordingProgress>();
    ASSERT_EQ(progress->makeFreeThreaded(), S_OK);
  }
};

// Offline, the jobs on the device are refused with 24 and start no thread; the others start.
TEST_F(StarterTest, StartersWithoutOnlineConnection) {
  worker->body = [](Worker&, CmMessageHandler*, IMC_ProcessProgress*) -> DWORD { return 0x11; };
  for (const StarterCase& c : starterCases()) {
    newCaller();
    const DWORD answer = c.start(*worker, callback(), accessorWord);
    if (c.needsOnline) {
      EXPECT_EQ(answer, CBOFrameThread::kNotOnline) << c.name;
      EXPECT_FALSE(worker->isRunning()) << c.name;
      continue;
    }
    EXPECT_EQ(answer, 0u) << c.name;
    finishJob();
    EXPECT_EQ(worker->job(), c.job) << c.name;
    EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{c.finish}) << c.name;
  }
}

// Online, each starter refuses a missing callback, and starts its job otherwise: the thread of
// the job's name runs it and the caller hears its one finish.
TEST_F(StarterTest, StartersStartTheirJobOrRefuseAMissingCallback) {
  goOnline();
  worker->body = [](Worker&, CmMessageHandler*, IMC_ProcessProgress*) -> DWORD { return 0x11; };
  for (const StarterCase& c : starterCases()) {
    EXPECT_EQ(c.start(*worker, nullptr, accessorWord), CBOFrameThread::kFailure) << c.name;
    EXPECT_FALSE(worker->isRunning()) << c.name;
    tracelog::clear();
    newCaller();
    ASSERT_EQ(c.start(*worker, callback(), accessorWord), 0u) << c.name;
    finishJob();
    EXPECT_EQ(worker->job(), c.job) << c.name;
    EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{c.finish}) << c.name;
    worker->setJob(c.job);
    const std::string thread = std::string("(") + worker->getThreadName().chars() + ")";
    EXPECT_NE(tracelog::text().find(thread), std::string::npos) << c.name << " " << thread;
  }
}

// While a job runs every starter answers 0x4D and leaves the words of the running job.
TEST_F(StarterTest, EveryStarterIsRefusedWhileAJobRuns) {
  goOnline();
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  worker->body = [&](Worker&, CmMessageHandler*, IMC_ProcessProgress*) -> DWORD {
    WaitForSingleObject(release, INFINITE);
    return 0;
  };
  ASSERT_EQ(startDownload(), 0u);
  for (const StarterCase& c : starterCases())
    EXPECT_EQ(c.start(*worker, callback(), accessorWord), CBOFrameThread::kAlreadyRunning) << c.name;
  EXPECT_EQ(worker->job(), CBOFrameThread::kJobDownload);
  EXPECT_EQ(worker->jobFlags(), kFlags);
  EXPECT_EQ(worker->typeOptions(), kTypeOptions);
  EXPECT_EQ(worker->fileName(), "");
  EXPECT_EQ(worker->copySource(), 0u);
  SetEvent(release);
  finishJob();
  CloseHandle(release);
}

TEST_F(StarterTest, StartersKeepTheirJobsWords) {
  goOnline();
  ASSERT_EQ(worker->onlineCopy(callback(), 3, 1, 2), 0u);
  finishJob();
  EXPECT_EQ(worker->jobFlags(), 3u);
  EXPECT_EQ(worker->copySource(), 1u);
  EXPECT_EQ(worker->copyTarget(), 2u);
  ASSERT_EQ(worker->check(callback(), accessorWord, 0x5, 7), 0u);
  finishJob();
  EXPECT_EQ(worker->typeOptions(), 0x5u);
  EXPECT_EQ(worker->consistency(), 7u);
  ASSERT_EQ(worker->uploadWithValues(callback(), accessorWord, 0x47, 2, 1), 0u);
  finishJob();
  EXPECT_EQ(worker->jobFlags(), 0x47u);
  EXPECT_EQ(worker->options(), 2u);
  EXPECT_EQ(worker->typeOptions(), 1u);
  EXPECT_EQ(worker->consistency(), 0u);
  ASSERT_EQ(worker->exportOnlineData(callback(), String("C:\\retain"), 0, 0), 0u);
  finishJob();
  EXPECT_EQ(worker->fileName(), "C:\\retain");
  // Words that name no accessor or source object start nothing.
  EXPECT_EQ(worker->check(callback(), accessorWord + 0x100, 0, 0), CBOFrameThread::kFailure);
  EXPECT_EQ(worker->update(callback(), 0x100, 0x5F), CBOFrameThread::kFailure);
  EXPECT_EQ(worker->upload(callback(), callback(), 0x47, 0, 1, 1), CBOFrameThread::kFailure)
      << "a second callback is no object accessor";
  EXPECT_FALSE(worker->isRunning());
}

TEST_F(FrameThreadTest, ASuccessfulJobEndsThroughItsEntitiesOnly) {
  goOnline();
  worker->body = [](Worker& self, CmMessageHandler*, IMC_ProcessProgress* callback) -> DWORD {
    DWORD result = 0;
    CProgressConcManager conc(callback);
    CFnProgressEntityManager step(conc.getConcentrator(), String("Step"), 1.0, &result, CBOFrameThread::kComponentPart);
    processFinished(step.entity(), 0);
    result = self.waitForStep(conc.getConcentrator(), step);
    return result;
  };
  ASSERT_EQ(startDownload(), 0u);
  finishJob();
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0});
}

TEST_F(FrameThreadTest, AStepNotReachedFinishesWithTheJobsResult) {
  goOnline();
  worker->body = [](Worker&, CmMessageHandler*, IMC_ProcessProgress* callback) -> DWORD {
    DWORD result = 0;
    CProgressConcManager conc(callback);
    CFnProgressEntityManager step(conc.getConcentrator(), String("Step"), 1.0, &result, CBOFrameThread::kComponentPart);
    result = CBOFrameThread::kCancelled;
    return result;
  };
  ASSERT_EQ(startDownload(), 0u);
  finishJob();
  const std::vector<DWORD> finished = progress->finishedResults();
  ASSERT_FALSE(finished.empty());
  EXPECT_EQ(finished.front(), 0xBE13004Cu);
}

TEST_F(FrameThreadTest, AnExceptionInAJobIsReportedOnceAsTheJobsFailure) {
  goOnline();
  worker->body = [](Worker&, CmMessageHandler*, IMC_ProcessProgress*) -> DWORD { throw std::runtime_error("boom"); };
  ASSERT_EQ(startDownload(), 0u);
  finishJob();
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{CBOFrameThread::kJobException});
  EXPECT_NE(tracelog::text().find("caught any unhandled exception"), std::string::npos);
}

TEST_F(FrameThreadTest, TheObjectHelpersReachTheProjectFromTheWorker) {
  goOnline();
  std::string name;
  CLogAddr address;
  DWORD addressResult = 1;
  const CVersionStamp written(platform::makeGuid("0B5E6C1D-2A3B-4C5D-8E9F-101112131415"), 2, 7);
  CVersionStamp readBack = CBOFrameThread::zeroStamp();
  DWORD setResult = 1;
  worker->body = [&](Worker& self, CmMessageHandler*, IMC_ProcessProgress*) -> DWORD {
    name = self.getTraceName(": ").chars();
    addressResult = self.getObjLogAddr(address);
    setResult = self.setObjVersionEntry(0x02, false, written);
    readBack = self.getObjVersionEntry(0x02, false);
    return 0;
  };
  ASSERT_EQ(startDownload(), 0u);
  finishJob();
  EXPECT_EQ(name, "Heater_1");
  ASSERT_EQ(addressResult, 0u);
  SHORT first = 0, second = 0;
  address.get(first, second);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 5);
  EXPECT_EQ(setResult, 0u);
  EXPECT_EQ(readBack, written);
}

TEST_F(FrameThreadTest, MissingVersionEntriesGiveTheZeroOrTheInvalidStamp) {
  clearEntries();
  goOnline();
  CVersionStamp values = CBOFrameThread::invalidStamp();
  CVersionStamp header = CBOFrameThread::zeroStamp(), invalidKind = header;
  DWORD setResult = 0;
  worker->body = [&](Worker& self, CmMessageHandler*, IMC_ProcessProgress*) -> DWORD {
    values = self.getObjVersionEntry(0x08, false);
    header = self.getObjVersionEntry(0x01, false);
    invalidKind = self.getObjVersionEntry(0x20, false);
    setResult = self.setObjVersionEntry(0x08, true, CBOFrameThread::zeroStamp());
    return 0;
  };
  ASSERT_EQ(startDownload(), 0u);
  finishJob();
  EXPECT_EQ(values, CBOFrameThread::zeroStamp());
  EXPECT_EQ(header, CBOFrameThread::invalidStamp());
  EXPECT_EQ(invalidKind, CBOFrameThread::invalidStamp());
  EXPECT_NE(tracelog::text().find("invalid version type"), std::string::npos);
  EXPECT_EQ(setResult, CBOFrameThread::kFailure);
}

TEST_F(FrameThreadTest, ClosingMessagesByKind) {
  struct Case {
    DWORD kind;
    DWORD flag;
    DWORD typeOptions;
    DWORD number;  // 0: nothing written
    bool named;
  };
  const Case cases[] = {
      {CBOFrameThread::kPutOutDownloadEnd, 0x08, 0, 2017, true},
      {CBOFrameThread::kPutOutDownloadEnd, 0, 0, 2053, true},
      {CBOFrameThread::kPutOutUploadOther, 0, 0, 5060, false},
      {CBOFrameThread::kPutOutUploadOther, 0, 0x20000000, 5074, false},
      {CBOFrameThread::kPutOutUploadEnd, 0, 0, 5057, true},
      {CBOFrameThread::kPutOutUploadEnd, 1, 0, 5058, true},
      {CBOFrameThread::kPutOutUploadEnd, 0, 0x20000000, 5071, true},
      {CBOFrameThread::kPutOutUploadEnd, 1, 0x20000000, 5072, true},
      {CBOFrameThread::kPutOutCheckEnd, 0, 0, 6006, false},
      {4, 0, 0, 0, false},
  };
  goOnline();
  progress->setMsgMode(2, FALSE);  // texts shown, so the name parameter can be seen
  std::vector<DWORD> answers;
  for (const Case& c : cases) {
    worker->body = [&](Worker& self, CmMessageHandler* handler, IMC_ProcessProgress*) -> DWORD {
      answers.push_back(self.internalPutOutMsg(handler, c.kind, c.flag));
      answers.push_back(self.internalPutOutMsg(nullptr, c.kind, c.flag));
      return 0;
    };
    const size_t before = progress->messages().size();
    ASSERT_EQ(worker->download(callback(), accessorWord, kFlags, kOptions, c.typeOptions, 0), 0u);
    finishJob();
    std::vector<testhost::ShownMessage> shown = progress->messages();
    shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(before));
    if (c.number == 0) {
      EXPECT_TRUE(shown.empty()) << c.kind;
      EXPECT_EQ(answers, (std::vector<DWORD>{CBOFrameThread::kNotSupported, CBOFrameThread::kFailure}));
    } else {
      ASSERT_EQ(shown.size(), 1u) << c.number;
      EXPECT_EQ(shown[0].helpId, c.number);
      EXPECT_EQ(shown[0].text.find(u"Heater_1: the") != std::u16string::npos, c.named) << c.number;
      EXPECT_EQ(answers, (std::vector<DWORD>{0, CBOFrameThread::kFailure}));
    }
    answers.clear();
  }
}

TEST_F(FrameThreadTest, TheFramesOwnClosingMessageIsNotSupported) {
  CBOFrameThread frame(inst.p);
  EXPECT_EQ(frame.internalPutOutMsg(nullptr, CBOFrameThread::kPutOutDownloadEnd, 1), CBOFrameThread::kNotSupported);
}

// ---- the section version check against the device double ----

class PrepareStreamTest : public DeviceJobTest {
 protected:
  struct Outcome {
    DWORD result = 0xAA;
    bool changed = false;
    bool checkDependencies = false;
    CVersionStamp deviceStamp = CBOFrameThread::invalidStamp();
    CVersionStamp own = CBOFrameThread::invalidStamp();
    bool complement = false;
  };
  // Runs the check of `kind` (structurePart: the configuration structure) in a job; before it
  // `deviceHeader` may place the device's headers, given the worker and the project's stamp of
  // the kind.
  using DeviceSetup = std::function<void(Worker&, const CVersionStamp&)>;
  Outcome prepare(DWORD kind, const DeviceSetup& deviceHeader = {}, bool structurePart = false,
                  bool complement = false) {
    Outcome out;
    worker->body = [&](Worker& self, CmMessageHandler* handler, IMC_ProcessProgress*) -> DWORD {
      out.own = self.getObjVersionEntry(kind, structurePart);
      if (deviceHeader) deviceHeader(self, out.own);
      ConfigTOStream stream(self.online());
      CLogAddr address;
      EXPECT_EQ(self.getObjLogAddr(address), 0u);
      stream.setObjLogAddr(address);
      CVersionStamp deviceStamp = CBOFrameThread::invalidStamp();
      out.complement = complement;
      out.result = self.internalPrepareStream(handler, &stream, kind, structurePart, deviceStamp, out.changed,
                                              out.checkDependencies, out.complement);
      out.deviceStamp = deviceStamp;
      return 0;
    };
    EXPECT_EQ(startDownload(), 0u);
    finishJob();
    return out;
  }
};

TEST_F(PrepareStreamTest, ADifferentStampOnTheDeviceMarksTheSectionChanged) {
  const QVX_VersionStamp other{platform::makeGuid("11111111-2222-3333-4444-555555555555"), 1, 1};
  const Outcome out = prepare(0x02, [&](Worker&, const CVersionStamp&) { device->setSysHeader(kObjectNumber, YDB_UNITS, other); });
  EXPECT_EQ(out.result, 0u);
  EXPECT_TRUE(out.changed);
  EXPECT_NE(tracelog::text().find("different versions => up/download"), std::string::npos);
}

// The device's header is read through the online connection the worker fetched from its holder.
TEST_F(PrepareStreamTest, TheSameStampOnTheDeviceLeavesTheSectionAlone) {
  const Outcome out = prepare(0x02, [&](Worker&, const CVersionStamp& own) {
    device->setSysHeader(kObjectNumber, YDB_UNITS, own);
  });
  EXPECT_EQ(out.result, 0u);
  EXPECT_FALSE(out.changed);
  EXPECT_EQ(out.deviceStamp, out.own);
  EXPECT_NE(out.own, CBOFrameThread::zeroStamp());
}

TEST_F(PrepareStreamTest, ADeviceDependencyTheProjectLacksMarksTheSectionChanged) {
  const Outcome out = prepare(0x01, [&](Worker& self, const CVersionStamp& own) {
    deviceHolds(self, YDB_CFG_HEADER, own, {{stampOf(self, 0x02), YDB_UNITS}});
  });
  EXPECT_EQ(out.result, 0u);
  EXPECT_TRUE(out.changed);
  EXPECT_FALSE(out.checkDependencies);
  EXPECT_NE(tracelog::text().find("dependencylist is inconsistency"), std::string::npos);
}

TEST_F(PrepareStreamTest, AMissingDeviceDependencyIsInconsistent) {
  const Outcome out = prepare(0x04, [&](Worker& self, const CVersionStamp& own) {
    deviceHolds(self, YDB_SYSVAR, own, {{stampOf(self, 0x01), YDB_CFG_HEADER}});
  });
  EXPECT_EQ(out.result, CBOFrameThread::kFailure);
  EXPECT_NE(tracelog::text().find("dependencylist is inconsistency"), std::string::npos);
  expectOneMessage(u"internal error");
}

TEST_F(PrepareStreamTest, EqualStampsAndDependenciesNeedNoTransfer) {
  const Outcome out = prepare(0x04, [&](Worker& self, const CVersionStamp& own) {
    deviceHolds(self, YDB_SYSVAR, own, {{stampOf(self, 0x01), YDB_CFG_HEADER}, {stampOf(self, 0x02), YDB_UNITS}});
  });
  EXPECT_EQ(out.result, 0u);
  EXPECT_FALSE(out.changed);
  EXPECT_TRUE(messageTexts().empty());
}

// A changed dependency of another section marks the section changed and stops the comparison.
TEST_F(PrepareStreamTest, ADifferentDependencyMarksTheSectionChanged) {
  const CVersionStamp other(platform::makeGuid("21212121-2222-3333-4444-555555555555"), 3, 4);
  const Outcome out = prepare(0x04, [&](Worker& self, const CVersionStamp& own) {
    deviceHolds(self, YDB_SYSVAR, own, {{other, YDB_CFG_HEADER}, {stampOf(self, 0x02), YDB_UNITS}});
  });
  EXPECT_EQ(out.result, 0u);
  EXPECT_TRUE(out.changed);
  EXPECT_NE(tracelog::text().find("different dependencys => up/download"), std::string::npos);
}

// The structure's complement is the values' file; a device without it reads as the zero stamp.
TEST_F(PrepareStreamTest, TheStructureCheckComparesTheValuesAsItsComplement) {
  const Outcome out = prepare(
      0x08,
      [&](Worker& self, const CVersionStamp& own) {
        deviceHolds(self, YDB_CFGVAR_STRUCT, own, {{stampOf(self, 0x01), YDB_CFG_HEADER}, {stampOf(self, 0x02), YDB_UNITS}});
      },
      true, true);
  EXPECT_EQ(out.result, 0u);
  EXPECT_FALSE(out.changed);
  EXPECT_EQ(out.deviceStamp, out.own);
  // The project keeps no values stamp here, so the zero stamp of the device's missing file agrees.
  EXPECT_TRUE(out.complement);
}

// The values' complement is the structure file, whose dependencies are its own: equal values
// stay unchanged however many the structure lists.
TEST_F(PrepareStreamTest, TheStructuresDependenciesDoNotChangeEqualValues) {
  const Outcome out = prepare(
      0x08,
      [&](Worker& self, const CVersionStamp&) {
        deviceHolds(self, YDB_CFGVAR_STRUCT, stampOf(self, 0x08, true),
                    {{stampOf(self, 0x01), YDB_CFG_HEADER}, {stampOf(self, 0x02), YDB_UNITS}});
      },
      false, true);
  EXPECT_EQ(out.result, 0u);
  EXPECT_FALSE(out.changed) << tracelog::text();
  EXPECT_TRUE(out.complement);
  EXPECT_EQ(tracelog::text().find("dependencylist is inconsistency"), std::string::npos);
}

TEST_F(PrepareStreamTest, AKindWithoutSectionFails) {
  EXPECT_EQ(prepare(0x20).result, CBOFrameThread::kFailure);
  expectOneMessage(u"internal error");
}

TEST_F(PrepareStreamTest, AnInvalidProjectStampGivesItsOwnCode) {
  clearEntries();
  EXPECT_EQ(prepare(0x01).result, CBOFrameThread::kVersionInvalid);
  EXPECT_NE(tracelog::text().find("getVersion failed"), std::string::npos);
}

}  // namespace
}  // namespace bo_test
