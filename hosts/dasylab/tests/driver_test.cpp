// The built driver as DASYLab drives it: loaded by name through the host's driver side, its
// structure checked at the offsets after describe, the structure checks, the ring steps and the
// error codes of calls in the wrong order or with bad sizes.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "driver_host.h"

namespace dlctest {
namespace {

// The include supplies the list's entries, to be compared as a set below.
const char* const kListed[] = {
#include "dlc_export_names.inc"
};

// Asks nm for the library's defined dynamic symbols. When nm can't be run the set stays empty, so
// a comparison fails instead of passing.
std::set<std::string> DefinedDynamicFunctions(const std::string& path) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only '" + path + "'";
  // The pipe closes through pclose on every return.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    // Each buffer has room for the sscanf width plus the terminator: 63, 7 and 399. A line with
    // fewer than three fields adds nothing.
    char address[64], type[8], name[400];
    // Without the version node nm shows after the name ("DRV_InitDevice@@DLCORVANE_1").
    if (std::sscanf(line, "%63s %7s %399[^@\n]", address, type, name) == 3) names.insert(name);
  }
  return names;
}

// Three sources must agree: the host's table, the included list and the built library. Sets drop
// duplicates, so the count of 32 would catch a name entered twice in the table.
TEST(DriverExports, TheLibraryExportsExactlyTheEntryPoints) {
  const auto& entryPoints = dlab::BoardDriver::EntryPointNames();
  const std::set<std::string> expected(entryPoints.begin(), entryPoints.end());
  EXPECT_EQ(expected.size(), 32u);
  EXPECT_EQ(std::set<std::string>(std::begin(kListed), std::end(kListed)), expected);
  EXPECT_EQ(DefinedDynamicFunctions(DLCORVANE_LIBRARY), expected);
}

// Without InitDevice the driver has no structure to work on: the 42 put in beforehand must still
// be there at the end. Two calls answer 1 even so, StopMeas and SetScanList.
TEST_F(DriverHost, CallsBeforeInitDeviceAnswerZeroAndWriteNothing) {
  S().Put<std::int32_t>(drv::kErrorCode, 42);
  EXPECT_EQ(Drv().TestStruct(), 0);
  EXPECT_EQ(Drv().StartMeas(), 0);
  EXPECT_EQ(Drv().GetInputBufStatus(), 0);
  EXPECT_EQ(Drv().AdvanceInputBuf(), 0);
  EXPECT_EQ(Drv().ExplainGainCode(0, 0), nullptr);
  EXPECT_EQ(Drv().StopMeas(), 1);  // nothing runs
  EXPECT_EQ(Drv().SetScanList(3, 0), 1);
  EXPECT_EQ(Error(), 42);
}

// InitDevice has run here, so the zeros and nulls come from the calls themselves; 42 isn't among
// the codes 0 to 17, so a code written to the field would show.
TEST_F(DriverHost, UnsupportedCallsAnswerZeroAndLeaveTheErrorField) {
  Init();
  S().Put<std::int32_t>(drv::kErrorCode, 42);
  EXPECT_EQ(Drv().GetCounterOutputBuf(), nullptr);
  EXPECT_EQ(Drv().GetCounterOutputStatus(), 0);
  EXPECT_EQ(Drv().AdvanceCounterOutputBuf(), 0);
  EXPECT_EQ(Drv().GetHardwareDescription(), nullptr);
  EXPECT_EQ(Error(), 42);
}

// Version 17 is the one accepted. A wrong one is reported in the structure as code 11; with a null
// pointer the answer 0 is all there is.
TEST_F(DriverHost, InitDeviceRefusesAStructureOfAnotherVersion) {
  S().Put<std::uint16_t>(drv::kVersion, 16);
  EXPECT_EQ(driver.InitDevice(), 0);
  EXPECT_EQ(Error(), 11);
  EXPECT_EQ(Drv().InitDevice(nullptr), 0);
}

TEST_F(DriverHost, DescribeFillsTheStructureAtItsOffsets) {
  Init();
  drv::DriverStructView s = S();
  // Where a value depends on the board, the expectation comes from the emulator's own description;
  // the rest are fixed numbers.
  const CvAdapterInfo board = Board(0);
  EXPECT_EQ(s.Get<std::uint16_t>(drv::kVersion), 17);
  EXPECT_EQ(s.Get<std::int32_t>(drv::kErrorCode), 0);
  EXPECT_EQ(s.Text(drv::kDescription, 60), "Corvane DASYLab driver");
  EXPECT_EQ(s.Text(drv::kAdapterText, 20), " " + std::string(board.serial));
  EXPECT_EQ(s.Get<std::uint32_t>(drv::kMagic), 74168u);
  const std::string version(s.Text(drv::kVersionText, 40));
  EXPECT_EQ(version.rfind("V ", 0), 0u) << version;
  // Only the prefix and the length are checked, so another version number or date of the same
  // width passes.
  EXPECT_EQ(version.size(), std::string("V 1.0.8.3/Dec 15 2026").size()) << version;
  EXPECT_EQ(s.Text(drv::kSecondText, 60), "---/---");
  char help[20];
  s.Bytes(drv::kHelpFile, help, sizeof help);
  // Eleven characters and nine zeros: the rest of the 20-byte field must be cleared too.
  EXPECT_EQ(std::memcmp(help, "Corvane.hlp\0\0\0\0\0\0\0\0\0", 20), 0);
  EXPECT_EQ(s.Get<double>(drv::kRateFactor), 1.0);
  EXPECT_EQ(s.Get<double>(drv::kMaxRate), board.analog_in.rate);
  EXPECT_EQ(s.Get<double>(drv::kRateFactor2), 1.0);
  EXPECT_EQ(s.Get<double>(drv::kMaxRateCopy), board.analog_in.rate);
  // The counter's channel count stands twice, in the third and the sixth place.
  const std::uint32_t counts[7] = {board.analog_in.channels, board.digital_in.channels, board.counter.channels,
                                   board.analog_out.channels, board.digital_out.channels, board.counter.channels,
                                   board.digital_in.bits};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(s.Get<std::uint16_t>(drv::kCounts + 2 * i), counts[i]) << i;
  const std::int16_t gains[5] = {1, 10, 100, 1000, 0};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(s.Get<std::int16_t>(drv::kGains + 2 * i), gains[i]) << i;
  // 31 is the last of the 32 gain entries.
  EXPECT_EQ(s.Get<std::int16_t>(drv::kGains + 2 * 31), 0);
  for (std::size_t c = 0; c < board.analog_in.channels; ++c) {
    const std::size_t at = drv::kAiTable + drv::kAiEntry * c;
    EXPECT_EQ(s.Get<double>(at), -5.0);
    EXPECT_EQ(s.Get<double>(at + 8), 5.0);
    EXPECT_EQ(s.Get<std::uint32_t>(at + 16), 4096u) << "a board with data XOR 0x800 has 12 bits";
    EXPECT_EQ(s.Get<std::uint16_t>(at + 20), 0);
    EXPECT_EQ(s.Get<std::uint16_t>(at + 22), 2);
  }
  EXPECT_EQ(s.Get<std::uint16_t>(drv::kAiTable + drv::kAiEntry * 16 + 22), 0) << "past the board's channels";
  EXPECT_EQ(s.Get<std::uint16_t>(drv::kDiTable + 2), 0xFFFF);
  EXPECT_EQ(s.Get<double>(drv::kCounter2Table + drv::kCounter2Entry * 2), 1000000.0);
  EXPECT_EQ(s.Get<std::uint16_t>(drv::kCounter2Table + drv::kCounter2Entry * 2 + 10), 3);
  EXPECT_EQ(s.Get<std::uint32_t>(drv::kCounter2Table + drv::kCounter2Entry * 2 + 16), 0xFFFFu);
  EXPECT_EQ(s.Get<double>(drv::kAoTable), board.analog_out.range_max[0]);
  EXPECT_EQ(s.Get<double>(drv::kAoTable + 8), board.analog_out.range_min[0]);
  EXPECT_EQ(s.Get<std::uint32_t>(drv::kAoTable + 16), 1u << board.analog_out.bits);
  EXPECT_EQ(s.Get<std::uint16_t>(drv::kDoTable + 2), 0xFFFF);
  EXPECT_EQ(s.Get<std::uint32_t>(24272), 64u);
  EXPECT_EQ(s.Get<std::uint32_t>(24278), 7u);
  EXPECT_EQ(s.Get<std::uint32_t>(24282), 1u);
  EXPECT_EQ(s.Get<double>(drv::kSampleRate), 10000.0);
  EXPECT_EQ(s.Get<std::uint32_t>(drv::kInputRingSize), 262144u);
  EXPECT_EQ(s.Text(drv::kSettings, 4), "Vqxe");
}

// Settings are changed after InitDevice, and TestStruct runs the describe again. Differential
// marks channels 8 to 15 with 1 at offset 20, unipolar 10 V gives 0 to 10, and 16 bits give 65536
// steps.
TEST_F(DriverHost, APartialDescribeFollowsTheStoredChoicesAndBoard) {
  Init(1);  // the 16-bit board
  S().Put<std::int32_t>(drv::kSettings + 8, 1);   // Differential
  S().Put<std::int32_t>(drv::kSettings + 28, 1);  // Unipolar
  S().Put<std::int32_t>(drv::kSettings + 12, 1);  // 10 V
  S().Put<std::uint16_t>(drv::kGainCodes + drv::kGainCodeEntry * 3, 2);
  SetInput({0}, 256, 1000.0);
  ASSERT_EQ(Drv().TestStruct(), 1) << Error();
  for (std::size_t c = 0; c < 16; ++c) {
    const std::size_t at = drv::kAiTable + drv::kAiEntry * c;
    EXPECT_EQ(S().Get<std::uint16_t>(at + 20), (c >= 8 ? 1 : 0)) << c;
    EXPECT_EQ(S().Get<double>(at), 0.0);
    EXPECT_EQ(S().Get<double>(at + 8), 10.0);
    EXPECT_EQ(S().Get<std::uint32_t>(at + 16), 65536u);
  }
  EXPECT_EQ(S().Get<std::uint16_t>(drv::kGainCodes + drv::kGainCodeEntry * 3), 2) << "a partial describe keeps them";
}

// Each step mends the setting refused before and spoils the next, so just one check can fail at a
// time. ClearError in between shows that a code comes from the call under test.
TEST_F(DriverHost, TestStructChecksInOrder) {
  Init();
  EXPECT_EQ(Drv().TestStruct(), 0);
  EXPECT_EQ(Error(), 4) << "no channel";
  ClearError();
  S().Put<std::uint32_t>(drv::kDiEnable, 1);
  S().Put<std::uint32_t>(drv::kInputBlock, 0);
  EXPECT_EQ(Drv().TestStruct(), 0);
  EXPECT_EQ(Error(), 3) << "no input block";
  ClearError();
  S().Put<std::uint32_t>(drv::kInputBlock, 64);
  S().Put<double>(drv::kSampleRate, 0.0);
  EXPECT_EQ(Drv().TestStruct(), 0);
  EXPECT_EQ(Error(), 16) << "no sample rate";
  ClearError();
  S().Put<double>(drv::kSampleRate, 1000.0);
  // With the other settings good, only the version can be the reason.
  S().Put<std::uint16_t>(drv::kVersion, 16);
  EXPECT_EQ(Drv().TestStruct(), 0);
  EXPECT_EQ(Error(), 0) << "another version fails without a code";
  S().Put<std::uint16_t>(drv::kVersion, 17);
  EXPECT_EQ(Drv().TestStruct(), 1);
}

// 32768 samples hold only eight blocks of 4096, so the ring grows to 16 * 4096 = 65536.
TEST_F(DriverHost, TestStructGrowsTheRingToSixteenWholeBlocks) {
  Init();
  SetInput({0}, 4096, 1000.0);
  ASSERT_EQ(Drv().SetInputBufferSize(32768), 1);
  EXPECT_EQ(S().Get<std::uint32_t>(drv::kInputRingSize), 32768u);
  ASSERT_EQ(Drv().TestStruct(), 1);
  EXPECT_EQ(S().Get<std::uint32_t>(drv::kInputRingSize), 65536u);
  // A ring of whole blocks: 262144 samples in blocks of 1000 become 262000.
  S().Put<std::uint32_t>(drv::kInputRingSize, 262144);
  S().Put<std::uint32_t>(drv::kInputBlock, 1000);
  ASSERT_EQ(Drv().TestStruct(), 1);
  EXPECT_EQ(S().Get<std::uint32_t>(drv::kInputRingSize), 262000u);
}

TEST_F(DriverHost, BufferSizesAreRefusedWhenZeroOrWhileRunning) {
  Init();
  EXPECT_EQ(Drv().SetInputBufferSize(0), 0);
  EXPECT_EQ(Error(), 6);
  ClearError();
  EXPECT_EQ(Drv().SetAnalogOutputBufferMode(1, 0, 0), 0);
  EXPECT_EQ(Error(), 6);
  ClearError();
  EXPECT_EQ(Drv().SetDigitalOutputBufferMode(0, 0xFFFFFFFFu, 0), 0);
  EXPECT_EQ(Error(), 6) << "more than the driver can have";
  ClearError();
  // The digital input alone is enough to start a measurement, which the refusals with code 10
  // need.
  S().Put<std::uint32_t>(drv::kDiEnable, 1);
  S().Put<std::uint32_t>(drv::kInputBlock, 64);
  S().Put<double>(drv::kSampleRate, 1000.0);
  ASSERT_EQ(Drv().TestStruct(), 1);
  ASSERT_EQ(Drv().StartMeas(), 1) << Error();
  // The unary plus turns each lambda into a plain function pointer, giving the list one element
  // type.
  for (auto call : {+[](const dlab::BoardDriver::EntryPoints& d) { return d.SetInputBufferSize(1024); },
                    +[](const dlab::BoardDriver::EntryPoints& d) { return d.SetAnalogOutputBufferMode(0, 1024, 0); },
                    +[](const dlab::BoardDriver::EntryPoints& d) { return d.SetDigitalOutputBufferMode(0, 1024, 0); },
                    +[](const dlab::BoardDriver::EntryPoints& d) { return d.SetCounterOutputBufferMode(0, 1024, 0); }}) {
    ClearError();
    EXPECT_EQ(call(Drv()), 0);
    EXPECT_EQ(Error(), 10);
  }
  ClearError();
  EXPECT_EQ(Drv().TestStruct(), 0);
  EXPECT_EQ(Error(), 10);
  EXPECT_EQ(Drv().StartMeas(), 0) << "a second start";
  EXPECT_EQ(Drv().StopMeas(), 1);
}

// No measurement runs, and the read step doesn't ask for data. The ring is exactly 16 blocks, so
// TestStruct has no reason to resize it, and 15 steps stop at 15360, one block short of the end.
TEST_F(DriverHost, TheInputReadStepWrapsAtTheRingsEnd) {
  Init();
  SetInput({0}, 1024, 1000.0);
  ASSERT_EQ(Drv().SetInputBufferSize(16 * 1024), 1);
  ASSERT_EQ(Drv().TestStruct(), 1);
  const std::uint16_t* base = Drv().GetInputBuf();
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(Drv().GetInputBufStatus(), 0) << "nothing written";
  for (int i = 0; i < 15; ++i) ASSERT_EQ(Drv().AdvanceInputBuf(), 1);
  EXPECT_EQ(Drv().GetInputBuf(), base + 15 * 1024);
  ASSERT_EQ(Drv().AdvanceInputBuf(), 1);
  EXPECT_EQ(Drv().GetInputBuf(), base) << "a block that ends at the ring's end leaves the position at 0";
  // The wrap flag toggled: write - read + size is a whole ring.
  EXPECT_EQ(Drv().GetInputBufStatus(), 1);
}

// Nothing takes samples out, so the room only shrinks: 1024, then 256 after three blocks, which
// still holds one, then 0 after the fourth, where the position is back at 0 as in an empty ring.
TEST_F(DriverHost, TheOutputWriteStepWrapsAndCountsTheFill) {
  Init();
  S().Put<std::uint32_t>(drv::kAoBlock, 256);
  ASSERT_EQ(Drv().SetAnalogOutputBufferMode(0, 1024, 0), 1);
  std::uint16_t* base = Drv().GetAnalogOutputBuf();
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(Drv().GetAnalogOutputStatus(), 1) << "a whole ring of room";
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Drv().AdvanceAnalogOutputBuf(), 1);
  EXPECT_EQ(Drv().GetAnalogOutputBuf(), base + 768);
  EXPECT_EQ(Drv().GetAnalogOutputStatus(), 1) << "room for one more";
  ASSERT_EQ(Drv().AdvanceAnalogOutputBuf(), 1);
  EXPECT_EQ(Drv().GetAnalogOutputBuf(), base);
  EXPECT_EQ(Drv().GetAnalogOutputStatus(), 0) << "full";
}

// A block of 2048 can't fit a ring of 1024. Setting the buffer size succeeds; the refusal comes
// with the step, as code 3, for both output rings.
TEST_F(DriverHost, AStepLargerThanTheRingIsRefused) {
  Init();
  S().Put<std::uint32_t>(drv::kAoBlock, 2048);
  ASSERT_EQ(Drv().SetAnalogOutputBufferMode(0, 1024, 0), 1);
  EXPECT_EQ(Drv().AdvanceAnalogOutputBuf(), 0);
  EXPECT_EQ(Error(), 3);
  ClearError();
  S().Put<std::uint32_t>(drv::kDoBlock, 2048);
  ASSERT_EQ(Drv().SetDigitalOutputBufferMode(0, 1024, 0), 1);
  EXPECT_EQ(Drv().AdvanceDigitalOutputBuf(), 0);
  EXPECT_EQ(Error(), 3);
}

// Gain code 1 is a gain of 10, so 10 V becomes 1 V. TestStruct runs after each change of the
// settings, before the texts are asked for. Unipolar texts have six decimals, bipolar ones two.
TEST_F(DriverHost, GainTextsFollowTheTypeAndRange) {
  Init();
  S().Put<std::int32_t>(drv::kSettings + 12, 1);  // 10 V
  S().Put<std::uint32_t>(drv::kDiEnable, 1);
  S().Put<std::uint32_t>(drv::kInputBlock, 64);
  ASSERT_EQ(Drv().TestStruct(), 1);
  ASSERT_NE(Drv().ExplainGainCode(0, 1), nullptr);
  EXPECT_STREQ(Drv().ExplainGainCode(0, 1), " -1.00  -  1.00 V");
  EXPECT_STREQ(Drv().ExplainGainCode(0, 0), " -10.00  -  10.00 V");
  S().Put<std::int32_t>(drv::kSettings + 28, 1);  // Unipolar
  ASSERT_EQ(Drv().TestStruct(), 1);
  EXPECT_STREQ(Drv().ExplainGainCode(0, 1), " 0.000000  -  1.000000 V");
  EXPECT_STREQ(Drv().ExplainGainCode(0, 4), "") << "a gain of 0";
  EXPECT_STREQ(Drv().ExplainGainCode(0, 32), "") << "past the gain table";
  EXPECT_STREQ(Drv().ExplainGainCode(0, -1), "");
}

// The whole structure is copied first and compared byte by byte after six calls, so a change in an
// unexpected field is found too.
TEST_F(DriverHost, DialogsWithoutWindowsChangeNothing) {
  Init();
  std::vector<std::uint8_t> before(drv::kDlabDriverStructSize);
  std::memcpy(before.data(), driver.StructBytes(), drv::kDlabDriverStructSize);
  for (std::int32_t kind : {0, 1, 2, 3, 4, 5}) EXPECT_EQ(Drv().ShowDialog(kind, 0), 1) << kind;
  EXPECT_EQ(std::memcmp(before.data(), driver.StructBytes(), drv::kDlabDriverStructSize), 0);
}

// Only single outputs are enabled, so no thread serves the digital input or the counter, and their
// reads answer 0.
TEST_F(DriverHost, SingleValuesNeedTheirThreads) {
  Init();
  S().Put<std::uint32_t>(drv::kDoSingle, 1);
  S().Put<std::uint32_t>(drv::kAoSingle, 1);
  S().Put<std::uint32_t>(drv::kInputBlock, 64);
  EXPECT_EQ(Drv().ReadDigitalInput(0), 0);
  ASSERT_EQ(Drv().TestStruct(), 1);
  ASSERT_EQ(Drv().StartMeas(), 1) << Error();
  // A non-zero input makes the 0 below a refusal, not the board's value.
  cv::emu::set_digital_input(0, 0, 0x5A);
  EXPECT_EQ(Drv().ReadDigitalInput(0), 0) << "no digital-input thread while the output one runs";
  EXPECT_EQ(Drv().WriteDigitalOutput(0, 0xA5), 1);
  EXPECT_EQ(cv::emu::digital_state(0)->output_word & 0xFF, 0xA5u);
  // Channel 1 goes first: if the second write didn't keep the other half of the shared word,
  // codes[1] would no longer be 0x123.
  EXPECT_EQ(Drv().WriteAnalogOutput(1, 0x123), 1);
  EXPECT_EQ(Drv().WriteAnalogOutput(0, 0x456), 1);
  const std::vector<std::uint32_t> codes = cv::emu::analog_output_codes(0);
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes[0], 0x456u);
  EXPECT_EQ(codes[1], 0x123u);
  EXPECT_EQ(Drv().ReadCounterInput(0), 0) << "no counter thread";
  ASSERT_EQ(Drv().StopMeas(), 1);
}

}  // namespace
}  // namespace dlctest
