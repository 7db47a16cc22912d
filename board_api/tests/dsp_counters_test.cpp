// The DSP timer and ESSI exports over the emulated board: the register accesses they make (from
// the request log), the values the registers then hold, and their stop at a failed access.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"

namespace {

using namespace std::chrono_literals;

constexpr int kBoard = 0;
// Cast to int so that they compare with the logged codes and fit Access::code.
constexpr int kWrite = static_cast<int>(cv::Request::DspRegWrite);
constexpr int kRead = static_cast<int>(cv::Request::DspRegRead);
// Differs from 0 and from the -1 of a refused argument, so getting it back shows that the driver's
// own result was passed on.
constexpr int kDriverFault = -150;

// One DSP register access: request, address, value written (0 for reads).
struct Access {
  int code;
  std::uint32_t address;
  std::uint32_t value;
  bool operator==(const Access&) const = default;
};
// gtest prints the entries of differing lists through this; a code other than kWrite is shown as a
// read.
std::ostream& operator<<(std::ostream& os, const Access& a) {
  return os << (a.code == kWrite ? "write " : "read ") << std::hex << a.address << " " << a.value;
}

// Keeps the order of the log and drops requests of other kinds, so tests can compare whole
// sequences. A read is stored with value 0, which lets an expected list name a read without
// knowing what the register held.
std::vector<Access> dsp_accesses() {
  std::vector<Access> out;
  for (const cv::emu::LoggedRequest& e : cv::emu::request_log()) {
    if (e.code == kWrite) out.push_back({kWrite, e.words[0], e.words[1]});
    if (e.code == kRead) out.push_back({kRead, e.words[0], 0});
  }
  return out;
}

class DspExports : public ::testing::Test {
 protected:
  // The log is cleared last, so a test sees only the accesses of its own calls. With the manual
  // clock, a counter that a test enables moves only when the test advances time.
  void SetUp() override {
    cv::emu::clear_faults();
    cv::emu::use_manual_clock(true);
    handle_ = CvAcquireSubsystem(kBoard, DSPCounter, 1);
    ASSERT_GT(handle_, 0);
    // Zeroes the three status registers, 0xFFFF8F, 0xFFFF8B and 0xFFFF87, because load, enable and
    // interrupt calls build their new status from the old one.
    for (std::uint32_t n = 0; n < 3; ++n) ASSERT_TRUE(cv::emu::preset_dsp_register(kBoard, 0xFFFF8F - 4 * n, 0));
    cv::emu::clear_request_log();
  }
  // Faults go first so that none left by a failed test can reach the release. The release takes
  // the handle where the acquire took the board number.
  void TearDown() override {
    cv::emu::clear_faults();
    EXPECT_EQ(CvAcquireSubsystem(handle_, DSPCounter, 0), 0);
    cv::emu::use_manual_clock(false);
  }
  // Looks into the emulator instead of calling an export. The result is dereferenced unchecked, so
  // the address must be one the emulator has a register for.
  static std::uint32_t reg(std::uint32_t address) { return *cv::emu::dsp_register(kBoard, address); }

  int handle_ = 0;
};

TEST_F(DspExports, AddressLookupsRefuseCountersAboveTwo) {
  struct Row {
    std::int32_t (*lookup)(std::uint32_t);
    // Address for counter 0; each further counter lies four lower, so the count register of
    // counter 2 is 0xFFFF8C - 8 = 0xFFFF84.
    std::int32_t counter0;
  } rows[] = {{_CvDspCtGetCountAddr, 0xFFFF8C}, {_CvDspCtGetLoadAddr, 0xFFFF8E},
              {_CvDspCtGetCompareAddr, 0xFFFF8D}, {_CvDspCtGetStatusAddr, 0xFFFF8F}};
  for (const Row& r : rows) {
    for (std::uint32_t n = 0; n < 3; ++n) EXPECT_EQ(r.lookup(n), r.counter0 - 4 * static_cast<std::int32_t>(n));
    // Above counter 2 the status lookup answers 0, the three others -1.
    const std::int32_t none = r.lookup == _CvDspCtGetStatusAddr ? 0 : -1;
    EXPECT_EQ(r.lookup(3), none);
    // The largest unsigned value would be -1 in a signed comparison and pass as below 3, so it is
    // tried as well as 3.
    EXPECT_EQ(r.lookup(0xFFFFFFFF), none);
  }
}

// The rows run in order on the same registers, so moving one changes what later rows expect.
// Counter 2 starts at 0x30, goes to 0x31 when enabled, back to 0x30, then to 0x34 and 0x36 as the
// interrupts are added. Enabling with 5 sets bit 0 alone and does not give 0x35.
TEST_F(DspExports, EachOperationMakesItsAccessesAndLeavesTheRegisters) {
  ASSERT_TRUE(cv::emu::preset_dsp_register(kBoard, 0xFFFF8B, 0x70 | 0x7));  // counter 1: old mode, enables
  ASSERT_TRUE(cv::emu::preset_dsp_register(kBoard, 0xFFFF87, 0x30));
  std::uint32_t out = 0;
  struct Row {
    const char* name;
    std::function<int()> call;
    // In the order they must occur: a load reads the status first and writes it last, after the
    // load and compare values. An empty list marks a call that must be refused before it reaches
    // the driver.
    std::vector<Access> accesses;
  } rows[] = {
      {"load counter 1, mode 0x20, every flag", [&] { return _CvDspCtLoad(handle_, 1, 0x1234, 0x5678, 0x20, 1, 1, 1); },
       {{kRead, 0xFFFF8B, 0}, {kWrite, 0xFFFF8A, 0x1234}, {kWrite, 0xFFFF89, 0x5678}, {kWrite, 0xFFFF8B, 0x7 | 0x8320}}},
      {"load counter 0, no flags", [&] { return _CvDspCtLoad(handle_, 0, 1, 2, 0x70, 0, 0, 0); },
       {{kRead, 0xFFFF8F, 0}, {kWrite, 0xFFFF8E, 1}, {kWrite, 0xFFFF8D, 2}, {kWrite, 0xFFFF8F, 0x70}}},
      {"enable counter 2", [&] { return _CvDspCtEnableCounter(handle_, 2, 5); },
       {{kRead, 0xFFFF87, 0}, {kWrite, 0xFFFF87, 0x31}}},
      {"disable counter 2", [&] { return _CvDspCtEnableCounter(handle_, 2, 0); },
       {{kRead, 0xFFFF87, 0}, {kWrite, 0xFFFF87, 0x30}}},
      {"first interrupt", [&] { return _CvDspCtEnableInterrupts(handle_, 2, 1, 0); },
       {{kRead, 0xFFFF87, 0}, {kWrite, 0xFFFF87, 0x34}}},
      {"second interrupt, the first stays", [&] { return _CvDspCtEnableInterrupts(handle_, 2, 0, 1); },
       {{kRead, 0xFFFF87, 0}, {kWrite, 0xFFFF87, 0x36}}},
      {"both interrupts", [&] { return _CvDspCtEnableInterrupts(handle_, 2, 1, 1); }, {}},
      {"set compare", [&] { return _CvDspCtSetCompare(handle_, 2, 77); }, {{kWrite, 0xFFFF85, 77}}},
      {"set load", [&] { return _CvDspCtSetLoad(handle_, 2, 66); }, {{kWrite, 0xFFFF86, 66}}},
      {"set status", [&] { return _CvDspCtSetStatus(handle_, 0, 0x200); }, {{kWrite, 0xFFFF8F, 0x200}}},
      {"get compare", [&] { return _CvDspCtGetCompare(handle_, 2, &out); }, {{kRead, 0xFFFF85, 0}}},
      {"get count", [&] { return _CvDspCtGetCount(handle_, 1, &out); }, {{kRead, 0xFFFF88, 0}}},
      {"get status", [&] { return _CvDspCtGetStatus(handle_, 0, &out); }, {{kRead, 0xFFFF8F, 0}}},
      {"prescaler load", [&] { return _CvDspPSLoad(handle_, 0x1000, 0x200000); }, {{kWrite, 0xFFFF83, 0x201000}}},
      {"prescaler count", [&] { return _CvDspPSGetCount(handle_, &out); }, {{kRead, 0xFFFF82, 0}}},
      {"counter 3", [&] { return _CvDspCtLoad(handle_, 3, 1, 2, 0, 1, 1, 1); }, {}},
      {"counter 3 enable", [&] { return _CvDspCtEnableCounter(handle_, 3, 1); }, {}},
      {"counter 3 interrupts", [&] { return _CvDspCtEnableInterrupts(handle_, 3, 1, 0); }, {}},
      {"counter 3 count", [&] { return _CvDspCtGetCount(handle_, 3, &out); }, {}},
      {"counter 3 set status", [&] { return _CvDspCtSetStatus(handle_, 3, 1); }, {}},
      {"null output", [&] { return _CvDspCtGetStatus(handle_, 0, nullptr); }, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Cleared for each row, since the comparison below is with the whole log of register accesses.
    cv::emu::clear_request_log();
    testing::internal::CaptureStdout();
    const int rc = r.call();
    // Refused arguments are silent too; text is expected only when a register access fails.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The expected result follows from the list: no accesses means a refusal with -1, otherwise 0.
    EXPECT_EQ(rc, r.accesses.empty() ? -1 : 0);
    EXPECT_EQ(dsp_accesses(), r.accesses);
  }
  EXPECT_EQ(reg(0xFFFF8A), 0x1234u);
  EXPECT_EQ(reg(0xFFFF89), 0x5678u);
  // The load replaced the mode and kept the low bits: 0x77 loses 0x70, keeps 0x7, then gains mode
  // 0x20 and 0x8300 for the three flags.
  EXPECT_EQ(reg(0xFFFF8B), 0x8327u);
  EXPECT_EQ(reg(0xFFFF83), 0x201000u);
  // Still the value of the second interrupt row, so asking for both interrupts at once changed
  // nothing.
  EXPECT_EQ(reg(0xFFFF87), 0x36u);
  EXPECT_EQ(reg(0xFFFF85), 77u);
  // Setting the status writes the whole register: the 0x70 left by the earlier load of counter 0
  // is gone, not merged into 0x270.
  EXPECT_EQ(reg(0xFFFF8F), 0x200u);
}

// Each row makes one kind of access fail and checks that the call ends there. In the second load
// row the status read succeeds and the first write fails, so two accesses are logged and the
// compare and status writes never follow.
TEST_F(DspExports, AFailedAccessStopsTheOperationAndIsReturned) {
  struct Row {
    const char* name;
    int code;
    std::function<int()> call;
    std::size_t accesses;  // made, the failed one included
    // The whole standard output of the call. The ESSI reset returns the fault without printing,
    // unlike the timer calls.
    const char* printed;
  } rows[] = {
      {"load: the status read", kRead, [&] { return _CvDspCtLoad(handle_, 0, 1, 2, 0, 0, 0, 0); }, 1,
       "_CvDspRegRead error\n"},
      {"load: the load write", kWrite, [&] { return _CvDspCtLoad(handle_, 0, 1, 2, 0, 0, 0, 0); }, 2,
       "_CvDspRegWrite error\n"},
      {"enable: the status read", kRead, [&] { return _CvDspCtEnableCounter(handle_, 1, 1); }, 1,
       "_CvDspRegRead error\n"},
      {"interrupts: the status read", kRead, [&] { return _CvDspCtEnableInterrupts(handle_, 1, 1, 0); }, 1,
       "_CvDspRegRead error\n"},
      {"set load", kWrite, [&] { return _CvDspCtSetLoad(handle_, 1, 1); }, 1, "_CvDspRegWrite error\n"},
      {"ESSI reset: the first write", kWrite, [&] { return _CvEssiReset(handle_); }, 1, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    cv::emu::clear_request_log();
    // The code must be one that the row's call really reaches, or the call would not return the
    // fault.
    cv::emu::inject_fault(r.code, kDriverFault, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(r.call(), kDriverFault);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), r.printed);
    EXPECT_EQ(dsp_accesses().size(), r.accesses);
  }
  EXPECT_EQ(reg(0xFFFF8F), 0u);  // no status was built from a failed read
  // Enabling would have set bit 0 and the interrupt call 0x4; zero shows that neither wrote after
  // its failed read.
  EXPECT_EQ(reg(0xFFFF8B), 0u);
}

TEST_F(DspExports, ATimerLoadedThroughTheExportsCountsThePrescaledClock) {
  // 33 MHz / (32 + 1): one count per microsecond, reloading at the compare.
  ASSERT_EQ(_CvDspPSLoad(handle_, 32, 0), 0);
  // Load value 0 and compare 99 make a period of 100 counts. The first and third flags select
  // reload and the prescaled clock, as the status check below shows. The counter is set up fully
  // before it is enabled.
  ASSERT_EQ(_CvDspCtLoad(handle_, 0, 0, 99, 0, 1, 0, 1), 0);
  ASSERT_EQ(_CvDspCtEnableCounter(handle_, 0, 1), 0);
  cv::emu::advance_clock(150us);
  std::uint32_t count = 0, status = 0;
  ASSERT_EQ(_CvDspCtGetCount(handle_, 0, &count), 0);
  EXPECT_EQ(count, 50u);  // 0..99, back to 0, 50 more
  ASSERT_EQ(_CvDspCtGetStatus(handle_, 0, &status), 0);
  // The compare flag is set because the count passed 99 once within the 150 microseconds.
  EXPECT_EQ(status, CvDspCtEnable | CvDspCtReload | CvDspCtPrescaled | CvDspCtCompareFlag);
  ASSERT_EQ(_CvDspCtEnableCounter(handle_, 0, 0), 0);
  // A counter still running would reach 50 + 150 = 200 counts, which wraps to 0, so an unchanged
  // 50 proves that it stopped.
  cv::emu::advance_clock(150us);
  ASSERT_EQ(_CvDspCtGetCount(handle_, 0, &count), 0);
  EXPECT_EQ(count, 50u);
}

TEST_F(DspExports, EssiResetEnablesEveryPinRegisterAndALoopbackCarriesWords) {
  // Success is 1 here, while the pin and register calls below return 0.
  EXPECT_EQ(_CvEssiReset(handle_), 1);
  std::vector<Access> expected;
  // Order matters in the comparison: the three registers of port 0 from the highest address down,
  // then those of port 1.
  for (std::uint32_t a : {0xFFFFBF, 0xFFFFBE, 0xFFFFBD, 0xFFFFAF, 0xFFFFAE, 0xFFFFAD}) expected.push_back({kWrite, a, 47});
  EXPECT_EQ(dsp_accesses(), expected);
  cv::emu::clear_request_log();
  EXPECT_EQ(_CvEssi0PinsEnable(handle_), 0);
  EXPECT_EQ(_CvEssi1PinsEnable(handle_), 0);
  // Enabling the pins of one port writes only the first of the three registers that the reset
  // writes for it.
  EXPECT_EQ(dsp_accesses(), (std::vector<Access>{{kWrite, 0xFFFFBF, 47}, {kWrite, 0xFFFFAF, 47}}));

  // Port 0: transmitter 0 and receiver on, then words out and back.
  ASSERT_EQ(_CvEssiRegWrite(handle_, 0xFFFFB6, 0x30000), 0);
  // The words stay within 24 bits. The clock is not advanced, so a written word has to be
  // receivable at once.
  for (std::uint32_t word : {0x000001u, 0xABCDEFu, 0x123456u}) {
    ASSERT_EQ(_CvEssiRegWrite(handle_, 0xFFFFBC, word), 0);
    std::uint32_t status = 0, received = 0;
    ASSERT_EQ(_CvEssiRegRead(handle_, 0xFFFFB7, &status), 0);
    EXPECT_EQ(status & 0xC0, 0xC0u);  // transmit empty, receive full
    ASSERT_EQ(_CvEssiRegRead(handle_, 0xFFFFB8, &received), 0);
    EXPECT_EQ(received, word);
    // Reading the received word clears 0x80, which is why the status had to be checked before that
    // read.
    ASSERT_EQ(_CvEssiRegRead(handle_, 0xFFFFB7, &status), 0);
    EXPECT_EQ(status & 0x80, 0u);
  }
  std::uint32_t value = 0;
  EXPECT_EQ(_CvEssiRegRead(handle_, 0x1000000, &value), cv::kDrvBadArgument);  // beyond 24 bits
}

}  // namespace
