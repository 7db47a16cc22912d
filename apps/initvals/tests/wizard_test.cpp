// The wizard's board sequence on emulated boards: listing, opening, reading, writing exactly
// the words of each board kind, the calibration DACs, and every failure.
#include "Wizard.h"

#include <gtest/gtest.h>

#include "TCorvaneException.h"
#include "Values.h"
#include "vcl/Exception.h"
#include "wizard_fixture.h"

namespace initvals::test {
namespace {

using cv::emu::Holder;

using WizardTest = WizardFixture;

// Starts on the first board, then moves to an analog one. The reservations are checked at each
// step, because the wizard must hold the board it shows and no other.
TEST_F(WizardTest, StartListsTheBoardsAndHoldsTheFirst) {
  Wizard w(NewerLayout());
  ASSERT_TRUE(w.Start());
  EXPECT_TRUE(Texts().empty());
  ASSERT_EQ(w.Entries().size(), 5u);
  EXPECT_EQ(w.Entries()[0], ModelName(0) + " : SN00123456");
  EXPECT_EQ(w.Entries()[4], ModelName(4) + " : SN40123456");
  EXPECT_EQ(cv::emu::reservation(0, CalDiag).holder, Holder::ThisProcess);
  EXPECT_EQ(cv::emu::reservation(1, CalDiag).holder, Holder::None);
  const StartupPage& page = w.Page();
  EXPECT_EQ(page.panel, Panel::Dio);
  EXPECT_TRUE(page.writeEnabled);
  EXPECT_FALSE(page.resetShown);
  // Ports 4-7 are disabled on this four-port board, but their directions are still read from word
  // 22 and kept on the page.
  EXPECT_EQ(page.portEnabled, (std::array<bool, kPorts>{true, true, true, true, false, false, false, false}));
  // Word 21 0x001B, word 22 0x1016.
  EXPECT_EQ(page.portInput, (std::array<bool, kPorts>{true, true, true, true, false, true, false, true}));
  // Words 22, 37 and 54 of this image hold 0x1000 plus their own number (0x1016, 0x1025, 0x1036),
  // so a value taken from the wrong word shows up as a wrong number.
  EXPECT_EQ(page.portText[0], "1025");  // word 37 of board 0's image
  EXPECT_EQ(page.dacText[0], "1036");
  EXPECT_EQ(page.serial, "SN00123456");
  EXPECT_EQ(page.manufactureDate, "2021-03-04");
  EXPECT_EQ(page.calibrationDate, "2022-05-06");

  const std::vector<std::string>& info = w.Info();
  ASSERT_EQ(info.size(), 26u);
  EXPECT_EQ(info[0], "Driver info");
  EXPECT_EQ(info[1], std::string(51, '_'));
  EXPECT_EQ(info[2], "");
  EXPECT_EQ(info[3].rfind("Major version :\t", 0), 0u);
  // The trailing "\r\n" ends a block of the report; the window and --info both turn it into an
  // empty line.
  EXPECT_EQ(info[6].substr(info[6].size() - 2), "\r\n");
  EXPECT_EQ(info[7], "PCI info");
  EXPECT_EQ(info[15], "Subsystem ID :\t0x014B\r\n");
  EXPECT_EQ(info[16], "Board info");
  EXPECT_EQ(info[19], "Board Name :\t" + ModelName(0));
  EXPECT_EQ(info[20], "Serial Number :\tSN00123456");
  EXPECT_EQ(info[21], "Bus Type :\tPCI");
  EXPECT_EQ(info[23].rfind("Channels :\t\t", 0), 0u);

  // Selecting another board must release the one before. A reservation left on board 0 would keep
  // other programs out of a board that is no longer shown.
  w.SelectBoard(2);
  EXPECT_EQ(cv::emu::reservation(0, CalDiag).holder, Holder::None);
  EXPECT_EQ(cv::emu::reservation(2, CalDiag).holder, Holder::ThisProcess);
  EXPECT_EQ(w.Page().panel, Panel::Ao);
  EXPECT_TRUE(w.Page().resetShown);
  EXPECT_EQ(w.Info()[19], "Board Name :\t" + ModelName(2));
  int enabled = 0;
  // A bool adds 0 or 1, so the sum is the number of enabled edits, 8 on this board.
  for (bool e : w.Page().dacEnabled) enabled += e;
  EXPECT_EQ(enabled, 8);
  w.Close();
  EXPECT_EQ(cv::emu::reservation(2, CalDiag).holder, Holder::None);
  EXPECT_TRUE(Texts().empty());
}

TEST_F(WizardTest, ABoardInUseKeepsItsPlaceAndCannotBeSelected) {
  const int other = HoldAsAnotherProcess(1, "adapter");
  Wizard w(NewerLayout());
  ASSERT_TRUE(w.Start());
  // The board in use gets a placeholder row instead of being dropped, so board 2 stays at index 2
  // and a row number can serve as the board number.
  EXPECT_EQ(w.Entries()[1], kNotAvailable);
  EXPECT_EQ(w.Entries()[2], ModelName(2) + " : SN20123456");
  EXPECT_EQ(FailureOf([&] { w.SelectBoard(1); }), "_CvAdapterOpen failed with unknown error");
  // Nothing of the board before remains to be written to this one.
  EXPECT_FALSE(w.Page().writeEnabled);
  EXPECT_EQ(w.Page().panel, Panel::None);
  // The disabled button is not the only guard: Write itself throws when the page holds no board's
  // values.
  EXPECT_NE(FailureOf([&] { w.Write(); }), "");
  ::close(other);
  w.SelectBoard(2);
  EXPECT_EQ(w.Page().panel, Panel::Ao);

  // Another program calibrating board 3: it opens and reads, but the page shows board 2's
  // values still, which must not be stored in board 3.
  const int calibrating = HoldAsAnotherProcess(3, "kind6");
  // This edit belongs to board 2. If the page were accepted for board 3, the write below would put
  // 0x0001 into board 3's word 54.
  w.SetDacText(0, "0001");
  const std::vector<WORD> before = Eeprom(3);
  EXPECT_EQ(FailureOf([&] { w.SelectBoard(3); }), "CvAdapterAcquireSubsystem failed with unknown error");
  EXPECT_EQ(w.Page().panel, Panel::None);
  EXPECT_FALSE(w.Page().writeEnabled);
  EXPECT_EQ(FailureOf([&] { w.Write(); }), "The page does not show this board's EEPROM: read it before writing");
  EXPECT_EQ(Eeprom(3), before);
  ::close(calibrating);
  w.SelectBoard(3);  // the half-open board is closed first
  EXPECT_EQ(cv::emu::reservation(3, CalDiag).holder, Holder::ThisProcess);
}

// With an empty board list Start shows two boxes, in this order, and returns false, which the
// caller takes as the end of the program.
TEST_F(WizardTest, NoBoardsEndTheProgram) {
  UseBoards("");
  Wizard w(NewerLayout());
  EXPECT_FALSE(w.Start());
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Adapters not found", kNoBoardText}));
  EXPECT_EQ(messages_.Messages()[1].caption, "Error");
  EXPECT_EQ(messages_.Messages()[1].kind, vcl::MessageKind::Error);
}

TEST_F(WizardTest, DigitalBoardsWriteTheirDirectionsAndAllEightValues) {
  for (const int board : {0, 1}) {
    Wizard w(NewerLayout());
    StartOn(w, board);
    // The image from before the write is the baseline, so the map expected below also proves that
    // no other word changed.
    const std::vector<WORD> before = Eeprom(board);
    w.SetPortInput(0, false);
    w.SetPortInput(4, true);
    EXPECT_EQ(w.SetPortText(1, "a5a5"), "a5a5");
    // Port 7 is set only on the eight-port board; on the four-port one its edit is disabled.
    if (board == 1) w.SetPortText(7, "00FF");
    // With no answer queued the question counts as answered with yes; a refusal has to be queued,
    // as BadTextsAndAnswersWriteNothing does.
    ASSERT_TRUE(w.Write());
    EXPECT_EQ(Texts(), std::vector<std::string>{kWriteQuestion});
    // Port 0 as output clears bit 0 of word 21, and port 4 as input sets bit 0 of word 22. The
    // write also sets bit 7 and the whole high byte, so 0x001B becomes 0xFF9A and 0x1016 becomes
    // 0xFF97. Port p's value lies in word 37 + p, which puts port 1 in word 38 and port 7 in word
    // 44.
    std::map<int, WORD> expected = {{21, 0xFF9A}, {22, 0xFF97}, {38, 0xA5A5}};
    if (board == 1) expected[44] = 0x00FF;
    EXPECT_EQ(Changed(before, Eeprom(board)), expected) << board;
    // Every word of the 155 went out, ports 4-7 of the four-port board as read.
    const std::vector<std::uint32_t> writes = FirstWords(board, kEepromWrite);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], 155u);
    // After a successful write the image in memory holds the new words as well, without another
    // read.
    EXPECT_EQ(w.Image().Word(38), 0xA5A5);
  }
}

TEST_F(WizardTest, AnalogBoardsWriteTheirDacCodes) {
  for (const int board : {2, 3, 4}) {
    Wizard w(NewerLayout());
    StartOn(w, board);
    const std::vector<WORD> before = Eeprom(board);
    w.SetDacText(0, "0000");
    w.SetDacText(31, "FFFF");  // a disabled edit on the smaller boards still holds what it shows
    std::uint32_t asked = 0;
    // The callback takes the place of the modal dialog: it receives the code now in the edit, may
    // replace it, and returns true for OK.
    ASSERT_TRUE(w.EditDac(5, [&](int dac, std::uint32_t& code) {
      asked = code;
      EXPECT_EQ(dac, 5);
      code = 0x8000;
      return true;
    }));
    // DAC d is stored in word 54 + d, so DAC 5 is word 59 and DAC 31 is word 85.
    EXPECT_EQ(asked, before[59]);
    EXPECT_EQ(w.Page().dacText[5], "8000");
    w.SetPortInput(0, false);  // not this kind's: not written
    ASSERT_TRUE(w.Write());
    EXPECT_EQ(Changed(before, Eeprom(board)), (std::map<int, WORD>{{54, 0x0000}, {59, 0x8000}, {85, 0xFFFF}})) << board;
  }
}

TEST_F(WizardTest, ResetSetsEveryDacEdit) {
  Wizard w(NewerLayout());
  StartOn(w, 3);
  const std::vector<WORD> before = Eeprom(3);
  // A reset changes only the page. The 8000s put here are replaced by the second reset and do not
  // reach the EEPROM.
  w.ResetDacs();  // "0h8000" by default
  EXPECT_EQ(w.Page().dacText[31], "8000");
  w.SetUserValue("12");
  w.SetResetMode(ResetMode::User);
  w.ResetDacs();
  ASSERT_TRUE(w.Write());
  std::map<int, WORD> expected;
  // The user text "12" is read as hexadecimal and fills all 32 words, 54 to 85, with 0x0012.
  for (int d = 0; d < 32; ++d) expected[54 + d] = 0x12;
  EXPECT_EQ(Changed(before, Eeprom(3)), expected);
}

TEST_F(WizardTest, BadTextsAndAnswersWriteNothing) {
  Wizard w(NewerLayout());
  StartOn(w, 2);
  const std::vector<WORD> before = Eeprom(2);
  // A character that is not hexadecimal brings up a message and turns the whole text into "0";
  // that zero is what word 57 receives at the end of this test.
  EXPECT_EQ(w.SetDacText(3, "12G"), "0");
  EXPECT_EQ(Texts(), std::vector<std::string>{kHexOnly});
  EXPECT_EQ(w.SetDacText(4, ""), "");  // blank while typing
  // A blank text is accepted while typing and refused when it is needed as a number. The lone '$'
  // in the message is the hexadecimal prefix with nothing after it.
  EXPECT_EQ(FailureOf([&] { w.Write(); }), "'$' is not a valid integer value");
  EXPECT_EQ(FailureOf([&] { w.EditDac(4, [](int, std::uint32_t&) { return true; }); }), "'$' is not a valid integer value");
  w.SetDacText(4, "1");
  // The texts are valid again by now, so only the answer No stops this write.
  messages_.QueueAnswer(vcl::AnswerNo);
  EXPECT_FALSE(w.Write());
  EXPECT_EQ(Eeprom(2), before);
  EXPECT_TRUE(FirstWords(2, kEepromWrite).empty());

  // A failed write leaves the EEPROM and the image in memory as they were.
  cv::emu::inject_fault(kEepromWrite, cv::kDrvIoError, 1);
  // The last argument of inject_fault is how many requests fail. This write uses up the one fault,
  // and the same call succeeds further down without any edit being repeated.
  EXPECT_EQ(FailureOf([&] { w.Write(); }), "_CvAdapterEepromWrite failed with unknown error");
  EXPECT_EQ(Eeprom(2), before);
  EXPECT_EQ(w.Image().Word(58), before[58]);
  ASSERT_TRUE(w.Write());
  EXPECT_EQ(Changed(before, Eeprom(2)), (std::map<int, WORD>{{57, 0}, {58, 1}}));
}

TEST_F(WizardTest, AFailedReadOfANewBoardIsNeverWrittenOver) {
  Wizard w(NewerLayout());
  StartOn(w, 2);
  w.SetDacText(0, "0001");
  cv::emu::inject_fault(kEepromRead, cv::kDrvIoError, 1);
  // Re-reading the board already shown differs from changing boards: on failure the page keeps the
  // edits made so far.
  EXPECT_EQ(FailureOf([&] { w.ReadImage(); }), "_CvAdapterEepromRead failed with unknown error");
  EXPECT_EQ(w.Page().dacText[0], "0001");  // the page keeps what it held

  // On a board change the page still shows the last board: its values must not reach this one.
  w.SelectBoard(3);
  const std::vector<WORD> before = Eeprom(4);
  cv::emu::clear_faults();
  // The new board's read fails while it is being opened.
  cv::emu::inject_fault(kEepromRead, cv::kDrvIoError, 1);
  EXPECT_NE(FailureOf([&] { w.SelectBoard(4); }), "");
  cv::emu::clear_faults();
  messages_.Clear();
  EXPECT_EQ(w.Page().panel, Panel::None);  // the open was cut short before the kind was known
  EXPECT_NE(FailureOf([&] { w.Write(); }), "");
  EXPECT_EQ(Eeprom(4), before);
  // The board stayed open in spite of its failed read, so reading again is enough to recover; an
  // exception here would fail the test.
  w.ReadImage();
}

TEST_F(WizardTest, CalibrationDacsAndTheirArea) {
  std::vector<WORD> image = KnownImage(2);
  // The area has a row of four words for each chip, and each word holds two DACs, the even one in
  // the high byte. Chip 2, DAC 4 is therefore the high byte of word 21 + 8 + 2 = 31, and DAC 5 is
  // its low byte.
  image[21 + 2 * 4 + 2] = 0xABCD;  // chip 2, DACs 4 and 5
  StoreEeprom(2, image);
  Wizard w(NewerLayout());
  StartOn(w, 2);
  EXPECT_EQ(w.Calibration().cells[2][2], "ABCD");
  w.SelectCalibrationDac(2, 4);
  EXPECT_EQ(w.Calibration().value, "AB");
  w.SetCalibrationValue("12");
  ASSERT_TRUE(w.SetCalibrationDac());
  // Set replaces one byte of the cell and must leave the neighbouring DAC's byte alone: ABCD
  // becomes 12CD, and after DAC 5 it is 1212.
  EXPECT_EQ(w.Calibration().cells[2][2], "12CD");
  w.SelectCalibrationDac(2, 5);
  EXPECT_EQ(w.Calibration().value, "CD");
  w.SetCalibrationValue("12");
  ASSERT_TRUE(w.SetCalibrationDac());
  EXPECT_EQ(w.Calibration().cells[2][2], "1212");
  w.SelectCalibrationDac(3, 5);
  w.SetCalibrationValue("7F");
  ASSERT_TRUE(w.SetCalibrationDac());
  // The chip number starts at bit 13, bit 12 is set, the DAC number starts at bit 8 and the value
  // fills the low byte. Chip 3, DAC 5, value 0x7F gives 0x6000 + 0x1000 + 0x0500 + 0x7F = 0x757F.
  EXPECT_EQ(FirstWords(2, kCalDacWrite), (std::vector<std::uint32_t>{0x5412, 0x5512, 0x757F}));
  EXPECT_EQ((*cv::emu::calibration_dacs(2))[3 * 8 + 5], 0x7F);
  EXPECT_EQ(Eeprom(2), image);  // Set does not write the EEPROM

  w.SetCalibrationValue("XY");
  EXPECT_FALSE(w.SetCalibrationDac());
  EXPECT_EQ(w.Calibration().value, "00");
  EXPECT_EQ(Texts(), std::vector<std::string>{kCalValueHexOnly});
  // The rejected text sent nothing: the log still has the three words from before.
  EXPECT_EQ(FirstWords(2, kCalDacWrite).size(), 3u);

  // Emptying the log here lets the count of 64 below stand for the update alone.
  cv::emu::clear_request_log();
  messages_.Clear();
  cv::emu::inject_fault(kCalDacWrite, cv::kDrvIoError, 2);
  // The update goes on after a failure. It returns the number of failed DACs and shows one box for
  // each, and all 64 requests are still made.
  EXPECT_EQ(w.UpdateAllCalibrationDacs(), 2);
  EXPECT_EQ(Texts(), (std::vector<std::string>(2, kCalDacFailed)));
  const std::vector<std::uint32_t> words = FirstWords(2, kCalDacWrite);
  ASSERT_EQ(words.size(), 64u);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(words[static_cast<std::size_t>(i)], CalibrationDacWord(i / 8, i % 8, w.Calibration().table[static_cast<std::size_t>(i)]));
  // One word is compared with a literal as well, since the loop takes its expected words from
  // CalibrationDacWord itself.
  EXPECT_EQ(words[3 * 8 + 5], 0x757Fu);

  // The area's Write: the cells go into words 21-52 of the image.
  const std::vector<WORD> before = Eeprom(2);
  w.SetCell(0, 0, "beef");
  w.SetCell(7, 3, "ZZ");
  // A cell keeps whatever text it is given; the check comes with the write, and one bad cell stops
  // the whole write.
  EXPECT_EQ(FailureOf([&] { w.WriteCalibrationArea(); }), "'$ZZ' is not a valid integer value");
  EXPECT_EQ(Eeprom(2), before);
  w.SetCell(7, 3, "1");
  w.SetDacText(1, "4321");
  ASSERT_TRUE(w.WriteCalibrationArea());
  // Word 21 + 4 * row + column gives 52 for cell (7, 3). Words 31 and 35 carry the bytes set by
  // the DAC control earlier, and word 55 shows that this write stores the startup page's DAC
  // values too.
  EXPECT_EQ(Changed(before, Eeprom(2)), (std::map<int, WORD>{{21, 0xBEEF}, {31, 0x1212}, {35, 0x307F}, {52, 1}, {55, 0x4321}}));
}

// A board of another kind is still listed and opened, but its page shows no panel, no reset
// controls and no way to write.
TEST_F(WizardTest, ABoardWithoutStartupSettings) {
  UseBoards("0x111,0x14E");
  Wizard w(NewerLayout());
  ASSERT_TRUE(w.Start());
  EXPECT_EQ(w.Page().panel, Panel::None);
  EXPECT_FALSE(w.Page().writeEnabled);
  EXPECT_FALSE(w.Page().resetShown);
  EXPECT_EQ(w.Entries()[0].find(" : SN00123456") != std::string::npos, true);
}

}  // namespace
}  // namespace initvals::test
