// The drive error decoder: the known codes under their own number, the drive's own range
// 32-512 through the second handler, the parameter texts and the frame messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_test_handler.h"
#include "onl/IVarService/drive_error_decoder.h"

namespace {

using dectest::FakeTable;
using dectest::Recorder;
using dectest::Report;
using dectest::takeTraces;

// The two tables mark their texts with different prefixes, "T" and "D", so a text alone shows
// which of them supplied it. The tables are declared before the recorders because each recorder is
// built on a pointer to its table.
class DriveErrorDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Traces recorded before this test would otherwise show up in its first trace comparison.
    takeTraces();
    // Texts that take the parameter and index texts.
    library.placeholders = {{40, 2}, {5, 2}, {50000, 2}};
    // The second table is asked for the drive code plus 4224: 40 gives 4264, 512 gives 4736 and 32
    // gives 4256.
    driveFile.placeholders = {{4264, 2}, {4736, 2}, {4256, 2}};
  }
  FakeTable library;
  FakeTable driveFile{"D"};
  Recorder handler{&library};
  Recorder second{&driveFile};
};

TEST_F(DriveErrorDecoderTest, KnownCodesKeepTheirNumber) {
  // Both ends of each accepted range are listed here, and the unknown list holds their direct
  // neighbours, so a bound shifted by one fails in one of the two loops.
  const std::vector<WORD> known{1, 3, 5, 7, 10, 32, 58, 133, 134, 136, 165, 192, 232, 236, 289, 306, 49163, 49164, 49173};
  const std::vector<WORD> unknown{0, 4, 8, 9, 11, 31, 59, 132, 135, 166, 191, 193, 231, 237, 288, 307, 513, 49162,
                                  49165, 49172, 49174, 0xFFFF};
  // SetUp gives 5 and 50000 two placeholders each; without this they would not come out as the
  // bare "T5" and "T50000".
  library.placeholders.clear();
  for (const WORD code : known) {
    SCOPED_TRACE(code);
    CDriveErrorDecoder decoder;
    String text;
    decoder.decodeLastDriveError(&handler, nullptr, code, 0, 0, text);
    EXPECT_EQ(std::string(text.chars()), "T" + std::to_string(code));
    EXPECT_TRUE(takeTraces().empty());
  }
  for (const WORD code : unknown) {
    SCOPED_TRACE(code);
    CDriveErrorDecoder decoder;
    String text;
    decoder.decodeLastDriveError(&handler, nullptr, code, 0, 0, text);
    EXPECT_STREQ(text.chars(), "T50000");
    // An unlisted code still yields a text, that of 50000, and its own number survives only in
    // this trace.
    EXPECT_EQ(takeTraces(), std::vector<std::string>{"3:possible new enum value defined: " + std::to_string(code)});
  }
}

// Code, second handler, parameter: the text kept, the frame reported, and which tables were
// asked.
TEST_F(DriveErrorDecoderTest, OwnRangeParametersAndFrames) {
  struct Case {
    const char* name;
    WORD code;
    bool withSecond;
    WORD number;
    WORD index;
    const char* text;
    Report frame;
    std::vector<DWORD> libraryLooked;
    std::vector<DWORD> fileLooked;
  };
  // The second handler is asked only for codes 32 to 512 and only when number or index is not 0,
  // so index 9 alone is enough. Number and index are padded to four digits: 12 and 3 become "P0012
  // 0003". Frame 50002 goes with a parameter, 50000 without one. The frame's own lookup comes last
  // in libraryLooked.
  const std::vector<Case> cases{
      {"own code with parameter", 40, true, 12, 0, "D4264 P0012 0000", {50002, {"D4264 P0012 0000"}}, {50002}, {4264}},
      {"own code without parameter: empty 50000", 40, true, 0, 0, "", {50000, {}}, {50000}, {}},
      {"own range ends at 512", 512, true, 0, 9, "D4736 P0000 0009", {50002, {"D4736 P0000 0009"}}, {50002}, {4736}},
      {"own range begins at 32", 32, true, 1, 1, "D4256 P0001 0001", {50002, {"D4256 P0001 0001"}}, {50002}, {4256}},
      {"known code without second handler", 40, false, 12, 3, "T40 P0012 0003", {50002, {"T40 P0012 0003"}},
       {40, 50002}, {}},
      {"known code without parameter", 5, true, 0, 0, "T5", {50000, {"T5"}}, {5, 50000}, {}},
      {"unlisted code with parameter", 513, true, 2, 0, "T50000 P0002 0000", {50002, {"T50000 P0002 0000"}},
       {50000, 50002}, {}},
  };
  // The case for code 5 has no parameter and expects the plain "T5".
  library.placeholders.erase(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tables and the handler live across the loop, so their records must be emptied before
    // each case.
    library.looked.clear();
    driveFile.looked.clear();
    handler.reports.clear();
    CDriveErrorDecoder decoder;
    decoder.reportLastDriveError(&handler, c.withSecond ? &second : nullptr, c.code, c.number, c.index);
    EXPECT_EQ(std::string(decoder.lastMessage().chars()), c.text);
    ASSERT_EQ(handler.reports.size(), 1u);
    EXPECT_EQ(handler.reports[0], c.frame);
    EXPECT_EQ(handler.reports[0].mode, dectest::kCallerMode.first) << "reported in the handler's own mode";
    EXPECT_TRUE(handler.modeRestored());
    EXPECT_TRUE(second.modeRestored());
    // The second handler only formats a text; the frame goes out through the first one.
    EXPECT_TRUE(second.reports.empty());
    EXPECT_EQ(library.looked, c.libraryLooked);
    EXPECT_EQ(driveFile.looked, c.fileLooked);
    // The trace of the unlisted 513 is dropped here, since KnownCodesKeepTheirNumber checks it.
    takeTraces();
  }
}

TEST_F(DriveErrorDecoderTest, AFailedFormatIsReportedAsQuestionMarks) {
  library.missing = {7};
  CDriveErrorDecoder decoder;
  decoder.reportLastDriveError(&handler, nullptr, 7, 0, 0);
  EXPECT_STREQ(decoder.lastMessage().chars(), "??");
  EXPECT_EQ(handler.reports, (std::vector<Report>{{50000, {"??"}}}));
}

// A null handler does nothing: the caller's text is the previous call's (empty at first).
TEST_F(DriveErrorDecoderTest, ANullHandlerKeepsThePreviousText) {
  library.placeholders.clear();
  CDriveErrorDecoder decoder;
  String text("caller's");
  decoder.decodeLastDriveError(nullptr, &second, 5, 0, 0, text);
  // The caller's string is overwritten even without a handler, here with the still empty text of a
  // new decoder.
  EXPECT_TRUE(text.empty());
  decoder.decodeLastDriveError(&handler, nullptr, 5, 0, 0, text);
  EXPECT_STREQ(text.chars(), "T5");
  decoder.decodeLastDriveError(nullptr, nullptr, 6, 0, 0, text);
  // Code 6 was not decoded; "T5" is what the same decoder object kept from the call before.
  EXPECT_STREQ(text.chars(), "T5");
  EXPECT_TRUE(second.modeRestored());
}

}  // namespace
