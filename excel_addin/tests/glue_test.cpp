// The scratch memory and the call routine over a recording C interface.
#include <gtest/gtest.h>

#include <vector>

#include "XlCall.h"

namespace quillon {
namespace {

// Holds what the latest callback invocation received. The count starts at -1 because 0 is a real
// outcome, the one a call without arguments must produce, so an untouched record can't pass for
// it.
struct Recorded {
  int xlfn = 0;
  int count = -1;
  bool arrayGiven = false;
  std::vector<XLOPER*> args;
  int calls = 0;
};
Recorded recorded;

// Stands in for the host's callback. It returns 7, which is neither xlretSuccess nor xlretFailed,
// so a test that sees 7 knows the callback's own result came back through CallExcel. A null args
// yields an empty vector, since the range then has length zero.
int Record(int xlfn, XLOPER*, int count, XLOPER** args) {
  recorded.xlfn = xlfn;
  recorded.count = count;
  recorded.arrayGiven = args != nullptr;
  recorded.args.assign(args, args + (args ? count : 0));
  ++recorded.calls;
  return 7;
}

class GlueTest : public ::testing::Test {
protected:
  // The scratch memory and the global record outlive a single test, so both are reset before each
  // one.
  void SetUp() override {
    FreeAllTempMemory();
    recorded = {};
    XlInstallHost(nullptr, &Record);
  }
  void TearDown() override { XlInstallHost(nullptr, nullptr); }
};

TEST_F(GlueTest, ScratchOffsetsRoundUpToEvenAndRefuseWhatDoesNotFit) {
  auto* base = static_cast<unsigned char*>(GetTempMemory(16));
  ASSERT_NE(base, nullptr);
  std::vector<std::ptrdiff_t> offsets{0};
  // After the first 16 bytes at 0, the blocks start at 16, 32, 48 and 50: the one-byte request
  // takes two, and the last two bytes end at 52.
  for (std::size_t bytes : {16, 16, 1, 2})
    offsets.push_back(static_cast<unsigned char*>(GetTempMemory(bytes)) - base);
  EXPECT_EQ(offsets, (std::vector<std::ptrdiff_t>{0, 16, 32, 48, 50}));
  EXPECT_EQ(ScratchOffset(), 52u);

  FreeAllTempMemory();
  EXPECT_EQ(GetTempMemory(1025), nullptr);
  // A refused request leaves the offset where it was, so the full 1024 bytes can still be had.
  EXPECT_EQ(ScratchOffset(), 0u);
  EXPECT_EQ(GetTempMemory(1024), base);  // exactly full still fits
  EXPECT_EQ(GetTempMemory(1), nullptr);
}

TEST_F(GlueTest, TempIntIsAnAlignedIntegerRecordOrNilWhenFull) {
  (void)GetTempMemory(3);
  // Three bytes move the offset to 4, which is even but not enough for a record that needs
  // eight-byte alignment.
  XLOPER* record = TempInt(0x40);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record) % alignof(XLOPER), 0u);
  EXPECT_EQ(record->xltype, excel::xltypeInt);
  EXPECT_EQ(record->val.w, 0x40);

  FreeAllTempMemory();
  (void)GetTempMemory(kScratchBytes - sizeof(XLOPER) + 2);
  // The scratch has two bytes fewer left than a record takes.
  EXPECT_EQ(TempInt(1), nullptr);
}

TEST_F(GlueTest, NilArgumentFreesTheScratchAndNeverReachesTheHost) {
  XLOPER sheet{};
  (void)GetTempMemory(kScratchBytes);
  // With no scratch left this is null, and it goes into the argument list as it is.
  XLOPER* full = TempInt(0x40);
  EXPECT_EQ(CallExcel(excel::xlCoerce, &sheet, {&sheet, full}), excel::xlretFailed);
  EXPECT_EQ(recorded.calls, 0);
  EXPECT_EQ(ScratchOffset(), 0u);
}

TEST_F(GlueTest, NoArgumentAloneMeansCountZeroAndAnyOtherCallPassesItsArgumentsInOrder) {
  XLOPER result{};
  EXPECT_EQ(CallExcel(excel::xlSheetId, &result, {&NoArgument}), 7);
  EXPECT_EQ(recorded.xlfn, excel::xlSheetId);
  EXPECT_EQ(recorded.count, 0);
  EXPECT_FALSE(recorded.arrayGiven);

  XLOPER a{}, b{};
  XLOPER* scratch = TempInt(5);
  // NoArgument in the result position doesn't count as an argument: three are passed on.
  EXPECT_EQ(CallExcel(excel::xlSet, &NoArgument, {&a, scratch, &b}), 7);
  EXPECT_EQ(recorded.count, 3);
  EXPECT_EQ(recorded.args, (std::vector<XLOPER*>{&a, scratch, &b}));
  EXPECT_EQ(ScratchOffset(), 0u);  // freed after every call
}

TEST_F(GlueTest, WithoutAHostTheCallFails) {
  XlInstallHost(nullptr, nullptr);
  XLOPER result{};
  EXPECT_EQ(CallExcel(excel::xlSheetId, &result, {&NoArgument}), excel::xlretFailed);
}

}  // namespace
}  // namespace quillon
