// Number texts as the VCL-era programs write them into their windows and files: FormatFloat
// masks, FloatToStr, FloatToStrF, Round, integer and hex texts. The decimal separator is always
// "." and the thousands separator "," whatever the locale (Qt sets the process locale from the
// environment, and the texts go into files that other programs read back). Decimal digits are
// rounded from the exact binary value, ties to even, as Round does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vcl {

enum class FloatFormat { General, Exponent, Fixed, Number };

// Round half to even, as the run time's Round does. Values outside the 64-bit range, NaN and
// infinities give 0 (the run time raised; callers here clamp their values first).
[[nodiscard]] std::int64_t Round(double value);

// The general format with 15 significant digits: "212", "1.25", "1E-5", "1E20", "-INF", "NAN".
[[nodiscard]] std::string FloatToStr(double value);

// General: the shorter of fixed and scientific, trailing zeros dropped; scientific when the
// integer digits exceed `precision` or the value is below 0.0001, with at least `digits`
// exponent digits and a sign only when negative ("1.5E20", "1E-5").
// Exponent: "-d.dddE+dd" with `precision` digits and at least `digits` exponent digits.
// Fixed: `digits` decimals of the value rounded to `precision` significant digits; when the
// integer digits exceed `precision`, the exponent form with three exponent digits ("1.00E+003").
// Number: as Fixed with thousands separators.
// Precision is clamped to 1..18, digits to 0..18 (exponent digits to 0..4).
[[nodiscard]] std::string FloatToStrF(double value, FloatFormat format, int precision, int digits);

// FormatFloat with a mask of up to three sections "positive;negative;zero": "0" and "#" digit
// placeholders, the first "." the decimal point, "," anywhere among the integer placeholders
// for thousands groups, "E+", "E-", "e+", "e-" followed by "0"s for scientific form, quoted
// literals ('...' or "...") and other characters as they stand. An empty mask gives FloatToStr.
// Values with more than 18 integer digits, NaN and infinities take the general format.
[[nodiscard]] std::string FormatFloat(std::string_view mask, double value);
// As FormatFloat; nullopt for a mask it cannot use: an unterminated quoted literal or more than
// three sections.
[[nodiscard]] std::optional<std::string> TryFormatFloat(std::string_view mask, double value);

// The text right-aligned in `width` characters with zeros in front, as the run time's "%0Ns"
// printed it ("00004711" for "4711", 8); a longer text stays as it is.
[[nodiscard]] std::string ZeroPadded(std::string text, int width);

// Upper-case hex of the low 64 bits, at least `digits` digits ("00FF" for 255, 4).
[[nodiscard]] std::string IntToHex(std::uint64_t value, int digits);
[[nodiscard]] std::string IntToStr(std::int64_t value);

// Integers as StrToInt reads them: leading blanks, an optional sign, then decimal digits or hex
// after "$", "0x" or "0X"; nothing after. Values beyond 32 bits signed fail (hex up to
// 0xFFFFFFFF is taken as its 32-bit pattern, as the run time did).
[[nodiscard]] std::optional<std::int32_t> TryStrToInt(std::string_view text);
[[nodiscard]] std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);

// Decimal numbers with "." (blanks around are allowed, a leading "+" too, an exponent "E"):
// nullopt for anything else, infinities and NaN texts included.
[[nodiscard]] std::optional<double> TryStrToFloat(std::string_view text);

// StrToInt: as TryStrToInt, raising EConvertError "'<text>' is not a valid integer value".
[[nodiscard]] std::int32_t StrToInt(std::string_view text);

}  // namespace vcl
