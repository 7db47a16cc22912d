// The image codecs, board kinds, numbers and dialogs of both layouts, without boards.
#include <gtest/gtest.h>

#include "StartupImage.h"
#include "ValueDialogs.h"
#include "Values.h"
#include "Wizard.h"
#include "vcl/Exception.h"
#include "vcl/Notifier.h"

namespace initvals {
namespace {

// Ports 0 to 3 sit in bits 0, 1, 3 and 4 of the low word and ports 4 to 7 in the same bits of the
// high word, a set bit meaning input. That is why 0x001B reads as four inputs and 0x0004 as none.
TEST(StartupImage, DirectionWordsKeepTheirFixedBits) {
  StartupImage image;
  image.SetWord(kDirectionWordLow, 0x001B);
  image.SetWord(kDirectionWordHigh, 0x0004);
  std::array<bool, kPorts> inputs{};
  for (int p = 0; p < kPorts; ++p) inputs[static_cast<std::size_t>(p)] = image.PortIsInput(p);
  EXPECT_EQ(inputs, (std::array<bool, kPorts>{true, true, true, true, false, false, false, false}));
  // Writing back puts 0xFF80 around the low word's port bits and 0xFF84 around the high word's, so
  // 0x1B becomes 0xFF9B and an empty high half 0xFF84.
  image.SetDirections(inputs);
  EXPECT_EQ(image.Word(kDirectionWordLow), 0xFF9B);
  EXPECT_EQ(image.Word(kDirectionWordHigh), 0xFF84);
  // Port 1 alone gives 0xFF80 | 0x02. Ports 4 and 7 give 0xFF84 | 0x01 | 0x10 = 0xFF95, where bit
  // 2 belongs to no port.
  image.SetDirections({false, true, false, false, true, false, false, true});
  EXPECT_EQ(image.Word(kDirectionWordLow), 0xFF82);
  EXPECT_EQ(image.Word(kDirectionWordHigh), 0xFF95);
}

// Byte n lives in word 21 + n / 2, in the high half when n is even, so the 64 bytes fill words 21
// to 52.
TEST(StartupImage, CalibrationBytesTakeTheHighHalfFirst) {
  StartupImage image;
  image.SetWord(21, 0xABCD);
  image.SetWord(52, 0x1234);
  EXPECT_EQ(image.CalibrationByte(0), 0xAB);
  EXPECT_EQ(image.CalibrationByte(1), 0xCD);
  EXPECT_EQ(image.CalibrationByte(63), 0x34);
  image.SetCalibrationByte(2 * 8 + 4, 0x12);  // chip 2, DAC 4: word 31, high half
  EXPECT_EQ(image.Word(31), 0x1200);
  // Byte 62 shares word 52 with byte 63, so the low half 0x34 set above must survive the change.
  image.SetCalibrationByte(62, 0x77);
  EXPECT_EQ(image.Word(52), 0x7734);
}

TEST(StartupImage, HeaderFieldsOfBothLayouts) {
  StartupImage image;
  const std::string serial = "0123456789ABC";  // longer than its field
  // The text starts at byte 2 and its field ends at byte 11, so the last three characters land in
  // bytes 12 to 14, outside the field.
  for (std::size_t i = 0; i < serial.size(); ++i) image.SetByte(2 + i, static_cast<std::uint8_t>(serial[i]));
  EXPECT_EQ(image.Serial(), "0123456789");  // never past the field's ten bytes
  // Byte 5 is the fourth character. A zero there ends the text early, leaving "012".
  image.SetByte(5, 0);
  EXPECT_EQ(image.Serial(), "012");
  image.SetRevision(0x11223344);
  image.SetFirstUseDate(0xBEEF);
  // The 32-bit revision is stored low word first, in words 18 and 19.
  EXPECT_EQ(image.Word(18), 0x3344);
  EXPECT_EQ(image.Word(19), 0x1122);
  EXPECT_EQ(image.Word(20), 0xBEEF);
  EXPECT_EQ(image.Revision(), 0x11223344u);
  EXPECT_EQ(image.FirstUseDate(), 0xBEEF);
}

// The same model id can have a panel in one layout and none in the other, or in both. An empty
// kind in the table is the expected answer for an id that the layout gives no panel.
TEST(BoardKinds, ByModelIdInEachLayout) {
  struct Case {
    std::uint32_t id;
    BoardKind newer, older;
  };
  const Case cases[] = {
      {331, {Panel::Dio, 4}, {Panel::Dio, 4}},  {587, {Panel::Dio, 4}, {}},
      {609, {Panel::Dio, 4}, {}},               {332, {Panel::Dio, 8}, {Panel::Dio, 8}},
      {588, {Panel::Dio, 8}, {}},               {334, {Panel::Ao, 8}, {Panel::Ao, 8}},
      {341, {Panel::Ao, 8}, {}},                {591, {Panel::Ao, 16}, {}},
      {336, {Panel::Ao, 32}, {Panel::Ao, 32}},  {337, {}, {Panel::Ao, 96}},
      {340, {}, {Panel::Ao, 96}},               {0x111, {}, {}},
  };
  for (const Case& c : cases) {
    const BoardKind newer = NewerLayout().KindOf(c.id), older = OlderLayout().KindOf(c.id);
    EXPECT_EQ(newer.panel, c.newer.panel) << c.id;
    EXPECT_EQ(newer.count, c.newer.count) << c.id;
    EXPECT_EQ(older.panel, c.older.panel) << c.id;
    EXPECT_EQ(older.count, c.older.count) << c.id;
  }
}

TEST(Values, HexTexts) {
  EXPECT_EQ(TryParseHex("ff80"), 0xFF80u);
  // Zero is a parsed value and must stay distinct from the failed result that the texts below
  // give.
  EXPECT_EQ(TryParseHex("0"), 0u);
  for (const char* bad : {"", " ", "12G", "-1", "$1", "0x1", " 1"}) EXPECT_FALSE(TryParseHex(bad)) << bad;
  EXPECT_EQ(ParseHex("FFFF"), 0xFFFFu);
  // The second argument is the largest value accepted. Without it FFFF still passes, while 12345
  // below is refused although its digits are all hexadecimal.
  EXPECT_EQ(ParseHex("FFFFFFFF", 0xFFFFFFFF), 0xFFFFFFFFu);
  // The message quotes the text with a $ in front, so even a blank edit is reported as '$'.
  for (const auto& [text, message] : {std::pair{"", "'$' is not a valid integer value"},
                                      std::pair{"12G", "'$12G' is not a valid integer value"},
                                      std::pair{"12345", "'$12345' is not a valid integer value"}}) {
    try {
      (void)ParseHex(text);
      ADD_FAILURE() << text;
    } catch (const vcl::EConvertError& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
  EXPECT_EQ(Hex(0x1B, 4), "001B");
}

// Codes spread -10 V to 10 V over 0 to 65535, round to the nearest and clamp outside the range.
// For 5 V, 15 / 20 * 65535 = 49151.25 gives 49151, and for -5 V 16383.75 gives 16384.
TEST(Values, DacCodesAndVolts) {
  const std::pair<double, std::uint32_t> codes[] = {
      {10.0, 0xFFFF}, {-10.0, 0}, {0.0, 0x8000}, {5.0, 49151}, {-5.0, 16384}, {10.5, 0xFFFF}, {-11.0, 0},
  };
  for (const auto& [volts, code] : codes) EXPECT_EQ(DacCode(volts), code) << volts;
  // 0 V falls between two codes, at 32767.5, so its code 0x8000 reads back as about 0.00015 V. The
  // text has no leading zero.
  EXPECT_EQ(DacVoltsText(0x8000), ".00015");
  EXPECT_EQ(DacVoltsText(0xFFFF), "10");
  EXPECT_EQ(DacVoltsText(0), "-10");
  // The word is 0x1000 plus the chip shifted left by 13, the DAC shifted left by 8 and the value:
  // 0x6000 + 0x1000 + 0x500 + 0x7F = 0x757F.
  EXPECT_EQ(CalibrationDacWord(3, 5, 0x7F), 0x757Fu);
  EXPECT_EQ(CalibrationDacWord(7, 7, 0xFF), 0xF7FFu);
  EXPECT_EQ(CalibrationDacWord(0, 0, 0), 0x1000u);
}

TEST(ValueDialogs, PortBoxesMakeTheValue) {
  PortDialogModel port;
  port.SetBits(0xA5A5);
  std::array<bool, kValueBits> boxes{};
  for (int b = 0; b < kValueBits; ++b) boxes[static_cast<std::size_t>(b)] = port.Checked(b);
  EXPECT_EQ(boxes, (std::array<bool, kValueBits>{true, false, true, false, false, true, false, true, true, false,
                                                 true, false, false, true, false, true}));
  // Box b stands for bit b. Clearing 15 and setting 1 turns 0xA5A5 into 0x25A7.
  boxes[15] = false;
  boxes[1] = true;
  port.SetBoxes(boxes);
  EXPECT_EQ(port.Value(), 0x25A7u);
  EXPECT_EQ(port.HexValue(), "25A7");
  EXPECT_EQ(PortDialogModel::CaptionFor(3), "Initial Port3 Output Value");
  EXPECT_EQ(DacDialogModel::CaptionFor(12), "Initial DAC12 Output Value");
}

// Typing only updates the value and shows no message; the range and number checks run when the
// edit is left.
TEST(ValueDialogs, DacVoltageIsCheckedOnLeaving) {
  vcl::RecordingNotifier messages;
  DacDialogModel dac;
  dac.Open(0x8000);
  EXPECT_EQ(dac.VoltageText(), ".00015");
  dac.VoltageChanged("10");
  EXPECT_EQ(dac.Value(), 0xFFFFu);
  EXPECT_TRUE(dac.VoltageLeft());
  dac.VoltageChanged("-10");
  EXPECT_EQ(dac.Value(), 0u);
  dac.VoltageChanged("");  // blank: nothing changes, leaving is fine
  EXPECT_EQ(dac.Value(), 0u);
  EXPECT_TRUE(dac.VoltageLeft());
  dac.VoltageChanged("abc");  // counts as 0 V while typing
  EXPECT_EQ(dac.Value(), 0x8000u);
  dac.VoltageChanged("2.5");
  EXPECT_EQ(dac.HexValue(), "9FFF");  // 40959.375
  // Even "abc" has raised no message, because it was replaced before the edit was left.
  EXPECT_TRUE(messages.Messages().empty());

  for (const auto& [text, message] : {std::pair{"10.5", "Output voltage should be in the +/- 10V range"},
                                      std::pair{"-10.001", "Output voltage should be in the +/- 10V range"},
                                      std::pair{"1,5", "Not a valid number."}}) {
    dac.VoltageChanged(text);
    EXPECT_LE(dac.Value(), 0xFFFFu) << text;
    // A refused text is replaced by "0.00000" and the value goes back to 0x8000, whatever was
    // typed.
    EXPECT_FALSE(dac.VoltageLeft()) << text;
    EXPECT_EQ(dac.VoltageText(), "0.00000");
    EXPECT_EQ(dac.Value(), 0x8000u);
    // This has to stop the test on failure, since back() on an empty list is undefined.
    ASSERT_FALSE(messages.Messages().empty());
    EXPECT_EQ(messages.Messages().back().text, message);
  }
}

// The switch must match exactly, so "/cc" and "c" do not count, and an empty argument list is
// simply false.
TEST(WizardSwitch, NewerLooksAtTheFirstArgumentOlderAtAll) {
  const std::vector<std::string> second = {"x", "/c"}, first = {"/C"}, neither = {"/cc", "c"}, none = {};
  EXPECT_TRUE(Wizard::HiddenPageSwitch(NewerLayout(), first));
  EXPECT_FALSE(Wizard::HiddenPageSwitch(NewerLayout(), second));
  EXPECT_TRUE(Wizard::HiddenPageSwitch(OlderLayout(), second));
  EXPECT_FALSE(Wizard::HiddenPageSwitch(OlderLayout(), neither));
  EXPECT_FALSE(Wizard::HiddenPageSwitch(NewerLayout(), none));
  EXPECT_EQ(GridColumnHeader(3), "$0003");
  // Each row holds four words, so row 7 starts at 7 * 4 = 28, which is $001C.
  EXPECT_EQ(GridRowHeader(7), "$001C");
}

}  // namespace
}  // namespace initvals
