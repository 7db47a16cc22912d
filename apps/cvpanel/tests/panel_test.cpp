// The applet's model over emulated boards: binding the board API by name, the tree of boards,
// the driver's facts and the transfer mode in the driver and the registry.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BoardApi.h"
#include "ControlPanel.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "vcl/Notifier.h"

namespace cvpanel {
namespace {

using corvane::registry::Root;
using corvane::registry::Status;

// The board API as the test links it: the same nine entry points the applet binds.
BoardApi LinkedApi() {
  BoardApi api;
  api.CvDriverOpen = ::CvDriverOpen;
  api.CvDriverClose = ::CvDriverClose;
  api._CvAdapterOpen = ::_CvAdapterOpen;
  api._CvAdapterClose = ::_CvAdapterClose;
  api.CvGetVersion = ::CvGetVersion;
  api.CvGetPciConfiguration = ::CvGetPciConfiguration;
  api._CvAdapterEepromRead = ::_CvAdapterEepromRead;
  api._CvDspRegRead = ::_CvDspRegRead;
  api._CvDiagSetPrm = ::_CvDiagSetPrm;
  return api;
}

std::vector<std::string> Texts(const std::vector<TreeItem>& tree) {
  std::vector<std::string> texts;
  for (const TreeItem& item : tree) texts.push_back(std::string(item.depth, '>') + item.text);
  return texts;
}

class Panel : public test_support::EmulatedBoards {
 protected:
  Panel() : EmulatedBoards(test_support::EmulatorClock::Real) {}
  void SetUp() override {
    (void)corvane::registry::Store().DeleteTree(Root::LocalMachine, "SYSTEM");
    cv::emu::clear_request_log();
  }
  // No board left for the next test.
  void TearDown() override {
    EmulatedBoards::TearDown();
    UseBoards("");
  }

  static std::uint32_t Mode(const char* service) {
    std::uint32_t value = 0xDEAD;
    EXPECT_EQ(corvane::registry::ReadDword(Root::LocalMachine, ParametersKey(service), kTransferMode, value), Status::Ok)
        << service;
    return value;
  }
  // The transfer modes sent to each board, in order.
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> ModesSent() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sent;
    for (const cv::emu::LoggedRequest& r : cv::emu::request_log())
      if (r.code == static_cast<int>(cv::Request::DiagParameters) && r.words[0] != 0xFFFFFFFFu) {
        EXPECT_EQ(r.words[1], 0xFFFFFFFFu);
        sent.emplace_back(r.board, r.words[0]);
      }
    return sent;
  }
  vcl::RecordingNotifier messages_;
};

TEST_F(Panel, BindingNamesTheLibraryOrTheFirstMissingFunction) {
  BoundBoardApi binding;
  EXPECT_FALSE(binding.Bind("/nonexistent/libcorvane32.so"));
  EXPECT_FALSE(binding.Bind(STRIPPED_API));
  EXPECT_FALSE(binding.Bound());
  ASSERT_EQ(messages_.Messages().size(), 2u);
  EXPECT_EQ(messages_.Messages()[0].caption, "Oxa");
  EXPECT_EQ(messages_.Messages()[0].text, "Unable to Load /nonexistent/libcorvane32.so, System Error Code 2");
  EXPECT_EQ(messages_.Messages()[1].text, std::string("Unsupported function _CvDiagSetPrm in ") + STRIPPED_API);
  messages_.Clear();
  ASSERT_TRUE(binding.Bind(kBoardApiLibrary));
  EXPECT_NE(binding.Api()._CvDiagSetPrm, nullptr);
  EXPECT_TRUE(messages_.Messages().empty());

  // Without a binding the dialog still opens, saying the driver did not.
  ControlPanel unbound{BoardApi{}};
  EXPECT_EQ(Texts(unbound.BoardTree()), std::vector<std::string>{"Failed to open driver <0>"});
  EXPECT_FALSE(unbound.Driver().enabled);
}

TEST_F(Panel, TheTreeDescribesEachBoardKind) {
  UseBoards("0x111:serial=4711,0x24B:serial=20230915");
  ControlPanel panel(LinkedApi());
  ASSERT_TRUE(panel.DriverOpen());
  const DriverFacts facts = panel.Driver();
  EXPECT_TRUE(facts.enabled);
  EXPECT_EQ(facts.version.back(), '\n');
  EXPECT_TRUE(facts.build == "Debug" || facts.build == "Release");
  const std::vector<std::string> texts = Texts(panel.BoardTree());
  ASSERT_GE(texts.size(), 24u);
  EXPECT_EQ(texts[0], "Corvane CV2-MF-16-250/12L");
  EXPECT_EQ(texts[1], ">Serial Number:        4711");
  EXPECT_EQ(texts[2].rfind(">System Bus: PCI v.2.2   DSP: v.", 0), 0u) << texts[2];
  EXPECT_EQ(texts[3].rfind(">ADC FIFO Size: ", 0), 0u);
  EXPECT_EQ(texts[7].rfind(">Firmware type: ", 0), 0u);
  EXPECT_EQ(texts[8].rfind(">Logic Revision: ", 0), 0u);
  EXPECT_EQ(texts[9].rfind(">Base address: 0x", 0), 0u);
  EXPECT_EQ(texts[10].rfind(">IRQ number: ", 0), 0u);
  EXPECT_EQ(texts[11].rfind(">xMd:", 0), 0u);
  EXPECT_EQ(texts[12], ">Status: READY");
  // The PXI digital board: its own name, its bus, its firmware kind.
  const auto pxi = std::find(texts.begin() + 13, texts.end(), ">System Bus: PXI v.2.0   DSP: v." + texts[2].substr(texts[2].size() - 1));
  EXPECT_EQ(texts[13].rfind("Corvane ", 0), 0u) << texts[13];
  EXPECT_NE(texts[13], texts[0]);
  EXPECT_NE(std::find_if(texts.begin() + 13, texts.end(), [](const std::string& t) { return t.rfind(">System Bus: PXI v.2.0", 0) == 0; }),
            texts.end());
  EXPECT_NE(std::find_if(texts.begin() + 13, texts.end(), [](const std::string& t) { return t.rfind(">Firmware type: DIO rev: ", 0) == 0; }),
            texts.end());
  (void)pxi;
}

TEST_F(Panel, FirmwareKindsAndTheEmptyDriver) {
  struct Case {
    std::uint32_t word;
    const char* type;
  } cases[] = {{0, "Generic"}, {0xFFFFF, "Generic"}, {0x100000, "AO"},   {0x200000, "DIO"}, {0x2FFFFF, "DIO"},
               {0x300000, "LMF"}, {0x4FFFFF, "MFx"},  {0x500000, "Unknown"}};
  for (const Case& c : cases) EXPECT_STREQ(FirmwareType(c.word), c.type) << std::hex << c.word;

  UseBoards("");
  ControlPanel panel(LinkedApi());
  EXPECT_EQ(Texts(panel.BoardTree()), std::vector<std::string>{"No boards found"});
  EXPECT_TRUE(panel.Driver().enabled);
}

TEST_F(Panel, TransferModeIsReadRepairedAndWrittenToTheDriverAndBothKeys) {
  UseBoards("0x111,0x14B");
  ControlPanel panel(LinkedApi());
  // Missing everywhere: both keys made with 0, normal mode selected.
  EXPECT_EQ(panel.ReadTransferMode(), 1028);
  EXPECT_EQ(Mode("corvane"), 0u);
  EXPECT_EQ(Mode("Corvane2k"), 0u);
  EXPECT_TRUE(ModesSent().empty());

  // Bus mastering: 2 to every adapter and under both services.
  panel.WriteTransferMode(1030);
  EXPECT_EQ(ModesSent(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 2}, {1, 2}}));
  EXPECT_EQ(Mode("corvane"), 2u);
  EXPECT_EQ(Mode("Corvane2k"), 2u);
  EXPECT_EQ(panel.ReadTransferMode(), 1030);

  // Out of range: normal mode selected and 0 written everywhere.
  ASSERT_EQ(corvane::registry::WriteDword(Root::LocalMachine, ParametersKey("corvane"), kTransferMode, 7), Status::Ok);
  cv::emu::clear_request_log();
  EXPECT_EQ(panel.ReadTransferMode(), 1028);
  EXPECT_EQ(ModesSent(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {1, 0}}));
  EXPECT_EQ(Mode("corvane"), 0u);
  EXPECT_EQ(Mode("Corvane2k"), 0u);

  // A text where the number belongs reads as missing and is replaced by 0.
  ASSERT_EQ(corvane::registry::WriteString(Root::LocalMachine, ParametersKey("corvane"), kTransferMode, "2"), Status::Ok);
  EXPECT_EQ(panel.ReadTransferMode(), 1028);
  EXPECT_EQ(Mode("corvane"), 0u);

  // Negative: nothing selected, nothing written; and OK with nothing selected writes nothing.
  ASSERT_EQ(corvane::registry::WriteDword(Root::LocalMachine, ParametersKey("corvane"), kTransferMode, 0xFFFFFFFFu), Status::Ok);
  cv::emu::clear_request_log();
  EXPECT_EQ(panel.ReadTransferMode(), 0);
  panel.WriteTransferMode(0);
  EXPECT_TRUE(ModesSent().empty());
  EXPECT_EQ(Mode("corvane"), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace cvpanel
