// Watches of stored values (cyclic reads of option 2, served by the instance's system-variable
// server) on the loaded component, beside reads at the device: a host writes the stored value
// through IMC_Symbol and takes the instance offline and online while both run, as an engineer
// watches a variable in the editor while the device goes away. Each client is registered
// under its client handle and hears its values on the job's callback thread.
#include <gtest/gtest.h>

#include <vector>

#include "hostif/symbol.h"
#include "hostif/symbol_access.h"
#include "online_clients.h"
#include "online_symbol.h"
#include "testhost/device.h"
#include "testhost/read_var_callback.h"
#include "test_support/variants.h"

namespace symbol_watch {

using online_clients::bringOnline;
using online_clients::callsUntilEnd;
using online_clients::kPeriod;
using online_clients::kWaitMs;
using online_clients::Offline;
using online_clients::RegisteredClient;
using online_clients::seesValue;
using online_clients::takeOffline;
using online_symbol::kDirty;
using online_symbol::kOnline;
using test_support::bitsOf;

constexpr DWORD kStored = 0x2;  // value option: the stored values
constexpr const char* kVariable = "setpoint";  // LREAL in every controller version

using SymbolWatch = online_symbol::OnlineSymbol<IMC_Symbol>;
using testhost::isEndNotice;

size_t endNotices(const std::vector<testhost::ReadVarCall>& calls) {
  size_t ends = 0;
  for (const testhost::ReadVarCall& call : calls) ends += isEndNotice(call) ? 1 : 0;
  return ends;
}

// A cyclic read of the variable with option; its job (0 when refused).
DWORD watch(IMC_Symbol& symbol, DWORD option, const RegisteredClient& client) {
  LPCSTR name = kVariable;
  DWORD job = 0, ret = kDirty;
  EXPECT_EQ(symbol.readAsynchByName(1, &name, option, kPeriod, client.handle, &job, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  return ret == 0 ? job : 0;
}

void writeStored(IMC_Symbol& symbol, double value) {
  DWORD ret = kDirty;
  ASSERT_EQ(symbol.setActValByName(kVariable, kStored, test_support::r8(value).v, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  VARIANT back;
  VariantInit(&back);
  ret = kDirty;
  ASSERT_EQ(symbol.getActValByName(kVariable, kStored, &back, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  ASSERT_EQ(back.vt, VT_R8);
  EXPECT_EQ(back.dblVal, value) << "the write is what a read gives back";
}

// A watch of a stored value hears its value at its start and then every value written to it,
// whether the instance is online or offline; after its cancel it hears nothing more.
TEST_P(SymbolWatch, AWatchOfAStoredValueReportsEveryWriteToIt) {
  struct Case {
    const char* name;
    bool offline;
  };
  const Case cases[] = {{"online", false}, {"offline", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.offline) { ASSERT_EQ(takeOffline(*ident, Offline::Switch), 0u); }
    ASSERT_NO_FATAL_FAILURE(writeStored(*symbol, 0.5));
    RegisteredClient client;
    const DWORD job = watch(*symbol, kStored, client);
    ASSERT_NE(job, 0u);
    // Control: the watch's start tells the value it finds.
    ASSERT_TRUE(seesValue(*client.reader, 0.5));
    for (double value : {3.5, -1.25}) {
      ASSERT_NO_FATAL_FAILURE(writeStored(*symbol, value));
      EXPECT_TRUE(seesValue(*client.reader, value)) << "the watch missed the write of " << value;
    }
    EXPECT_EQ(client.reader->calls().back().handle, job);
    EXPECT_EQ(endNotices(client.reader->calls()), 0u);
    DWORD ret = kDirty;
    ASSERT_EQ(symbol->cancelAsynchService(job, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    // Nothing of the cancelled watch is left to tell: its cancel's second try finds no job.
    ret = kDirty;
    ASSERT_EQ(symbol->cancelAsynchService(job, &ret), S_OK);
    EXPECT_EQ(ret, testhost::CHostDevice::kNoSuchJob);
    if (c.offline) { ASSERT_EQ(bringOnline(*ident), 0u); }
  }
}

// Going offline (either way) ends the instance's read at the device: its client hears the end
// once, the device runs nothing more. The watch of the stored value goes on: it hears the
// writes made offline, no end notice, and its later cancel succeeds. Control: left online,
// both go on.
TEST_P(SymbolWatch, GoingOfflineEndsTheDeviceReadButNotTheWatchOfAStoredValue) {
  struct Case {
    const char* name;
    bool offline;
    Offline how;
  };
  const Case cases[] = {{"left online (control)", false, Offline::Switch},
                        {"switched offline", true, Offline::Switch},
                        {"the device's binding dropped", true, Offline::Unbind}};
  const testhost::DeviceVar var = deviceVar(kVariable);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(writeStored(*symbol, 0.5));
    RegisteredClient reader, watcher;
    const DWORD read = watch(*symbol, kOnline, reader);
    const DWORD stored = watch(*symbol, kStored, watcher);
    ASSERT_NE(read, 0u);
    ASSERT_NE(stored, 0u);
    device->setVariable(var, bitsOf(1.25));
    device->runCycle();
    ASSERT_TRUE(seesValue(*reader.reader, 1.25));
    ASSERT_TRUE(seesValue(*watcher.reader, 0.5));

    if (c.offline) {
      ASSERT_EQ(takeOffline(*ident, c.how), 0u);
      const std::vector<testhost::ReadVarCall> untilEnd = callsUntilEnd(*reader.reader, read);
      ASSERT_FALSE(untilEnd.empty()) << "the device read heard no end";
      EXPECT_EQ(endNotices(untilEnd), 1u);
      EXPECT_EQ(device->runCycle(), 0u) << "the device still runs the read";
    } else {
      device->setVariable(var, bitsOf(-7.5));
      device->runCycle();
      EXPECT_TRUE(seesValue(*reader.reader, -7.5));
    }
    ASSERT_NO_FATAL_FAILURE(writeStored(*symbol, 2.75));
    EXPECT_TRUE(seesValue(*watcher.reader, 2.75)) << "the watch stopped";
    EXPECT_EQ(endNotices(watcher.reader->calls()), 0u) << "the watch was told an end";

    EXPECT_EQ(endNotices(reader.reader->calls()), c.offline ? 1u : 0u);

    DWORD ret = kDirty;
    ASSERT_EQ(symbol->cancelAsynchService(stored, &ret), S_OK);
    EXPECT_EQ(ret, 0u) << "the watch's cancel found no job";
    ret = kDirty;
    ASSERT_EQ(symbol->cancelAsynchService(read, &ret), S_OK);
    EXPECT_EQ(ret, c.offline ? testhost::CHostDevice::kNoSuchJob : 0u);
    EXPECT_TRUE(device->cjServerJobs().empty());
    EXPECT_TRUE(device->cyclicJobs().empty());
    if (c.offline) { ASSERT_EQ(bringOnline(*ident), 0u); }
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, SymbolWatch, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

}  // namespace symbol_watch
