// Drive read jobs of the drive back-end against the device double's drive service, and the
// distribution of a collection job's merged values to the callbacks of its single jobs.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "co/com/co_ifcookie.h"
#include "onl/IVarService/ivar_sym_access.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/read_var_callback.h"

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

class IVarSymAccessJobsTest : public ::testing::Test {
 protected:
  IVarSymAccessJobsTest() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    device = testhost::make<testhost::CHostDevice>();
  }
  ~IVarSymAccessJobsTest() override {
    for (DWORD cookie : cookies) co_ifcookie::revokeFromGlobal(cookie);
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
  CComPtr<testhost::CHostDevice> device;
  std::vector<DWORD> cookies;
};

}  // namespace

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
