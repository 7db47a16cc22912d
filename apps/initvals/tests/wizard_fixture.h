// Wizard tests over emulated boards: a known board set whose EEPROMs start from a known image,
// a recorder for the message boxes, and the EEPROM words and board requests the tests look at.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PackedModelTable.h"
#include "Wizard.h"
#include "corvane/corvane32.h"
#include "emulated_boards.h"
#include "vcl/Exception.h"
#include "vcl/Notifier.h"

namespace initvals::test {

// A digital board of four ports, one of eight, analog-output boards of 8, 16 and 32 DACs.
inline constexpr char kNewerBoards[] = "0x14B,0x14C,0x14E,0x14F,0x150";
inline constexpr int kEepromWords = 256;

// The known image of board b: word i = 0x1000 * (b + 1) + i (a value no wizard field writes by
// chance), the header texts "SN<b>0123456" (ten characters), "2021-03-04" and "2022-05-06",
// direction word 21 = 0x001B (ports 0-3 inputs).
inline std::vector<WORD> KnownImage(int board) {
  std::vector<WORD> words(kEepromWords);
  for (int i = 0; i < kEepromWords; ++i)
    words[static_cast<std::size_t>(i)] = static_cast<WORD>(0x1000 * (board + 1) + i);
  const auto put = [&](std::size_t at, const std::string& text, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
      const auto c = static_cast<WORD>(i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
      WORD& w = words[(at + i) / 2];
      w = (at + i) % 2 == 0 ? static_cast<WORD>((w & 0xFF00) | c) : static_cast<WORD>((w & 0x00FF) | (c << 8));
    }
  };
  put(2, "SN" + std::to_string(board) + "0123456", 10);
  put(12, "2021-03-04", 12);
  put(24, "2022-05-06", 12);
  words[21] = 0x001B;
  return words;
}

class WizardFixture : public test_support::EmulatedBoards {
 protected:
  WizardFixture() : EmulatedBoards(test_support::EmulatorClock::Real) {}
  void SetUp() override { UseBoards(kNewerBoards); }

  // The boards, each EEPROM holding its known image.
  void UseBoards(const char* boards) {
    EmulatedBoards::UseBoards(boards);
    for (int b = 0; b < cv::emu::board_count(); ++b) StoreEeprom(b, KnownImage(b));
    cv::emu::clear_request_log();
  }

  // A started wizard on board `board`, with no message or request recorded yet.
  void StartOn(Wizard& w, int board) {
    ASSERT_TRUE(w.Start());
    if (board != 0) w.SelectBoard(board);
    ASSERT_EQ(w.Selected(), board);
    messages_.Clear();
    cv::emu::clear_request_log();
  }

  static std::vector<WORD> Eeprom(int board) {
    const std::vector<std::uint16_t> image = cv::emu::eeprom_image(board);
    return {image.begin(), image.begin() + kEepromWords};
  }

  // The words that differ between two images, with their new values.
  static std::map<int, WORD> Changed(const std::vector<WORD>& before, const std::vector<WORD>& after) {
    std::map<int, WORD> changed;
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
      if (before[i] != after[i]) changed[static_cast<int>(i)] = after[i];
    return changed;
  }

  // The first words of the requests of one code that reached a board.
  static std::vector<std::uint32_t> FirstWords(int board, int code) {
    std::vector<std::uint32_t> words;
    for (const cv::emu::LoggedRequest& r : Requests(board, code)) words.push_back(r.words[0]);
    return words;
  }

  // Takes a board's lock as another process would ("adapter" or "kind6"); the descriptor holds it.
  static int HoldAsAnotherProcess(int board, const std::string& what) {
    char id[8];
    std::snprintf(id, sizeof id, "%03x", static_cast<unsigned>(cv::emu::board_model(board)));
    const std::string path =
        cv::emu::state_dir() + "/" + id + "-" + cv::emu::board_serial(board) + "." + what + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << path;
    return fd;
  }

  // The catalogue's name of a board's model.
  static std::string ModelName(int board);

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const vcl::Message& m : messages_.Messages()) texts.push_back(m.text);
    return texts;
  }

  vcl::RecordingNotifier messages_;
};

inline std::string WizardFixture::ModelName(int board) {
  const apps::PackedModelTable& table = apps::WizardModelTable();
  return std::string(table.Text(table.FindRow(cv::emu::board_model(board))->model_name));
}

// The message of the failure `f` raises; "" when it raises none.
template <typename F>
std::string FailureOf(F&& f) {
  try {
    f();
  } catch (const vcl::Exception& e) {
    return e.Message();
  }
  return "";
}

// Driver error codes as the Windows form writes them and the exception reads them.
inline constexpr int kCalDacWrite = 1213, kEepromRead = 1456, kEepromWrite = 1314;

}  // namespace initvals::test
