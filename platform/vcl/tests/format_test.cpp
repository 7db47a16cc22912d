/*
 * Pins down the exact texts that numbers turn into and the numbers that texts turn into, including
 * rounding, limits and refused input. Nearly all the work is in tables of input and expected
 * result, each run by a loop that names the failing case. The locale test alone changes state of
 * the whole process, and it puts that back at its end.
 */
#include "vcl/Format.h"
#include "vcl/Exception.h"

#include <clocale>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

struct MaskCase {
  const char* mask;
  double value;
  const char* text;
};

TEST(FormatFloat, MasksOfTheProgramsTextsAndFiles) {
  // A 0 in the mask prints a digit in any case, a # only where one is left: 0.00015259 under
  // ###.##### gives .00015, with neither a leading zero nor trailing ones. A comma groups the
  // thousands wherever it stands before the point, so #,0 gives 1,234,567. Semicolons part the
  // sections for positive, negative and zero. The section follows the rounded value: 0.04 becomes
  // 0.0 and prints "zero", and -0.004 loses its sign. An empty negative section falls back to the
  // first, with a minus.
  const MaskCase cases[] = {
      // The converter's default and its own masks.
      {"0.000000", -10.0, "-10.000000"},
      {"0.000000", 10.0, "10.000000"},
      {"0.000000", 0.0024420024420024, "0.002442"},
      {"0.00", 3.14159, "3.14"},
      {"0.000E+00", 12346.0, "1.235E+04"},
      {"0.000E+00", 12345.0, "1.234E+04"},  // an exact tie
      {"0.000E+00", 0.00012346, "1.235E-04"},
      {"0.000E-00", 12346.0, "1.235E04"},
      {"0.000E+00", 0.0, "0.000E+00"},
      // The wizard's volts, and the logger's captions.
      {"###.#####", 0.00015259021896696368, ".00015"},
      {"###.#####", -10.0, "-10"},
      {"###.#####", 9.99984740978103, "9.99985"},
      {"#,####0.0000", 1234.5, "1,234.5000"},
      {"#,####0.0000", 0.0417, "0.0417"},
      {"#,0", 1234567.0, "1,234,567"},
      {"#,0", -212.0, "-212"},
      {"#,#0.0", 98.65, "98.7"},
      {"#,##0.00", 1000.0, "1,000.00"},
      {"#,##0.00", -0.004, "0.00"},
      // Placeholders that drop digits, literals, sections.
      {"#.##", 1.5, "1.5"},
      {"#.##", 1.0, "1"},
      {"0.##", 0.0, "0"},
      {"00000", 42.0, "00042"},
      {"0", 123456.0, "123456"},
      {"'V='0.0' V'", 2.25, "V=2.2 V"},
      {"0.0;(0.0);zero", -1.25, "(1.2)"},
      {"0.0;(0.0);zero", 0.0, "zero"},
      {"0.0;(0.0);zero", 0.04, "zero"},
      {"0.0;;zero", -3.0, "-3.0"},
      // Ties go to the even digit; digits come from the exact binary value.
      {"0", 2.5, "2"},
      {"0", 3.5, "4"},
      {"0.00", 0.125, "0.12"},
      {"0.00", 0.375, "0.38"},
      {"0.00", 1.005, "1.00"},  // 1.005 is 1.00499999999999989...
  };
  for (const MaskCase& c : cases) EXPECT_EQ(vcl::FormatFloat(c.mask, c.value), c.text) << c.mask << " " << c.value;
}

TEST(FormatFloat, ValuesWithoutFixedFormTakeTheGeneralOne) {
  EXPECT_EQ(vcl::FormatFloat("0.00", std::numeric_limits<double>::quiet_NaN()), "NAN");
  EXPECT_EQ(vcl::FormatFloat("0.00", std::numeric_limits<double>::infinity()), "INF");
  EXPECT_EQ(vcl::FormatFloat("0.00", -std::numeric_limits<double>::infinity()), "-INF");
  // The value is too large for fixed digits, so the mask is passed over, thousands separators
  // included. A mask with its own exponent still applies, as 1.000E+300 shows.
  EXPECT_EQ(vcl::FormatFloat("0.00", 1e300), "1E300");
  EXPECT_EQ(vcl::FormatFloat("#,##0.00", -1.5e19), "-1.5E19");
  EXPECT_EQ(vcl::FormatFloat("0.000E+00", 1e300), "1.000E+300");
  EXPECT_EQ(vcl::FormatFloat("0.000000", std::numeric_limits<double>::max()), "1.79769313486232E308");
  // An empty mask asks for the general form.
  EXPECT_EQ(vcl::FormatFloat("", 0.5), "0.5");
}

TEST(FormatFloat, UnusableMasksAreToldApart) {
  // TryFormatFloat reports an unclosed quote or a fourth section as no value. FormatFloat is
  // lenient with the open quote: the literal runs to the mask's end, which gives "1.00 V".
  EXPECT_FALSE(vcl::TryFormatFloat("0.00 'V", 1.0).has_value());
  EXPECT_FALSE(vcl::TryFormatFloat("0;0;0;0", 1.0).has_value());
  EXPECT_EQ(vcl::TryFormatFloat("0.00", 1.0), "1.00");
  EXPECT_EQ(vcl::FormatFloat("0.00 'V", 1.0), "1.00 V");
}

struct GeneralCase {
  double value;
  const char* text;
};

TEST(FloatToStr, GeneralFormWithFifteenDigits) {
  // Rounding to fifteen significant digits hides binary noise: 0.1 + 0.2 is 0.30000000000000004
  // and prints 0.3. A sixteen-digit integer no longer fits and takes an exponent. On the small
  // side, 0.0001 is still written out while 0.00001 becomes 1E-5.
  const GeneralCase cases[] = {
      {212.0, "212"},
      {1.25, "1.25"},
      {-0.5, "-0.5"},
      {0.0, "0"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1e20, "1E20"},
      {1.5e20, "1.5E20"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {-273.15, "-273.15"},
      {5e-324, "4.94065645841247E-324"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const GeneralCase& c : cases) EXPECT_EQ(vcl::FloatToStr(c.value), c.text) << c.value;
}

TEST(FloatToStrF, GeneralExponentFixedAndNumber) {
  using vcl::FloatFormat;
  // Three significant digits, as the add-in's range captions.
  EXPECT_EQ(vcl::FloatToStrF(5.0 / 1000.0, FloatFormat::General, 3, 0), "0.005");
  EXPECT_EQ(vcl::FloatToStrF(10.0 / 3.0, FloatFormat::General, 3, 0), "3.33");
  // Five integer digits exceed the precision of 3, so the general form turns to an exponent. The
  // last argument is then the least number of exponent digits: 0 gives E4, 2 gives E04.
  EXPECT_EQ(vcl::FloatToStrF(12345.0, FloatFormat::General, 3, 0), "1.23E4");
  EXPECT_EQ(vcl::FloatToStrF(12345.0, FloatFormat::General, 3, 2), "1.23E04");
  // The digital-stream converter's times: general, precision 10.
  EXPECT_EQ(vcl::FloatToStrF(0.000125, FloatFormat::General, 10, 6), "0.000125");
  EXPECT_EQ(vcl::FloatToStrF(1234.5678, FloatFormat::Exponent, 4, 2), "1.235E+03");
  // Unlike the general form, this one keeps trailing zeros: three digits of 1.2 are 1.20.
  EXPECT_EQ(vcl::FloatToStrF(-0.00012, FloatFormat::Exponent, 3, 0), "-1.20E-4");
  // The precision cuts first and the decimals are filled afterwards: 1.23456789 becomes 1.235 at
  // four digits, then 1.235000 at six decimals.
  EXPECT_EQ(vcl::FloatToStrF(1.23456789, FloatFormat::Fixed, 4, 6), "1.235000");
  EXPECT_EQ(vcl::FloatToStrF(2.5, FloatFormat::Fixed, 15, 0), "2");
  EXPECT_EQ(vcl::FloatToStrF(-1.0, FloatFormat::Fixed, 15, 2), "-1.00");
  EXPECT_EQ(vcl::FloatToStrF(-0.001, FloatFormat::Fixed, 15, 2), "0.00");
  // 1000 has four integer digits, more than the precision of 3, so even the fixed format turns to
  // an exponent.
  EXPECT_EQ(vcl::FloatToStrF(1000.0, FloatFormat::Fixed, 3, 2), "1.00E+003");
  EXPECT_EQ(vcl::FloatToStrF(1234567.891, FloatFormat::Number, 15, 2), "1,234,567.89");
  EXPECT_EQ(vcl::FloatToStrF(std::numeric_limits<double>::infinity(), FloatFormat::Fixed, 15, 2), "INF");
  EXPECT_EQ(vcl::FloatToStrF(1e300, FloatFormat::Fixed, 15, 2), "1.00000000000000E+300");
}

TEST(Format, TheLocaleDoesNotChangeTheSeparators) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // The text is copied because a later setlocale call may overwrite what the returned pointer
  // refers to.
  const std::string saved = previous != nullptr ? previous : "C";
  // Whichever comma locale the machine has; the C one keeps the test meaningful elsewhere.
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"})
    if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
  // Under a comma locale, code that follows LC_NUMERIC would swap point and comma here, and would
  // stop reading "2.5" at the point.
  EXPECT_EQ(vcl::FormatFloat("#,##0.00", 1234.5), "1,234.50");
  EXPECT_EQ(vcl::FloatToStr(1.25), "1.25");
  EXPECT_EQ(vcl::TryStrToFloat("2.5"), 2.5);
  // The locale belongs to the whole process, so later tests would inherit it.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Round, HalvesGoToTheEvenNeighbour) {
  // 1e15 + 0.5 is exactly representable and so a true tie, which goes down to the even 1e15.
  // 2.4999 is no tie and simply rounds to the nearest.
  const std::pair<double, std::int64_t> cases[] = {{0.5, 0},  {1.5, 2},     {2.5, 2},       {-0.5, 0},
                                                   {-1.5, -2}, {-2.5, -2},  {2.4999, 2},    {32767.5, 32768},
                                                   {1e15 + 0.5, 1000000000000000}, {-7.6, -8}};
  for (const auto& [value, rounded] : cases) EXPECT_EQ(vcl::Round(value), rounded) << value;
  // NaN and values beyond 64 bits have no integer to round to and give 0.
  EXPECT_EQ(vcl::Round(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(vcl::Round(1e300), 0);
}

TEST(IntegerTexts, HexAndDecimal) {
  EXPECT_EQ(vcl::IntToHex(0x1B, 4), "001B");
  EXPECT_EQ(vcl::IntToHex(0xA5A5, 4), "A5A5");
  // The width is a minimum: a longer number keeps all its digits. At the other end, a width of 20
  // still gives no more than the 16 digits of a 64-bit value.
  EXPECT_EQ(vcl::IntToHex(0x12345, 2), "12345");
  EXPECT_EQ(vcl::IntToHex(0, 0), "0");
  EXPECT_EQ(vcl::IntToHex(~0ull, 20), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(vcl::IntToStr(-42), "-42");
  // "%08s" as the run time printed a serial text.
  EXPECT_EQ(vcl::ZeroPadded("4711", 8), "00004711");
  // A text already at or over the width comes back whole, and a negative width adds nothing.
  EXPECT_EQ(vcl::ZeroPadded("123456789", 8), "123456789");
  EXPECT_EQ(vcl::ZeroPadded("", 2), "00");
  EXPECT_EQ(vcl::ZeroPadded("AB", -1), "AB");

  // Hexadecimal texts may fill all 32 bits, so $FFFFFFFF is -1, while $100000000 needs one bit
  // more and is refused. Decimal texts stop at the signed limits: 2147483648 is one too many.
  // Blanks may lead but not follow, and a bare prefix is no number.
  const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
      {"42", 42},           {"  -17", -17},        {"+5", 5},
      {"$1F", 31},          {"0x1f", 31},          {"0XFF80", 0xFF80},
      {"$FFFFFFFF", -1},    {"-$10", -16},         {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN}, {"2147483648", std::nullopt}, {"$100000000", std::nullopt},
      {"12 ", std::nullopt}, {"1.5", std::nullopt}, {"", std::nullopt},
      {"$", std::nullopt},  {"0x", std::nullopt},  {"abc", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(vcl::TryStrToInt(text), value) << text;
  EXPECT_EQ(vcl::StrToIntDef("x", 7), 7);
  EXPECT_EQ(vcl::StrToInt("$FF80"), 0xFF80);
  // Caught by hand because the message is checked as well as the type; a call that returns has to
  // be reported as a failure itself.
  try {
    (void)vcl::StrToInt("$12G");
    ADD_FAILURE() << "no conversion error";
  } catch (const vcl::EConvertError& e) {
    EXPECT_EQ(e.Message(), "'$12G' is not a valid integer value");
  }
}

TEST(FloatTexts, DecimalPointOnly) {
  // Blanks are accepted on both sides here, while TryStrToInt refuses one at the end. The words
  // inf and nan are refused although FloatToStr writes such values.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"2.5", 2.5},  {" -10 ", -10.0}, {"+1e3", 1000.0}, {".5", 0.5},          {"1E-5", 1e-5},
      {"2,5", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"", std::nullopt}, {"1.5V", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(vcl::TryStrToFloat(text), value) << text;
}

}  // namespace
