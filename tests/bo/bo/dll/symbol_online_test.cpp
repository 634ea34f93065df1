// The instance's symbol interfaces online, as a host calls them on the loaded component: the
// object is a sub-object of the device double, goes online through it and is downloaded; the
// host records the download in the project. A variable written by name online is what the
// device holds at the object's logical address from the project, and a change the device makes
// is what the next online read sees. A cyclic read job's client, registered in the global
// interface table under its client handle, sees each change the device reports until the job is
// cancelled.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "bub_address_record.h"
#include "counting_sym_init.h"
#include "hmi_address.h"
#include "hostif/config.h"
#include "hostif/high_prio.h"
#include "hostif/ident.h"
#include "hostif/instance.h"
#include "hostif/symbol.h"
#include "hostif/symbol_access.h"
#include "online_clients.h"
#include "online_symbol.h"
#include "platform/com_object.h"
#include "platform/com_runtime.h"
#include "platform/safearray.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "platform/variant.h"
#include "testhost/device.h"
#include "testhost/read_var_callback.h"
#include "test_support/variants.h"
#include "platform/taskmem.h"

namespace symbol_online {

using online_object::kObjectNumber;

using online_symbol::kDirty;
using online_symbol::kOnline;
using test_support::bitsOf;
constexpr DWORD kOffline = 0x2;  // value option: the stored values
constexpr DWORD kAllSymbols = 0xFFFFFFFF;
constexpr BYTE kNoAddressFill = 0xEE;
// LREAL variables of every controller version.
constexpr const char* kVariable = "setpoint";
constexpr const char* kOtherVariable = "gain";

using symbol_doubles::CCountingSymInit;

using SymbolOnline = online_symbol::OnlineSymbol<IMC_Symbol>;

TEST_P(SymbolOnline, AVariableWrittenByNameOnlineIsWhatTheDeviceHoldsAndReadsBack) {
  const testhost::DeviceVar var = deviceVar(kVariable);
  VARIANT stored;
  VariantInit(&stored);
  DWORD ret = kDirty;
  ASSERT_EQ(symbol->getActValByName(kVariable, kOffline, &stored, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  ASSERT_EQ(stored.vt, VT_R8);

  ret = kDirty;
  ASSERT_EQ(symbol->setActValByName(kVariable, kOnline, test_support::r8(0.75).v, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  EXPECT_EQ(device->variable(var), bitsOf(0.75));

  // The device's own change is what the next online read sees.
  device->setVariable(var, bitsOf(-2.5));
  VARIANT value;
  VariantInit(&value);
  ret = kDirty;
  ASSERT_EQ(symbol->getActValByName(kVariable, kOnline, &value, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  ASSERT_EQ(value.vt, VT_R8);
  EXPECT_EQ(value.dblVal, -2.5);

  // The stored value is not touched by either.
  ret = kDirty;
  ASSERT_EQ(symbol->getActValByName(kVariable, kOffline, &value, &ret), S_OK);
  EXPECT_EQ(value.dblVal, stored.dblVal);
}

// Every name the instance lists resolves back to a handle.
TEST_P(SymbolOnline, ListedNamesResolveBack) {
  DWORD count = 0, ret = kDirty;
  LPSTR* names = nullptr;
  ASSERT_EQ(symbol->getGlobalSymbNames(kAllSymbols, &count, &names, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  ASSERT_GT(count, 0u);
  for (DWORD i = 0; i < count; ++i) {
    SCOPED_TRACE(names[i]);
    LPCSTR name = names[i];
    DWORD handleCount = 0;
    VARIANT* handles = nullptr;
    ret = kDirty;
    EXPECT_EQ(symbol->getHdlByName(1, &name, &handleCount, &handles, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    for (DWORD h = 0; h < handleCount; ++h) VariantClear(&handles[h]);
    CoTaskMemFree(handles);
    CoTaskMemFree(names[i]);
  }
  CoTaskMemFree(names);
}

// With the object's address from the project, a system variable has an HMI address that names
// the object; its name gives the same address.
TEST_P(SymbolOnline, AVariableHasAnHmiAddressOfTheObject) {
  CComPtr<IMC_HMISymbol> hmi = CComQIPtr<IMC_HMISymbol>(ident);
  ASSERT_NE(hmi, nullptr);
  ESBubAddr address;
  std::memset(&address, 0xAB, sizeof(address));
  DWORD words = kDirty, ret = kDirty;
  DWORD* wordList = nullptr;
  ASSERT_EQ(hmi->getAddrByName(kVariable, 0, 0, &address, &words, &wordList, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  CoTaskMemFree(wordList);
  bool filled = true;
  for (BYTE b : address.bytes) filled = filled && b == kNoAddressFill;
  EXPECT_FALSE(filled);
}

// A high-priority accessor's set-up hands the variable to the accessor.
TEST_P(SymbolOnline, AHighPrioritySetUpHandsTheVariableToTheAccessor) {
  CComPtr<IMC_HighPrioProvider> prio = CComQIPtr<IMC_HighPrioProvider>(ident);
  ASSERT_NE(prio, nullptr);
  CComObject<CCountingSymInit>* init = nullptr;
  ASSERT_EQ(CComObject<CCountingSymInit>::CreateInstance(&init), S_OK);
  CComPtr<IUnknown> accessor(init->GetUnknown());
  DWORD ret = kDirty;
  EXPECT_EQ(prio->initHighPrioSymAcc(kVariable, accessor, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(init->calls, 1);
}

using online_clients::kPeriod;
using online_clients::kWaitMs;
using online_clients::RegisteredClient;
using online_clients::seesValue;
constexpr DWORD kBadParameter = 0xBE04000C;

// A cyclic read by name reports every cycle's value to the client on a callback thread, also
// after the host revoked the client handle; a change the device makes is the next value it
// sees; after the cancel the device runs no job for it.
TEST_P(SymbolOnline, ACyclicReadByNameReportsTheDevicesChangesUntilCancelled) {
  const testhost::DeviceVar var = deviceVar(kVariable);
  RegisteredClient client;
  LPCSTR name = kVariable;
  DWORD job = 0, ret = kDirty;
  ASSERT_EQ(symbol->readAsynchByName(1, &name, kOnline, kPeriod, client.handle, &job, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  EXPECT_NE(job, 0u);
  const auto collectionJobs = device->cjServerJobs();
  ASSERT_EQ(collectionJobs.size(), 1u);
  EXPECT_EQ(collectionJobs.begin()->second.members, std::set<DWORD>{job});
  // The job holds the client itself: the host may revoke the handle once the job runs.
  client.revoke();

  device->setVariable(var, bitsOf(1.25));
  device->runCycle();
  ASSERT_TRUE(seesValue(*client.reader, 1.25));
  device->setVariable(var, bitsOf(-7.5));
  device->runCycle();
  ASSERT_TRUE(seesValue(*client.reader, -7.5));
  const testhost::ReadVarCall last = client.reader->calls().back();
  EXPECT_EQ(last.types, std::vector<VARTYPE>{VT_R8});
  EXPECT_EQ(last.qualities, std::vector<SHORT>{192});
  EXPECT_NE(last.thread, GetCurrentThreadId());
  EXPECT_EQ(last.handle, job);

  ret = kDirty;
  ASSERT_EQ(symbol->cancelAsynchService(job, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_TRUE(device->cjServerJobs().empty());
  EXPECT_TRUE(device->collectionJobs().empty());
  EXPECT_EQ(device->runCycle(), 0u);
  // A job cancelled is no longer known.
  ret = kDirty;
  EXPECT_EQ(symbol->cancelAsynchService(job, &ret), S_OK);
  EXPECT_EQ(ret, testhost::CHostDevice::kNoSuchJob);
}

// A read by handle of period 0 reports the device's value once.
TEST_P(SymbolOnline, AOneTimeReadByHandleReportsTheValueOnce) {
  device->setVariable(deviceVar(kVariable), bitsOf(4.5));
  RegisteredClient client;
  LPCSTR name = kVariable;
  DWORD count = 0, ret = kDirty;
  VARIANT* handles = nullptr;
  ASSERT_EQ(symbol->getHdlByName(1, &name, &count, &handles, &ret), S_OK);
  ASSERT_EQ(count, 1u);
  DWORD job = 0;
  ret = kDirty;
  EXPECT_EQ(symbol->readAsynchByHdl(1, handles, kOnline, 0, client.handle, &job, &ret), S_OK);
  VariantClear(&handles[0]);
  CoTaskMemFree(handles);
  ASSERT_EQ(ret, 0u);
  // The read's thread reaches the device, an object of this apartment, through it.
  ASSERT_TRUE(client.reader->waitForCallsDispatching(1, kWaitMs));
  EXPECT_EQ(client.reader->calls()[0].numbers, std::vector<double>{4.5});
  EXPECT_TRUE(device->cyclicJobs().empty());
}

// A client handle the table does not hold (none, never registered, revoked) is refused with
// the parameter error before anything reaches the device, by every read that takes a client.
TEST_P(SymbolOnline, AReadWithAClientHandleTheTableDoesNotHoldIsRefused) {
  RegisteredClient revoked;
  const DWORD stale = revoked.handle;
  revoked.revoke();
  CComPtr<IMC_HMISymbol> hmi = CComQIPtr<IMC_HMISymbol>(ident);
  ASSERT_NE(hmi, nullptr);
  ESBubAddr address;
  DWORD words = 0;
  DWORD* wordList = nullptr;
  DWORD ret = kDirty;
  ASSERT_EQ(hmi->getAddrByName(kVariable, 0, 0, &address, &words, &wordList, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  LPCSTR name = kVariable;
  struct Read {
    const char* method;
    std::function<HRESULT(DWORD, DWORD*, DWORD*)> call;  // client handle, job, result
  };
  const Read reads[] = {
      {"readAsynchByName",
       [&](DWORD client, DWORD* job, DWORD* r) {
         return symbol->readAsynchByName(1, &name, kOnline, kPeriod, client, job, r);
       }},
      {"getActValByAddrAsync",
       [&](DWORD client, DWORD* job, DWORD* r) {
         return hmi->getActValByAddrAsync(&address, words, wordList, kPeriod, 0, client, job, r);
       }},
  };
  for (const Read& read : reads) {
    for (DWORD handle : {DWORD{0}, DWORD{0x7FFFFFF0}, stale}) {
      SCOPED_TRACE(testing::Message() << read.method << " " << handle);
      DWORD job = kDirty;
      ret = kDirty;
      EXPECT_EQ(read.call(handle, &job, &ret), S_OK);
      EXPECT_EQ(ret, kBadParameter);
      EXPECT_EQ(job, 0u);
    }
  }
  CoTaskMemFree(wordList);
  EXPECT_TRUE(device->cyclicJobs().empty());
  EXPECT_TRUE(device->collectionJobs().empty());
}

// A count that its list does not back is refused before anything is read, reserved, written or
// started: a missing list (E_POINTER, as every method of the interfaces answers), also with the
// largest count, and fewer values than names (in the result, as the asynchronous write answers
// it). Each refused call has a control row: the same call with a list that backs the count.
TEST_P(SymbolOnline, ACountItsListDoesNotBackIsRefusedBeforeAnythingIsDone) {
  constexpr DWORD kLargest = 0xFFFFFFFF;
  constexpr DWORD kConfigOffline = 0x2;
  constexpr DWORD kFewerValues = 12;  // the symbol access's answer to an array argument that does not fit
  const testhost::DeviceVar var = deviceVar(kVariable);
  const testhost::DeviceVar other = deviceVar(kOtherVariable);
  device->setVariable(var, bitsOf(0.5));
  device->setVariable(other, bitsOf(0.5));
  CComPtr<IMC_Config> config = CComQIPtr<IMC_Config>(ident);
  CComPtr<IMC_PhysDimUnits> units = CComQIPtr<IMC_PhysDimUnits>(ident);
  CComPtr<IMC_InternalSymbol> internal = CComQIPtr<IMC_InternalSymbol>(ident);
  ASSERT_NE(config, nullptr);
  ASSERT_NE(units, nullptr);
  ASSERT_NE(internal, nullptr);
  RegisteredClient client;
  LPCSTR names[] = {kVariable, kOtherVariable};
  DWORD count = 0;
  VARIANT* handles = nullptr;
  DWORD ret = kDirty;
  ASSERT_EQ(symbol->getHdlByName(2, names, &count, &handles, &ret), S_OK);
  ASSERT_EQ(count, 2u);
  OwnedVariant one = test_support::variantArray({test_support::r8(9.25)});
  OwnedVariant two = test_support::variantArray({test_support::r8(9.25), test_support::r8(9.25)});
  LONG unitIndex = 0;
  // Outputs a call may fill, released after each row.
  VARIANT values;
  VariantInit(&values);
  VARIANT* outHandles = nullptr;
  BSTR* texts = nullptr;
  ESVarAddress* addresses = nullptr;
  DWORD outCount = 0;
  DWORD job = 0;
  struct Row {
    const char* name;
    std::function<HRESULT(DWORD*)> call;
    HRESULT hr;
    DWORD ret;  // looked at for S_OK only
  };
  const Row rows[] = {
      {"readCfgAsynchByName, 2 and no names",
       [&](DWORD* r) { return config->readCfgAsynchByName(2, nullptr, kConfigOffline, kPeriod, nullptr, &job, r); },
       E_POINTER, 0},
      {"getHdlByName, the largest count and no names",
       [&](DWORD* r) { return symbol->getHdlByName(kLargest, nullptr, &outCount, &outHandles, r); }, E_POINTER, 0},
      {"getHdlByName, control", [&](DWORD* r) { return symbol->getHdlByName(2, names, &outCount, &outHandles, r); },
       S_OK, 0},
      {"getActValByNameList, the largest count and no names",
       [&](DWORD* r) { return symbol->getActValByNameList(kLargest, nullptr, kOffline, &values, r); }, E_POINTER, 0},
      {"getActValByNameList, control",
       [&](DWORD* r) { return symbol->getActValByNameList(2, names, kOffline, &values, r); }, S_OK, 0},
      {"getActValByHdlList, the largest count and no handles",
       [&](DWORD* r) { return symbol->getActValByHdlList(kLargest, nullptr, kOffline, &values, r); }, E_POINTER, 0},
      {"getActValByHdlList, control",
       [&](DWORD* r) { return symbol->getActValByHdlList(2, handles, kOffline, &values, r); }, S_OK, 0},
      {"readAsynchByName, the largest count and no names",
       [&](DWORD* r) { return symbol->readAsynchByName(kLargest, nullptr, kOnline, kPeriod, client.handle, &job, r); },
       E_POINTER, 0},
      {"readAsynchByHdl, 2 and no handles",
       [&](DWORD* r) { return symbol->readAsynchByHdl(2, nullptr, kOffline, kPeriod, client.handle, &job, r); },
       E_POINTER, 0},
      {"getUnitStrings, the largest count and no indices",
       [&](DWORD* r) { return units->getUnitStrings(kLargest, nullptr, &outCount, &texts, r); }, E_POINTER, 0},
      {"getUnitStrings, control", [&](DWORD* r) { return units->getUnitStrings(1, &unitIndex, &outCount, &texts, r); },
       S_OK, 0},
      {"setCfgActValByNameList, 2 and no names",
       [&](DWORD* r) { return config->setCfgActValByNameList(2, nullptr, kConfigOffline, two.v, r); }, E_POINTER, 0},
      {"setActValByNameList offline, fewer values than names",
       [&](DWORD* r) { return symbol->setActValByNameList(2, names, kOffline, one.v, r); }, S_OK, kFewerValues},
      {"setActValByNameList online, fewer values than names",
       [&](DWORD* r) { return symbol->setActValByNameList(2, names, kOnline, one.v, r); }, S_OK, kFewerValues},
      {"writeAsynchByName, fewer values than names",
       [&](DWORD* r) { return symbol->writeAsynchByName(2, names, kOnline, one.v, 0x55, &job, r); }, S_OK,
       kFewerValues},
      {"getVarAddressesInScope, 2 and no names",
       [&](DWORD* r) { return internal->getVarAddressesInScope("", 2, nullptr, &outCount, &addresses, r); },
       E_POINTER, 0},
      {"getVarAddressesInScope, control",
       [&](DWORD* r) { return internal->getVarAddressesInScope("", 2, names, &outCount, &addresses, r); }, S_OK, 0},
      {"getPOEOnlValByHdlList, 2 and no handles",
       [&](DWORD* r) { return internal->getPOEOnlValByHdlList(0, 0, 2, nullptr, &values, r); }, E_POINTER, 0},
      {"getCfgActValByNameList, no names for a count of 0",
       [&](DWORD* r) { return config->getCfgActValByNameList(0, nullptr, kConfigOffline, &values, r); }, S_OK, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VARIANT stored;
    VariantInit(&stored);
    ret = kDirty;
    ASSERT_EQ(symbol->getActValByName(kVariable, kOffline, &stored, &ret), S_OK);
    ret = kDirty;
    outCount = kDirty;
    EXPECT_EQ(row.call(&ret), row.hr);
    if (row.hr == S_OK) { EXPECT_EQ(ret, row.ret); }
    if (row.hr != S_OK) {
      EXPECT_EQ(addresses, nullptr);
      EXPECT_EQ(outHandles, nullptr);
      EXPECT_EQ(texts, nullptr);
      EXPECT_NE(outCount, kLargest) << "no count the answer does not back";
    }
    // Nothing written: the device and the stored value are as they were, no job runs.
    EXPECT_EQ(device->variable(var), bitsOf(0.5));
    EXPECT_EQ(device->variable(other), bitsOf(0.5));
    VARIANT now;
    VariantInit(&now);
    DWORD nowRet = kDirty;
    ASSERT_EQ(symbol->getActValByName(kVariable, kOffline, &now, &nowRet), S_OK);
    EXPECT_EQ(now.dblVal, stored.dblVal);
    EXPECT_TRUE(device->cyclicJobs().empty());
    EXPECT_TRUE(device->collectionJobs().empty());
    VariantClear(&values);
    for (DWORD i = 0; outHandles != nullptr && i < outCount; ++i) VariantClear(&outHandles[i]);
    CoTaskMemFree(outHandles);
    outHandles = nullptr;
    for (DWORD i = 0; addresses != nullptr && i < outCount; ++i) CoTaskMemFree(addresses[i].scopeName);
    CoTaskMemFree(addresses);
    addresses = nullptr;
    for (DWORD i = 0; texts != nullptr && i < outCount; ++i) SysFreeString(texts[i]);
    CoTaskMemFree(texts);
    texts = nullptr;
  }
  for (DWORD i = 0; i < count; ++i) VariantClear(&handles[i]);
  CoTaskMemFree(handles);
}

// An asynchronous write by name is on the device when the call returns and names the
// runtime's job; the client value passes unchanged (the back-end reports the end with it).
TEST_P(SymbolOnline, AnAsynchronousWriteByNameReachesTheDeviceAsAJob) {
  const testhost::DeviceVar var = deviceVar(kVariable);
  OwnedVariant values = test_support::variantArray({test_support::r8(3.75)});
  ASSERT_NE(values.v.parray, nullptr);
  LPCSTR name = kVariable;
  DWORD job = kDirty, ret = kDirty;
  EXPECT_EQ(symbol->writeAsynchByName(1, &name, kOnline, values.v, 0x55, &job, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_NE(job, 0u);
  EXPECT_EQ(device->variable(var), bitsOf(3.75));
}

using online_symbol::HmiAddress;

class SymbolByAddressOnline : public SymbolOnline {
 protected:
  void SetUp() override {
    SymbolOnline::SetUp();
    if (HasFatalFailure()) return;
    hmi = CComQIPtr<IMC_HMISymbol>(ident);
    ASSERT_NE(hmi, nullptr);
    for (auto [name, at] : {std::pair{kVariable, &first}, {kOtherVariable, &second}}) {
      DWORD ret = kDirty;
      ASSERT_EQ(hmi->getAddrByName(name, 0, 0, &at->address, &at->words, &at->wordList, &ret), S_OK);
      ASSERT_EQ(ret, 0u) << name;
    }
  }
  void TearDown() override {
    hmi.Release();
    EXPECT_TRUE(threadsEnded());
    SymbolOnline::TearDown();
  }
  // Waits until the cancelled jobs' callback threads have ended, serving the calls they make
  // into this apartment meanwhile (their drive back-ends reach the device through it).
  static bool threadsEnded() {
    const ULONGLONG end = GetTickCount64() + kWaitMs;
    while (!PlatformWaitForThreads(kPumpMs)) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      if (GetTickCount64() >= end) return false;
    }
    return true;
  }
  static constexpr DWORD kPumpMs = 10;
  void setDrive(const HmiAddress& at, double value) {
    device->setDriveValue(at.drive(), test_support::r8(value).v);
  }
  // A cyclic read of one address for the client; the job, or 0 when it was refused.
  DWORD readCyclic(HmiAddress& at, const RegisteredClient& client) {
    DWORD job = 0, ret = kDirty;
    EXPECT_EQ(hmi->getActValByAddrAsync(&at.address, at.words, at.wordList, kPeriod, 0, client.handle, &job, &ret),
              S_OK);
    EXPECT_EQ(ret, 0u);
    return ret == 0 ? job : 0;
  }
  void cancel(DWORD job) {
    DWORD ret = kDirty;
    EXPECT_EQ(symbol->cancelAsynchService(job, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
  }

  CComPtr<IMC_HMISymbol> hmi;
  HmiAddress first;
  HmiAddress second;
};

// A cyclic read by HMI address is a job the drive runs over the address, started with the
// job's sink: each drive cycle's value reaches the client on its callback thread, also after
// the host revoked the client handle; after the cancel the drive runs no job and nothing more
// arrives.
TEST_P(SymbolByAddressOnline, ACyclicReadByAddressReportsTheDrivesChangesUntilCancelled) {
  RegisteredClient client;
  const DWORD job = readCyclic(first, client);
  ASSERT_NE(job, 0u);
  const auto jobs = device->driveJobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs.begin()->first, job);
  EXPECT_TRUE(jobs.begin()->second.started);
  EXPECT_EQ(jobs.begin()->second.addresses, std::vector<testhost::DriveAddress>{first.drive()});
  client.revoke();

  for (double value : {1.25, -7.5}) {
    setDrive(first, value);
    ASSERT_EQ(device->runDriveCycle(), 1u);
    ASSERT_TRUE(seesValue(*client.reader, value)) << value;
  }
  const testhost::ReadVarCall last = client.reader->calls().back();
  EXPECT_EQ(last.qualities, std::vector<SHORT>{192});
  EXPECT_NE(last.thread, GetCurrentThreadId());
  EXPECT_EQ(last.handle, job);

  cancel(job);
  EXPECT_TRUE(device->driveJobs().empty());
  EXPECT_TRUE(device->cjDriveJobs().empty());
  const size_t reports = client.reader->calls().size();
  EXPECT_EQ(device->runDriveCycle(), 0u);
  EXPECT_EQ(client.reader->calls().size(), reports);
}

// A list read by HMI address is one drive job over both addresses; each report carries both
// values in the list's order.
TEST_P(SymbolByAddressOnline, AListReadByAddressReportsEveryAddressesValue) {
  ESBubAddress records[2]{};
  for (auto [record, at] : {std::pair{&records[0], &first}, {&records[1], &second}}) {
    std::memcpy(record->address, at->address.bytes, sizeof record->address);
    record->wordCount = at->words;
    record->words = at->wordList;
  }
  RegisteredClient client;
  DWORD job = 0, ret = kDirty;
  ASSERT_EQ(hmi->getActValByAddrListAsync(2, records, kPeriod, 0, client.handle, &job, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  const auto jobs = device->driveJobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs.begin()->second.addresses, (std::vector<testhost::DriveAddress>{first.drive(), second.drive()}));

  setDrive(first, 2.5);
  setDrive(second, 0.125);
  ASSERT_EQ(device->runDriveCycle(), 1u);
  ASSERT_TRUE(client.reader->waitForCalls(1, kWaitMs));
  const testhost::ReadVarCall call = client.reader->calls().front();
  EXPECT_EQ(call.numbers, (std::vector<double>{2.5, 0.125}));
  EXPECT_EQ(call.handle, job);

  cancel(job);
  EXPECT_TRUE(device->driveJobs().empty());
}

// Two clients' reads of one period share a drive collection job: each client gets its own
// address's value on its own callback thread; after one cancel the other goes on alone, after
// both the drive runs nothing.
TEST_P(SymbolByAddressOnline, TwoClientsReadsShareADriveCollectionJob) {
  RegisteredClient one, two;
  const DWORD jobOne = readCyclic(first, one);
  const DWORD jobTwo = readCyclic(second, two);
  ASSERT_NE(jobOne, 0u);
  ASSERT_NE(jobTwo, 0u);
  const auto cjs = device->cjDriveCJobs();
  ASSERT_EQ(cjs.size(), 1u);
  EXPECT_EQ(cjs.begin()->second.members, (std::set<DWORD>{jobOne, jobTwo}));

  setDrive(first, 11.0);
  setDrive(second, 22.0);
  ASSERT_EQ(device->runDriveCycle(), 1u);
  ASSERT_TRUE(seesValue(*one.reader, 11.0));
  ASSERT_TRUE(seesValue(*two.reader, 22.0));
  EXPECT_EQ(one.reader->calls().back().handle, jobOne);
  EXPECT_EQ(two.reader->calls().back().handle, jobTwo);
  EXPECT_NE(one.reader->calls().back().thread, two.reader->calls().back().thread);

  cancel(jobOne);
  setDrive(second, 33.0);
  ASSERT_EQ(device->runDriveCycle(), 1u);
  ASSERT_TRUE(seesValue(*two.reader, 33.0));

  cancel(jobTwo);
  EXPECT_TRUE(device->driveJobs().empty());
  EXPECT_TRUE(device->cjDriveCJobs().empty());
  EXPECT_EQ(device->runDriveCycle(), 0u);
}

using SymbolExtOnline = online_symbol::OnlineSymbol<IMC_SymbolExt>;

using online_clients::bringOnline;
using online_clients::callsUntilEnd;
using online_clients::Offline;
using online_clients::takeOffline;

// An engineer takes the object offline while a watch (a cyclic read through IMC_SymbolExt) is
// open, then closes the watch. Going offline (either way) ends the read as a shut-down does: its client hears
// the end once and nothing more at later cycles, the device and the server keep nothing of it,
// and the later cancel finds no job. Control: left online, the read delivers until its cancel
// removes it from the device.
TEST_P(SymbolExtOnline, GoingOfflineEndsAnOpenReadOnceAndLeavesNothingOnTheDevice) {
  struct Case {
    const char* name;
    bool offline;
    Offline how;
  };
  const Case cases[] = {{"left online, cancelled (control)", false, Offline::Switch},
                        {"switched offline, then cancelled", true, Offline::Switch},
                        {"the device's binding dropped, then cancelled", true, Offline::Unbind}};
  const testhost::DeviceVar var = deviceVar(kVariable);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool offline = c.offline;
    RegisteredClient client;
    LPCSTR name = kVariable;
    DWORD job = 0, ret = kDirty;
    ASSERT_EQ(symbol->readAsynchByName(1, &name, kOnline, kPeriod, client.handle, &job, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    device->setVariable(var, bitsOf(1.25));
    device->runCycle();
    ASSERT_TRUE(seesValue(*client.reader, 1.25));
    if (offline) {
      ASSERT_EQ(takeOffline(*ident, c.how), 0u);
      const std::vector<testhost::ReadVarCall> untilEnd = callsUntilEnd(*client.reader, job);
      ASSERT_FALSE(untilEnd.empty()) << "no end notice after going offline";
      size_t ends = 0;
      for (const testhost::ReadVarCall& call : untilEnd) ends += call.qualitiesType == VT_I2 ? 1 : 0;
      EXPECT_EQ(ends, 1u);
      device->setVariable(var, bitsOf(-7.5));
      EXPECT_EQ(device->runCycle(), 0u) << "the device still runs the read";
      EXPECT_EQ(device->runCycle(), 0u);
      EXPECT_EQ(client.reader->calls().size(), untilEnd.size()) << "the client heard more after the end";
    } else {
      device->setVariable(var, bitsOf(-7.5));
      device->runCycle();
      ASSERT_TRUE(seesValue(*client.reader, -7.5));
    }
    ret = kDirty;
    ASSERT_EQ(symbol->cancelAsynchService(job, &ret), S_OK);
    EXPECT_EQ(ret, offline ? testhost::CHostDevice::kNoSuchJob : 0u);
    EXPECT_TRUE(device->cjServerJobs().empty());
    EXPECT_TRUE(device->collectionJobs().empty());
    EXPECT_TRUE(device->cyclicJobs().empty());
    EXPECT_EQ(device->runCycle(), 0u);
    if (offline) { ASSERT_EQ(bringOnline(*ident), 0u); }
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, SymbolByAddressOnline, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

INSTANTIATE_TEST_SUITE_P(Versions, SymbolExtOnline, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

INSTANTIATE_TEST_SUITE_P(Versions, SymbolOnline, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

}  // namespace symbol_online
