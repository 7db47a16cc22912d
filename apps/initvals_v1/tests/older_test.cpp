// The older build on emulated boards: its layout's words per kind, its 96 DACs, the service
// page's header fields, and the words a write stores.
#include "OlderWizard.h"

#include <gtest/gtest.h>

#include "Values.h"
#include "vcl/Exception.h"
#include "wizard_fixture.h"

namespace initvals_v1 {
namespace {

using initvals::Panel;
using initvals::test::FailureOf;
using initvals::test::KnownImage;
using initvals::test::kEepromWrite;

// Four and eight ports, 8 DACs, two kinds of 96.
constexpr char kOlderBoards[] = "0x14B,0x14C,0x14E,0x151,0x154";

class OlderWizardTest : public initvals::test::WizardFixture {
 protected:
  void SetUp() override { UseBoards(kOlderBoards); }

  // Hides the fixture's StartOn to add the service switch. The switch must be set before the board
  // is read, because FillHiddenPage leaves the page at its defaults while it is off.
  void StartOn(OlderWizard& w, int board, bool service = false) {
    w.SetHiddenPage(service);
    WizardFixture::StartOn(w, board);
  }
};

TEST(ServiceLabels, TypedTextsBecomeTheBytesStored) {
  // A, B, 1 and 2 are 41 42 31 32; four "0" characters (30) fill up the eight stored, and two zero
  // bytes end the field.
  EXPECT_EQ(ServiceLabel(TextField::Serial, "AB12"), "41423132303030300000");
  EXPECT_EQ(ServiceLabel(TextField::Serial, " 123456789 "), "31323334353637380000");  // trimmed, eight kept
  // Four typed characters and seven "0" make the eleven stored; the separate "00" is the closing
  // zero byte.
  EXPECT_EQ(ServiceLabel(TextField::ManufactureDate, "2020"), "3230323030303030303030" "00");
  // An empty date is stored as eleven "0" characters, not as zero bytes.
  EXPECT_EQ(ServiceLabel(TextField::CalibrationDate, ""), "3030303030303030303030" "00");
  EXPECT_EQ(MaxLength(HexField::Revision), 8);
  EXPECT_EQ(MaxLength(TextField::Serial), 9);
}

// Port n has its value in word 36 + n, so port 0 is read from word 36 and port 7 is written to
// word 43. Words 21 and 22 hold the directions.
TEST_F(OlderWizardTest, DigitalBoardsWriteTheirDirectionsAndValuesAt36) {
  for (const int board : {0, 1}) {
    OlderWizard w;
    StartOn(w, board);
    EXPECT_EQ(w.Page().portText[0], initvals::Hex(KnownImage(board)[36], 4));
    const std::vector<WORD> before = Eeprom(board);
    // Turning port 2 into an output clears bit 3 of word 21: 0xFF93 here, against the 0xFF9B that
    // an unchanged write of board 0 gives.
    w.SetPortInput(2, false);
    w.SetPortText(7, "BEEF");
    ASSERT_TRUE(w.Write());
    // Word 22 of the known image is 0x1016|0x2000 for board 1: its bits 1 and 4 stay inputs.
    const WORD high = static_cast<WORD>(0xFF84 | (before[22] & 0x1B));
    EXPECT_EQ(Changed(before, Eeprom(board)), (std::map<int, WORD>{{21, 0xFF93}, {22, high}, {43, 0xBEEF}})) << board;
    EXPECT_EQ(FirstWords(board, kEepromWrite), std::vector<std::uint32_t>{155});
  }
}

// DAC d has its value in word 54 + d, so the 96 DACs take words 54 to 149. The 8-DAC board goes
// through the same words, though its window shows one tab.
TEST_F(OlderWizardTest, AnalogBoardsWriteAllNinetySixDacs) {
  OlderWizard w;
  StartOn(w, 2);  // eight DACs: 8-31 disabled, 32-95 as the window holds them
  EXPECT_EQ(w.Page().panel, Panel::Ao);
  EXPECT_EQ(w.Page().dacTabs, 1);
  EXPECT_TRUE(w.Page().dacEnabled[7]);
  EXPECT_FALSE(w.Page().dacEnabled[8]);
  EXPECT_EQ(w.Page().dacText.size(), 96u);
  const std::vector<WORD> before = Eeprom(2);
  w.SetDacText(0, "0001");
  ASSERT_TRUE(w.Write());
  EXPECT_EQ(Changed(before, Eeprom(2)), (std::map<int, WORD>{{54, 1}}));  // DACs 8-95 as read

  for (const int board : {3, 4}) {
    w.SelectBoard(board);
    EXPECT_EQ(w.Page().dacTabs, 3);
    EXPECT_TRUE(w.Page().dacEnabled[31]);
    const std::vector<WORD> image = Eeprom(board);
    // Both values are typed before the reset to show that it replaces them, also on the second and
    // third tabs; DAC 95 is then typed again to show that a later edit wins over the reset.
    w.SetDacText(40, "4000");
    w.SetDacText(95, "FFFF");
    w.ResetDacs();  // every one of the 96
    w.SetDacText(95, "0123");
    ASSERT_TRUE(w.Write());
    std::map<int, WORD> expected;
    // The map lists every DAC word but the last as changed to 0x8000, so the known image must not
    // already hold that value in any of them.
    for (int d = 0; d < 95; ++d) expected[54 + d] = 0x8000;
    expected[149] = 0x0123;
    EXPECT_EQ(Changed(image, Eeprom(board)), expected) << board;
  }
}

TEST_F(OlderWizardTest, TheServicePageEditsTheHeader) {
  std::vector<WORD> image = KnownImage(0);
  // A serial shorter than its field: "273001" and four zero bytes.
  for (int w = 1; w <= 5; ++w) image[static_cast<std::size_t>(w)] = 0;
  // The lower-numbered byte of a word is its low half, so "2" goes into the low byte of word 1 and
  // "7" into its high byte. Words 1 to 5 are the ten bytes of the serial number.
  image[1] = static_cast<WORD>('2' | ('7' << 8));
  image[2] = static_cast<WORD>('3' | ('0' << 8));
  image[3] = static_cast<WORD>('0' | ('1' << 8));
  StoreEeprom(0, image);

  OlderWizard w;
  const std::vector<std::string> arguments = {"-x", "/c"};
  // The switch counts wherever it stands among the arguments, here after another one.
  EXPECT_TRUE(OlderWizard::HiddenPageSwitch(w.layout(), arguments));
  StartOn(w, 0, true);
  const ServicePage& page = w.Service();
  EXPECT_EQ(page.hex[0], initvals::Hex(image[0] & 0xFF, 2));
  EXPECT_EQ(page.hex[1], initvals::Hex(image[0] >> 8, 2));
  // The revision spans two words, the low half first: word 18 is low, word 19 high.
  EXPECT_EQ(page.hex[3], initvals::Hex(static_cast<std::uint32_t>(image[19]) << 16 | image[18], 8));
  EXPECT_EQ(page.hex[2], initvals::Hex(image[20], 4));
  EXPECT_EQ(page.hex[4], initvals::Hex(image[53], 4));
  EXPECT_EQ(page.text[0], "273001");
  // The text ends at the first zero byte, but the label shows all ten bytes. If the label were
  // made from the text, the zeros would turn into "0" characters on the next write.
  EXPECT_EQ(page.label[0], "32373330303100000000");
  EXPECT_EQ(page.text[1], "2021-03-04");

  // Written unchanged, the header stays byte for byte what it was.
  std::vector<WORD> before = Eeprom(0);
  ASSERT_TRUE(w.Write());
  // Only the direction words differ, since a write composes them anew from the port settings.
  EXPECT_EQ(Changed(before, Eeprom(0)), (std::map<int, WORD>{{21, 0xFF9B}, {22, static_cast<WORD>(0xFF84 | (before[22] & 0x1B))}}));

  before = Eeprom(0);
  messages_.Clear();
  w.SetServiceText(TextField::Serial, "AB12");
  EXPECT_EQ(w.Service().label[0], "41423132303030300000");
  // Eleven characters fill the date completely, so nothing is padded and the closing zero byte
  // still follows.
  w.SetServiceText(TextField::CalibrationDate, "2024-12-31X");
  EXPECT_EQ(w.SetServiceHex(HexField::AdcFifo, "1f"), "1f");
  EXPECT_EQ(w.SetServiceHex(HexField::Revision, "DEADBEEF"), "DEADBEEF");
  // One bad digit discards the whole text, so word 53 is expected to be 0 after the write below.
  EXPECT_EQ(w.SetServiceHex(HexField::FwModeSelect, "12X"), "0000");
  EXPECT_EQ(Texts(), std::vector<std::string>{kServiceHexOnly});
  // Clearing the edit shows no message; the failure comes at Write, while the page is being
  // assembled, and the EEPROM must then be untouched.
  w.SetServiceHex(HexField::FirstUseDate, "");
  EXPECT_EQ(FailureOf([&] { w.Write(); }), "'$' is not a valid integer value");
  EXPECT_EQ(Eeprom(0), before);
  w.SetServiceHex(HexField::FirstUseDate, "0A0B");
  ASSERT_TRUE(w.Write());
  const std::vector<WORD> after = Eeprom(0);
  std::string serial;
  // Takes byte b out of its word: an even b is the low half, an odd b the high half; the cast
  // drops the rest.
  for (std::size_t b = 2; b < 12; ++b) serial.push_back(static_cast<char>(after[b / 2] >> (8 * (b % 2))));
  // The length is given because the expected bytes contain zeros, at which a plain literal would
  // end.
  EXPECT_EQ(serial, std::string("AB120000\0\0", 10));
  std::string date;
  for (std::size_t b = 24; b < 36; ++b) date.push_back(static_cast<char>(after[b / 2] >> (8 * (b % 2))));
  EXPECT_EQ(date, std::string("2024-12-31X\0", 12));
  EXPECT_EQ(after[0] & 0xFF, 0x1F);
  EXPECT_EQ(after[0] >> 8, before[0] >> 8);
  EXPECT_EQ(after[18], 0xBEEF);
  EXPECT_EQ(after[19], 0xDEAD);
  EXPECT_EQ(after[20], 0x0A0B);
  EXPECT_EQ(after[53], 0);
  // Words 6 to 11 hold the manufacture date, which was not typed and so must keep its bytes.
  EXPECT_EQ(std::vector<WORD>(after.begin() + 6, after.begin() + 12), std::vector<WORD>(before.begin() + 6, before.begin() + 12));
}

TEST_F(OlderWizardTest, WithoutTheSwitchTheHeaderIsLeftAlone) {
  OlderWizard w;
  StartOn(w, 1);
  const std::vector<WORD> before = Eeprom(1);
  // The model takes the text all the same; it is AssembleHiddenPage that skips it while the switch
  // is off.
  w.SetServiceHex(HexField::AdcFifo, "FF");  // the page is not there: nothing of it is stored
  ASSERT_TRUE(w.Write());
  for (const auto& [word, value] : Changed(before, Eeprom(1))) EXPECT_TRUE(word == 21 || word == 22) << word;
}

}  // namespace
}  // namespace initvals_v1
