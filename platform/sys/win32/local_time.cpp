/*
 * Turns Windows clock readings into LocalTime and formats such values as text. NowLocal and
 * LocalTimeAt both go through a SYSTEMTIME, and FromSystemTime adds the day of the year, which
 * that structure lacks. They differ in how the UTC offset arises: the first takes it from the
 * zone's current biases, the second from the gap between the local and the UTC reading of the
 * given instant. The text functions ask the system for wide text and convert it.
 */
#include "platform/sys/local_time.h"

#include <windows.h>

#include "platform/sys/win32/utf16.h"

// On Windows the formats are those of the user's locale in the control panel (GetDateFormatW,
// GetTimeFormatW), not of setlocale().
namespace platform::sys {

namespace {

SYSTEMTIME ToSystemTime(const LocalTime& t) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(t.year);
  st.wMonth = static_cast<WORD>(t.month);
  st.wDay = static_cast<WORD>(t.day);
  st.wDayOfWeek = static_cast<WORD>(t.weekday);
  st.wHour = static_cast<WORD>(t.hour);
  st.wMinute = static_cast<WORD>(t.minute);
  st.wSecond = static_cast<WORD>(t.second);
  st.wMilliseconds = static_cast<WORD>(t.millisecond);
  return st;
}

bool IsLeapYear(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Counts from 0 and needs a month of 1 to 12: 1 March 2024 gives 59 + 1 - 1 + 1 = 60.
int DayOfYear(int year, int month, int day) {
  static constexpr int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  return kBefore[month - 1] + day - 1 + (month > 2 && IsLeapYear(year) ? 1 : 0);
}

// 100-nanosecond intervals: from 1601-01-01 to 1970-01-01, and in a minute.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;
constexpr int64_t kFileTimeTicksPerMinute = 600000000LL;

int64_t FileTimeTicks(const SYSTEMTIME& st) {
  FILETIME ft{};
  if (!::SystemTimeToFileTime(&st, &ft)) return 0;
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

LocalTime FromSystemTime(const SYSTEMTIME& st) {
  LocalTime t;
  t.year = st.wYear;
  t.month = st.wMonth;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  t.millisecond = st.wMilliseconds;
  t.weekday = st.wDayOfWeek;
  t.yearday = DayOfYear(t.year, t.month, t.day);
  return t;
}

}  // namespace

LocalTime NowLocal() {
  SYSTEMTIME st{};
  ::GetLocalTime(&st);
  TIME_ZONE_INFORMATION zone{};
  const DWORD zoneId = ::GetTimeZoneInformation(&zone);
  LocalTime t = FromSystemTime(st);
  t.isdst = zoneId == TIME_ZONE_ID_DAYLIGHT ? 1 : zoneId == TIME_ZONE_ID_INVALID ? -1 : 0;
  // A Windows bias is what must be added to local time to reach UTC, hence the minus sign below:
  // Bias -60 and DaylightBias -60 give +120.
  const LONG extra = zoneId == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : zone.StandardBias;
  t.utcOffsetMinutes = zoneId == TIME_ZONE_ID_INVALID ? 0 : -static_cast<int>(zone.Bias + extra);
  return t;
}

LocalTime LocalTimeAt(std::chrono::system_clock::time_point t) {
  const int64_t ticks =
      std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count() * 10 +
      kUnixEpochAsFileTime;
  FILETIME ft{};
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  SYSTEMTIME utc{}, local{};
  if (!::FileTimeToSystemTime(&ft, &utc)) return LocalTime{};
  // When the zone conversion fails the UTC reading stands in, and the offset below becomes 0.
  if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  LocalTime out = FromSystemTime(local);
  // Both readings are counted as if they were UTC, so their difference is the offset: 14:00
  // against 12:00 gives 72000000000 / 600000000 = 120.
  out.utcOffsetMinutes =
      static_cast<int>((FileTimeTicks(local) - FileTimeTicks(utc)) / kFileTimeTicksPerMinute);
  TIME_ZONE_INFORMATION zone{};
  const DWORD zoneId = ::GetTimeZoneInformation(&zone);
  // zoneId tells about now, not about `t`, so only its failure is used; daylight time is inferred
  // from the offset found for `t`.
  out.isdst = zoneId == TIME_ZONE_ID_INVALID
                  ? -1
                  : (zone.DaylightDate.wMonth != 0 &&
                     out.utcOffsetMinutes == -static_cast<int>(zone.Bias + zone.DaylightBias) &&
                     zone.DaylightBias != 0);
  return out;
}

std::string ShortDateText(const LocalTime& t) {
  const SYSTEMTIME st = ToSystemTime(t);
  wchar_t buffer[128] = {};
  const int n = ::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer, 128);
  // n counts the closing NUL, so 1 means empty text and 0 a failure.
  return n > 1 ? Utf8(std::wstring_view(buffer, static_cast<size_t>(n - 1))) : std::string();
}

std::string LongTimeText(const LocalTime& t) {
  const SYSTEMTIME st = ToSystemTime(t);
  wchar_t buffer[128] = {};
  const int n = ::GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, buffer, 128);
  return n > 1 ? Utf8(std::wstring_view(buffer, static_cast<size_t>(n - 1))) : std::string();
}

std::string TimeSeparator() {
  wchar_t buffer[8] = {};
  const int n = ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, buffer, 8);
  return n > 1 ? Utf8(std::wstring_view(buffer, static_cast<size_t>(n - 1))) : ":";
}

}  // namespace platform::sys
