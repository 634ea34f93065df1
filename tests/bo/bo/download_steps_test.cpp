// The download steps against the device double: each step lets the instance write its section
// into an in-memory download file, reads it back and hands it to the stream whose new file the
// version check began; the caller sees the step's end as its entity's finish.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fs/fs_fileman.h"
#include "frame_thread_fixture.h"

namespace bo_test {
namespace {

// Option bit handed to a step. It is not CBOFrameThread::kRestricted, which is the result code the
// step answers with.
constexpr DWORD kRestricted = 0x100;

using StepCall = std::function<DWORD(Worker&, CmMessageHandler*, IMC_ProcessProgress*, ConfigTOStream*, IStorage*)>;

// Runs one download step per runStep call inside a real worker job, because the steps need the
// job's handler, callback and online connection. Tests set instance hooks or progress flags first,
// then call runStep, then compare the Outcome with what the progress double and the device double
// recorded. Worker, device and progress last for the whole test, so a test that loops over several
// steps sees their files, messages and finish reports pile up.
class DownloadStepTest : public DeviceJobTest {
 protected:
  struct Outcome {
    // A nonzero start value: if the job never reaches the step, a test that expects 0 still fails.
    DWORD result = 0xAA;
    std::vector<std::string> sections;  // of the download file after the step
  };
  // In a job: the version check of `kind` begins the section's file on a stream, then `step`
  // runs with the callback as its entity and the storage of a new download file (a step sends
  // its file itself).
  Outcome runStep(DWORD kind, bool structurePart, const StepCall& step) {
    Outcome out;
    // The body runs on the worker thread and holds references to this call's out and step, so it
    // must not run again after runStep returns. Each runStep call replaces it.
    worker->body = [&](Worker& self, CmMessageHandler* handler, IMC_ProcessProgress* callback) -> DWORD {
      ConfigTOStream stream(self.online());
      CLogAddr address;
      EXPECT_EQ(self.getObjLogAddr(address), 0u);
      // The address has to be on the stream before the version check below begins a file on it.
      stream.setObjLogAddr(address);
      CVersionStamp deviceStamp = CBOFrameThread::invalidStamp();
      bool changed = false, checkDependencies = false, complement = false;
      // This must come before the step and with the kind that belongs to it: 0x02 for units, for
      // example. The step only fills and hands over the file begun here.
      EXPECT_EQ(self.internalPrepareStream(handler, &stream, kind, structurePart, deviceStamp, changed,
                                           checkDependencies, complement),
                0u);
      FsFileMan file;
      // Each run gets a new file, so the names listed below come from this step alone.
      EXPECT_EQ(file.openFile("", FS_FILE_CREATE | FS_FILE_MEMORY), 0);
      {
        // The inner block drops this storage reference before the file is unlocked and its
        // sections are listed.
        CComPtr<IStorage> storage;
        EXPECT_TRUE(file.GetIStoragePtr(&storage.p));
        out.result = step(self, handler, callback, &stream, storage);
      }
      EXPECT_EQ(file.Unlock(), 0);
      String name;
      // The first call starts the listing and later ones continue it, until a nonzero result ends
      // it. A step that wrote nothing leaves the list empty.
      for (bool first = true; file.getNextSectName(name, first) == 0; first = false) out.sections.push_back(name.chars());
      // The job ends with 0 whatever the step returned; the step's code is kept in out.result.
      return 0;
    };
    EXPECT_EQ(startDownload(), 0u);
    // Waiting here is what allows out to be read: until the job is over, the worker may still
    // write to it.
    finishJob();
    return out;
  }
  // The object's file of a YDB type on the device.
  bool deviceHas(BYTE type) const {
    std::vector<BYTE> bytes;
    // The content is dropped; the answer tells only whether the file could be read.
    return device->readFile(testhost::CHostDevice::objectFilePath(kObjectNumber, type), bytes);
  }
};

// Takes the options last, whereas the step itself expects them before the storage.
DWORD header(Worker& w, CmMessageHandler* h, IMC_ProcessProgress* e, ConfigTOStream* s, IStorage* st, DWORD o) {
  return w.internalDownloadHeader(h, e, s, o, st);
}

TEST_F(DownloadStepTest, TheHeaderStepSendsTheSectionTheInstanceWrote) {
  const Outcome out = runStep(0x01, false, [](Worker& w, CmMessageHandler* h, IMC_ProcessProgress* e,
                                              ConfigTOStream* s, IStorage* st) { return header(w, h, e, s, st, 0); });
  EXPECT_EQ(out.result, 0u) << tracelog::text();
  EXPECT_EQ(out.sections, std::vector<std::string>{"Header"});
  EXPECT_TRUE(deviceHas(YDB_CFG_HEADER));
  // Comparing the whole list also proves that the finish was reported exactly once.
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0});
  EXPECT_TRUE(progress->messages().empty());
}

TEST_F(DownloadStepTest, SectionStepsSendTheirSections) {
  struct Case {
    // Must name the same section as the step in this row, since runStep prepares the stream from
    // it.
    DWORD kind;
    bool structurePart;
    const char* section;
    BYTE file;
    StepCall step;
  };
  const Case cases[] = {
      {0x02, false, "Units", YDB_UNITS,
       [](Worker& w, CmMessageHandler* h, IMC_ProcessProgress* e, ConfigTOStream* s, IStorage* st) {
         return w.internalDownloadUnits(h, e, s, 0, st);
       }},
      {0x04, false, "SysVarDefaultWerte", YDB_SYSVAR,
       [](Worker& w, CmMessageHandler* h, IMC_ProcessProgress* e, ConfigTOStream* s, IStorage* st) {
         return w.internalDownloadSysVar(h, e, s, 0, st);
       }},
      {0x40, false, "Activation", YDB_ACTIVATION,
       [](Worker& w, CmMessageHandler* h, IMC_ProcessProgress* e, ConfigTOStream* s, IStorage* st) {
         return w.downloadActivation(h, e, s, 0, st);
       }},
  };
  for (const Case& c : cases) {
    const Outcome out = runStep(c.kind, c.structurePart, c.step);
    EXPECT_EQ(out.result, 0u) << c.section << tracelog::text();
    // Cleared after each case so that a later failure prints only its own trace.
    tracelog::clear();
    EXPECT_EQ(out.sections, std::vector<std::string>{c.section});
    EXPECT_TRUE(deviceHas(c.file)) << c.section;
  }
}

// A restricted download leaves header, units, activation and alarms alone; the system-variable
// defaults go over.
TEST_F(DownloadStepTest, ARestrictedDownloadRefusesTheSectionsItMayNotChange) {
  struct Case {
    DWORD kind;
    DWORD expected;
    StepCall step;
  };
  const Case cases[] = {
      {0x01, CBOFrameThread::kRestricted,
       [](Worker& w, CmMessageHandler* h, IMC_ProcessProgress* e, ConfigTOStream* s, IStorage* st) {
         return w.internalDownloadHeader(h, e, s, kRestricted, st);
       }},
      {0x02, CBOFrameThread::kRestricted,
       [](Worker& w, CmMessageHandler* h, IMC_ProcessProgress* e, ConfigTOStream* s, IStorage* st) {
         return w.internalDownloadUnits(h, e, s, kRestricted, st);
       }},
      {0x40, CBOFrameThread::kRestricted,
       [](Worker& w, CmMessageHandler* h, IMC_ProcessProgress* e, ConfigTOStream* s, IStorage* st) {
         return w.downloadActivation(h, e, s, kRestricted, st);
       }},
      {0x10, CBOFrameThread::kRestricted,
       [](Worker& w, CmMessageHandler* h, IMC_ProcessProgress* e, ConfigTOStream* s, IStorage* st) {
         return w.internalDownloadAlmCfg(h, e, s, kRestricted, st);
       }},
      {0x04, 0,
       [](Worker& w, CmMessageHandler* h, IMC_ProcessProgress* e, ConfigTOStream* s, IStorage* st) {
         return w.internalDownloadSysVar(h, e, s, kRestricted, st);
       }},
  };
  for (const Case& c : cases) {
    // Messages of earlier cases stay in the list, so each case is measured from here: the second
    // refusal starts at 1 and must end at 2, and the allowed last case starts at 4 and must stay
    // at 4.
    const size_t before = progress->messages().size();
    const Outcome out = runStep(c.kind, false, c.step);
    EXPECT_EQ(out.result, c.expected) << c.kind;
    const auto shown = progress->messages();
    if (c.expected == 0) {
      EXPECT_EQ(shown.size(), before) << c.kind;
      continue;
    }
    // Stops the test before back() could be called on an empty list.
    ASSERT_EQ(shown.size(), before + 1) << c.kind;
    EXPECT_NE(shown.back().text.find(u"restricted download"), std::u16string::npos);
    EXPECT_TRUE(out.sections.empty()) << c.kind;
    EXPECT_EQ(progress->finishedResults().back(), 0xBE130079u);
  }
}

// A restricted download may renew the values only on the structure the device holds.
TEST_F(DownloadStepTest, TheValuesStepIsRestrictedOnlyWhenTheComplementDiffers) {
  for (const bool differs : {false, true}) {
    const Outcome out = runStep(0x08, false, [differs](Worker& w, CmMessageHandler* h, IMC_ProcessProgress* e,
                                                       ConfigTOStream* s, IStorage* st) {
      return w.internalDownloadConfig(h, e, s, kRestricted, st, differs);
    });
    // The result must be the restricted code exactly when differs is true. For false, the check
    // asks only for some other code, not for 0.
    EXPECT_EQ(out.result == CBOFrameThread::kRestricted, differs) << differs;
    // Holds for both runs: even the one that is not refused leaves no section in the file.
    EXPECT_TRUE(out.sections.empty());
  }
}

TEST_F(DownloadStepTest, AnInstanceResultIsPassedOnAndAnnounced) {
  constexpr DWORD kStateError = 0xBE13000E;
  // The hook succeeds as a call, with S_OK, and reports its failure through ret, so the test shows
  // that the step looks at ret too.
  inst->sysVarStream = [](IStream*, DWORD* ret) {
    *ret = kStateError;
    return S_OK;
  };
  const Outcome out = runStep(0x04, false, [](Worker& w, CmMessageHandler* h, IMC_ProcessProgress* e,
                                              ConfigTOStream* s, IStorage* st) {
    return w.internalDownloadSysVar(h, e, s, 0, st);
  });
  EXPECT_EQ(out.result, kStateError);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{kStateError});
  expectOneMessage(u"state error");
  EXPECT_NE(tracelog::text().find("getSysVarStream failed"), std::string::npos);
}

TEST_F(DownloadStepTest, TheSameAlarmIdTwiceSendsNoAlarms) {
  // Writes a count of 2 and then two entries that both carry id 7.
  inst->alarmStream = alarmsWithIds({7, 7});
  const Outcome out = runStep(0x10, false, [](Worker& w, CmMessageHandler* h, IMC_ProcessProgress* e,
                                              ConfigTOStream* s, IStorage* st) {
    return w.internalDownloadAlmCfg(h, e, s, 0, st);
  });
  EXPECT_EQ(out.result, CBOFrameThread::kFailure);
  EXPECT_NE(tracelog::text().find("StreamError"), std::string::npos);
  expectOneMessage(u"internal error");
  // The duplicate has to be noticed before anything is sent, so the device holds no alarm file
  // afterwards.
  EXPECT_FALSE(deviceHas(YDB_ALMCFG));
}

TEST_F(DownloadStepTest, NoAlarmsAndNoValuesStillGoOver) {
  // Writes a count of 0 and an empty value list: an empty section is still valid input, unlike the
  // repeated id above.
  inst->alarmStream = alarmsWithIds({});
  const Outcome out = runStep(0x10, false, [](Worker& w, CmMessageHandler* h, IMC_ProcessProgress* e,
                                              ConfigTOStream* s, IStorage* st) {
    return w.internalDownloadAlmCfg(h, e, s, 0, st);
  });
  EXPECT_EQ(out.result, 0u) << tracelog::text();
  EXPECT_TRUE(deviceHas(YDB_ALMCFG));
}

TEST_F(DownloadStepTest, ACancelledStepEndsSilently) {
  // Set before the job starts, yet runStep still expects the version check to return 0, so it is
  // the step that must notice the cancellation.
  progress->setCanContinue(FALSE);
  const Outcome out = runStep(0x01, false, [](Worker& w, CmMessageHandler* h, IMC_ProcessProgress* e,
                                              ConfigTOStream* s, IStorage* st) { return header(w, h, e, s, st, 0); });
  EXPECT_EQ(out.result, CBOFrameThread::kCancelled);
  EXPECT_TRUE(progress->messages().empty());
  EXPECT_TRUE(out.sections.empty());
}

}  // namespace
}  // namespace bo_test
