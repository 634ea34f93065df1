/*
 * Checks the remote-file and version-file calls byte by byte against an emulated device that
 * stores its files below the fixture's folder. A test seeds the device with writeFile, calls
 * through the pointer from online(), then compares the recorded requests, the stored files or the
 * returned streams with literal values. A request is an eight-byte header, a command line ended by
 * a line feed and, for writes, the file data behind it. The return value of a call is checked
 * together with the state it leaves on the device, so a refused call must also leave no request
 * behind.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "onl/YDBservice/rem_file_access.h"
#include "platform/storage.h"
#include "recording_handler.h"
#include "testhost/device.h"
#include "ydb_fixture.h"

namespace {

using Bytes = std::vector<BYTE>;

// The final seek matters: Write leaves the position behind the data, and a consumer that reads
// from the current position would get nothing. TRUE makes the stream free its global memory with
// the last reference.
CComPtr<IStream> memoryStream(const Bytes& bytes = {}) {
  CComPtr<IStream> stream;
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return stream;
}

// Takes the size from Stat and rewinds first, so the result is the whole stream wherever the
// position stood. The position is left at the end.
Bytes contentsOf(IStream* stream) {
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  Bytes out(static_cast<size_t>(stat.cbSize.QuadPart));
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  ULONG got = 0;
  if (!out.empty()) stream->Read(out.data(), static_cast<ULONG>(out.size()), &got);
  return out;
}

class RemFileAccessTest : public YdbFixture {
 protected:
  RemFileAccessTest() {
    device = testhost::make<testhost::CHostDevice>();
    device->init((folder / "device").string());
  }
  // Drops the reference while the base class still exists.
  ~RemFileAccessTest() override { device.Release(); }
  // The cast selects the interface whose IUnknown is handed out. The pointer is borrowed: no
  // reference is added, so the device must outlive its user.
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }
  // Needs at least one recorded request, since back() on an empty vector is undefined.
  Bytes lastRequest() const { return device->ydbRequestBytes().back(); }

  CComPtr<testhost::CHostDevice> device;
};

TEST_F(RemFileAccessTest, ARenameSendsItsCommandLineAndNothingElse) {
  device->writeFile("A:\\RT_DIR\\a.txt", {1});
  RemFileAccess files(online());
  ASSERT_TRUE(files.RenameFile(String("A:\\RT_DIR\\a.txt"), String("b.txt")));
  const std::string line = "ren A:\\RT_DIR\\a.txt b.txt\n";
  // The last header byte counts the text with its line feed: 4 for "ren ", 15 for the path, 1
  // blank, 5 for the new name and 1 line feed give 26.
  Bytes expected = {0x01, 0x00, 0, 0, 0, 0, 0, static_cast<BYTE>(line.size())};
  expected.insert(expected.end(), line.begin(), line.end());
  EXPECT_EQ(lastRequest(), expected);
  Bytes moved;
  EXPECT_TRUE(device->readFile("A:\\RT_DIR\\b.txt", moved));
  EXPECT_EQ(device->requests().back().detail, 0u) << "header of the remote-file service";
}

TEST_F(RemFileAccessTest, CommandsSucceedUnlessTheResponseTextHoldsTheErrorMark) {
  device->writeFile("A:\\RT_DIR\\a.txt", {1, 2});
  RemFileAccess files(online());
  // The calls build on each other: c.txt is copied from a.txt, moved to d.txt and deleted there,
  // so the second delete finds nothing and must fail.
  EXPECT_TRUE(files.CopyFile(String("A:\\RT_DIR\\a.txt"), String("A:\\RT_DIR\\c.txt")));
  EXPECT_TRUE(files.MoveFile(String("A:\\RT_DIR\\c.txt"), String("A:\\RT_DIR\\d.txt")));
  EXPECT_TRUE(files.DelFile(String("A:\\RT_DIR\\d.txt")));
  EXPECT_FALSE(files.DelFile(String("A:\\RT_DIR\\d.txt"))) << "RFA_ERROR in the response";
  EXPECT_FALSE(files.RemoveDir(String("A:\\RT_DIR\\none")));
  bool supported = false;
  EXPECT_TRUE(files.SetSegSize(4096, supported));
  EXPECT_TRUE(supported);
  EXPECT_TRUE(files.Ram2Rom(0));

  device->setReplyCode(1);
  // The flag still holds true from the call above, so false afterwards proves that the failing
  // call writes it too.
  EXPECT_FALSE(files.SetSegSize(4096, supported));
  EXPECT_FALSE(supported) << "send result 1: segments not supported";
  RecordingHandler handler;
  EXPECT_EQ(files.reportLastError(&handler), 0xA7u) << "the ES code of remote-file error 1";
  EXPECT_EQ(handler.numbers, std::vector<DWORD>{4135});
}

TEST_F(RemFileAccessTest, FilesAreReadWrittenAndListed) {
  RemFileAccess files(online());
  const Bytes data = {'d', 'a', 't', 'a'};
  ASSERT_TRUE(files.WriteFile(String("A:\\RT_DIR\\USER\\x.bin"), memoryStream(data), false));
  Bytes stored;
  ASSERT_TRUE(device->readFile("A:\\RT_DIR\\USER\\x.bin", stored));
  EXPECT_EQ(stored, data);

  CComPtr<IStream> read = memoryStream();
  ASSERT_TRUE(files.ReadFile(String("A:\\RT_DIR\\USER\\x.bin"), read));
  EXPECT_EQ(contentsOf(read), data);
  CComPtr<IStream> segments = memoryStream();
  ASSERT_TRUE(files.ReadFileSeg(String("A:\\RT_DIR\\USER\\x.bin"), segments));
  EXPECT_EQ(contentsOf(segments), data);
  // The stream is passed again only after its contents were compared; the failing read may leave
  // it in any state.
  EXPECT_FALSE(files.ReadFile(String("A:\\RT_DIR\\USER\\none.bin"), read));

  CComPtr<IStream> listing = memoryStream();
  ASSERT_TRUE(files.Dir(String("A:\\RT_DIR\\USER"), listing));
  const Bytes text = contentsOf(listing);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), 0) << "a listing ends with a zero byte";
  // Each name ends in a line feed, also the last one; the closing zero byte is left out of the
  // comparison.
  EXPECT_EQ(std::string(text.begin(), text.end() - 1), "x.bin\n");
}

TEST_F(RemFileAccessTest, LongWritesGoInSegmentsOfOneMebibyte) {
  RemFileAccess files(online());
  // Two and a half segments, 2621440 bytes, so that the split yields two full segments and a
  // shorter rest of 524288.
  Bytes data(RemFileAccess::kSegmentSize * 5 / 2);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7);
  ASSERT_TRUE(files.WriteFileSeg(String("A:\\RT_DIR\\big.bin"), memoryStream(data)));
  std::vector<std::string> commands;
  for (const Bytes& r : device->ydbRequestBytes()) {
    const std::string body(r.begin() + 8, r.end());
    // Reduces a request to its first word and its payload size: everything after the header and
    // the first line feed counts as data. The first segment goes out as "wr" and the following
    // ones as "wr_seg".
    commands.push_back(body.substr(0, body.find(' ')) + ":" + std::to_string(r.size() - 8 - body.find('\n') - 1));
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"wr:1048576", "wr_seg:1048576", "wr_seg:524288"}));
  Bytes stored;
  ASSERT_TRUE(device->readFile("A:\\RT_DIR\\big.bin", stored));
  EXPECT_EQ(stored, data);
}

TEST_F(RemFileAccessTest, AWriteAtAnOffsetNamesTheGuidInRegistryForm) {
  device->writeFile("A:\\RT_DIR\\r.bin", {1, 2, 3, 4});
  RemFileAccess files(online());
  const GUID id = platform::makeGuid("0A0B0C0D-0E0F-1011-1213-141516171819");
  // Offset 1 and count 2 select bytes 8 and 7 of the source stream, and the same offset is their
  // place in the file: 1 2 3 4 becomes 1 8 7 4. The command line names the offset but no count,
  // which follows from the data sent.
  ASSERT_TRUE(files.WriteFileSeg(String("A:\\RT_DIR\\r.bin"), id, 1, 2, memoryStream({9, 8, 7, 6})));
  const Bytes request = device->ydbRequestBytes().back();
  const std::string body(request.begin() + 8, request.end());
  EXPECT_EQ(body, std::string("wr_guid_offs A:\\RT_DIR\\r.bin {0A0B0C0D-0E0F-1011-1213-141516171819} 1\n") + "\x08\x07");
  Bytes stored;
  ASSERT_TRUE(device->readFile("A:\\RT_DIR\\r.bin", stored));
  EXPECT_EQ(stored, (Bytes{1, 8, 7, 4}));
}

TEST_F(RemFileAccessTest, TheVersionFileStartsWithItsRecordHeader) {
  YDB_Contents contents(online());
  const QVX_VersionStamp stamp{platform::makeGuid("01020304-0506-0708-090A-0B0C0D0E0F10"), 1, 2};
  ASSERT_EQ(contents.sendExtraVersionYDB(String("A:\\RT_DIR\\CFG\\version.ydb"), stamp, {147}, memoryStream({9}), 4),
            0u);
  Bytes file;
  ASSERT_TRUE(device->readFile("A:\\RT_DIR\\CFG\\version.ydb", file));
  // 24 header + 20 stamp + 2 count + 4 + 10 name + 1 input + 6 zeros = 67, padded to even.
  ASSERT_EQ(file.size(), 68u);
  // Bytes 8 to 11 hold the length of the whole file, high byte first, with the padding byte
  // included: 68 and not 67.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 12), (Bytes{0x70, 0x70, 1, 1, 4, 0xF0, 0, 0, 0, 0, 0, 68}));
  EXPECT_EQ(Bytes(file.begin() + 24, file.begin() + 28), (Bytes{1, 2, 3, 4}));
  // The name starts at 24 + 20 + 2 + 4 = 50, directly behind its four-byte length.
  EXPECT_EQ(std::string(file.begin() + 50, file.begin() + 60), "header.ydb");
  YDB_Contents none;
  // Without a device the call must return 0xFFFF, even with no input stream given.
  EXPECT_EQ(none.sendExtraVersionYDB(String("x"), stamp, {}, nullptr, 0), 0xFFFFu);
}

TEST_F(RemFileAccessTest, SeveralHeadersAreReadInOneRequest) {
  const QVX_VersionStamp stamp{platform::makeGuid("01020304-0506-0708-090A-0B0C0D0E0F10"), 1, 2};
  device->setSysHeader(0x21, 147, stamp);
  YDB_Contents contents(online());
  std::vector<YdbDeviceFile> files(2);
  // The missing file is asked for first, so the test also shows that it does not keep the next
  // entry from being read. The call as a whole still returns true, and each entry tells by its own
  // flag whether it was found.
  files[0].path = testhost::CHostDevice::objectFilePath(0x21, 148).c_str();
  files[1].path = testhost::CHostDevice::objectFilePath(0x21, 147).c_str();
  EXPECT_TRUE(contents.getSysHeader(files));
  EXPECT_FALSE(files[0].valid) << "no such file";
  ASSERT_TRUE(files[1].valid);
  EXPECT_EQ(files[1].stamp.guid, stamp.guid);
  EXPECT_EQ(device->requests().size(), 1u);
}

// A device that never marks a segment as the last is cut off at the cap, not read until the
// memory runs out.
TEST_F(RemFileAccessTest, ASegmentedReadStopsAtItsCap) {
  constexpr size_t kChunk = 4u << 20;
  device->writeFile("A:\\RT_DIR\\endless.bin", Bytes(kChunk, 0x5A));
  device->setEndlessSegments(true);
  RemFileAccess files(online());
  CComPtr<IStream> output = memoryStream();
  EXPECT_FALSE(files.ReadFileSeg(String("A:\\RT_DIR\\endless.bin"), output));
  EXPECT_LE(contentsOf(output).size(), RemFileAccess::kMaxSegmentedRead);
  // The division gives the number of whole 4 MiB chunks that fit below the cap; the added request
  // fetches the chunk that would pass it and is not kept.
  EXPECT_EQ(device->ydbRequestBytes().size(), RemFileAccess::kMaxSegmentedRead / kChunk + 1);
}

// An argument with a blank or a control character would reach the device as more arguments or
// another command, an empty one as a command without it ("rm" alone): it is refused before
// anything is sent.
TEST_F(RemFileAccessTest, ArgumentsThatWouldSplitTheCommandLineAreRefused) {
  device->writeFile("A:\\RT_DIR\\a.txt", {1});
  RemFileAccess files(online());
  // The entry with a line feed would add a second command line, "rm x". The code 0x7F lies above
  // the blank, so a test for small character codes alone would let it through.
  const std::array<const char*, 6> bad{"A:\\RT_DIR\\a b", "A:\\RT_DIR\\a\tb", "A:\\RT_DIR\\a\rb",
                                       "A:\\RT_DIR\\a\nrm x", "A:\\RT_DIR\\a\x7f", ""};
  const String good("A:\\RT_DIR\\a.txt");
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    const String path(text);
    CComPtr<IStream> output = memoryStream();
    EXPECT_FALSE(files.DelFile(path));
    // The bad text is tried in the second position here and in the first one with MoveFile, as
    // both arguments end up in the same command line.
    EXPECT_FALSE(files.CopyFile(good, path));
    EXPECT_FALSE(files.MoveFile(path, good));
    EXPECT_FALSE(files.RenameFile(good, path));
    EXPECT_FALSE(files.RemoveDirRec(path));
    EXPECT_FALSE(files.ReadFile(path, output));
    EXPECT_FALSE(files.ReadFileSeg(path, output));
    EXPECT_FALSE(files.Dir(path, output));
    EXPECT_FALSE(files.WriteFile(path, memoryStream({1}), false));
    EXPECT_FALSE(files.WriteFileSeg(path, memoryStream({1})));
    EXPECT_FALSE(files.WriteFileSeg(path, GUID{}, 0, 1, memoryStream({1})));
  }
  EXPECT_TRUE(device->ydbRequestBytes().empty()) << "nothing reached the device";
  Bytes kept;
  EXPECT_TRUE(device->readFile("A:\\RT_DIR\\a.txt", kept));
}

}  // namespace
