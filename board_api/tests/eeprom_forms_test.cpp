// What the two calling forms make of the board's EEPROM and of the texts kept there, as their
// callers meet them: the Windows form loaded by name (as the plug-in and the tools load it),
// the C form linked. A caller's array is exactly as long as it asks for, followed by guard words.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "win/wintypes.h"

namespace {

constexpr std::uint16_t kUnwritten = 0xEEEE, kGuard = 0xBEEF;
constexpr std::size_t kGuards = 16;
constexpr std::size_t kImageWords = 512;

// `wanted` words for the callee, then the guards.
struct CallerArray {
  explicit CallerArray(std::size_t wanted) : wanted(wanted), words(wanted + kGuards, kUnwritten) {
    std::fill(words.begin() + static_cast<std::ptrdiff_t>(wanted), words.end(), kGuard);
  }
  std::size_t wanted;
  std::vector<std::uint16_t> words;

  // The first `copied` words are the image's, the rest of the array is untouched.
  void expect(const std::vector<std::uint16_t>& image, std::size_t copied) const {
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::uint16_t want = i < copied ? image[i] : i < wanted ? kUnwritten : kGuard;
      ASSERT_EQ(words[i], want) << "word " << i << " of " << wanted;
    }
  }
};

class EepromForms : public test_support::EmulatedBoards {
 protected:
  static void SetUpTestSuite() {
    library_ = dlopen(CORVANE32_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  EepromForms() : EmulatedBoards("0x111", test_support::EmulatorClock::Real) {}
  void SetUp() override {
    EmulatedBoards::SetUp();
    image_ = cv::emu::eeprom_image(0);
    ASSERT_EQ(image_.size(), kImageWords);
    ASSERT_TRUE(open_ && close_ && read_ && write_);
    ASSERT_TRUE(open_(0, &error_, &adapter_));
  }
  void TearDown() override {
    cv::emu::clear_faults();
    // Some tests rewrite the image: it is put back.
    EXPECT_TRUE(write_(adapter_, &error_, image_.data(), 256));
    EXPECT_TRUE(close_(adapter_, &error_));
    EmulatedBoards::TearDown();
  }

  template <class Fn>
  static Fn windows(const char* name) {
    return reinterpret_cast<Fn>(dlsym(library_, name));
  }

  static void* library_;
  using Read = BOOL (*)(HANDLE, DWORD*, DWORD, WORD*, DWORD*);
  using Write = BOOL (*)(HANDLE, DWORD*, const WORD*, DWORD);
  BOOL (*open_)(DWORD, DWORD*, HANDLE*) = windows<BOOL (*)(DWORD, DWORD*, HANDLE*)>("_CvAdapterOpen");
  BOOL (*close_)(HANDLE, DWORD*) = windows<BOOL (*)(HANDLE, DWORD*)>("_CvAdapterClose");
  Read read_ = windows<Read>("_CvAdapterEepromRead");
  Write write_ = windows<Write>("_CvAdapterEepromWrite");
  HANDLE adapter_ = nullptr;
  DWORD error_ = 0;
  std::vector<std::uint16_t> image_;
};
void* EepromForms::library_ = nullptr;

TEST_F(EepromForms, WindowsFormDeliversEveryWordItReportsUpToTheImagesSize) {
  // The counts its callers ask for, and past the record and the image.
  for (std::size_t wanted : {0u, 1u, 30u, 155u, 156u, 255u, 256u, 257u, 313u, 511u, 512u, 600u}) {
    CallerArray a(wanted);
    DWORD read = 0xFFFF;
    ASSERT_TRUE(read_(adapter_, &error_, static_cast<DWORD>(wanted), a.words.data(), &read)) << wanted;
    const std::size_t copied = std::min(wanted, kImageWords);
    EXPECT_EQ(read, copied);
    a.expect(image_, copied);
  }
}

TEST_F(EepromForms, WindowsFormReportsOnlyWhatItCopiedWhenTheDriverFails) {
  CallerArray a(313);
  DWORD read = 0xFFFF;
  cv::emu::inject_fault(static_cast<int>(cv::Request::EepromReadFrom), -66, 1);
  EXPECT_FALSE(read_(adapter_, &error_, 313, a.words.data(), &read));
  EXPECT_EQ(static_cast<int>(error_), -66);
  EXPECT_EQ(read, 0u);
  a.expect(image_, 0);

  error_ = 0;
  EXPECT_FALSE(read_(adapter_, &error_, 4, nullptr, &read));
  EXPECT_EQ(static_cast<int>(error_), CvBadArgument);
  EXPECT_FALSE(read_(adapter_, &error_, 4, a.words.data(), nullptr));
  EXPECT_FALSE(read_(nullptr, &error_, 4, a.words.data(), &read));
}

// The wizard reads 155 words and writes them back; the PXI configurator reads 256, changes
// words 150 to 154 and writes them back: the EEPROM keeps every other word.
TEST_F(EepromForms, ReadChangeWriteBackKeepsTheOtherWords) {
  CallerArray wizard(155);
  DWORD read = 0;
  ASSERT_TRUE(read_(adapter_, &error_, 155, wizard.words.data(), &read));
  ASSERT_TRUE(write_(adapter_, &error_, wizard.words.data(), read));
  EXPECT_EQ(cv::emu::eeprom_image(0), image_);

  CallerArray pxi(256);
  ASSERT_TRUE(read_(adapter_, &error_, 256, pxi.words.data(), &read));
  std::vector<std::uint16_t> expected = image_;
  for (std::size_t i = 150; i <= 154; ++i) expected[i] = pxi.words[i] = static_cast<std::uint16_t>(0x4000 + i);
  ASSERT_TRUE(write_(adapter_, &error_, pxi.words.data(), read));
  EXPECT_EQ(cv::emu::eeprom_image(0), expected);
}

TEST_F(EepromForms, CFormKeepsItsCopyLimitAndReportsWhatItCopied) {
  const int h = CvAcquireSubsystem(0, BoardLevel, 1);
  ASSERT_GT(h, 0);
  for (std::uint32_t wanted : {30u, 128u, 155u, 256u, 313u}) {
    CallerArray a(wanted);
    std::uint32_t read = 0xFFFF;
    ASSERT_EQ(_CvAdapterEepromRead(h, wanted, a.words.data(), &read), 0) << wanted;
    const std::size_t copied = std::min<std::size_t>(wanted, 128);
    EXPECT_EQ(read, copied);
    a.expect(image_, copied);
  }
  EXPECT_EQ(CvAcquireSubsystem(h, BoardLevel, 0), 0);
}

// A serial text that does not end within EEPROM bytes 2-11 runs on to its terminator, in both
// descriptions.
TEST_F(EepromForms, DescriptionsCopyTheSerialToItsTerminator) {
  const std::string serial = "CV2-0123456789-ABCDEFGHIJKLMNOP";
  std::vector<std::uint16_t> words(image_.begin(), image_.begin() + 256);
  auto* bytes = reinterpret_cast<char*>(words.data());
  std::memcpy(bytes + 2, serial.c_str(), serial.size() + 1);
  ASSERT_TRUE(write_(adapter_, &error_, words.data(), 256));

  auto info_of = windows<BOOL (*)(DWORD, DWORD*, CvAdapterInfo*)>("_CvGetAdapterInfo");
  ASSERT_NE(info_of, nullptr);
  CvAdapterInfo windows_info{}, c_info{};
  ASSERT_TRUE(info_of(0, &error_, &windows_info));
  ASSERT_EQ(__CvGetAdapterInfo(0, &c_info), 0);
  EXPECT_EQ(std::string(windows_info.serial), serial);
  EXPECT_EQ(std::string(c_info.serial), serial);
}

// The descriptions are kept between calls, and renewed when this process or another one writes
// the EEPROM: what a caller sees is what the image holds now.
TEST_F(EepromForms, KeptDescriptionsFollowEepromWritesOfThisAndOtherProcesses) {
  auto info_of = windows<BOOL (*)(DWORD, DWORD*, CvAdapterInfo*)>("_CvGetAdapterInfo");
  ASSERT_NE(info_of, nullptr);
  CvAdapterInfo first{}, again{};
  ASSERT_EQ(__CvGetAdapterInfo(0, &first), 0);
  cv::emu::clear_request_log();
  ASSERT_EQ(__CvGetAdapterInfo(0, &again), 0);
  EXPECT_TRUE(cv::emu::request_log().empty()) << "described again";
  EXPECT_EQ(std::memcmp(&first, &again, sizeof first), 0);

  // Word 0 holds the FIFO sizes: 7 x 1024 and 3 x 256 samples.
  ::setenv("CORVANE_BOARDS", "0x111", 1);
  FILE* peer = ::popen(CV_EMU_PEER " eeprom-write 0 0 0x0307", "r");
  ASSERT_NE(peer, nullptr);
  char said[32] = {};
  ASSERT_NE(std::fgets(said, sizeof said, peer), nullptr);
  ASSERT_EQ(::pclose(peer), 0);
  ASSERT_EQ(std::atoi(said), 0);
  CvAdapterInfo c_info{}, windows_info{};
  ASSERT_EQ(__CvGetAdapterInfo(0, &c_info), 0);
  ASSERT_TRUE(info_of(0, &error_, &windows_info));
  for (const CvAdapterInfo* info : {&c_info, &windows_info}) {
    EXPECT_EQ(info->analog_in.fifo_size, 7u * 1024);
    EXPECT_EQ(info->analog_in.second_fifo_size, 3u * 256);
  }

  // This process's own write, through the C form.
  const int h = CvAcquireSubsystem(0, BoardLevel, 1);
  ASSERT_GT(h, 0);
  std::vector<std::uint16_t> words(image_.begin(), image_.begin() + 128);
  words[0] = 0x0105;
  ASSERT_EQ(_CvAdapterEepromWrite(h, words.data(), static_cast<std::uint32_t>(words.size())), 0);
  EXPECT_EQ(CvAcquireSubsystem(h, BoardLevel, 0), 0);
  ASSERT_EQ(__CvGetAdapterInfo(0, &c_info), 0);
  ASSERT_TRUE(info_of(0, &error_, &windows_info));
  for (const CvAdapterInfo* info : {&c_info, &windows_info}) {
    EXPECT_EQ(info->analog_in.fifo_size, 5u * 1024);
    EXPECT_EQ(info->analog_in.second_fifo_size, 1u * 256);
  }
}

}  // namespace
