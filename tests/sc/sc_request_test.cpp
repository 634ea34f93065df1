// A compile request of the symbol checker without its thread: the request object's states,
// the post that fails, and the checker of an object that is not a program.
#include <gtest/gtest.h>

#include <cstring>

#include "co/com/co_thread.h"
#include "platform/com_runtime.h"
#include "platform/taskmem.h"
#include "sc/sc_codes.h"
#include "sc/sc_thread.h"
#include "sc/sc_thread_data.h"
#include "sc_fixture.h"
#include "testhost/progress_sink.h"

namespace sctest {
namespace {

// Requests are built directly by newRequest, so their states can be checked with no compile thread
// running.
class RequestTest : public CheckerFixture {
 protected:
  void SetUp() override {
    // SUCCEEDED also accepts S_FALSE, the answer when COM is already initialised on this thread;
    // that answer needs its CoUninitialize too.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    CheckerFixture::SetUp();
  }
  void TearDown() override {
    // Reverse order of SetUp: what the base fixture releases goes while COM is still initialised
    // on this thread.
    CheckerFixture::TearDown();
    CoUninitialize();
  }
  CComPtr<CComObject<CSCThreadData>> newRequest(CSymbolChecker* owner, IMC_ProcessProgress* callback) {
    CComObject<CSCThreadData>* raw = nullptr;
    EXPECT_EQ(CComObject<CSCThreadData>::CreateInstance(&raw), S_OK);
    // CreateInstance hands out an object with a reference count of zero; this pointer takes the
    // first reference.
    CComPtr<CComObject<CSCThreadData>> request(raw);
    EXPECT_TRUE(request->init(owner, kDevice, String("-x -n"), callback));
    return request;
  }
};

TEST_F(RequestTest, CheckerOfAnObjectThatIsNoProgramRefusesASourceAtOnce) {
  makeChecker();
  // Counted after the checker exists, so that only a thread started by the update could change the
  // number.
  const LONG threads = CCoThread::liveThreadCount();
  CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
  DWORD ret = 7;
  EXPECT_EQ(checker->updateTempSource(sink->GetUnknown(), sink, &ret), S_OK);
  EXPECT_EQ(ret, kScRetNotSupported);
  EXPECT_EQ(sink->finishedResults(), std::vector<DWORD>{kScRetNotSupported});
  EXPECT_EQ(CCoThread::liveThreadCount(), threads);
}

TEST_F(RequestTest, RequestStartsOnceAndARevokedOneNeitherStartsNorStores) {
  makeChecker();
  CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
  CComPtr<CComObject<CSCThreadData>> request = newRequest(impl(), sink);
  GUID parent{};
  EXPECT_EQ(request->getParentId(&parent), S_OK);
  EXPECT_EQ(parent, kDevice);
  LPSTR options = nullptr;
  ASSERT_EQ(request->getCompilerOptions(&options), S_OK);
  EXPECT_STREQ(options, "-x -n");
  // The options string is handed out as task memory, which the caller must free.
  CoTaskMemFree(options);
  DWORD cookie = 0;
  EXPECT_EQ(request->getCallback(&cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  DWORD ret = 7;
  EXPECT_EQ(request->beginUpdate(&ret), S_OK);
  EXPECT_EQ(ret, 0u);
  // A second start still returns S_OK; the refusal is told only through ret.
  EXPECT_EQ(request->beginUpdate(&ret), S_OK);
  EXPECT_EQ(ret, CSCThreadData::kAlreadyStarted);

  CComPtr<CComObject<CSCThreadData>> revoked = newRequest(impl(), nullptr);
  EXPECT_EQ(revoked->getCallback(&cookie), S_OK);
  // The cookie was non-zero from the first request, so 0 shows that the call wrote it.
  EXPECT_EQ(cookie, 0u);
  revoked->revoke();
  EXPECT_EQ(revoked->beginUpdate(&ret), S_OK);
  EXPECT_EQ(ret, CSCThreadData::kRevoked);
  CComPtr<IStorage> storage;
  // With a real storage, kNotStored comes from the revocation; a null storage gives E_POINTER even
  // on a revoked request.
  ASSERT_TRUE(FsFileMan::createMemStorage(&storage));
  EXPECT_EQ(revoked->saveIntStorage(storage, &ret), S_OK);
  EXPECT_EQ(ret, CSCThreadData::kNotStored);
  EXPECT_EQ(revoked->saveIntStorage(nullptr, &ret), E_POINTER);
}

// A request whose post fails gives its cookie back: the table would otherwise hold the request
// (and through it the caller's callback) for ever.
TEST_F(RequestTest, PostThatFailsRevokesItsCookie) {
  CScThread notStarted(nullptr, GUID{});
  CComPtr<CComObject<CSCThreadData>> request = newRequest(nullptr, nullptr);
  const SIZE_T cookies = PlatformGlobalInterfaceTableCount();
  EXPECT_EQ(notStarted.postUpdateMessage(request), E_FAIL);
  EXPECT_EQ(PlatformGlobalInterfaceTableCount(), cookies);
  // Release returns the count that is left: 1 to 2 and back to 1 when only this pointer holds the
  // request. A reference left behind by the failed post would make it 2.
  request.p->AddRef();
  EXPECT_EQ(request.p->Release(), 1u);
}

}  // namespace
}  // namespace sctest
