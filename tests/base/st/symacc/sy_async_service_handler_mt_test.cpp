// The value sink of an online job reports from the back-end's thread while the object's thread
// removes the job: the removal waits for the report in progress, and nothing follows it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "base/st/symacc/sy_async_service_handler.h"
#include "platform/com_object.h"
#include "testhost/objects.h"

namespace {

// A client whose first report blocks until the test releases it.
class CBlockingClient : public CComObjectRootEx<CComMultiThreadModel>, public IReadVarAsyncCallback {
 public:
  BEGIN_COM_MAP(CBlockingClient)
    COM_INTERFACE_ENTRY(IReadVarAsyncCallback)
  END_COM_MAP()

  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(OnDataChanged)(VARIANT, VARIANT, VARIANT) override {
    if (reports.fetch_add(1) == 0) {
      entered.set_value();
      released.wait();
    }
    return S_OK;
  }

  std::atomic<int> reports{0};
  std::promise<void> entered;
  std::shared_future<void> released;
};

void report(IReadVarAsyncCallback* sink) {
  VARIANT empty;
  VariantInit(&empty);
  sink->OnDataChanged(empty, empty, empty);
}

}  // namespace

TEST(AsyncHandlerThreads, RemovalWaitsForTheReportInProgress) {
  CComPtr<CBlockingClient> client = testhost::make<CBlockingClient>();
  std::promise<void> release;
  client->released = release.get_future().share();
  std::future<void> entered = client->entered.get_future();

  CSyAsyncServiceHandler handler;
  CComPtr<IReadVarAsyncCallback> sink;
  ASSERT_EQ(handler.createAsyncService(client, 0x80000100, 0, {}, &sink, nullptr), 0u);

  std::thread backEnd([&] { report(sink); });
  entered.wait();
  std::future<DWORD> removed = std::async(std::launch::async, [&] { return handler.removeAsyncService(0x80000100); });
  // The report holds the sink: the removal cannot end yet.
  EXPECT_EQ(removed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(removed.get(), 0u);
  backEnd.join();

  report(sink);
  EXPECT_EQ(client->reports.load(), 1);
}
