// What each request export of the catalogue sends and hands back, with the driver's answers
// scripted through the wire tap: the request code, every record word, the outputs, the result.
#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"
#include "tapped_subsystem.h"

namespace {

using Words = std::vector<std::uint32_t>;
// Record size in bytes, 130 words. It is just enough for two leading words and 256 sixteen-bit
// EEPROM words: 8 + 512 = 520.
constexpr int kStandard = 520;

// The driver's answer in these tests: every record word i becomes kOut + i.
constexpr std::uint32_t kOut = 0xA000;
// A positive result other than 0, so an export that returned a fixed success code instead of the
// driver's result would be noticed.
constexpr int kAnswered = 7;

// Every test uses one analog input handle on one board, even for digital, counter and EEPROM
// requests: these tests look at what an export sends and returns, not at what the board does. The
// answer set up here stays in force until a test installs its own.
class Catalogue : public cv::test::TappedSubsystem {
 protected:
  Catalogue() : TappedSubsystem("0x111", AnalogIn) {}
  void SetUp() override {
    TappedSubsystem::SetUp();
    tap_.answer([](int, std::uint32_t* w, int size) -> std::optional<int> {
      // `size` is in bytes. For a request without a record it is 0, so the loop does not touch
      // `w`.
      for (int i = 0; i < size / 4; ++i) w[i] = kOut + static_cast<std::uint32_t>(i);
      return kAnswered;
    });
  }
  // The only request sent, with its record: `words` first, every other word zero.
  void expect_one(int code, int size, const Words& words, const std::string& name) {
    // The tap logs the words as they were sent, before the scripted answer overwrites the record;
    // that is why inputs and zeros can be expected here. Call tap_.clear() before each further
    // request, since exactly one may be logged.
    const auto sent = tap_.sent();
    ASSERT_EQ(sent.size(), 1u) << name;
    EXPECT_EQ(sent[0].code, code) << name;
    EXPECT_EQ(sent[0].size, size) << name;
    // Filling the rest with zeros makes stray data in unused words fail the comparison. `words`
    // must not be longer than the record.
    Words expected(static_cast<std::size_t>(size) / 4, 0);
    std::copy(words.begin(), words.end(), expected.begin());
    EXPECT_EQ(sent[0].words, expected) << name;
  }
};

// One export that returns nothing but its result. `call` binds the arguments, and `words` lists
// them in the order they must appear from word 0. Commands without arguments have size 0 and no
// words, as they send no record at all.
struct InRow {
  const char* name;
  std::function<int(int)> call;
  int code;
  int size;
  Words words;
};

TEST_F(Catalogue, RequestsWithInputsSendTheirWordsInAZeroedRecordAndReturnTheDriversResult) {
  const InRow rows[] = {
      {"EnableInterrupt", [](int h) { return _CvAdapterEnableInterrupt(h, 1); }, 615, kStandard, {1}},
      {"SetBoardEvents1", [](int h) { return _CvAdapterSetBoardEvents1(h, 0x55); }, 618, kStandard, {0x55}},
      {"SetBoardEvents2", [](int h) { return _CvAdapterSetBoardEvents2(h, 0x66); }, 619, kStandard, {0x66}},
      {"CalDACWrite", [](int h) { return _CvCalDACWrite(h, 0x5A80); }, 1213, kStandard, {0x5A80}},
      {"DspRegWrite", [](int h) { return _CvDspRegWrite(h, 0xFFFF85, 0x123456); }, 622, kStandard, {0xFFFF85, 0x123456}},
      {"AInSetCfg", [](int h) { return _CvAInSetCfg(h, 0x6C6, 10, 20); }, 712, kStandard, {0x6C6, 10, 20}},
      {"AInSetCvClk", [](int h) { return _CvAInSetCvClk(h, 32); }, 713, kStandard, {32}},
      {"AInSetClClk", [](int h) { return _CvAInSetClClk(h, 33); }, 714, kStandard, {33}},
      {"AInSetEvents", [](int h) { return _CvAInSetEvents(h, 0x21); }, 716, kStandard, {0x21}},
      {"AInEnableConv", [](int h) { return _CvAInEnableConv(h, 1); }, 718, kStandard, {1}},
      {"AInSetXferSize", [](int h) { return _CvAInSetXferSize(h, 512); }, 730, kStandard, {512}},
      {"AOutSetCfg", [](int h) { return _CvAOutSetCfg(h, 0x2041, 99); }, 812, kStandard, {0x2041, 99}},
      {"AOutSetCvClk", [](int h) { return _CvAOutSetCvClk(h, 44); }, 813, kStandard, {44}},
      {"AOutSetEvents", [](int h) { return _CvAOutSetEvents(h, 3); }, 814, kStandard, {3}},
      {"AOutEnableConv", [](int h) { return _CvAOutEnableConv(h, 1); }, 816, kStandard, {1}},
      {"AOutPutValue", [](int h) { return _CvAOutPutValue(h, 0x800800); }, 822, kStandard, {0x800800}},
      {"DInSetCfg", [](int h) { return _CvDInSetCfg(h, 0xC3); }, 912, kStandard, {0xC3}},
      {"DOutWrite", [](int h) { return _CvDOutWrite(h, 0xBEEF); }, 1012, kStandard, {0xBEEF}},
      {"DIO256CmdWrite", [](int h) { return _CvDIO256CmdWrite(h, 0xAFFFF0, 9); }, 1014, kStandard, {0xAFFFF0, 9}},
      {"DIOIntrEnable", [](int h) { return _CvDIOIntrEnable(h, 1); }, 1018, kStandard, {1}},
      {"DIODMASet", [](int h) { return _CvDIODMASet(h, 4, 5, 6); }, 1019, kStandard, {4, 5, 6}},
      {"UctSetCfg", [](int h) { return _CvUctSetCfg(h, 0x8003); }, 1112, kStandard, {0x8003}},
      {"UctWrite", [](int h) { return _CvUctWrite(h, 1000 << 8 | 0x34); }, 1114, kStandard, {1000 << 8 | 0x34}},
      {"UctSwSetGate", [](int h) { return _CvUctSwSetGate(h, 5); }, 1116, kStandard, {5}},
      {"AInSwStartTrig", _CvAInSwStartTrig, 719, 0, {}},
      {"AInSwStopTrig", _CvAInSwStopTrig, 720, 0, {}},
      {"AInSwCvStart", _CvAInSwCvStart, 721, 0, {}},
      {"AInSwClStart", _CvAInSwClStart, 722, 0, {}},
      {"AInResetCl", _CvAInResetCl, 723, 0, {}},
      {"AInClearData", _CvAInClearData, 724, 0, {}},
      {"AInReset", _CvAInReset, 725, 0, {}},
      {"AOutSwStartTrig", _CvAOutSwStartTrig, 817, 0, {}},
      {"AOutSwStopTrig", _CvAOutSwStopTrig, 818, 0, {}},
      {"AOutSwCvStart", _CvAOutSwCvStart, 819, 0, {}},
      {"AOutClearData", _CvAOutClearData, 820, 0, {}},
      {"AOutReset", _CvAOutReset, 821, 0, {}},
      {"DInClearData", _CvDInClearData, 915, 0, {}},
      {"DInReset", _CvDInReset, 916, 0, {}},
      {"DOutReset", _CvDOutReset, 1013, 0, {}},
      {"UctSwClkStrobe", _CvUctSwClkStrobe, 1117, 0, {}},
      {"UctReset", _CvUctReset, 1118, 0, {}},
  };
  for (const InRow& row : rows) {
    tap_.clear();
    EXPECT_EQ(row.call(handle_), kAnswered) << row.name;
    expect_one(row.code, row.size, row.words, row.name);
    // A handle that is not live reaches no driver.
    tap_.clear();
    // The handle is checked before anything is sent, so the log stays empty and the result is the
    // library's CvBadArgument rather than kAnswered.
    EXPECT_EQ(row.call(handle_ + 1000), CvBadArgument) << row.name;
    EXPECT_TRUE(tap_.sent().empty()) << row.name;
  }
}

// One export with an output pointer. `words` is what it sends and `out_word` the record word whose
// answer it hands back: word 0 if it has no input, word 1 if word 0 carries an address or a
// selector.
struct OutRow {
  const char* name;
  std::function<int(int, std::uint32_t*)> call;
  int code;
  Words words;
  std::size_t out_word;
};

TEST_F(Catalogue, RequestsWithAnOutputWordHandItBackAndRefuseANullPointer) {
  const OutRow rows[] = {
      {"GetBoardStatus", _CvAdapterGetBoardStatus, 617, {}, 0},
      {"DspRegRead", [](int h, std::uint32_t* v) { return _CvDspRegRead(h, 0x000002, v); }, 623, {2}, 1},
      {"AInGetStatus", _CvAInGetStatus, 717, {}, 0},
      {"AInGetDataCount", _CvAInGetDataCount, 635, {}, 0},
      {"AOutGetStatus", _CvAOutGetStatus, 815, {}, 0},
      {"DInGetStatus", _CvDInGetStatus, 913, {}, 0},
      {"DInRead", _CvDInRead, 914, {}, 0},
      {"DIO256CmdRead", [](int h, std::uint32_t* v) { return _CvDIO256CmdRead(h, 0xFC0003, v); }, 1015, {0xFC0003}, 1},
      {"UctGetStatus", _CvUctGetStatus, 1113, {}, 0},
      {"UctRead", [](int h, std::uint32_t* v) { return _CvUctRead(h, 0x1000 | 2 << 9, v); }, 1115, {0x1000 | 2 << 9}, 1},
  };
  for (const OutRow& row : rows) {
    tap_.clear();
    std::uint32_t value = 0;
    EXPECT_EQ(row.call(handle_, &value), kAnswered) << row.name;
    // Each answered word is different, so the value shows which one was copied: UctRead must give
    // 0xA001, not 0xA000.
    EXPECT_EQ(value, kOut + row.out_word) << row.name;
    expect_one(row.code, kStandard, row.words, row.name);

    tap_.clear();
    // With a null output the request is not sent either; the log is checked once for both refusals
    // below.
    EXPECT_EQ(row.call(handle_, nullptr), CvBadArgument) << row.name;
    value = 0x1234;
    EXPECT_EQ(row.call(handle_ + 1000, &value), CvBadArgument) << row.name;
    EXPECT_EQ(value, 0x1234u) << row.name;  // nothing written for a handle that is not live
    EXPECT_TRUE(tap_.sent().empty()) << row.name;
  }
}

TEST_F(Catalogue, OutputsAreCopiedBackAlsoWhenTheRequestFails) {
  // Replaces the fixture's answer with a failure that still fills word 1. A caller gets both the
  // negative result and the value, so the copy back must not depend on success.
  tap_.answer([](int, std::uint32_t* w, int) -> std::optional<int> {
    w[1] = 0x77;
    return -200;
  });
  std::uint32_t value = 0;
  EXPECT_EQ(_CvDIO256CmdRead(handle_, 0xFC0000, &value), -200);
  EXPECT_EQ(value, 0x77u);
}

TEST_F(Catalogue, SingleSampleIsTheRecordsFirstSixteenBits) {
  std::uint16_t value = 0;
  EXPECT_EQ(_CvAInGetValue(handle_, &value), kAnswered);
  EXPECT_EQ(value, kOut & 0xFFFF);
  expect_one(726, kStandard, {}, "AInGetValue");
  EXPECT_EQ(_CvAInGetValue(handle_, nullptr), CvBadArgument);
}

TEST_F(Catalogue, SampleAndValueBlocksTravelByAddressAndTheCountComesBackInWordOne) {
  // Left uninitialized because the scripted driver answers only in the record and never writes
  // through the address; just the address itself is checked.
  std::uint16_t samples[16];
  std::uint32_t count = 0;
  EXPECT_EQ(_CvAInGetSamples(handle_, 16, samples, &count), kAnswered);
  EXPECT_EQ(count, kOut + 1);
  // The 64-bit address goes out as two words, the low half in word 2 and the high half in word 3.
  // Word 1 is sent as zero and returns the count, here 0xA001.
  const auto at = reinterpret_cast<std::uintptr_t>(samples);
  expect_one(727, kStandard, {16, 0, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at >> 32)}, "GetSamples");

  tap_.clear();
  const std::uint32_t values[3] = {1, 2, 3};
  std::uint32_t taken = 0;
  EXPECT_EQ(_CvAOutPutBlock(handle_, 3, values, &taken), kAnswered);
  EXPECT_EQ(taken, kOut + 1);
  const auto from = reinterpret_cast<std::uintptr_t>(values);
  expect_one(823, kStandard, {3, 0, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(from >> 32)}, "PutBlock");

  tap_.clear();
  // Both pointers are required in each direction, and a null one is refused before a request is
  // made.
  EXPECT_EQ(_CvAInGetSamples(handle_, 16, nullptr, &count), CvBadArgument);
  EXPECT_EQ(_CvAInGetSamples(handle_, 16, samples, nullptr), CvBadArgument);
  EXPECT_EQ(_CvAOutPutBlock(handle_, 3, nullptr, &taken), CvBadArgument);
  EXPECT_EQ(_CvAOutPutBlock(handle_, 3, values, nullptr), CvBadArgument);
  EXPECT_TRUE(tap_.sent().empty());
}

TEST_F(Catalogue, ChannelListSendsItsCountAtWordTwoAndRefusesCountsItCannotHold) {
  // Longer than the largest count tried, so 65 and 100 are refused for the count alone while the
  // array could supply them.
  Words entries(100);
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = 0x40 | static_cast<std::uint32_t>(i % 64);
  EXPECT_EQ(_CvAInSetChList(handle_, 64, entries.data()), kAnswered);
  // Words 0 and 1 stay zero and the entries start at word 3, so 64 entries end at word 66. Each
  // entry has bit 0x40 set and is therefore never mistaken for an unused word.
  Words expected{0, 0, 64};
  expected.insert(expected.end(), entries.begin(), entries.begin() + 64);
  expect_one(715, kStandard, expected, "64 entries");

  tap_.clear();
  for (std::uint32_t count : {0u, 65u, 100u}) EXPECT_EQ(_CvAInSetChList(handle_, count, entries.data()), CvBadArgument) << count;
  EXPECT_EQ(_CvAInSetChList(handle_, 1, nullptr), CvBadArgument);
  EXPECT_TRUE(tap_.sent().empty());
}

TEST_F(Catalogue, InterruptMasksAndDataAreEightWordsEach) {
  const std::uint32_t masks[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(_CvDIOSetIntrMask(handle_, masks), kAnswered);
  expect_one(1016, kStandard, Words(masks, masks + 8), "SetIntrMask");

  tap_.clear();
  // The ninth element of each array is a guard: it must keep 0xEE, which shows that exactly eight
  // words are written.
  std::uint32_t first[9], second[9];
  std::fill(std::begin(first), std::end(first), 0xEE);
  std::fill(std::begin(second), std::end(second), 0xEE);
  EXPECT_EQ(_CvDIOGetIntrData(handle_, first, second), kAnswered);
  for (std::uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(first[i], kOut + i);
    // The second array continues where the first stops in the record: second[0] is word 8,
    // answered as 0xA008.
    EXPECT_EQ(second[i], kOut + 8 + i);
  }
  EXPECT_EQ(first[8], 0xEEu);
  EXPECT_EQ(second[8], 0xEEu);
  expect_one(1017, kStandard, {}, "GetIntrData");

  tap_.clear();
  EXPECT_EQ(_CvDIOSetIntrMask(handle_, nullptr), CvBadArgument);
  // Either output alone being null is enough for a refusal, even though the other could be filled.
  EXPECT_EQ(_CvDIOGetIntrData(handle_, first, nullptr), CvBadArgument);
  EXPECT_EQ(_CvDIOGetIntrData(handle_, nullptr, second), CvBadArgument);
  EXPECT_TRUE(tap_.sent().empty());
}

TEST_F(Catalogue, BoardTextsAreCutToTheCallersBufferAndAlwaysTerminated) {
  using TextFn = int (*)(int, char*);
  // The three exports differ only in their request code, so one body tests them all.
  const std::pair<TextFn, int> exports[] = {{_CvGetSerialNumber, 529}, {_CvGetManufactureDate, 530}, {_CvGetCalibrationDate, 531}};
  for (auto [fn, code] : exports) {
    // A driver that sends no terminator at all.
    tap_.answer([](int, std::uint32_t* w, int size) -> std::optional<int> {
      // Fills the whole record with text, so the export has to end the string itself.
      std::memset(w, 'x', static_cast<std::size_t>(size));
      return 0;
    });
    char text[CvTextChars + 8];
    std::memset(text, '#', sizeof text);
    // Needed on each pass, because the second call at the end of the loop body leaves requests in
    // the log and expect_one accepts just one.
    tap_.clear();
    EXPECT_EQ(fn(handle_, text), 0) << code;
    // The caller's buffer takes CvTextChars characters including the terminator, so one fewer is
    // copied. The '#' just behind them must survive.
    EXPECT_EQ(std::string(text), std::string(CvTextChars - 1, 'x')) << code;
    EXPECT_EQ(text[CvTextChars], '#') << code;
    expect_one(code, kStandard, {}, std::to_string(code));

    tap_.answer([](int, std::uint32_t* w, int) -> std::optional<int> {
      // Seven characters, a terminator and two more bytes: the caller's string must stop at the
      // terminator, and the x's of the previous answer must not show behind it.
      std::memcpy(w, "A123456\0zz", 10);
      return 0;
    });
    EXPECT_EQ(fn(handle_, text), 0);
    EXPECT_STREQ(text, "A123456");
    EXPECT_EQ(fn(handle_, nullptr), CvBadArgument);
  }
}

TEST_F(Catalogue, EepromReadCopiesAndReportsAtMostTheMaximumTheCountAndOneHundredTwentyEightWords) {
  tap_.answer([](int, std::uint32_t* w, int) -> std::optional<int> {
    w[1] = 256;  // the driver's count
    auto* data = reinterpret_cast<std::uint16_t*>(w + 2);
    // The 256 words after the two leading ones run to the last byte of the record, so the answer
    // offers more data than the export will pass on.
    for (std::uint16_t i = 0; i < 256; ++i) data[i] = static_cast<std::uint16_t>(0x100 + i);
    return 0;
  });
  // Prefilled and larger than the request, so a copy beyond 128 words would show as a changed
  // 0xEEEE.
  std::vector<std::uint16_t> words(300, 0xEEEE);
  std::uint32_t read = 0;
  EXPECT_EQ(_CvAdapterEepromRead(handle_, 256, words.data(), &read), 0);
  EXPECT_EQ(read, 128u);  // the words copied, not the driver's 256
  for (std::size_t i = 0; i < words.size(); ++i) ASSERT_EQ(words[i], i < 128 ? 0x100 + i : 0xEEEE) << i;
  // The limit applies to the copy back only; the request still carries the caller's full 256.
  expect_one(613, kStandard, {256}, "EepromRead");
  tap_.clear();
  EXPECT_EQ(_CvAdapterEepromRead(handle_, 4, nullptr, &read), CvBadArgument);
  EXPECT_EQ(_CvAdapterEepromRead(handle_, 4, words.data(), nullptr), CvBadArgument);
  EXPECT_TRUE(tap_.sent().empty());
}

TEST_F(Catalogue, EepromWriteOfTwoHundredFiftySixWordsFillsTheRecordToItsLastByte) {
  std::vector<std::uint16_t> words(300);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(0x8000 + i);
  EXPECT_EQ(_CvAdapterEepromWrite(handle_, words.data(), 256), kAnswered);
  // The count is sent in both leading words. The data follow two to a word, the earlier one in the
  // low half, so words 0 and 1 travel as 0x80018000. That makes 2 + 128 = 130 words.
  Words expected{256, 256};
  for (std::size_t i = 0; i < 256; i += 2) expected.push_back(words[i] | static_cast<std::uint32_t>(words[i + 1]) << 16);
  expect_one(1314, kStandard, expected, "EepromWrite");
  EXPECT_EQ(tap_.sent()[0].words.back(), 0x80FF80FEu);  // words 254 and 255

  tap_.clear();
  // One word more would no longer fit the record, so it is refused although the source array has
  // 300.
  EXPECT_EQ(_CvAdapterEepromWrite(handle_, words.data(), 257), CvBadArgument);
  EXPECT_EQ(_CvAdapterEepromWrite(handle_, nullptr, 4), CvBadArgument);
  EXPECT_TRUE(tap_.sent().empty());
}

TEST_F(Catalogue, NamesNotAvailableAnswerWithoutReachingTheDriver) {
  // The list deduces a single type, so all seven share one signature, which takes a handle and
  // optional further arguments.
  for (auto fn : {_CvAdapterBoardReset, _CvDIOSetIntCh, _CvUctFrqCounter, _CvUctFrqGetValue, _CvUctReadValue,
                  _CvUctSetMode, _CvUctWriteValue}) {
    EXPECT_EQ(fn(handle_), CvNotAvailable);
    EXPECT_EQ(fn(handle_, 1, 2, 3), CvNotAvailable);
    // Even an invalid handle gets CvNotAvailable rather than CvBadArgument: the handle is not
    // looked at.
    EXPECT_EQ(fn(-1), CvNotAvailable);
  }
  // One body behind the seven names.
  void* body = dlsym(RTLD_DEFAULT, "_CvAdapterBoardReset");
  ASSERT_NE(body, nullptr);
  for (const char* name : {"_CvDIOSetIntCh", "_CvUctFrqCounter", "_CvUctFrqGetValue", "_CvUctReadValue",
                           "_CvUctSetMode", "_CvUctWriteValue"}) {
    EXPECT_EQ(dlsym(RTLD_DEFAULT, name), body) << name;
  }
  // This one answers CvBadKind instead, also without sending a request.
  EXPECT_EQ(_CvCalSet(handle_, 1, 2), CvBadKind);
  EXPECT_TRUE(tap_.sent().empty());
}

}  // namespace
