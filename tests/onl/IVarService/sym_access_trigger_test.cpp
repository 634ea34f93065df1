// Triggered reads and writes of SymAccess against the device double and its collection-job
// server: the request carries the trigger (a program location, or a further condition) in
// place of the cyclic one, the server keeps a triggered read with the kind's triggered bit, its
// start is the request of code 60 and it replies only when its trigger fires; a triggered write
// is registered by its request and armed by the preparation of its asynchronous service, and
// the device writes when the trigger fires. A request sent at once that the device refuses with
// 17 is asked once more with the trigger's option byte 1; the server keeps it as first built. A
// cycle reply is asked again by the condition the job's properties give.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hostif/cj_server.h"
#include "onl/IVarService/sym_access.h"
#include "onl/YDBservice/upp_deb_service.h"
#include "onl/YDBservice/ydb_contents.h"
#include "platform/taskmem.h"
#include "dint_request.h"
#include "recording_decode.h"
#include "sent_requests.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

using sytest::dintAt;
using sytest::oneDint;
using sytest::Sent;

constexpr WORD kTrigObject = 0x41;
constexpr DWORD kTrigAddress = 8;
constexpr DWORD kTrigPeriod = 100;
constexpr DWORD kTrigJob = 401;
constexpr DWORD kTrigClient = 0x5678;
constexpr LONG kTrigInt32 = 2;
// The kind the server keeps a collection job's triggered read with.
constexpr DWORD kTrigCJKind = 0x112;
constexpr DWORD kTrigRetFailed = 0xBE090030;
constexpr DWORD kTrigRetRefusedTwice = 0xBE090097;
// Where a request's trigger option byte lies: behind the section head, the flag and the code.
constexpr size_t kTrigOptionAt = 10;
// The asynchronous service of a collection job's start.
constexpr DWORD kTrigCJStartService = 1242;

OnlTrigger trigAtLocation() {
  OnlTrigger trigger;
  trigger.kind = OnlTrigger::kProgramLocation;
  trigger.name = "STEP";
  trigger.p = 0x11;
  trigger.q = 0x22;
  trigger.s = 0x33;
  return trigger;
}

OnlTrigger trigOnCondition() {
  OnlTrigger trigger;
  trigger.kind = OnlTrigger::kCondition;
  trigger.q = 0x44;
  trigger.s = 0x55;
  return trigger;
}

// The trigger as the request carries it: option byte 0, then by kind.
const std::vector<BYTE> kTrigLocationBytes{0, 2, 0, 0, 0, 4, 'S', 'T', 'E', 'P', 0, 0, 0, 0x11, 0, 0, 0, 0x22,
                                       0, 0, 0, 0x33, 0, 0, 0, 0,   0,   0,   0,   0};  // no ids, no flags
const std::vector<BYTE> kTrigConditionBytes{0, 6, 0, 0, 0, 0x44, 0, 0, 0, 0x55, 0, 0, 0, 0};  // Q, S, no flags

// A request as the device received it: section and length, flag 0 and code, the trigger, one
// variable (the object's area address, data code 2) and, for a write, its value.
std::vector<BYTE> trigRequest(BYTE sectionHigh, BYTE code, const std::vector<BYTE>& trigger,
                          const std::vector<BYTE>& value) {
  std::vector<BYTE> telegram{0, code};
  telegram.insert(telegram.end(), trigger.begin(), trigger.end());
  const std::vector<BYTE> variable{0, 0, 0, 1, 0, 0, 0, 0, kTrigAddress, 0, kTrigObject, 2};
  telegram.insert(telegram.end(), variable.begin(), variable.end());
  telegram.insert(telegram.end(), value.begin(), value.end());
  std::vector<BYTE> out{sectionHigh, 0x01, 0, 0, 0, 0, 0, static_cast<BYTE>(telegram.size())};
  out.insert(out.end(), telegram.begin(), telegram.end());
  return out;
}

MCVarVariantList trigInt32Value(ULONGLONG value) {
  MCVarVariantList list;
  list.emplace_back(kTrigInt32, 0);
  list.front().setValueBits(value);
  return list;
}

class SymAccessTriggerTest : public ::testing::Test {
 protected:
  SymAccessTriggerTest() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    device = testhost::make<testhost::CHostDevice>();
    decode = testhost::make<sytest::CRecordingDecode>();
  }
  ~SymAccessTriggerTest() override {
    decode.Release();
    device.Release();
    CoUninitialize();
  }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }
  size_t sentCount() const { return device->ydbRequestBytes().size(); }
  std::vector<Sent> sentSince(size_t from) const { return sytest::sentSince(*device, from); }
  // The device's records of a method from the index on.
  std::vector<testhost::DeviceRequest> recordsSince(size_t from, const char* method) const {
    std::vector<testhost::DeviceRequest> out;
    const std::vector<testhost::DeviceRequest> all = device->requests();
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].method == method) out.push_back(all[i]);
    return out;
  }
  const testhost::CJServerCall* lastServerCall(const char* method) {
    calls = device->cjServerCalls();
    const auto it = std::find_if(calls.rbegin(), calls.rend(),
                                 [&](const testhost::CJServerCall& call) { return call.method == method; });
    return it == calls.rend() ? nullptr : &*it;
  }

  CComPtr<testhost::CHostDevice> device;
  CComPtr<sytest::CRecordingDecode> decode;
  // A read of the object's variable triggered at a program location, created and started as
  // job kTrigJob through the collection-job path; its replies go to decode.
  void startTriggeredRead() {
    const OnlTrigger trigger = trigAtLocation();
    SymAccess access(online());
    DWORD created = kTrigJob;
    DWORD ret = 0xDEAD;
    ASSERT_EQ(access.getASynchValOnlineCreate(dintAt(kTrigObject, kTrigAddress), oneDint(), kTrigPeriod, 0, &created,
                                              1, 1, &ret, &trigger),
              S_OK);
    OnlStartResult started;
    started.rtService = kTrigJob;
    CJEntry entry{};
    VariantInit(&entry.value);
    ASSERT_EQ(access.getASynchValOnlineStart(kTrigPeriod, decode, nullptr, 0, started, entry, &ret), S_OK);
    VariantClear(&entry.value);
    CoTaskMemFree(entry.pRqEntries);
    ASSERT_EQ(ret, 0u);
  }
  // The device's cycle reply (code 15), cycle byte 3: no refusal, no values of its own.
  static CComPtr<IJ6YDB> cycleReply() {
    YDB_Contents part;
    EXPECT_TRUE(part.attachYDB(nullptr));
    part.ydb()->setByteOrder(YDB_ORDER_BIG);
    part.SetDataSectionHdr(kUppReadSection, nullptr, nullptr, 1);
    Upp_DebVarService cycle(Upp_DebVarService::kRead);
    cycle.setResponse();
    cycle.setServiceCode(15);
    cycle.replyCycleByte = 3;
    cycle.write(*part.stream());
    part.CloseDataSection();
    part.ydb()->commit();
    return CComPtr<IJ6YDB>(part.ydb());
  }

  std::vector<testhost::CJServerCall> calls;
};

// The telegrams of a triggered read and a triggered write, by trigger kind.
struct TrigTelegramCase {
  const char* name;
  bool write;
  bool location;
};

class SymAccessTriggeredTelegramTest : public SymAccessTriggerTest,
                                       public ::testing::WithParamInterface<TrigTelegramCase> {
 protected:
  OnlTrigger trigger() const { return GetParam().location ? trigAtLocation() : trigOnCondition(); }
  const std::vector<BYTE>& triggerBytes() const { return GetParam().location ? kTrigLocationBytes : kTrigConditionBytes; }
};

TEST_P(SymAccessTriggeredTelegramTest, TheRequestCarriesTheTriggerAndTheStartWaitsForIt) {
  const OnlTrigger given = trigger();
  const size_t before = sentCount();
  const size_t recordsBefore = device->requests().size();
  SymAccess access(online());
  DWORD ret = 0xDEAD;
  if (GetParam().write) {
    DWORD job = 0;
    ASSERT_EQ(access.setASynchValOnline(dintAt(kTrigObject, kTrigAddress), trigInt32Value(0x01020304), kTrigClient, &job,
                                        &ret, 1, 1, &given),
              S_OK);
    EXPECT_EQ(ret, 0u);
    // Code 1 registers the write with its value; the reply word names it.
    const std::vector<Sent> sent = sentSince(before);
    ASSERT_EQ(sent.size(), 1u) << "no start request";
    EXPECT_EQ(sent[0].method, "sendSync");
    EXPECT_EQ(sent[0].bytes, trigRequest(0xC2, 1, triggerBytes(), {1, 2, 3, 4}));
    EXPECT_GE(job, testhost::CHostCJServer::kFirstID);
    // Only the preparation of the write's asynchronous service, for the job.
    const std::vector<testhost::DeviceRequest> prepared = recordsSince(recordsBefore, "prepareAsync");
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_EQ(prepared[0].detail, testhost::CHostDevice::kServiceAsynchWrite);
    EXPECT_EQ(prepared[0].job, job);
    EXPECT_TRUE(recordsSince(recordsBefore, "sendAsync").empty());
    // The device writes when the trigger fires.
    const testhost::DeviceVar var{kTrigObject, kTrigAddress};
    EXPECT_EQ(device->variable(var), 0u);
    EXPECT_EQ(device->fireTrigger(job), 1u);
    EXPECT_EQ(device->variable(var), 0x01020304u);
    return;
  }
  DWORD created = kTrigJob;
  ASSERT_EQ(access.getASynchValOnlineCreate(dintAt(kTrigObject, kTrigAddress), oneDint(), kTrigPeriod, 0, &created, 1,
                                            1, &ret, &given),
            S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(created, kTrigJob);
  const testhost::CJServerCall* kept = lastServerCall("registerJob");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->kind, kTrigCJKind);
  OnlStartResult started;
  started.rtService = kTrigJob;
  CJEntry entry{};
  VariantInit(&entry.value);
  ASSERT_EQ(access.getASynchValOnlineStart(kTrigPeriod, decode, nullptr, 0, started, entry, &ret), S_OK);
  VariantClear(&entry.value);
  CoTaskMemFree(entry.pRqEntries);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(started.action, static_cast<DWORD>(CJ_ACTION_START_SINGLE));

  const std::vector<Sent> sent = sentSince(before);
  ASSERT_EQ(sent.size(), 2u);
  // The registration: code 2 with the trigger, under the job.
  EXPECT_EQ(sent[0].method, "sendSync");
  EXPECT_EQ(sent[0].job, kTrigJob);
  EXPECT_EQ(sent[0].bytes, trigRequest(0xC1, 2, triggerBytes(), {}));
  // The start: code 60, condition flags 2 with the period, on the collection jobs' service.
  EXPECT_EQ(sent[1].method, "sendAsync");
  EXPECT_EQ(sent[1].job, kTrigJob);
  EXPECT_EQ(sent[1].bytes, (std::vector<BYTE>{0xC1, 0x01, 0, 0, 0, 0, 0, 7, 0, 60, 2, 0, 0, 0, kTrigPeriod}));
  std::vector<DWORD> services;
  for (const testhost::DeviceRequest& prepared : recordsSince(recordsBefore, "prepareAsync"))
    services.push_back(prepared.detail);
  EXPECT_EQ(services, std::vector<DWORD>{kTrigCJStartService});
  // No first reply is read for it, and no cycle makes it reply: only its trigger.
  EXPECT_EQ(lastServerCall("refreshJob"), nullptr);
  device->runCycle();
  EXPECT_TRUE(decode->calls().empty());
  device->setVariable({kTrigObject, kTrigAddress}, 0x0BADCAFE);
  EXPECT_EQ(device->fireTrigger(kTrigJob), 1u);
  const std::vector<sytest::CRecordingDecode::Call> replies = decode->calls();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].job, kTrigJob);
  MCVarVariantList values = oneDint();
  SymAccess reader(online());
  DWORD decoded = 0xDEAD;
  EXPECT_EQ(reader.resolveASynchValOnline(values, kTrigJob, replies[0].ydb, &decoded), S_OK);
  EXPECT_EQ(decoded, 0u);
  EXPECT_EQ(values.front().getValueBits(), 0x0BADCAFEu);
}

INSTANTIATE_TEST_SUITE_P(Triggers, SymAccessTriggeredTelegramTest,
                         ::testing::Values(TrigTelegramCase{"ReadAtAProgramLocation", false, true},
                                           TrigTelegramCase{"ReadOnACondition", false, false},
                                           TrigTelegramCase{"WriteAtAProgramLocation", true, true},
                                           TrigTelegramCase{"WriteOnACondition", true, false}),
                         [](const ::testing::TestParamInfo<TrigTelegramCase>& info) {
                           return std::string(info.param.name);
                         });

// A triggered read sent at once: the device's refusal with 17 has it asked once more with the
// trigger's option byte 1; a second refusal with 17 or 18 answers 0xBE090097, any other failure
// 0xBE090030, and a refusal other than 17 is not asked again.
struct TrigRefusalCase {
  const char* name;
  std::vector<WORD> codes;  // the device's answers, in order
  size_t sends;
  DWORD ret;
};

class SymAccessTriggerRefusalTest : public SymAccessTriggerTest, public ::testing::WithParamInterface<TrigRefusalCase> {};

TEST_P(SymAccessTriggerRefusalTest, SeventeenIsAskedOnceMoreWithOptionOne) {
  const TrigRefusalCase& c = GetParam();
  SymAccess access(online());
  const size_t before = sentCount();
  device->refuseNext(c.codes);
  const OnlTrigger trigger = trigAtLocation();
  DWORD job = kTrigJob;
  DWORD ret = 0xDEAD;
  ASSERT_EQ(access.getASynchValOnlineCreate(dintAt(kTrigObject, kTrigAddress), oneDint(), kTrigPeriod,
                                            SymAccess::kFlagSendAtOnce, &job, 1, 1, &ret, &trigger),
            S_OK);
  EXPECT_EQ(ret, c.ret);
  const std::vector<Sent> sent = sentSince(before);
  ASSERT_EQ(sent.size(), c.sends);
  EXPECT_EQ(sent[0].bytes, trigRequest(0xC1, 2, kTrigLocationBytes, {}));
  if (c.sends == 2) {
    // The same request but for the option byte.
    std::vector<BYTE> again = trigRequest(0xC1, 2, kTrigLocationBytes, {});
    again[kTrigOptionAt] = 1;
    EXPECT_EQ(sent[1].bytes, again);
  }
  if (c.ret != 0) {
    EXPECT_EQ(job, kTrigJob) << "no job";
    EXPECT_EQ(lastServerCall("registerJob"), nullptr);
    return;
  }
  // Taken at the second attempt: the reply word names the job, which the server keeps.
  EXPECT_GE(job, testhost::CHostCJServer::kFirstID);
  const testhost::CJServerCall* kept = lastServerCall("registerJob");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->job, job);
  EXPECT_EQ(kept->kind, kTrigCJKind);
  const auto jobs = device->cyclicJobs();
  ASSERT_EQ(jobs.count(job), 1u);
  EXPECT_EQ(jobs.at(job).trigger.option, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, SymAccessTriggerRefusalTest,
    ::testing::Values(TrigRefusalCase{"TakenAtTheSecondAttempt", {17, 0}, 2, 0},
                      TrigRefusalCase{"RefusedTwiceWith17", {17, 17}, 2, kTrigRetRefusedTwice},
                      TrigRefusalCase{"RefusedAgainWith18", {17, 18}, 2, kTrigRetRefusedTwice},
                      TrigRefusalCase{"SecondAttemptFailsOtherwise", {17, 5}, 2, kTrigRetFailed},
                      TrigRefusalCase{"RefusedWith18IsNotAskedAgain", {18}, 1, kTrigRetFailed}),
    [](const ::testing::TestParamInfo<TrigRefusalCase>& info) { return std::string(info.param.name); });

// The request that the collection-job server keeps for a read sent at once is the request as
// built, which the device received first: not the device's reply that the send leaves in the
// container. A request asked once more after 17 is kept as first built.
struct KeptRequestCase {
  const char* name;
  bool triggered;
  std::vector<WORD> codes;  // the device's answers to the sends, in order
};

class SymAccessKeptRequestTest : public SymAccessTriggerTest, public ::testing::WithParamInterface<KeptRequestCase> {};

TEST_P(SymAccessKeptRequestTest, TheServerKeepsTheRequestAsBuilt) {
  const KeptRequestCase& c = GetParam();
  SymAccess access(online());
  const size_t before = sentCount();
  if (!c.codes.empty()) device->refuseNext(c.codes);
  const OnlTrigger trigger = trigAtLocation();
  DWORD job = kTrigJob;
  DWORD ret = 0xDEAD;
  ASSERT_EQ(access.getASynchValOnlineCreate(dintAt(kTrigObject, kTrigAddress), oneDint(), kTrigPeriod,
                                            SymAccess::kFlagSendAtOnce, &job, 1, 1, &ret,
                                            c.triggered ? &trigger : nullptr),
            S_OK);
  ASSERT_EQ(ret, 0u);
  EXPECT_GE(job, testhost::CHostCJServer::kFirstID) << "the reply word names the job";
  // Option byte 0, then a cyclic trigger of the period or the program location.
  const std::vector<BYTE> cyclic{0, 1, 0, 0, 0, kTrigPeriod};
  const std::vector<BYTE> request = trigRequest(0xC1, 2, c.triggered ? kTrigLocationBytes : cyclic, {});
  const std::vector<Sent> sent = sentSince(before);
  ASSERT_EQ(sent.size(), std::max<size_t>(c.codes.size(), 1));
  EXPECT_EQ(sent[0].bytes, request);
  const auto kept = device->cjRequests();
  ASSERT_EQ(kept.count(job), 1u);
  EXPECT_EQ(kept.at(job).bytes, request);
  EXPECT_EQ(kept.at(job).kind, c.triggered ? kTrigCJKind : static_cast<DWORD>(kJobKindCollectionThread));
}

INSTANTIATE_TEST_SUITE_P(Requests, SymAccessKeptRequestTest,
                         ::testing::Values(KeptRequestCase{"Cyclic", false, {}},
                                           KeptRequestCase{"Triggered", true, {}},
                                           KeptRequestCase{"TriggeredAskedAgainAfter17", true, {17, 0}}),
                         [](const ::testing::TestParamInfo<KeptRequestCase>& info) {
                           return std::string(info.param.name);
                         });

// A triggered read's reply of code 15 (no values of its own) is asked again with condition
// flags 2 and the job's count of variables, which the server tells; the values come from that
// request's reply.
TEST_F(SymAccessTriggerTest, ACycleReplyOfATriggeredReadIsAskedAgainWithItsCount) {
  ASSERT_NO_FATAL_FAILURE(startTriggeredRead());
  CComPtr<IJ6YDB> reply = cycleReply();
  DWORD ret = 0xDEAD;

  device->setVariable({kTrigObject, kTrigAddress}, 0x600D);
  const size_t before = sentCount();
  MCVarVariantList values = oneDint();
  SymAccess reader(online());
  ASSERT_EQ(reader.resolveASynchValOnline(values, kTrigJob, reply, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(values.front().getValueBits(), 0x600Du);
  const std::vector<Sent> sent = sentSince(before);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].job, kTrigJob);
  EXPECT_EQ(sent[0].bytes, (std::vector<BYTE>{0xC1, 0x01, 0, 0, 0, 0, 0, 7, 0, 60, 2, 0, 0, 0, 1}));
}

// The repeat of a cycle reply needs the job's kind and count from the server: when it cannot
// tell them, the decoding ends there with the server's word, nothing asked and nothing decoded.
TEST_F(SymAccessTriggerTest, ACycleReplyWhoseJobTheServerCannotTellEndsTheDecoding) {
  ASSERT_NO_FATAL_FAILURE(startTriggeredRead());
  CComPtr<IJ6YDB> reply = cycleReply();
  DWORD ret = 0xDEAD;

  device->setVariable({kTrigObject, kTrigAddress}, 0x600D);
  device->answerNextCall("getJobProperties", S_OK, CJ_RET_NO_SUCH_JOB);
  const size_t before = sentCount();
  MCVarVariantList values = oneDint();
  SymAccess reader(online());
  ASSERT_EQ(reader.resolveASynchValOnline(values, kTrigJob, reply, &ret), S_OK);
  EXPECT_EQ(ret, static_cast<DWORD>(CJ_RET_NO_SUCH_JOB));
  EXPECT_EQ(values.front().getValueBits(), 0u);
  EXPECT_TRUE(sentSince(before).empty()) << "no repeat with condition flags 1";
}

// A trigger of a kind the device does not know is refused before anything is built.
TEST_F(SymAccessTriggerTest, ATriggerOfAnotherKindIsRefused) {
  OnlTrigger unknown = trigAtLocation();
  unknown.kind = 1;
  SymAccess access(online());
  const size_t before = sentCount();
  DWORD job = kTrigJob;
  DWORD ret = 0xDEAD;
  EXPECT_EQ(access.getASynchValOnlineCreate(dintAt(kTrigObject, kTrigAddress), oneDint(), kTrigPeriod,
                                            SymAccess::kFlagSendAtOnce, &job, 1, 1, &ret, &unknown),
            E_INVALIDARG);
  EXPECT_EQ(access.setASynchValOnline(dintAt(kTrigObject, kTrigAddress), trigInt32Value(1), kTrigClient, &job, &ret, 1, 1,
                                      &unknown),
            E_INVALIDARG);
  EXPECT_EQ(sentCount(), before);
  EXPECT_EQ(job, kTrigJob);
}

}  // namespace
