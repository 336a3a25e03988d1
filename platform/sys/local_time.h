#pragma once
// The local time and the date and time formats of the user's locale (LC_TIME). The formats follow
// whatever setlocale(LC_TIME, ...) the process made; in the "C" locale the short date is
// "%m/%d/%y" and the long time "%H:%M:%S".
#include <chrono>
#include <cstdint>
#include <string>

namespace platform::sys {

struct LocalTime {
  int year = 0;         // e.g. 2026
  int month = 0;        // 1..12
  int day = 0;          // 1..31
  int hour = 0;         // 0..23
  int minute = 0;       // 0..59
  int second = 0;       // 0..60
  int millisecond = 0;  // 0..999
  int weekday = 0;      // 0 = Sunday
  int yearday = 0;      // 0..365
  int isdst = -1;
  int utcOffsetMinutes = 0;  // local time minus UTC (+60 in Central European winter)
};

// The current local time with milliseconds.
LocalTime NowLocal();
// The local time of the instant `t`, with milliseconds and the zone's offset then.
LocalTime LocalTimeAt(std::chrono::system_clock::time_point t);
// The date in the locale's short date format (nl_langinfo(D_FMT)).
std::string ShortDateText(const LocalTime& t);
// The time in the locale's long time format (nl_langinfo(T_FMT)).
std::string LongTimeText(const LocalTime& t);
// The text the locale's time format puts between hours and minutes; ":" when it cannot be told.
std::string TimeSeparator();

}  // namespace platform::sys
