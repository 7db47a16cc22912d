// The logger's log file: the time field of every line, the header written at Run and the
// appending of lines. Lines end in "\r\n" as the log's readers expect.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// A moment of the local clock: its parts for the texts, and the date and time as days since
// 30 Dec 1899 (the chart's x, which keeps growing across midnight).
struct Moment {
  double days = 0.0;
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};
[[nodiscard]] Moment MomentNow();
[[nodiscard]] Moment MakeMoment(int year, int month, int day, int hour, int minute, int second, int millisecond);

// "H:M:S.ms", each part plain decimal, padded with blanks to 13 characters.
[[nodiscard]] std::string TimeField(const Moment& at);
// "yyyy-mm-dd hh:mm:ss", the header's date and time.
[[nodiscard]] std::string DateTimeText(const Moment& at);

// The lists that describe the logged channels (",3,5", ",J,K", ",C,F", ",100,all").
struct HeaderLists {
  std::string numbers, types, modes, ranges;
};
[[nodiscard]] std::vector<std::string> HeaderLines(const HeaderLists& lists, const Moment& at);

// Appends the time field, `text` and "\r\n" to `fileName` (made when missing). False when the
// line could not be written whole: the file is missing and cannot be made, is no regular file,
// or the disk refused it.
[[nodiscard]] bool AppendLogLine(const std::string& fileName, std::string_view text, const Moment& at);

}  // namespace kelvra
