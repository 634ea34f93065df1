// Drive read jobs of the drive back-end against the device double's drive service, and the
// distribution of a collection job's merged values to the callbacks of its single jobs.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/scratch.h"
#include "co/com/co_ifcookie.h"
#include "co/settings/co_settings.h"
#include "onl/IVarService/ivar_sym_access.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/read_var_callback.h"
#include "platform/taskmem.h"

namespace {

SyAddrDescr driveParam(WORD number) {
  SyAddrDescr addr;
  const BYTE bytes[10] = {kIVarSyntaxParameter, 0x05, 0, 1, 0, 0, static_cast<BYTE>(number >> 8),
                          static_cast<BYTE>(number), 0, 0};
  std::memcpy(addr.onlineAddr, bytes, sizeof bytes);
  return addr;
}

MCVarVariantList oneInt() {
  MCVarVariantList list;
  list.emplace_back(MCVarVariant::kInt, 0);
  return list;
}

template <class T>
void setField(CJAsyncSymRQEntry& entry, size_t offset, T value) {
  std::memcpy(entry.bytes + offset, &value, sizeof value);
}

// A job entry of a collection job: its client job, collection job, element count and the
// cookie of its callback.
CJAsyncSymRQEntry jobEntry(DWORD client, DWORD cj, DWORD count, DWORD cookie, WORD state = 1) {
  CJAsyncSymRQEntry entry{};
  setField(entry, IVarSymAccess::kJobEntryState, state);
  setField(entry, IVarSymAccess::kJobEntryClientJob, client);
  setField(entry, IVarSymAccess::kJobEntryCollection, cj);
  setField(entry, IVarSymAccess::kJobEntryCount, count);
  setField(entry, IVarSymAccess::kJobEntryCookie, cookie);
  setField(entry, IVarSymAccess::kJobEntryCookieSet, static_cast<DWORD>(cookie != 0));
  return entry;
}

// The two-dimensional LookupTbl: one row {position, offset, count} per element.
void lookupTable(VARIANT& out, const std::vector<std::array<LONG, 3>>& rows) {
  SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows.size()), 0}, {3, 0}};
  SAFEARRAY* table = SafeArrayCreate(VT_I4, 2, bounds);
  for (LONG r = 0; r < static_cast<LONG>(rows.size()); ++r)
    for (LONG c = 0; c < 3; ++c) {
      LONG indices[2] = {r, c};
      LONG value = rows[static_cast<size_t>(r)][static_cast<size_t>(c)];
      SafeArrayPutElement(table, indices, &value);
    }
  VariantInit(&out);
  out.vt = VT_ARRAY | VT_I4;
  out.parray = table;
}

// A vector VARIANT of n elements of vt that clears itself.
struct Vector {
  Vector(VARTYPE vt, ULONG n) {
    VariantInit(&v);
    v.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
    v.parray = SafeArrayCreateVector(vt, 0, n);
  }
  ~Vector() { VariantClear(&v); }
  Vector(const Vector&) = delete;
  Vector& operator=(const Vector&) = delete;
  template <class T>
  void put(LONG i, T value) {
    SafeArrayPutElement(v.parray, &i, &value);
  }
  VARIANT v;
};

// A collection job's entry as the server fills it; frees its job entries and LookupTbl.
struct OwnedEntry {
  OwnedEntry() { VariantInit(&e.value); }
  ~OwnedEntry() {
    VariantClear(&e.value);
    CoTaskMemFree(e.pRqEntries);
  }
  OwnedEntry(const OwnedEntry&) = delete;
  OwnedEntry& operator=(const OwnedEntry&) = delete;
  CJEntry e{};
};

// The callback a collection job reports its merged values to: it hands them to the single
// jobs through the back-end (as a callback thread of the value jobs does) and records what
// reaches it as a single job's client.
class Distributor : public testhost::CRecordingReadVarCallback {
 public:
  IVarSymAccess* access = nullptr;
  const CJEntry* entry = nullptr;
  DWORD extracted = 0xDEAD;
  STDMETHOD(OnDataChanged)(VARIANT values, VARIANT qualities, VARIANT handle) override {
    if (handle.vt == VT_UI4 && entry != nullptr && handle.ulVal == entry->jobId)
      return access->extractCJobResponse(handle.ulVal, values, qualities, handle, *entry, &extracted);
    return CRecordingReadVarCallback::OnDataChanged(values, qualities, handle);
  }
};

std::vector<std::string> driveMethods(const std::vector<testhost::DriveCall>& calls, size_t from = 0) {
  std::vector<std::string> out;
  for (size_t i = from; i < calls.size(); ++i) out.push_back(calls[i].method);
  return out;
}

std::vector<std::string> serverMethods(const std::vector<testhost::CJServerCall>& calls) {
  std::vector<std::string> out;
  for (const auto& call : calls) out.push_back(call.method);
  return out;
}

class IVarSymAccessJobsTest : public ::testing::Test {
 protected:
  IVarSymAccessJobsTest() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    device = testhost::make<testhost::CHostDevice>();
  }
  ~IVarSymAccessJobsTest() override {
    for (DWORD cookie : cookies) co_ifcookie::revokeFromGlobal(cookie);
    distributor.Release();
    clientA.Release();
    accessA.reset();
    accessB.reset();
    device.Release();
    CoUninitialize();
  }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }
  DWORD registered(testhost::CRecordingReadVarCallback* callback) {
    DWORD cookie = 0;
    EXPECT_TRUE(co_ifcookie::registerInGlobal(static_cast<IReadVarAsyncCallback*>(callback),
                                              uuidof<IReadVarAsyncCallback>(), &cookie));
    cookies.push_back(cookie);
    return cookie;
  }
  // Prepares a read of the parameters with the period; the last call's result.
  HRESULT prepare(IVarSymAccess& access, const std::vector<WORD>& params, DWORD period, DWORD& job, DWORD& ret) {
    HRESULT hr = S_OK;
    for (DWORD i = 0; i < params.size(); ++i)
      hr = access.getASynchValOnlineCreate(driveParam(params[i]), oneInt(), period, 0, &job, i + 1,
                                           static_cast<DWORD>(params.size()), &ret);
    return hr;
  }
  void setDrive(WORD param, SHORT value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = value;
    testhost::DriveAddress address;
    std::memcpy(address.data(), driveParam(param).onlineAddr, address.size());
    device->setDriveValue(address, v);
  }
  // Job A of parameter 1 runs on its own; job B of parameter 2 then starts with the same
  // period, which folds both into a collection job. The distributor receives its values.
  void foldTwoJobs() {
    setDrive(1, 11);
    setDrive(2, 22);
    accessA = std::make_unique<IVarSymAccess>(online());
    accessB = std::make_unique<IVarSymAccess>(online());
    clientA = testhost::make<testhost::CRecordingReadVarCallback>();
    distributor = testhost::make<Distributor>();
    distributor->access = accessB.get();
    distributor->entry = &entry.e;
    DWORD ret = 0xDEAD;
    ASSERT_EQ(prepare(*accessA, {1}, kPeriod, jobA, ret), S_OK);
    ASSERT_EQ(accessA->getASynchValOnlineStart(kPeriod, nullptr, clientA, 0, &jobA, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    ASSERT_EQ(prepare(*accessB, {2}, kPeriod, jobB, ret), S_OK);
    start.rtService = jobB;
    ASSERT_EQ(accessB->getASynchValOnlineStart(kPeriod, nullptr, distributor, 0, start, entry.e, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }
  // Starts the collection job with the callback its entry names, as its caller does.
  void startCollectionJob() {
    CComPtr<IReadVarAsyncCallback> callback = IVarSymAccess::CallbackICB_Interface(entry.e);
    ASSERT_TRUE(callback);
    ASSERT_EQ(accessB->ReadVarCyclicStart(callback, entry.e.jobId), S_OK);
  }
  void leaveCollectionJob(bool replace);
  static constexpr DWORD kPeriod = 100;
  CComPtr<testhost::CHostDevice> device;
  std::vector<DWORD> cookies;
  std::unique_ptr<IVarSymAccess> accessA;
  std::unique_ptr<IVarSymAccess> accessB;
  CComPtr<testhost::CRecordingReadVarCallback> clientA;
  CComPtr<Distributor> distributor;
  DWORD jobA = 0;
  DWORD jobB = 0;
  OnlStartResult start;
  OwnedEntry entry;
};

}  // namespace

// A cyclic read is registered at the host's collection-job server with its request items; a
// read of period 0 registers nothing there.
TEST_F(IVarSymAccessJobsTest, ACyclicReadIsRegisteredWithItsItems) {
  IVarSymAccess access(online());
  DWORD job = 0;
  DWORD ret = 0xDEAD;
  ASSERT_EQ(prepare(access, {1, 2}, 0, job, ret), S_OK);
  EXPECT_TRUE(device->cjServerCalls().empty());
  ASSERT_EQ(prepare(access, {1, 2}, 250, job, ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(serverMethods(device->cjServerCalls()), std::vector<std::string>{"registerDriveJob"});
  const auto jobs = device->cjDriveJobs();
  ASSERT_EQ(jobs.count(job), 1u);
  EXPECT_EQ(jobs.at(job).period, 250u);
  ASSERT_EQ(jobs.at(job).items.size(), 2u);
  EXPECT_EQ(jobs.at(job).items[1][9], 2);  // parameter 2's number, low byte
}

// A start's action word counts only with its valid bit: without it the job alone in its
// period is started on its own; with it (and no start bit of the caller) nothing is started.
TEST_F(IVarSymAccessJobsTest, AStartsActionWordCountsOnlyWithItsValidBit) {
  for (const DWORD action : {0u, CJ_ACTION_VALID}) {
    SCOPED_TRACE(action);
    IVarSymAccess access(online());
    DWORD job = 0;
    DWORD ret = 0xDEAD;
    ASSERT_EQ(prepare(access, {1}, kPeriod, job, ret), S_OK);
    const size_t before = device->driveCalls().size();
    OnlStartResult lone;
    lone.rtService = job;
    lone.action = action;
    OwnedEntry none;
    CComPtr<testhost::CRecordingReadVarCallback> client = testhost::make<testhost::CRecordingReadVarCallback>();
    ASSERT_EQ(access.getASynchValOnlineStart(kPeriod, nullptr, client, 0, lone, none.e, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    EXPECT_EQ(driveMethods(device->driveCalls(), before),
              action == 0 ? std::vector<std::string>{"StartCyclic"} : std::vector<std::string>{});
    EXPECT_EQ(none.e.rqCount, 0u);
    OnlCancelResult cancel;
    access.cancelMember(job, &ret, cancel, none.e);
  }
}

// A second job of a period folds both into a collection job: the first job's own drive job is
// cancelled, a drive job of the merged items is created and bound at the server, and its merged
// values reach each job's client with its own handle.
TEST_F(IVarSymAccessJobsTest, ASecondJobOfAPeriodFoldsBothIntoACollectionJob) {
  ASSERT_NO_FATAL_FAILURE(foldTwoJobs());
  EXPECT_EQ(start.action & (CJ_ACTION_CREATE_CJ | CJ_ACTION_CANCEL_SINGLES | CJ_ACTION_CJ_CREATED),
            CJ_ACTION_CREATE_CJ | CJ_ACTION_CANCEL_SINGLES | CJ_ACTION_CJ_CREATED);
  EXPECT_EQ(start.action & CJ_ACTION_START_SINGLE, 0u);
  const DWORD cj = start.cjService;
  EXPECT_EQ(entry.e.jobId, cj);
  const auto jobs = device->driveJobs();
  EXPECT_EQ(jobs.count(jobA), 0u);  // both replaced by the collection job
  EXPECT_EQ(jobs.count(jobB), 0u);
  ASSERT_EQ(jobs.count(cj), 1u);
  EXPECT_EQ(jobs.at(cj).addresses.size(), 2u);
  EXPECT_FALSE(jobs.at(cj).started);
  EXPECT_EQ(jobs.at(cj).updateRate, static_cast<LONG>(kPeriod));
  ASSERT_EQ(entry.e.rqCount, 2u);

  ASSERT_NO_FATAL_FAILURE(startCollectionJob());
  EXPECT_EQ(device->runDriveCycle(), 1u);
  EXPECT_EQ(distributor->extracted, 0u);
  ASSERT_EQ(clientA->calls().size(), 1u);
  EXPECT_EQ(clientA->calls()[0].handle, jobA);
  EXPECT_EQ(clientA->calls()[0].numbers, std::vector<double>{11});
  ASSERT_EQ(distributor->calls().size(), 1u);
  EXPECT_EQ(distributor->calls()[0].handle, jobB);
  EXPECT_EQ(distributor->calls()[0].numbers, std::vector<double>{22});
  EXPECT_EQ(distributor->calls()[0].qualities, std::vector<SHORT>{192});
}

// A job leaving its collection job: with the setting missing the collection job is replaced
// by a new one of the jobs left, started with the entry's callback; with the setting 0 the
// collection job goes on and its values reach only the jobs left. The last job's removal
// stops the collection job.
void IVarSymAccessJobsTest::leaveCollectionJob(bool replace) {
  scratch::TempDir dir;
  scratch::EnvVar library{"QVX_LIBRARY_PATH", QVX_STANDIN_LIBRARY_DIR};
  scratch::EnvVar registry{"QVX_REGISTRY_FILE", dir.file("registry.reg").c_str()};
  if (!replace) {
    ASSERT_GE(CCoSettings::setValue(SETTINGS_ROOT_MACHINE, IVarSymAccess::kReplaceCJSetting, 0), 0);
  }
  ASSERT_NO_FATAL_FAILURE(foldTwoJobs());
  ASSERT_NO_FATAL_FAILURE(startCollectionJob());
  const DWORD cj = start.cjService;

  DWORD ret = 0xDEAD;
  OnlCancelResult cancel;
  ASSERT_EQ(accessA->cancelMember(jobA, &ret, cancel, entry.e), S_OK);
  EXPECT_EQ(ret, 0u);
  // The action word as the server planned the removal, or as the replacement's start left it.
  EXPECT_NE(cancel.action & (replace ? CJ_ACTION_CJ_CREATED : CJ_ACTION_CJ_GOES_ON), 0u);
  const auto jobs = device->driveJobs();
  ASSERT_EQ(jobs.size(), 1u);
  const DWORD running = jobs.begin()->first;
  EXPECT_EQ(running == cj, !replace);
  EXPECT_TRUE(jobs.begin()->second.started);
  EXPECT_EQ(jobs.begin()->second.addresses.size(), replace ? 1u : 2u);
  EXPECT_EQ(entry.e.jobId, running);
  if (replace) {
    EXPECT_EQ(cancel.cjService, cj);  // the collection job that was replaced
  }
  const size_t clientCalls = clientA->calls().size();
  EXPECT_EQ(device->runDriveCycle(), 1u);
  EXPECT_EQ(distributor->extracted, 0u);
  EXPECT_EQ(clientA->calls().size(), clientCalls);
  ASSERT_FALSE(distributor->calls().empty());
  EXPECT_EQ(distributor->calls().back().handle, jobB);
  EXPECT_EQ(distributor->calls().back().numbers, std::vector<double>{22});

  ASSERT_EQ(accessB->cancelMember(jobB, &ret, cancel, entry.e), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(cancel.action, CJ_ACTION_REMOVE_CJ);
  EXPECT_TRUE(device->driveJobs().empty());
}

TEST_F(IVarSymAccessJobsTest, AJobLeavingItsCollectionJobHasItReplaced) { leaveCollectionJob(true); }
TEST_F(IVarSymAccessJobsTest, AJobLeavingItsCollectionJobKeepsItWhenTheSettingSaysSo) { leaveCollectionJob(false); }

// Cancelling a job: E_INVALIDARG with dwRet 0 for a job the drive no longer has; E_FAIL with
// the fetch result without the collection-job server.
TEST_F(IVarSymAccessJobsTest, CancellingAJobAlreadyGone) {
  IVarSymAccess access(online());
  DWORD job = 0;
  DWORD ret = 0xDEAD;
  ASSERT_EQ(prepare(access, {1}, 0, job, ret), S_OK);
  OwnedEntry none;
  EXPECT_EQ(access.cancelASynch(job, &ret, none.e), S_OK);
  EXPECT_EQ(ret, 0u);
  ret = 0xDEAD;
  EXPECT_EQ(access.cancelASynch(job, &ret, none.e), E_INVALIDARG);
  EXPECT_EQ(ret, 0u);
  OnlCancelResult cancel;
  EXPECT_EQ(access.cancelMember(job, &ret, cancel, none.e), S_OK);
  EXPECT_EQ(ret, CJ_RET_NO_SUCH_JOB);
  device->offerCJServer(false);
  EXPECT_EQ(access.cancelASynch(job, &ret, none.e), E_FAIL);
  EXPECT_EQ(ret, testhost::CHostDevice::kNoCJServer);
  EXPECT_EQ(access.updateJob(job, &ret), E_FAIL);
}

// The watch of the fixed word is an event read created and started in one call; the
// parameter watch is created in advance, registered and started as a job of its own. Both
// deliver to the caller's callback and end with their cancellations.
TEST_F(IVarSymAccessJobsTest, TheTwoWatchReads) {
  const testhost::DriveAddress word = {0x10, 0x60, 0x00, 0x01, 0x00, 0x60, 0x60, 0x00, 0x00, 0x00};
  const testhost::DriveAddress parameter = {0xA2, 0x05, 0x00, 0x01, 0x00, 0x01, 0x08, 0x48, 0x00, 0x00};
  IVarSymAccess access(online());
  CComPtr<testhost::CRecordingReadVarCallback> callback = testhost::make<testhost::CRecordingReadVarCallback>();
  DWORD wordJob = 0;
  DWORD ret = 0xDEAD;
  ASSERT_EQ(access.startFixedAddressRead(callback, &wordJob, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  auto calls = device->driveCalls();
  ASSERT_EQ(driveMethods(calls), std::vector<std::string>{"ReadCyclic"});
  EXPECT_EQ(calls[0].addresses, std::vector<testhost::DriveAddress>{word});
  EXPECT_EQ(calls[0].updateRate, static_cast<LONG>(IVarSymAccess::kPeriodEvent));
  EXPECT_TRUE(device->cjServerCalls().empty());

  DWORD parameterJob = 0;
  ASSERT_EQ(access.startParameterRead(callback, &parameterJob, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  calls = device->driveCalls();
  EXPECT_EQ(driveMethods(calls, 1), (std::vector<std::string>{"CreateCyclic", "StartCyclic"}));
  EXPECT_EQ(calls[1].addresses, std::vector<testhost::DriveAddress>{parameter});
  EXPECT_EQ(calls[1].updateRate, static_cast<LONG>(IVarSymAccess::kPeriodParameterWatch));
  EXPECT_EQ(serverMethods(device->cjServerCalls()), (std::vector<std::string>{"registerDriveJob", "enterDriveJob"}));

  EXPECT_EQ(device->runDriveCycle(), 2u);
  EXPECT_EQ(callback->calls().size(), 2u);
  EXPECT_EQ(access.cancelFixedAddressRead(wordJob, &ret), S_OK);
  EXPECT_EQ(access.cancelParameterRead(parameterJob, &ret), S_OK);
  EXPECT_TRUE(device->driveJobs().empty());
}

// An update goes to the server with the drive's job kind.
TEST_F(IVarSymAccessJobsTest, AnUpdateReachesTheServer) {
  ASSERT_NO_FATAL_FAILURE(foldTwoJobs());
  DWORD ret = 0xDEAD;
  EXPECT_EQ(accessB->updateJob(start.cjService, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  const auto calls = device->cjServerCalls();
  EXPECT_EQ(calls.back().method, "updateJob");
  EXPECT_EQ(calls.back().kind, CJ_KIND_DRIVE);
  EXPECT_EQ(device->cjDriveCJobs().at(start.cjService).updates, 1u);
}

// Period 0: the drive creates one job over all variables at the last call, and nothing is
// registered anywhere else.
TEST_F(IVarSymAccessJobsTest, AReadWithoutPeriodCreatesOneDriveJob) {
  IVarSymAccess access(online());
  DWORD job = 0;
  DWORD ret = 0xDEAD;
  ASSERT_EQ(prepare(access, {1, 2, 3}, 0, job, ret), S_OK);
  EXPECT_EQ(ret, 0u);
  const auto calls = device->driveCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "CreateCyclic");
  EXPECT_EQ(calls[0].addresses.size(), 3u);
  EXPECT_EQ(calls[0].job, job);
  EXPECT_EQ(device->driveJobs().count(job), 1u);
}

// The event read is neither created in advance nor registered.
TEST_F(IVarSymAccessJobsTest, AnEventReadCreatesNothingInAdvance) {
  IVarSymAccess access(online());
  DWORD job = 0;
  DWORD ret = 0xDEAD;
  ASSERT_EQ(prepare(access, {1, 2}, IVarSymAccess::kPeriodEvent, job, ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_TRUE(device->driveCalls().empty());
}

// A cyclic read needs the host's collection-job server for its registration; without one the
// preparation fails with the fetch result.
TEST_F(IVarSymAccessJobsTest, ACyclicReadWithoutCollectionJobServerFails) {
  device->offerCJServer(false);
  IVarSymAccess access(online());
  DWORD job = 0;
  DWORD ret = 0;
  EXPECT_EQ(prepare(access, {1}, 250, job, ret), E_FAIL);
  EXPECT_EQ(ret, IVarSymAccess::kNoCJServer);
  ASSERT_EQ(device->driveCalls().size(), 1u);
  EXPECT_EQ(device->driveCalls()[0].updateRate, 250);
}

// Three jobs of which the second belongs to another collection job: two callbacks are called,
// and the second job's element still takes its LookupTbl row. Rows select the merged value
// whole, one element of a merged array as a scalar, and a range as an array.
TEST_F(IVarSymAccessJobsTest, CollectionJobValuesReachTheirJobs) {
  constexpr DWORD kCollection = 7;
  CComPtr<testhost::CRecordingReadVarCallback> first = testhost::make<testhost::CRecordingReadVarCallback>();
  CComPtr<testhost::CRecordingReadVarCallback> other = testhost::make<testhost::CRecordingReadVarCallback>();
  CComPtr<testhost::CRecordingReadVarCallback> third = testhost::make<testhost::CRecordingReadVarCallback>();
  std::vector<CJAsyncSymRQEntry> jobs = {jobEntry(101, kCollection, 2, registered(first)),
                                         jobEntry(102, kCollection + 1, 1, registered(other)),
                                         jobEntry(103, kCollection, 1, registered(third))};
  CJEntry entry{};
  entry.kind = kJobKindCollection;
  entry.rqCount = static_cast<DWORD>(jobs.size());
  entry.pRqEntries = jobs.data();
  lookupTable(entry.value, {{0, 0, 0}, {1, 2, 1}, {2, 0, 0}, {1, 1, 2}});

  // Merged values: 10, the array {1, 2, 3, 4} and 1.5; qualities good, good, uncertain.
  Vector values(VT_VARIANT, 3);
  VARIANT element;
  VariantInit(&element);
  element.vt = VT_I2;
  element.iVal = 10;
  values.put(0, element);
  Vector array(VT_I4, 4);
  for (LONG i = 0; i < 4; ++i) array.put(i, i + 1);
  values.put(1, array.v);
  element.vt = VT_R8;
  element.dblVal = 1.5;
  values.put(2, element);
  Vector qualities(VT_I2, 3);
  const SHORT merged[3] = {192, 192, 64};
  for (LONG i = 0; i < 3; ++i) qualities.put(i, merged[i]);

  IVarSymAccess access(online());
  DWORD ret = 0xDEAD;
  VARIANT unused;
  VariantInit(&unused);
  EXPECT_EQ(access.extractCJobResponse(kCollection, values.v, qualities.v, unused, entry, &ret), S_OK);
  EXPECT_EQ(ret, 0u);

  const std::vector<testhost::ReadVarCall> firstCalls = first->calls();
  ASSERT_EQ(firstCalls.size(), 1u);
  const testhost::ReadVarCall& a = firstCalls[0];
  EXPECT_EQ(a.handle, 101u);
  EXPECT_EQ(a.numbers, (std::vector<double>{10, 3}));  // the third element of the array
  EXPECT_EQ(a.types, (std::vector<VARTYPE>{VT_I2, VT_I4}));
  EXPECT_EQ(a.qualities, (std::vector<SHORT>{192, 192}));
  EXPECT_TRUE(other->calls().empty());
  ASSERT_EQ(third->calls().size(), 1u);
  EXPECT_EQ(third->calls()[0].handle, 103u);
  EXPECT_EQ(third->calls()[0].types, (std::vector<VARTYPE>{VT_ARRAY | VT_VARIANT}));  // {2, 3}
  EXPECT_EQ(third->calls()[0].qualities, (std::vector<SHORT>{192}));
  VariantClear(&entry.value);
}

// A row that points past the merged values leaves its element bad; the others still arrive,
// and the callback's answer, the last call made, is the operation's result.
TEST_F(IVarSymAccessJobsTest, AnElementOutsideTheMergedValuesStaysBad) {
  CComPtr<testhost::CRecordingReadVarCallback> callback = testhost::make<testhost::CRecordingReadVarCallback>();
  std::vector<CJAsyncSymRQEntry> jobs = {jobEntry(5, 1, 2, registered(callback))};
  CJEntry entry{};
  entry.rqCount = 1;
  entry.pRqEntries = jobs.data();
  lookupTable(entry.value, {{0, 0, 0}, {9, 0, 0}});
  Vector values(VT_VARIANT, 1);
  Vector qualities(VT_I2, 1);
  qualities.put(0, SHORT{192});
  IVarSymAccess access(online());
  DWORD ret = 0;
  VARIANT unused;
  VariantInit(&unused);
  EXPECT_EQ(access.extractCJobResponse(1, values.v, qualities.v, unused, entry, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(callback->calls().size(), 1u);
  EXPECT_EQ(callback->calls()[0].qualities, (std::vector<SHORT>{192, 0}));
  VariantClear(&entry.value);
}

TEST(IVarSymAccessCopyRange, CopiesWithinBothArraysOnly) {
  Vector source(VT_I4, 3);
  Vector target(VT_VARIANT, 2);
  VARIANT scalar;
  VariantInit(&scalar);
  scalar.vt = VT_I2;
  scalar.iVal = 4;
  VARIANT out;
  VariantInit(&out);
  struct Case {
    const char* name;
    VARIANT* to;
    LONG toIndex;
    const VARIANT* from;
    LONG fromIndex;
    LONG count;
    HRESULT expected;
  };
  const Case cases[] = {
      {"nothing to copy", &out, 0, &source.v, 9, 0, S_OK},
      {"a scalar is its own element 0", &out, 0, &scalar, 0, 1, S_OK},
      {"a scalar has no element 1", &out, 0, &scalar, 1, 1, DISP_E_BADINDEX},
      {"a range needs a target array", &out, 0, &source.v, 0, 2, DISP_E_BADVARTYPE},
      {"a range inside both", &target.v, 0, &source.v, 1, 2, S_OK},
      {"a range past the source's end", &target.v, 0, &source.v, 2, 2, DISP_E_BADINDEX},
      {"a range past the target's end", &target.v, 1, &source.v, 0, 2, DISP_E_BADINDEX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IVarSymAccess::VariantSafeArrayCopyRange(*c.to, c.toIndex, *c.from, c.fromIndex, 1, c.count),
              c.expected);
  }
  EXPECT_EQ(out.vt, VT_I2);
  VariantClear(&out);
}

TEST(IVarSymAccessQualityText, NamesTheKnownQualities) {
  EXPECT_EQ(std::string(IVarSymAccess::qualityText(28).chars()), "out of service");
  EXPECT_EQ(std::string(IVarSymAccess::qualityText(192).chars()), "good");
  EXPECT_EQ(std::string(IVarSymAccess::qualityText(5).chars()), "5");
}
