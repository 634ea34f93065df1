#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "onl/YDBservice/gen_exstream.h"
#include "onl/YDBservice/ydb_file_service.h"
#include "onl/YDBservice/ydb_service.h"
#include "recording_handler.h"
#include "testhost/device.h"
#include "ydb_fixture.h"

namespace {

using Bytes = std::vector<BYTE>;

// Binary mode keeps line-end bytes untouched. A file that can't be opened gives an empty result,
// so comparing it with expected content fails without a separate check.
Bytes fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Adds a device whose files live in a subfolder of the scratch folder, next to what the file
// transport writes.
class YdbTransportTest : public YdbFixture {
 protected:
  YdbTransportTest() {
    device = testhost::make<testhost::CHostDevice>();
    device->init((folder / "device").string());
  }
  // Runs before the base destructor, so the device is released while the apartment is open and
  // before the scratch folder is deleted.
  ~YdbTransportTest() override { device.Release(); }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }
  // A request container of the remote-file service: one section with a command line.
  void fill(const std::string& line) {
    // Has to be called again before a command is sent once more, because a reply overwrites the
    // command in the container. The section length counts the line including its newline: "rd
    // A:\RT_DIR\x.bin" and the newline make 19.
    DWORD ret = 0;
    container->initHeader(0, 5, 0, 0, 0, &ret);
    Gen_ExStream out(static_cast<IJ6YDB*>(container.p));
    out << static_cast<USHORT>(0x0100) << static_cast<USHORT>(0) << static_cast<ULONG>(line.size());
    out.writeBytes(line.data(), static_cast<DWORD>(line.size()));
  }

  CComPtr<testhost::CHostDevice> device;
};

TEST_F(YdbTransportTest, TheOnlineTransportSendsThroughTheDevicesRuntimeDatabaseService) {
  YDBservice online(this->online());
  ASSERT_TRUE(online.isValid());
  EXPECT_STREQ(online.GetRoot().chars(), "A:\\") << "the runtime folder less RT_DIR";
  EXPECT_EQ(online.GetMediumKind(), kMediumOnline);
  DWORD order = 0;
  EXPECT_EQ(online.GetRemoteEndian(&order), 0u);
  EXPECT_EQ(order, YDB_ORDER_BIG);

  device->writeFile("A:\\RT_DIR\\x.bin", {1, 2, 3});
  fill("rd A:\\RT_DIR\\x.bin\n");
  EXPECT_EQ(online.SendSync(container), 0u);
  EXPECT_EQ(online.GetReplyWord(), 1);
  // The command is gone and the reply stands in its place: id 0x0100, value 1, length 3 and the
  // three bytes of the file. The value is also what GetReplyWord gave.
  EXPECT_EQ(container->bytes(), (Bytes{0x01, 0x00, 0, 1, 0, 0, 0, 3, 1, 2, 3}));

  device->setReplyCode(7);
  fill("rd A:\\RT_DIR\\x.bin\n");
  EXPECT_EQ(online.SendSync(container), 7u) << "the reply code, not a failure of the host";
  EXPECT_EQ(online.lastHostResult(), S_OK);
  // The planted code would otherwise be the answer to the jobs below as well.
  device->setReplyCode(0);

  DWORD job = 0;
  fill("rd A:\\RT_DIR\\x.bin\n");
  EXPECT_EQ(online.SendASync(container, 1, 2, 3, 4, &job, false), 0u);
  EXPECT_EQ(job, 1u);
  // Here the job is split: one call prepares it and another finishes it, while SendASync above
  // prepares and sends in one go.
  EXPECT_EQ(online.SendASyncPrepare(container, 1, 2, 3, 4, &job), 0u);
  EXPECT_EQ(online.SendASyncEnd(container, 147), 0u);
  fill("rd A:\\RT_DIR\\x.bin\n");
  EXPECT_EQ(online.UploadASync(container, 147), 0u);
  EXPECT_EQ(online.SendASyncEndWith(0, 5, 148), 0u);
  std::vector<std::string> methods;
  for (const testhost::DeviceRequest& r : device->requests()) methods.push_back(r.method);
  // The list shows what each call turns into. The two SendSync calls give the first two entries,
  // SendASync gives prepareAsync and sendAsync, and the remaining four calls give one entry each.
  // Index 5 is thus the finish request made by SendASyncEnd.
  EXPECT_EQ(methods, (std::vector<std::string>{"sendSync", "sendSync", "prepareAsync", "sendAsync", "prepareAsync",
                                               "finishAsync", "uploadAsync", "finishAsync"}));
  EXPECT_EQ(device->requests()[5].detail, 1229u) << "the finish number of SendASyncEnd";

  // Operations the device does not offer, and those of the file medium.
  EXPECT_EQ(online.CallServiceObject(1), static_cast<DWORD>(REGDB_E_CLASSNOTREG));
  EXPECT_EQ(online.CallStateService(1), static_cast<DWORD>(E_FAIL));
  // These calls answer 0 without having an effect here: the path given is not kept, as the empty
  // GetPath shows.
  EXPECT_EQ(online.SetPath(String("x")), 0u);
  EXPECT_EQ(online.UploadSync(container), 0u);
  EXPECT_TRUE(online.GetPath().empty());
  online.SetRoute(String("A:\\RT_DIR\\x.bin"));
  EXPECT_TRUE(online.GetInterface());
}

TEST_F(YdbTransportTest, WithoutTheRuntimeInterfaceATransportIsInvalid) {
  // The container is a valid COM object but does not offer the runtime interface, so construction
  // succeeds and the fault has to be asked for through isValid and lastError.
  YDBservice online(static_cast<IUnknown*>(static_cast<IJ6YDB*>(container.p)));
  EXPECT_FALSE(online.isValid());
  EXPECT_EQ(online.lastError(), kYdbNoInterface);
  // An invalid transport may still be called and answers E_FAIL.
  EXPECT_EQ(online.SendSync(container), static_cast<DWORD>(E_FAIL));
  YDBFileService files(static_cast<IUnknown*>(static_cast<IJ6YDB*>(container.p)));
  EXPECT_FALSE(files.isValid());
  EXPECT_EQ(files.lastError(), kYdbNoInterface);

  // A failed host call is reported through the decoder, a medium's error by its number.
  RecordingHandler handler;
  EXPECT_EQ(files.reportError(&handler), kYdbNoInterface);
  EXPECT_EQ(handler.numbers, std::vector<DWORD>{24});
  // The online transport answers 0 although its lastError was set above; the file transport
  // returns its error and also passes a number to the handler.
  EXPECT_EQ(online.reportError(&handler), 0u) << "an online transport reports no error word";
}

TEST_F(YdbTransportTest, TheFileTransportWritesAndReadsContainersOnTheMedium) {
  YDBFileService files(String(folder.string().c_str()), 2);
  ASSERT_TRUE(files.isValid());
  EXPECT_EQ(files.GetMediumKind(), 2u);
  Gen_ExStream out(static_cast<IJ6YDB*>(container.p));
  out << static_cast<USHORT>(0x1234);
  // The stream has already filled the container, so it is the missing target that makes this send
  // fail.
  EXPECT_EQ(files.SendSync(container), static_cast<DWORD>(E_FAIL)) << "no path or file name yet";
  const std::string path = folder.string() + "\\RT_DIR\\CFG";
  EXPECT_EQ(files.SetPath(String(path.c_str())), static_cast<DWORD>(E_FAIL)) << "answers E_FAIL, keeps the path";
  EXPECT_EQ(files.SetFileName(String("units.ydb")), static_cast<DWORD>(E_FAIL));
  EXPECT_STREQ(files.GetPath().chars(), path.c_str());
  // The fixture made the scratch folder alone, so the send must create RT_DIR and CFG below it.
  ASSERT_EQ(files.SendSync(container), 0u);
  EXPECT_EQ(fileBytes(folder / "RT_DIR/CFG/units.ydb"), (Bytes{0x12, 0x34}));

  // A second, empty container makes sure that the bytes compared were loaded from the file and are
  // not left over from the send.
  CComPtr<testhost::CHostYDBContainer> back = testhost::make<testhost::CHostYDBContainer>();
  ASSERT_EQ(files.UploadSync(back), 0u);
  EXPECT_EQ(back->bytes(), (Bytes{0x12, 0x34}));
  files.SetFileName(String("missing.ydb"));
  EXPECT_EQ(files.UploadSync(back), testhost::CHostYDBinFile::kFileError);

  DWORD order = 0;
  EXPECT_EQ(files.GetRemoteEndian(&order), 0u);
  EXPECT_EQ(order, YDB_ORDER_BIG);
  EXPECT_EQ(files.GetReplyCode(container), 0u);
  // A null job pointer is accepted here, since the file medium answers 0 without handing out a job
  // number.
  EXPECT_EQ(files.SendASync(container, 1, 2, 3, 4, nullptr, false), 0u);
}

TEST_F(YdbTransportTest, AMediumOfTheHostReportsItsFolderKindAndTestResult) {
  CComPtr<testhost::CHostYDBinFile> medium = testhost::make<testhost::CHostYDBinFile>();
  medium->init(folder.string(), 3, "CARD");
  YDBFileService files(static_cast<IJ6YDBinFile*>(medium.p));
  ASSERT_TRUE(files.isValid());
  EXPECT_STREQ(files.GetRoot().chars(), (folder.string() + "\\CARD").c_str()) << "kind 3 appends the second text";
  DWORD error = 9;
  // The call itself returns 0 even when the test found an error; the finding arrives through the
  // pointer. Ending with 0 shows that the word is overwritten on success too and doesn't keep the
  // 3 of the round before.
  for (DWORD known : {165u, 3u, 0u}) {
    medium->setMediumTestError(known);
    EXPECT_EQ(files.TestSaveMedium(&error), 0u);
    EXPECT_EQ(error, known);
  }
  EXPECT_EQ(files.GetInterfaceRef().p, static_cast<IUnknown*>(static_cast<IJ6YDBinFile*>(medium.p)));
}

// The medium's texts come back to the host as they came: the folder and the second text are
// kept in the ANSI code page through which they are widened again (S with caron is 0x8A there,
// the euro sign 0x80), not as their code points' low bytes.
TEST_F(YdbTransportTest, TheMediumsFolderKeepsItsLettersOfTheCodePage) {
  CComPtr<testhost::CHostYDBinFile> medium = testhost::make<testhost::CHostYDBinFile>();
  // A hexadecimal escape runs on as long as hexadecimal digits follow. It ends after 80 because R
  // is not one; a letter from A to F in that place would be taken into the number.
  medium->init("D:\\Projekt\\\x8A", 3, "K\x80RT");
  YDBFileService files(static_cast<IJ6YDBinFile*>(medium.p));
  ASSERT_TRUE(files.isValid());
  EXPECT_STREQ(files.GetRoot().chars(), "D:\\Projekt\\\x8A\\K\x80RT");
}

TEST_F(YdbTransportTest, ADataFileBelowEsDirOnALinkedMediumGetsALinkFileBelowRtDir) {
  CComPtr<testhost::CHostYDBinFile> medium = testhost::make<testhost::CHostYDBinFile>();
  medium->init(folder.string(), 5);
  YDBFileService files(static_cast<IJ6YDBinFile*>(medium.p));
  // The kind is set on the transport as well as on the medium.
  files.SetMediumKind(5);
  const std::string base = folder.string() + "\\USER\\DELVORAN\\DATA\\";
  files.SetPath(String((base + "ES_DIR").c_str()));
  files.SetFileName(String("cfg.ydb"));
  Gen_ExStream out(static_cast<IJ6YDB*>(container.p));
  out << static_cast<BYTE>(7);
  ASSERT_EQ(files.SendSync(container), 0u);
  EXPECT_EQ(fileBytes(folder / "USER/DELVORAN/DATA/ES_DIR/cfg.ydb"), Bytes{7});
  const Bytes link = fileBytes(folder / "USER/DELVORAN/DATA/RT_DIR/cfg.ydb");
  // The link holds the folder of the data file without the file name, and starts at drive B: in
  // place of the scratch folder. The link file itself has the same name as the data file, with
  // RT_DIR where the path had ES_DIR.
  EXPECT_EQ(std::string(link.begin(), link.end()), "%%link: B:\\USER\\DELVORAN\\DATA\\ES_DIR");
  // One send accounts for both files, the data and the link.
  EXPECT_EQ(medium->written().size(), 2u);
}

}  // namespace
