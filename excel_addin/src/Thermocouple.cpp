#include "Thermocouple.h"

#include <cmath>

namespace quillon {
namespace {

// The table's temperatures: every 20 °C from -200 to 1240, with -10, 10, 25, 750 and 1250.
constexpr float kCelsius[kThermocoupleRows] = {
    -200, -180, -160, -140, -120, -100, -80, -60, -40, -20, -10, 0,    10,   20,   25,   30,
    40,   50,   60,   80,   100,  120,  140,  160, 180, 200, 220, 240,  260,  280,  300,  320,
    340,  360,  380,  400,  420,  440,  460,  480, 500, 520, 540, 560,  580,  600,  620,  640,
    660,  680,  700,  720,  740,  750,  760,  780, 800, 820, 840, 860,  880,  900,  920,  940,
    960,  980,  1000, 1020, 1040, 1060, 1080, 1100, 1120, 1140, 1160, 1180, 1200, 1220, 1240, 1250};

// The reference functions of the 1968 temperature scale, emf in µV of t in °C, as published
// with that scale; the table quotes them to 1 µV, as printed tables do.
double Polynomial(const double* c, int n, double t) {
  double e = 0;
  for (int i = n - 1; i >= 0; --i) e = e * t + c[i];
  return e;
}

// Type J, -210 to 760 °C.
constexpr double kJ68[] = {0.0, 5.0372753027e1, 3.0425491284e-2, -8.5669750464e-5, 1.3348825735e-7,
                           -1.7022405966e-10, 1.9416091001e-13, -9.6391844859e-17};
// Type K, -270 to 0 °C, and 0 to 1372 °C (with its exponential term).
constexpr double kKBelow68[] = {0.0, 3.9475433139e1, 2.7465251138e-2, -1.6565406716e-4, -1.5190912392e-6,
                                -2.4581670924e-8, -2.4757917816e-10, -1.5585276173e-12, -5.9729921255e-15,
                                -1.2688801216e-17, -1.1382797374e-20};
constexpr double kKAbove68[] = {-1.8533063273e1, 3.8918344612e1, 1.6645154356e-2, -7.8702374448e-5,
                                2.2835785557e-7, -3.5700231258e-10, 2.9932909136e-13, -1.2849848798e-16,
                                2.2239974336e-20};

double JMillivolts(double t) { return Polynomial(kJ68, 8, t) / 1000.0; }

double KMillivolts(double t) {
  if (t < 0) return Polynomial(kKBelow68, 11, t) / 1000.0;
  const double bump = 125.0 * std::exp(-0.5 * std::pow((t - 127.0) / 65.0, 2));
  return (Polynomial(kKAbove68, 9, t) + bump) / 1000.0;
}

// The rack amplifies the thermocouple's emf and adds its offset; its output is quoted to the
// millivolt. The gains put 25 °C at 250 mV for both types.
constexpr double kJRackGain = 193.4, kJRackOffset = 3.1;
constexpr double kKRackGain = 247.3, kKRackOffset = 2.7;

std::array<ThermocoupleRow, kThermocoupleRows> Build() {
  std::array<ThermocoupleRow, kThermocoupleRows> table{};
  for (std::size_t i = 0; i < kThermocoupleRows; ++i) {
    const double t = kCelsius[i];
    const double j = std::round(JMillivolts(t) * 1000.0) / 1000.0;
    const double k = std::round(KMillivolts(t) * 1000.0) / 1000.0;
    const bool inJ = t < 760;  // the J function's range ends there
    table[i] = {static_cast<float>(t),
                {inJ ? static_cast<float>(j) : kNoValue,
                 inJ ? static_cast<float>(std::round(kJRackGain * j + kJRackOffset)) : kNoValue,
                 static_cast<float>(k), static_cast<float>(std::round(kKRackGain * k + kKRackOffset))}};
  }
  return table;
}

}  // namespace

const std::array<ThermocoupleRow, kThermocoupleRows>& ThermocoupleTable() {
  static const std::array<ThermocoupleRow, kThermocoupleRows> table = Build();
  return table;
}

float ThermocoupleTemperature(std::uint8_t kind, bool fahrenheit, float volts) {
  if (kind > kKRack || !std::isfinite(volts)) return kOutOfRange;
  const auto& table = ThermocoupleTable();
  const float x = volts * 1000.0f;
  // Bisection for the row i with value[i] <= x < value[i + 1] (0-based here).
  if (x < table.front().millivolts[kind] || x >= table.back().millivolts[kind]) return kOutOfRange;
  std::size_t low = 0, high = kThermocoupleRows - 1;
  while (high - low > 1) {
    const std::size_t mid = (low + high) / 2;
    if (table[mid].millivolts[kind] <= x) low = mid;
    else high = mid;
  }
  const ThermocoupleRow& a = table[low];
  const ThermocoupleRow& b = table[high];
  if ((kind == kJ || kind == kJRack) && b.millivolts[kJ] == kNoValue) return kOutOfRange;
  float t = a.celsius + (x - a.millivolts[kind]) * (b.celsius - a.celsius) / (b.millivolts[kind] - a.millivolts[kind]);
  if (fahrenheit) t = t * 1.8f + 32.0f;
  return t;
}

}  // namespace quillon
