/*
 * Checks the library's temperature arithmetic: scale conversion, thermocouple voltage from
 * temperature and back, and cold junction compensation. The helpers Microvolts and Celsius wrap
 * the two thermocouple calls in microvolts and degrees Celsius, the units in which the coefficient
 * tables are evaluated here. Expected values come from three places: published table points,
 * PolynomialPart run on the library's own coefficient sets, and round trips through both
 * directions. The refusal tests preload their outputs with 7.0, so that a write on a failing call
 * shows.
 */
#include <gtest/gtest.h>

#include <oxadaq/OxaError.h>
#include <oxadaq/OxaTemperature.h>

#include <cmath>
#include <vector>

#include "ThermocoupleCoefficients.h"

namespace OxaDaq {
namespace {

// The numeric values matter as well as the names: the tests index kThermocouples with them. The
// refusal tests take -1 and 8 as the nearest values outside.
constexpr int kTypes[] = {OxaThermocoupleTypeE, OxaThermocoupleTypeJ, OxaThermocoupleTypeK,
                          OxaThermocoupleTypeR, OxaThermocoupleTypeS, OxaThermocoupleTypeT,
                          OxaThermocoupleTypeB, OxaThermocoupleTypeN};

// The library answers in volts, so the result is multiplied by 1e6. A call that fails without
// writing leaves NAN, which no later comparison accepts as near or equal.
double Microvolts(int type, double celsius) {
  double volts = NAN;
  EXPECT_EQ(OxaDaqTempToVolts(type, celsius, &volts), OXADAQ_SUCCESS);
  return volts * 1e6;
}

// The counterpart of Microvolts: 4096 goes in as 0.004096 V. Because of the two unit factors,
// comparisons with a polynomial evaluated directly in microvolts may need a small tolerance.
double Celsius(int type, double microvolts) {
  double celsius = NAN;
  EXPECT_EQ(OxaDaqVoltsToTemp(type, microvolts * 1e-6, &celsius), OXADAQ_SUCCESS);
  return celsius;
}

// The test's own evaluation of one coefficient set, without the exponential term.
double PolynomialPart(const Polynomial& p, double x) {
  // A set marked kOrderWithExponential has its order field taken up by the marker, so its degree
  // is given here as 9. The loop is Horner's scheme from the highest coefficient down: for degree
  // 2 it forms ((c2)x + c1)x + c0.
  const int degree = p.order == kOrderWithExponential ? 9 : p.order;
  double sum = 0.0;
  for (int i = degree; i >= 0; --i) sum = sum * x + p.c[static_cast<std::size_t>(i)];
  return sum;
}

// The fixed cases pin the offsets and factors, for example 212 °F: (212 - 32) / 1.8 = 100 °C, plus
// 273.15 = 373.15 K. The value -40 is the same in Celsius and Fahrenheit, and 0 K must stay 0 in
// Rankine.
TEST(TemperatureScale, ConversionsThroughCelsius) {
  struct Case {
    int from;
    double value;
    int to;
    double expected;
  };
  const Case cases[] = {
      {OxaTemperatureScaleFahrenheit, 212.0, OxaTemperatureScaleKelvin, 373.15},
      {OxaTemperatureScaleRankine, 491.67, OxaTemperatureScaleCelsius, 0.0},
      {OxaTemperatureScaleCelsius, 100.0, OxaTemperatureScaleFahrenheit, 212.0},
      {OxaTemperatureScaleCelsius, -40.0, OxaTemperatureScaleFahrenheit, -40.0},
      {OxaTemperatureScaleKelvin, 0.0, OxaTemperatureScaleRankine, 0.0},
      {OxaTemperatureScaleKelvin, 273.15, OxaTemperatureScaleCelsius, 0.0},
      {OxaTemperatureScaleFahrenheit, 32.0, OxaTemperatureScaleRankine, 491.67},
      {OxaTemperatureScaleCelsius, 25.0, OxaTemperatureScaleCelsius, 25.0},
  };
  for (const Case& c : cases) {
    double result = NAN;
    ASSERT_EQ(OxaDaqConvertTempScale(c.from, c.value, c.to, &result), OXADAQ_SUCCESS);
    EXPECT_NEAR(result, c.expected, 1e-9) << c.from << " " << c.value << " " << c.to;
  }
  // All 16 pairs of scales, the equal ones included, must undo each other. This alone would miss
  // an error made symmetrically in both directions, which the fixed cases above catch.
  for (int from = 0; from < 4; ++from) {
    for (int to = 0; to < 4; ++to) {
      double there = NAN, back = NAN;
      ASSERT_EQ(OxaDaqConvertTempScale(from, 123.456, to, &there), OXADAQ_SUCCESS);
      ASSERT_EQ(OxaDaqConvertTempScale(to, there, from, &back), OXADAQ_SUCCESS);
      EXPECT_NEAR(back, 123.456, 1e-9) << from << " " << to;
    }
  }
}

// Valid scales are 0 to 3. Each side is tried just outside that range with the other side valid,
// so neither check can hide behind the other.
TEST(TemperatureScale, BadScalesAreRefusedAndNothingWritten) {
  for (const auto& [from, to] : {std::pair{-1, 0}, {4, 0}, {0, -1}, {0, 4}, {99, 99}}) {
    double result = 7.0;
    EXPECT_EQ(OxaDaqConvertTempScale(from, 1.0, to, &result), OXADAQ_ERR_TEMPERATURE_SCALE);
    EXPECT_EQ(result, 7.0);
  }
}

// Points of the published ITS-90 tables, which give the emf rounded to 1 µV.
struct TablePoint {
  int type;
  double celsius;
  double microvolts;
};
// The points include negative temperatures and several upper range ends, such as 1372 °C for type
// K and 1820 °C for type B, so that more than one coefficient set of a type is exercised.
constexpr TablePoint kTablePoints[] = {
    {OxaThermocoupleTypeK, 100, 4096},    {OxaThermocoupleTypeK, 500, 20644},
    {OxaThermocoupleTypeK, 1000, 41276},  {OxaThermocoupleTypeK, -100, -3554},
    {OxaThermocoupleTypeK, -200, -5891},  {OxaThermocoupleTypeK, 1372, 54886},
    {OxaThermocoupleTypeJ, 100, 5269},    {OxaThermocoupleTypeJ, 760, 42919},
    {OxaThermocoupleTypeJ, 1000, 57953},  {OxaThermocoupleTypeJ, -100, -4633},
    {OxaThermocoupleTypeJ, 1200, 69553},  {OxaThermocoupleTypeT, 100, 4279},
    {OxaThermocoupleTypeT, 400, 20872},   {OxaThermocoupleTypeT, -100, -3379},
    {OxaThermocoupleTypeT, -200, -5603},  {OxaThermocoupleTypeE, 100, 6319},
    {OxaThermocoupleTypeE, 1000, 76373},  {OxaThermocoupleTypeE, -100, -5237},
    {OxaThermocoupleTypeE, -200, -8825},  {OxaThermocoupleTypeN, 100, 2774},
    {OxaThermocoupleTypeN, 600, 20613},   {OxaThermocoupleTypeN, 1000, 36256},
    {OxaThermocoupleTypeN, 1300, 47513},  {OxaThermocoupleTypeR, 250, 1923},
    {OxaThermocoupleTypeR, 1000, 10506},  {OxaThermocoupleTypeR, 1200, 13228},
    {OxaThermocoupleTypeR, 1664.5, 19739}, {OxaThermocoupleTypeS, 250, 1874},
    {OxaThermocoupleTypeS, 1000, 9587},   {OxaThermocoupleTypeS, 1664.5, 17536},
    {OxaThermocoupleTypeB, 700, 2431},    {OxaThermocoupleTypeB, 1000, 4834},
    {OxaThermocoupleTypeB, 1820, 13820},
};

TEST(Thermocouple, ReferenceFunctionsMatchTheTables) {
  for (const TablePoint& p : kTablePoints) {
    // The tolerance is half of the tables' 1 µV step: 4096 stands for any emf from 4095.5 to
    // 4096.5.
    EXPECT_NEAR(Microvolts(p.type, p.celsius), p.microvolts, 0.5)
        << "type " << p.type << " at " << p.celsius << " °C";
  }
}

// Inverse ranges in °C and the largest deviation from the reference function published for
// them (the widest band over the type's ranges).
struct InverseSpan {
  int type;
  double low;
  double high;
  double tolerance;
};
// The spans are those of the inverse functions, which can be narrower than the reference ranges.
// Type B starts at 250 °C here, although its reference function is also tested at 0 °C.
constexpr InverseSpan kInverseSpans[] = {
    {OxaThermocoupleTypeE, -200, 1000, 0.03},  {OxaThermocoupleTypeJ, -210, 1200, 0.05},
    {OxaThermocoupleTypeK, -200, 1372, 0.06},  {OxaThermocoupleTypeR, -50, 1768.1, 0.02},
    {OxaThermocoupleTypeS, -50, 1768.1, 0.02}, {OxaThermocoupleTypeT, -200, 400, 0.04},
    {OxaThermocoupleTypeB, 250, 1820, 0.03},   {OxaThermocoupleTypeN, -200, 1300, 0.04},
};

TEST(Thermocouple, InverseFunctionsRoundTripOverTheirRanges) {
  for (const InverseSpan& s : kInverseSpans) {
    SCOPED_TRACE(s.type);
    double worst = 0.0;
    for (double t = s.low; t < s.high; t += 0.25) {
      worst = std::fmax(worst, std::fabs(Celsius(s.type, Microvolts(s.type, t)) - t));
    }
    // The quarter-degree loop stops short of the upper end, and 1768.1 is not a multiple of the
    // step from -50, so the end point is checked on its own.
    worst = std::fmax(worst, std::fabs(Celsius(s.type, Microvolts(s.type, s.high)) - s.high));
    EXPECT_LE(worst, s.tolerance);
  }
}

// The change of inverse polynomial lies near 2431 µV, which is 700 °C. The first check confirms
// that the window is centred there, and the 0.01 °C steps then cover both sides closely.
TEST(Thermocouple, TypeBRoundTripsAcrossItsInverseBreakpoint) {
  ASSERT_NEAR(Microvolts(OxaThermocoupleTypeB, 700.0), 2431.0, 0.5);
  for (double t = 690.0; t <= 710.0; t += 0.01) {
    EXPECT_NEAR(Celsius(OxaThermocoupleTypeB, Microvolts(OxaThermocoupleTypeB, t)), t, 0.03);
  }
}

// Exact equality is meant: a cold junction at 0 °C must add nothing at all. The inverse is checked
// for five types only; type B, for one, has an inverse range that begins at 250 °C.
TEST(Thermocouple, ZeroIsExact) {
  for (int type : kTypes) EXPECT_EQ(Microvolts(type, 0.0), 0.0) << type;
  for (int type : {OxaThermocoupleTypeE, OxaThermocoupleTypeJ, OxaThermocoupleTypeK,
                   OxaThermocoupleTypeT, OxaThermocoupleTypeN}) {
    EXPECT_EQ(Celsius(type, 0.0), 0.0) << type;
  }
}

// The upper bound of a range belongs to that range. The last range of each list is left out, as it
// has no neighbour to join.
TEST(Thermocouple, ValuesOnABreakpointUseTheLowerRange) {
  for (int type : kTypes) {
    const ThermocoupleFunctions& f = kThermocouples[type];
    for (std::size_t i = 0; i + 1 < f.reference.size(); ++i) {
      const double t = f.reference[i].upper;
      // PolynomialPart leaves out the exponential term, so this also requires that a breakpoint of
      // type K does not pick up the term of the range above it.
      EXPECT_DOUBLE_EQ(Microvolts(type, t), PolynomialPart(f.reference[i].polynomial, t))
          << type << " at " << t;
      // The neighbouring set agrees to well within a microvolt.
      EXPECT_NEAR(Microvolts(type, std::nextafter(t, 1e9)), Microvolts(type, t), 0.05);
    }
    for (std::size_t i = 0; i + 1 < f.inverse.size(); ++i) {
      const double e = f.inverse[i].upper;
      EXPECT_NEAR(Celsius(type, e), PolynomialPart(f.inverse[i].polynomial, e), 1e-9)
          << type << " at " << e << " µV";
      // The two inverse polynomials are separate fits and do not meet exactly, so a step of up to
      // 0.1 °C across the join is accepted.
      EXPECT_NEAR(Celsius(type, e + 1e-6), Celsius(type, e), 0.1);
    }
  }
}

// At the peak the exponent is 0, so the whole amplitude of 118.5976 µV remains once the polynomial
// is subtracted. Just above 0 °C the exponent is about -1.908 and the term is still about 17.6 µV,
// so it cannot be dropped at the low end of the range.
TEST(Thermocouple, TypeKExponentialTermPeaksAt126_9686) {
  const Polynomial& upper = kThermocouples[OxaThermocoupleTypeK].reference[1].polynomial;
  const double t = 126.9686;
  EXPECT_NEAR(Microvolts(OxaThermocoupleTypeK, t) - PolynomialPart(upper, t), 118.5976, 1e-6);
  const double justAbove = 1e-6;
  EXPECT_NEAR(Microvolts(OxaThermocoupleTypeK, justAbove) - PolynomialPart(upper, justAbove),
              118.5976 * std::exp(-1.183432e-4 * 126.9686 * 126.9686), 1e-6);
}

// Values past the ends are not refused or clamped. At 1500 °C the exponential term has shrunk to
// practically nothing (exponent about -223), so the polynomial decides. 60000 µV lies above the
// 54886 µV of 1372 °C and uses the last inverse set; 100 µV for type B uses the first.
TEST(Thermocouple, OutsideTheStandardRangesTheNearestRangeIsExtrapolated) {
  const ThermocoupleFunctions& k = kThermocouples[OxaThermocoupleTypeK];
  EXPECT_NEAR(Microvolts(OxaThermocoupleTypeK, 1500.0),
              PolynomialPart(k.reference[1].polynomial, 1500.0) +
                  118.5976 * std::exp(-1.183432e-4 * (1500.0 - 126.9686) * (1500.0 - 126.9686)),
              1e-6);
  EXPECT_NEAR(Celsius(OxaThermocoupleTypeK, 60000.0),
              PolynomialPart(k.inverse[2].polynomial, 60000.0), 1e-9);
  EXPECT_NEAR(Celsius(OxaThermocoupleTypeB, 100.0),
              PolynomialPart(kThermocouples[OxaThermocoupleTypeB].inverse[0].polynomial, 100.0),
              1e-9);
}

TEST(Thermocouple, BadTypesAreRefusedAndNothingWritten) {
  // The last value is the smallest int. It is written as a subtraction because 2147483648 does not
  // fit an int literal.
  for (int type : {-1, 8, 100, -2147483647 - 1}) {
    double out = 7.0;
    EXPECT_EQ(OxaDaqTempToVolts(type, 100.0, &out), OXADAQ_ERR_THERMOCOUPLE_TYPE);
    EXPECT_EQ(OxaDaqVoltsToTemp(type, 0.001, &out), OXADAQ_ERR_THERMOCOUPLE_TYPE);
    EXPECT_EQ(OxaDaqConvertVoltToThermocoupleTemp(type, 0, 25.0, 0.001, &out),
              OXADAQ_ERR_THERMOCOUPLE_TYPE);
    EXPECT_EQ(out, 7.0);
  }
}

TEST(Thermocouple, NullOutputsAreRefused) {
  EXPECT_EQ(OxaDaqTempToVolts(OxaThermocoupleTypeK, 1.0, nullptr), OXADAQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(OxaDaqVoltsToTemp(OxaThermocoupleTypeK, 1.0, nullptr), OXADAQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(OxaDaqConvertTempScale(0, 1.0, 1, nullptr), OXADAQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(OxaDaqConvertVoltToThermocoupleTemp(OxaThermocoupleTypeK, 0, 0.0, 0.0, nullptr),
            OXADAQ_ERR_INVALID_PARAMETER);
  double value = 0.0;
  EXPECT_EQ(OxaDaqConvertMultipleVoltsToThermocoupleTemp(OxaThermocoupleTypeK, 0, 0.0, 1,
                                                         nullptr, &value),
            OXADAQ_ERR_INVALID_PARAMETER);
  // With a count of 0 no element is touched, so null arrays are accepted; with a count of 1 the
  // null input above is refused.
  EXPECT_EQ(OxaDaqConvertMultipleVoltsToThermocoupleTemp(OxaThermocoupleTypeK, 0, 0.0, 0,
                                                         nullptr, nullptr),
            OXADAQ_SUCCESS);
}

// The cold junction temperature is read in the same scale as the result, so 0 °C is first
// converted: 273.15 for Kelvin, 32 for Fahrenheit. Its emf is 0, which leaves the plain inverse
// function followed by a scale conversion.
TEST(ColdJunction, AtZeroCelsiusItIsTheInverseFunctionInTheScale) {
  const std::vector<double> volts = {-0.003, 0.0, 0.001, 0.0123, 0.04};
  for (int type : kTypes) {
    for (int scale = 0; scale < 4; ++scale) {
      double cjc = NAN;
      ASSERT_EQ(OxaDaqConvertTempScale(OxaTemperatureScaleCelsius, 0.0, scale, &cjc), 0);
      std::vector<double> temperatures(volts.size(), NAN);
      ASSERT_EQ(OxaDaqConvertMultipleVoltsToThermocoupleTemp(type, scale, cjc,
                                                             static_cast<int>(volts.size()),
                                                             volts.data(), temperatures.data()),
                OXADAQ_SUCCESS);
      for (std::size_t i = 0; i < volts.size(); ++i) {
        double expected = NAN;
        ASSERT_EQ(OxaDaqConvertTempScale(OxaTemperatureScaleCelsius, Celsius(type, volts[i] * 1e6),
                                         scale, &expected),
                  0);
        EXPECT_DOUBLE_EQ(temperatures[i], expected) << type << " " << scale << " " << volts[i];
      }
    }
  }
}

TEST(ColdJunction, ItsEmfIsAddedBeforeInverting) {
  // A type K junction at 100 °C read against a cold junction at 25 °C (77 °F).
  const double measured = (Microvolts(OxaThermocoupleTypeK, 100.0) -
                           Microvolts(OxaThermocoupleTypeK, 25.0)) * 1e-6;
  // The compensation must work on emf and not on temperatures, because the functions are not
  // linear. The 4096 µV of 100 °C less the emf at 25 °C is what the meter sees; adding the latter
  // back restores 4096 µV before the inverse is taken.
  double celsius = NAN, fahrenheit = NAN;
  ASSERT_EQ(OxaDaqConvertVoltToThermocoupleTemp(OxaThermocoupleTypeK, OxaTemperatureScaleCelsius,
                                                25.0, measured, &celsius),
            OXADAQ_SUCCESS);
  // 0.06 is the type K band of kInverseSpans, since the inverse is only an approximation of the
  // reference function.
  EXPECT_NEAR(celsius, 100.0, 0.06);
  const double referred = measured * 1e6 + Microvolts(OxaThermocoupleTypeK, 25.0);
  EXPECT_DOUBLE_EQ(celsius, Celsius(OxaThermocoupleTypeK, referred));
  ASSERT_EQ(OxaDaqConvertVoltToThermocoupleTemp(OxaThermocoupleTypeK,
                                                OxaTemperatureScaleFahrenheit, 77.0, measured,
                                                &fahrenheit),
            OXADAQ_SUCCESS);
  EXPECT_NEAR(fahrenheit, celsius * 1.8 + 32.0, 1e-9);
}

TEST(ColdJunction, InPlaceOverTheSameArray) {
  std::vector<double> values = {0.001, 0.002, 0.003};
  // The expected values are computed first, into a separate array, because the second call
  // overwrites its own input.
  std::vector<double> expected(values.size());
  ASSERT_EQ(OxaDaqConvertMultipleVoltsToThermocoupleTemp(OxaThermocoupleTypeJ, 2, 300.0, 3,
                                                         values.data(), expected.data()),
            0);
  ASSERT_EQ(OxaDaqConvertMultipleVoltsToThermocoupleTemp(OxaThermocoupleTypeJ, 2, 300.0, 3,
                                                         values.data(), values.data()),
            0);
  EXPECT_EQ(values, expected);
}

// With both arguments bad, the scale's code wins. The order is part of what callers see, so
// swapping the checks changes the reported error.
TEST(ColdJunction, ScaleIsCheckedBeforeTypeAndFailuresWriteNothing) {
  double out[2] = {7.0, 7.0};
  const double in[2] = {0.001, 0.002};
  EXPECT_EQ(OxaDaqConvertMultipleVoltsToThermocoupleTemp(99, 99, 0.0, 2, in, out),
            OXADAQ_ERR_TEMPERATURE_SCALE);
  EXPECT_EQ(OxaDaqConvertMultipleVoltsToThermocoupleTemp(99, 0, 0.0, 2, in, out),
            OXADAQ_ERR_THERMOCOUPLE_TYPE);
  EXPECT_EQ(OxaDaqConvertVoltToThermocoupleTemp(99, -1, 0.0, 0.001, out),
            OXADAQ_ERR_TEMPERATURE_SCALE);
  // A count of 0 still checks, then converts nothing.
  EXPECT_EQ(OxaDaqConvertMultipleVoltsToThermocoupleTemp(8, 0, 0.0, 0, in, out),
            OXADAQ_ERR_THERMOCOUPLE_TYPE);
  EXPECT_EQ(OxaDaqConvertMultipleVoltsToThermocoupleTemp(0, 0, 0.0, 0, in, out), OXADAQ_SUCCESS);
  // A negative count behaves like 0: the arguments are checked, nothing is converted and the call
  // succeeds.
  EXPECT_EQ(OxaDaqConvertMultipleVoltsToThermocoupleTemp(0, 0, 0.0, -5, in, out), OXADAQ_SUCCESS);
  EXPECT_EQ(out[0], 7.0);
  EXPECT_EQ(out[1], 7.0);
}

}  // namespace
}  // namespace OxaDaq
