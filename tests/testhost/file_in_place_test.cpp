// The simulated host's and device's files are written beside their place and put there once
// complete: the medium's container writer and the device's file store.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "../platform/scratch.h"
#include "platform/combstr.h"
#include "platform/files_faults.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/ydb_container.h"

namespace {

namespace fs = std::filesystem;

constexpr char kFileName[] = "c.ydb";

// One writer under test: writes `bytes` as kFileName into `folder`; false when it reported a
// failure.
struct Writer {
  const char* name;
  bool (*write)(const std::string& folder, const std::vector<BYTE>& bytes);
};

bool writeThroughTheMedium(const std::string& folder, const std::vector<BYTE>& bytes) {
  CComPtr<testhost::CHostYDBContainer> container = testhost::make<testhost::CHostYDBContainer>();
  CComPtr<testhost::CHostYDBinFile> medium = testhost::make<testhost::CHostYDBinFile>();
  DWORD err = 0;
  EXPECT_EQ(container->setRawData(static_cast<DWORD>(bytes.size()), bytes.data()), S_OK);
  EXPECT_EQ(medium->setPath(CComBSTR(folder.c_str()), &err), S_OK);
  EXPECT_EQ(medium->setFileName(CComBSTR(kFileName), &err), S_OK);
  EXPECT_EQ(medium->writeFile(static_cast<IJ6YDB*>(container.p), 0, &err), S_OK);
  if (err != 0) EXPECT_EQ(err, testhost::CHostYDBinFile::kFileError);
  return err == 0;
}

// The device's own answer to a failed write is left to its protocol; here the file on disk
// tells.
bool writeIntoTheDevice(const std::string& folder, const std::vector<BYTE>& bytes) {
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  EXPECT_TRUE(device->init(folder));
  device->writeFile(std::string("A:\\") + kFileName, bytes);
  return true;
}

// A write error that only the sync or the close reports leaves the old file byte for byte and
// nothing beside it; a link at the name is not written through, the file it names untouched;
// the writer's own file is replaced (control).
TEST(TesthostFileInPlace, AFailedWriteKeepsTheOldFileAndNoLinkIsFollowed) {
  const std::array<Writer, 2> writers{{
      {"the medium's container writer", writeThroughTheMedium},
      {"the device's file store", writeIntoTheDevice},
  }};
  enum class At { own, link };
  struct Fault {
    const char* name;
    At at;
    void (*arm)(int count);  // a fault of the put-in-place, or null
    bool replaced;
  };
  const std::array<Fault, 4> faults{{
      {"an error at the sync", At::own, [](int count) { PlatformFilesFailNextSyncs(count, EIO); }, false},
      {"an error at the close", At::own, [](int count) { PlatformFilesFailNextCloses(count, EIO); }, false},
      {"a link at the name", At::link, nullptr, false},
      {"the writer's own file (control)", At::own, nullptr, true},
  }};
  const std::vector<BYTE> oldBytes{'o', 'l', 'd'};
  const std::vector<BYTE> newBytes{0x12, 0x34, 0x56};
  for (const Writer& writer : writers) {
    for (const Fault& fault : faults) {
      SCOPED_TRACE(std::string(writer.name) + ", " + fault.name);
      scratch::TempDir dir;
      const std::string target = dir.file(kFileName);
      const std::string other = dir.file("other.ydb");
      scratch::writeFile(fault.at == At::own ? target : other, std::string(oldBytes.begin(), oldBytes.end()));
      if (fault.at == At::link) fs::create_symlink(other, target);
      if (fault.arm != nullptr) fault.arm(1);
      const bool written = writer.write(dir.str(), newBytes);
      if (fault.arm != nullptr) fault.arm(0);
      if (writer.write == writeThroughTheMedium) EXPECT_EQ(written, fault.replaced);
      const std::string expected = fault.replaced ? std::string(newBytes.begin(), newBytes.end())
                                                  : std::string(oldBytes.begin(), oldBytes.end());
      if (fault.at == At::own) EXPECT_EQ(scratch::readFile(target), expected);
      if (fault.at == At::link) {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(target)));
        EXPECT_EQ(scratch::readFile(other), std::string(oldBytes.begin(), oldBytes.end())) << "not written through";
      }
      const auto entries = std::distance(fs::directory_iterator(dir.str()), fs::directory_iterator());
      EXPECT_EQ(entries, fault.at == At::own ? 1 : 2) << "nothing left beside the file";
    }
  }
}

// The device answers a remote write whose file could not be put in place with an error of its
// remote file access, the old file kept; the same write without the fault is done (control).
TEST(TesthostFileInPlace, TheDevicesRemoteWriteReportsAWriteItCouldNotDo) {
  constexpr DWORD kRemoteFileService = 0;
  constexpr WORD kRemoteFileKind = 5;
  constexpr WORD kCommandSection = 0x0100;
  const std::string command = std::string("wr A:\\") + kFileName + "\n";
  const std::string data = "new";
  std::vector<BYTE> request;
  const auto put16 = [&request](DWORD v) {
    request.push_back(static_cast<BYTE>(v >> 8));
    request.push_back(static_cast<BYTE>(v));
  };
  put16(kCommandSection);
  put16(0);
  put16(0);
  put16(static_cast<DWORD>(command.size() + data.size()));
  request.insert(request.end(), command.begin(), command.end());
  request.insert(request.end(), data.begin(), data.end());
  struct Case {
    const char* name;
    bool fault;
    const char* answer;
    const char* kept;
  };
  const std::array<Case, 2> cases{{
      {"an error at the sync", true, "RFA_ERROR: cannot write", "old"},
      {"no fault (control)", false, "RFA_OK", "new"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch::TempDir dir;
    scratch::writeFile(dir.file(kFileName), "old");
    CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
    ASSERT_TRUE(device->init(dir.str()));
    CComPtr<testhost::CHostYDBContainer> container = testhost::make<testhost::CHostYDBContainer>();
    DWORD ret = 0;
    ASSERT_EQ(container->initHeader(kRemoteFileService, kRemoteFileKind, 0, 0, 0, &ret), S_OK);
    ASSERT_EQ(container->setRawData(static_cast<DWORD>(request.size()), request.data()), S_OK);
    VARIANT route;
    VariantInit(&route);
    if (c.fault) PlatformFilesFailNextSyncs(1, EIO);
    ASSERT_EQ(device->sendSync(route, static_cast<IJ6YDB*>(container.p)), S_OK);
    PlatformFilesFailNextSyncs(0, 0);
    const std::vector<BYTE> reply = container->bytes();
    const std::string text(reply.begin(), reply.end());
    EXPECT_NE(text.find(c.answer), std::string::npos) << text;
    EXPECT_EQ(scratch::readFile(dir.file(kFileName)), c.kept);
  }
}

}  // namespace
