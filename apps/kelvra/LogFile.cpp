/*
 * Turns the local clock into log text and appends it to the log file one line at a time. A Moment
 * carries both the calendar parts, which the texts use, and a day count, which the chart takes as
 * x. The caller passes the same Moment for a line's time field as for its chart point, so the two
 * agree.
 */
#include "LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "TextHelpers.h"

namespace kelvra {

namespace {

// Days from 1 Jan 1970 of a civil date (proleptic Gregorian).
long DaysFromCivil(int y, int m, int d) {
  // January and February count as months 10 and 11 of the year before, which puts the leap day at
  // the end of the year. For 1 Jan 1970, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080,
  // so the result is 0.
  y -= m <= 2 ? 1 : 0;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

constexpr long kDaysFrom1899To1970 = 25569;

bool WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 counts as failure, since retrying it could loop forever; a short write goes
    // round again with the rest.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Moment MakeMoment(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  Moment at{0.0, year, month, day, hour, minute, second, millisecond};
  // 18:00 adds 64,800,000 / 86,400,000 = 0.75 of a day.
  at.days = static_cast<double>(DaysFromCivil(year, month, day) + kDaysFrom1899To1970) +
            (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / 86'400'000.0;
  return at;
}

Moment MomentNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  return MakeMoment(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                    local.tm_sec, static_cast<int>(ms < 0 ? ms + 1000 : ms));
}

// No part is zero-filled: 9:05:03 and 7 ms gives "9:5:3.7", where the 7 is milliseconds, not
// tenths.
std::string TimeField(const Moment& at) {
  return apps::PadWithBlanks(std::to_string(at.hour) + ":" + std::to_string(at.minute) + ":" +
                                 std::to_string(at.second) + "." + std::to_string(at.millisecond),
                             13);
}

std::string DateTimeText(const Moment& at) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", at.year, at.month, at.day, at.hour, at.minute,
                at.second);
  return text;
}

std::vector<std::string> HeaderLines(const HeaderLists& lists, const Moment& at) {
  return {"Corvane thermocouple log file. Created/appended : " + DateTimeText(at),
          "Log channels information : numbers (0..63)",
          lists.numbers,
          "Log channels information : types (J/K)",
          lists.types,
          "Log channels information : modes (V/F/C)",
          lists.modes,
          "Log channels information : ranges (in C) 100 ~ 1.1V; 200 ~ 2.2 V; 400 ~ 4.4 V; all ~ 10 V",
          lists.ranges};
}

bool AppendLogLine(const std::string& fileName, std::string_view text, const Moment& at) {
  // Non-blocking open: a FIFO in the log's place must not hang the window.
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return false;
  struct stat info {};
  std::string line = TimeField(at);
  line.append(text);
  line.append("\r\n");
  const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && WriteWhole(fd, line);
  // Closing comes first in the test, so the descriptor is released even after a failed write, and
  // an error reported at close fails the line too.
  return ::close(fd) == 0 && ok;
}

}  // namespace kelvra
