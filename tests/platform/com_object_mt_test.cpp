/*
 * Puts reference counting, the object lock and the module's lock count under load from eight
 * threads. The shared object adds to one global counter when it is destroyed. The tests join their
 * threads before they read a total, so the exact comparisons are free of races. The fixture zeroes
 * the counter and initialises a module before each test.
 */
#include <array>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com_module.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

namespace {

struct DECLSPEC_NOVTABLE ITestMt : IUnknown {
  STDMETHOD_(void, Bump)() PURE;

 protected:
  // Protected and non-virtual: nobody can delete through the interface, and the vtable gains no
  // destructor slot.
  ~ITestMt() = default;
};

}  // namespace

QVX_DECLARE_UUID(ITestMt, "6F1B2C10-3A4D-4E5F-8A9B-0C1D2E3F4A11");

namespace {

std::atomic<int> g_destroyed{0};

class CShared : public CComObjectRootEx<CComMultiThreadModel>, public ITestMt {
 public:
  BEGIN_COM_MAP(CShared)
    COM_INTERFACE_ENTRY(ITestMt)
  END_COM_MAP()
  // Not atomic: only the object lock keeps concurrent bumps apart.
  STDMETHODIMP_(void) Bump() override {
    ObjectLock lock(this);
    ++m_bumps;
  }
  // Read without the lock in the test, which is fine only after the threads are joined.
  int m_bumps = 0;

 protected:
  ~CShared() { g_destroyed.fetch_add(1); }
};

constexpr int kThreads = 8;
constexpr int kRounds = 2000;

class ComObjectMtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_destroyed = 0;
    m_module.Init(nullptr, nullptr);
  }
  void TearDown() override { m_module.Term(); }
  CComModule m_module;
};

TEST_F(ComObjectMtTest, ConcurrentReferencesAndLockedCallsKeepCountsExact) {
  CComObject<CShared>* p = nullptr;
  ASSERT_EQ(CComObject<CShared>::CreateInstance(&p), S_OK);
  CComPtr<ITestMt> held(p);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The raw pointer stays valid because `held` keeps a reference until after the joins. Each
    // round's `local` drops its own reference at the end of the loop body.
    threads.emplace_back([p] {
      for (int i = 0; i < kRounds; ++i) {
        CComPtr<ITestMt> local;
        p->QueryInterface(&local);
        local->Bump();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(p->m_bumps, kThreads * kRounds);
  // One reference from `held` plus this AddRef gives 2; a leaked one would show as more.
  EXPECT_EQ(p->AddRef(), 2u) << "every reference taken was dropped";
  p->Release();
  EXPECT_EQ(g_destroyed.load(), 0);
  held.Release();
  EXPECT_EQ(g_destroyed.load(), 1);
}

TEST_F(ComObjectMtTest, LastReleaseOnAnyThreadDestroysOnce) {
  // Each thread drops the last but one reference at the same time as the others; exactly
  // one of the final decrements reaches zero.
  for (int round = 0; round < 20; ++round) {
    CComObject<CShared>* p = nullptr;
    ASSERT_EQ(CComObject<CShared>::CreateInstance(&p), S_OK);
    // The count goes from 0 to 8 here, and the eight threads take it back to 0.
    for (int t = 0; t < kThreads; ++t) p->AddRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back([p] { p->Release(); });
    for (auto& th : threads) th.join();
  }
  EXPECT_EQ(g_destroyed.load(), 20);
  EXPECT_EQ(m_module.GetLockCount(), 0);
}

TEST_F(ComObjectMtTest, ModuleCountsObjectsMadeOnManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kRounds / 10; ++i) {
        CComObject<CShared>* p = nullptr;
        // A failed creation needs no report here: the total below would fall short of 8 * 200 =
        // 1600.
        if (SUCCEEDED(CComObject<CShared>::CreateInstance(&p))) {
          p->AddRef();
          p->Release();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(m_module.GetLockCount(), 0);
  EXPECT_EQ(g_destroyed.load(), kThreads * (kRounds / 10));
}

}  // namespace
