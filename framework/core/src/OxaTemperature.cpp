#include <oxadaq/OxaError.h>
#include <oxadaq/OxaTemperature.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "ThermocoupleCoefficients.h"

namespace OxaDaq {

namespace {

constexpr double kFiveNinths = 0.5555555555555556;

bool IsScale(int scale) {
  return scale >= OxaTemperatureScaleCelsius && scale <= OxaTemperatureScaleRankine;
}
bool IsType(int type) { return type >= OxaThermocoupleTypeE && type <= OxaThermocoupleTypeN; }

// Callers have checked the scale.
double ToCelsius(int scale, double value) {
  switch (scale) {
    case OxaTemperatureScaleFahrenheit: return (value - 32.0) * kFiveNinths;
    case OxaTemperatureScaleKelvin: return value - 273.15;
    case OxaTemperatureScaleRankine: return (value - 491.67) * kFiveNinths;
    default: return value;
  }
}

double FromCelsius(int scale, double celsius) {
  switch (scale) {
    case OxaTemperatureScaleFahrenheit: return celsius * 1.8 + 32.0;
    case OxaTemperatureScaleKelvin: return celsius + 273.15;
    case OxaTemperatureScaleRankine: return celsius * 1.8 + 491.67;
    default: return celsius;
  }
}

double Evaluate(const Polynomial& p, double x) {
  const int degree = p.order == kOrderWithExponential ? 9 : p.order;
  double sum = p.c[static_cast<std::size_t>(degree)];
  for (int i = degree - 1; i >= 0; --i) sum = sum * x + p.c[static_cast<std::size_t>(i)];
  if (p.order == kOrderWithExponential) {
    const double d = x - kExponentialCentre;
    sum += p.a0 * std::exp(p.a1 * d * d);
  }
  return sum;
}

// A value on a breakpoint belongs to the lower range; beyond the outer ranges the nearest one is
// extrapolated.
double EvaluateRanges(std::span<const Range> ranges, double x) {
  for (std::size_t i = 0; i + 1 < ranges.size(); ++i) {
    if (x <= ranges[i].upper) return Evaluate(ranges[i].polynomial, x);
  }
  return Evaluate(ranges.back().polynomial, x);
}

double EmfMicrovolts(int type, double celsius) {
  return EvaluateRanges(kThermocouples[type].reference, celsius);
}

double CelsiusOfEmf(int type, double microvolts) {
  return EvaluateRanges(kThermocouples[type].inverse, microvolts);
}

// The cold junction's emf of the last compensated conversion on this thread. Callers convert
// sample after sample of one channel, so the reference function (an exponential on type K) is
// evaluated once per channel rather than once per sample.
double ColdJunctionVolts(int type, int scale, double cjcTemperature) {
  struct Last {
    int type = -1;
    int scale = -1;
    double cjc = 0.0;
    double volts = 0.0;
  };
  static thread_local Last last;
  if (last.type != type || last.scale != scale || std::bit_cast<std::uint64_t>(last.cjc) != std::bit_cast<std::uint64_t>(cjcTemperature)) {
    last = {type, scale, cjcTemperature, EmfMicrovolts(type, ToCelsius(scale, cjcTemperature)) * 1e-6};
  }
  return last.volts;
}

}  // namespace

}  // namespace OxaDaq

using namespace OxaDaq;

extern "C" {

int OxaDaqConvertTempScale(int fromScale, double value, int toScale, double* result) {
  if (!IsScale(fromScale) || !IsScale(toScale)) return OXADAQ_ERR_TEMPERATURE_SCALE;
  if (result == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  *result = FromCelsius(toScale, ToCelsius(fromScale, value));
  return OXADAQ_SUCCESS;
}

int OxaDaqVoltsToTemp(int tcType, double volts, double* temperature) {
  if (!IsType(tcType)) return OXADAQ_ERR_THERMOCOUPLE_TYPE;
  if (temperature == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  *temperature = CelsiusOfEmf(tcType, volts * 1000000.0);
  return OXADAQ_SUCCESS;
}

int OxaDaqTempToVolts(int tcType, double temperature, double* volts) {
  if (!IsType(tcType)) return OXADAQ_ERR_THERMOCOUPLE_TYPE;
  if (volts == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  *volts = EmfMicrovolts(tcType, temperature) * 1e-6;
  return OXADAQ_SUCCESS;
}

int OxaDaqConvertMultipleVoltsToThermocoupleTemp(int tcType, int scale, double cjcTemperature,
                                                 int count, const double* volts,
                                                 double* temperatures) {
  if (!IsScale(scale)) return OXADAQ_ERR_TEMPERATURE_SCALE;
  if (!IsType(tcType)) return OXADAQ_ERR_THERMOCOUPLE_TYPE;
  if (count > 0 && (volts == nullptr || temperatures == nullptr)) {
    return OXADAQ_ERR_INVALID_PARAMETER;
  }
  // The measured emf is that of the hot junction against the cold one; adding the cold
  // junction's own emf refers it to 0 °C, where the inverse functions are defined.
  const double coldJunctionVolts = ColdJunctionVolts(tcType, scale, cjcTemperature);
  for (int i = 0; i < count; ++i) {
    const double celsius = CelsiusOfEmf(tcType, (volts[i] + coldJunctionVolts) * 1000000.0);
    temperatures[i] = FromCelsius(scale, celsius);
  }
  return OXADAQ_SUCCESS;
}

int OxaDaqConvertVoltToThermocoupleTemp(int tcType, int scale, double cjcTemperature, double volts,
                                        double* temperature) {
  return OxaDaqConvertMultipleVoltsToThermocoupleTemp(tcType, scale, cjcTemperature, 1, &volts,
                                                      temperature);
}

}  // extern "C"
