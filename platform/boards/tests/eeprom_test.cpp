/*
 * Exercises the emulated board EEPROM, 512 sixteen-bit words per board, from the factory image
 * through damage and an unusable state folder. Images are checked through cv::emu::eeprom_image,
 * while reads and writes go through an opened context and devctl, or through a second process
 * started from CV_EMU_PEER. What the processes share is the state folder, and cv_io_generation is
 * the number that tells a reader something was written there. Tests that change the environment
 * call cv::emu::reset() afterwards, both when switching folders and when switching back.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "child_process.h"
#include "state_fixture.h"
#include "wait_until.h"

namespace {

using cv::Request;
using Eeprom = cv::test::StateTest;

// Bytes are taken low half first: byte 2 is the low half of word 1 and byte 3 its high half. The
// text ends at the first NUL or after `field` bytes, so a field filled to its end needs no
// terminator.
std::string text_at(const std::vector<std::uint16_t>& image, std::size_t byte, std::size_t field) {
  std::string s;
  for (std::size_t i = byte; i < byte + field; ++i) {
    const char c = static_cast<char>(image[i / 2] >> (8 * (i % 2)));
    if (c == '\0') break;
    s.push_back(c);
  }
  return s;
}

TEST_F(Eeprom, FactoryImageHoldsFifoSizesSerialDatesAndCalibration) {
  struct Case {
    int board;
    std::uint16_t word0;
    bool calibrated;  // analog boards carry trims; digital ones port directions
  } cases[] = {{0, 0x0404, true}, {1, 0x0000, false}, {2, 0x0000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    const std::vector<std::uint16_t> image = cv::emu::eeprom_image(c.board);
    ASSERT_EQ(image.size(), 512u);
    EXPECT_EQ(image[0], c.word0);
    EXPECT_EQ(text_at(image, 2, 10), cv::emu::board_serial(c.board));
    EXPECT_EQ(text_at(image, 12, 12), "2022-06-14");
    EXPECT_EQ(text_at(image, 24, 12), "2024-02-09");
    for (std::size_t w = 86; w <= 90; ++w) EXPECT_EQ(image[w], 0x00FF);  // not routed
    if (c.calibrated) {
      // Bytes 42 to 105 are 64 one-byte trims, two to a word, in words 21 to 52. The shift binds
      // tighter than the mask, so byte 43 is the high half of word 21.
      for (std::size_t b = 42; b <= 105; ++b) {
        const int trim = image[b / 2] >> (8 * (b % 2)) & 0xFF;
        EXPECT_TRUE(trim >= 0x78 && trim <= 0x88) << b;
      }
    } else {
      // Word 21 holds bytes 42 and 43, where the trims begin on a calibrated board.
      EXPECT_EQ(image[21], 0xFFFF);
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_)) << "a read stored something";
}

// The test's process on a state folder not made yet, `fresh` in the test's own, with `boards`;
// the test's folder again at the end.
class FreshFolder {
 public:
  // Only the path is formed here; the folder is not created, which the tests rely on when they
  // check that it is still absent. The old folder is saved by the initialiser, before the body
  // changes the environment.
  FreshFolder(const std::string& parent, const char* boards) : fresh(parent + "/fresh"), saved_(cv::emu::state_dir()) {
    ::setenv("CORVANE_STATE_DIR", fresh.c_str(), 1);
    ::setenv("CORVANE_BOARDS", boards, 1);
    cv::emu::reset();
  }
  FreshFolder(const FreshFolder&) = delete;
  FreshFolder& operator=(const FreshFolder&) = delete;
  // The variables change before the reset, as in the constructor. CORVANE_BOARDS is removed rather
  // than put back, since only the folder was saved.
  ~FreshFolder() {
    ::setenv("CORVANE_STATE_DIR", saved_.c_str(), 1);
    ::unsetenv("CORVANE_BOARDS");
    cv::emu::reset();
  }
  const std::string fresh;

 private:
  const std::string saved_;
};

// A process that only reads leaves the state folder as it was (not even made); the factory image
// it read is what every other process reads until one writes, and that first write, which makes
// the files, still reaches the descriptions this process keeps.
TEST_F(Eeprom, ReadersWriteNothingAndFollowTheFirstWriteOfAnother) {
  const FreshFolder folder(dir_, kBoards);
  // Taken ahead of the reads, so one value serves both checks: unchanged after reading, changed
  // after the other process writes.
  const std::uint64_t before = cv_io_generation();
  const std::vector<std::uint16_t> image = cv::emu::eeprom_image(0);
  CvIoContext ctx{CalDiag, 0};
  ASSERT_EQ(cv_io_open(&ctx), 0);
  cv::IoRecord r{};
  r.w[0] = 256;
  EXPECT_EQ(devctl(ctx, Request::EepromRead, r), 0);
  EXPECT_EQ(cv_io_close(&ctx), 0);
  EXPECT_EQ(record_word(r, 30), image[30]);
  // No environment changes are passed: the peer inherits the folder and boards that FreshFolder
  // set in this process.
  auto other = cv::test::run({CV_EMU_PEER, "eeprom-read", "0", "30"}, {});
  char word[16];
  std::snprintf(word, sizeof word, "0x%04X\n", image[30]);
  EXPECT_EQ(other.out, word) << other.err;
  EXPECT_EQ(cv_io_generation(), before);
  EXPECT_FALSE(std::filesystem::exists(folder.fresh));

  auto written = cv::test::run({CV_EMU_PEER, "eeprom-write", "0", "40", "0xBEEF"}, {});
  ASSERT_EQ(written.exit_code, 0) << written.err;
  // Seen within a millisecond of the write; the bound here is the loaded machine's.
  EXPECT_NE(test_support::WaitFor(cv_io_generation, [&](std::uint64_t now) { return now != before; }), before);
  EXPECT_TRUE(std::filesystem::exists(folder.fresh + "/eeprom.generation"));
  // The peer reads the whole record, changes word 40 and writes back words 0 to 40, so word 30 has
  // been through its write.
  EXPECT_EQ(cv::emu::eeprom_image(0)[30], image[30]);  // the factory image, as stored by the writer
}

// Asked per call in a folder no process has written, the number looks for the counter's file at
// most once a millisecond, not once a call.
TEST_F(Eeprom, ChecksWhileNothingWasWrittenLookForTheCounterAtMostOnceAMillisecond) {
  const FreshFolder folder(dir_, kBoards);
  // The count of looks is a running total, so only the difference from this value belongs to the
  // test.
  const std::uint64_t looks = cv::emu::description_counter_looks();
  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t first = cv_io_generation();
  int changed = 0;
  for (int i = 0; i < 1000; ++i) changed += cv_io_generation() != first;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(changed, 0);
  // One look is allowed at the start and one for each whole millisecond, as the division
  // truncates: 2.7 ms allows 3 looks.
  EXPECT_LE(cv::emu::description_counter_looks() - looks,
            1 + static_cast<std::uint64_t>(elapsed / std::chrono::milliseconds(1)))
      << "in " << std::chrono::duration<double, std::milli>(elapsed).count() << " ms";
  EXPECT_FALSE(std::filesystem::exists(folder.fresh));
}

// Threads that check at once still look at most once a millisecond between them, and a write
// made by this process shows in the very next check, on every thread, with no look to wait for.
TEST_F(Eeprom, ConcurrentChecksShareTheLooksAndSeeThisProcessesWriteAtOnce) {
  const FreshFolder folder(dir_, kBoards);
  // The write below puts this same value back, so the generation has to change because of the
  // write itself, not because of different contents.
  const std::uint16_t word0 = cv::emu::eeprom_image(0).at(0);
  const std::uint64_t looks = cv::emu::description_counter_looks();
  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t first = cv_io_generation();
  constexpr int kThreads = 4, kChecks = 2000;
  std::atomic<int> checks{0}, stale{0};
  std::atomic<bool> written{false};
  std::vector<std::thread> checkers;
  for (int t = 0; t < kThreads; ++t) {
    checkers.emplace_back([&] {
      for (int i = 0; i < kChecks; ++i) {
        // The flag is loaded before the generation is asked for. In the other order, a check made
        // just before the write could be paired with a flag set just after it and be counted as
        // stale.
        const bool after_write = written.load(std::memory_order_acquire);
        if (cv_io_generation() == first && after_write) stale.fetch_add(1);
        checks.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  // The write lands while the checkers run; the bound is the loaded machine's.
  const auto deadline = start + std::chrono::seconds(10);
  // Waits for 4,000 of the 8,000 checks, so that the write falls among the others; the deadline
  // ends the wait if the checkers stall.
  while (checks.load() < kThreads * kChecks / 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  // The looks are read before the clock, so every look counted falls inside the time that sets its
  // bound.
  const std::uint64_t looks_before_write = cv::emu::description_counter_looks() - looks;
  const auto before_write = std::chrono::steady_clock::now();

  CvIoContext ctx{BoardLevel, 0};
  ASSERT_EQ(cv_io_open(&ctx), 0);
  cv::IoRecord r{};
  r.w[0] = r.w[1] = 1;
  std::memcpy(reinterpret_cast<std::uint8_t*>(&r) + cv::kEepromDataByte, &word0, sizeof word0);
  EXPECT_EQ(devctl(ctx, Request::EepromWrite, r), 0);
  EXPECT_NE(cv_io_generation(), first) << "this process's write not seen at once";
  written.store(true, std::memory_order_release);
  for (std::thread& t : checkers) t.join();
  EXPECT_EQ(cv_io_close(&ctx), 0);

  EXPECT_EQ(stale.load(), 0);
  EXPECT_LE(looks_before_write, 1 + static_cast<std::uint64_t>((before_write - start) / std::chrono::milliseconds(1)));
  EXPECT_TRUE(std::filesystem::exists(folder.fresh + "/eeprom.generation"));
}

TEST_F(Eeprom, ReadCopiesNoMoreThanTheRecordHoldsAndReportsTheCount) {
  const std::vector<std::uint16_t> image = cv::emu::eeprom_image(0);
  // The copied count is the smaller of the maximum asked for and the record's 256 words: 600 gives
  // 256, and 0xFFFFFFFF must not pass for a small or negative number.
  struct Case {
    std::uint32_t maximum, copied;
  } cases[] = {{0, 0}, {3, 3}, {256, 256}, {600, 256}, {0xFFFFFFFF, 256}};
  CvIoContext ctx{CalDiag, 0};
  ASSERT_EQ(cv_io_open(&ctx), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maximum);
    // A zeroed record for each case is what lets the loop below show that words past the count
    // were left alone: with a maximum of 3, words 3 to 255 must still be 0.
    cv::IoRecord r{};
    r.w[0] = c.maximum;
    ASSERT_EQ(devctl(ctx, Request::EepromRead, r), 0);
    EXPECT_EQ(r.w[1], c.copied);
    for (std::size_t i = 0; i < cv::kEepromWordsPerRecord; ++i) {
      ASSERT_EQ(record_word(r, i), i < c.copied ? image[i] : 0) << i;
    }
  }
  EXPECT_EQ(cv_io_close(&ctx), 0);
}

TEST_F(Eeprom, WriteIsStoredAtomicallyAndSurvivesADriverRestart) {
  CvIoContext ctx{BoardLevel, 1};
  ASSERT_EQ(cv_io_open(&ctx), 0);
  cv::IoRecord r{};
  r.w[0] = r.w[1] = 10;
  auto* words = reinterpret_cast<std::uint8_t*>(&r) + cv::kEepromDataByte;
  // Sets just the low byte of each word, the high one staying 0 from the zeroed record: byte 6
  // becomes 0xA3, so word 3 reads 0x00A3.
  for (int i = 0; i < 10; ++i) words[2 * i] = static_cast<std::uint8_t>(0xA0 + i);
  ASSERT_EQ(devctl(ctx, Request::EepromWrite, r), 0);
  EXPECT_EQ(cv_io_close(&ctx), 0);

  UseBoards(kBoards);
  const std::vector<std::uint16_t> image = cv::emu::eeprom_image(1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(image[i], 0xA0 + i);
  EXPECT_EQ(image[86], 0x00FF);  // the rest as it was
  // A temporary file left behind would mean the write had not finished replacing the image.
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST_F(Eeprom, WriteRefusesCountsTheRecordCannotCarry) {
  const std::vector<std::uint16_t> before = cv::emu::eeprom_image(0);
  CvIoContext ctx{BoardLevel, 0};
  ASSERT_EQ(cv_io_open(&ctx), 0);
  // Two counts that disagree, one word more than the 256 a record carries, and the largest value.
  // Naming std::pair in the first element fixes the type the other braces convert to.
  for (auto [w0, w1] : {std::pair{3u, 4u}, {257u, 257u}, {0xFFFFFFFFu, 0xFFFFFFFFu}}) {
    cv::IoRecord r{};
    r.w[0] = w0;
    r.w[1] = w1;
    EXPECT_EQ(devctl(ctx, Request::EepromWrite, r), cv::kDrvBadArgument) << w0 << "," << w1;
  }
  EXPECT_EQ(cv_io_close(&ctx), 0);
  EXPECT_EQ(cv::emu::eeprom_image(0), before);
}

TEST_F(Eeprom, ImageSurvivesTheProcessThatWroteIt) {
  // Writer and reader are separate processes run one after the other, so the word can reach the
  // second only through what was stored.
  auto written = cv::test::run({CV_EMU_PEER, "eeprom-write", "0", "40", "0xBEEF"}, {{"CORVANE_BOARDS", kBoards}});
  ASSERT_EQ(written.exit_code, 0) << written.err;
  EXPECT_EQ(written.out, "0\n");
  auto read = cv::test::run({CV_EMU_PEER, "eeprom-read", "0", "40"}, {{"CORVANE_BOARDS", kBoards}});
  EXPECT_EQ(read.out, "0xBEEF\n") << read.err;
  EXPECT_EQ(cv::emu::eeprom_image(0)[40], 0xBEEF);  // this process sees it too
}

TEST_F(Eeprom, DamagedImageIsKeptAsideAndTheBoardStartsAfresh) {
  { std::ofstream(dir_ + "/111-273001.eeprom") << "short"; }
  const std::vector<std::uint16_t> image = cv::emu::eeprom_image(0);
  EXPECT_EQ(image[0], 0x0404);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/111-273001.eeprom.bad"));
  // 512 words of two bytes. Unlike a read that finds no file, one that finds a damaged file does
  // store a new image.
  EXPECT_EQ(std::filesystem::file_size(dir_ + "/111-273001.eeprom"), 1024u);
}

TEST_F(Eeprom, UnusableStateDirectoryKeepsTheImageInMemoryAndRefusesWrites) {
  // A regular file stands where a parent folder is needed, so the state folder below it cannot be
  // created, whatever the user's permissions.
  const std::string blocker = dir_ + "/not-a-dir";
  { std::ofstream(blocker) << "x"; }
  const std::string saved = cv::emu::state_dir();
  ::setenv("CORVANE_STATE_DIR", (blocker + "/state").c_str(), 1);
  ::setenv("CORVANE_BOARDS", "0x111", 1);
  cv::emu::reset();
  // Capture starts before the first image is asked for, as that is when the warning is printed.
  testing::internal::CaptureStderr();
  EXPECT_EQ(cv::emu::eeprom_image(0)[0], 0x0404);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("in memory only"), std::string::npos);
  CvIoContext ctx{BoardLevel, 0};
  ASSERT_EQ(cv_io_open(&ctx), 0);
  cv::IoRecord r{};
  r.w[0] = r.w[1] = 1;
  // Reading works from memory, but a write that cannot be stored must report an error rather than
  // succeed.
  EXPECT_EQ(devctl(ctx, Request::EepromWrite, r), cv::kDrvIoError);
  EXPECT_EQ(cv_io_close(&ctx), 0);
  ::setenv("CORVANE_STATE_DIR", saved.c_str(), 1);
  ::unsetenv("CORVANE_BOARDS");
  cv::emu::reset();
}

}  // namespace
