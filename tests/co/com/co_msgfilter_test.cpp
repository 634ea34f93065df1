/*
 * Tests the message filter's answers to incoming, rejected and pending calls, its registration on
 * a single-threaded apartment, and the apartment set-up that installs it. The answer tests call
 * filter objects directly and run through tables of flags and call types; a previous filter with
 * recognisable answers shows when a decision was passed on. The later tests work on real
 * apartments and read the registered filter by taking it out and putting it back.
 */
#include "co/com/co_msgfilter.h"

#include <gtest/gtest.h>

#include <array>

#include "co/com/co_coinit.h"
#include "co/com/co_thread.h"
#include "com_test_util.h"
#include "platform/com_module.h"

namespace {

// A filter registered before ours, with fixed answers.
class CPreviousFilter : public CComObjectRootEx<CComSingleThreadModel>, public IMessageFilter {
 public:
  BEGIN_COM_MAP(CPreviousFilter)
    COM_INTERFACE_ENTRY(IMessageFilter)
  END_COM_MAP()
  STDMETHOD_(DWORD, HandleInComingCall)(DWORD, HTASK, DWORD, LPINTERFACEINFO) override { return 1; }
  // 1234 and the other fixed answers differ from what CCoMessageFilter gives by itself in these
  // tests, so a match shows that the call was passed on.
  STDMETHOD_(DWORD, RetryRejectedCall)(HTASK, DWORD, DWORD) override { return 1234; }
  STDMETHOD_(DWORD, MessagePending)(HTASK, DWORD, DWORD) override { return 2; }
};

template <class T>
CComPtr<IMessageFilter> make() {
  CComObjectNoLock<T>* p = nullptr;
  EXPECT_EQ(CComObjectNoLock<T>::CreateInstance(&p), S_OK);
  return CComPtr<IMessageFilter>(p);
}

CComPtr<IMessageFilter> filter(DWORD flags, bool withPrevious) {
  CComPtr<IMessageFilter> sp = make<CCoMessageFilter>();
  // The inner cast gets the raw pointer out of the CComPtr; the downcast is valid because make
  // created an object of this class.
  auto* f = static_cast<CCoMessageFilter*>(static_cast<IMessageFilter*>(sp));
  f->setFlags(flags);
  if (withPrevious) f->setPrevious(make<CPreviousFilter>());
  return sp;
}

// Flags decide only when a call arrives while another is pending: with 0x202
// CALLTYPE_TOPLEVEL_CALLPENDING gives SERVERCALL_RETRYLATER, but CALLTYPE_TOPLEVEL gives the
// previous filter's 1, or SERVERCALL_ISHANDLED when there is none.
TEST(MessageFilterTest, HandleInComingCall) {
  struct Case {
    const char* name;
    DWORD flags;
    bool previous;
    DWORD callType;
    DWORD expected;
  };
  const std::array<Case, 7> cases{{
      {"accept", CoMsgFlg_Handle_Accept, true, CALLTYPE_TOPLEVEL_CALLPENDING, SERVERCALL_ISHANDLED},
      {"retry later", 0x202, true, CALLTYPE_TOPLEVEL_CALLPENDING, SERVERCALL_RETRYLATER},
      {"pending, no flag: previous", 0, true, CALLTYPE_TOPLEVEL_CALLPENDING, 1},
      {"pending, no flag, no previous", 0, false, CALLTYPE_TOPLEVEL_CALLPENDING, SERVERCALL_ISHANDLED},
      {"top level: previous", 0x202, true, CALLTYPE_TOPLEVEL, 1},
      {"nested: previous", CoMsgFlg_Handle_Accept, true, CALLTYPE_NESTED, 1},
      {"top level without previous", 0x202, false, CALLTYPE_TOPLEVEL, SERVERCALL_ISHANDLED},
  }};
  INTERFACEINFO info{nullptr, IID_IUnknown, 3};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filter(c.flags, c.previous)->HandleInComingCall(c.callType, 0x10, 0x20, &info), c.expected);
  }
}

TEST(MessageFilterTest, ReentranceIsTracedAtLevel3) {
  fake::state().reset();
  INTERFACEINFO info{nullptr, IID_IUnknown, 3};
  filter(CoMsgFlg_Handle_Accept, false)->HandleInComingCall(CALLTYPE_TOPLEVEL_CALLPENDING, 0x10, 0x20, &info);
  EXPECT_TRUE(com_test::traced("CALLTYPE_TOPLEVEL_CALLPENDING(reentrance) this = 0x", TRACE_WARNING));
  EXPECT_TRUE(com_test::traced("caller = 0x10 tick = 0x20 obj = 0x0 if = {00000000-0000-0000-C000-000000000046} method = 3"));
}

// Flags count only for SERVERCALL_RETRYLATER. COM takes 0xFFFFFFFF, which is -1, as cancel and 100
// or more as a delay in milliseconds; so 0x202 retries after 100 ms, while a plain rejection
// without a previous filter cancels despite that flag.
TEST(MessageFilterTest, RetryRejectedCallAndMessagePending) {
  struct Case {
    const char* name;
    DWORD flags;
    bool previous;
    DWORD rejectType;
    DWORD expected;
  };
  const std::array<Case, 6> cases{{
      {"retry later, cancel", CoMsgFlg_Retry_Cancel, true, SERVERCALL_RETRYLATER, 0xFFFFFFFFu},
      {"retry later, after 100 ms", 0x202, true, SERVERCALL_RETRYLATER, 100},
      {"retry later, no flag: previous", 0, true, SERVERCALL_RETRYLATER, 1234},
      {"rejected: previous", 0x202, true, SERVERCALL_REJECTED, 1234},
      {"rejected, no previous: cancel", 0x202, false, SERVERCALL_REJECTED, 0xFFFFFFFFu},
      {"unknown type, no previous", 0, false, 7, 0xFFFFFFFFu},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filter(c.flags, c.previous)->RetryRejectedCall(0x10, 0x20, c.rejectType), c.expected);
  }
  EXPECT_EQ(filter(0x202, false)->MessagePending(0x10, 0x20, PENDINGTYPE_TOPLEVEL), PENDINGMSG_WAITNOPROCESS);
  EXPECT_EQ(filter(0x202, true)->MessagePending(0x10, 0x20, PENDINGTYPE_NESTED), 2u);
}

// The calling thread as a single-threaded apartment for one test.
class StaTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
  void TearDown() override { CoUninitialize(); }

  static CComPtr<IMessageFilter> currentFilter() {
    IMessageFilter* current = nullptr;
    CoRegisterMessageFilter(nullptr, &current);  // takes it out ...
    CComPtr<IMessageFilter> sp;
    // CoRegisterMessageFilter hands over a reference with the old filter, so Attach takes it
    // without adding one.
    sp.Attach(current);
    if (current) CoRegisterMessageFilter(current, nullptr);  // ... and puts it back
    return sp;
  }
};

TEST_F(StaTest, RegisterMessageFilterRefusesContradictingFlags) {
  fake::state().reset();
  // 0x3 sets two bits of the handle group and 0x300 two of the retry group, whereas 0x202 has one
  // of each and is accepted below.
  EXPECT_FALSE(registerMessageFilter(0x3));
  EXPECT_TRUE(com_test::traced("invalid flags for CoMsgFlg_Handle_..."));
  EXPECT_FALSE(registerMessageFilter(0x300));
  EXPECT_TRUE(com_test::traced("invalid flags for CoMsgFlg_Retry_..."));
  EXPECT_FALSE(currentFilter());
}

TEST_F(StaTest, RegisterMessageFilterKeepsThePreviousFilter) {
  CComPtr<IMessageFilter> previous = make<CPreviousFilter>();
  ASSERT_EQ(CoRegisterMessageFilter(previous, nullptr), S_OK);
  ASSERT_TRUE(registerMessageFilter(0x202));
  CComPtr<IMessageFilter> current = currentFilter();
  // The cast gives null for a foreign filter, so this also shows that ours took the place of
  // previous.
  auto* ours = dynamic_cast<CCoMessageFilter*>(static_cast<IMessageFilter*>(current));
  ASSERT_NE(ours, nullptr);
  EXPECT_EQ(ours->getFlags(), 0x202u);
  EXPECT_EQ(ours->getPrevious(), previous.p);
}

// Also false in a multi-threaded apartment, where COM refuses to register a message filter; the
// MTA case below relies on that. The final Release drops the reference received with the old
// filter, after registering it again has taken a new one.
bool currentFilterIsOurs() {
  IMessageFilter* current = nullptr;
  if (FAILED(CoRegisterMessageFilter(nullptr, &current)) || !current) return false;
  const bool ours = dynamic_cast<CCoMessageFilter*>(current) != nullptr;
  CoRegisterMessageFilter(current, nullptr);
  current->Release();
  return ours;
}

TEST(CoInitTest, FlagsChooseTheApartmentAndTheModuleLock) {
  struct Case {
    const char* name;
    DWORD flags;
    bool initialised;
    APTTYPE type;
  };
  const std::array<Case, 4> cases{{
      {"no COM", CO_THREAD_WORKER, false, APTTYPE_CURRENT},
      {"STA", CO_THREAD_STA, true, APTTYPE_STA},
      {"MTA", CO_THREAD_MTA, true, APTTYPE_MTA},
      {"STA wins", CO_THREAD_STA | CO_THREAD_MTA, true, APTTYPE_STA},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::state().reset();
    const LONG locks = _pAtlModule->GetLockCount();
    {
      // The inner scope destroys init before the last lock check, which must find the count back
      // at locks.
      CoInit init;
      init.initApartment(c.flags);
      EXPECT_EQ(init.isInitialized(), c.initialised);
      EXPECT_EQ(_pAtlModule->GetLockCount(), locks + (c.initialised ? 1 : 0));
      APTTYPE type = APTTYPE_CURRENT;
      APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
      if (c.initialised) {
        ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(static_cast<bool>(currentFilterIsOurs()), c.type == APTTYPE_STA);
      } else {
        EXPECT_TRUE(com_test::traced("no COM initialization", TRACE_WARNING));
      }
      // A second call on an initialised object is expected to warn; a further module lock that
      // destruction left behind would show in the count after the scope.
      init.initApartment(c.flags);
      if (c.initialised) {
        EXPECT_TRUE(com_test::traced("COM already initialized", TRACE_WARNING));
      }
    }
    EXPECT_EQ(_pAtlModule->GetLockCount(), locks);
  }
}

}  // namespace
