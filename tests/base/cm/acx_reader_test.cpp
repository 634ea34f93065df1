/*
 * Builds small AcX files byte by byte, parses them with CAcxReader and compares the whole sequence
 * of callbacks with an expected list of texts. The fixture writes the bytes into a scratch folder,
 * connects the reader to one Recorder as both content and error handler, and returns what was
 * recorded. Since the lists are compared whole, a missing, extra or reordered event fails a test,
 * and so does a different error code. Further tests cover gzip input and unpacking on disk, the
 * size rules of tag headers, and a tag tree that is written out and read back through the same
 * fixture.
 */
#include "base/cm/acx_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "acx_test_files.h"
#include "cm_test_env.h"
#include "base/cm/acx_file_system.h"
#include "base/cm/acx_tags.h"

using namespace acxtest;

namespace {

// Records every event as one text; can steer the reader at a chosen tag.
class Recorder : public CAcxContentHandlerBase, public CAcxErrorHandlerBase {
 public:
  // Comes from the content handler and fires once the file header has been accepted; the overload
  // without parameters belongs to the error handler and fires earlier. A file cut inside its
  // header therefore gives "begin" but no "doc(...)".
  void startDocument(bool compressed, std::uint16_t version, std::uint8_t a, std::uint8_t b) override {
    events.push_back("doc(" + std::to_string(compressed) + "," + std::to_string(version) + "," + std::to_string(a) +
                     "," + std::to_string(b) + ")");
  }
  void startTag(const CAcxTagRecord& tag) override {
    events.push_back("start " + std::to_string(tag.id));
    steer(tag.id);
  }
  // The value is printed as its raw 64 bits whatever its type, so a double shows up as the integer
  // with the same bit pattern: 2.5 is 0x4004000000000000, printed as 4612811918334230528.
  void handleData(int code, const CAcxValue& value) override {
    events.push_back("data " + std::to_string(code) + "=" + std::to_string(value.u64()));
  }
  // Called for text tags in place of startTag, so a text has no "start" event and steer() never
  // sees its id. The capacity is handed over even when the buffer is null, which leaves the null
  // pointer as the only sign that there is no room.
  void getDataBuffer(const CAcxTagRecord& tag, char*& buffer, std::uint32_t& capacity) override {
    events.push_back("buffer " + std::to_string(tag.id));
    buffer = nullBuffer ? nullptr : text;
    capacity = textCapacity;
  }
  // The length is passed on explicitly because the text buffer is not expected to end in a zero.
  void handleCharData(const char* buffer, std::uint32_t length) override {
    events.push_back("text " + std::string(buffer, length));
  }
  void endTag(const CAcxTagRecord& tag) override { events.push_back("end " + std::to_string(tag.id)); }
  void endDocument() override { events.push_back("enddoc"); }

  void warning(int code) override { events.push_back("warning " + std::to_string(code)); }
  void error(int code) override { events.push_back("error " + std::to_string(code)); }
  void fatalError(int code) override { events.push_back("fatal " + std::to_string(code)); }
  void startDocument() override { events.push_back("begin"); }

  std::vector<std::string> events;
  // The default matches no tag: an id in a file has at most 21 bits, so it cannot reach
  // 0xFFFFFFFF. The same holds for skipAt.
  std::uint32_t leaveAt = 0xFFFFFFFF;
  std::uint32_t skipAt = 0xFFFFFFFF;
  char text[8] = {};
  // Smaller than the array on purpose of the truncation case: a text of seven characters must be
  // cut to four although eight would fit.
  std::uint32_t textCapacity = 4;
  bool nullBuffer = false;

 private:
  // Runs inside startTag, so the reader is told to leave or skip while it is still handling that
  // tag. It needs m_reader, which parsePath() sets through setReader() before parsing.
  void steer(std::uint32_t id) {
    if (id == leaveAt) m_reader->leaveCompound();
    if (id == skipAt) m_reader->skipTag();
  }
};

class AcxReaderTest : public ::testing::Test {
 protected:
  std::vector<std::string> parseBytes(const Bytes& data, bool gzip = false) {
    const auto path = dir / "file.acx";
    writeFile(path, data, gzip);
    return parsePath(path.string());
  }
  // Clears the events first, so one test can parse several files in a row; leaveAt, skipAt and
  // nullBuffer keep their values. All handlers are connected before parse(), which reports a fatal
  // error for a missing one.
  std::vector<std::string> parsePath(const std::string& path) {
    recorder.events.clear();
    recorder.setReader(&reader);
    reader.setFileSystem(&fs);
    reader.setErrorHandler(&recorder);
    reader.setContentHandler(&recorder);
    // True does not mean that the file was good: parse() returns true for damaged files as well,
    // and the failure is visible only in the events.
    EXPECT_TRUE(reader.parse(path.c_str()));
    return recorder.events;
  }

  // Declared first and so destroyed last: the folder is removed after the reader and the file
  // system are gone.
  ScratchDir dir;
  CAcxReader reader;
  CAcxZFileSystem fs;
  Recorder recorder;
};

using Events = std::vector<std::string>;

TEST_F(AcxReaderTest, EmptyRootGivesDocumentAndRootEventsOnly) {
  Bytes data = fileHeader(0x0200, 1, 2);
  // Three zero bytes are a complete short header: length 0, id 0, type 0, which is an empty root.
  data.insert(data.end(), {0, 0, 0});
  EXPECT_EQ(parseBytes(data), (Events{"begin", "doc(0,512,1,2)", "start 0", "end 0", "enddoc"}));
}

TEST_F(AcxReaderTest, VersionAndTagEvents) {
  struct Case {
    const char* name;
    Bytes data;
    Events expected;
  };
  // An error, unlike a fatal one, lets the reader go on: the faulty tag still gets its end event
  // and its payload is passed over, so the next sibling is found. The data code depends on type
  // and width: a type-1 payload of one byte gives 5, one of four bytes gives 7. The type-2 payload
  // {1, 1} is little-endian, 1 + 1 * 256 = 257. For "abcdefg" four bytes are delivered and the
  // other three must be skipped, or tag 2 would be read from the middle of the text.
  const std::array<Case, 7> cases{{
      {"minor version differs: read normally", file(compound(0, {u32(7, 5)}), 0x0205),
       {"begin", "doc(0,517,7,9)", "start 0", "start 7", "data 7=5", "end 7", "end 0", "enddoc"}},
      {"major version 3: error 46, still read", file(compound(0, {u8(7, 5)}), 0x0300),
       {"begin", "error 46", "doc(0,768,7,9)", "start 0", "start 7", "data 5=5", "end 7", "end 0", "enddoc"}},
      {"type-1 integer of 3 bytes: error 41, next tag read", file(compound(0, {leaf(3, 1, {1, 2, 3}), u8(4, 9)})),
       {"begin", "doc(0,512,7,9)", "start 0", "start 3", "error 41", "end 3", "start 4", "data 5=9", "end 4",
        "end 0", "enddoc"}},
      {"type-2 integer of 2 bytes and a double", file(compound(0, {leaf(3, 2, {1, 1}), leaf(4, 4, le(0, 8))})),
       {"begin", "doc(0,512,7,9)", "start 0", "start 3", "data 2=257", "end 3", "start 4", "data 10=0", "end 4",
        "end 0", "enddoc"}},
      {"marker with payload: error 45; undefined type: error 30",
       file(compound(0, {leaf(3, 5, {1}), leaf(4, 6, {1, 2}), u8(5, 1)})),
       {"begin", "doc(0,512,7,9)", "start 0", "start 3", "error 45", "end 3", "start 4", "error 30", "end 4",
        "start 5", "data 5=1", "end 5", "end 0", "enddoc"}},
      {"first tag not the root: error 44, then end of file is fatal", file(compound(3, {})),
       {"begin", "doc(0,512,7,9)", "error 44", "start 3", "end 3", "fatal 2", "enddoc"}},
      {"text longer than the buffer: cut, rest skipped", file(compound(0, {text(1, "abcdefg"), u8(2, 1)})),
       {"begin", "doc(0,512,7,9)", "start 0", "buffer 1", "text abcd", "end 1", "start 2", "data 5=1", "end 2",
        "end 0", "enddoc"}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseBytes(c.data), c.expected);
  }
}

TEST_F(AcxReaderTest, DamagedFilesEndWithFatalErrorAndEndDocument) {
  const Bytes good = file(compound(0, {u32(7, 5), text(1, "abc")}));
  struct Case {
    const char* name;
    Bytes data;
    Events expected;
  };
  // The good file has 24 bytes: 8 of file header, 3 of root header, 7 for the integer and 6 for
  // the text. Without the last two bytes the text has one of its three characters, so the buffer
  // is requested but no text event follows. Five bytes do not fill the file header. The document
  // end is reported in each case, even where no "doc(...)" came before it.
  const std::array<Case, 4> cases{{
      {"truncated payload", Bytes(good.begin(), good.end() - 2),
       {"begin", "doc(0,512,7,9)", "start 0", "start 7", "data 7=5", "end 7", "buffer 1", "fatal 2", "enddoc"}},
      {"truncated file header", Bytes(good.begin(), good.begin() + 5), {"begin", "fatal 2", "enddoc"}},
      {"bad magic", [&] {
         Bytes b = good;
         b[2] = 'x';
         return b;
       }(),
       {"begin", "fatal 11", "enddoc"}},
      {"root repeated inside the root", file(compound(0, {compound(0, {})})),
       {"begin", "doc(0,512,7,9)", "start 0", "error 44", "start 0", "end 0", "end 0", "enddoc"}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseBytes(c.data), c.expected);
  }
}

// Leaving at tag 11 drops its own data and end events along with tags 12 and 13. The parent still
// gets "end 10", and reading resumes at its sibling 20.
TEST_F(AcxReaderTest, LeaveCompoundSkipsRemainingChildren) {
  recorder.leaveAt = 11;
  const Bytes data = file(compound(0, {compound(10, {u8(11, 1), u8(12, 2), u8(13, 3)}), u8(20, 4)}));
  EXPECT_EQ(parseBytes(data), (Events{"begin", "doc(0,512,7,9)", "start 0", "start 10", "start 11", "end 10",
                                      "start 20", "data 5=4", "end 20", "end 0", "enddoc"}));
}

// Skipping acts on the tag just started: its child 11 gives no event, but "end 10" still closes
// the pair. Compare leaveCompound(), which ends the parent of the current tag.
TEST_F(AcxReaderTest, SkipTagSkipsCompoundWithChildren) {
  recorder.skipAt = 10;
  const Bytes data = file(compound(0, {compound(10, {u8(11, 1)}), u8(20, 4)}));
  EXPECT_EQ(parseBytes(data), (Events{"begin", "doc(0,512,7,9)", "start 0", "start 10", "end 10", "start 20",
                                      "data 5=4", "end 20", "end 0", "enddoc"}));
}

TEST_F(AcxReaderTest, TextWithoutBufferIsError40AndSkipped) {
  recorder.nullBuffer = true;
  const Bytes data = file(compound(0, {text(1, "abc"), u8(2, 1)}));
  EXPECT_EQ(parseBytes(data), (Events{"begin", "doc(0,512,7,9)", "start 0", "buffer 1", "error 40", "end 1",
                                      "start 2", "data 5=1", "end 2", "end 0", "enddoc"}));
}

// Adds one missing part per call and so pins the order of the checks: error handler, file system,
// content handler, file. Without an error handler there is nobody to tell, so this is the one case
// where parse() returns false. The missing file gives "begin" but no "enddoc", since no document
// was opened.
TEST_F(AcxReaderTest, PreconditionsAreFatalWithoutDocument) {
  Recorder r;
  CAcxReader plain;
  EXPECT_FALSE(plain.parse("x")) << "without error handler";
  plain.setErrorHandler(&r);
  EXPECT_TRUE(plain.parse("x"));
  plain.setFileSystem(&fs);
  EXPECT_TRUE(plain.parse("x"));
  plain.setContentHandler(&r);
  EXPECT_TRUE(plain.parse((dir / "missing.acx").c_str()));
  EXPECT_EQ(r.events, (Events{"fatal 4", "fatal 10", "begin", "fatal 1"}));
  EXPECT_EQ(plain.state(), CAcxReader::STATE_IDLE);
}

TEST_F(AcxReaderTest, DeepNestingDoesNotExhaustTheStack) {
  // 200000 nested compounds, each claiming more than its parent can hold.
  Bytes data = fileHeader();
  // Each header is three bytes: a length of 127, an id (0 for the root, 9 below it) and type 0 for
  // a compound. A child of 127 bytes plus its header cannot fit in a parent of 127, yet the reader
  // descends until the 600000 bytes run out and reports fatal 2. Handling each level by recursion
  // would cost a stack frame per compound.
  for (int i = 0; i < 200000; ++i) data.insert(data.end(), {0x7F, static_cast<unsigned char>(i == 0 ? 0 : 9), 0});
  const Events events = parseBytes(data);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "fatal 2");
  EXPECT_EQ(events.back(), "enddoc");
}

TEST_F(AcxReaderTest, CompressedFileReadsTheSameAndIsUnpackedOnOpen) {
  const Bytes data = file(compound(0, {u32(7, 5)}));
  const Events plain = parseBytes(data);
  Events compressed = parseBytes(data, true);
  ASSERT_EQ(compressed.size(), plain.size());
  EXPECT_EQ(compressed[1], "doc(1,512,7,9)");
  // The compressed flag is the one difference allowed between the two runs. It has been checked
  // above, so it is evened out here to compare the rest as a whole.
  compressed[1] = plain[1];
  EXPECT_EQ(compressed, plain);

  // Unpacking has to be switched on; before this call the compressed file was parsed as it stood.
  fs.enableUnpack();
  writeFile(dir / "file.acx", data, true);
  parsePath((dir / "file.acx").string());
  EXPECT_EQ(readAll(dir / "file.acx"), data) << "the file on disk is now plain";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";
}

TEST_F(AcxReaderTest, FailedUnpackLeavesTheFileUntouched) {
  const Bytes data = file(compound(0, {u32(7, 5), text(1, std::string(3000, 'q'))}));
  writeFile(dir / "file.acx", data, true);
  Bytes damaged = readAll(dir / "file.acx");
  // Guards the erase below, which needs more than 30 bytes: the 3000 equal characters shrink to
  // very little.
  ASSERT_GT(damaged.size(), 40u);
  // A gzip trailer takes 8 bytes, so removing 30 also cuts into the compressed data itself.
  damaged.erase(damaged.end() - 30, damaged.end());  // truncated deflate stream
  writeFile(dir / "file.acx", damaged);
  EXPECT_FALSE(fs.unpackInPlace((dir / "file.acx").c_str()));
  EXPECT_EQ(readAll(dir / "file.acx"), damaged);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  fs.enableUnpack();
  // With unpacking on, a file that cannot be expanded is not opened at all, rather than being read
  // in part.
  EXPECT_EQ(fs.open((dir / "file.acx").c_str(), "rb"), nullptr);
  EXPECT_FALSE(fs.unpackInPlace(std::string(300, 'a').c_str())) << "paths of 256 characters or more";
}

// The short header has 7 bits for the length, 13 for the id and 3 for the type; the long one has
// 23, 21 and 11. Each limit is tried at its last valid value and one above it, with the other two
// values kept small where one is meant to decide. A size of 0 goes with an error code.
TEST(AcxTags, HeaderSizeRules) {
  struct Case {
    const char* name;
    std::uint32_t length, id, type, size;
    int error;
  };
  const std::array<Case, 7> cases{{
      {"short form limits", 127, 8191, 7, 3, 0},
      {"length 128 needs the long form", 128, 1, 1, 7, 0},
      {"id 8192 needs the long form", 1, 8192, 1, 7, 0},
      {"long form limits", 0x7FFFFF, 0x1FFFFF, 2047, 7, 0},
      {"length too large", 0x800000, 1, 1, 0, ACX_SIZE_LENGTH_TOO_LARGE},
      {"id too large", 1, 0x200000, 1, 0, ACX_SIZE_ID_TOO_LARGE},
      {"type too large", 1, 1, 2048, 0, ACX_SIZE_TYPE_TOO_LARGE},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int error = 0;
    EXPECT_EQ(acxTagHeaderSize(c.length, c.id, c.type, &error), c.size);
    EXPECT_EQ(error, c.error);
  }
  unsigned char h[7];
  ASSERT_EQ(acxEncodeTagHeader(200, 5, 1, h), 7u);
  // Length 200 is split as 72 + 1 * 128: the low seven bits go into byte 0 beside the long-form
  // flag 0x80, the next bits into byte 3.
  EXPECT_EQ(h[0], 0x80 | 72);
  EXPECT_EQ(h[3], 1);
}

// Writes tags into bytes, so a tree can be read back.
class VectorWriter : public CAcxWriterBase {
 public:
  bool writeTagHeader(std::uint32_t length, std::uint32_t id, std::uint32_t type) override {
    unsigned char h[7];
    const std::uint32_t n = acxEncodeTagHeader(length, id, type, h);
    out.insert(out.end(), h, h + n);
    // A header of zero bytes means the values could not be encoded; nothing has been appended
    // then, and false reports it.
    return n != 0;
  }
  bool writeBytes(const void* data, std::uint32_t length) override {
    const auto* p = static_cast<const unsigned char*>(data);
    out.insert(out.end(), p, p + length);
    return true;
  }
  // Starts with a file header, so that the tags appended to it form a complete file for
  // parseBytes().
  Bytes out = fileHeader(0x0200, 7, 9);
};

TEST_F(AcxReaderTest, TagTreeComputesSizesAndReadsBack) {
  CAcxCompoundTag root(0);
  auto* child = new CAcxCompoundTag(10);
  auto* value = new CAcxDataTag(11);
  value->set(static_cast<std::uint32_t>(0x01020304));
  child->pushBack(value);
  auto* big = new CAcxDataTag(9000);
  big->set(2.5);
  root.pushBack(child);
  root.pushBack(big);
  // A header precedes its payload and carries the payload's length, so sizes are worked out from
  // the leaves up before anything is written. Here the value takes 3 + 4 = 7 bytes, its parent 3 +
  // 7 = 10, the real number 7 + 8 = 15 and the root 3 + 10 + 15 = 28.
  ASSERT_TRUE(root.computeSize());
  EXPECT_EQ(value->size(), 3u + 4);
  EXPECT_EQ(big->size(), 7u + 8) << "id above 8191: long form";
  EXPECT_EQ(root.size(), 3u + (3 + 7) + 15);
  EXPECT_EQ(big->getType(), ACX_TYPE_REAL);
  EXPECT_EQ(value->getType(), ACX_TYPE_INT1);

  VectorWriter writer;
  ASSERT_TRUE(root.write(writer));
  EXPECT_EQ(parseBytes(writer.out),
            (Events{"begin", "doc(0,512,7,9)", "start 0", "start 10", "start 11", "data 7=16909060", "end 11",
                    "end 10", "start 9000", "data 10=4612811918334230528", "end 9000", "end 0", "enddoc"}));

  // The cursor walks backwards from the last child; previous() returns false once it stands on the
  // first.
  CAcxTagBase* cursor = nullptr;
  ASSERT_TRUE(root.last(cursor));
  EXPECT_EQ(cursor, big);
  ASSERT_TRUE(root.previous(cursor));
  EXPECT_EQ(cursor, child);
  EXPECT_FALSE(root.previous(cursor));
}

}  // namespace
