/*
 * Checks how a board list, passed as text or taken from the CORVANE_BOARDS environment variable,
 * becomes the emulator's set of boards. A test configures the set, reads it back through the
 * count, model and serial calls, and compares it with what the text asked for. Messages on stderr
 * are captured around the configuring call, since that is where rejected entries are reported. The
 * board set is process-wide state that each configuration replaces, so a test must set it before
 * reading.
 */
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "corvane/emulator_control.h"

namespace {

struct Expected {
  std::uint32_t model;
  std::string serial;
};

std::vector<Expected> boards() {
  std::vector<Expected> v;
  for (int i = 0; i < cv::emu::board_count(); ++i) v.push_back({cv::emu::board_model(i), cv::emu::board_serial(i)});
  return v;
}

bool operator==(const Expected& a, const Expected& b) { return a.model == b.model && a.serial == b.serial; }

// An entry without a serial gets one that, in these cases, is the decimal model times 1000 plus
// its one-based position: 0x24B is 587, so in second place it becomes 587002.
TEST(BoardSet, EntriesGiveModelsAndSerials) {
  struct Case {
    const char* text;
    std::vector<Expected> boards;
  } cases[] = {
      {"", {}},
      {"0x111,0x14B:serial=123456", {{0x111, "273001"}, {0x14B, "123456"}}},
      {" 0x111 , 0x24b ", {{0x111, "273001"}, {0x24B, "587002"}}},
      {"273,,0x111:serial=42", {{0x111, "273001"}, {0x111, "42"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    testing::internal::CaptureStderr();
    cv::emu::configure_boards(c.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(boards() == c.boards);
  }
}

TEST(BoardSet, MalformedEntriesAreReportedAndSkipped) {
  struct Case {
    const char* entry;
    const char* reason;
  } cases[] = {
      {"zz", "not a model id"},
      {"0x", "not a model id"},
      {"0x999", "no board has this model id"},
      {"0x100", "no board has this model id"},
      {"0x200", "no board has this model id"},
      {"0x111:serial=", "serial"},
      {"0x111:serial=1234567890", "serial"},
      {"0x111:serial=12a", "serial"},
      {"0x111:colour=red", "unknown option \"colour\""},
      {"0x24B:serial=587001", "the same board twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    testing::internal::CaptureStderr();
    // The bad entry sits between two good ones: the first gives the duplicate case something to
    // clash with, the last proves that parsing goes on.
    cv::emu::configure_boards(std::string("0x24B:serial=587001,") + c.entry + ",0x14E");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("entry \"") + c.entry + "\" skipped"), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    ASSERT_EQ(cv::emu::board_count(), 2);
    EXPECT_EQ(cv::emu::board_model(1), 0x14Eu);
  }
}

TEST(BoardSet, UnsetVariableGivesTheDefaultPciAndPxiBoards) {
  const char* saved = std::getenv("CORVANE_BOARDS");
  // Copied because the setenv and unsetenv calls below may invalidate the pointer from getenv.
  std::optional<std::string> keep = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::unsetenv("CORVANE_BOARDS");
  cv::emu::reset();
  EXPECT_TRUE((boards() == std::vector<Expected>{{0x111, "273001"}, {0x24B, "587002"}}));
  ::setenv("CORVANE_BOARDS", "", 1);
  // An empty variable means no boards, unlike an unset one.
  cv::emu::reset();
  EXPECT_EQ(cv::emu::board_count(), 0);
  if (keep) {
    ::setenv("CORVANE_BOARDS", keep->c_str(), 1);
  } else {
    ::unsetenv("CORVANE_BOARDS");
  }
  cv::emu::reset();
}

TEST(BoardSet, AtMostSixtyFourBoards) {
  std::string text;
  // Serials 1 to 66 are distinct, so the limit is reached without the duplicate check stepping in.
  for (int i = 0; i < 66; ++i) text += "0x111:serial=" + std::to_string(i + 1) + ",";
  testing::internal::CaptureStderr();
  cv::emu::configure_boards(text);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(cv::emu::board_count(), 64);
  EXPECT_NE(err.find("more than 64 boards"), std::string::npos);
}

}  // namespace
