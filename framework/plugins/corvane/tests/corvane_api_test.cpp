// The board-API wrapper of the Corvane plug-in over the real libcorvane32.so and the emulated
// boards: what each failed call throws, and the slots that differ from the standard one.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "oxacorvane/CCorvaneAPI.h"
#include "win/winevent.h"

namespace {

using OxaCorvane::CCorvaneAPI;
using OxaCorvane::CCorvaneWinAPI;
using OxaCorvane::ECorvane;

TEST(ECorvaneText, IsTheCodeThenTwoBlanksThenTheName) {
  const struct {
    const char* name;
    int code;
    const char* text;
  } cases[] = {
      {"CvAdapterOpen", 5, "Error 5  in CvAdapterOpen"},
      {"CvWaitForEvent", -1, "Error -1  in CvWaitForEvent"},
      {"CvdAInGetStatus", -105, "Error -105  in CvdAInGetStatus"},
      {"CvAInSetPrivateEvent", 0, "Error 0  in CvAInSetPrivateEvent"},
  };
  for (const auto& c : cases) {
    const ECorvane e(c.name, c.code);
    EXPECT_STREQ(e.text, c.text);
    EXPECT_EQ(e.code, c.code);
  }
  // A name too long for the 256 characters is cut, never written past them.
  const std::string longName(400, 'x');
  const ECorvane cut(longName.c_str(), 7);
  EXPECT_EQ(std::strlen(cut.text), 255u);
  const ECorvane copy = cut;
  EXPECT_STREQ(copy.text, cut.text);
  EXPECT_EQ(copy.code, 7);
}

class Wrapper : public test_support::EmulatedBoards {
 protected:
  Wrapper() : EmulatedBoards("0x111", test_support::EmulatorClock::Real) {}
  void SetUp() override {
    EmulatedBoards::SetUp();
    ASSERT_TRUE(CCorvaneWinAPI::LibraryLoads());
    api_.CvDriverOpen(&driver_, &count_);
    api_.CvAdapterOpen(0, &adapter_);
  }
  void TearDown() override {
    cv::emu::clear_faults();
    api_.CvAdapterClose(adapter_);
    api_.CvDriverClose(driver_);
    EmulatedBoards::TearDown();
  }

  // The exception a call throws; a call that does not throw fails the test.
  template <typename Call>
  static ECorvane thrown(Call call) {
    try {
      call();
    } catch (const ECorvane& e) {
      return e;
    }
    ADD_FAILURE() << "nothing thrown";
    return ECorvane("", 0);
  }

  CCorvaneWinAPI win_;
  CCorvaneAPI& api_ = win_;
  HANDLE driver_ = nullptr, adapter_ = nullptr;
  DWORD count_ = 0;
};

TEST_F(Wrapper, FailedCallsThrowTheCodeAndTheNameTheTableGives) {
  EXPECT_EQ(count_, 1u);
  HANDLE other = nullptr;
  EXPECT_STREQ(thrown([&] { api_.CvAdapterOpen(7, &other); }).text, "Error -1  in CvAdapterOpen");

  cv::emu::inject_fault(static_cast<int>(cv::Request::AInGetStatus), cv::kDrvIoError);
  DWORD status = 0;
  const ECorvane e = thrown([&] { api_.CvAInGetStatus(adapter_, &status); });
  EXPECT_EQ(e.code, cv::kDrvIoError);
  EXPECT_STREQ(e.text, "Error -112  in CvdAInGetStatus");

  // The DSP counter slots keep the leading underscore; private events fail with code 0.
  EXPECT_STREQ(thrown([&] { api_.CvDspCtLoad(adapter_, 3, 0, 0, 0, 0, 0, 0); }).text, "Error -1  in _CvDspCtLoad");
  HANDLE event = nullptr;
  EXPECT_STREQ(thrown([&] { api_.CvAInSetPrivateEvent(driver_, &event); }).text, "Error 0  in CvAInSetPrivateEvent");
  EXPECT_STREQ(thrown([&] { api_.CvAOVoltsToRaw16(adapter_, 0, nullptr, nullptr, 0); }).text,
               "Error 0  in CvAOutVoltsToRaw16");
  // Slot 102 drops its second argument; the rest reach the library in order.
  const double volts[] = {-10.0, 0.0, 10.0};
  WORD codes[3] = {};
  api_.CvAOVoltsToRaw16(adapter_, 0xDEAD, volts, codes, 3);
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], 32760);
  EXPECT_EQ(codes[2], 65520);

  // Slot 6 takes the handle through a pointer; a second acquire gets the driver's refusal.
  api_.CvAdapterAcquireSubsystem(&adapter_, 0, AnalogIn, 1);
  EXPECT_STREQ(thrown([&] { api_.CvAdapterAcquireSubsystem(&adapter_, 0, AnalogIn, 1); }).text,
               "Error -105  in CvAdapterAcquireSubsystem");

  // The buffer slots' own names; 156 takes its arguments in its own order.
  void* buffer = nullptr;
  EXPECT_STREQ(thrown([&] { api_.CvAcquireBuffer(adapter_, &buffer, 0, 0, 0, AnalogIn, 1); }).text,
               "Error -109  in CvAllocateBuffer");
  api_.CvAcquireBuffer(adapter_, &buffer, 2, 10, 1, AnalogIn, 1);
  api_.CvReleaseBuffer(adapter_, buffer, AnalogIn);
  EXPECT_STREQ(thrown([&] { api_.CvReleaseBuffer(adapter_, buffer, AnalogIn); }).text,
               "Error -106  in _CvReleaseBuffer");
}

TEST_F(Wrapper, WaitThrowsMinusOneOnTimeOutAndReturnsWhenSignalled) {
  win::UniqueHandle event(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  const ECorvane e = thrown([&] { api_.CvWaitForEvent(event.get(), 0xFFFFF, 1); });
  EXPECT_EQ(e.code, -1);
  EXPECT_STREQ(e.text, "Error -1  in CvWaitForEvent");
  ASSERT_TRUE(SetEvent(event.get()));
  EXPECT_EQ(api_.CvWaitForEvent(event.get(), 0, 100), 0);
  EXPECT_EQ(api_.CvWaitForEvent(nullptr, 0, 0), 0);  // a failed wait is no time-out
}

TEST_F(Wrapper, LookupsAndEmptySlotsNeverThrow) {
  std::int32_t address = 0;
  EXPECT_EQ(api_.CvDspCtGetStatusAddr(1, &address), 0);
  EXPECT_EQ(address, 0xFFFF8B);
  EXPECT_EQ(api_.CvDspCtGetCountAddr(3, &address), 0);
  EXPECT_EQ(address, -1);
  EXPECT_EQ(api_.CvDspCtGetLoadAddr(0, nullptr), 0);
  EXPECT_EQ(api_.Reserved158(adapter_, 1), 0);
  EXPECT_EQ(api_.Reserved160(nullptr, 0), 0);
}

TEST_F(Wrapper, EssiResetWritesSixRegistersThenReadsBothStatusWords) {
  using cv::emu::LoggedRequest;
  auto accesses = [] {
    std::vector<std::pair<int, std::uint32_t>> seen;
    for (const LoggedRequest& r : cv::emu::request_log()) seen.emplace_back(r.code, r.words[0]);
    return seen;
  };
  constexpr int kWrite = static_cast<int>(cv::Request::DspRegWrite), kRead = static_cast<int>(cv::Request::DspRegRead);
  cv::emu::clear_request_log();
  EXPECT_EQ(api_.CvEssiReset(adapter_), 0);
  EXPECT_EQ(accesses(), (std::vector<std::pair<int, std::uint32_t>>{{kWrite, 0xFFFFBF},
                                                                    {kWrite, 0xFFFFBE},
                                                                    {kWrite, 0xFFFFBD},
                                                                    {kWrite, 0xFFFFAF},
                                                                    {kWrite, 0xFFFFAE},
                                                                    {kWrite, 0xFFFFAD},
                                                                    {kRead, 0xFFFFB8},
                                                                    {kRead, 0xFFFFA8}}));
  // The first failing step ends it.
  cv::emu::clear_request_log();
  cv::emu::inject_fault(kWrite, cv::kDrvIoError, 1);
  EXPECT_STREQ(thrown([&] { api_.CvEssiReset(adapter_); }).text, "Error -112  in CvDspRegWrite");
  EXPECT_EQ(accesses().size(), 1u);
  cv::emu::clear_request_log();
  api_.CvEssi1PinsEnable(adapter_);
  EXPECT_EQ(accesses(), (std::vector<std::pair<int, std::uint32_t>>{{kWrite, 0xFFFFAF}}));
}

// The reset reads through the ESSI register read and writes through the DSP register write, so a
// wrapper that replaces either sees those steps.
TEST_F(Wrapper, EssiResetReadsThroughTheEssiRegisterRead) {
  struct Recording : CCorvaneWinAPI {
    std::vector<std::string> calls;
    int CvDspRegWrite(HANDLE a, DWORD address, DWORD value) override {
      calls.push_back("dsp write " + std::to_string(address));
      return CCorvaneWinAPI::CvDspRegWrite(a, address, value);
    }
    int CvDspRegRead(HANDLE a, DWORD address, DWORD* value) override {
      calls.push_back("dsp read " + std::to_string(address));
      return CCorvaneWinAPI::CvDspRegRead(a, address, value);
    }
    int CvEssiRegRead(HANDLE a, DWORD address, DWORD* value) override {
      calls.push_back("essi read " + std::to_string(address));
      return CCorvaneWinAPI::CvEssiRegRead(a, address, value);
    }
  } api;
  EXPECT_EQ(api.CvEssiReset(adapter_), 0);
  std::vector<std::string> expected;
  for (DWORD a : {0xFFFFBF, 0xFFFFBE, 0xFFFFBD, 0xFFFFAF, 0xFFFFAE, 0xFFFFAD}) expected.push_back("dsp write " + std::to_string(a));
  // Each ESSI read is carried out by the DSP register read beneath it.
  for (DWORD a : {0xFFFFB8, 0xFFFFA8}) {
    expected.push_back("essi read " + std::to_string(a));
    expected.push_back("dsp read " + std::to_string(a));
  }
  EXPECT_EQ(api.calls, expected);
}

}  // namespace
