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

int DayOfYear(int year, int month, int day) {
  static constexpr int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  return kBefore[month - 1] + day - 1 + (month > 2 && IsLeapYear(year) ? 1 : 0);
}

}  // namespace

LocalTime NowLocal() {
  SYSTEMTIME st{};
  ::GetLocalTime(&st);
  TIME_ZONE_INFORMATION zone{};
  const DWORD zoneId = ::GetTimeZoneInformation(&zone);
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
  t.isdst = zoneId == TIME_ZONE_ID_DAYLIGHT ? 1 : zoneId == TIME_ZONE_ID_INVALID ? -1 : 0;
  return t;
}

std::string ShortDateText(const LocalTime& t) {
  const SYSTEMTIME st = ToSystemTime(t);
  wchar_t buffer[128] = {};
  const int n = ::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer, 128);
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
