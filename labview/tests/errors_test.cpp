// The error set as data, and the exports that turn a code into text, called as a host does.
#include <climits>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "LvErrors.h"
#include "lv_host.h"

namespace cvlv {
namespace {

// The published ranges and single codes that make up the set.
constexpr std::pair<std::int32_t, std::int32_t> kRanges[] = {
    {-10944, -10940}, {-10920, -10920}, {-10884, -10880}, {-10857, -10840}, {-10809, -10800}, {-10783, -10780},
    {-10740, -10740}, {-10720, -10720}, {-10710, -10710}, {-10702, -10680}, {-10637, -10599}, {-10541, -10540},
    {-10481, -10480}, {-10462, -10440}, {-10415, -10400}, {-10370, -10370}, {-10349, -10340}, {-10261, -10240},
    {-10202, -10200}, {-10125, -10120}, {-10100, -10100}, {-10095, -10080}, {-10039, -10001}};

// The texts of the codes the library returns itself, byte for byte.
const std::pair<std::int32_t, std::string_view> kReturnedTexts[] = {
    {-10003, "The value of a numeric parameter is invalid."},
    {-10007,
     "A channel is out of range for the board type or input configuration; or the combination of channels is not "
     "allowed; or the scan order must be reversed (0\xA0"
     "last)."},
    {-10025,
     "The requested input limits exceed the boards capability or configuration.  Alternative limits were selected."},
    {-10033, "The window handle passed to the function is invalid."},
    {-10087, "The trigger type is invalid."},
    {-10240, "The driver interface could not locate or open the driver."},
    {-10242, "The specified function is not located in the driver."},
    {-10244,
     "The driver encountered a hardware-initialization error while attempting to configure the specified device."},
    {-10402, "No device is located in the specified slot or at the specified address."},
    {-10403,
     "The specified device does not support the requested action (the driver recognizes the device, but the action "
     "is in appropriate for the device)"},
    {-10444,
     "No more system memory is available on the heap, or no more memory is available on the device, or insufficient "
     "disk space is available."},
    {-10459, "The DLL could not be called because of an interface error."},
    {-10461, "The specified resource is unavailable because it has already been reserved by another entity."},
    {-10599, "Subsystem operation done."},
    {-10600,
     "No setup operation has been performed for the specified resources. Or, some resources require a specific "
     "ordering of calls for proper setup."},
    {-10606, "The specified resource is not armed."},
    {-10612, "The specified line does not support the specified transfer direction."},
    {-10629,
     "The specified operating mode is invalid, or the resources have not been configured for the specified operating "
     "mode."},
    {-10630,
     "The parameters specified to read data were invalid in the context of the acquisition. For example, an attempt "
     "was made to read 0 bytes from the transfer buffer, or an attempt was made to read past the end of the transfer "
     "buffer."},
    {-10686, "A configuration change has invalidated the scan list."},
    {-10800, "The operation could not complete within the time limit."},
    {-10802, "The requested amount of data has not yet been acquired."},
    {-10803,
     "A channel(s) cannot be configured until the previous analog input operation on this channel(s) has finished."},
    {-10804, "The transfer stopped prior to reaching the end of the transfer buffer."},
    {-10805, "The clock source for the input task is faster than the maximum clock rate the device supports."},
    {-10806, "No trigger value was found in the input transfer buffer."},
    {-10842,
     "The hardware is not responding to the specified operation, or the response from the hardware is not consistent "
     "with the functionality of the hardware."},
    {-10845,
     "Because of system limitations, the driver could not read data from the device fast enough to keep up with the "
     "device throughput; the onboard device memory reported an overflow error."},
    {-10846, "The driver wrote new data into the input transfer buffer before the previously acquired data was read."},
    {-10853, "Unable to write to a file."},
    {-10854, "An error occurred accessing a file."},
    {-10944, "User array size should be >= buffer size."},
};

// Spells the closed ranges out as single codes. Both ends belong, so {-10920, -10920} gives one
// code and {-10944, -10940} gives five; the 23 ranges together give 249. The tests use this set,
// not the table, as the measure of what is inside.
std::set<std::int32_t> PublishedCodes() {
  std::set<std::int32_t> codes;
  for (auto [low, high] : kRanges)
    for (std::int32_t c = low; c <= high; ++c) codes.insert(c);
  return codes;
}

// Compares table and ranges in both directions: the codes are collected in one pass and the
// collection must equal the published set, so a missing code fails as surely as an extra one.
TEST(ErrorTable, HoldsExactlyThePublishedCodesWithDistinctTexts) {
  const std::set<std::int32_t> published = PublishedCodes();
  ASSERT_EQ(published.size(), kErrorCount);
  std::set<std::int32_t> codes;
  std::set<std::string_view> texts;
  // The lowest value lets the first entry pass. The strict comparison then demands ascending order
  // and also catches a code listed twice, which the set of codes would swallow silently.
  std::int32_t previous = INT32_MIN;
  for (const ErrorEntry& e : ErrorTable()) {
    EXPECT_GT(e.code, previous);
    previous = e.code;
    codes.insert(e.code);
    EXPECT_FALSE(e.text.empty()) << e.code;
    // 255 characters is also where CVError cuts its output, as the long-source case further down
    // shows, so a longer text could never reach a host whole.
    EXPECT_LE(e.text.size(), 255u) << e.code;
    // The second member is false when an equal text is already in the set, so two codes that share
    // a text fail at the later one.
    EXPECT_TRUE(texts.insert(e.text).second) << "shared text at " << e.code;
  }
  EXPECT_EQ(codes, published);
}

TEST(ErrorTable, ReturnedCodesHaveTheirTextsByteForByte) {
  // Pins the length of the list, so that an entry dropped from it is noticed instead of quietly
  // narrowing the test.
  ASSERT_EQ(std::size(kReturnedTexts), 32u);
  for (auto [code, text] : kReturnedTexts) EXPECT_EQ(ErrorText(code), text) << code;
  // The no-break space is one byte, not a UTF-8 pair.
  EXPECT_NE(ErrorText(kErrChannelOutOfRange).find("0\xA0last"), std::string_view::npos);
}

TEST(ErrorTable, RangeEndsAreInsideAndTheirNeighboursOutside) {
  const std::set<std::int32_t> published = PublishedCodes();
  // Fixed probes far from the ranges and at the limits of the type, with -10000 and -10945 just
  // beyond the two ends of the whole set.
  std::set<std::int32_t> probes = {0, -1, INT32_MIN, INT32_MAX, -10000, -10945};
  // For {-10202, -10200} this adds -10203, -10202, -10200 and -10199. Whether a neighbour is
  // outside is not assumed here but looked up in the published set, so the test still holds if two
  // ranges come to touch.
  for (auto [low, high] : kRanges) probes.insert({low, high, low - 1, high + 1});
  for (std::int32_t code : probes) {
    const bool inside = published.count(code) != 0;
    EXPECT_EQ(IsErrorCode(code), inside) << code;
    if (!inside) {
      // A code outside the set still yields a text, so a caller can print the result without
      // asking IsErrorCode first.
      EXPECT_EQ(ErrorText(code), "Unknown error") << code;
    }
  }
}

class ErrorExports : public ::testing::Test {
 protected:
  // A member of the fixture, so each test gets its own library object, and the exports taken from
  // it are called while it is alive.
  test::LvLibrary library;
};

TEST_F(ErrorExports, CVErrorFormatsSourceAndMessage) {
  auto* cv_error = LV_FN(library, CVError);
  auto* cv_error_ex = LV_FN(library, CVErrorEx);
  struct Case {
    std::int32_t code;
    test::PStr source;
    std::string expected;
  };
  // As long as a source can be here. The prefix takes 9 characters, so the 255-character output
  // has room for 246 of the source and the message drops out entirely.
  const std::string long_source(255, 's');
  // The rows cover a plain call, a code outside the set, a source whose count of 3 is smaller than
  // the bytes behind it (only "abc" may appear), an output cut at 255, and an empty source, which
  // leaves two spaces before the semicolon.
  const Case cases[] = {
      {-10003, test::PStr::From("CVAIStart"),
       "Source : CVAIStart ; Message : The value of a numeric parameter is invalid."},
      {-1, test::PStr::From("x"), "Source : x ; Message : Unknown error"},
      {-10944, test::PStr::Raw(3, "abcdef"), "Source : abc ; Message : User array size should be >= buffer size."},
      {-10003, test::PStr::From(long_source), ("Source : " + long_source).substr(0, 255)},
      {-10599, test::PStr::From(""), "Source :  ; Message : Subsystem operation done."},
  };
  // Taken by value: the calls work on a copy and the const table stays as written.
  for (Case c : cases) {
    test::PStr out;
    EXPECT_EQ(cv_error(c.code, c.source.data(), out.data()), 0) << c.code;
    EXPECT_EQ(out.Str(), c.expected);
    // Text and count are checked apart, and the guards after them show that even the cut
    // 255-character result stays within its buffer.
    EXPECT_EQ(out.Count(), c.expected.size());
    EXPECT_TRUE(out.GuardsIntact());
    // This form has no output argument, so its result is all there is to check.
    EXPECT_EQ(cv_error_ex(c.code, c.source.data()), 0);
  }
  // Checks the expected string itself: 9 for the prefix, 9 for CVAIStart, 13 for the middle part
  // and 44 for the text make 75.
  EXPECT_EQ(cases[0].expected.size(), 75u);
}

// Zero is no error, so nothing is formatted: the output must keep what it held, not turn into an
// empty string or "Unknown error".
TEST_F(ErrorExports, CodeZeroLeavesTheOutputUntouched) {
  test::PStr out;
  test::PStr source = test::PStr::From("CVAIRead");
  EXPECT_EQ(LV_FN(library, CVError)(0, source.data(), out.data()), 0);
  EXPECT_TRUE(out.Untouched());
  EXPECT_EQ(LV_FN(library, CVErrorEx)(0, source.data()), 0);
}

TEST_F(ErrorExports, TheTwoExportsWithoutFunction) {
  test::PStr address = test::PStr::From("http://localhost/");
  EXPECT_EQ(LV_FN(library, CVOpenWebBrowser)(address.data()), 1);
  test::PStr in = test::PStr::From("in.bin");
  test::PStr out = test::PStr::From("out.txt");
  // A value the export would have to overwrite to be noticed; it is compared again after both
  // calls.
  std::int32_t scans = 7;
  EXPECT_EQ(LV_FN(library, CVTSEQStreamConvert)(2, 0.0, 1000.0, in.data(), out.data(), &scans, -1, 1), kErrNoDriver);
  // With null for every pointer the answer is the same as with plausible arguments, so a host gets
  // the refusal whatever it passes.
  EXPECT_EQ(LV_FN(library, CVTSEQStreamConvert)(0, 0.0, 0.0, nullptr, nullptr, nullptr, 0, 0), kErrNoDriver);
  EXPECT_EQ(scans, 7);
}

}  // namespace
}  // namespace cvlv
