// What the buffer, event and transfer exports send and hand back, with the driver's answers
// scripted through the wire tap.
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"
#include "tapped_subsystem.h"

namespace {

using Words = std::vector<std::uint32_t>;
// Size in bytes of the full request record, which is 130 words of 32 bits.
constexpr int kStandard = 520;
// A result other than 0 shows that an export passes the driver's answer on instead of reporting a
// plain success.
constexpr int kAnswered = 3;

// A test scripts an answer, calls an export and compares the logged requests with the expected
// words. The one analog input handle serves the output, digital and counter exports too, because
// the tap answers in place of the driver and the subsystem's kind does not matter to these calls.
class TransferExports : public cv::test::TappedSubsystem {
 protected:
  TransferExports() : TappedSubsystem("0x111", AnalogIn) {}
  // The base class opens the subsystem first, with the driver answering. Scripting the tap before
  // that would give the opening requests the fake result.
  void SetUp() override {
    TappedSubsystem::SetUp();
    answer_with({});
  }
  // Every request succeeds with kAnswered; `out` words (by index) are written into the record.
  void answer_with(std::vector<std::pair<std::size_t, std::uint32_t>> out, int result = kAnswered) {
    // Clearing the log makes record(0) the first request of the next call, so a test repeats
    // answer_with before each call whose requests it inspects.
    tap_.clear();
    // The lambda is kept by the tap and runs after this method has returned, so it captures its
    // data by value.
    tap_.answer([out, result](int, std::uint32_t* w, int size) -> std::optional<int> {
      for (auto [i, v] : out) {
        // The size is in bytes. An index beyond a short record is skipped, and a request without a
        // record, such as the reset before an output init, gets only the result.
        if (static_cast<int>(i) < size / 4) w[i] = v;
      }
      return result;
    });
  }
  // A request that was not sent yields an empty list, so the comparison fails instead of reading
  // past the log.
  Words record(std::size_t i) const {
    const auto sent = tap_.sent();
    return i < sent.size() ? sent[i].words : Words{};
  }
  // Padding with zeros to 130 words makes each comparison cover the unused tail too, so stray data
  // there fails the test.
  static Words standard(const Words& head) {
    Words w(kStandard / 4, 0);
    std::copy(head.begin(), head.end(), w.begin());
    return w;
  }
};

TEST_F(TransferExports, InitsBuildTheirRecordsWordForWord) {
  Words list70(70);
  std::iota(list70.begin(), list70.end(), 100u);
  Words seq96(96);
  std::iota(seq96.begin(), seq96.end(), 0u);
  // The init record holds selector, configuration, event mask, four words of timing and trigger
  // arguments, the count in word 7 and then the list. Exports with a single divisor put it in
  // words 5 and 6. Digital and counter input inits add bits to the configuration: 0x10 for four
  // lines becomes 0xC000D2.
  struct Row {
    const char* name;
    std::function<int(int)> call;
    std::vector<int> codes;  // requests sent in order
    Words init;              // the init record's leading words
  } rows[] = {
      {"AIn", [](int h) { const std::uint32_t l[] = {3, 0x41}; return _CvAInAsyncInit(h, 0x6C6, 5, 6, 32, 99, 0x34121, 2, l); },
       {542}, {1, 0x6C6, 0x34121, 5, 6, 32, 99, 2, 3, 0x41}},
      {"DI one line 95", [](int h) { return _CvDIAsyncInit(h, 0xFFFFFFFF, 9, 0x34120, 1, 95); },
       {542}, {3, 0x3FFF3D | 0xC000C2, 0x34120, 0, 0, 9, 9, 1, 95}},
      {"DI four lines", [](int h) { return _CvDIAsyncInit(h, 0x10, 7, 1, 4, 10); },
       {542}, {3, 0xC000D2, 1, 0, 0, 7, 7, 4, 10, 11, 12, 13}},
      {"CT one counter", [](int h) { return _CvCTAsyncInit(h, 0x1, 4, 0x20, 1); },
       {542}, {3, 0x8000C3, 0x20, 0, 0, 4, 4, 1, 0}},
      {"CT two counters", [](int h) { return _CvCTAsyncInit(h, 0, 4, 0x20, 2); },
       {542}, {3, 0xA000C2, 0x20, 0, 0, 4, 4, 2, 0, 1}},
      {"AOut", [](int h) { return _CvAOutAsyncInit(h, 0x8041, 10, 0x34120); },
       {821, 546}, {2, 0x8041, 0x34120, 0, 0, 10, 10, 2, 0, 1}},
      {"AO", [](int h) { const std::uint32_t l[] = {7, 8, 9}; return _CvAOAsyncInit(h, 0x1, 10, 0x20, 3, l); },
       {821, 546}, {2, 0x40000001, 0x20, 0, 0, 10, 10, 3, 7, 8, 9}},
      {"DO without a list", [](int h) { return _CvDOAsyncInit(h, 0x20019, 299, 0x34520, 0, nullptr); },
       {821, 546}, {4, 0x20019, 0x34520, 0, 0, 299, 299, 0}},
  };
  for (const Row& row : rows) {
    answer_with({});
    EXPECT_EQ(row.call(handle_), kAnswered) << row.name;
    const auto sent = tap_.sent();
    ASSERT_EQ(sent.size(), row.codes.size()) << row.name;
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].code, row.codes[i]) << row.name;
    // The init is the last request in both shapes, alone for inputs and after the 821 reset for
    // outputs.
    EXPECT_EQ(sent.back().words, standard(row.init)) << row.name;
    if (row.codes.size() == 2) {
      EXPECT_EQ(sent[0].size, 0) << row.name << ": the reset has no record";
    }
  }
  // Long lists are copied whole when the record holds them.
  answer_with({});
  // 63 entries is the longest output list copied. With the 8 leading words it takes 71 of the 130,
  // and it is record 1 because the reset is record 0.
  EXPECT_EQ(_CvAOAsyncInit(handle_, 0, 1, 0, 63, list70.data()), kAnswered);
  Words want = {2, 0x40000000, 0, 0, 0, 1, 1, 63};
  want.insert(want.end(), list70.begin(), list70.begin() + 63);
  EXPECT_EQ(record(1), standard(want));
  // Counts the output list does not hold travel unchanged with no entry read from the caller,
  // whose list is here exactly as long as the board's (a read past it is a heap overflow).
  for (const std::uint32_t count : {64u, 70u, 122u}) {
    const auto list = std::make_unique<std::uint32_t[]>(63);
    std::iota(list.get(), list.get() + 63, 100u);
    answer_with({});
    EXPECT_EQ(_CvAOAsyncInit(handle_, 0, 1, 0, count, list.get()), kAnswered) << count;
    // The count word keeps the caller's number while the list words stay zero. 122 is the largest
    // count that passes, since 8 + 122 fills the 130 words exactly.
    EXPECT_EQ(record(1), standard({2, 0x40000000, 0, 0, 0, 1, 1, count})) << count;
    answer_with({});
    EXPECT_EQ(_CvDOAsyncInit(handle_, 0, 1, 0, count, list.get()), kAnswered) << count;
    EXPECT_EQ(record(1), standard({4, 0, 0, 0, 0, 1, 1, count})) << count;
  }
  answer_with({});
  // An input init takes all 96 lines, 8 + 96 = 104 words, and has no reset before it, so its
  // record is number 0.
  EXPECT_EQ(_CvDIAsyncInit(handle_, 0, 1, 0, 96, 0), kAnswered);
  want = {3, 0xC000C2, 0, 0, 0, 1, 1, 96};
  want.insert(want.end(), seq96.begin(), seq96.end());
  EXPECT_EQ(record(0), standard(want));
}

TEST_F(TransferExports, InitsRefuseCountsTheirListsCannotHoldAndSendNothing) {
  // The array is longer than the counts passed with it, so a refusal comes from the count and not
  // from a short list.
  Words big(200, 1);
  const std::pair<const char*, std::function<int(int)>> rows[] = {
      {"DI count 3", [](int h) { return _CvDIAsyncInit(h, 0, 1, 0, 3, 0); }},
      {"DI first line 96", [](int h) { return _CvDIAsyncInit(h, 0, 1, 0, 1, 96); }},
      // Lines past the 96th would run past the record on the caller's stack.
      {"DI past the last line", [](int h) { return _CvDIAsyncInit(h, 0, 1, 0, 2, 95); }},
      {"DI huge count", [](int h) { return _CvDIAsyncInit(h, 0, 1, 0, 1000000, 0); }},
      {"CT three counters", [](int h) { return _CvCTAsyncInit(h, 0, 1, 0, 3); }},
      {"AIn 65 entries", [&](int h) { return _CvAInAsyncInit(h, 0, 0, 0, 1, 1, 0, 65, big.data()); }},
      {"AIn null list", [](int h) { return _CvAInAsyncInit(h, 0, 0, 0, 1, 1, 0, 2, nullptr); }},
      {"AO 123 entries", [&](int h) { return _CvAOAsyncInit(h, 0, 1, 0, 123, big.data()); }},
      {"DO 123 entries", [&](int h) { return _CvDOAsyncInit(h, 0, 1, 0, 123, big.data()); }},
      {"AO null list", [](int h) { return _CvAOAsyncInit(h, 0, 1, 0, 1, nullptr); }},
  };
  for (const auto& [name, call] : rows) {
    answer_with({});
    EXPECT_EQ(call(handle_), CvBadArgument) << name;
    // For the output inits this also means that the reset was not sent: arguments are checked
    // before the first request.
    EXPECT_TRUE(tap_.sent().empty()) << name;
  }
}

TEST_F(TransferExports, AFailedAnalogOutputResetEndsTheOutputInitBeforeItsRequest) {
  answer_with({}, -7);
  // The driver's -7 is not passed on; the caller sees CvBadArgument, and the log ends with the
  // reset.
  EXPECT_EQ(_CvAOutAsyncInit(handle_, 0, 1, 0), CvBadArgument);
  ASSERT_EQ(tap_.sent().size(), 1u);
  EXPECT_EQ(tap_.sent()[0].code, 821);
}

TEST_F(TransferExports, BufferAndEventRequestsCarryTheirWords) {
  struct Row {
    const char* name;
    std::function<int(int)> call;
    int code, size;
    Words words;
  } rows[] = {
      {"Unregister", [](int h) { return _CvUnregisterBuffer(h, nullptr, 3); }, 524, kStandard, {3}},
      {"SetUserEvents", [](int h) { return _CvSetUserEvents(h, 0x8003, 0x34520); }, 532, kStandard, {0x8003, 0x34520}},
      {"ClearUserEvents", [](int h) { return _CvClearUserEvents(h, 2, 0xFFFFF); }, 533, kStandard, {2, 0xFFFFF}},
      {"ImmediateUpdate", _CvImmediateUpdate, 535, 0, {}},
      {"AInAsyncTerm", _CvAInAsyncTerm, 543, 0, {}}, {"DIAsyncTerm", _CvDIAsyncTerm, 543, 0, {}},
      {"CTAsyncTerm", _CvCTAsyncTerm, 543, 0, {}},   {"AInAsyncStart", _CvAInAsyncStart, 544, 0, {}},
      {"DIAsyncStart", _CvDIAsyncStart, 544, 0, {}}, {"CTAsyncStart", _CvCTAsyncStart, 544, 0, {}},
      {"AInAsyncStop", _CvAInAsyncStop, 545, 0, {}}, {"DIAsyncStop", _CvDIAsyncStop, 545, 0, {}},
      {"CTAsyncStop", _CvCTAsyncStop, 545, 0, {}},   {"AOutAsyncTerm", _CvAOutAsyncTerm, 547, 0, {}},
      {"AOAsyncTerm", _CvAOAsyncTerm, 547, 0, {}},   {"DOAsyncTerm", _CvDOAsyncTerm, 547, 0, {}},
      {"AOutAsyncStart", _CvAOutAsyncStart, 548, 0, {}}, {"AOAsyncStart", _CvAOAsyncStart, 548, 0, {}},
      {"DOAsyncStart", _CvDOAsyncStart, 548, 0, {}}, {"AOutAsyncStop", _CvAOutAsyncStop, 549, 0, {}},
      {"AOAsyncStop", _CvAOAsyncStop, 549, 0, {}},   {"DOAsyncStop", _CvDOAsyncStop, 549, 0, {}},
  };
  for (const Row& row : rows) {
    answer_with({});
    EXPECT_EQ(row.call(handle_), kAnswered) << row.name;
    const auto sent = tap_.sent();
    ASSERT_EQ(sent.size(), 1u) << row.name;
    EXPECT_EQ(sent[0].code, row.code) << row.name;
    EXPECT_EQ(sent[0].size, row.size) << row.name;
    if (row.size == kStandard) {
      // Unregister sends only the subsystem kind; the buffer pointer it was given does not appear
      // in the record.
      EXPECT_EQ(sent[0].words, standard(row.words)) << row.name;
    }
    answer_with({});
    // A handle that was not opened is refused before anything reaches the driver.
    EXPECT_EQ(row.call(handle_ + 1000), CvBadArgument) << row.name;
    EXPECT_TRUE(tap_.sent().empty()) << row.name;
  }
  std::uint32_t events = 0;
  answer_with({{1, 0x4020}});
  EXPECT_EQ(_CvGetUserEvents(handle_, 1, &events), kAnswered);
  EXPECT_EQ(events, 0x4020u);
  // The log keeps the words as they were sent, before the answer was written: word 1 is still 0
  // here although the caller received 0x4020.
  EXPECT_EQ(record(0), standard({1}));
  EXPECT_EQ(_CvGetUserEvents(handle_, 1, nullptr), CvBadArgument);
}

TEST_F(TransferExports, RegisterBufferTakesTheAddressFromItsTwoWordsAndLeavesNullOnFailure) {
  int target = 0;
  const auto address = reinterpret_cast<std::uintptr_t>(&target);
  // The driver returns a 64-bit address in two halves, the low one in word 6 and the high one in
  // word 7.
  answer_with({{6, static_cast<std::uint32_t>(address)}, {7, static_cast<std::uint32_t>(address >> 32)}});
  // A non-null start value makes it visible that the export writes the pointer in each outcome.
  void* buffer = reinterpret_cast<void*>(1);
  EXPECT_EQ(_CvRegisterBuffer(handle_, &buffer, 1, 16, 128, 4, 3), kAnswered);
  EXPECT_EQ(buffer, &target);
  // The record order differs from the argument order: list length 4, 128 scans per frame, 16
  // frames, a zero, mode 3, then the kind.
  EXPECT_EQ(record(0), standard({4, 128, 16, 0, 3, 1}));

  answer_with({});  // the driver fills nothing
  EXPECT_EQ(_CvRegisterBuffer(handle_, &buffer, 1, 16, 128, 4, 3), kAnswered);
  EXPECT_EQ(buffer, nullptr);
  // Half an address is filled in along with the failure, so the null below shows that the result
  // decides and not the words.
  answer_with({{6, static_cast<std::uint32_t>(address)}}, -106);
  buffer = &target;
  EXPECT_EQ(_CvRegisterBuffer(handle_, &buffer, 1, 16, 128, 4, 3), -106);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(_CvRegisterBuffer(handle_, nullptr, 1, 1, 1, 1, 0), CvBadArgument);
}

TEST_F(TransferExports, WaitReturnsTheEventWordOrTheFailureNeverTheOneForTheOther) {
  answer_with({{2, 0x20020}});
  // The event word comes from word 2 of the answer and replaces the driver's result of 3, which
  // the caller does not see.
  EXPECT_EQ(_CvWaitForEvent(handle_, 0x34520, 250), 0x20020);
  EXPECT_EQ(tap_.sent()[0].code, 516);
  EXPECT_EQ(record(0), standard({0x34520, 250}));
  // A failed wait used to look like "no event": its result now comes back.
  answer_with({{2, 0}}, -103);
  EXPECT_EQ(_CvWaitForEvent(handle_, 0x20, 10), -103);
  answer_with({{2, 0}});
  // Zero is left to mean that no event was set, which callers can tell from a negative failure.
  EXPECT_EQ(_CvWaitForEvent(handle_, 0x20, 10), 0);
}

TEST_F(TransferExports, BufferStatesShareOneRequestPerDirection) {
  using BufFn = CvApiResult (*)(int, std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t*);
  const std::pair<BufFn, std::uint32_t> rows[] = {
      {_CvAInGetScans, 1},   {_CvAInGetBufState, 1}, {_CvDIGetBufState, 1},  {_CvCTGetBufState, 1},
      {_CvAOutGetBufState, 2}, {_CvAOGetBufState, 2}, {_CvDOGetBufState, 2},
  };
  for (const auto& [fn, selector] : rows) {
    answer_with({{2, 40}, {3, 8}});
    std::uint32_t index = 0, valid = 0;
    EXPECT_EQ(fn(handle_, 0xFFFFFF, 0, &index, &valid), kAnswered);
    const auto sent = tap_.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 553);
    // This request uses a short record of five words: selector, maximum, one more argument, and
    // the two that the answer fills. Index and valid come back in words 2 and 3.
    EXPECT_EQ(sent[0].size, 20);
    EXPECT_EQ(sent[0].words, (Words{selector, 0xFFFFFF, 0, 0, 0}));
    EXPECT_EQ(index, 40u);
    EXPECT_EQ(valid, 8u);
    // A null index pointer is refused by each of these exports, even though the other pointer is
    // valid.
    EXPECT_EQ(fn(handle_, 1, 0, nullptr, &valid), CvBadArgument);
  }
}

}  // namespace
