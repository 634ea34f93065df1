// The engine's cyclic reads by handle of drive parameters: a table of the drive variable
// service (an address mode) reads through the drive back-end IVarSymAccess, which runs every
// job in the device double's drives and lets the host's collection-job server plan how the
// jobs of one period merge. The client gets each drive cycle's values on its callback thread;
// a cancel leaves no drive job behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "../../base/st/symacc/sy_engine_fixtures.h"
#include "base/st/symacc/engine/sy_bub_address.h"
#include "onl/IVarService/onl_var_services_factory.h"
#include "onl/IVarService/sym_access.h"
#include "platform/safearray.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "sy_access_instances.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/read_var_callback.h"
#include "test_support/threads.h"
#include "test_support/variants.h"

namespace driveasynctest {

using test_support::i4;
using test_support::variantArray;
using testhost::DriveAddress;

constexpr DWORD kWait = 20000;
constexpr WORD kObject = sytest::DriveInstance::kObject;
constexpr DWORD kPeriod = 100;
constexpr DWORD kOnlineOnly = sytest::DriveInstance::kOnlineOnly;
// The drive parameter numbers of the variables.
constexpr LONG kPosNumber = sytest::DriveInstance::kPosNumber;
constexpr LONG kTempNumber = sytest::DriveInstance::kTempNumber;
constexpr LONG kLimitsNumber = sytest::DriveInstance::kLimitsNumber;

using sytest::DriveInstance;
using sytest::endsOf;

// The first instance of the object on the device double, with a client of its reads.
class EngineDriveAsync : public ::testing::Test, public DriveInstance {
 protected:
  EngineDriveAsync() : DriveInstance(nullptr) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // The callback threads' back-ends, as the loaded component installs them.
    previousFactory = setOnlVarServicesFactory(&createOnlVarServices);
    instance().online = online();
  }
  ~EngineDriveAsync() override {
    instance().jobs.removeAllAsyncServices();
    reader.Release();
    device.Release();
    EXPECT_TRUE(PlatformWaitForThreads(20000));  // the auto-deleting callback threads
    setOnlVarServicesFactory(previousFactory);
    CoUninitialize();
  }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }
  HRESULT read(const char* name, DWORD period, DWORD& job, DWORD& result) {
    return read(std::vector<const char*>{name}, period, job, result);
  }
  // One job over the variables of the names, in their order.
  HRESULT read(const std::vector<const char*>& names, DWORD period, DWORD& job, DWORD& result) {
    return DriveInstance::read(names, period, reader, job, result);
  }
  // The drive address a job reads (its only one).
  DriveAddress addressOf(DWORD job) const {
    const auto jobs = device->driveJobs();
    const auto it = jobs.find(job);
    EXPECT_TRUE(it != jobs.end() && it->second.addresses.size() == 1) << "job " << job;
    return it != jobs.end() && !it->second.addresses.empty() ? it->second.addresses.front() : DriveAddress{};
  }
  void setDrive(const DriveAddress& address, LONG value) {
    device->setDriveValue(address, i4(value).v);
  }
  // How an instance's read ends: its shut-down, its going offline, or its client's cancel.
  enum class End { shutDown, offline, cancel };
  struct InstanceEnd {
    const char* name;
    bool firstEnds;  // else the second, whose start set the collection job up
    End end;
  };
  // A second instance on the device reads pos with this one's period, and one of the two reads
  // ends as c says: the other's read must go on alone, and leave nothing once it is cancelled.
  void endOneOfTwoInstances(const InstanceEnd& c) {
    DriveInstance peer(online());
    const auto first = testhost::make<testhost::CRecordingReadVarCallback>();
    const auto second = testhost::make<testhost::CRecordingReadVarCallback>();
    DWORD one = 0;
    DWORD two = 0;
    DWORD result = 0xDEAD;
    ASSERT_EQ(DriveInstance::read({"pos"}, kPeriod, first, one, result), S_OK);
    ASSERT_EQ(result, 0u);
    const DriveAddress pos = addressOf(one);
    ASSERT_EQ(peer.read({"pos"}, kPeriod, second, two, result), S_OK);
    ASSERT_EQ(result, 0u);
    ASSERT_EQ(device->cjDriveCJobs().size(), 1u) << "the reads do not share one drive collection job";
    ASSERT_EQ(device->cjDriveCJobs().begin()->second.members, (std::set<DWORD>{one, two}));

    DriveInstance& endingInstance = c.firstEnds ? static_cast<DriveInstance&>(*this) : peer;
    DriveInstance& going = c.firstEnds ? peer : static_cast<DriveInstance&>(*this);
    sytest::RecordingInstance& ending = endingInstance.instance();
    const auto& ended = c.firstEnds ? first : second;
    const auto& goesOn = c.firstEnds ? second : first;
    const DWORD endedJob = c.firstEnds ? one : two;
    const DWORD goesOnJob = c.firstEnds ? two : one;
    if (c.end == End::offline) {
      EXPECT_EQ(ending.jobs.removeDeviceAsyncServices(), 0u);
      ending.online = nullptr;
    } else if (c.end == End::shutDown) {
      EXPECT_EQ(ending.jobs.removeAllAsyncServices(), 0u);
    } else {
      EXPECT_EQ(endingInstance.engine.cancelAsynchService(endedJob, result), S_OK);
      EXPECT_EQ(result, 0u);
    }
    ASSERT_TRUE(ended->waitForCalls(1, kWait)) << "the ended read's client was not told";
    for (const LONG value : {7, 8}) {
      const size_t before = goesOn->calls().size();
      setDrive(pos, value);
      ASSERT_EQ(device->runDriveCycle(), 1u) << "not the other instance's read alone runs on the drive";
      ASSERT_TRUE(goesOn->waitForCalls(before + 1, kWait)) << "the other instance's read stopped delivering";
      EXPECT_EQ(goesOn->calls()[before].handle, goesOnJob);
      EXPECT_EQ(goesOn->calls()[before].numbers, std::vector<double>{static_cast<double>(value)});
    }
    EXPECT_EQ(endsOf(goesOn->calls(), goesOnJob), 0) << "the other instance's read was ended";
    EXPECT_EQ(going.engine.cancelAsynchService(goesOnJob, result), S_OK);
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the reads still runs";
    EXPECT_TRUE(device->driveJobs().empty());
    EXPECT_TRUE(device->cjDriveJobs().empty());
    EXPECT_TRUE(device->cjDriveCJobs().empty());
    EXPECT_EQ(device->runDriveCycle(), 0u);
    EXPECT_EQ(endsOf(ended->calls(), endedJob), 1);
    EXPECT_EQ(endsOf(goesOn->calls(), goesOnJob), 1);
    ending.online = online();
  }
  // Waits for the client's report of job whose value is value.
  bool reported(DWORD job, double value) {
    for (size_t seen = 1; reader->waitForCalls(seen, kWait); ++seen) {
      const testhost::ReadVarCall call = reader->calls()[seen - 1];
      if (call.handle == job && call.numbers == std::vector<double>{value}) return true;
    }
    return false;
  }

  OnlVarServicesFactory previousFactory = nullptr;
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  CComPtr<testhost::CRecordingReadVarCallback> reader = testhost::make<testhost::CRecordingReadVarCallback>();
};

// A cyclic read of a drive parameter is a drive job of its own, started with the job's sink:
// each drive cycle's value reaches the client on its callback thread; the cancel ends it on
// the drive and nothing more arrives.
TEST_F(EngineDriveAsync, ACyclicReadOfADriveParameterRunsOnTheDriveUntilCancelled) {
  ASSERT_TRUE(owner.cont.useIVarService(1));
  DWORD job = 0;
  DWORD result = 0xDEAD;
  ASSERT_EQ(read("pos", kPeriod, job, result), S_OK);
  ASSERT_EQ(result, 0u);
  ASSERT_NE(job, 0u);
  ASSERT_EQ(device->driveJobs().size(), 1u);
  EXPECT_TRUE(device->driveJobs().at(job).started);
  EXPECT_TRUE(device->cjServerJobs().empty());  // the device's collection jobs are not used
  EXPECT_TRUE(instance().jobs.hasJob(job));
  const DriveAddress pos = addressOf(job);

  setDrive(pos, 41);
  ASSERT_EQ(device->runDriveCycle(), 1u);
  ASSERT_TRUE(reported(job, 41.0));
  setDrive(pos, -42);
  ASSERT_EQ(device->runDriveCycle(), 1u);
  ASSERT_TRUE(reported(job, -42.0));
  const testhost::ReadVarCall last = reader->calls().back();
  EXPECT_EQ(last.qualities, std::vector<SHORT>{192});
  EXPECT_NE(last.thread, GetCurrentThreadId());

  ASSERT_EQ(engine.cancelAsynchService(job, result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_FALSE(instance().jobs.hasJob(job));
  EXPECT_TRUE(device->driveJobs().empty());
  EXPECT_TRUE(device->cjDriveJobs().empty());
  EXPECT_EQ(device->runDriveCycle(), 0u);
}

// A read of period 0 reads the drive parameter once through the thread's drive back-end: no
// drive job, the drive's value to the client.
TEST_F(EngineDriveAsync, AOneTimeReadOfADriveParameterReadsTheDrive) {
  // pos as the drive addresses it: parameter syntax, DINT, one element, the object, its number.
  const DriveAddress pos = {0xA2, 0x07, 0x00, 0x01, 0x00, kObject, 0x00, kPosNumber, 0x00, 0x00};
  setDrive(pos, 41);
  DWORD job = 0;
  DWORD result = 0xDEAD;
  ASSERT_EQ(read("pos", 0, job, result), S_OK);
  ASSERT_EQ(result, 0u);
  ASSERT_TRUE(reader->waitForCalls(1, kWait));
  const testhost::ReadVarCall call = reader->calls().front();
  EXPECT_EQ(call.handle, job);
  EXPECT_EQ(call.numbers, std::vector<double>{41.0});
  EXPECT_EQ(call.qualities, std::vector<SHORT>{192});
  EXPECT_TRUE(device->driveJobs().empty());
  const auto calls = device->driveCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().method, "Read");
}

// A one-time read of an array parameter and two scalars gives each variable its own
// parameter's value: the drive may answer the array with fewer elements than it has, or
// refuse it; the array then has no good value, while the scalars after it still get their own
// values, good, and the array never holds one of theirs.
TEST_F(EngineDriveAsync, AOneTimeReadGivesEachParameterItsOwnValue) {
  const DriveAddress limits = {0xA2, 0x07, 0x00, 0x03, 0x00, kObject, 0x00, kLimitsNumber, 0x00, 0x00};
  const DriveAddress pos = {0xA2, 0x07, 0x00, 0x01, 0x00, kObject, 0x00, kPosNumber, 0x00, 0x00};
  const DriveAddress temp = {0xA2, 0x07, 0x00, 0x01, 0x00, kObject, 0x00, kTempNumber, 0x00, 0x00};
  constexpr LONG kRefused = 0x15;
  struct Case {
    const char* name;
    std::vector<LONG> elements;    // the drive's answer for limits
    LONG code;                     // the drive's code for limits (0: it answers)
    std::vector<SHORT> qualities;  // of limits, pos and temp
  };
  const std::array cases = {
      Case{"the whole array", {1, 2, 3}, 0, {kQualityGood, kQualityGood, kQualityGood}},
      Case{"two of three elements", {1, 2}, 0, {kQualityBad, kQualityGood, kQualityGood}},
      Case{"the array refused", {1, 2, 3}, kRefused, {kQualityBad, kQualityGood, kQualityGood}},
  };
  setDrive(pos, 41);
  setDrive(temp, 42);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<OwnedVariant> numbers;
    numbers.reserve(c.elements.size());  // the pointers below stay valid
    std::vector<const VARIANT*> elements;
    for (LONG e : c.elements) elements.push_back(&numbers.emplace_back(i4(e)).v);
    OwnedVariant answer = variantArray(elements);
    device->setDriveValue(limits, answer.v);
    device->failDriveValue(limits, c.code);
    const size_t before = reader->calls().size();
    DWORD job = 0;
    DWORD result = 0xDEAD;
    ASSERT_EQ(read({"limits", "pos", "temp"}, 0, job, result), S_OK);
    ASSERT_EQ(result, 0u);
    ASSERT_TRUE(reader->waitForCalls(before + 1, kWait));
    EXPECT_EQ(device->driveCalls().back().addresses, (std::vector<DriveAddress>{limits, pos, temp}));
    const testhost::ReadVarCall call = reader->calls()[before];
    EXPECT_EQ(call.handle, job);
    ASSERT_EQ(call.numbers.size(), 3u);
    EXPECT_EQ(call.qualities, c.qualities);
    EXPECT_EQ(call.numbers[1], 41.0);
    EXPECT_EQ(call.numbers[2], 42.0);
    const std::vector<double>& held = call.elements[0];
    if (c.qualities[0] == kQualityGood)
      EXPECT_EQ(held, (std::vector<double>{1, 2, 3}));
    else
      EXPECT_EQ(std::count(held.begin(), held.end(), 41.0) + std::count(held.begin(), held.end(), 42.0), 0);
  }
}

// A second read of the period merges both into one drive collection job: each client job gets
// its own value from the merged report; after one cancel the other goes on alone, after both
// no drive job is left.
TEST_F(EngineDriveAsync, TwoReadsOfAPeriodShareADriveCollectionJob) {
  DWORD first = 0;
  DWORD second = 0;
  DWORD result = 0xDEAD;
  ASSERT_EQ(read("pos", kPeriod, first, result), S_OK);
  ASSERT_EQ(result, 0u);
  const DriveAddress pos = addressOf(first);
  ASSERT_EQ(read("temp", kPeriod, second, result), S_OK);
  ASSERT_EQ(result, 0u);
  const auto cjs = device->cjDriveCJobs();
  ASSERT_EQ(cjs.size(), 1u);
  EXPECT_EQ(cjs.begin()->second.members, (std::set<DWORD>{first, second}));
  const auto jobs = device->driveJobs();
  ASSERT_EQ(jobs.size(), 1u);  // the single job made way for the collection job
  const DriveAddress temp = jobs.begin()->second.addresses.back();

  setDrive(pos, 7);
  setDrive(temp, 8);
  ASSERT_EQ(device->runDriveCycle(), 1u);
  EXPECT_TRUE(reported(first, 7.0));
  EXPECT_TRUE(reported(second, 8.0));

  ASSERT_EQ(engine.cancelAsynchService(first, result), S_OK);
  EXPECT_EQ(result, 0u);
  setDrive(temp, 9);
  ASSERT_GE(device->runDriveCycle(), 1u);
  EXPECT_TRUE(reported(second, 9.0));

  ASSERT_EQ(engine.cancelAsynchService(second, result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(device->driveJobs().empty());
  EXPECT_TRUE(device->cjDriveCJobs().empty());
  EXPECT_EQ(device->runDriveCycle(), 0u);
}

// A second read of the period whose drive collection job the drive refuses to start fails, and
// leaves nothing of itself: not in the bookkeeping, at the server or on the drive; once the first
// read is cancelled too, nothing at all.
TEST_F(EngineDriveAsync, AReadWhoseDriveCollectionJobDoesNotStartLeavesNothingOfItself) {
  DWORD first = 0;
  DWORD second = 0;
  DWORD result = 0xDEAD;
  ASSERT_EQ(read("pos", kPeriod, first, result), S_OK);
  ASSERT_EQ(result, 0u);
  device->failStartCyclic(E_FAIL);
  ASSERT_EQ(read("temp", kPeriod, second, result), S_OK);
  EXPECT_NE(result, 0u) << "the start answered success";
  EXPECT_FALSE(instance().jobs.hasJob(second));
  // Its removal is the device owner's, posted as the start failed: waited for here.
  const auto gone = [&] { return device->cjDriveJobs().count(second) == 0 && device->driveJobs().count(second) == 0; };
  static_cast<void>(test_support::eventually(gone, kWait));  // judged below, each part by itself
  EXPECT_EQ(device->cjDriveJobs().count(second), 0u) << "the failed read stays at the server";
  EXPECT_EQ(device->driveJobs().count(second), 0u) << "the failed read stays on the drive";
  ASSERT_EQ(engine.cancelAsynchService(first, result), S_OK);
  EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the reads still runs";
  EXPECT_TRUE(device->driveJobs().empty());
  EXPECT_TRUE(device->cjDriveJobs().empty());
  EXPECT_TRUE(device->cjDriveCJobs().empty());
}

// The end of all jobs (a shut-down, going offline) with two drive-parameter reads that share a
// drive collection job: each read's client hears the end exactly once, also the one whose removal
// answered "the collection job goes on", and nothing stays on the drive or at the server.
TEST_F(EngineDriveAsync, EndingAllJobsTellsBothReadsOfADriveCollectionJobOnce) {
  DWORD first = 0;
  DWORD second = 0;
  DWORD result = 0xDEAD;
  ASSERT_EQ(read("pos", kPeriod, first, result), S_OK);
  ASSERT_EQ(result, 0u);
  ASSERT_EQ(read("temp", kPeriod, second, result), S_OK);
  ASSERT_EQ(result, 0u);
  ASSERT_EQ(device->cjDriveCJobs().size(), 1u);
  EXPECT_EQ(instance().jobs.removeAllAsyncServices(), 0u);
  ASSERT_TRUE(reader->waitForCalls(2, kWait)) << "a read ended without its client told";
  EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the reads still runs";
  for (const DWORD job : {first, second}) EXPECT_EQ(endsOf(reader->calls(), job), 1) << "job " << job;
  EXPECT_TRUE(device->driveJobs().empty());
  EXPECT_TRUE(device->cjDriveCJobs().empty());
  EXPECT_EQ(device->runDriveCycle(), 0u);
}

// Two instances on one device read a drive parameter with one period: the server merges their
// reads into one drive collection job, which the second instance's start set up. Ending the jobs
// of either instance (its shut-down, going offline), or its client's cancel of its read, ends that
// instance's read only, told once; the other's read goes on delivering at the next drive cycles,
// with nothing else left running on the drive, and once it is cancelled nothing stays on the
// drive, at the server or as a thread.
TEST_F(EngineDriveAsync, EndingOneInstancesJobsKeepsTheOtherInstancesDriveReadGoingOn) {
  const InstanceEnd cases[] = {
      {"the first instance shuts down", true, End::shutDown},
      {"the first instance goes offline", true, End::offline},
      {"the second instance shuts down", false, End::shutDown},
      {"the second instance goes offline", false, End::offline},
      {"the first instance's client cancels its read", true, End::cancel},
      {"the second instance's client cancels its read", false, End::cancel},
  };
  for (const InstanceEnd& c : cases) {
    SCOPED_TRACE(c.name);
    endOneOfTwoInstances(c);
    // What a failed case left does not meet the next one.
    instance().jobs.removeAllAsyncServices();
    instance().online = online();
  }
}

// The first read's cancel replaces the drive collection job by one of the reads that stay; the
// last of them leaves while the server binds that replacement, so it is bound with no member.
// Nothing may stay on the drive or at the server: no one would ever remove it.
TEST_F(EngineDriveAsync, AReplacementBoundAfterItsLastMemberLeftLeavesNothing) {
  DWORD first = 0;
  DWORD second = 0;
  DWORD result = 0xDEAD;
  ASSERT_EQ(read("pos", kPeriod, first, result), S_OK);
  ASSERT_EQ(read("temp", kPeriod, second, result), S_OK);
  ASSERT_EQ(device->cjDriveCJobs().size(), 1u);
  const UniqueHandle entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  const UniqueHandle release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  device->holdNextCall("bindDriveCJob", entered.get(), release.get());
  DWORD firstResult = 0xDEAD;
  std::thread cancelFirst([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(engine.cancelAsynchService(first, firstResult), S_OK);
    CoUninitialize();
  });
  const bool held = WaitForSingleObject(entered.get(), kWait) == WAIT_OBJECT_0;
  if (held) {
    EXPECT_EQ(engine.cancelAsynchService(second, result), S_OK);
    EXPECT_EQ(result, 0u);
  }
  SetEvent(release.get());
  cancelFirst.join();
  ASSERT_TRUE(held) << "the replacement was never bound";
  EXPECT_EQ(firstResult, 0u);
  EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the reads still runs";
  EXPECT_TRUE(device->driveJobs().empty());
  EXPECT_TRUE(device->cjDriveCJobs().empty());
  EXPECT_EQ(device->runDriveCycle(), 0u);
}

// Many instances on the device read drive parameters of one period, all in one drive collection
// job; then they end at once, each on a thread of its own: a shut-down, going offline and then a
// shut-down, or a cancel of each read (every member's removal replaces the collection job by one
// of the members left). The device's owner makes each change of that collection job one at a
// time: after the last end nothing runs on the drive, nothing stays at the server and no thread
// of the reads is left. Three rounds.
TEST_F(EngineDriveAsync, ManyInstancesEndingAtOnceLeaveNothingOfTheirDriveCollectionJob) {
  constexpr size_t kInstances = 16;
  enum class How { shutDown, offlineThenShutDown, cancel };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    std::vector<std::unique_ptr<DriveInstance>> instances;
    std::vector<CComPtr<testhost::CRecordingReadVarCallback>> clients;
    std::vector<std::vector<DWORD>> jobs(kInstances);
    for (size_t i = 0; i < kInstances; ++i) {
      instances.push_back(std::make_unique<DriveInstance>(online()));
      clients.push_back(testhost::make<testhost::CRecordingReadVarCallback>());
      for (const char* name : {"pos", "temp"}) {
        DWORD job = 0;
        DWORD result = 0xDEAD;
        ASSERT_EQ(instances[i]->read({name}, kPeriod, clients[i], job, result), S_OK);
        ASSERT_EQ(result, 0u);
        jobs[i].push_back(job);
      }
    }
    ASSERT_EQ(device->cjDriveCJobs().size(), 1u) << "the reads do not share one drive collection job";
    std::vector<std::thread> ends;
    for (size_t i = 0; i < kInstances; ++i)
      ends.emplace_back([&, i] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        DriveInstance& ending = *instances[i];
        switch (static_cast<How>((i + round) % 3)) {
          case How::shutDown:
            EXPECT_EQ(ending.instance().jobs.removeAllAsyncServices(), 0u);
            break;
          case How::offlineThenShutDown:
            EXPECT_EQ(ending.instance().jobs.removeDeviceAsyncServices(), 0u);
            EXPECT_EQ(ending.instance().jobs.removeAllAsyncServices(), 0u);
            break;
          case How::cancel:
            for (const DWORD job : jobs[i]) {
              DWORD result = 0xDEAD;
              EXPECT_EQ(ending.engine.cancelAsynchService(job, result), S_OK);
            }
            break;
        }
        CoUninitialize();
      });
    for (std::thread& end : ends) end.join();
    for (size_t i = 0; i < kInstances; ++i)
      for (const DWORD job : jobs[i]) EXPECT_EQ(endsOf(clients[i]->calls(), job), 1) << "instance " << i;
    instances.clear();
    EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the reads still runs";
    EXPECT_TRUE(device->driveJobs().empty()) << "a job still runs on the drive";
    EXPECT_TRUE(device->cjDriveJobs().empty());
    EXPECT_TRUE(device->cjDriveCJobs().empty()) << "a drive collection job stays at the server";
    EXPECT_EQ(device->runDriveCycle(), 0u);
  }
}

// A cyclic read by a raw-bytes HMI address (0xA1, the four bytes of a DINT) is a drive job
// whose values come as the drive's bytes: the client gets them decoded, as the synchronous read
// by that address answers them.
TEST_F(EngineDriveAsync, ACyclicReadOfRawBytesByAddressDeliversTheDecodedValue) {
  const DriveAddress raw = {BubAnyPointer::SYNTAX_EXTENDED, ST_TT_DINT, 0x00, 0x04, 0x00, kObject, 0x00, 0x00, 0x00,
                            0x10};
  VARIANT bytes;
  VariantInit(&bytes);
  ASSERT_TRUE(makeVariantVector(bytes, VT_UI1, 4));
  const BYTE driveOrder[4] = {0x12, 0x34, 0x56, 0x78};
  for (LONG i = 0; i < 4; ++i) SafeArrayPutElement(bytes.parray, &i, const_cast<BYTE*>(&driveOrder[i]));
  device->setDriveValue(raw, bytes);
  VariantClear(&bytes);

  VARIANT once;
  VariantInit(&once);
  DWORD result = 0xDEAD;
  ASSERT_EQ(engine.getActValByAddr(raw.data(), 0, nullptr, 0, &once, &result), S_OK);
  ASSERT_EQ(result, 0u);
  EXPECT_EQ(once.vt, VT_I4);
  EXPECT_EQ(once.lVal, 0x12345678);
  VariantClear(&once);

  DWORD job = 0;
  ASSERT_EQ(engine.getActValByAddrAsync(raw.data(), 0, nullptr, kPeriod, 0, reader, job, result), S_OK);
  ASSERT_EQ(result, 0u);
  ASSERT_EQ(device->runDriveCycle(), 1u);
  ASSERT_TRUE(reported(job, 0x12345678));
  EXPECT_EQ(reader->calls().back().types, std::vector<VARTYPE>{VT_I4});
  ASSERT_EQ(engine.cancelAsynchService(job, result), S_OK);
  EXPECT_EQ(result, 0u);
}

// An asynchronous write of drive parameters, by names or by handles, is one asynchronous
// write of the drive over both parameters: the values reach the drive, the client's job slot
// gets the drive's job, and no read job is made.
TEST_F(EngineDriveAsync, AnAsynchronousWriteOfDriveParametersWritesTheDrive) {
  const DriveAddress pos = {0xA2, 0x07, 0x00, 0x01, 0x00, kObject, 0x00, kPosNumber, 0x00, 0x00};
  const DriveAddress temp = {0xA2, 0x07, 0x00, 0x01, 0x00, kObject, 0x00, kTempNumber, 0x00, 0x00};
  const char* names[] = {"pos", "temp"};
  struct Case {
    const char* name;
    bool byHandle;
    LONG first;
  };
  const Case cases[] = {{"by names", false, 41}, {"by handles", true, -7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedVariant values = variantArray({i4(c.first), i4(c.first + 1)});
    ASSERT_NE(values.v.parray, nullptr);
    const size_t callsBefore = device->driveCalls().size();
    DWORD job = 0;
    DWORD result = 0xDEAD;
    HRESULT hr = E_FAIL;
    if (c.byHandle) {
      sytest::HandleList list;
      ASSERT_EQ(engine.getHdlByName(2, names, &list.count, &list.array, &list.result), S_OK);
      ASSERT_EQ(list.count, 2u);
      hr = engine.writeAsynchByHdl(2, list.array, kOnlineOnly, values.v, 0x55, &job, result);
    } else {
      hr = engine.writeAsynchByName(2, names, kOnlineOnly, values.v, 0x55, &job, result);
    }
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(result, 0u);
    const auto calls = device->driveCalls();
    ASSERT_EQ(calls.size(), callsBefore + 1);
    EXPECT_EQ(calls.back().method, "WriteAsync");
    EXPECT_EQ(calls.back().addresses, (std::vector<DriveAddress>{pos, temp}));
    EXPECT_EQ(job, calls.back().job);
    for (const auto& [address, value] : {std::pair{pos, c.first}, std::pair{temp, c.first + 1}}) {
      VARIANT held;
      VariantInit(&held);
      device->driveValue(address, &held);
      EXPECT_EQ(held.vt, VT_I4);
      EXPECT_EQ(held.lVal, value);
      VariantClear(&held);
    }
  }
  EXPECT_TRUE(device->driveJobs().empty());
}

}  // namespace driveasynctest

