// The worker-job object on an instance of the simulated project: a worker whose download body a
// test supplies, the instance's fixture, and the device double bound as the object's online
// connection.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/fs/fs_defs.h"
#include "bo/alc/alarm.h"
#include "bo/alc/alarm_forms.h"
#include "bo/bo/bo_thread.h"
#include "bo_instance_fixture.h"
#include "co/com/co_ifcookie.h"
#include "onl/YDBservice/config_to_stream.h"
#include "testhost/device.h"

namespace bo_test {

inline constexpr DWORD kFlags = 0x1000001F;
inline constexpr DWORD kOptions = 0x100;
inline constexpr DWORD kTypeOptions = 0x4;
inline constexpr DWORD kWaitMs = 10000;

// A worker whose download body a test may supply (else the job's own runs); it runs on the
// worker thread.
class Worker : public CBOThread {
 public:
  using CBOThread::CBOThread;
  ~Worker() override { waitForThread(INFINITE); }

  void setJob(DWORD job) { m_dwJob = job; }
  DWORD copySource() const { return m_dwCopySource; }
  DWORD copyTarget() const { return m_dwCopyTarget; }
  std::string fileName() const { return m_strFileName.chars(); }
  CComPtr<IUnknown> online() { return m_ifOnline.getInterface(); }
  using CBOFrameThread::internalActivate;
  using CBOFrameThread::internalDownloadAlmCfg;
  using CBOFrameThread::internalDownloadConfig;
  using CBOFrameThread::internalDownloadHeader;
  using CBOFrameThread::internalDownloadSysVar;
  using CBOFrameThread::internalDownloadUnits;
  using CBOFrameThread::internalPrepareStream;
  using CBOFrameThread::waitForStep;
  using CBOThread::internalExportOnlineData;
  using CBOThread::internalImportOnlineData;
  DWORD downloadActivation(CmMessageHandler* h, IMC_ProcessProgress* e, ConfigTOStream* s, DWORD o, IStorage* st) {
    return internalDownloadActivation(h, e, s, o, st);
  }

  std::function<DWORD(Worker&, CmMessageHandler*, IMC_ProcessProgress*)> body;
  // Runs on the worker right before the final activation.
  std::function<void()> beforeActivation;

 protected:
  DWORD internalActivate(CmMessageHandler* handler, ConfigTOStream* stream, DWORD doneMask) override {
    if (beforeActivation) beforeActivation();
    return CBOThread::internalActivate(handler, stream, doneMask);
  }
  DWORD internalDownload(CmMessageHandler* handler, IMC_ProcessProgress* callback) override {
    return body ? body(*this, handler, callback) : CBOThread::internalDownload(handler, callback);
  }
};

class FrameThreadTest : public BoInstanceTest {
 protected:
  void SetUp() override {
    BoInstanceTest::SetUp();
    makeInst(instanceConstant);
    // The finish reports come from the callback thread's helper, while this thread waits.
    ASSERT_EQ(progress->makeFreeThreaded(), S_OK);
    worker = std::make_unique<Worker>(inst.p);
    // As a host hands its object accessor to the download entry: the accessor's cookie.
    ASSERT_TRUE(co_ifcookie::registerInGlobal(static_cast<IMC_PmObjectAccessor*>(project.p),
                                              uuidof<IMC_PmObjectAccessor>(), &accessorWord));
  }
  void TearDown() override {
    worker.reset();
    if (accessorWord != 0) co_ifcookie::revokeFromGlobal(accessorWord);
    BoInstanceTest::TearDown();
  }
  // Waits, serving the worker's calls into this apartment, until the job and its finish
  // reports are over.
  void finishJob() {
    ASSERT_EQ(worker->waitForThread(kWaitMs), WAIT_OBJECT_0);
    progress->waitFinished(kWaitMs);
  }
  DWORD startDownload() { return worker->download(callback(), accessorWord, kFlags, kOptions, kTypeOptions, 0); }
  // The help ids of the messages shown, in order (a message number's own for the closing messages).
  std::vector<DWORD> helpIds() const {
    std::vector<DWORD> out;
    for (const testhost::ShownMessage& m : progress->messages()) out.push_back(m.helpId);
    return out;
  }

  std::unique_ptr<Worker> worker;
  DWORD accessorWord = 0;
  // The type's version constant; a fixture sets another before SetUp.
  const DWORD* instanceConstant = &kConstantV31;
};

// Writes an alarm block of the given ids (the block's own form, which a map could not repeat)
// and an empty value list into the section.
inline InstanceProbe::StreamHook alarmsWithIds(std::vector<ULONG> ids) {
  return [ids](IStream* stream, DWORD* ret) {
    FsSecCl section(stream);
    section.setRadix(10);
    section.setSize(0);
    section << static_cast<ULONG>(ids.size()) << writeNewLine;
    for (ULONG id : ids) section << id << ' ' << CBoAlarm(1, 2, 3, 4, {}, {});
    writeValueListMap(section, CBoValueListMap{});
    section.flush();
    *ret = 0;
    return S_OK;
  };
}

// The device double as the object's online connection; message texts shown.
class DeviceJobTest : public FrameThreadTest {
 protected:
  void SetUp() override {
    FrameThreadTest::SetUp();
    device = testhost::make<testhost::CHostDevice>();
    ASSERT_TRUE(device->init(dir.file("device")));
    inst->setOnline(static_cast<IJ6Online*>(device.p));
    progress->setMsgMode(2, FALSE);  // texts shown
  }
  void TearDown() override {
    worker.reset();
    device.Release();
    FrameThreadTest::TearDown();
  }
  // The device receives a file of the object as a download would send it: the system header
  // of `type` with `stamp` and `dependencies`, and the type's runtime identifier.
  static void deviceHolds(Worker& self, BYTE type, const CVersionStamp& stamp, const YdbFileRefList& dependencies) {
    ConfigTOStream stream(self.online());
    CLogAddr address;
    ASSERT_EQ(self.getObjLogAddr(address), 0u);
    stream.setObjLogAddr(address);
    ASSERT_TRUE(stream.setTOSysHeader(type, stamp, dependencies));
    ASSERT_TRUE(stream.writeVersionStamp(g_stampNull));
    ASSERT_EQ(stream.sendYDB(), 0u);
  }
  static CVersionStamp stampOf(Worker& self, DWORD kind, bool structurePart = false) {
    return self.getObjVersionEntry(kind, structurePart);
  }
  // The texts shown, in order.
  std::vector<std::u16string> messageTexts() const {
    std::vector<std::u16string> out;
    for (const testhost::ShownMessage& m : progress->messages()) out.push_back(m.text);
    return out;
  }
  // One message was shown and it holds `part`.
  void expectOneMessage(const std::u16string& part) const {
    const std::vector<std::u16string> texts = messageTexts();
    ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
    EXPECT_NE(texts[0].find(part), std::u16string::npos) << ::testing::PrintToString(texts[0]);
  }
  static constexpr WORD kObjectNumber = 5;  // the second part of the object's address

  CComPtr<testhost::CHostDevice> device;
};

}  // namespace bo_test
