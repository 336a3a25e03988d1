#include "platform/sys/local_time.h"

#include <langinfo.h>
#include <time.h>

#include <cstring>
#include <ctime>

namespace platform::sys {

namespace {

struct tm ToTm(const LocalTime& t) {
  struct tm tm {};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_wday = t.weekday;
  tm.tm_yday = t.yearday;
  tm.tm_isdst = t.isdst;
  return tm;
}

std::string Format(const char* fmt, const LocalTime& t) {
  if (fmt == nullptr || *fmt == '\0') return {};
  struct tm tm = ToTm(t);
  char buf[256];
  size_t n = ::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

// The local time of a second and a millisecond in it.
LocalTime LocalTimeOf(time_t second, int millisecond) {
  // Converting a second to local time takes the C library's time-zone lock; each thread keeps
  // the conversion of the last second it asked for, so a burst of log lines converts once.
  thread_local time_t cachedSecond = -1;
  thread_local struct tm cachedTm {};
  if (second != cachedSecond) {
    ::localtime_r(&second, &cachedTm);
    cachedSecond = second;
  }
  const struct tm& tm = cachedTm;
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.millisecond = millisecond;
  t.weekday = tm.tm_wday;
  t.yearday = tm.tm_yday;
  t.isdst = tm.tm_isdst;
  t.utcOffsetMinutes = static_cast<int>(tm.tm_gmtoff / 60);
  return t;
}

}  // namespace

LocalTime NowLocal() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return LocalTimeOf(ts.tv_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

LocalTime LocalTimeAt(std::chrono::system_clock::time_point t) {
  const auto second = std::chrono::floor<std::chrono::seconds>(t);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - second);
  return LocalTimeOf(static_cast<time_t>(second.time_since_epoch().count()),
                     static_cast<int>(ms.count()));
}

std::string ShortDateText(const LocalTime& t) {
  return Format(nl_langinfo(D_FMT), t);
}

std::string LongTimeText(const LocalTime& t) {
  return Format(nl_langinfo(T_FMT), t);
}

std::string TimeSeparator() {
  // Format a time whose fields cannot be mistaken for each other and take what stands between
  // the hour and the minutes.
  LocalTime t;
  t.year = 2001;
  t.month = 1;
  t.day = 1;
  t.hour = 11;
  t.minute = 22;
  t.second = 33;
  std::string s = Format(nl_langinfo(T_FMT), t);
  size_t h = s.find("11");
  if (h == std::string::npos) return ":";
  size_t m = s.find("22", h + 2);
  if (m == std::string::npos || m == h + 2) return ":";
  return s.substr(h + 2, m - h - 2);
}

}  // namespace platform::sys
