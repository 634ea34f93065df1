// Literal texts of the controller language's TIME, DATE, TOD and DT values: the parsers that
// turn "T#...", "D#...", "TOD#..." and "DT#..." into numbers, the formatters that write them
// back, and the conversions between calendar dates and day numbers. The elementary constants
// call them to parse and print their values.
//
// Values: TIME is an unsigned 32-bit count of milliseconds; DATE a day number where 1 is
// 1992-01-01 and 76336 (2200-12-31) the largest valid day, with 0 standing for 0001-01-01;
// TOD milliseconds since midnight (0 .. 86399999); DT a time of day and a day number.
//
// Parsers use only what follows the first "#" of the text (a text without "#" counts as
// empty); letters are not case-sensitive. They set their out-parameters to 0 first and leave
// them 0 when they fail.
//
// Thread rules: plain functions without shared state.
#pragma once

#include "base/str/string.h"
#include "platform/types.h"

// Results of parseTimeLiteral.
enum StTimeParseResult : int {
  ST_TIME_OK = 0,
  ST_TIME_ERROR = 1,
  ST_TIME_FRACTION_DROPPED = 3,  // valid; a fraction of a millisecond was dropped
};

// A DT value: time of day in milliseconds, then the day number (the order of the value bytes).
struct StDtValue {
  DWORD time = 0;
  DWORD day = 0;
  bool operator==(const StDtValue&) const = default;
};

inline constexpr DWORD ST_DATE_MAX_DAY = 76336;
inline constexpr DWORD ST_TOD_MAX_MS = 86399999;

int parseTimeLiteral(const String& text, DWORD& milliseconds);
void formatTimeLiteral(DWORD milliseconds, String& text);
bool parseDateLiteral(const String& text, DWORD& day);
void formatDateLiteral(DWORD day, String& text);
bool parseTodLiteral(const String& text, DWORD& milliseconds);
void formatTodLiteral(DWORD milliseconds, String& text);
bool parseDtLiteral(const String& text, StDtValue& value);
void formatDtLiteral(DWORD time, DWORD day, String& text);

// 366 for Gregorian leap years, else 365.
DWORD daysInYear(DWORD year);
// 1-1-1 gives day 0. False for a day that the month does not have, a month outside 1..12, a
// year before 1992 or a day number beyond 32 bits.
bool dateToDayNumber(DWORD year, DWORD month, DWORD day, DWORD& dayNumber);
// Day 0 gives 0001-01-01; every other day counts from 1992-01-01 without an upper limit.
bool dayNumberToDate(DWORD dayNumber, DWORD& year, DWORD& month, DWORD& day);
