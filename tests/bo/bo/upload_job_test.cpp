// The upload job against the device double: the object checks (existence 4065, type 5059),
// the steps in their order with the out flags and the closing message, the forced steps of
// option 0x40000, the host's sequential access paused for the job, the lost dependency
// consistency (25) and the header's configuration "none".
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "base/progress/progress_helper.h"
#include "frame_thread_fixture.h"
#include "job_doubles.h"
#include "onl/YDBservice/config_loader.h"

namespace bo_test {
namespace {

constexpr DWORD kAllUploads = 0x5F;
constexpr DWORD kForceSteps = 0x40000;
constexpr DWORD kCfgValues = 0x4;
constexpr DWORD kMsgObjectMissing = 4065;
constexpr DWORD kMsgTypeIncompatible = 5059;
constexpr DWORD kMsgUploadedSome = 5058;
constexpr DWORD kMsgUploadedNone = 5057;
constexpr GUID kDeviceIdent = platform::makeGuid("1D2C3B4A-5968-4778-8A9B-ACBDCEDFE0F1");

// A worker whose upload steps only record their call (with the state of the host's sequential
// access at that time) and succeed; with realHeader the header step is the job's own.
class UploadWorker : public Worker {
 public:
  using Worker::Worker;
  std::vector<std::string> calls;
  std::vector<DWORD> seqAccDuring;
  const std::atomic<DWORD>* seqAcc = nullptr;
  bool realHeader = false;

 protected:
  DWORD record(const char* name, IMC_ProcessProgress* entity) {
    calls.push_back(name);
    if (seqAcc != nullptr) seqAccDuring.push_back(seqAcc->load());
    DWORD result = 0;
    CProcessFinishedCaller finish(entity, &result, kComponentPart);
    return result;
  }
  DWORD internalUploadHeader(CmMessageHandler* h, IMC_ProcessProgress* e, ConfigTOStream* s, IStorage* st,
                             const CVersionStamp& stamp, DWORD options) override {
    if (realHeader) return Worker::internalUploadHeader(h, e, s, st, stamp, options);
    return record("header", e);
  }
  DWORD internalUploadActivation(CmMessageHandler*, IMC_ProcessProgress* e, ConfigTOStream*, IStorage*,
                                 const CVersionStamp&, DWORD) override {
    return record("activation", e);
  }
  DWORD internalUploadUnits(CmMessageHandler*, IMC_ProcessProgress* e, ConfigTOStream*, IStorage*,
                            const CVersionStamp&, DWORD) override {
    return record("units", e);
  }
  DWORD internalUploadSysVar(CmMessageHandler*, IMC_ProcessProgress* e, ConfigTOStream*, IStorage*,
                             const CVersionStamp&, DWORD) override {
    return record("sysvar", e);
  }
  DWORD internalUploadCfgStruct(CmMessageHandler*, IMC_ProcessProgress* e, ConfigTOStream*, IStorage*,
                                const CVersionStamp&, DWORD) override {
    return record("cfgstruct", e);
  }
  DWORD internalUploadCfgVar(CmMessageHandler*, IMC_ProcessProgress* e, ConfigTOStream*, IStorage*,
                             const CVersionStamp&, DWORD) override {
    return record("cfgvar", e);
  }
  DWORD internalUploadAlmCfg(CmMessageHandler*, IMC_ProcessProgress* e, ConfigTOStream*, IStorage*,
                             const CVersionStamp&, DWORD) override {
    return record("alarms", e);
  }
};

class UploadJobTest : public DeviceJobTest {
 protected:
  void SetUp() override {
    DeviceJobTest::SetUp();
    worker.reset();
    auto made = std::make_unique<UploadWorker>(inst.p);
    uploader = made.get();
    uploader->seqAcc = &job()->seqEnabled;
    worker = std::move(made);
    testhost::ProjectObject object;
    ASSERT_TRUE(project->object(kInstanceId, object));
    object.instanceIdent = kDeviceIdent;
    project->setObject(kInstanceId, object);
  }
  // The device holds the object with the type's runtime identifier (or the given one).
  void deviceCreates(const QVX_VersionStamp* typeId = nullptr) {
    QVX_VersionStamp rtid{};
    ASSERT_EQ(type->getRuntimeID(&rtid), S_OK);
    if (typeId != nullptr) rtid = *typeId;
    const ConfigLoaderIdentity identity{CLogAddr(3, kObjectNumber), kDeviceIdent, 0};
    ConfigLoader loader(device->GetUnknown());
    ASSERT_TRUE(loader.setTOIdentity(identity));
    ASSERT_TRUE(loader.setTOSysHeader(YDB_CREATION, CVersionStamp(kDeviceIdent, 1, 0), {}));
    ASSERT_TRUE(loader.addCreateRecord(Ydb_VersionStamp{}, rtid, identity, "Heater_1"));
    ASSERT_TRUE(loader.endConfigTO());
  }
  HRESULT createProbe(CComPtr<InstanceProbe>& out) override {
    CComObject<JobInstance>* made = nullptr;
    const HRESULT hr = CComObject<JobInstance>::CreateInstance(&made);
    out = made;
    return hr;
  }
  JobInstance* job() { return static_cast<JobInstance*>(inst.p); }
  // The device holds a file of the object with the system header of `type`, its stamp and the
  // dependencies; `body` writes the rest and sends it (else it is sent as it is).
  void deviceFile(BYTE type, const YdbFileRefList& dependencies,
                  const std::function<bool(ConfigTOStream&)>& body = nullptr) {
    QVX_VersionStamp rtid{};
    ASSERT_EQ(type_()->getRuntimeID(&rtid), S_OK);
    ConfigTOStream stream(device->GetUnknown());
    stream.setObjLogAddr(CLogAddr(3, kObjectNumber));
    ASSERT_TRUE(stream.setTOSysHeader(type, CVersionStamp(kDeviceIdent, 7, 0), dependencies));
    ASSERT_TRUE(stream.writeVersionStamp(rtid));
    if (body) {
      ASSERT_TRUE(body(stream));
    } else {
      ASSERT_EQ(stream.sendYDB(), 0u);
    }
  }
  TypeObject* type_() { return type.p; }
  void nextRun() {
    uploader->calls.clear();
    uploader->seqAccDuring.clear();
    job()->seqCalls.clear();
    progress = testhost::make<testhost::CRecordingProgress>();
    ASSERT_EQ(progress->makeFreeThreaded(), S_OK);
    progress->setMsgMode(2, FALSE);
  }
  void upload(DWORD flags, DWORD options = kForceSteps, DWORD typeOptions = 0) {
    ASSERT_EQ(worker->uploadWithValues(callback(), accessorWord, flags, options, typeOptions), 0u);
    finishJob();
  }
  UploadWorker* uploader = nullptr;
};

TEST_F(UploadJobTest, SelectedStepsRunInTheirOrderAndTheEndMessageNamesTheObject) {
  deviceCreates();
  upload(kAllUploads, kForceSteps, kCfgValues);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0}) << tracelog::text();
  EXPECT_EQ(uploader->calls,
            (std::vector<std::string>{"header", "activation", "units", "sysvar", "cfgstruct", "cfgvar", "alarms"}));
  EXPECT_EQ(helpIds(), std::vector<DWORD>{kMsgUploadedSome});
  EXPECT_EQ(project->notificationCodes(kInstanceId), (std::vector<DWORD>{38, 39}));
}

TEST_F(UploadJobTest, StepTableFollowsFlagsAndTypeOption) {
  struct Case {
    const char* name;
    DWORD flags;
    DWORD typeOptions;
    std::vector<std::string> calls;
    DWORD message;
  };
  const std::vector<Case> cases{
      {"nothing selected", 0, 0, {}, kMsgUploadedNone},
      {"structure only", 0x08, 0, {"cfgstruct"}, kMsgUploadedSome},
      {"structure then values", 0x08, kCfgValues, {"cfgstruct", "cfgvar"}, kMsgUploadedSome},
      {"units and alarms", 0x12, 0, {"units", "alarms"}, kMsgUploadedSome},
  };
  deviceCreates();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uploader->calls.clear();
    progress = testhost::make<testhost::CRecordingProgress>();
    ASSERT_EQ(progress->makeFreeThreaded(), S_OK);
    upload(c.flags, kForceSteps, c.typeOptions);
    EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0});
    EXPECT_EQ(uploader->calls, c.calls);
    EXPECT_EQ(helpIds(), std::vector<DWORD>{c.message});
  }
}

TEST_F(UploadJobTest, AnObjectTheDeviceDoesNotHoldEndsWith4065) {
  upload(kAllUploads);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0xBE130005});
  EXPECT_TRUE(uploader->calls.empty());
  EXPECT_EQ(helpIds(), std::vector<DWORD>{kMsgObjectMissing});
}

// The object check asks the device about the address the stream was given: read once, as a
// second read could fail unseen and leave the object counted as one of the device's own.
TEST_F(UploadJobTest, TheObjectCheckReadsTheObjectsAddressOnce) {
  auto addressReads = [&] {
    const std::vector<testhost::ProjectCall> calls = project->calls();
    return std::count_if(calls.begin(), calls.end(),
                         [](const testhost::ProjectCall& c) { return c.method == "getInstAddrByID"; });
  };
  const auto before = addressReads();
  upload(kAllUploads);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0xBE130005});
  EXPECT_EQ(addressReads() - before, 1);
}

TEST_F(UploadJobTest, AnIncompatibleTypeEndsWith5059UnlessTheObjectHasASuperior) {
  QVX_VersionStamp own{};
  ASSERT_EQ(type->getRuntimeID(&own), S_OK);
  const QVX_VersionStamp other{platform::makeGuid("0F0E0D0C-0B0A-0908-0706-050403020100"), 1, 0};
  project->setTypeName(other.guid, "OtherType");
  deviceCreates(&other);
  project->failSuperObject(1);
  upload(kAllUploads);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0xBE13000A});
  EXPECT_TRUE(uploader->calls.empty());
  ASSERT_EQ(helpIds(), std::vector<DWORD>{kMsgTypeIncompatible});
  EXPECT_NE(messageTexts()[0].find(u"OtherType"), std::u16string::npos);

  // With a superior object the mismatch is accepted and the upload goes on.
  project->failSuperObject(0);
  progress = testhost::make<testhost::CRecordingProgress>();
  ASSERT_EQ(progress->makeFreeThreaded(), S_OK);
  upload(0x01);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0});
  EXPECT_EQ(uploader->calls, std::vector<std::string>{"header"});
}

// The host's sequential access is off while the steps run and on again after the job, also
// after a failing one; an access that was off stays off.
TEST_F(UploadJobTest, SequentialAccessIsPausedForTheJobWhateverItsResult) {
  struct Case {
    const char* name;
    bool deviceHoldsObject;
    DWORD enabled;
    DWORD result;
    std::vector<DWORD> calls;
    std::vector<DWORD> during;
  };
  const std::vector<Case> cases{
      {"upload failing with 4065", false, QVX_SEQACC_ON, 0xBE130005, {QVX_SEQACC_OFF, QVX_SEQACC_ON}, {}},
      {"upload", true, QVX_SEQACC_ON, 0, {QVX_SEQACC_OFF, QVX_SEQACC_ON}, {QVX_SEQACC_OFF}},
      {"access off", true, QVX_SEQACC_OFF, 0, {}, {QVX_SEQACC_OFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.deviceHoldsObject) deviceCreates();
    nextRun();
    job()->seqEnabled = c.enabled;
    upload(0x01);
    EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{c.result}) << tracelog::text();
    EXPECT_EQ(job()->seqCalls, c.calls);
    EXPECT_EQ(uploader->seqAccDuring, c.during);
    EXPECT_EQ(job()->seqEnabled.load(), c.enabled);
  }
}

// A device file whose dependencies differ from the project's: with consistency bit 0 the job
// ends with 25 before the step; without it the section goes over.
TEST_F(UploadJobTest, ALostDependencyEndsTheJobWith25OnlyWhenConsistencyIsAsked) {
  deviceCreates();
  const QVX_VersionStamp other{platform::makeGuid("0A0B0C0D-0E0F-4011-8213-141516171819"), 3, 0};
  deviceFile(YDB_SYSVAR, {{other, YDB_CFG_HEADER}, {other, YDB_UNITS}});
  struct Case {
    DWORD consistency;
    DWORD result;
    std::vector<std::string> calls;
  };
  for (const Case& c : {Case{1, 0xBE130019, {}}, Case{0, 0, {"sysvar"}}, Case{2, 0, {"sysvar"}}}) {
    SCOPED_TRACE(c.consistency);
    nextRun();
    ASSERT_EQ(worker->upload(callback(), nullptr, CBOFrameThread::kStepSysVar, 0, 0, c.consistency), 0u);
    finishJob();
    EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{c.result}) << tracelog::text();
    EXPECT_EQ(uploader->calls, c.calls);
  }
}

// The header's configuration goes to the instance; "none" (-1) refused with 5 is no failure,
// another number refused with 5 and "none" refused otherwise are.
TEST_F(UploadJobTest, TheHeadersConfigurationNoneRefusedWith5IsNoFailure) {
  struct Case {
    LONG onDevice;
    DWORD answer;
    DWORD result;
  };
  const std::vector<Case> cases{
      {-1, 5, 0},
      {-1, 0, 0},
      {7, 5, 0xBE130005},
      {-1, 0x21, 0xBE130021},
  };
  deviceCreates();
  uploader->realHeader = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.onDevice << " answered " << c.answer);
    deviceFile(YDB_CFG_HEADER, {}, [&](ConfigTOStream& s) { return s.addHeader(c.onDevice, 0); });
    nextRun();
    job()->cfgAnswer = c.answer;
    job()->cfgChanges.clear();
    upload(CBOFrameThread::kStepHeader);
    EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{c.result}) << tracelog::text();
    EXPECT_EQ(job()->cfgChanges, std::vector<DWORD>{static_cast<DWORD>(c.onDevice)});
  }
}

}  // namespace
}  // namespace bo_test
