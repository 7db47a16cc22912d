// The operations built on the DIO command words: which commands each one sends, with which
// values, and what it reports when a step fails.
#include <dlfcn.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"
#include "tapped_subsystem.h"

namespace {

// Request codes as the tap records them. Word 0 of a request is the command; word 1 carries the
// value to write, or takes the value read.
constexpr int kWrite = 1014, kRead = 1015;

struct Step {
  int code;
  std::uint32_t command;
  std::uint32_t value;  // written value; 0 for reads
  bool operator==(const Step&) const = default;
};
using Steps = std::vector<Step>;

// Lets a failed comparison print the steps in hexadecimal, like the table below. The closing
// std::dec puts the stream back for whatever is printed next.
std::ostream& operator<<(std::ostream& os, const Step& s) {
  return os << (s.code == kWrite ? "write 0x" : "read 0x") << std::hex << s.command << " value 0x" << s.value << std::dec;
}

// The tap both answers the requests and records them: answer_with chooses the results, a test
// calls an operation on handle_, and steps() turns the record into a list that can be compared.
class DioCommands : public cv::test::TappedSubsystem {
 protected:
  DioCommands() : TappedSubsystem("0x14B", DigitalOut) {}
  void SetUp() override {
    TappedSubsystem::SetUp();
    answer_with({});
  }

  // Each request answers the next of `results` (0 once they run out); a read gives 0x5A5A.
  void answer_with(std::vector<int> results) {
    // The lambda owns its copy of the results and its position, so each call of answer_with starts
    // again from the first result.
    tap_.answer([results, next = std::size_t{0}](int code, std::uint32_t* w, int) mutable -> std::optional<int> {
      if (code == kRead) w[1] = 0x5A5A;
      return next < results.size() ? results[next++] : 0;
    });
  }

  Steps steps() const {
    Steps out;
    for (const auto& s : tap_.sent()) {
      EXPECT_TRUE(s.code == kWrite || s.code == kRead) << s.code;
      // Words past the value must be zero, so nothing left over travels with a command.
      for (std::size_t i = 2; i < s.words.size(); ++i) EXPECT_EQ(s.words[i], 0u) << "word " << i;
      out.push_back({s.code, s.words.at(0), s.code == kWrite ? s.words.at(1) : 0});
    }
    return out;
  }

  // A reset is one read of command 0 followed by 0x7FFF to each channel: 33 steps for 32 channels,
  // the last write going to 0xFC001F.
  Steps ao_reset(std::uint32_t channels) const {
    Steps expected{{kRead, 0, 0}};
    for (std::uint32_t ch = 0; ch < channels; ++ch) expected.push_back({kWrite, 0xFC0000 | ch, 0x7FFF});
    return expected;
  }
};

struct Row {
  const char* name;
  std::function<int(int)> call;
  Steps expected;
};

TEST_F(DioCommands, EachOperationSendsItsCommandWords) {
  std::uint32_t v = 0;
  // In the EnableOutput and PropEnable rows a set command bit means that the bank is not selected.
  // Bits 0, 1, 3 and 4 stand for the four banks of a half, and bit 2 marks the high half. For
  // 0x85, banks 1 and 3 give 0x60 + 0x02 + 0x10 = 0x72, and banks 4 to 6 give 0x64 + 0x01 + 0x02 +
  // 0x08 = 0x6F. A hold adds 0x60 to the channel on AO32 and 0x80 on AO96, so channel 95 becomes
  // 0xDF.
  const Row rows[] = {
      {"Reset", _CvDIOReset, {{kWrite, 0xFC007B, 0}, {kWrite, 0xFC007F, 0}}},
      {"EnableOutput 0xFF", [](int h) { return _CvDIOEnableOutput(h, 0xFF); }, {{kWrite, 0xFC0060, 0}, {kWrite, 0xFC0064, 0}}},
      {"EnableOutput 0", [](int h) { return _CvDIOEnableOutput(h, 0); }, {{kWrite, 0xFC007B, 0}, {kWrite, 0xFC007F, 0}}},
      // Outputs: banks 0 and 2 of the low half, bank 7 of the high half.
      {"EnableOutput 0x85", [](int h) { return _CvDIOEnableOutput(h, 0x85); }, {{kWrite, 0xFC0072, 0}, {kWrite, 0xFC006F, 0}}},
      {"PropEnable 0x0F", [](int h) { return _CvDIOPropEnable(h, 0x0F); }, {{kWrite, 0xFC0020, 0}, {kWrite, 0xFC003F, 0}}},
      {"LatchAll 1", [](int h) { return _CvDIOLatchAll(h, 1); }, {{kRead, 0xFC0040, 0}}},
      {"LatchAll 5", [](int h) { return _CvDIOLatchAll(h, 5); }, {{kRead, 0xFC0044, 0}}},
      {"SimpleRead 3", [&v](int h) { return _CvDIOSimpleRead(h, 3, &v); }, {{kRead, 0xFC0003, 0}}},
      {"Read 7", [&v](int h) { return _CvDIORead(h, 7, &v); }, {{kRead, 0xFC0067, 0}}},
      {"Read 8", [&v](int h) { return _CvDIORead(h, 8, &v); }, {{kRead, 0xFC0060, 0}}},
      {"Write 0", [](int h) { return _CvDIOWrite(h, 0, 0x1FFFF); }, {{kWrite, 0xFC0000, 0xFFFF}}},
      {"Write 9", [](int h) { return _CvDIOWrite(h, 9, 0x1234); }, {{kWrite, 0xFC0000, 0x1234}}},
      {"Write 6", [](int h) { return _CvDIOWrite(h, 6, 0xABCD); }, {{kWrite, 0xFC0006, 0xABCD}}},
      {"ExtLatchEnable 4 on", [](int h) { return _CvDIOExtLatchEnable(h, 4, 9); }, {{kWrite, 0xFC000E, 0}}},
      {"ExtLatchEnable 1 off", [](int h) { return _CvDIOExtLatchEnable(h, 1, 0); }, {{kWrite, 0xFC0008, 0}}},
      {"ExtLatchRead 6", [&v](int h) { return _CvDIOExtLatchRead(h, 6, &v); }, {{kRead, 0xFC000C, 0}}},
      {"AO32Reset", _CvAO32Reset, ao_reset(32)},
      {"AO96Reset", _CvAO96Reset, ao_reset(96)},
      {"AO32Write", [](int h) { return _CvAO32Write(h, 31, 0x18000); }, {{kWrite, 0xFC001F, 0x8000}}},
      {"AO96Write", [](int h) { return _CvAO96Write(h, 95, 0x1234); }, {{kWrite, 0xFC005F, 0x1234}}},
      {"AO32WriteHold", [](int h) { return _CvAO32WriteHold(h, 5, 0x10001); }, {{kWrite, 0xFC0065, 1}}},
      {"AO96WriteHold", [](int h) { return _CvAO96WriteHold(h, 95, 7); }, {{kWrite, 0xFC00DF, 7}}},
      {"AO32Update", _CvAO32Update, {{kRead, 0xFC0000, 0}}},
      {"AO96Update", _CvAO96Update, {{kRead, 0xFC0000, 0}}},
      {"AO32SetUpdateChannel on", [](int h) { return _CvAO32SetUpdateChannel(h, 3, 1); }, {{kRead, 0xFC0043, 0}}},
      {"AO32SetUpdateChannel off", [](int h) { return _CvAO32SetUpdateChannel(h, 3, 0); }, {{kRead, 3, 0}}},
      {"AO96SetUpdateChannel off", [](int h) { return _CvAO96SetUpdateChannel(h, 17, 0); }, {{kWrite, 0xBFF011, 0}}},
      {"AO96SetUpdateChannel on", [](int h) { return _CvAO96SetUpdateChannel(h, 17, 1); }, {{kWrite, 0xBFF091, 0}}},
      {"AO96SetUpdateChannel 3", [](int h) { return _CvAO96SetUpdateChannel(h, 0, 3); }, {{kWrite, 0xBFF080, 0}}},
  };
  for (const Row& row : rows) {
    // The tap keeps recording across calls, so without this a row would also see the steps of the
    // rows before it.
    tap_.clear();
    EXPECT_EQ(row.call(handle_), 0) << row.name;
    EXPECT_EQ(steps(), row.expected) << row.name;
  }
  EXPECT_EQ(v, 0x5A5Au);  // reads hand back the command's value
}

TEST_F(DioCommands, ChannelsOutsideTheBoardNeverReachAnotherCommand) {
  std::uint32_t v = 0;
  // _CvAO32Write is refused only from 96 on, not from 32, because it shares its body with
  // _CvAO96Write.
  const std::function<int()> refused[] = {
      [&] { return _CvAO32Write(handle_, 96, 1); },          // would be 0xFC0060: a hold on AO32
      [&] { return _CvAO96Write(handle_, 0x7F, 1); },
      [&] { return _CvAO32WriteHold(handle_, 32, 1); },      // would wrap to channel 0
      [&] { return _CvAO96WriteHold(handle_, 96, 1); },
      [&] { return _CvAO32SetUpdateChannel(handle_, 0x40, 0); },
      [&] { return _CvAO96SetUpdateChannel(handle_, 0x80, 0); },
      [&] { return _CvDIOSimpleRead(handle_, 1, nullptr); },
      [&] { return _CvDIORead(handle_, 1, nullptr); },
      [&] { return _CvDIOExtLatchRead(handle_, 1, nullptr); },
      [&] { return _CvDIOSimpleRead(handle_ + 1000, 1, &v); },
  };
  for (std::size_t i = 0; i < std::size(refused); ++i) EXPECT_EQ(refused[i](), CvBadArgument) << i;
  // The arguments are checked before anything is sent: a refused call leaves no request at all.
  EXPECT_TRUE(tap_.sent().empty());
}

TEST_F(DioCommands, AFailedStepIsReportedAndEveryStepIsStillSent) {
  // The opening read succeeds and the first two channel writes fail. The first failure, -300, is
  // the one reported, and the remaining channels are still written.
  answer_with({0, -300, -301});
  EXPECT_EQ(_CvAO32Reset(handle_), -300);
  EXPECT_EQ(steps(), ao_reset(32));

  tap_.clear();
  // The later success must not hide the earlier failure.
  answer_with({-302, 0});
  EXPECT_EQ(_CvDIOReset(handle_), -302);
  EXPECT_EQ(tap_.sent().size(), 2u);

  tap_.clear();
  // Two steps are sent, so the 9 is never used; a third step would bring it back as the result.
  answer_with({0, 0, 9});
  EXPECT_EQ(_CvDIOEnableOutput(handle_, 1), 0);  // the last step's result
  // A positive result is no failure: the 4 is passed over and the last step's 9 is returned.
  answer_with({4, 9});
  EXPECT_EQ(_CvDIOPropEnable(handle_, 1), 9);
  answer_with({-303});
  EXPECT_EQ(_CvDIOWrite(handle_, 1, 1), -303);
}

TEST_F(DioCommands, SharedNamesHaveOneBody) {
  for (auto [a, b] : {std::pair{"_CvAO32Write", "_CvAO96Write"}, {"_CvAO32Update", "_CvAO96Update"}}) {
    void* first = dlsym(RTLD_DEFAULT, a);
    // Checked first, since two names that are both absent would give two null pointers and compare
    // as equal.
    ASSERT_NE(first, nullptr) << a;
    EXPECT_EQ(first, dlsym(RTLD_DEFAULT, b)) << b;
  }
}

}  // namespace
