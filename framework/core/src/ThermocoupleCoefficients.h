// ITS-90 thermocouple reference functions (emf of temperature) and inverse functions (temperature
// of emf) for the letter-designated types. The coefficients are written as published, with the
// emf in millivolts, and scaled here once to the microvolts the conversions work in.
#pragma once

#include <array>
#include <limits>
#include <span>

namespace OxaDaq {

// Order code of the type K reference function above 0 °C: degree 9 plus a0·e^(a1·(t - t0)²).
inline constexpr int kOrderWithExponential = 100;
// Here the exponential is at its peak and adds a0 in full, 118.5976 µV for type K; a1 is negative,
// so it fades to both sides. At 0 °C it still adds about 17.6 µV, which cancels c0 = -17.6004 µV
// and lets the upper range join the lower one near zero.
inline constexpr double kExponentialCentre = 126.9686;  // °C

// Evaluate starts at c[order] and works down to c[0], so an order that is too small silently drops
// the highest terms, and one above 14 would index past the array. The code kOrderWithExponential
// is no index: Evaluate replaces it by 9 before touching c.
struct Polynomial {
  int order;                  // degree 4..14, or kOrderWithExponential
  // In a reference function c[i] is in µV/°C^i, in an inverse function in °C/µV^i.
  std::array<double, 15> c;   // c0..c14; those above the degree are 0
  // Like a1, read only when order is kOrderWithExponential; other orders ignore both.
  double a0;                  // µV
  double a1;                  // 1/°C²
};

// One range of a function: serves every argument up to and including `upper`. The last range of
// a function has no upper end, and the first also serves everything below it.
struct Range {
  // In the unit of the function's argument: °C in a reference table, µV in an inverse one. Entries
  // must ascend, because EvaluateRanges takes the first range whose upper is not below the
  // argument. In kInverseK 20644.0 µV still uses the second range, 20644.1 µV the third.
  double upper;
  Polynomial polynomial;
};

// Marks the last range. EvaluateRanges uses that range without comparing its upper, so a finite
// value there would not limit the function.
inline constexpr double kNoLimit = std::numeric_limits<double>::infinity();

// c_i in mV/°C^i becomes µV/°C^i.
constexpr Polynomial FromMillivolts(int order, std::array<double, 15> c, double a0 = 0.0,
                                    double a1 = 0.0) {
  // a0 is an emf and is scaled like the coefficients, 0.1185976 mV becoming 118.5976 µV. a1
  // multiplies a squared temperature inside the exponent and holds no emf, so it must stay as it
  // is.
  Polynomial p{order, {}, a0 * 1000.0, a1};
  // A table lists only the coefficients it needs and aggregate initialisation fills the rest with
  // 0, so running over all 15 is harmless. The type K c1 of 0.03892 mV/°C becomes 38.92 µV/°C.
  for (std::size_t i = 0; i < c.size(); ++i) p.c[i] = c[i] * 1000.0;
  return p;
}

// d_i in °C/mV^i becomes °C/µV^i.
constexpr Polynomial InverseFromMillivolts(int order, std::array<double, 15> d) {
  // The inverse functions have no exponential term, so order must be a plain degree here.
  Polynomial p{order, {}, 0.0, 0.0};
  // Holds 1000^i when c[i] is computed. An argument in µV is 1000 times the one in mV, so its i-th
  // power is 1000^i times larger and the coefficient has to shrink by as much. The constant is
  // divided by 1 and remains in °C.
  double scale = 1.0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    // For type E above zero, d1 = 17.057035 becomes 0.017057035 and d2 = -0.23301759 becomes
    // -2.3301759E-07.
    p.c[i] = d[i] / scale;
    // Ends at 1000^15 = 1E45, far inside the range of double.
    scale *= 1000.0;
  }
  return p;
}

// ---- Type E ----
inline constexpr Range kReferenceE[] = {
    {0.0, FromMillivolts(13, {0.0, 0.586655087080E-01, 0.454109771240E-04, -0.779980486860E-06,
                              -0.258001608430E-07, -0.594525830570E-09, -0.932140586670E-11,
                              -0.102876055340E-12, -0.803701236210E-15, -0.439794973910E-17,
                              -0.164147763550E-19, -0.396736195160E-22, -0.558273287210E-25,
                              -0.346578420130E-28})},
    {kNoLimit, FromMillivolts(10, {0.0, 0.586655087100E-01, 0.450322755820E-04,
                                   0.289084072120E-07, -0.330568966520E-09, 0.650244032700E-12,
                                   -0.191974955040E-15, -0.125366004970E-17, 0.214892175690E-20,
                                   -0.143880417820E-23, 0.359608994810E-27})},
};
// The breakpoints of the inverse tables are already in µV, as no function scales them; only the
// coefficients are given per mV. Both ranges have a zero constant, so 0 µV gives exactly 0 °C.
// 1000 µV takes the second range and gives about 16.83 °C.
inline constexpr Range kInverseE[] = {
    {0.0, InverseFromMillivolts(8, {0.0, 1.6977288E+01, -4.3514970E-01, -1.5859697E-01,
                                    -9.2502871E-02, -2.6084314E-02, -4.1360199E-03,
                                    -3.4034030E-04, -1.1564890E-05})},
    {kNoLimit, InverseFromMillivolts(9, {0.0, 1.7057035E+01, -2.3301759E-01, 6.5435585E-03,
                                         -7.3562749E-05, -1.7896001E-06, 8.4036165E-08,
                                         -1.3735879E-09, 1.0629823E-11, -3.2447087E-14})},
};

// ---- Type J ----
inline constexpr Range kReferenceJ[] = {
    {760.0, FromMillivolts(8, {0.0, 0.503811878150E-01, 0.304758369300E-04, -0.856810657200E-07,
                               0.132281952950E-09, -0.170529583370E-12, 0.209480906970E-15,
                               -0.125383953360E-18, 0.156317256970E-22})},
    {kNoLimit, FromMillivolts(5, {0.296456256810E+03, -0.149761277860E+01, 0.317871039240E-02,
                                  -0.318476867010E-05, 0.157208190040E-08,
                                  -0.306913690560E-12})},
};
// 42919 µV is the emf at about 760 °C, the temperature where kReferenceJ changes polynomial too.
// The last range starts from a constant of about -3114 °C that its other terms offset, so it is
// meaningless at low emf and depends on the breakpoint to keep such values away.
inline constexpr Range kInverseJ[] = {
    {0.0, InverseFromMillivolts(8, {0.0, 1.9528268E+01, -1.2286185E+00, -1.0752178E+00,
                                    -5.9086933E-01, -1.7256713E-01, -2.8131513E-02,
                                    -2.3963370E-03, -8.3823321E-05})},
    {42919.0, InverseFromMillivolts(7, {0.0, 1.978425E+01, -2.001204E-01, 1.036969E-02,
                                        -2.549687E-04, 3.585153E-06, -5.344285E-08,
                                        5.099890E-10})},
    {kNoLimit, InverseFromMillivolts(5, {-3.11358187E+03, 3.00543684E+02, -9.94773230E+00,
                                         1.70276630E-01, -1.43033468E-03, 4.73886084E-06})},
};

// ---- Type K ----
inline constexpr Range kReferenceK[] = {
    {0.0, FromMillivolts(10, {0.0, 0.394501280250E-01, 0.236223735980E-04, -0.328589067840E-06,
                              -0.499048287770E-08, -0.675090591730E-10, -0.574103274280E-12,
                              -0.310888728940E-14, -0.104516093650E-16, -0.198892668780E-19,
                              -0.163226974860E-22})},
    {kNoLimit, FromMillivolts(kOrderWithExponential,
                              {-0.176004136860E-01, 0.389212049750E-01, 0.185587700320E-04,
                               -0.994575928740E-07, 0.318409457190E-09, -0.560728448890E-12,
                               0.560750590590E-15, -0.320207200030E-18, 0.971511471520E-22,
                               -0.121047212750E-25},
                              0.1185976, -0.1183432E-03)},
};
// The breakpoints need not match those of the reference table: 20644 µV is about 500 °C, where
// kReferenceK has no break. The unit matters, as 20.644 passed in millivolts would pick the second
// range and return about 0.52 °C without an error.
inline constexpr Range kInverseK[] = {
    {0.0, InverseFromMillivolts(8, {0.0, 2.5173462E+01, -1.1662878E+00, -1.0833638E+00,
                                    -8.9773540E-01, -3.7342377E-01, -8.6632643E-02,
                                    -1.0450598E-02, -5.1920577E-04})},
    {20644.0, InverseFromMillivolts(9, {0.0, 2.508355E+01, 7.860106E-02, -2.503131E-01,
                                        8.315270E-02, -1.228034E-02, 9.804036E-04, -4.413030E-05,
                                        1.057734E-06, -1.052755E-08})},
    {kNoLimit, InverseFromMillivolts(6, {-1.318058E+02, 4.830222E+01, -1.646031E+00,
                                         5.464731E-02, -9.650715E-04, 8.802193E-06,
                                         -3.110810E-08})},
};

// ---- Type R ----
inline constexpr Range kReferenceR[] = {
    {1064.18, FromMillivolts(9, {0.0, 0.528961729765E-02, 0.139166589782E-04, -0.238855693017E-07,
                                 0.356916001063E-10, -0.462347666298E-13, 0.500777441034E-16,
                                 -0.373105886191E-19, 0.157716482367E-22,
                                 -0.281038625251E-26})},
    {1664.5, FromMillivolts(5, {0.295157925316E+01, -0.252061251332E-02, 0.159564501865E-04,
                                -0.764085947576E-08, 0.205305291024E-11,
                                -0.293359668173E-15})},
    {kNoLimit, FromMillivolts(4, {0.152232118209E+03, -0.268819888545E+00, 0.171280280471E-03,
                                  -0.345895706453E-07, -0.934633971046E-14})},
};
// There is no separate range below zero, so negative emf is extrapolated with the first
// polynomial. The breakpoints lie at about 250, 1200 and 1664.5 °C; of these only the last is also
// a break in kReferenceR.
inline constexpr Range kInverseR[] = {
    {1923.0, InverseFromMillivolts(10, {0.0, 1.8891380E+02, -9.3835290E+01, 1.3068619E+02,
                                        -2.2703580E+02, 3.5145659E+02, -3.8953900E+02,
                                        2.8239471E+02, -1.2607281E+02, 3.1353611E+01,
                                        -3.3187769E+00})},
    {13228.0, InverseFromMillivolts(9, {1.334584505E+01, 1.472644573E+02, -1.844024844E+01,
                                        4.031129726E+00, -6.249428360E-01, 6.468412046E-02,
                                        -4.458750426E-03, 1.994710149E-04, -5.313401790E-06,
                                        6.481976217E-08})},
    {19739.0, InverseFromMillivolts(5, {-8.199599416E+01, 1.553962042E+02, -8.342197663E+00,
                                        4.279433549E-01, -1.191577910E-02, 1.492290091E-04})},
    {kNoLimit, InverseFromMillivolts(4, {3.406177836E+04, -7.023729171E+03, 5.582903813E+02,
                                         -1.952394635E+01, 2.560740231E-01})},
};

// ---- Type S ----
inline constexpr Range kReferenceS[] = {
    {1064.18, FromMillivolts(8, {0.0, 0.540313308631E-02, 0.125934289740E-04, -0.232477968689E-07,
                                 0.322028823036E-10, -0.331465196389E-13, 0.255744251786E-16,
                                 -0.125068871393E-19, 0.271443176145E-23})},
    {1664.5, FromMillivolts(4, {0.132900444085E+01, 0.334509311344E-02, 0.654805192818E-05,
                                -0.164856259209E-08, 0.129989605174E-13})},
    {kNoLimit, FromMillivolts(4, {0.146628232636E+03, -0.258430516752E+00, 0.163693574641E-03,
                                  -0.330439046987E-07, -0.943223690612E-14})},
};
// Splits at about the same temperatures as type R, but the emf there differs (1874 µV against 1923
// µV near 250 °C), so limits and coefficients cannot be exchanged between the two tables.
inline constexpr Range kInverseS[] = {
    {1874.0, InverseFromMillivolts(9, {0.0, 1.84949460E+02, -8.00504062E+01, 1.02237430E+02,
                                       -1.52248592E+02, 1.88821343E+02, -1.59085941E+02,
                                       8.23027880E+01, -2.34181944E+01, 2.79786260E+00})},
    {11950.0, InverseFromMillivolts(9, {1.291507177E+01, 1.466298863E+02, -1.534713402E+01,
                                        3.145945973E+00, -4.163257839E-01, 3.187963771E-02,
                                        -1.291637500E-03, 2.183475087E-05, -1.447379511E-07,
                                        8.211272125E-09})},
    {17536.0, InverseFromMillivolts(5, {-8.087801117E+01, 1.621573104E+02, -8.536869453E+00,
                                        4.719686976E-01, -1.441693666E-02, 2.081618890E-04})},
    {kNoLimit, InverseFromMillivolts(4, {5.333875126E+04, -1.235892298E+04, 1.092657613E+03,
                                         -4.265693686E+01, 6.247205420E-01})},
};

// ---- Type T ----
inline constexpr Range kReferenceT[] = {
    {0.0, FromMillivolts(14, {0.0, 0.387481063640E-01, 0.441944343470E-04, 0.118443231050E-06,
                              0.200329735540E-07, 0.901380195590E-09, 0.226511565930E-10,
                              0.360711542050E-12, 0.384939398830E-14, 0.282135219250E-16,
                              0.142515947790E-18, 0.487686622860E-21, 0.107955392700E-23,
                              0.139450270620E-26, 0.797951539270E-30})},
    {kNoLimit, FromMillivolts(8, {0.0, 0.387481063640E-01, 0.332922278800E-04, 0.206182434040E-06,
                                  -0.218822568460E-08, 0.109968809280E-10, -0.308157587720E-13,
                                  0.454791352900E-16, -0.275129016730E-19})},
};
// The last range has no upper end, so a large emf is extrapolated with the degree 6 polynomial
// rather than refused. 1000 µV gives about 25.21 °C here against 16.83 °C for type E: a wrong type
// yields a plausible but wrong temperature.
inline constexpr Range kInverseT[] = {
    {0.0, InverseFromMillivolts(7, {0.0, 2.5949192E+01, -2.1316967E-01, 7.9018692E-01,
                                    4.2527777E-01, 1.3304473E-01, 2.0241446E-02,
                                    1.2668171E-03})},
    {kNoLimit, InverseFromMillivolts(6, {0.0, 2.592800E+01, -7.602961E-01, 4.637791E-02,
                                         -2.165394E-03, 6.048144E-05, -7.293422E-07})},
};

// ---- Type B ----
inline constexpr Range kReferenceB[] = {
    {630.615, FromMillivolts(6, {0.0, -0.246508183460E-03, 0.590404211710E-05, -0.132579316360E-08,
                                 0.156682919010E-11, -0.169445292400E-14, 0.629903470940E-18})},
    {kNoLimit, FromMillivolts(8, {-0.389381686210E+01, 0.285717474700E-01, -0.848851047850E-04,
                                  0.157852801640E-06, -0.168353448640E-09, 0.111097940130E-12,
                                  -0.445154310330E-16, 0.989756408210E-20,
                                  -0.937913302890E-24})},
};
// Type B emf first falls, to about -2.6 µV near 21 °C, and is back at zero near 42 °C, so a small
// emf does not identify one temperature. The inverse serves the rising part well above that: 0 µV
// returns its constant, about 98.4 °C, although the reference function gives 0 µV at 0 °C. The
// break at 2431 µV is about 700 °C.
inline constexpr Range kInverseB[] = {
    {2431.0, InverseFromMillivolts(8, {9.8423321E+01, 6.9971500E+02, -8.4765304E+02,
                                       1.0052644E+03, -8.3345952E+02, 4.5508542E+02,
                                       -1.5523037E+02, 2.9886750E+01, -2.4742860E+00})},
    {kNoLimit, InverseFromMillivolts(8, {2.1315071E+02, 2.8510504E+02, -5.2742887E+01,
                                         9.9160804E+00, -1.2965303E+00, 1.1195870E-01,
                                         -6.0625199E-03, 1.8661696E-04, -2.4878585E-06})},
};

// ---- Type N ----
inline constexpr Range kReferenceN[] = {
    {0.0, FromMillivolts(8, {0.0, 0.261591059620E-01, 0.109574842280E-04, -0.938411115540E-07,
                             -0.464120397590E-10, -0.263033577160E-11, -0.226534380030E-13,
                             -0.760893007910E-16, -0.934196678350E-19})},
    {kNoLimit, FromMillivolts(10, {0.0, 0.259293946010E-01, 0.157101418800E-04,
                                   0.438256272370E-07, -0.252611697940E-09, 0.643118193390E-12,
                                   -0.100634715190E-14, 0.997453389920E-18, -0.608632456070E-21,
                                   0.208492293390E-24, -0.306821961510E-28})},
};
// 20613 µV is about 600 °C. The reference function covers everything above 0 °C with one
// polynomial of degree 10, while the inverse needs two of lower degree there.
inline constexpr Range kInverseN[] = {
    {0.0, InverseFromMillivolts(9, {0.0, 3.8436847E+01, 1.1010485E+00, 5.2229312E+00,
                                    7.2060525E+00, 5.8488586E+00, 2.7754916E+00, 7.7075166E-01,
                                    1.1582665E-01, 7.3138868E-03})},
    {20613.0, InverseFromMillivolts(7, {0.0, 3.86896E+01, -1.08267E+00, 4.70205E-02,
                                        -2.12169E-06, -1.17272E-04, 5.39280E-06,
                                        -7.98156E-08})},
    {kNoLimit, InverseFromMillivolts(5, {1.972485E+01, 3.300943E+01, -3.915159E-01,
                                         9.855391E-03, -1.274371E-04, 7.767022E-07})},
};

// The two directions are separate approximations, so converting a temperature to emf and back
// returns a close value, not the identical one. The spans only refer to the constant tables above,
// which live as long as the program. Neither may be empty, because EvaluateRanges falls back on
// the last element.
struct ThermocoupleFunctions {
  std::span<const Range> reference;  // by temperature in °C, giving µV
  // Cold junction compensation uses both tables in turn. For type K a junction at 25 °C has a
  // reference emf of about 1000 µV; a measured 3096 µV is therefore looked up here as 4096 µV,
  // about 100 °C.
  std::span<const Range> inverse;    // by emf in µV, giving °C
};

// Indexed by _tOxaThermocoupleType.
inline constexpr ThermocoupleFunctions kThermocouples[] = {
    {kReferenceE, kInverseE}, {kReferenceJ, kInverseJ}, {kReferenceK, kInverseK},
    {kReferenceR, kInverseR}, {kReferenceS, kInverseS}, {kReferenceT, kInverseT},
    {kReferenceB, kInverseB}, {kReferenceN, kInverseN},
};

}  // namespace OxaDaq
