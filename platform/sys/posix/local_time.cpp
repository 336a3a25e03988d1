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

}  // namespace

LocalTime NowLocal() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // Converting a second to local time takes the C library's time-zone lock; each thread keeps
  // the conversion of the last second it asked for, so a burst of log lines converts once.
  thread_local time_t cachedSecond = -1;
  thread_local struct tm cachedTm {};
  if (ts.tv_sec != cachedSecond) {
    ::localtime_r(&ts.tv_sec, &cachedTm);
    cachedSecond = ts.tv_sec;
  }
  const struct tm& tm = cachedTm;
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  t.weekday = tm.tm_wday;
  t.yearday = tm.tm_yday;
  t.isdst = tm.tm_isdst;
  return t;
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
