// The project, its contexts, the project handle and the device used from several threads at
// once, as worker threads of the system use them; run under ThreadSanitizer by `make tsan`.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "../platform/scratch.h"
#include "hostif/protection.h"
#include "platform/storage.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace {

using testhost::CHostProject;

constexpr int kThreads = 4;
constexpr int kRounds = 25;

GUID objectId(int i) { return GUID{static_cast<DWORD>(0x100 + i), 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// One worker: through its own object's context it adds and stamps entries, sets flags,
// notifies, stores data and asks for the project handle, while the project is saved.
void work(CHostProject* project, int index, std::latch& start) {
  const GUID id = objectId(index);
  CComPtr<IMC_Context> context = project->contextOf(id);
  CComPtr<IMC_InternalPmObjectData> entries = CComQIPtr<IMC_InternalPmObjectData>(context);
  CComPtr<IMC_PmObjectData> data = CComQIPtr<IMC_PmObjectData>(context);
  CComPtr<IMC_Notify> notify = CComQIPtr<IMC_Notify>(context);
  start.arrive_and_wait();
  for (int round = 0; round < kRounds; ++round) {
    std::string name = "ONL_YDB:entry" + std::to_string(round);
    LPSTR names[] = {name.data()};
    DWORD ret = 0;
    entries->addObjVersionEntryList(id, ESProtectObject, 1, names, &ret);
    entries->setObjVersionEntryStamp(id, ESProtectObject, name.c_str(),
                                     QVX_VersionStamp{id, static_cast<WORD>(round), 0}, &ret);
    data->setFlagsByID(id, PmStateFlags, PmFlg_Online, round % 2 ? PmFlg_Online : 0, &ret);
    notify->onNotifyEvent(0, kNotifyStructureChanged, 1, &id);
    CComPtr<IStorage> storage;
    if (SUCCEEDED(context->getObjectStorage(&storage, &ret)) && storage) {
      CComPtr<IStream> stream;
      storage->CreateStream(u"payload", STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, &stream);
    }
    CComPtr<IUnknown> handle;
    context->getInterfaceByCLSID(CLSID_CQVXProjectHdl, &handle, &ret);
  }
}

TEST(TesthostThreads, ProjectServesSeveralObjectsAtOnceWhileItIsSaved) {
  scratch::TempDir dir;
  CComPtr<CHostProject> project = testhost::make<CHostProject>();
  for (int i = 0; i < kThreads; ++i) {
    testhost::ProjectObject object;
    object.name = "Object" + std::to_string(i);
    project->setObject(objectId(i), object);
  }
  std::latch start(kThreads + 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(work, project.p, i, std::ref(start));
  start.arrive_and_wait();
  // Saving takes each object's storage in turn; a save that meets an object holding its own
  // storage fails (the host's answer too), so only the save after the workers must succeed.
  for (int i = 0; i < kRounds; ++i) project->save(dir.file("project" + std::to_string(i % 2) + ".qvx"));
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(project->save(dir.file("final.qvx")), S_OK);

  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    testhost::ProjectObject object;
    ASSERT_TRUE(project->object(objectId(i), object));
    EXPECT_EQ(object.versionEntries.size(), static_cast<std::size_t>(kRounds));
    EXPECT_EQ(project->notificationCodes(objectId(i)).size(), static_cast<std::size_t>(kRounds));
  }

  CComPtr<CHostProject> reopened = testhost::make<CHostProject>();
  ASSERT_EQ(reopened->load(dir.file("final.qvx")), S_OK);
  testhost::ProjectObject object;
  ASSERT_TRUE(reopened->object(objectId(kThreads - 1), object));
  EXPECT_EQ(object.versionEntries.size(), static_cast<std::size_t>(kRounds));
}

TEST(TesthostThreads, DeviceRecordsBindingsFromEveryThread) {
  scratch::TempDir dir;
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  ASSERT_TRUE(device->init(dir.file("ydb")));
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        CComPtr<IUnknown> service;
        DWORD ret = 0;
        device->getOnlineInterface(ESProtectBuild, &service, &ret);
        device->setOnlineInterface(ESProtectBuild, service, 1, &ret);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(device->bindings().size(), static_cast<std::size_t>(kThreads * kRounds));
  EXPECT_EQ(device->onlineInterfaceRequests(), static_cast<unsigned>(kThreads * kRounds));
}

}  // namespace
