// Temperature scales and thermocouple conversion: the ITS-90 reference functions (temperature to
// emf) and inverse functions (emf to temperature) of the eight letter-designated thermocouple
// types, with cold-junction compensation. Results are 0 or an _oxaError code; the output is
// written only on success.
#pragma once

#include <cstdint>

#include <oxadaq/OxaDaqExport.h>
#include <oxadaq/OxaDaqValues.h>

// Scales and types are passed as plain ints. A bad scale gives OXADAQ_ERR_TEMPERATURE_SCALE, a
// bad type OXADAQ_ERR_THERMOCOUPLE_TYPE (the compensated forms test the scale first), a null
// output OXADAQ_ERR_INVALID_PARAMETER. Values outside a type's standard range are extrapolated
// with the polynomial of the nearest range.
extern "C" {

OXADAQ_API int OxaDaqConvertTempScale(int fromScale, double value, int toScale, double* result);

// Uncompensated: volts of a thermocouple with its cold junction at 0 °C to °C, and back.
OXADAQ_API int OxaDaqVoltsToTemp(int tcType, double volts, double* temperature);
OXADAQ_API int OxaDaqTempToVolts(int tcType, double temperature, double* volts);

// Compensated: the cold-junction temperature and the results are in `scale`. `volts` and
// `temperatures` may be the same array (or must not overlap otherwise); a count of 0 or less
// converts nothing.
OXADAQ_API int OxaDaqConvertMultipleVoltsToThermocoupleTemp(int tcType, int scale,
                                                            double cjcTemperature, int count,
                                                            const double* volts,
                                                            double* temperatures);
OXADAQ_API int OxaDaqConvertVoltToThermocoupleTemp(int tcType, int scale, double cjcTemperature,
                                                   double volts, double* temperature);

}  // extern "C"
