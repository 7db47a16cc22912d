/*
 * Converts numbers to text and back without regard to the locale. Output first turns the value
 * into a string of rounded decimal digits with an exponent, and the fixed, general, exponent and
 * mask forms then only place those digits. A mask is split into sections, the chosen one is
 * analysed, its digits are worked out, and a last walk over the mask writes them among its
 * literals. Parsing accepts a text only when all of it is used up, apart from the blanks it skips.
 */
#include "vcl/Format.h"

#include "vcl/Exception.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

namespace vcl {
namespace {

constexpr int kMaxDigits = 18;

// |value| as 0.digits x 10^exponent; no digits for zero.
struct Decimal {
  // The point stands before the first digit: 12.34 is "1234" with exponent 2, and 0.0015 is "15"
  // with exponent -2.
  std::string digits;
  int exponent = 0;

  [[nodiscard]] bool Zero() const { return digits.empty(); }
  void TrimTrailingZeros() {
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    // Zero has no place value, so its exponent is fixed at 0 for the comparisons made on it later.
    if (digits.empty()) exponent = 0;
  }
};

// Reads the text of std::to_chars (fixed or scientific, no sign) into a Decimal.
Decimal ParseDigits(std::string_view text) {
  // For "1.50e+03" the digits are "150", the point follows 1 digit and the exponent is 3, giving
  // 0.150 x 10^4.
  Decimal d;
  int point = -1;
  int written = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] == '.') {
      point = written;
      continue;
    }
    d.digits += text[i];
    ++written;
  }
  if (point < 0) point = written;
  int exponent = 0;
  // from_chars reads a "-" but not a "+", so the plus is stepped over.
  if (i < text.size()) std::from_chars(text.data() + i + 1 + (text[i + 1] == '+'), text.data() + text.size(), exponent);
  // Leading zeros of a fixed text ("0.0015") move into the exponent.
  std::size_t lead = 0;
  while (lead < d.digits.size() && d.digits[lead] == '0') ++lead;
  // For "0.0015" the digits "00015" lose 3 zeros, and the exponent becomes 1 + 0 - 3 = -2.
  d.digits.erase(0, lead);
  d.exponent = point + exponent - static_cast<int>(lead);
  if (d.digits.empty()) d.exponent = 0;
  return d;
}

// |value| rounded to `significant` digits (all of them kept, trailing zeros too).
Decimal Significant(double value, int significant) {
  value = std::fabs(value);
  // ParseDigits would strip a zero down to nothing; callers here expect the full count of digits.
  if (value == 0) return Decimal{std::string(static_cast<std::size_t>(significant), '0'), 0};
  char text[64];
  // One digit stands before the point in this form, so significant - 1 decimals give the count
  // asked for.
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, significant - 1);
  Decimal d = ParseDigits(std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
  return d;
}

// |value| rounded to `decimals` places; an empty Decimal when that is zero.
Decimal Rounded(double value, int decimals) {
  value = std::fabs(value);
  // The largest double has 309 digits before the point, so 330 plus the decimals leaves room for
  // the point too.
  std::vector<char> text(std::size_t{330} + static_cast<std::size_t>(decimals));
  // Rounds the exact binary value: 1.005 is stored slightly below that, so two decimals give
  // "1.00".
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
  return ParseDigits(std::string_view(text.data(), static_cast<std::size_t>(result.ptr - text.data())));
}

bool IsZero(const Decimal& d) {
  // True for both kinds of zero: the row of zeros from Significant and the empty digits from
  // Rounded.
  return std::all_of(d.digits.begin(), d.digits.end(), [](char c) { return c == '0'; });
}

std::string NotANumber(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

std::string Padded(int value, int width) { return ZeroPadded(std::to_string(value), width); }

// Digits [from, to) of d, counted from its first digit, zeros beyond its ends.
std::string DigitRange(const Decimal& d, int from, int to) {
  std::string out;
  // Negative positions supply the zeros after the point: for 0.0015 (exponent -2), the range -2 to
  // 2 gives "0015".
  for (int i = from; i < to; ++i)
    out += (i >= 0 && i < static_cast<int>(d.digits.size())) ? d.digits[static_cast<std::size_t>(i)] : '0';
  return out;
}

std::string Grouped(const std::string& integer) {
  std::string out;
  for (std::size_t i = 0; i < integer.size(); ++i) {
    out += integer[i];
    // Counts the digits still to come: in "1234567" a comma follows the 1 (6 left) and the 4 (3
    // left), giving "1,234,567".
    const std::size_t right = integer.size() - 1 - i;
    if (right > 0 && right % 3 == 0) out += ',';
  }
  return out;
}

std::string ExponentForm(double value, int precision, int exponentDigits, bool alwaysSign) {
  const Decimal d = Significant(value, precision);
  // One digit moves in front of the point, so the exponent drops by 1: 1234.5 at precision 5 with
  // 3 exponent digits is "1.2345E+003".
  const int exponent = IsZero(d) ? 0 : d.exponent - 1;
  std::string text = value < 0 && !IsZero(d) ? "-" : "";
  text += d.digits.substr(0, 1);
  if (d.digits.size() > 1) text += "." + d.digits.substr(1);
  text += 'E';
  if (exponent < 0) {
    text += '-';
  } else if (alwaysSign) {
    text += '+';
  }
  return text + Padded(std::abs(exponent), exponentDigits);
}

std::string GeneralForm(double value, int precision, int exponentDigits) {
  Decimal d = Significant(value, precision);
  d.TrimTrailingZeros();
  if (d.Zero()) return "0";
  std::string text = value < 0 ? "-" : "";
  // Plain notation holds while the integer digits fit the precision and at most three zeros follow
  // the point. At precision 15, 1E14 is written out and 1E15 is not; 0.0001 stays plain, while
  // 0.00001 becomes "1E-5" with no minimum of exponent digits.
  if (d.exponent > precision || d.exponent < -3) {
    text += d.digits.substr(0, 1);
    if (d.digits.size() > 1) text += "." + d.digits.substr(1);
    const int exponent = d.exponent - 1;
    text += exponent < 0 ? "E-" : "E";
    return text + Padded(std::abs(exponent), exponentDigits);
  }
  const int digits = static_cast<int>(d.digits.size());
  // The negated exponent is the number of zeros after the point: 0.0015 has -2, so "0." is
  // followed by "00" and "15".
  if (d.exponent <= 0) return text + "0." + std::string(static_cast<std::size_t>(-d.exponent), '0') + d.digits;
  // Trimmed zeros come back here: 1500 is held as "15" with exponent 4.
  text += DigitRange(d, 0, d.exponent);
  if (digits > d.exponent) text += "." + DigitRange(d, d.exponent, digits);
  return text;
}

std::string FixedForm(double value, int precision, int decimals, bool grouped) {
  // Precision limits the digits even when more decimals are asked for: 1234.5678 at precision 6
  // with 4 decimals needs 4 + 4 digits, so the rounded six are used and "1234.5700" is written.
  const Decimal significant = Significant(value, precision);
  // More integer digits than the precision cannot be shown truthfully in fixed form: 123456 at
  // precision 3 becomes "1.23E+005".
  if (!IsZero(significant) && significant.exponent > precision) return ExponentForm(value, precision, 3, true);
  // Digits beyond the precision are zeros, as the run time wrote them.
  const Decimal d = significant.exponent + decimals > precision ? significant : Rounded(value, decimals);
  std::string integer = d.exponent > 0 ? DigitRange(d, 0, d.exponent) : "0";
  // The sign depends on the rounded digits, so -0.001 with 2 decimals is "0.00", not "-0.00".
  std::string text = value < 0 && !IsZero(d) ? "-" : "";
  text += grouped ? Grouped(integer) : integer;
  if (decimals > 0) text += "." + DigitRange(d, d.exponent, d.exponent + decimals);
  return text;
}

// One section of a FormatFloat mask, read once.
struct Section {
  // A view into the mask, which must outlive the section. For "#,##0.00" the fields become 4
  // integer placeholders, first zero at index 3, 2 decimal placeholders, last zero 2, thousands
  // true.
  std::string_view text;
  int integerPlaceholders = 0;
  int firstIntegerZero = -1;  // index among the integer placeholders
  int decimalPlaceholders = 0;
  int lastDecimalZero = 0;    // decimals that are always written
  bool thousands = false;
  bool scientific = false;
  int exponentDigits = 0;
};

// Splits at ";" outside quotes; false for an unterminated quote.
bool SplitSections(std::string_view mask, std::vector<std::string_view>& sections) {
  std::size_t start = 0;
  char quote = 0;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const char c = mask[i];
    if (quote != 0) {
      // Only the mark that opened a quote closes it, so the other kind, and any ";", is literal
      // inside.
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(mask.substr(start, i - start));
      start = i + 1;
    }
  }
  // Pushed even when empty, so there is at least one section and sections[0] can be read without a
  // check.
  sections.push_back(mask.substr(start));
  return quote == 0;
}

bool IsExponentAt(std::string_view text, std::size_t i) {
  // An E counts as an exponent only with a sign after it; otherwise it is a literal letter.
  return (text[i] == 'E' || text[i] == 'e') && i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-');
}

Section Analyse(std::string_view text) {
  Section s;
  s.text = text;
  bool point = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = text.find(c, i + 1);
      i = end == std::string_view::npos ? text.size() : end;
    } else if (c == '0' || c == '#') {
      if (!point) {
        if (c == '0' && s.firstIntegerZero < 0) s.firstIntegerZero = s.integerPlaceholders;
        ++s.integerPlaceholders;
      } else {
        ++s.decimalPlaceholders;
        // Holds a count, not an index: "0.#0#" gives 2, so two decimals are written even if they
        // are zeros.
        if (c == '0') s.lastDecimalZero = s.decimalPlaceholders;
      }
    } else if (c == '.') {
      point = true;
    } else if (c == ',') {
      if (!point) s.thousands = true;
    } else if (IsExponentAt(text, i)) {
      s.scientific = true;
      // Steps over the E and its sign; the zeros after them set the least number of exponent
      // digits.
      i += 2;
      while (i < text.size() && text[i] == '0') {
        ++s.exponentDigits;
        ++i;
      }
      break;  // placeholders after the exponent are not the mantissa's
    }
  }
  return s;
}

// The digits one section writes, worked out before the mask is walked.
struct Parts {
  std::string integer;
  std::string decimals;
  int exponent = 0;
};

Parts FixedParts(const Section& s, const Decimal& d) {
  Parts p;
  // Empty below 1, so "#.00" writes 0.5 as ".50"; a "0" placeholder is what brings a leading zero.
  p.integer = d.exponent > 0 ? DigitRange(d, 0, d.exponent) : "";
  // The first "0" and every integer placeholder right of it must show a digit: "#00" has 3
  // placeholders and its first zero at 1, so 5 is padded to "05".
  const int always = s.firstIntegerZero < 0 ? 0 : s.integerPlaceholders - s.firstIntegerZero;
  if (static_cast<int>(p.integer.size()) < always) p.integer.insert(0, static_cast<std::size_t>(always) - p.integer.size(), '0');
  // The loop below then drops zeros down to the last "0" of the mask: under "0.0##", 1.5 keeps "5"
  // of "500", and 2 keeps "0".
  p.decimals = DigitRange(d, d.exponent, d.exponent + s.decimalPlaceholders);
  while (static_cast<int>(p.decimals.size()) > s.lastDecimalZero && p.decimals.back() == '0') p.decimals.pop_back();
  return p;
}

Parts ScientificParts(const Section& s, const Decimal& d) {
  Parts p;
  // As many digits as integer placeholders go before the point, and the exponent drops by that
  // number. With "00.0E+00", 12345 rounds to "123" with exponent 5, is split into "12" and "3",
  // and is written "12.3E+03".
  p.integer = d.digits.substr(0, static_cast<std::size_t>(s.integerPlaceholders));
  p.decimals = d.digits.substr(std::min(d.digits.size(), static_cast<std::size_t>(s.integerPlaceholders)));
  while (static_cast<int>(p.decimals.size()) > s.lastDecimalZero && p.decimals.back() == '0') p.decimals.pop_back();
  p.exponent = IsZero(d) ? 0 : d.exponent - s.integerPlaceholders;
  return p;
}

// Walks the section's characters, putting the digits in place of the placeholders.
std::string Render(const Section& s, const Parts& p, bool minus) {
  std::string out = minus ? "-" : "";
  const std::string_view text = s.text;
  const int n = static_cast<int>(p.integer.size());
  // Negative when the mask has more placeholders than there are digits; those on the left then
  // write nothing.
  const int first = n - s.integerPlaceholders;  // digit index of the first integer placeholder
  int integerSeen = 0;
  int decimalSeen = 0;
  bool point = false;
  auto emitInteger = [&](int from, int to) {
    // Under "###" the value 5 has indexes -2, -1 and 0 for its placeholders, so only the last one
    // writes.
    for (int i = std::max(from, 0); i < to; ++i) {
      out += p.integer[static_cast<std::size_t>(i)];
      const int right = n - 1 - i;
      if (s.thousands && right > 0 && right % 3 == 0) out += ',';
    }
  };
  auto emitPoint = [&] {
    if (s.integerPlaceholders == 0) emitInteger(0, n);  // no placeholder took them
    // No decimals left means no point either: "0.##" writes 3 as "3".
    if (!p.decimals.empty()) out += '.';
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      // Found for sure: SplitSections has already turned away a mask with an open quote.
      const std::size_t end = text.find(c, i + 1);
      out += text.substr(i + 1, end - i - 1);
      i = end;
    } else if (c == '0' || c == '#') {
      if (!point) {
        const int index = first + integerSeen;
        // The first placeholder also takes the digits the mask has no room for. With "#,##0" and
        // 1234567, it writes "1,234," and the other three write "567".
        emitInteger(integerSeen == 0 ? 0 : index, index + 1);
        ++integerSeen;
      } else {
        if (decimalSeen < static_cast<int>(p.decimals.size())) out += p.decimals[static_cast<std::size_t>(decimalSeen)];
        ++decimalSeen;
      }
    } else if (c == '.') {
      // A second point in the section is dropped.
      if (point) continue;
      point = true;
      emitPoint();
    } else if (c == ',') {
      // grouping only; the separators come with the digits
    } else if (s.scientific && IsExponentAt(text, i)) {
      if (!point) {
        point = true;
        emitPoint();
      }
      out += c;
      // "E+" shows the sign for both directions, "E-" only for a negative exponent.
      if (p.exponent < 0) {
        out += '-';
      } else if (text[i + 1] == '+') {
        out += '+';
      }
      out += Padded(std::abs(p.exponent), s.exponentDigits);
      i += 2;
      while (i < text.size() && text[i] == '0') ++i;
      // The loop's own increment follows, so the index goes back to the last character used.
      --i;
    } else {
      out += c;
    }
  }
  // A section of literals alone still writes the number, at its end: "'x'" with 12 gives "x12".
  if (!point && s.integerPlaceholders == 0 && n > 0) emitInteger(0, n);
  return out;
}

std::optional<std::string> FormatWith(std::string_view mask, double value) {
  if (mask.empty()) return FloatToStr(value);
  if (!std::isfinite(value)) return NotANumber(value);
  std::vector<std::string_view> sections;
  // Nothing is returned for an open quote or more than three sections; FormatFloat repairs such a
  // mask, TryFormatFloat passes the refusal on.
  if (!SplitSections(mask, sections) || sections.size() > 3) return std::nullopt;
  // The negative section writes no minus of its own; an empty one means the first section.
  auto sectionFor = [&](std::size_t index) {
    return index < sections.size() && !sections[index].empty() ? sections[index] : sections[0];
  };
  const bool negative = value < 0;
  std::string_view chosen = negative ? sectionFor(1) : sections[0];
  Section s = Analyse(chosen);
  const auto digitsOf = [](const Section& sec, double v) {
    // At least 1 digit, as the scientific to_chars call needs one, and no more than kMaxDigits
    // however long the mask.
    return sec.scientific ? Significant(v, std::clamp(sec.integerPlaceholders + sec.decimalPlaceholders, 1, kMaxDigits))
                          : Rounded(v, std::min(sec.decimalPlaceholders, kMaxDigits));
  };
  // From 1E18 on the mask is left aside for the general form at 15 digits, so 1E18 itself comes
  // out as "1E18".
  if (!s.scientific && std::fabs(value) >= 1e18) return FloatToStrF(value, FloatFormat::General, 15, 0);
  Decimal d = digitsOf(s, value);
  // Judged after rounding in the section picked by sign: -0.004 under "0.00;(0.00);none" rounds to
  // zero and gives "none".
  if (IsZero(d)) {
    // Rounded to nothing: the zero section, without a sign.
    s = Analyse(sections.size() > 2 && !sections[2].empty() ? sections[2] : sections[0]);
    // Worked out again because the zero section may have other placeholders than the one first
    // chosen.
    d = digitsOf(s, 0.0);
    return Render(s, s.scientific ? ScientificParts(s, d) : FixedParts(s, d), false);
  }
  // With "0;(0)", -5 is "(5)"; with "0" or "0;" the first section serves it and a minus is added,
  // giving "-5".
  const bool minus = negative && (sections.size() < 2 || sections[1].empty());
  return Render(s, s.scientific ? ScientificParts(s, d) : FixedParts(s, d), minus);
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

}  // namespace

std::int64_t Round(double value) {
  // The bound lies just under the largest 64-bit integer, about 9.22E18, beyond which the cast
  // would be undefined; such values, infinities and NaN give 0.
  if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return 0;
  const double below = std::floor(value);
  const double rest = value - below;
  double result = below;
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. For -2.5 the floor is -3, which
  // is odd, so the result is -2.
  if (rest > 0.5 || (rest == 0.5 && std::fmod(below, 2.0) != 0)) result = below + 1;
  return static_cast<std::int64_t>(result);
}

std::string FloatToStr(double value) { return FloatToStrF(value, FloatFormat::General, 15, 0); }

std::string FloatToStrF(double value, FloatFormat format, int precision, int digits) {
  if (!std::isfinite(value)) return NotANumber(value);
  precision = std::clamp(precision, 1, kMaxDigits);
  switch (format) {
    // For these first two formats `digits` is the least number of exponent digits; for the other
    // two it is the number of decimals.
    case FloatFormat::General: return GeneralForm(value, precision, std::clamp(digits, 0, 4));
    case FloatFormat::Exponent: return ExponentForm(value, precision, std::clamp(digits, 0, 4), true);
    case FloatFormat::Fixed: return FixedForm(value, precision, std::clamp(digits, 0, kMaxDigits), false);
    case FloatFormat::Number: return FixedForm(value, precision, std::clamp(digits, 0, kMaxDigits), true);
  }
  return {};
}

std::string FormatFloat(std::string_view mask, double value) {
  // An unusable mask is written as far as it goes: its quotes closed at the end.
  if (auto text = FormatWith(mask, value)) return *text;
  // A copy, since the repair may add to it: "0.0'kg" becomes "0.0'kg'".
  std::string closed(mask);
  char quote = 0;
  for (char c : closed) {
    if (quote != 0 && c == quote) {
      quote = 0;
    } else if (quote == 0 && (c == '\'' || c == '"')) {
      quote = c;
    }
  }
  if (quote != 0) closed += quote;
  std::vector<std::string_view> sections;
  SplitSections(closed, sections);
  // Only the first of too many sections is kept. It is a view into `closed`, so a copy is made
  // before the assignment overwrites that text.
  if (sections.size() > 3) closed = std::string(sections[0]);
  return FormatWith(closed, value).value_or(FloatToStr(value));
}

std::optional<std::string> TryFormatFloat(std::string_view mask, double value) { return FormatWith(mask, value); }

std::string ZeroPadded(std::string text, int width) {
  // Widens only: a text already as long as `width`, or a width of 0 or less, comes back unchanged.
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
  return text;
}

std::string IntToHex(std::uint64_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Runs at least once, so 0 gives "0". A value with more digits than asked for keeps them all;
  // 255 with 4 digits is "00FF".
  do {
    text.insert(text.begin(), kHex[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return ZeroPadded(std::move(text), std::min(digits, 16));
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

std::optional<std::int32_t> TryStrToInt(std::string_view text) {
  // Blanks are skipped in front only; one after the number makes the text invalid.
  text = SkipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  // Read as unsigned, so a second sign such as "--5" or "$-5" is refused rather than taken.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
  if (base == 16) {
    // Hexadecimal text names a 32-bit pattern, not a signed range: "$FFFFFFFF" is -1, and so is
    // "-$1", through unsigned wrap-around.
    if (magnitude > 0xFFFFFFFFull) return std::nullopt;
    const auto bits = static_cast<std::uint32_t>(magnitude);
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
  }
  // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not. The
  // negation below is done in 64 bits, where it cannot overflow.
  if (magnitude > (negative ? 2147483648ull : 2147483647ull)) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude));
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) { return TryStrToInt(text).value_or(fallback); }

std::int32_t StrToInt(std::string_view text) {
  if (const std::optional<std::int32_t> value = TryStrToInt(text)) return *value;
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

std::optional<double> TryStrToFloat(std::string_view text) {
  // Unlike the integer reader, this one also drops blanks at the end.
  text = SkipBlanks(text);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    // The sign is taken off here because from_chars does not accept a "+".
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Digits and a point must lead: from_chars would also take "inf" and "nan".
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.')) return std::nullopt;
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // Refuses leftovers such as "1.5x", a lone ".", and values out of range such as "1e400".
  if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace vcl
