/*
 * Translates TIME, DATE, TOD and DT literals between text and numbers: milliseconds for times, day
 * numbers for dates. The parsers work on what follows the first '#', clear their output first and
 * fill it only on success, so a failure leaves zero. A TIME body is scanned into units, checked
 * for their limits and then summed, an order the sum depends on to keep its products within 32
 * bits. Dates in both directions go through dateToDayNumber and dayNumberToDate, which must stay
 * inverse to each other. Nothing is kept between calls.
 */
#include "base/st/stsymtab/st_datetime.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr DWORD kMsPerDay = 86400000;
constexpr DWORD kMsPerHour = 3600000;
constexpr DWORD kMsPerMinute = 60000;
constexpr DWORD kMsPerSecond = 1000;
constexpr DWORD kFirstYear = 1992;  // day 1 is 1992-01-01
constexpr DWORD kLastParsedYear = 2200;
constexpr std::uint64_t kMaxDword = 0xFFFFFFFF;
constexpr DWORD kDaysPer400Years = 146097;

// What follows the first '#', or nothing.
std::string_view afterHash(const String& text) {
  const std::string_view all(text.chars(), static_cast<std::size_t>(text.length()));
  const std::size_t hash = all.find('#');
  // The view points into the text's own buffer, so the text must outlive it.
  return hash == std::string_view::npos ? std::string_view() : all.substr(hash + 1);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isLeapYear(DWORD year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

DWORD daysInMonth(DWORD month, DWORD year) {
  static constexpr std::array<DWORD, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeapYear(year)) return 29;
  // The month must be 1 to 12, or the index leaves the table; callers check it before they call.
  return kDays[month - 1];
}

// Days of the years 1 .. year - 1 (proleptic Gregorian).
std::uint64_t daysBeforeYear(DWORD year) {
  // The year must be at least 1. The quotients count leap days: 2000 is one, 2100 is not. The
  // 64-bit sum leaves room for the day counts of far years.
  const std::uint64_t y = year - 1;
  return 365 * y + y / 4 - y / 100 + y / 400;
}

// ---- TIME -------------------------------------------------------------------------------

enum TimeUnit { kDays, kHours, kMinutes, kSeconds, kMillis, kUnitCount };

// The fraction is held as a whole number with its digit count, because leading zeros matter: ".05"
// is fraction 5 with 2 digits, ".5" is fraction 5 with 1.
struct UnitValue {
  bool present = false;
  DWORD value = 0;  // the integer part
  bool hasFraction = false;
  DWORD fraction = 0;
  int fractionDigits = 0;
};

// The number being read: its integer part, and after a '.' its fraction.
struct NumberScan {
  std::uint64_t integer = 0;
  int integerDigits = 0;
  bool inFraction = false;
  std::uint64_t fraction = 0;     // while it fits 32 bits
  bool fractionTooLong = false;   // no longer fits 32 bits
  std::uint64_t firstNine = 0;    // value of the first 9 fraction digits
  int fractionDigits = 0;

  void addFractionDigit(int d) {
    ++fractionDigits;
    // Nine digits fit 32 bits whatever they are, so this value can stand in when the whole
    // fraction does not fit.
    if (fractionDigits <= 9) firstNine = firstNine * 10 + static_cast<std::uint64_t>(d);
    // Stopping here keeps a long run of digits from overflowing the 64-bit accumulator.
    if (fractionTooLong) return;
    fraction = fraction * 10 + static_cast<std::uint64_t>(d);
    if (fraction > kMaxDword) fractionTooLong = true;
  }
};

// Stores the scanned number into its unit; false when the integer part does not fit 32 bits.
bool storeUnit(const NumberScan& n, UnitValue& unit) {
  if (n.integer > kMaxDword) return false;
  // A repeated unit replaces the earlier one: "1H2H" leaves 2 hours.
  unit = UnitValue{};
  unit.present = true;
  unit.value = static_cast<DWORD>(n.integer);
  if (!n.inFraction) return true;
  unit.hasFraction = true;
  // ".4294967295" still fits and keeps its ten digits; ".9999999999" does not and is cut to its
  // first nine.
  const bool cut = n.fractionTooLong && n.fractionDigits > 9;
  unit.fraction = static_cast<DWORD>(cut ? n.firstNine : n.fraction);
  unit.fractionDigits = cut ? 9 : n.fractionDigits;
  return true;
}

// Reads the units of a TIME literal body (upper case, no '_'); false on a syntax error.
bool scanTimeUnits(const std::string& body, std::array<UnitValue, kUnitCount>& units) {
  NumberScan n;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (isDigit(c)) {
      if (n.inFraction) {
        n.addFractionDigit(c - '0');
      } else {
        // Ten digits are enough for any 32-bit number and keep the 64-bit integer from
        // overflowing. Leading zeros count as digits.
        if (++n.integerDigits > 10) return false;
        n.integer = n.integer * 10 + static_cast<std::uint64_t>(c - '0');
      }
      continue;
    }
    if (c == '.') {
      if (n.inFraction || n.integer > kMaxDword) return false;  // a second '.' is no number
      n.inFraction = true;
      continue;
    }
    TimeUnit unit;
    if (c == 'D') {
      unit = kDays;
    } else if (c == 'H') {
      unit = kHours;
    } else if (c == 'S') {
      // "MS" has to be tested before "M", or "5MS" would be read as 5 minutes followed by a lone
      // S. The extra step skips that S.
      unit = kSeconds;
    } else if (c == 'M' && i + 1 < body.size() && body[i + 1] == 'S') {
      unit = kMillis;
      ++i;
    } else if (c == 'M') {
      unit = kMinutes;
    } else {
      return false;
    }
    if (!storeUnit(n, units[unit])) return false;
    n = NumberScan{};
  }
  return true;  // digits that no unit follows are ignored
}

// Only the smallest unit may carry a fraction, and each unit stays within its limits.
bool checkTimeUnits(const std::array<UnitValue, kUnitCount>& u) {
  const bool d = u[kDays].present;
  const bool h = u[kHours].present;
  const bool m = u[kMinutes].present;
  const bool s = u[kSeconds].present;
  const bool ms = u[kMillis].present;
  // "1H30.5M" passes, "1.5H30M" does not.
  if (u[kSeconds].hasFraction && ms) return false;
  if (u[kMinutes].hasFraction && (s || ms)) return false;
  if (u[kHours].hasFraction && (m || s || ms)) return false;
  if (u[kDays].hasFraction && (h || m || s || ms)) return false;
  // Alone, a unit may go as far as 32 bits of milliseconds allow: 49 days are 4233600000 ms, 50
  // days would exceed 4294967295. Likewise 1193 hours, 71582 minutes and 4294967 seconds are the
  // last that fit. Below a larger unit the clock limits of 24, 60 and 1000 hold instead.
  if (u[kDays].value >= 50) return false;
  if (u[kHours].value > 1193 || (d && u[kHours].value >= 24)) return false;
  if (u[kMinutes].value > 71582 || ((d || h) && u[kMinutes].value >= 60)) return false;
  if (u[kSeconds].value > 4294967 || ((d || h || m) && u[kSeconds].value >= 60)) return false;
  if ((d || h || m || s) && u[kMillis].value >= 1000) return false;
  return true;
}

// The fraction of a unit in milliseconds, rounded half up.
DWORD fractionMs(const UnitValue& unit, DWORD msPerUnit) {
  if (!unit.hasFraction) return 0;
  // For 1.5 hours, 3600000 / 10 * 5 gives 1800000 ms.
  const double perDigitStep = static_cast<double>(msPerUnit) / std::pow(10.0, unit.fractionDigits);
  return static_cast<DWORD>(std::llround(perDigitStep * unit.fraction));
}

// Sums in 32 bits; false once a partial sum wraps around.
class WrapCheckedSum {
 public:
  void add(DWORD v) {
    const DWORD next = m_total + v;
    // Unsigned addition wraps exactly when the result is smaller than an operand. 49 days and 18
    // hours make 4298400000, which wraps to 3432704 and is caught.
    if (next < m_total) m_wrapped = true;
    m_total = next;
  }
  DWORD total() const { return m_total; }
  bool wrapped() const { return m_wrapped; }

 private:
  DWORD m_total = 0;
  bool m_wrapped = false;
};

// ---- DATE and TOD ----------------------------------------------------------------------

// Year, month and day fields separated by '-'; other characters are skipped.
bool parseDatePart(std::string_view body, DWORD& dayNumber) {
  std::array<DWORD, 3> fields{};
  std::size_t filled = 0;
  DWORD value = 0;
  int digits = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (isDigit(c)) {
      if (++digits > 6) return false;
      value = value * 10 + static_cast<DWORD>(c - '0');
    }
    // The last character also ends a field, after its digit has been added, so the day needs no
    // separator behind it. Fields past the third are dropped, and missing ones stay 0 and fail the
    // range test below.
    if (c == '-' || i + 1 == body.size()) {
      if (filled < fields.size()) fields[filled++] = value;
      value = 0;
      digits = 0;
    }
  }
  const DWORD year = fields[0];
  const DWORD month = fields[1];
  const DWORD day = fields[2];
  // 0001-01-01 lies outside the year range but is let through, because it is the date of day
  // number 0.
  const bool firstDay = year == 1 && month == 1 && day == 1;
  if (!firstDay && (year < kFirstYear || year > kLastParsedYear || month < 1 || month > 12 || day < 1 || day > 31))
    return false;
  // The limit of 31 above is coarse; the length of the month is checked here, which refuses 30
  // February.
  return dateToDayNumber(year, month, day, dayNumber);
}

// Hours, minutes, seconds and fraction separated by ':' or '.'; other characters are skipped.
bool parseTodPart(std::string_view body, DWORD& milliseconds) {
  std::array<std::uint64_t, 4> fields{};
  int fractionDigits = 0;
  std::size_t filled = 0;
  std::uint64_t value = 0;
  int digits = 0;
  auto endField = [&] {
    if (filled == 3) fractionDigits = digits;
    if (filled < fields.size()) fields[filled++] = value;
    value = 0;
    digits = 0;
  };
  for (const char c : body) {
    if (isDigit(c)) {
      if (++digits > 10) return false;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    } else if (c == ':' || c == '.') {
      endField();
    }
  }
  // No separator follows the last field, so it is closed here. Missing fields stay 0: "12:30" is
  // 12:30:00.
  endField();
  std::uint64_t fraction = fields[3];
  // A short fraction is scaled to milliseconds: ".5" is 500 and ".25" is 250.
  if (fractionDigits == 1) fraction *= 100;
  if (fractionDigits == 2) fraction *= 10;
  if (fields[0] > 23 || fields[1] > 59 || fields[2] > 59 || fraction > 999) return false;
  milliseconds = static_cast<DWORD>(fields[0] * kMsPerHour + fields[1] * kMsPerMinute + fields[2] * kMsPerSecond +
                                    fraction);
  return true;
}

// "YYYY-MM-DD" of a day number, "??" when it has no date.
std::string datePart(DWORD dayNumber) {
  DWORD year = 0;
  DWORD month = 0;
  DWORD day = 0;
  if (!dayNumberToDate(dayNumber, year, month, day)) return "??";
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.4u-%.2u-%.2u", static_cast<unsigned>(year), static_cast<unsigned>(month),
                static_cast<unsigned>(day));
  return buffer;
}

// "[d-]h:m:s[.mmm]" of a time of day.
std::string todPart(DWORD milliseconds) {
  char buffer[64];
  int n = 0;
  const DWORD days = milliseconds / kMsPerDay;
  const DWORD inDay = milliseconds % kMsPerDay;
  // Values of a day or more get a day prefix: 90061001 ms prints as "1d-1:1:1.001". The return
  // value of snprintf is where the next piece starts, which holds because the buffer is longer
  // than the longest text.
  if (days != 0) n += std::snprintf(buffer + n, sizeof buffer - static_cast<std::size_t>(n), "%ud-", static_cast<unsigned>(days));
  n += std::snprintf(buffer + n, sizeof buffer - static_cast<std::size_t>(n), "%u:%u:%u",
                     static_cast<unsigned>(inDay / kMsPerHour), static_cast<unsigned>(inDay / kMsPerMinute % 60),
                     static_cast<unsigned>(inDay / kMsPerSecond % 60));
  if (inDay % kMsPerSecond != 0)
    std::snprintf(buffer + n, sizeof buffer - static_cast<std::size_t>(n), ".%.3u", static_cast<unsigned>(inDay % kMsPerSecond));
  return buffer;
}

}  // namespace

int parseTimeLiteral(const String& text, DWORD& milliseconds) {
  milliseconds = 0;
  std::string body;
  for (const char c : afterHash(text)) {
    // Underscores merely group digits and are dropped; upper case spares the scan a second set of
    // letters.
    if (c == '_') continue;
    body.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  std::array<UnitValue, kUnitCount> units{};
  if (!scanTimeUnits(body, units) || !checkTimeUnits(units)) return ST_TIME_ERROR;

  WrapCheckedSum sum;
  // The limits in checkTimeUnits keep the products below 2^32, so a wrap can only arise in the
  // sum, where it is noticed.
  sum.add(units[kDays].value * kMsPerDay);
  sum.add(fractionMs(units[kDays], kMsPerDay));
  sum.add(units[kHours].value * kMsPerHour);
  sum.add(fractionMs(units[kHours], kMsPerHour));
  sum.add(units[kMinutes].value * kMsPerMinute);
  sum.add(fractionMs(units[kMinutes], kMsPerMinute));
  sum.add(units[kSeconds].value * kMsPerSecond);
  sum.add(fractionMs(units[kSeconds], kMsPerSecond));
  sum.add(units[kMillis].value);
  if (sum.wrapped()) return ST_TIME_ERROR;
  milliseconds = sum.total();
  // Parts of a millisecond are not added: "1.5MS" gives 1 with the dropped-fraction result,
  // "1.0MS" gives 1 with ST_TIME_OK.
  const bool droppedFraction = units[kMillis].hasFraction && units[kMillis].fraction != 0;
  return droppedFraction ? ST_TIME_FRACTION_DROPPED : ST_TIME_OK;
}

void formatTimeLiteral(DWORD milliseconds, String& text) {
  struct Part {
    DWORD value;
    const char* unit;
  };
  const std::array<Part, 4> parts{{{milliseconds / kMsPerDay, "d"},
                                   {milliseconds % kMsPerDay / kMsPerHour, "h"},
                                   {milliseconds % kMsPerHour / kMsPerMinute, "m"},
                                   {milliseconds % kMsPerMinute / kMsPerSecond, "s"}}};
  std::string out = "T#";
  bool written = false;
  for (const Part& part : parts) {
    // Zero parts are left out, so 90000000 ms is "T#1d1h"; if nothing else was written, zero
    // becomes "T#0ms".
    if (part.value == 0) continue;
    out += std::to_string(part.value) + part.unit;
    written = true;
  }
  const DWORD rest = milliseconds % kMsPerSecond;
  if (rest != 0 || !written) out += std::to_string(rest) + "ms";
  text = out.c_str();
}

bool parseDateLiteral(const String& text, DWORD& day) {
  day = 0;
  DWORD parsed = 0;
  if (!parseDatePart(afterHash(text), parsed)) return false;
  day = parsed;
  return true;
}

void formatDateLiteral(DWORD day, String& text) { text = ("D#" + datePart(day)).c_str(); }

bool parseTodLiteral(const String& text, DWORD& milliseconds) {
  milliseconds = 0;
  DWORD parsed = 0;
  if (!parseTodPart(afterHash(text), parsed)) return false;
  milliseconds = parsed;
  return true;
}

void formatTodLiteral(DWORD milliseconds, String& text) { text = ("TOD#" + todPart(milliseconds)).c_str(); }

bool parseDtLiteral(const String& text, StDtValue& value) {
  value = StDtValue{};
  // Fixed positions: the date is characters 1 to 10, the time follows from character 11 on;
  // the separator there is skipped by the time scan, so a short date shifts its tail into the time.
  constexpr std::size_t kDateChars = 10;
  constexpr std::size_t kTimeStart = 10;
  const std::string_view body = afterHash(text);
  // Both halves are gathered here first, so a good date with a bad time does not leave its day in
  // the output.
  StDtValue parsed;
  if (!parseDatePart(body.substr(0, kDateChars), parsed.day)) return false;
  // substr throws when its start lies past the end, so a short body takes the empty view, which
  // parses as midnight.
  const std::string_view time = body.size() > kTimeStart ? body.substr(kTimeStart) : std::string_view();
  if (!parseTodPart(time, parsed.time)) return false;
  value = parsed;
  return true;
}

// The time comes before the day, the reverse of the text; both are DWORD, so the compiler does not
// notice a swap.
void formatDtLiteral(DWORD time, DWORD day, String& text) {
  text = ("DT#" + datePart(day) + "-" + todPart(time)).c_str();
}

DWORD daysInYear(DWORD year) { return isLeapYear(year) ? 366 : 365; }

bool dateToDayNumber(DWORD year, DWORD month, DWORD day, DWORD& dayNumber) {
  dayNumber = 0;
  // Day number 0 is a valid answer here and also what a failure leaves, so callers must look at
  // the result.
  if (year == 1 && month == 1 && day == 1) return true;
  // The month is tested before daysInMonth uses it as an index.
  if (year < kFirstYear || month < 1 || month > 12 || day < 1 || day > daysInMonth(month, year)) return false;
  // 1992-03-01 adds no full years, then 31 and 29 days and the day itself: number 61. 1993-01-01
  // is 366 + 1 = 367.
  std::uint64_t n = daysBeforeYear(year) - daysBeforeYear(kFirstYear);
  for (DWORD m = 1; m < month; ++m) n += daysInMonth(m, year);
  n += day;
  if (n > kMaxDword) return false;
  dayNumber = static_cast<DWORD>(n);
  return true;
}

bool dayNumberToDate(DWORD dayNumber, DWORD& year, DWORD& month, DWORD& day) {
  if (dayNumber == 0) {
    year = month = day = 1;
    return true;
  }
  // Counting from zero makes the divisions work: 367 gives 366, which uses up the leap year 1992
  // and leaves 0, so the date is 1993-01-01.
  DWORD rest = dayNumber - 1;
  // Every 400 consecutive years have the same number of days.
  year = kFirstYear + rest / kDaysPer400Years * 400;
  rest %= kDaysPer400Years;
  // Fewer than 400 years are left after the division, which bounds this loop even for the largest
  // day number.
  while (rest >= daysInYear(year)) {
    rest -= daysInYear(year);
    ++year;
  }
  month = 1;
  // The bound on the month keeps daysInMonth within its table.
  while (month < 12 && rest >= daysInMonth(month, year)) {
    rest -= daysInMonth(month, year);
    ++month;
  }
  day = rest + 1;
  return day <= daysInMonth(month, year);
}
