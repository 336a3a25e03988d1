// The local time of an instant, on both systems: its fields and its offset from UTC describe
// that instant, and it agrees with the clock's current local time.
#include "platform/sys/local_time.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono;
using platform::sys::LocalTime;
using platform::sys::LocalTimeAt;

// The instant the fields of `t` name when read as UTC, shifted back by its offset.
sys_time<milliseconds> InstantOf(const LocalTime& t) {
  const sys_days day = year{t.year} / t.month / t.day;
  return day + hours{t.hour} + minutes{t.minute} + seconds{t.second} + milliseconds{t.millisecond} -
         minutes{t.utcOffsetMinutes};
}

TEST(LocalTimeAt, FieldsAndOffsetNameTheInstant) {
  const auto now = floor<milliseconds>(system_clock::now());
  // Now, and a winter and a summer day: a zone with daylight saving time has two offsets.
  for (const sys_time<milliseconds> t :
       {now, sys_days{2026y / January / 15} + 10h + 20min + 30s + 123ms,
        sys_days{2026y / July / 15} + 23h + 59min + 59s + 999ms}) {
    const LocalTime l = LocalTimeAt(t);
    EXPECT_EQ(InstantOf(l), t) << l.year << "-" << l.month << "-" << l.day << " " << l.hour << ":"
                               << l.minute << " offset " << l.utcOffsetMinutes;
    EXPECT_LE(std::abs(l.utcOffsetMinutes), 14 * 60);
    const weekday wd{sys_days{year{l.year} / l.month / l.day}};
    EXPECT_EQ(l.weekday, static_cast<int>(wd.c_encoding()));
  }
}

TEST(LocalTimeAt, AgreesWithTheCurrentLocalTime) {
  // Read twice around NowLocal, so that the three fall within the same minute or the test
  // tries again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const LocalTime a = LocalTimeAt(system_clock::now());
    const LocalTime now = platform::sys::NowLocal();
    const LocalTime b = LocalTimeAt(system_clock::now());
    if (a.minute != b.minute) continue;
    EXPECT_EQ(now.year, a.year);
    EXPECT_EQ(now.yearday, a.yearday);
    EXPECT_EQ(now.hour, a.hour);
    EXPECT_EQ(now.minute, a.minute);
    EXPECT_EQ(now.utcOffsetMinutes, a.utcOffsetMinutes);
    return;
  }
  FAIL() << "no three readings within one minute";
}

}  // namespace
