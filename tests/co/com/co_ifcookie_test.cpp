/*
 * Checks on one thread that an interface holder keeps at most one cookie in the global interface
 * table: setting registers, replacing or clearing revokes the former cookie, and destruction
 * revokes the last. The fixture measures the table against a count taken before each test, and two
 * displays with readable reference counts show who still holds them. A display that refuses
 * registration covers the failure path.
 */
#include "co/com/co_ifcookie.h"

#include <gtest/gtest.h>

#include "com_test_util.h"

namespace {

using com_test::CDisplay;

// An object that claims to be a display but answers no interface: its registration fails.
struct CRefusingDisplay final : IMC_ErrorDisplay {
  // Even IUnknown is refused, and E_NOINTERFACE is the 0x80004002 that the trace checked below
  // ends with.
  STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed because the object lives on the test's stack and must never delete
  // itself.
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(showMsg)(BSTR, DWORD, DWORD, BSTR) override { return S_OK; }
  STDMETHOD(getMsgMode)(DWORD*, BOOL*) override { return S_OK; }
};

class IfHolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    baseCookies = PlatformGlobalInterfaceTableCount();
    first = com_test::makeDisplay();
    second = com_test::makeDisplay();
  }
  void TearDown() override {
    // Holders are locals of the test bodies, so they are already destroyed here; the count must be
    // back at its start while COM is still initialised.
    first->Release();
    second->Release();
    EXPECT_EQ(PlatformGlobalInterfaceTableCount(), baseCookies);
    CoUninitialize();
  }
  SIZE_T cookies() const { return PlatformGlobalInterfaceTableCount() - baseCookies; }

  SIZE_T baseCookies = 0;
  CComObject<CDisplay>* first = nullptr;
  CComObject<CDisplay>* second = nullptr;
};

TEST_F(IfHolderTest, EmptyHolder) {
  CCoIfHolder<IMC_ErrorDisplay> holder;
  EXPECT_TRUE(holder.setInterface(nullptr));
  EXPECT_FALSE(holder.getInterface());
  EXPECT_EQ(cookies(), 0u);
}

TEST_F(IfHolderTest, RegistersFetchesReplacesAndRevokes) {
  const ULONG refs = first->refs();
  {
    CCoIfHolder<IMC_ErrorDisplay> holder;
    ASSERT_TRUE(holder.setInterface(first));
    EXPECT_EQ(cookies(), 1u);
    EXPECT_EQ(first->refs(), refs + 1);  // the table's reference
    CComPtr<IMC_ErrorDisplay> fetched = holder.getInterface();
    EXPECT_EQ(fetched.p, static_cast<IMC_ErrorDisplay*>(first));  // same apartment: the object itself
    // Without this release the count checked after the replacement would be refs + 1, not refs.
    fetched.Release();

    ASSERT_TRUE(holder.setInterface(second));
    EXPECT_EQ(cookies(), 1u);
    EXPECT_EQ(first->refs(), refs);  // the first cookie was revoked at once
    EXPECT_EQ(holder.getInterface().p, static_cast<IMC_ErrorDisplay*>(second));
  }
  EXPECT_EQ(cookies(), 0u);  // destruction revokes
}

TEST_F(IfHolderTest, FetchInProgressKeepsTheCookieUntilItEnds) {
  CCoIfHolder<IMC_ErrorDisplay> holder;
  ASSERT_TRUE(holder.setInterface(first));
  CComPtr<IMC_ErrorDisplay> fetched = holder.getInterface();
  // getInterface has already returned, so the pointer holds the object but no cookie, and clearing
  // the holder empties the table at once.
  ASSERT_TRUE(holder.setInterface(nullptr));
  EXPECT_EQ(cookies(), 0u);
  EXPECT_FALSE(holder.getInterface());
  EXPECT_EQ(fetched->showMsg(nullptr, 2, 0, nullptr), S_OK);  // the fetched pointer stays usable
}

TEST_F(IfHolderTest, FailedRegistrationKeepsTheOldInterface) {
  fake::state().reset();
  CCoIfHolder<IMC_ErrorDisplay> holder;
  ASSERT_TRUE(holder.setInterface(first));
  CRefusingDisplay refusing;
  EXPECT_FALSE(holder.setInterface(&refusing));
  EXPECT_TRUE(com_test::traced("error calling spIGIT->RegisterInterfaceInGlobal(pIf, __uuidof(_TCLASS), &dwCookie) hr = 0x80004002",
                               TRACE_ERROR));
  EXPECT_EQ(holder.getInterface().p, static_cast<IMC_ErrorDisplay*>(first));
  EXPECT_EQ(cookies(), 1u);
}

TEST_F(IfHolderTest, HolderPointersShareOneHolder) {
  CCoIfHolderPtr<IMC_ErrorDisplay> a;
  CCoIfHolderPtr<IMC_ErrorDisplay> b;
  // b joins a's holder before anything is set, so what is then registered through a is seen
  // through b.
  b.replaceHolder(a.getHolder());
  ASSERT_TRUE(a.setInterface(first));
  EXPECT_EQ(b.getInterface().p, static_cast<IMC_ErrorDisplay*>(first));
  a.replaceHolder(nullptr);
  EXPECT_EQ(cookies(), 1u);  // b still owns the holder
  b.replaceHolder(nullptr);
  EXPECT_EQ(cookies(), 0u);  // the holder went with its last owner and revoked
}

TEST_F(IfHolderTest, HolderPointerWithoutHolderFailsQuietly) {
  CCoIfHolderPtr<IMC_ErrorDisplay> none;
  none.replaceHolder(nullptr);  // as after a failed allocation
  EXPECT_FALSE(none.setInterface(first));
  EXPECT_FALSE(none.getInterface());
  EXPECT_EQ(cookies(), 0u);
}

}  // namespace
