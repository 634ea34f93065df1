// Clocks and calendar conversions: the system time as FILETIME / SYSTEMTIME, tick counters,
// and process and thread ids. All functions are thread-safe.
//
// FILETIME counts 100-ns ticks since 1601-01-01 00:00 UTC in the proleptic Gregorian calendar;
// SYSTEMTIME's wDayOfWeek counts from Sunday = 0. Differences from Windows:
// - GetTickCount / GetTickCount64 count milliseconds of the monotonic clock (since boot on
//   Linux, like Windows); GetTickCount wraps after 2^32 ms (49.7 days) as on Windows.
// - GetCurrentThreadId is the Linux thread id (gettid): nonzero, stable for the thread's life,
//   unique among live threads of all processes, and possibly reused after a thread ends, as
//   Windows ids are. It is not a pthread_t.
// - GetLocalTime uses the process's time zone (TZ); there are no per-thread settings.
#pragma once

#include "platform/types.h"

void GetSystemTimeAsFileTime(LPFILETIME fileTime);
// The same clock as GetSystemTimeAsFileTime; always S_OK.
HRESULT CoFileTimeNow(FILETIME* fileTime);
void GetSystemTime(LPSYSTEMTIME systemTime);
void GetLocalTime(LPSYSTEMTIME systemTime);

// FALSE with ERROR_INVALID_PARAMETER for times of 0x8000000000000000 ticks or more.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
// FALSE with ERROR_INVALID_PARAMETER when a field is out of range (year 1601..30827, month
// 1..12, day within the month, hour < 24, minute and second < 60, milliseconds < 1000).
// wDayOfWeek is ignored.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
// -1, 0 or 1 as the first time is earlier than, equal to or later than the second.
LONG CompareFileTime(const FILETIME* first, const FILETIME* second);

DWORD GetTickCount();
ULONGLONG GetTickCount64();

DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
