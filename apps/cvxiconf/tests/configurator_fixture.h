// Configurator tests over emulated PXI boards: a known board set, a recorder for the message
// boxes, and the EEPROM words and board requests the tests look at.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PxiRouting.h"
#include "corvane/corvane32.h"
#include "emulated_boards.h"
#include "vcl/Notifier.h"

namespace cvxiconf::test {

inline constexpr char kThreePxiBoards[] = "0x211,0x24B,0x24E";

class ConfiguratorFixture : public test_support::EmulatedBoards {
 protected:
  ConfiguratorFixture() : EmulatedBoards(kThreePxiBoards, test_support::EmulatorClock::Real) {}

  // Sets EEPROM words of a board as another program would, before the configurator starts.
  static void SetWords(DWORD board, const std::map<int, WORD>& words) {
    DWORD error = 0;
    HANDLE adapter = nullptr;
    ASSERT_TRUE(_CvAdapterOpen(board, &error, &adapter)) << error;
    std::vector<WORD> image(kImageWords);
    DWORD read = 0;
    ASSERT_TRUE(_CvAdapterEepromRead(adapter, &error, kImageWords, image.data(), &read));
    for (const auto& [word, value] : words) image[static_cast<std::size_t>(word)] = value;
    ASSERT_TRUE(_CvAdapterEepromWrite(adapter, &error, image.data(), kImageWords));
    ASSERT_TRUE(_CvAdapterClose(adapter, &error));
  }

  static std::vector<WORD> RoutingWords(int board) {
    const std::vector<std::uint16_t> image = cv::emu::eeprom_image(board);
    return {image.begin() + kFirstRoutingWord, image.begin() + kFirstRoutingWord + kSignals};
  }

  // The codes of the requests that reached a board's routing and EEPROM, in order.
  static std::vector<int> RoutingRequests(int board) {
    std::vector<int> codes;
    for (const cv::emu::LoggedRequest& r : cv::emu::request_log())
      if (r.board == static_cast<std::uint32_t>(board) &&
          (r.code == 1456 || r.code == 1014 || r.code == 1015 || r.code == 1314))
        codes.push_back(r.code);
    return codes;
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const vcl::Message& m : messages_.Messages()) texts.push_back(m.text);
    return texts;
  }

  vcl::RecordingNotifier messages_;
};

// Driver error codes as the Windows form writes them: the DWORD of the negative code.
inline std::string Code(int code) { return std::to_string(static_cast<DWORD>(code)); }

}  // namespace cvxiconf::test
