// The replies of asynchronous jobs as SymAccess decodes them, in the device's byte format: a
// collection job's merged reply split over its jobs (skipped entries counted, not copied), a
// write's reply code, a reply the transport reports failed, a cycle reply asked again, and the
// results that end a job.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/st/symacc/cbjobs/sy_ydb_decode.h"
#include "dint_request.h"
#include "onl/IVarService/sym_access.h"
#include "onl/YDBservice/ydb_contents.h"
#include "platform/com_runtime.h"
#include "platform/taskmem.h"
#include "recording_decode.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

constexpr WORD kReplyObject = 0x21;
constexpr DWORD kReplyPeriod = 100;
constexpr DWORD kJob = 77;
constexpr DWORD kRetServiceFailed = 0xBE090030;
constexpr DWORD kRetRefused = 0xBE090061;
constexpr DWORD kRetCannotCarry = 0xBE09FFFF;

// One element of a read reply: an accessed 32-bit value at an address of the object.
struct Element {
  DWORD address;
  LONG value;
};
Element element(DWORD address, LONG value) { return {address, value}; }

// A reply service of the direction and code with the elements.
void writeReply(Gen_ExStream& out, LONG direction, LONG code, LONG cycleByte, const std::vector<Element>& vars) {
  Upp_DebVarService reply(direction);
  reply.setResponse();
  reply.setServiceCode(code);
  reply.replyCycleByte = cycleByte;
  for (const Element& e : vars) {
    Upp_DebVar var;
    var.kind = Upp_AddrVariant::kAreaOffset;
    var.wordA = e.address;
    var.setScalar(Upp_DataVariant::kInt32, static_cast<ULONGLONG>(static_cast<DWORD>(e.value)));
    var.accessResult = Upp_DataVariant::kAccessed;
    reply.appendVar(var);
  }
  reply.write(out);
}

// A reply container as the device sends it (big-endian), holding one reply service.
CComPtr<IJ6YDB> replyContainer(WORD section, LONG direction, LONG code, const std::vector<Element>& vars,
                               LONG cycleByte = 0) {
  YDB_Contents part;
  EXPECT_TRUE(part.attachYDB(nullptr));
  part.ydb()->setByteOrder(YDB_ORDER_BIG);
  part.SetDataSectionHdr(section, nullptr, nullptr, 1);
  writeReply(*part.stream(), direction, code, cycleByte, vars);
  part.CloseDataSection();
  part.ydb()->commit();
  return CComPtr<IJ6YDB>(part.ydb());
}

// The same reply as the device's raw bytes (for a canned answer).
std::vector<BYTE> rawBytes(IJ6YDB* container) {
  DWORD length = 0;
  BYTE* raw = nullptr;
  EXPECT_EQ(container->getRawData(&length, &raw), S_OK);
  std::vector<BYTE> bytes(raw, raw + length);
  CoTaskMemFree(raw);
  return bytes;
}

CJAsyncSymRQEntry replyJobEntry(DWORD clientJob, DWORD count, WORD state, DWORD cookie) {
  CJAsyncSymRQEntry entry{};
  const DWORD kind = 1;
  const DWORD set = cookie != 0 ? 1 : 0;
  std::memcpy(entry.bytes + CJ_RQ_KIND, &kind, sizeof kind);
  std::memcpy(entry.bytes + CJ_RQ_STATE, &state, sizeof state);
  std::memcpy(entry.bytes + CJ_RQ_CLIENT_JOB, &clientJob, sizeof clientJob);
  std::memcpy(entry.bytes + CJ_RQ_COUNT, &count, sizeof count);
  std::memcpy(entry.bytes + CJ_RQ_COOKIE, &cookie, sizeof cookie);
  std::memcpy(entry.bytes + CJ_RQ_COOKIE_SET, &set, sizeof set);
  return entry;
}

class SymAccessRepliesTest : public ::testing::Test {
 protected:
  SymAccessRepliesTest() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    device = testhost::make<testhost::CHostDevice>();
    decode = testhost::make<sytest::CRecordingDecode>();
    CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                     reinterpret_cast<void**>(&table));
    table->RegisterInterfaceInGlobal(decode, uuidof<IMC_YDBDecode>(), &cookie);
  }
  ~SymAccessRepliesTest() override {
    table->RevokeInterfaceFromGlobal(cookie);
    table.Release();
    decode.Release();
    device.Release();
    CoUninitialize();
  }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }
  // A collection-job record of the job entries.
  CJEntry collectionJob(std::vector<CJAsyncSymRQEntry>& jobs) const {
    CJEntry entry{};
    VariantInit(&entry.value);
    entry.kind = kJobKindCollectionThread;
    entry.jobId = kJob;
    entry.rqCount = static_cast<DWORD>(jobs.size());
    entry.pRqEntries = jobs.data();
    return entry;
  }
  // The values a job's container decodes to, through a back-end of its own.
  std::vector<LONG> decoded(IUnknown* ydb, DWORD job, size_t count, DWORD& ret) const {
    MCVarVariantList list;
    for (size_t i = 0; i < count; ++i) list.emplace_back(Upp_DataVariant::kInt32, 0);
    SymAccess access(online());
    ret = 0xDEAD;
    EXPECT_EQ(access.resolveASynchValOnline(list, job, ydb, &ret), S_OK);
    std::vector<LONG> values;
    for (const MCVarVariant& item : list) values.push_back(static_cast<LONG>(item.getValueBits()));
    return values;
  }
  // A job the server holds; its first values go to a callback of its own.
  void startOwnJob(DWORD job) {
    CComPtr<sytest::CRecordingDecode> starter = testhost::make<sytest::CRecordingDecode>();
    sytest::startOwnJob(online(), sytest::dintAt(kReplyObject, 0x10), kReplyPeriod, job, starter);
  }
  std::vector<std::string> serverCalls(const char* method, DWORD job) const {
    std::vector<std::string> out;
    for (const testhost::CJServerCall& call : device->cjServerCalls())
      if (call.method == method && call.job == job) out.push_back(call.method);
    return out;
  }
  CComPtr<testhost::CHostDevice> device;
  CComPtr<sytest::CRecordingDecode> decode;
  CComPtr<IGlobalInterfaceTable> table;
  DWORD cookie = 0;
};

}  // namespace

// Three jobs, the second without data: two containers; the third's values are the ones after
// the second's elements, which are counted but not copied.
TEST_F(SymAccessRepliesTest, ACollectionJobsReplyIsSplitPerJobPassingOverSkippedEntries) {
  CComPtr<IJ6YDB> merged = replyContainer(kUppReadSection, Upp_DebVarService::kRead, 11,
                                          {element(0x10, 1), element(0x14, 2), element(0x18, 3), element(0x1C, 4),
                                           element(0x20, 5)});
  std::vector<CJAsyncSymRQEntry> jobs{replyJobEntry(101, 2, 1, cookie), replyJobEntry(102, 1, CJ_RQ_STATE_NO_DATA, cookie),
                                      replyJobEntry(103, 2, 1, cookie)};
  SymAccess access(online());
  DWORD ret = 0xDEAD;
  ASSERT_EQ(access.extractCJobResponse(kJob, merged, collectionJob(jobs), &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  const auto calls = decode->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].job, 101u);
  EXPECT_EQ(calls[1].job, 103u);
  DWORD first = 0;
  DWORD third = 0;
  EXPECT_EQ(decoded(calls[0].ydb, 101, 2, first), (std::vector<LONG>{1, 2}));
  EXPECT_EQ(decoded(calls[1].ydb, 103, 2, third), (std::vector<LONG>{4, 5}));
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(third, 0u);
  DWORD position = 0xDEAD;
  merged->Tell(&position);
  EXPECT_EQ(position, 0u) << "the caller's container goes back to its start";
}

// A write's reply: code 83 is a write carried out, any other code a refusal.
TEST_F(SymAccessRepliesTest, AWritesReplyCodeDecidesItsResult) {
  const struct {
    LONG code;
    DWORD ret;
  } cases[] = {{83, 0}, {81, kRetRefused}, {12, kRetRefused}, {2, kRetRefused}};
  for (const auto& c : cases) {
    CComPtr<IJ6YDB> reply = replyContainer(kUppWriteSection, Upp_DebVarService::kWrite, c.code, {});
    SymAccess access(online());
    DWORD ret = 0xDEAD;
    EXPECT_EQ(access.resolveASynchValOnline(0, reply, &ret), S_OK);
    EXPECT_EQ(ret, c.ret) << "code " << c.code;
  }
}

// A reply the transport reports with code 5 cancels the job and answers 5; nothing is split.
TEST_F(SymAccessRepliesTest, AFailedCollectionReplyCancelsTheJobAndAnswersItsCode) {
  CComPtr<IJ6YDB> merged = replyContainer(kUppReadSection, Upp_DebVarService::kRead, 11, {element(0x10, 1)});
  BYTE head[YDB_REPLY_HEAD_SIZE] = {};
  head[YDB_REPLY_HEAD_CODE + 1] = 5;
  merged->setReplyHead(head);
  std::vector<CJAsyncSymRQEntry> jobs{replyJobEntry(101, 1, 1, cookie)};
  SymAccess access(online());
  DWORD ret = 0xDEAD;
  EXPECT_EQ(access.extractCJobResponse(kJob, merged, collectionJob(jobs), &ret), static_cast<HRESULT>(5));
  EXPECT_EQ(ret, 0u);
  EXPECT_TRUE(decode->calls().empty());
  EXPECT_EQ(serverCalls("removeJob", kJob).size(), 1u);
}

// A cycle reply of code 15 is asked again (code 60, condition flags 1) before the split, whose
// values are then the repeated request's, as the server took them as the job's data.
TEST_F(SymAccessRepliesTest, ACycleReplyIsAskedAgainBeforeTheSplit) {
  startOwnJob(kJob);
  CComPtr<IJ6YDB> merged =
      replyContainer(kUppReadSection, Upp_DebVarService::kRead, 15, {element(0x10, 1)}, /*cycleByte=*/3);
  CComPtr<IJ6YDB> again = replyContainer(kUppReadSection, Upp_DebVarService::kRead, 11, {element(0x10, 42)});
  SymAccess access(online());
  device->answerNextWith(rawBytes(again));
  const size_t before = device->ydbRequestBytes().size();
  std::vector<CJAsyncSymRQEntry> jobs{replyJobEntry(101, 1, 1, cookie)};
  DWORD ret = 0xDEAD;
  ASSERT_EQ(access.extractCJobResponse(kJob, merged, collectionJob(jobs), &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  const auto requests = device->ydbRequestBytes();
  ASSERT_EQ(requests.size(), before + 1);
  // Section header (8 bytes), then flag 0, code 60, condition flags 1.
  const std::vector<BYTE>& request = requests.back();
  ASSERT_GE(request.size(), 11u);
  EXPECT_EQ(request[0] << 8 | request[1], kUppReadSection);
  EXPECT_EQ(request[8], 0);
  EXPECT_EQ(request[9], 60);
  EXPECT_EQ(request[10], 1);
  const auto calls = decode->calls();
  ASSERT_EQ(calls.size(), 1u);
  DWORD decodedRet = 0;
  EXPECT_EQ(decoded(calls[0].ydb, 101, 1, decodedRet), (std::vector<LONG>{42}));
  EXPECT_EQ(serverCalls("refreshJob", 0).size(), 2u) << "the start's first values, then the repeated request's";
}

// The repeated requests (section 0xC101, code 60) among the device's requests from `from` on.
size_t repeatedRequests(const testhost::CHostDevice& device, size_t from) {
  size_t count = 0;
  const auto requests = device.ydbRequestBytes();
  for (size_t i = from; i < requests.size(); ++i)
    if (requests[i].size() > 9 && (requests[i][0] << 8 | requests[i][1]) == kUppReadSection && requests[i][9] == 60)
      ++count;
  return count;
}

// A single job's cycle reply of code 15 is asked again as well: its values are the repeated
// request's; cycle byte 7 is a refusal that asks nothing. For a job the server does not hold
// the repeat's condition cannot be had: the decoding ends with the server's code, nothing asked.
TEST_F(SymAccessRepliesTest, ASingleJobsCycleReplyIsAskedAgain) {
  startOwnJob(101);
  CComPtr<IJ6YDB> cycle = replyContainer(kUppReadSection, Upp_DebVarService::kRead, 15, {element(0x10, 1)}, 3);
  CComPtr<IJ6YDB> again = replyContainer(kUppReadSection, Upp_DebVarService::kRead, 11, {element(0x10, 42)});
  device->answerNextWith(rawBytes(again));
  size_t before = device->ydbRequestBytes().size();
  DWORD ret = 0xDEAD;
  EXPECT_EQ(decoded(cycle, 101, 1, ret), (std::vector<LONG>{42}));
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(repeatedRequests(*device, before), 1u);
  const std::vector<BYTE> request = device->ydbRequestBytes().back();
  ASSERT_GE(request.size(), 11u);
  EXPECT_EQ(request[10], 1) << "condition flags";

  CComPtr<IJ6YDB> refused = replyContainer(kUppReadSection, Upp_DebVarService::kRead, 15, {element(0x10, 1)}, 7);
  before = device->ydbRequestBytes().size();
  decoded(refused, 102, 1, ret);
  EXPECT_EQ(ret, kRetRefused);
  EXPECT_EQ(repeatedRequests(*device, before), 0u);

  CComPtr<IJ6YDB> unknown = replyContainer(kUppReadSection, Upp_DebVarService::kRead, 15, {element(0x10, 1)}, 3);
  before = device->ydbRequestBytes().size();
  EXPECT_EQ(decoded(unknown, 103, 1, ret), (std::vector<LONG>{0}));
  EXPECT_EQ(ret, static_cast<DWORD>(CJ_RET_NO_SUCH_JOB));
  EXPECT_EQ(repeatedRequests(*device, before), 0u);
}

// A refused collection reply hands every job the whole reply, which its decoding refuses too.
TEST_F(SymAccessRepliesTest, ARefusedCollectionReplyReachesEveryJobAsARefusal) {
  CComPtr<IJ6YDB> merged =
      replyContainer(kUppReadSection, Upp_DebVarService::kRead, 15, {element(0x10, 1)}, /*cycleByte=*/7);
  std::vector<CJAsyncSymRQEntry> jobs{replyJobEntry(101, 1, 1, cookie), replyJobEntry(102, 0, 1, cookie)};
  SymAccess access(online());
  DWORD ret = 0xDEAD;
  ASSERT_EQ(access.extractCJobResponse(kJob, merged, collectionJob(jobs), &ret), S_OK);
  EXPECT_EQ(ret, kRetRefused);
  const auto calls = decode->calls();
  ASSERT_EQ(calls.size(), 2u);
  DWORD decodedRet = 0;
  decoded(calls[0].ydb, 101, 1, decodedRet);
  EXPECT_EQ(decodedRet, kRetRefused);
  // The collection job's cancel asks its count first (the server holds none of it here).
  EXPECT_EQ(serverCalls("getJobProperties", kJob).size(), 1u) << "the collection job ends";
}

// CheckAbort ends the job on the three results of a failed reply and on no other.
TEST_F(SymAccessRepliesTest, CheckAbortEndsTheJobOnAFailedReplysResultOnly) {
  const struct {
    DWORD ret;
    bool ends;
  } cases[] = {{kRetServiceFailed, true}, {kRetRefused, true},     {kRetCannotCarry, true},
               {0, false},                {0xBE090047, false},     {0x30, false}};
  DWORD job = 500;
  for (const auto& c : cases) {
    SymAccess access(online());
    access.CheckAbort(++job, c.ret);
    EXPECT_EQ(serverCalls("getJobProperties", job).size(), c.ends ? 1u : 0u) << std::hex << c.ret;
  }
}

// A single job's reply decodes into its list; the transport's reply code fails it.
TEST_F(SymAccessRepliesTest, ASingleJobsReplyDecodesOrFailsByTheTransportsCode) {
  CComPtr<IJ6YDB> reply = replyContainer(kUppReadSection, Upp_DebVarService::kRead, 11, {element(0x10, -7)});
  DWORD ret = 0;
  EXPECT_EQ(decoded(reply, 101, 1, ret), (std::vector<LONG>{-7}));
  EXPECT_EQ(ret, 0u);
  BYTE head[YDB_REPLY_HEAD_SIZE] = {};
  head[YDB_REPLY_HEAD_CODE + 1] = 5;
  reply->setReplyHead(head);
  MCVarVariantList list;
  list.emplace_back(Upp_DataVariant::kInt32, 0);
  SymAccess access(online());
  EXPECT_EQ(access.resolveASynchValOnline(list, 101, reply, &ret), static_cast<HRESULT>(5));
  EXPECT_EQ(ret, kRetServiceFailed);
}

// The collection-job server's job limits are the device's, asked once (three limit requests in
// section 0xC601) by the first back-end made on it.
TEST_F(SymAccessRepliesTest, TheServersJobLimitsAreTheDevicesAskedOnce) {
  const size_t before = device->ydbRequestBytes().size();
  { SymAccess first(online()); }
  const testhost::CJLimits limits = device->cjLimits();
  EXPECT_TRUE(limits.done);
  EXPECT_EQ(limits.first, testhost::CHostDevice::kJobLimitFirst);
  EXPECT_EQ(limits.second, testhost::CHostDevice::kJobLimitSecond);
  EXPECT_EQ(limits.third, testhost::CHostDevice::kJobLimitThird);
  EXPECT_EQ(limits.fourth, testhost::CHostDevice::kJobLimitFourth);
  const auto requests = device->ydbRequestBytes();
  ASSERT_EQ(requests.size(), before + 3);
  for (size_t i = before; i < requests.size(); ++i)
    EXPECT_EQ(requests[i][0] << 8 | requests[i][1], kUppLimitsSection);
  { SymAccess second(online()); }
  EXPECT_EQ(device->ydbRequestBytes().size(), before + 3) << "known limits are not asked again";
}

// The server keeps within the limits the back-end gave it: a job of more variables than the
// device's third limit starts before the first back-end asks the device, not after.
TEST_F(SymAccessRepliesTest, TheServerKeepsWithinTheLimitsTheBackEndGaveIt) {
  CComPtr<IMC_CollectionJobSymAcc> server;
  ASSERT_EQ(device->QueryInterface(uuidof<IMC_CollectionJobSymAcc>(), reinterpret_cast<void**>(&server)), S_OK);
  // A kept cyclic read request of 32-bit variables, one more than the third limit.
  const DWORD count = testhost::CHostDevice::kJobLimitThird + 1;
  std::vector<BYTE> request{0xC1, 0x01, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 0, 0, 100, 0, 0, 0, static_cast<BYTE>(count)};
  for (DWORD i = 0; i < count; ++i)
    request.insert(request.end(), {0, 0, 0, 0, static_cast<BYTE>(4 * i), 0, kReplyObject, 2});
  request[7] = static_cast<BYTE>(request.size() - 8);
  request[6] = static_cast<BYTE>((request.size() - 8) >> 8);
  DWORD cj = 0;
  DWORD status = CJ_STATUS_ASK;
  ASSERT_EQ(server->getNewESJobID(&cj, &status), S_OK);
  DWORD ret = 0x55;
  ASSERT_EQ(server->initCJService(100, kJobKindCollectionThread, cj, nullptr, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  const auto start = [&](DWORD job) {
    CComPtr<IJ6YDB> kept;
    EXPECT_EQ(kept.CoCreateInstance(CLSID_YDBContainer, nullptr, CLSCTX_ALL), S_OK);
    EXPECT_EQ(kept->setRawData(static_cast<DWORD>(request.size()), request.data()), S_OK);
    DWORD result = 0x55;
    EXPECT_EQ(server->registerJob(100, kJobKindCollectionThread, kept, job, &result), S_OK);
    EXPECT_EQ(server->startService(100, kJobKindCollectionThread, job, cj, nullptr, &result), S_OK);
    return result;
  };
  EXPECT_EQ(start(cj + 1), 0u) << "no limits known yet";
  { SymAccess first(online()); }
  EXPECT_EQ(start(cj + 2), CJ_RET_LIMIT);
}

// A device that answers the limit requests with a failure leaves the server without limits;
// the back-end still serves.
TEST_F(SymAccessRepliesTest, LimitsTheDeviceDoesNotGiveStayUnknown) {
  device->setReplyCode(5);
  SymAccess access(online());
  DWORD ret = 0;
  EXPECT_EQ(access.initJobLimits(&ret), S_OK);
  EXPECT_EQ(ret, kRetServiceFailed);
  EXPECT_FALSE(device->cjLimits().done);
}
