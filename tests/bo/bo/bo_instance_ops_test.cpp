/*
 * Drives one instance through download, upload, activation, version, I/O, export, import and
 * stream calls and compares what comes back with what its doubles recorded. A test picks a version
 * constant and a start state, builds the instance with makeInst, sets the answers of inst->jobs or
 * data, then makes the call. Those answers must be set after makeInst, which creates a new probe
 * and a new data part. Refusals by token, state or connection return S_OK and put their code in
 * ret, so the tests check the HRESULT and ret separately, then the callback, the recorded job
 * starts or the stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "bo/alc/alarm_stream.h"
#include "bo_instance_fixture.h"
#include "platform/com_runtime.h"
#include "platform/taskmem.h"
#include "test_support/records.h"

namespace bo_test {
namespace {

// Equals neither the build nor the project token, so the refusal cannot depend on recognising a
// known token.
constexpr DWORD kOtherToken = 0x12345678;
// The two pass-through arguments differ so that a swap on the way to the job shows up in the
// recorded args.
constexpr DWORD kArgA = 11;
constexpr DWORD kArgB = 22;

CComPtr<IStream> memoryStream() {
  CComPtr<IStream> stream;
  // TRUE makes the stream own its memory and free it on the last release. EXPECT is used because
  // ASSERT needs a function that returns void.
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  return stream;
}

std::string streamText(IStream* stream) {
  FsSecCl section(stream);
  // Writing leaves the position behind the last byte, so without this seek the reads would start
  // at the end instead of at the first character.
  section.seek(0, STREAM_SEEK_SET);
  std::string text(section.getSize(), '\0');
  for (char& c : text) c = section.readChar();
  return text;
}

// ---- download and upload ----

struct LoadCase {
  const char* name;
  // Token and constant choose the path through the call: the token decides whether it is admitted,
  // the constant which contents mask the job gets.
  DWORD token;
  DWORD constant;
  bool online;
  // Code the job double returns from its start; it has an effect only in cases that get as far as
  // the job.
  DWORD jobAnswer;
  // Expected return code; the HRESULT is S_OK in all the cases, including the refused ones.
  DWORD ret;
  std::vector<DWORD> startArgs;  // empty: no job
};

TEST_F(BoInstanceTest, DownloadChecksThenStartsTheJobWithTheContentsOfTheVersion) {
  // A job's code is widened with 0xBE130000, so 0xFFFF comes back as 0xBE13FFFF. The contents
  // masks 0x1000001F and 0x1000005F differ only in bit 0x40, which is present when bit 0 of the
  // constant is set. The last two recorded args are the constant and a zero.
  const LoadCase cases[] = {
      {"2.1 build token", ESProtectBuild, 0, true, 0, 0, {kArgA, 0x1000001F, kArgB, 0, 0}},
      {"3.1 build token", ESProtectBuild, 1, true, 0, 0, {kArgA, 0x1000005F, kArgB, 1, 0}},
      {"project token", ESProtectProject, 1, true, 0, 0xBE130010, {}},
      {"other token", kOtherToken, 1, true, 0, 0xBE130010, {}},
      {"not online", ESProtectBuild, 1, false, 0, 0xBE130018, {}},
      {"job refused", ESProtectBuild, 1, true, 0xFFFF, 0xBE13FFFF, {kArgA, 0x1000005F, kArgB, 1, 0}},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp for this test, so the old fixture is taken down before a
    // new one is built. This gives each case an empty callback record and keeps the COM
    // initialisation balanced; the framework's own TearDown then ends the last case.
    TearDown();
    SetUp();
    makeInst(&c.constant);
    if (c.online) goOnline();
    inst->jobs.answer = c.jobAnswer;
    // A start value that is no expected result, so a 0 afterwards proves that the call wrote it.
    DWORD ret = 0xAA;
    ASSERT_EQ(inst->download(c.token, callback(), kArgA, kArgB, &ret), S_OK);
    EXPECT_EQ(ret, c.ret);
    if (c.startArgs.empty()) {
      EXPECT_TRUE(inst->jobs.starts.empty());
    } else {
      // Stops the test before starts[0] is read from an empty list.
      ASSERT_EQ(inst->jobs.starts.size(), 1u);
      EXPECT_EQ(inst->jobs.starts[0].job, "download");
      EXPECT_EQ(inst->jobs.starts[0].args, c.startArgs);
    }
    if (c.ret == 0) {
      // The job owns the callback now.
      EXPECT_TRUE(progress->finishedResults().empty());
      EXPECT_TRUE(progress->messages().empty());
      // storeData cleared the list after building the instance, so this single full-mask load was
      // made by download itself, before the job started.
      EXPECT_EQ(data->loads, std::vector<DWORD>{0x0FFFFFFF});
    } else {
      // When no job runs on, download finishes the callback itself, once, with the same widened
      // code the caller gets.
      EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{c.ret});
      ASSERT_EQ(progress->messages().size(), 1u);
      // rfind with position 0 matches only at the start, so this checks that the message begins
      // with the object's name.
      EXPECT_EQ(progress->messages()[0].text.rfind(u"Heater_1", 0), 0u);
    }
  }
}

TEST_F(BoInstanceTest, RefusedDownloadLoadsNothingAndStillMovesTheState) {
  // GS_New instead of the default GS_Exclusive, and online, so that the token is the only reason
  // left for a refusal.
  makeInst(&kConstantV31, GS_New);
  goOnline();
  DWORD ret = 0;
  ASSERT_EQ(inst->download(kOtherToken, callback(), kArgA, kArgB, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE130010u);
  EXPECT_TRUE(data->loads.empty());
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0xBE130010});
  EXPECT_EQ(inst->getState(), GS_New);  // GA_Use was done; it moves nothing in this state
}

TEST_F(BoInstanceTest, DownloadWithoutCallbackFails) {
  makeInst(&kConstantV31);
  DWORD ret = 0;
  // With no callback there is nowhere to report the end, so this is a failing HRESULT and not a
  // refusal under S_OK. The instance is not online here either, yet the code is 0xBE13FFFF and not
  // the 0xBE130018 of a missing connection.
  EXPECT_EQ(inst->download(ESProtectBuild, nullptr, kArgA, kArgB, &ret), E_FAIL);
  EXPECT_EQ(ret, 0xBE13FFFFu);
  EXPECT_EQ(inst->download(ESProtectBuild, callback(), kArgA, kArgB, nullptr), E_POINTER);
}

TEST_F(BoInstanceTest, UploadTakesProjectOrBuildTokenAndTheContentsOfTheVersion) {
  // Upload accepts the project token, which download refuses. Constant 0x10000001 has bit 0 set
  // but gets 0x47 instead of 0x1000005F: bits 0x10000000, 0x10 and 0x08 drop out. In the last case
  // the job's answer 24, which is 0x18, widens to 0xBE130018, the same code as for a missing
  // connection.
  const LoadCase cases[] = {
      {"2.1 project token", ESProtectProject, 0, true, 0, 0, {kArgA, 0x1000001F, kArgB, 0}},
      {"3.1 build token", ESProtectBuild, 1, true, 0, 0, {kArgA, 0x1000005F, kArgB, 1}},
      {"without extras", ESProtectProject, 0x10000001, true, 0, 0, {kArgA, 0x47, kArgB, 0x10000001}},
      {"object token", ESProtectObject, 1, true, 0, 0xBE130010, {}},
      {"not online", ESProtectProject, 1, false, 0, 0xBE130018, {}},
      {"job refused", ESProtectProject, 0, true, 24, 0xBE130018, {kArgA, 0x1000001F, kArgB, 0}},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    makeInst(&c.constant);
    if (c.online) goOnline();
    inst->jobs.answer = c.jobAnswer;
    DWORD ret = 0xAA;
    ASSERT_EQ(inst->upload(c.token, callback(), kArgA, kArgB, &ret), S_OK);
    EXPECT_EQ(ret, c.ret);
    if (c.startArgs.empty()) {
      EXPECT_TRUE(inst->jobs.starts.empty());
    } else {
      ASSERT_EQ(inst->jobs.starts.size(), 1u);
      EXPECT_EQ(inst->jobs.starts[0].job, "upload");
      // One argument fewer than for download: the list ends with the constant, without a trailing
      // zero.
      EXPECT_EQ(inst->jobs.starts[0].args, c.startArgs);
    }
    EXPECT_EQ(progress->finishedResults(), c.ret == 0 ? std::vector<DWORD>{} : std::vector<DWORD>{c.ret});
    // Upload leaves no message even when it fails, whereas a failed download writes one.
    EXPECT_TRUE(progress->messages().empty());
  }
}

// ---- activation ----

TEST_F(BoInstanceTest, ActivationIsNotSupportedBefore31) {
  // Constant 0 lacks bit 0, so both calls answer kRetNoActivation. The exclusive start state would
  // allow a change, which makes the unchanged state afterwards meaningful.
  makeInst(&kConstantV21, GS_Exclusive);
  DWORD ret = 0;
  ASSERT_EQ(inst->setActivation(FALSE, &ret), S_OK);
  EXPECT_EQ(ret, kRetNoActivation);
  EXPECT_EQ(inst->getState(), GS_Exclusive);
  EXPECT_EQ(tracelog::count("activation not supported"), 1);
  // 7 is neither TRUE nor FALSE, so finding it again shows that a refused read leaves the output
  // untouched.
  BOOL active = 7;
  ASSERT_EQ(inst->getActivation(&active, &ret), S_OK);
  EXPECT_EQ(ret, kRetNoActivation);
  EXPECT_EQ(active, 7);
}

TEST_F(BoInstanceTest, ActivationIsSetAndReadOn31) {
  makeInst(&kConstantV31, GS_Exclusive);
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->setActivation(FALSE, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_FALSE(data->getActivation());
  // A successful set also moves the object from GS_Exclusive to GS_ExclusiveModified.
  EXPECT_EQ(inst->getState(), GS_ExclusiveModified);
  BOOL active = 7;
  ASSERT_EQ(inst->getActivation(&active, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(active, 0);
}

TEST_F(BoInstanceTest, ActivationWithTheCurrentValueKeepsTheVersionAndStillModifies) {
  makeInst(&kConstantV31, GS_Exclusive);
  // Activation is on after loading, so setting TRUE changes no value. The stamp is taken
  // beforehand to show that it stays the same while the state still becomes modified.
  const QVX_VersionStamp before = data->getActivationVersion(0x50000001);
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->setActivation(TRUE, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(data->getActivationVersion(0x50000001), before);
  EXPECT_EQ(inst->getState(), GS_ExclusiveModified);
}

TEST_F(BoInstanceTest, ActivationChecksTheState) {
  // Shared access is not enough to modify: the call is refused with kRetInstState and the flag
  // keeps its loaded value TRUE.
  makeInst(&kConstantV31, GS_Shared);
  DWORD ret = 0;
  ASSERT_EQ(inst->setActivation(FALSE, &ret), S_OK);
  EXPECT_EQ(ret, kRetInstState);
  EXPECT_TRUE(data->getActivation());
}

// ---- HMI version ----

TEST_F(BoInstanceTest, HMIVersionIsOneRecordByteByByte) {
  makeInst(&kConstantV31);
  const QVX_VersionStamp stamp{platform::makeGuid("01020304-0506-0708-090A-0B0C0D0E0F10"), 0x1234, 0x5678};
  data->setCfgVarVersion(stamp, 0x50000002);
  DWORD count = 9;
  ESHMIVersionInfo* info = nullptr;
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->getHMIVersionInfo(&count, &info, &ret), S_OK) << tracelog::text();
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(count, 1u);
  ASSERT_NE(info, nullptr);
  const auto* bytes = reinterpret_cast<const BYTE*>(info);
  // The first three GUID groups and the two numbers are little-endian, so 01020304 becomes 04 03
  // 02 01 and 0x1234 becomes 34 12; the GUID's last eight bytes keep their written order. The
  // final four bytes are not part of the stamp set above.
  const BYTE expected[24] = {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08, 0x07, 0x09, 0x0A, 0x0B, 0x0C,
                             0x0D, 0x0E, 0x0F, 0x10, 0x34, 0x12, 0x78, 0x56, 0x05, 0x00, 0xA1, 0x00};
  EXPECT_EQ(std::vector<BYTE>(bytes, bytes + 24), std::vector<BYTE>(expected, expected + 24));
  // The record is task memory handed over to the caller, who must free it.
  CoTaskMemFree(info);
}

TEST_F(BoInstanceTest, HMIVersionRefusedByStateHandsOutNothing) {
  makeInst(&kConstantV31, GS_ShutDown);
  DWORD count = 9;
  // Any non-null value will do here, and it is never dereferenced. It proves that the refusal
  // clears the pointer instead of leaving it as it was.
  ESHMIVersionInfo* info = reinterpret_cast<ESHMIVersionInfo*>(&count);
  DWORD ret = 0;
  ASSERT_EQ(inst->getHMIVersionInfo(&count, &info, &ret), S_OK);
  EXPECT_EQ(ret, kRetInstState);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(info, nullptr);
}

// ---- used I/O data ----

BoIODataEntry ioEntry(const char* name, LONG id, WORD first) {
  BoIODataEntry e;
  e.m_name = name;
  e.m_id = id;
  e.m_firstAddress = first;
  // The entry covers two addresses, for example 0x0102 to 0x0103. The sum is an int, hence the
  // cast; a first address of 0xFFFF would wrap to 0.
  e.m_lastAddress = static_cast<WORD>(first + 1);
  e.m_dataType = 3;
  e.m_bit = 0;
  e.m_input = true;
  e.m_addressType = 1;
  e.m_mode1 = 2;
  e.m_mode2 = 0;
  return e;
}

using test_support::freeIODatas;

TEST_F(BoInstanceTest, UsedIODataHandsOutOneRecordPerEntry) {
  makeInst(&kConstantV31);
  data->ioEntries.push_back(ioEntry("input.device.logicAddress", 5005, 0x0102));
  BoIODataEntry drive = ioEntry("output.drive", 1002, 0x0300);
  drive.m_flags = BoIODataEntry::kFlagTelegramArea;
  drive.m_array = true;
  drive.m_arrayCount = 10;
  // Added in reverse alphabetical order on purpose: the record must list alpha before zeta, so the
  // order comes from the names and not from the calls.
  drive.addException("zeta", -1);
  drive.addException("alpha", 7);
  data->ioEntries.push_back(drive);

  DWORD count = 0;
  ESIOData* records = nullptr;
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->getUsedIOdata(ESProtectBuild, &count, &records, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(count, 2u);
  // The data part is loaded once, with a narrower mask than the 0x0FFFFFFF a download uses.
  EXPECT_EQ(data->loads, std::vector<DWORD>{0xF00FC});

  // The first record byte by byte behind the name pointer.
  const auto* bytes = reinterpret_cast<const BYTE*>(&records[0]);
  // Fixes the binary layout callers rely on, field widths included. 5005 is 0x138D, stored as 8D
  // 13 00 00, and the bool input takes four bytes.
  const BYTE expected[] = {0x8D, 0x13, 0, 0,  // id 5005
                           0x02, 0x01,        // first address
                           0x03, 0x01,        // last address
                           3,    0,    0, 0,  // data type
                           0,    0,           // array count
                           0,    0,           // bit, zero
                           1,    0,    0, 0,  // input
                           0,    0,    0, 0,  // array
                           1,    0,    0, 0,  // address type
                           2,    0,    0, 0,  // mode 1
                           0,    0,    0, 0,  // mode 2
                           0,    0,    0, 0,  // flags
                           0,    0,    0, 0};  // exceptions
  // The comparison starts at id because the name pointer before it has a different value in each
  // run.
  EXPECT_EQ(std::vector<BYTE>(bytes + offsetof(ESIOData, id), bytes + offsetof(ESIOData, id) + sizeof expected),
            std::vector<BYTE>(expected, expected + sizeof expected));
  EXPECT_STREQ(records[0].name, "input.device.logicAddress");

  EXPECT_STREQ(records[1].name, "output.drive");
  EXPECT_EQ(records[1].array, 1u);
  EXPECT_EQ(records[1].arrayCount, 10);
  EXPECT_EQ(records[1].flags, 2u);
  ASSERT_EQ(records[1].exceptionCount, 2u);
  EXPECT_STREQ(records[1].exceptions[0].name, "alpha");
  EXPECT_EQ(records[1].exceptions[0].value, 7);
  EXPECT_STREQ(records[1].exceptions[1].name, "zeta");
  EXPECT_EQ(records[1].exceptions[1].value, -1);
  // The names and exception lists are separate allocations below the array, so the helper gets the
  // count as well as the pointer.
  freeIODatas(records, count);
}

// A record that cannot be made leaves nothing with the caller: the records made before it and
// the array are freed (the leak check of the sanitizer build sees any that stay).
TEST_F(BoInstanceTest, UsedIODataFailureFreesEverything) {
  makeInst(&kConstantV31);
  data->ioEntries.push_back(ioEntry("first", 1, 1));
  BoIODataEntry second = ioEntry("second", 2, 2);
  second.addException("x", 1);
  data->ioEntries.push_back(second);
  data->ioEntries.push_back(ioEntry("third", 3, 3));
  // The probe counts finished records and fails when the count equals this value. The calls for
  // entries 0 and 1 raise it to 2, so the third one fails, when a record with an exception list
  // already exists and has to be freed.
  inst->failAt = 2;
  DWORD count = 9;
  ESIOData* records = reinterpret_cast<ESIOData*>(&count);
  DWORD ret = 0;
  // The HRESULT of the failed record is passed through unchanged, while ret gets the general code
  // 0xBE13FFFF.
  EXPECT_EQ(inst->getUsedIOdata(ESProtectBuild, &count, &records, &ret), E_OUTOFMEMORY);
  EXPECT_EQ(ret, 0xBE13FFFFu);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(records, nullptr);
  EXPECT_EQ(tracelog::count("makeOutParam failed"), 1);
  EXPECT_EQ(inst->getState(), GS_Exclusive);
}

TEST_F(BoInstanceTest, UsedIODataRefusals) {
  makeInst(&kConstantV31);
  DWORD count = 9;
  ESIOData* records = nullptr;
  DWORD ret = 0;
  // The object token is refused here, and the count of 9 is reset to 0 so that the caller does not
  // walk a missing array.
  ASSERT_EQ(inst->getUsedIOdata(ESProtectObject, &count, &records, &ret), S_OK);
  EXPECT_EQ(ret, kRetInstProtection);
  EXPECT_EQ(count, 0u);
  // From here the token is right and the data part reports that it cannot build its list, which
  // gives the internal error code.
  data->ioListResult = false;
  ASSERT_EQ(inst->getUsedIOdata(ESProtectBuild, &count, &records, &ret), S_OK);
  EXPECT_EQ(ret, kRetInstInternal);
  EXPECT_EQ(records, nullptr);
  EXPECT_EQ(inst->getUsedIOdata(ESProtectBuild, nullptr, &records, &ret), E_POINTER);
}

// ---- export and import ----

TEST_F(BoInstanceTest, OnlineDataJobsReportRawCodesAndWidenedOnesToTheCallback) {
  struct Case {
    const char* name;
    bool import;
    bool withThread;
    DWORD answer;
    DWORD ret;
    std::vector<DWORD> finished;
  };
  // The caller gets the job's code as it is, while the callback gets it widened with 0xBE060000:
  // 24 becomes 0xBE060018. A missing job object counts as 0xFFFF. No case goes online, so the 24
  // is the double's answer and not a check by the instance.
  const Case cases[] = {
      {"export started", false, true, 0, 0, {}},
      {"import started", true, true, 0, 0, {}},
      {"not online", false, true, 24, 24, {0xBE060018}},
      {"no job object", true, false, 0, 0xFFFF, {0xBE06FFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    makeInst(&kConstantV31);
    // Makes getBOThreadPtr return null, as for an instance that has no job object.
    inst->withThread = c.withThread;
    inst->jobs.answer = c.answer;
    DWORD ret = 0xAA;
    const HRESULT hr = c.import ? inst->importOnlineData("C:\\data.xml", kArgA, kArgB, callback(), &ret)
                                : inst->exportOnlineData("C:\\data.xml", kArgA, kArgB, callback(), &ret);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(ret, c.ret);
    EXPECT_EQ(progress->finishedResults(), c.finished);
    if (c.withThread) {
      ASSERT_EQ(inst->jobs.starts.size(), 1u);
      EXPECT_EQ(inst->jobs.starts[0].job, std::string(c.import ? "import" : "export") + " C:\\data.xml");
      EXPECT_EQ(inst->jobs.starts[0].args, (std::vector<DWORD>{kArgA, kArgB}));
    }
  }
}

TEST_F(BoInstanceTest, OnlineDataJobRefusedByStateIs14) {
  makeInst(&kConstantV31, GS_ShutDown);
  DWORD ret = 0;
  ASSERT_EQ(inst->exportOnlineData("f", 0, 0, callback(), &ret), S_OK);
  EXPECT_EQ(ret, 14u);
  // 14 is 0x0E, so the callback receives 0xBE06000E while the caller sees the bare 14.
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0xBE06000E});
  EXPECT_TRUE(inst->jobs.starts.empty());
}

// ---- download streams ----

TEST_F(BoInstanceTest, ActivationStreamIsTheFlag) {
  makeInst(&kConstantV31);
  CComPtr<IStream> stream = memoryStream();
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->getActivationStream(ESProtectObject, stream, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  // The loaded activation is TRUE and is written as the single character 1.
  EXPECT_EQ(streamText(stream), "1");
  // The token rule is the reverse of the one for download: the streams take the object token and
  // refuse the build token.
  ASSERT_EQ(inst->getActivationStream(ESProtectBuild, stream, &ret), S_OK);
  EXPECT_EQ(ret, kRetInstProtection);
}

TEST_F(BoInstanceTest, ConfigurationStreamTakesTheObjectTokenOnly) {
  makeInst(&kConstantV31, GS_Exclusive);
  CComPtr<IStream> stream;
  ASSERT_EQ(FsStream::create(&stream.p), S_OK);
  DWORD ret = 0xAA;
  // The refused call comes first, and the same stream must still be usable for the accepted one.
  ASSERT_EQ(inst->getCfgStream(ESProtectBuild, stream, &ret), S_OK);
  EXPECT_EQ(ret, kRetInstProtection);
  ASSERT_EQ(inst->getCfgStream(ESProtectObject, stream, &ret), S_OK);
  EXPECT_EQ(ret, 0u) << tracelog::text();
}

// A memory stream whose writes fail, as a full medium's do.
class CFullStream : public CComObjectRootEx<CComMultiThreadModel>, public IStream {
 public:
  BEGIN_COM_MAP(CFullStream)
    COM_INTERFACE_ENTRY(IStream)
  END_COM_MAP()
  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) override { return inner->Read(pv, cb, pcbRead); }
  // Only writing fails; seeking, reading and sizing go to the inner stream, so an error seen by
  // the caller stems from the write.
  STDMETHOD(Write)(const void*, ULONG, ULONG* pcbWritten) override {
    if (pcbWritten != nullptr) *pcbWritten = 0;
    return STG_E_MEDIUMFULL;
  }
  STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override {
    return inner->Seek(move, origin, pos);
  }
  STDMETHOD(SetSize)(ULARGE_INTEGER size) override { return inner->SetSize(size); }
  STDMETHOD(CopyTo)(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHOD(Commit)(DWORD flags) override { return inner->Commit(flags); }
  STDMETHOD(Revert)() override { return inner->Revert(); }
  STDMETHOD(LockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(Stat)(STATSTG* stat, DWORD flags) override { return inner->Stat(stat, flags); }
  // A clone made from the inner stream would accept writes and so bypass the failure.
  STDMETHOD(Clone)(IStream**) override { return E_NOTIMPL; }

  CComPtr<IStream> inner = memoryStream();
};

// The telegrams that do not reach the caller's stream are a failure, not an empty success.
TEST_F(BoInstanceTest, AConfigurationStreamThatCannotBeWrittenFails) {
  makeInst(&kConstantV31, GS_Exclusive);
  CComObject<CFullStream>* full = nullptr;
  ASSERT_EQ(CComObject<CFullStream>::CreateInstance(&full), S_OK);
  // CreateInstance hands out the object without a reference; this pointer takes the first one and
  // frees the object at the end.
  CComPtr<IStream> stream(full);
  DWORD ret = 0;
  ASSERT_EQ(inst->getCfgStream(ESProtectObject, stream, &ret), S_OK);
  // The failure is in ret while the HRESULT stays S_OK. The test does not depend on a particular
  // code.
  EXPECT_NE(ret, 0u);
}

TEST_F(BoInstanceTest, AlarmStreamWithoutAlarmsAndTypesHoldsTwoZeroCountsAndTheValueList) {
  // Must be set before makeInst, which writes the description file from content.
  content.alarms.valueList()[4] = 40;
  makeInst(&kConstantV31);
  ASSERT_EQ(data->loadData(DF_NO_STORAGE | 0x0FFFFFFF, 0, nullptr), 0);
  // Guards the point of the test: the instance does have alarms, so their absence from the stream
  // comes from the two zero arguments.
  ASSERT_FALSE(data->alarms().empty());
  CComPtr<IStream> stream = memoryStream();
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->getAlarmStream(ESProtectObject, stream, 0, 0, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  FsSecCl section(stream);
  section.seek(0, STREAM_SEEK_SET);
  CBoAlarmStreamData read;
  EXPECT_EQ(readAlarmStream(section, read), ALM_READ_OK);
  EXPECT_TRUE(read.alarms.empty());
  EXPECT_TRUE(read.alarmTypes.empty());
  // The value list is written even when neither alarms nor types are asked for.
  EXPECT_EQ(read.valueList, (CBoValueListMap{{4, 40}}));
}

TEST_F(BoInstanceTest, AlarmStreamCarriesWhatIsAskedFor) {
  makeInst(&kConstantV31);
  ASSERT_EQ(data->loadData(DF_NO_STORAGE | 0x0FFFFFFF, 0, nullptr), 0);
  CComPtr<IStream> stream = memoryStream();
  DWORD ret = 0xAA;
  // With both switches set, the fixture's one alarm and its one type are written.
  ASSERT_EQ(inst->getAlarmStream(ESProtectObject, stream, 1, 1, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  FsSecCl section(stream);
  section.seek(0, STREAM_SEEK_SET);
  CBoAlarmStreamData read;
  EXPECT_EQ(readAlarmStream(section, read), ALM_READ_OK);
  EXPECT_EQ(read.alarms.size(), 1u);
  EXPECT_EQ(read.alarmTypes.size(), 1u);
}

TEST_F(BoInstanceTest, UploadedAlarmStreamWithAnotherAlarmCountIsRefused) {
  makeInst(&kConstantV31, GS_Exclusive);
  ASSERT_EQ(data->loadData(DF_NO_STORAGE | 0x0FFFFFFF, 0, nullptr), 0);
  CComPtr<IStream> empty = memoryStream();
  DWORD ret = 0xAA;
  // Leaving out the alarms gives a stream that is well formed but holds no alarm, while the
  // instance has some. The upload therefore fails on the count and not on the format.
  ASSERT_EQ(inst->getAlarmStream(ESProtectObject, empty, 0, 0, &ret), S_OK);
  ASSERT_EQ(inst->processAlarmUploadStream(0, empty, 0, &ret), S_OK);
  EXPECT_EQ(ret, static_cast<DWORD>(ALM_SIZE_MISMATCH));  // bare, not widened
  EXPECT_EQ(tracelog::count("readAlarms failed - 0x00000026"), 1);
  EXPECT_EQ(inst->getState(), GS_ExclusiveModified);  // GA_Modify even after the failure
}

}  // namespace
}  // namespace bo_test
