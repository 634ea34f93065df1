// Clocks, calendar conversions and process / thread ids.
#include "platform/wintime.h"

#include <unistd.h>

#include <ctime>

#include "platform/hresult.h"
#include "unix_time.h"

namespace {

using platform_detail::kTicksPerSecond;
using platform_detail::kUnixEpochTicks;

// A tick is 100 ns, the unit of FILETIME.
constexpr std::int64_t kTicksPerMillisecond = 10'000;
constexpr std::int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
// Days from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochDays = kUnixEpochTicks / kTicksPerDay;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end of the year; January and
  // February belong to the year before.
  y -= m <= 2 ? 1 : 0;
  // An era is 400 years, or 146097 days. The shift by 399 makes the division round down for
  // negative years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year from March 1, which is day 0. December 31 gives (153 * 9 + 2) / 5 + 31 - 1 =
  // 305.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 counted from 0000-03-01. That date has era 4 and doe
  // 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Leap days are taken out before dividing by 365. The last day of an era, 146096, becomes 145999
  // and gives year 399, where a plain division would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts from March, so 10 and 11 are January and February, which the next line moves into
  // the following calendar year.
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

bool isLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, since it indexes the table. SystemTimeToFileTime tests the month earlier in
// its condition for that reason.
unsigned daysInMonth(unsigned y, unsigned m) {
  constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

std::uint64_t ticksOf(const FILETIME& ft) {
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME fileTimeOf(std::uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Setting the wall clock does not move this clock, so differences between two tick counts stay
// meaningful.
std::int64_t monotonicMilliseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace

void GetSystemTimeAsFileTime(LPFILETIME fileTime) {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  *fileTime = platform_detail::FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

HRESULT CoFileTimeNow(FILETIME* fileTime) {
  if (fileTime == nullptr) return E_INVALIDARG;
  GetSystemTimeAsFileTime(fileTime);
  return S_OK;
}

void GetSystemTime(LPSYSTEMTIME systemTime) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  FileTimeToSystemTime(&now, systemTime);
}

void GetLocalTime(LPSYSTEMTIME systemTime) {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  ::localtime_r(&ts.tv_sec, &local);
  // std::tm counts years from 1900 and months from 0.
  systemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
  systemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
  systemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  systemTime->wDay = static_cast<WORD>(local.tm_mday);
  systemTime->wHour = static_cast<WORD>(local.tm_hour);
  systemTime->wMinute = static_cast<WORD>(local.tm_min);
  // A leap second (tm_sec 60) is folded into the 59th, which SYSTEMTIME can hold.
  systemTime->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
  systemTime->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1'000'000);
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  // Refusing a set top bit also keeps the value non-negative after the cast to a signed type
  // below.
  if (fileTime == nullptr || systemTime == nullptr || ticksOf(*fileTime) >> 63 != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto ticks = static_cast<std::int64_t>(ticksOf(*fileTime));
  // Whole days since 1601-01-01 and the rest within the day. 864,000,000,000 ticks give day 1 and
  // rest 0, which is midnight on Tuesday, 1601-01-02.
  const std::int64_t days = ticks / kTicksPerDay;
  const std::int64_t inDay = ticks % kTicksPerDay;
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civilFromDays(days - kUnixEpochDays, year, month, day);
  // The largest accepted time falls in the year 30828, so the year fits a WORD.
  systemTime->wYear = static_cast<WORD>(year);
  systemTime->wMonth = static_cast<WORD>(month);
  systemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  systemTime->wDay = static_cast<WORD>(day);
  systemTime->wHour = static_cast<WORD>(inDay / (3600 * kTicksPerSecond));
  systemTime->wMinute = static_cast<WORD>(inDay / (60 * kTicksPerSecond) % 60);
  systemTime->wSecond = static_cast<WORD>(inDay / kTicksPerSecond % 60);
  systemTime->wMilliseconds = static_cast<WORD>(inDay / kTicksPerMillisecond % 1000);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME fileTime) {
  // 30827 is the last year that fits completely into 63 bits of ticks. wDayOfWeek is not checked,
  // because the date alone determines the result.
  if (st == nullptr || fileTime == nullptr || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 ||
      st->wMonth > 12 || st->wDay < 1 || st->wDay > daysInMonth(st->wYear, st->wMonth) || st->wHour > 23 ||
      st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // daysFromCivil counts from 1970, and adding the epoch distance moves the start to 1601;
  // 1601-01-01 becomes day 0.
  const std::int64_t days = daysFromCivil(st->wYear, st->wMonth, st->wDay) + kUnixEpochDays;
  const std::int64_t ticks = days * kTicksPerDay +
                             ((st->wHour * 60 + st->wMinute) * 60 + st->wSecond) * kTicksPerSecond +
                             st->wMilliseconds * kTicksPerMillisecond;
  *fileTime = fileTimeOf(static_cast<std::uint64_t>(ticks));
  return TRUE;
}

// Compares both halves as one unsigned 64-bit number; neither pointer may be null.
LONG CompareFileTime(const FILETIME* first, const FILETIME* second) {
  const std::uint64_t a = ticksOf(*first);
  const std::uint64_t b = ticksOf(*second);
  return a < b ? -1 : a > b ? 1 : 0;
}

// The cut to 32 bits makes the count wrap to 0 about every 49.7 days. Unsigned subtraction of two
// counts still gives the elapsed time across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(monotonicMilliseconds()); }

ULONGLONG GetTickCount64() { return static_cast<ULONGLONG>(monotonicMilliseconds()); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD GetCurrentThreadId() {
  // Kept per thread, so the system call is made only on a thread's first use.
  thread_local const DWORD t_id = static_cast<DWORD>(::gettid());
  return t_id;
}
