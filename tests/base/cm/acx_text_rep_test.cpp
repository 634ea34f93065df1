/*
 * Loads hand-built text files through CAcxTextRep and checks which texts, sizes, encodings and
 * error codes come out. Each test takes the tree from textFileRoot(), often swaps one child for a
 * bad one, encodes it and loads it from a scratch folder. The reader, file system, table and error
 * handler are connected in the fixture's constructor, because load() refuses to work without them.
 * Texts are read from the open file after loading, so closing and reopening it is tested as well.
 */
#include "base/cm/acx_text_rep.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "acx_test_files.h"
#include "base/cm/acx_file_system.h"

using namespace acxtest;

namespace {

// Keeps the codes apart by severity, so a test can ask for one exact error and for no fatal one.
class Codes : public CAcxErrorHandlerBase {
 public:
  void warning(int code) override { warnings.push_back(code); }
  void error(int code) override { errors.push_back(code); }
  void fatalError(int code) override { fatals.push_back(code); }
  void startDocument() override {}
  std::vector<int> warnings, errors, fatals;
};

class AcxTextRepTest : public ::testing::Test {
 protected:
  AcxTextRepTest() {
    rep.setReader(&reader);
    rep.setFileSystem(&fs);
    rep.setErrorHandler(&codes);
    rep.setTable(&table);
  }
  bool load(const Bytes& data) {
    path = (dir / "texts.acx").string();
    writeFile(path, data);
    return rep.load(path.c_str());
  }
  // readText() takes the room in the buffer as size and is expected to set it to the number of
  // bytes read: text(1) offers 100 and must come back with ten characters. The filler 'z' makes a
  // size that is too large show up in the result.
  std::string text(std::uint32_t n, std::uint32_t size = 100) {
    std::vector<char> buffer(size + 1, 'z');
    if (!rep.readText(n, buffer.data(), size)) return "<fail>";
    return std::string(buffer.data(), size);
  }

  ScratchDir dir;
  std::string path;
  CAcxReader reader;
  CAcxZFileSystem fs;
  CAcxSTLTextRepTable table;
  Codes codes;
  // Declared last and so destroyed first, while the reader, file system, table and error handler
  // it was given still exist.
  CAcxTextRep rep;
};

TEST_F(AcxTextRepTest, TextsSpanToTheNextPresentOffset) {
  // N = 3, offsets 0, -1, 10 in a block of 25 bytes.
  const Bytes block = bytes("0123456789abcdefghijklmno");
  Node root = textFileRoot("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", {block}, 2010000);
  // The declaration is child 0 here, so the count is child 2 and the table child 3. Both are
  // replaced to describe three texts in the single block.
  root.children[2] = u32(2413, 3);
  root.children[3] = compound(2414, {u32(68, 1), u32(2406, 0), u32(68, 2), u32(2406, 0xFFFFFFFF), u32(68, 3),
                                     u32(2406, 10)});
  ASSERT_TRUE(load(file(root)));
  EXPECT_EQ(rep.getEncoding(), ACX_ENC_ISO_8859_1);
  std::uint32_t size = 0;
  // Text 1 ends at the next offset that is present: the -1 of text 2 is passed over, giving 10 - 0
  // = 10. Text 2 is missing, which counts as size 0 and not as a failure. Text 3 runs to the end
  // of the block, 25 - 10 = 15.
  ASSERT_TRUE(rep.getTextSize(1, size));
  EXPECT_EQ(size, 10u);
  ASSERT_TRUE(rep.getTextSize(2, size));
  EXPECT_EQ(size, 0u);
  ASSERT_TRUE(rep.getTextSize(3, size));
  EXPECT_EQ(size, 15u);
  EXPECT_EQ(text(1), "0123456789");
  EXPECT_EQ(text(3), "abcdefghijklmno");
  EXPECT_EQ(text(3, 4), "abcd") << "the caller's size limits the read";
  EXPECT_FALSE(rep.getTextSize(4, size));
  EXPECT_EQ(codes.errors, std::vector<int>{ACX_TEXT_NUMBER_RANGE});
  EXPECT_TRUE(codes.fatals.empty());
}

TEST_F(AcxTextRepTest, DamagedFilesFailWithTheirCodes) {
  const std::vector<Bytes> two{bytes("first"), bytes("second")};
  struct Case {
    const char* name;
    Bytes data;
    bool loads;
    int fatal;  // -1: none
  };
  // Without a declaration the table is child 2 and the count child 1. The block stays at 11 bytes,
  // so offset 99 lies outside it, while 10 and 5 both lie inside and fail only because they go
  // down.
  auto withTable = [&](std::vector<Node> table) {
    Node root = textFileRoot("", two);
    root.children[2] = compound(2414, std::move(table));
    return file(root);
  };
  auto withCount = [&](std::uint32_t count) {
    Node root = textFileRoot("", two);
    root.children[1] = u32(2413, count);
    return file(root);
  };
  // The version limit is tried on both sides: 2999999 loads, 3000000 does not. Text number 3 is
  // above the count of 2. In the last case four of the block's bytes are gone, and this must
  // already fail the load, not just a later read.
  const std::array<Case, 9> cases{{
      {"offsets 10 then 5", withTable({u32(68, 1), u32(2406, 10), u32(68, 2), u32(2406, 5)}), false,
       ACX_TEXT_BAD_OFFSETS},
      {"offset beyond the block", withTable({u32(68, 1), u32(2406, 99)}), false, ACX_TEXT_BAD_OFFSETS},
      {"version 3000000", file(textFileRoot("", two, 3000000)), false, ACX_TEXT_VERSION},
      {"version 2999999", file(textFileRoot("", two, 2999999)), true, -1},
      {"text count 0", withCount(0), false, ACX_TEXT_MISSING},
      {"text number above N", withTable({u32(68, 3), u32(2406, 0)}), false, ACX_TEXT_BAD_NUMBER},
      {"text count beyond the file", withCount(0x7FFFFFFF), false, ACX_TEXT_TABLE_SIZE},
      {"offset table before the count", file(compound(0, {u32(161, 2010000), compound(2414, {})})), false,
       ACX_TEXT_TABLE_BEFORE_COUNT},
      {"text block beyond the end of the file", [&] {
         Bytes b = file(textFileRoot("", two));
         b.erase(b.end() - 4, b.end());
         return b;
       }(),
       false, ACX_FATAL_INCOMPLETE},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigns to the same object, so the pointer that rep holds stays valid while the lists start
    // empty for each case.
    codes = Codes();
    EXPECT_EQ(load(c.data), c.loads);
    if (c.fatal < 0)
      EXPECT_TRUE(codes.fatals.empty());
    else
      EXPECT_EQ(codes.fatals, std::vector<int>{c.fatal});
    // Closes even after a failed load, so that nothing is carried over to the next case.
    rep.close();
  }
}

// Blanks around the equals sign and missing quotes are accepted. An encoding that is absent or not
// recognised gives ACX_ENC_UNKNOWN, and the file still loads.
TEST_F(AcxTextRepTest, EncodingComesFromTheDeclaration) {
  struct Case {
    const char* name;
    const char* declaration;
    int encoding;
  };
  const std::array<Case, 5> cases{{
      {"none", "", ACX_ENC_UNKNOWN},
      {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", ACX_ENC_UTF8},
      {"UTF-16 with blanks", "encoding = UTF-16", ACX_ENC_UTF16},
      {"ISO-8859-1", "encoding=\"ISO-8859-1\"", ACX_ENC_ISO_8859_1},
      {"unknown", "encoding=\"EBCDIC\"", ACX_ENC_UNKNOWN},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(load(file(textFileRoot(c.declaration, {bytes("x")}))));
    EXPECT_EQ(rep.getEncoding(), c.encoding);
    rep.close();
  }
}

// Each failed load is followed by adding one part, which pins the order of the checks: error
// handler, file system, reader, table. The first failure leaves no code, as there is nobody to
// report it to, so three fatal codes are expected from four calls.
TEST_F(AcxTextRepTest, PreconditionsAndReopen) {
  CAcxTextRep bare;
  EXPECT_FALSE(bare.load("x")) << "without error handler";
  bare.setErrorHandler(&codes);
  EXPECT_FALSE(bare.load("x"));
  bare.setFileSystem(&fs);
  EXPECT_FALSE(bare.load("x"));
  bare.setReader(&reader);
  EXPECT_FALSE(bare.load("x"));
  EXPECT_EQ(codes.fatals, (std::vector<int>{ACX_FATAL_NO_FILESYSTEM, ACX_TEXT_NO_READER, ACX_TEXT_NO_TABLE}));

  ASSERT_TRUE(load(file(textFileRoot("", {bytes("abc")}))));
  // Only the name given to load() is accepted, because the offsets in memory belong to that file.
  EXPECT_FALSE(rep.reopen("other.acx"));
  EXPECT_EQ(codes.errors, std::vector<int>{ACX_TEXT_OTHER_NAME});
  // Closes the file but keeps what was loaded: after reopen() text 1 can be read again without
  // another load().
  rep.closeFile();
  EXPECT_EQ(text(1), "<fail>") << "no open file";
  EXPECT_TRUE(rep.reopen(path.c_str()));
  EXPECT_EQ(text(1), "abc");
}

}  // namespace
