/*
 * Checks how CmMessageHandler fills placeholders: expandMsgParams takes pointers to typed
 * parameters, expandRtMsgParams reads a block of raw 64-bit values, and formatRtMsg joins prefix,
 * severity, number and expanded text by mode. A table double supplies the texts, and the handlers
 * get no output, since these tests compare returned strings. The fixture writes a German registry
 * before each test because expected lines contain the handler's own German words.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/cm/msg_handler.h"
#include "cm_test_env.h"

namespace {

std::u16string str(const WString& w) { return std::u16string(w.chars(), static_cast<std::size_t>(w.length())); }

// Lists no message; text id 5 alone exists, so /1/%s gives "five" for the value 5 and the error
// text for 6. The false from getEnumText makes an enumeration show name and raw value, as in
// "Mode:3".
class TextTable : public CmMsgTable {
 public:
  WString findMsg(DWORD, int&, int&, DWORD&, WString&) override { return WString(); }
  WString getText(DWORD id) override { return id == 5 ? WString(u"five") : WString(); }
  bool getEnumText(const CmRtMsgData&, const WString&, unsigned, WString&, WString&) override { return false; }
};

// Own texts from the "b" library (German), as the installation's handlers see them.
class CmExpandTest : public ::testing::Test {
 protected:
  // gtest builds the fixture, handler included, before it calls SetUp, so this registry is written
  // after the handler's constructor has run.
  void SetUp() override { cmtest::writeRegistry(cmtest::languageReg("Deutsch") + cmtest::kProductDirReg); }
  TextTable table;
  CmMessageHandler handler{&table, nullptr};
};

struct P {
  int type;  // 0 int, 1 real, 2 text, 3 none
  long long i;
  double d;
  const char* s;
};

TEST_F(CmExpandTest, UserMessagePlaceholders) {
  struct Case {
    const char* name;
    const char16_t* text;
    std::vector<P> params;
    const char16_t* expected;
  };
  // A leftover parameter and an unfilled placeholder both append the error text once. Parameters
  // go one by one into the text so far: "%s then %d" with "a %d" becomes "a %d then %d", so the
  // following 1 lands in the inserted %d and the last placeholder stays.
  const std::array<Case, 9> cases{{
      {"int and text", u"Wert %d, Text %s", {{0, 5, 0, nullptr}, {2, 0, 0, "abc"}}, u"Wert 5, Text abc"},
      {"one parameter too many", u"Wert %d, Text %s", {{0, 5, 0, nullptr}, {2, 0, 0, "abc"}, {0, 1, 0, nullptr}},
       u"Wert 5, Text abc Msg-Parameterfehler"},
      {"one parameter too few", u"Wert %d, Text %s", {{0, 5, 0, nullptr}}, u"Wert 5, Text %s Msg-Parameterfehler"},
      {"hex and negative", u"%x / %d", {{0, 255, 0, nullptr}, {0, -3, 0, nullptr}}, u"0xff / -3"},
      {"real", u"%f!", {{1, 0, 2.5, nullptr}}, u"2.5!"},
      {"int for %f: the bits as a double, and the error", u"%f", {{0, 0, 0, nullptr}},
       u"0. Msg-Parameterfehler"},
      {"placeholders in order of their position", u"%s then %d", {{2, 0, 0, "a %d"}, {0, 1, 0, nullptr}},
       u"a 1 then %d Msg-Parameterfehler"},
      {"text parameter without text", u"<%s>", {{2, 0, 0, nullptr}}, u"<%s> Msg-Parameterfehler"},
      {"nine parameters, no placeholder left", u"%d%d%d%d%d%d%d%d%d",
       std::vector<P>(9, P{0, 7, 0, nullptr}), u"777777777"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<CmMsgParam, 9> storage;
    std::vector<CmMsgParam*> params;
    // Nine pointers go in, whatever the row lists: with two parameters set, the other seven stay
    // as constructed and must count as absent, or the first row would show the error text.
    for (std::size_t i = 0; i < 9; ++i) {
      if (i < c.params.size()) {
        const P& p = c.params[i];
        if (p.type == 0) storage[i].setInt(static_cast<std::int32_t>(p.i));
        if (p.type == 1) storage[i].setReal(p.d);
        if (p.type == 2) storage[i].setText(p.s);
      }
      params.push_back(&storage[i]);
    }
    EXPECT_EQ(str(handler.expandMsgParams(c.text, params)), c.expected);
  }
}

TEST_F(CmExpandTest, RuntimePlaceholders) {
  struct Case {
    const char* name;
    const char16_t* text;
    std::array<ULONGLONG, 5> values;
    bool noSeparator;
    const char16_t* expected;
  };
  // The block holds bare 64-bit values, so real numbers go in as bit patterns: the double fills
  // its slot, the float the low 32 bits.
  double d = 1.25;
  ULONGLONG dbits = 0;
  std::memcpy(&dbits, &d, sizeof d);
  float f = 0.5f;
  std::uint32_t fbits = 0;
  std::memcpy(&fbits, &f, sizeof f);
  // /n/ picks values[n-1], and the number at the end is the width in bits. The %1 before %x picks
  // byte 1, so 0x1234 gives 12. A narrow width cuts the value: 300 at 8 bits is 300 - 256 = 44,
  // and 0xFF is -1 at signed 8 bits but 255 at 32.
  const std::array<Case, 17> cases{{
      {"byte 1 of 8 bits in hex", u"/1/%1%x%8", {0x1234}, true, u"12 hex"},
      {"16 bits in hex", u"/1/%x%16", {0x12345}, true, u"2345 hex"},
      {"binary", u"/1/%y%8", {5}, true, u"101"},
      {"signed 8 bits", u"/2/%d%8", {0, 0xFF}, true, u"-1"},
      {"width 12 becomes 32", u"/2/%d%12", {0, 0xFF}, true, u"255"},
      {"enumeration without table entry", u"/1/%e%16$Mode$", {3}, true, u"Mode:3"},
      {"bitfield and unsigned", u"/1/%b%8 /1/%st%32", {300}, true, u"(bitfield 44) 300"},
      {"float of the low word", u"/3/%f%32", {0, 0, fbits}, true, u"0.5"},
      {"unknown letters give nothing", u"[/1/%q%8]", {1}, true, u"[]"},
      {"long hex grouped from the right", u"/1/%x%32", {0x12345678}, true, u"1234_5678 hex"},
      {"simple hex", u"/1/%X", {0x12ab}, true, u"12ab"},
      {"simple hex of five digits", u"/1/%X", {0x123ab}, true, u"1_23ab"},
      {"simple forms: first occurrence only", u"/1/%d /1/%d /2/%u", {0xFFFFFFFF, 7}, true, u"-1 /1/%d 7"},
      {"simple double", u"/4/%lf", {0, 0, 0, dbits}, true, u"1.25"},
      {"simple text by identifier, and none", u"/1/%s /2/%s", {5, 6}, true, u"five Msg-Parameterfehler"},
      {"percent pairs", u"100%%", {}, true, u"100%"},
      {"leading separator", u"x", {}, false, u": x"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CmRtMsgData block{};
    for (int i = 0; i < 5; ++i) block.params[i] = c.values[static_cast<std::size_t>(i)];
    EXPECT_EQ(str(handler.expandRtMsgParams(c.text, block, c.noSeparator)), c.expected);
  }
}

TEST_F(CmExpandTest, RuntimeValuesExpandingIntoPlaceholdersStop) {
  class Looping : public CmMessageHandler {
   public:
    using CmMessageHandler::CmMessageHandler;
    // Hands back the very placeholder being expanded, so an expansion that rescans its result
    // without a limit would not end. The call must return, with the text unchanged.
    bool getEnumText(const CmRtMsgData&, const WString&, unsigned, WString& text, WString& comment) override {
      text = u"/1/%e%8$X$";
      comment = WString();
      return false;
    }
  } looping(&table, nullptr);
  CmRtMsgData block{};
  const WString out = looping.expandRtMsgParams(u"/1/%e%8$X$", block, true);
  EXPECT_TRUE(out == u"/1/%e%8$X$");
}

TEST(CmGroupDigits, FromTheRight) {
  struct Case {
    const char16_t* digits;
    short group;
    const char16_t* expected;
  };
  // 123456 in fours leaves 12 in front; a string no longer than the group gets no separator, and
  // group 0 turns grouping off.
  for (const Case& c : std::array<Case, 5>{{{u"123456", 4, u"12_3456"},
                                            {u"123456789", 4, u"1_2345_6789"},
                                            {u"1234", 4, u"1234"},
                                            {u"123", 0, u"123"},
                                            {u"", 4, u""}}}) {
    SCOPED_TRACE(std::string(WString(c.digits).ansiChars()));
    EXPECT_EQ(str(groupDigits(WString(c.digits), u'_', c.group)), c.expected);
  }
  WString stamp(u"t");
  // SYSTEMTIME puts the day of the week third, so 0 is that and 5 is the day of the month.
  SYSTEMTIME t{2024, 3, 0, 5, 7, 8, 9, 10};
  timeStampText(stamp, t);
  EXPECT_EQ(str(stamp), u"t - 5.3.2024 7:8:9,10");
}

class FixedRtMsg : public CmRtMsg {
 public:
  explicit FixedRtMsg(DWORD number) { data.number = number; data.params[0] = 0x1234; }
  const CmRtMsgData& getMsgData() override { return data; }
  CmRtMsgData data{};
};

// Number 300 alone has a text; its placeholder reads the 0x1234 that FixedRtMsg puts in the first
// value.
class RtTable : public TextTable {
 public:
  WString findMsg(DWORD number, int& kind, int&, DWORD&, WString&) override {
    if (number != 300) return WString();
    kind = 1;
    return WString(u"value /1/%x%16");
  }
};

TEST_F(CmExpandTest, FormatRuntimeMessageByMode) {
  RtTable rt;
  CmMessageHandler h(&rt, nullptr);
  h.setMsgPrefix(WString(u"Obj"));
  FixedRtMsg msg(300);
  struct Case {
    int mode;
    const char16_t* line;
  };
  // Modes 0 and 1 leave the text out, and 0 the prefix too. In modes 2 and 3 the text brings its
  // own ": ", hence "Obj: : value"; mode 4 drops that separator but keeps the prefix.
  for (const Case& c : std::array<Case, 5>{{{0, u"Warnung 300 "},
                                            {2, u"Obj: Warnung 300 : value 1234 hex"},
                                            {3, u"Obj: : value 1234 hex"},
                                            {4, u"Obj: value 1234 hex"},
                                            {1, u"Obj: Warnung 300 "}}}) {
    SCOPED_TRACE(c.mode);
    WString out;
    EXPECT_TRUE(h.formatRtMsg(out, c.mode, &msg));
    EXPECT_EQ(str(out), c.line);
  }
  FixedRtMsg unknown(301);
  WString out;
  // A number without a text still writes a line, in the handler's own words; the false result is
  // what tells the caller.
  EXPECT_FALSE(h.formatRtMsg(out, 4, &unknown));
  EXPECT_EQ(str(out), u"Obj: Interner Fehler 301");
  EXPECT_FALSE(h.formatRtMsg(out, 4, nullptr));
}

}  // namespace
