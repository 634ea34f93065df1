/*
 * Checks the functions that turn TIME, DATE, TOD and DT literals into numbers and back. TIME and
 * TOD are milliseconds in a DWORD, a date is a day number with 1992-01-01 as day 1, and StDtValue
 * pairs a time of day with a day number. The tables fix the accepted syntax, the limits and the
 * value left behind after a failure. Round trips through formatter and parser, or through day
 * number and date, show that both directions agree.
 */
#include <gtest/gtest.h>

#include <array>

#include "base/st/stsymtab/st_datetime.h"

namespace {

// Unit lengths in milliseconds.
constexpr DWORD kHour = 3600000;
constexpr DWORD kMinute = 60000;
constexpr DWORD kSecond = 1000;
constexpr DWORD kDay = 86400000;

// The largest unit given may exceed its usual range, but a smaller one beside it may not: T#25h
// passes, while T#1d25h and T#59m60s fail. A fraction is rounded to whole milliseconds with halves
// going up. A fraction of a millisecond itself is cut off and reported, so T#1.5ms gives 1 with
// ST_TIME_FRACTION_DROPPED. The total must stay within 32 bits, which ends at 49d17h2m47s295ms.
TEST(StDateTimeTest, ParseTimeLiteral) {
  struct Case {
    const char* text;
    int result;
    DWORD ms;  // checked when the result is not an error
  };
  const std::array<Case, 29> cases{{
      {"T#1.5h", ST_TIME_OK, 5400000},
      {"T#1h30m", ST_TIME_OK, 5400000},
      {"t#1h_30m", ST_TIME_OK, 5400000},
      {"TIME#1H30M", ST_TIME_OK, 5400000},
      {"T#1.5h30m", ST_TIME_ERROR, 0},  // a fraction only on the smallest unit
      {"T#25h", ST_TIME_OK, 90000000},  // hours alone may exceed 23
      {"T#1d25h", ST_TIME_ERROR, 0},
      {"T#1.5ms", ST_TIME_FRACTION_DROPPED, 1},
      {"T#1.0ms", ST_TIME_OK, 1},
      {"T#50d", ST_TIME_ERROR, 0},
      {"T#49d17h2m47s295ms", ST_TIME_OK, 4294967295u},
      {"T#49d17h2m47s296ms", ST_TIME_ERROR, 0},  // wraps around
      {"T#5", ST_TIME_OK, 0},                    // a number without unit is ignored
      {"T#5x", ST_TIME_ERROR, 0},
      {"T#", ST_TIME_OK, 0},
      {"no hash 1h", ST_TIME_OK, 0},  // without '#' the text counts as empty
      {"T#1m5s", ST_TIME_OK, kMinute + 5 * kSecond},
      {"T#5s1m", ST_TIME_OK, kMinute + 5 * kSecond},  // any order
      {"T#1h2h", ST_TIME_OK, 2 * kHour},             // a unit given twice: the later wins
      {"T#0.25d", ST_TIME_OK, 21600000},
      {"T#1.2345s", ST_TIME_OK, 1235},  // 234.5 rounds up
      {"T#1.5s1ms", ST_TIME_ERROR, 0},
      {"T#59m60s", ST_TIME_ERROR, 0},
      {"T#4294967s", ST_TIME_OK, 4294967000u},
      {"T#4294968s", ST_TIME_ERROR, 0},
      {"T#4294967295ms", ST_TIME_OK, 4294967295u},
      {"T#4294967296ms", ST_TIME_ERROR, 0},  // does not fit 32 bits
      {"T#00000000001ms", ST_TIME_ERROR, 0},  // more than 10 digits
      {"T#1s1000ms", ST_TIME_ERROR, 0},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects 12345, so texts that count as empty are shown to write 0 rather than leave
    // the variable alone.
    DWORD ms = 12345;
    EXPECT_EQ(parseTimeLiteral(c.text, ms), c.result);
    if (c.result != ST_TIME_ERROR) {
      EXPECT_EQ(ms, c.ms);
    }
  }
}

// Surplus fraction digits are ignored, while surplus digits before the point are an error, as with
// T#00000000001ms. The second text has its first nonzero digit far behind the ninth place and so
// reads as 0.
TEST(StDateTimeTest, LongTimeFractionUsesItsFirstNineDigits) {
  DWORD ms = 0;
  EXPECT_EQ(parseTimeLiteral("T#0.99999999999d", ms), ST_TIME_OK);  // 0.999999999 d
  EXPECT_EQ(ms, kDay);  // 86399999.9136 rounded
  EXPECT_EQ(parseTimeLiteral("T#0.0000000000000000000001h", ms), ST_TIME_OK);
  EXPECT_EQ(ms, 0u);
}

// Units that are zero are left out, as in T#2h5ms, but a zero time still prints T#0ms. Each text
// is parsed again and has to give the same milliseconds.
TEST(StDateTimeTest, FormatTimeLiteral) {
  struct Case {
    DWORD ms;
    const char* text;
  };
  const std::array<Case, 6> cases{{
      {0, "T#0ms"},
      {kDay + kHour + kMinute + kSecond + 1, "T#1d1h1m1s1ms"},
      {60000, "T#1m"},
      {999, "T#999ms"},
      {4294967295u, "T#49d17h2m47s295ms"},
      {2 * kHour + 5, "T#2h5ms"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    String text;
    formatTimeLiteral(c.ms, text);
    EXPECT_STREQ(text.chars(), c.text);
    DWORD back = 0;
    EXPECT_EQ(parseTimeLiteral(text, back), ST_TIME_OK);
    EXPECT_EQ(back, c.ms);
  }
}

// D#0001-01-01 is accepted as day 0 although it lies outside 1992 to 2200. A failure also leaves
// 0, so only the return value tells the two apart. Day 2982 for 2000-02-29 comes from 2922 days in
// 1992 to 1999, two of them leap years, plus 31 + 29.
TEST(StDateTimeTest, ParseDateLiteral) {
  struct Case {
    const char* text;
    bool ok;
    DWORD day;
  };
  const std::array<Case, 16> cases{{
      {"D#1992-01-01", true, 1},
      {"D#2200-12-31", true, ST_DATE_MAX_DAY},
      {"D#1991-12-31", false, 0},
      {"D#2201-01-01", false, 0},
      {"D#2000-02-29", true, 2982},  // 2000 is a leap year (divisible by 400)
      {"D#2100-02-29", false, 0},    // 2100 is not
      {"D#1993-02-29", false, 0},
      {"D#1992-02-29", true, 60},
      {"D#1992-04-31", false, 0},
      {"D#1992-13-01", false, 0},
      {"D#1992-01-00", false, 0},
      {"D#0001-01-01", true, 0},
      {"DATE#1992-1-2", true, 2},
      {"D#1992-01", false, 0},             // no day
      {"D#1992-01-01-77", true, 1},        // further fields are ignored
      {"D#1992000-01-01", false, 0},       // a field of more than 6 digits
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DWORD day = 999;
    EXPECT_EQ(parseDateLiteral(c.text, day), c.ok);
    EXPECT_EQ(day, c.day);  // 0 after a failure
  }
}

// 1992 has 366 days, so 1993-01-01 is day 367.
TEST(StDateTimeTest, DayNumbersAndDateTexts) {
  struct Case {
    DWORD day;
    const char* text;
  };
  const std::array<Case, 6> cases{{
      {0, "D#0001-01-01"},
      {1, "D#1992-01-01"},
      {60, "D#1992-02-29"},
      {367, "D#1993-01-01"},
      {ST_DATE_MAX_DAY, "D#2200-12-31"},
      {ST_DATE_MAX_DAY + 1, "D#2201-01-01"},  // the formatter does not limit the year
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    String text;
    formatDateLiteral(c.day, text);
    EXPECT_STREQ(text.chars(), c.text);
  }

  // Every day of the valid range goes to a date and back.
  for (DWORD n = 0; n <= ST_DATE_MAX_DAY + 1; ++n) {
    DWORD y = 0;
    DWORD m = 0;
    DWORD d = 0;
    // ASSERT stops at the first bad day instead of reporting thousands of them. The loop starts at
    // the special day 0 and runs one day past the maximum: the upper limit is kept by
    // parseDateLiteral, not by these two functions.
    ASSERT_TRUE(dayNumberToDate(n, y, m, d)) << n;
    DWORD back = 0;
    ASSERT_TRUE(dateToDayNumber(y, m, d, back)) << n;
    ASSERT_EQ(back, n);
  }
  DWORD y = 0;
  DWORD m = 0;
  DWORD d = 0;
  EXPECT_TRUE(dayNumberToDate(0xFFFFFFFF, y, m, d));  // far future, quickly
  // 4294967295 days divided by 365.2425 are about 11.76 million years.
  EXPECT_GT(y, 11000000u);
  EXPECT_EQ(daysInYear(2000), 366u);
  EXPECT_EQ(daysInYear(2100), 365u);
  EXPECT_EQ(daysInYear(1996), 366u);
  DWORD n = 7;
  EXPECT_FALSE(dateToDayNumber(1990, 5, 5, n));
  EXPECT_FALSE(dateToDayNumber(1992, 0, 5, n));
}

// Missing fields count as zero, so "TOD#12:00" is valid. The fraction is scaled by its number of
// digits: .4 is 400 ms and .45 is 450 ms.
TEST(StDateTimeTest, ParseTodLiteral) {
  struct Case {
    const char* text;
    bool ok;
    DWORD ms;
  };
  const std::array<Case, 12> cases{{
      {"TOD#23:59:59.999", true, ST_TOD_MAX_MS},
      {"TOD#24:00:00", false, 0},
      {"TOD#1:2:3.4", true, kHour + 2 * kMinute + 3400},
      {"TOD#1:2:3.45", true, kHour + 2 * kMinute + 3450},
      {"TOD#0:0:0", true, 0},
      {"TOD#", true, 0},
      {"TIME_OF_DAY#12:00", true, 12 * kHour},
      {"TOD#12:60:00", false, 0},
      {"TOD#12:00:60", false, 0},
      {"TOD#1:2:3.1234", false, 0},  // a fraction above 999
      {"TOD#12345678901", false, 0},  // more than 10 digits
      {"TOD#1_2:3", true, 12 * kHour + 3 * kMinute},  // other characters are skipped
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DWORD ms = 5;
    EXPECT_EQ(parseTodLiteral(c.text, ms), c.ok);
    EXPECT_EQ(ms, c.ms);
  }
}

// Hours, minutes and seconds are not padded, but the fraction has three digits: 5 ms must print as
// .005, because .5 would be read back as 500 ms. A zero fraction is left out.
TEST(StDateTimeTest, FormatTodLiteral) {
  struct Case {
    DWORD ms;
    const char* text;
  };
  const std::array<Case, 5> cases{{
      {12 * kHour + 34 * kMinute + 56 * kSecond + 789, "TOD#12:34:56.789"},
      {kHour, "TOD#1:0:0"},
      {0, "TOD#0:0:0"},
      {5, "TOD#0:0:0.005"},
      {kDay + kHour, "TOD#1d-1:0:0"},  // never for a valid TOD
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    String text;
    formatTodLiteral(c.ms, text);
    EXPECT_STREQ(text.chars(), c.text);
  }
}

TEST(StDateTimeTest, DateAndTime) {
  struct Case {
    const char* text;
    bool ok;
    StDtValue value;
  };
  const std::array<Case, 6> cases{{
      {"DT#1992-01-01-12:00:00", true, {12 * kHour, 1}},
      {"DT#2200-12-31-23:59:59.999", true, {ST_TOD_MAX_MS, ST_DATE_MAX_DAY}},
      // Cut at fixed positions: date "1992-1-1-1" (fourth number ignored), time "2:00".
      {"DT#1992-1-1-12:00", true, {2 * kHour, 1}},
      {"DT#1992-02-30-12:00:00", false, {}},
      {"DT#1992-01-01-24:00:00", false, {}},
      {"DT#1992-01-01", true, {0, 1}},  // no time part
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both members start at 7 to show that a failure resets them together: DT#1992-01-01-24:00:00
    // has a valid date, yet its day does not survive.
    StDtValue value{7, 7};
    EXPECT_EQ(parseDtLiteral(c.text, value), c.ok);
    EXPECT_EQ(value.time, c.value.time);
    EXPECT_EQ(value.day, c.value.day);
  }

  String text;
  // The time comes before the day in the arguments, as in StDtValue, although the text puts the
  // date first.
  formatDtLiteral(0, 1, text);
  EXPECT_STREQ(text.chars(), "DT#1992-01-01-0:0:0");
  formatDtLiteral(ST_TOD_MAX_MS, ST_DATE_MAX_DAY, text);
  EXPECT_STREQ(text.chars(), "DT#2200-12-31-23:59:59.999");
  StDtValue back;
  EXPECT_TRUE(parseDtLiteral(text, back));
  EXPECT_EQ(back, (StDtValue{ST_TOD_MAX_MS, ST_DATE_MAX_DAY}));
}

}  // namespace
