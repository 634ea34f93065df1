/*
 * Checks how a trace client binds to its library, which messages it writes, records silently or
 * drops, and what text it produces. Most tests set switches in fake::state(), build a TraceClient
 * over fake::g_loader, trace through it and then inspect what the doubles recorded. The switches
 * have to be set before the client is built, because binding depends on them. The last two tests
 * leave that pattern: one goes through the process's own client, the other only formats result
 * codes.
 */
#include "co/trace/trace.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "fake_trace_library.h"
#include "platform/hresult.h"

namespace {

// Constructed during static initialisation, before main starts the tests.
const fake::InstallAsProcessLoader g_install;

// traceV takes a va_list, so this variadic wrapper supplies one. The context is not const because
// the client writes the header into its text buffer.
void trace(const TraceClient& client, TraceCtx& ctx, const char* format, ...) {
  va_list args;
  va_start(args, format);
  client.traceV(ctx, format, args);
  va_end(args);
}

// The state is shared by the whole process, so records or switches left by one test would change
// the counts of the next without this reset.
class TraceClientTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::state().reset(); }
};

TEST_F(TraceClientTest, BindingNeedsLibraryAndSuccessfulInit) {
  struct Case {
    const char* name;
    bool library;
    const char* missing;
    int initResult;
    bool bound;
  };
  const std::array<Case, 4> cases{{
      {"all present", true, "", 1, true},
      {"library missing", false, "", 1, false},
      {"init missing", true, "traceapi_Init2", 1, false},
      {"init fails", true, "", 0, false},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once per test, not per row, so each row clears the records and switches of the
    // one before.
    fake::state().reset();
    fake::state().traceLibrary = c.library;
    fake::state().missing = {c.missing};
    fake::state().initResult = c.initResult;
    TraceClient client(1, 10, fake::g_loader);
    EXPECT_EQ(client.isBound(), c.bound);
    TraceCtx ctx("src/x.cpp", "X::f");
    ctx.setLevelAndLine(TRACE_ERROR, 12);
    // An unbound client must accept the call quietly and drop the message.
    EXPECT_NO_THROW(trace(client, ctx, "value %d", 5));
    EXPECT_EQ(fake::state().takeRecords().size(), c.bound ? 1u : 0u);
    EXPECT_TRUE(fake::state().silent.empty());
  }
}

TEST_F(TraceClientTest, ReleasedMessageCarriesHeaderAndArguments) {
  TraceClient client(1, 10, fake::g_loader);
  TraceCtx ctx("src/co/co_lock.cpp", "CCoCriticalSection::Lock");
  ctx.setLevelAndLine(TRACE_NOTE, 42);
  trace(client, ctx, "thread 0x%X continued", 0xABCu);
  auto records = fake::state().takeRecords();
  ASSERT_EQ(records.size(), 1u);
  char expected[512];
  std::snprintf(expected, sizeof expected, "CCoCriticalSection::Lock [src/co/co_lock.cpp (42), module: %s, thread: 0x%X]",
                client.moduleFileName(), static_cast<unsigned>(GetCurrentThreadId()));
  EXPECT_EQ(records[0].header, expected);
  EXPECT_EQ(records[0].message, "thread 0xABC continued");
  EXPECT_EQ(records[0].level, TRACE_NOTE);
  EXPECT_STRNE(client.moduleFileName(), "");
  // The module is named without its directory.
  EXPECT_EQ(std::strchr(client.moduleFileName(), '/'), nullptr);
}

TEST_F(TraceClientTest, HeaderIsCutAt511Characters) {
  TraceClient client(1, 10, fake::g_loader);
  std::string longName(700, 'f');
  TraceCtx ctx("a.cpp", longName.c_str());
  ctx.setLevelAndLine(TRACE_ERROR, 1);
  // Filling the buffer with x leaves no zero byte behind, so a length of 511 shows that the client
  // wrote the terminator itself.
  std::memset(ctx.text, 'x', sizeof ctx.text);
  trace(client, ctx, "m");
  EXPECT_EQ(std::strlen(ctx.text), 511u);
  // The function name comes first in the header, so its 700 characters use up the room and the
  // bracketed part is lost.
  EXPECT_EQ(fake::state().takeRecords().at(0).header, std::string(511, 'f'));
}

TEST_F(TraceClientTest, UnreleasedLevelGoesSilentWhenSwitchIsAnyNonzero) {
  // The value 2 shows that the switch is tested for nonzero, not for equality with 1.
  fake::state().settings["silent-trace"] = 2;
  fake::state().released = {4};
  TraceClient client(1, 10, fake::g_loader);
  ASSERT_TRUE(client.silentTrace());
  std::string path(150, 'p');
  std::string format(120, 'q');
  TraceCtx ctx(path.c_str(), "Some::function");
  ctx.setLevelAndLine(TRACE_NOTE, 77);
  trace(client, ctx, format.c_str());
  EXPECT_TRUE(fake::state().takeRecords().empty());
  ASSERT_EQ(fake::state().silent.size(), 1u);
  const TraceSilentRecord& r = fake::state().silent[0];
  EXPECT_EQ(r.level, TRACE_NOTE);
  EXPECT_EQ(r.line, 77);
  // Of 150 characters 99 are kept, followed by a terminator; the 120 characters of the format are
  // cut the same way.
  EXPECT_EQ(std::string(r.sourcePath), std::string(99, 'p'));
  EXPECT_STREQ(r.functionName, "Some::function");
  EXPECT_EQ(std::string(r.format), std::string(99, 'q'));
}

TEST_F(TraceClientTest, UnreleasedLevelWithoutSilentSwitchWritesNothing) {
  fake::state().released = {};
  TraceClient client(1, 10, fake::g_loader);
  TraceCtx ctx("a.cpp", "f");
  ctx.setLevelAndLine(TRACE_NOTE, 1);
  trace(client, ctx, "m");
  EXPECT_TRUE(fake::state().takeRecords().empty());
  EXPECT_TRUE(fake::state().silent.empty());
}

// The library still answers that the level is released, but without the entry point that writes
// messages the client must report it as not released.
TEST_F(TraceClientTest, MissingVTraceMsg2MeansNotReleased) {
  fake::state().missing = {"VTraceMsg2"};
  TraceClient client(1, 10, fake::g_loader);
  EXPECT_TRUE(client.isBound());
  EXPECT_FALSE(client.isTraceReleased(TRACE_ERROR));
}

// The first key joins the component in the upper 16 bits with the sub id in the lower: component 1
// and sub id 10 give 1000a, and sub id 23 gives 10017. The fallback has sub id 0, hence 10000. It
// is consulted only when the first key is absent, so a stored 0 under 1000a keeps tracing off
// although 10000 is 1.
TEST_F(TraceClientTest, DebugTraceKeyFallsBackFromComponentAndSubIdToComponent) {
  struct Case {
    const char* name;
    DWORD subId;
    std::map<std::string, DWORD> settings;
    bool debug;
  };
  const std::array<Case, 5> cases{{
      {"id1 missing, id2 on", 10, {{"debug-trace\\10000", 1}}, true},
      {"id1 off wins over id2", 10, {{"debug-trace\\1000a", 0}, {"debug-trace\\10000", 1}}, false},
      {"id1 any nonzero", 10, {{"debug-trace\\1000a", 5}}, true},
      {"ctor/dtor client id1", 23, {{"debug-trace\\10017", 1}}, true},
      {"none", 10, {}, false},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::state().reset();
    fake::state().settings = c.settings;
    TraceClient client(1, c.subId, fake::g_loader);
    EXPECT_EQ(client.debugTrace(), c.debug);
  }
}

TEST_F(TraceClientTest, SwitchesStayOffWithoutToolLibraryAndToolIsFreed) {
  fake::state().toolLibrary = false;
  fake::state().settings["silent-trace"] = 1;
  TraceClient client(1, 10, fake::g_loader);
  EXPECT_FALSE(client.silentTrace());
  // Clears the counters after the first client is built. That client lives until the test ends, so
  // its own release falls after the counts below are checked.
  fake::state().reset();
  fake::state().settings["silent-trace"] = 1;
  {
    TraceClient bound(1, 10, fake::g_loader);
    EXPECT_TRUE(bound.silentTrace());
    EXPECT_EQ(fake::state().frees, 1);  // the tool library, right after reading
  }
  EXPECT_EQ(fake::state().deinitCalls, 1);
  EXPECT_EQ(fake::state().frees, 2);  // and the trace library once at release
}

TEST_F(TraceClientTest, LastErrorTraceAddsSystemTextAsSecondMessage) {
  TraceClient client(1, 10, fake::g_loader);
  TraceCtx ctx("a.cpp", "f");
  ctx.setLevelAndLine(TRACE_ERROR, 3);
  // Variadic so that it can form the va_list that traceLastErrorV expects; the error code is
  // passed explicitly instead of being read from the thread.
  auto call = [&](const char* format, ...) {
    va_list args;
    va_start(args, format);
    client.traceLastErrorV(ctx, ERROR_FILE_NOT_FOUND, format, args);
    va_end(args);
  };
  call("Failed to call LoadLibrary %s", "x.dll");
  auto records = fake::state().takeRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "Failed to call LoadLibrary x.dll");
  // Taken from the platform at run time, so the test does not depend on the system's wording or
  // language.
  std::string text = PlatformSystemText(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(records[1].message, "GetLastError() returns \"" + text + "\"");
}

// Runs without the fixture, so switches may remain from an earlier test; it therefore checks only
// that null names and line -1 do not throw.
TEST(TraceMsgTest, NeverFailsWithTheProcessClient) {
  TraceCtx ctx(nullptr, nullptr);
  ctx.setLevelAndLine(TRACE_ERROR, -1);
  EXPECT_NO_THROW(traceMsg(ctx, "%s %d", "text", 1));
  EXPECT_NO_THROW(traceLastWin32Error(ctx, "after %s", "call"));
}

// For interface codes the number shown is the low 16 bits minus 0x200: 0x0205 gives 5. The code
// 0x01FF lies just below that range and is printed whole as unknown.
TEST(HResultTextTest, FormsOfTheFailedCallText) {
  struct Case {
    const char* name;
    HRESULT hr;
    std::string expected;
  };
  const std::array<Case, 4> cases{{
      {"zero", S_OK, "S_OK"},
      {"interface code from 0x200", static_cast<HRESULT>(0x80040205u), "IDispatch error #5"},
      {"interface code below 0x200", static_cast<HRESULT>(0x800401FFu), "Unknown error 0x800401FF"},
      {"system text", E_OUTOFMEMORY, PlatformSystemText(static_cast<DWORD>(E_OUTOFMEMORY))},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The string copies the text before the temporary HResultText is destroyed at the end of the
    // statement.
    EXPECT_EQ(std::string(HResultText(c.hr).c_str()), c.expected);
  }
}

}  // namespace
