// The waveform-set, simulated-waveform and DSP-memory playback exports.
#include <span>

#include "LvAnalogOutLookup.h"
#include "LvExport.h"
#include "LvSimData.h"
#include "LvString.h"
#include "LvWaveformSet.h"

using namespace cvlv;

namespace {

// The task `handle` names, then `body(task)`.
template <typename Body>
std::int32_t OnTask(std::uint32_t handle, Body&& body) {
  return Guarded([&] {
    // The handle is resolved before the body runs, so a bad handle's error wins over a null
    // pointer or a bad count that the body would refuse.
    const AnalogOutLookup found = AnalogOutTask(handle);
    if (found.task == nullptr) return found.error;
    return body(*found.task);
  });
}

}  // namespace

extern "C" {

CVAQLV32_API int32_t CVAOSWFINIRead(int32_t sets, const uint8_t* path, int32_t channels, LvSWFParams* records) {
  return Guarded([&] {
    // The order fixes which code a caller sees when several things are wrong: no driver, then no
    // path, then no records.
    if (!Driver().Ready()) return kErrNoDriver;
    if (path == nullptr) return kErrFile;
    // Both factors are tested and widened before the multiplication: two negative counts don't
    // pass as a positive product, and 65536 x 65536 isn't formed in 32 bits. 2 sets of 3 channels
    // give 6 records.
    const std::size_t count =
        sets > 0 && channels > 0 ? static_cast<std::size_t>(sets) * static_cast<std::size_t>(channels) : 0;
    // Null is accepted when there is nothing to point at; the file is then still opened and read,
    // so a missing one is still reported.
    if (records == nullptr && count > 0) return kErrInvalidNumeric;
    return ReadWaveformSetFile(ReadPStr(path), sets, channels, {records, count});
  });
}

CVAQLV32_API int32_t CVAOSWFConfig(uint32_t task_handle, int32_t points, uint8_t output_flag, uint8_t start,
                                   int32_t channels, int32_t sets, const LvSWFParams* records) {
  return OnTask(task_handle, [&](CLvAnalogOut& task) {
    // Counted as in CVAOSWFINIRead; the caller's array must hold sets x channels records, which
    // can't be checked from here.
    const std::size_t count =
        sets > 0 && channels > 0 ? static_cast<std::size_t>(sets) * static_cast<std::size_t>(channels) : 0;
    if (records == nullptr && count > 0) return kErrInvalidNumeric;
    // Any nonzero byte counts as true for the two flags.
    return task.SwfConfigure(points, output_flag != 0, start != 0, channels, sets, {records, count});
  });
}

// Takes the set before the channel, and unsigned; the field setters below take the channel first
// and a signed set.
CVAQLV32_API int32_t CVAOSWFChangeWFSet(uint32_t task_handle, uint32_t set, uint8_t flag, uint32_t channel) {
  return OnTask(task_handle, [&](CLvAnalogOut& task) { return task.SwfChangeSet(set, flag != 0, channel); });
}

// This setter and the next three share SwfSetField and differ in the field they name; the value
// goes on unconverted.
CVAQLV32_API int32_t CVAOSWFSetPhase(uint32_t task_handle, double phase, uint32_t channel, int32_t set) {
  return OnTask(task_handle,
                [&](CLvAnalogOut& task) { return task.SwfSetField(CLvAnalogOut::SwfField::Phase, phase, channel, set); });
}

CVAQLV32_API int32_t CVAOSWFSetFrequency(uint32_t task_handle, double frequency, uint32_t channel, int32_t set) {
  return OnTask(task_handle, [&](CLvAnalogOut& task) {
    return task.SwfSetField(CLvAnalogOut::SwfField::Frequency, frequency, channel, set);
  });
}

CVAQLV32_API int32_t CVAOSWFSetDecDCAmplitude(uint32_t task_handle, double amplitude, uint32_t channel, int32_t set) {
  return OnTask(task_handle, [&](CLvAnalogOut& task) {
    return task.SwfSetField(CLvAnalogOut::SwfField::DecDCAmplitude, amplitude, channel, set);
  });
}

CVAQLV32_API int32_t CVAOSWFSetDecDCTimeConst(uint32_t task_handle, double time_constant, uint32_t channel,
                                              int32_t set) {
  return OnTask(task_handle, [&](CLvAnalogOut& task) {
    return task.SwfSetField(CLvAnalogOut::SwfField::DecDCTimeConst, time_constant, channel, set);
  });
}

CVAQLV32_API int32_t CVAOSWFInjectSamples(uint32_t task_handle, uint32_t channel, int32_t set, int32_t offset,
                                          uint32_t count, const int32_t* samples) {
  return OnTask(task_handle, [&](CLvAnalogOut& task) {
    // A zero count may come with a null pointer; the span is then empty.
    if (samples == nullptr && count > 0) return kErrInvalidNumeric;
    return task.SwfInject(channel, set, offset, {samples, count});
  });
}

CVAQLV32_API int32_t CVAOSWFGetActiveWFSet(uint32_t task_handle, int32_t* set) {
  return OnTask(task_handle, [&](CLvAnalogOut& task) {
    if (set == nullptr) return kErrInvalidNumeric;
    return task.SwfActiveSet(set);
  });
}

CVAQLV32_API int32_t CVAOSWFLoadBinaryWFSet(uint32_t task_handle, int32_t set, uint32_t* count,
                                            const uint32_t* samples) {
  return OnTask(task_handle, [&](CLvAnalogOut& task) {
    // The count pointer is tested first because the second half of the condition reads through it.
    if (count == nullptr || (samples == nullptr && *count > 0)) return kErrInvalidNumeric;
    return task.SwfLoadBinarySet(set, count, samples);
  });
}

CVAQLV32_API int32_t CVAOSWFReadChWF(uint32_t task_handle, int32_t channel, int32_t set, uint32_t* count,
                                     int32_t* codes, double* volts) {
  return OnTask(task_handle, [&](CLvAnalogOut& task) {
    // Codes and volts are both required unless the count is 0; a caller can't leave out the one it
    // doesn't want.
    if (count == nullptr || ((codes == nullptr || volts == nullptr) && *count > 0)) return kErrInvalidNumeric;
    return task.SwfReadChannel(channel, set, count, codes, volts);
  });
}

CVAQLV32_API int32_t CVAOSetCVClk(uint32_t task_handle, float* clock) {
  return OnTask(task_handle, [&](CLvAnalogOut& task) {
    if (clock == nullptr) return kErrInvalidNumeric;
    return task.SetConversionClock(clock);
  });
}

CVAQLV32_API int32_t CVAOBufOffs(uint32_t task_handle, int32_t offset) {
  return OnTask(task_handle, [&](CLvAnalogOut& task) { return task.SetBufferOffset(offset); });
}

CVAQLV32_API int32_t CVAOBufLen(uint32_t task_handle, int32_t length) {
  return OnTask(task_handle, [&](CLvAnalogOut& task) { return task.SetBufferLength(length); });
}

CVAQLV32_API int32_t CVAOSimData(int32_t samples, int32_t channels, double rate, double* out, const uint16_t* types,
                                 const double* offsets, const double* frequencies, const double* amplitudes,
                                 double* phases, double* delays, double* cycles) {
  return Guarded([&] {
    // An empty request succeeds before the pointers are looked at, so it may pass nulls.
    if (samples < 1 || channels < 1) return 0;
    if (out == nullptr || types == nullptr || offsets == nullptr || frequencies == nullptr || amplitudes == nullptr ||
        phases == nullptr || delays == nullptr || cycles == nullptr)
      return kErrInvalidNumeric;
    // Phases, delays and cycles go in as writable arrays, unlike the const inputs beside them.
    SimulateWaveforms(samples, channels, rate, out,
                      {types, offsets, frequencies, amplitudes, phases, delays, cycles});
    return 0;
  });
}

CVAQLV32_API int32_t CVAO32ScaledToBinary(int32_t rows, int32_t columns, const double* volts, int32_t* codes) {
  return Guarded([&] {
    if (rows < 1 || columns < 1) return 0;
    if (volts == nullptr || codes == nullptr) return kErrInvalidNumeric;
    const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    // Rows and columns matter only through their product, and each code lands at its voltage's
    // index. 0 V gives (0 - 0x8000) & 0xFFFF = 32768, 1 V gives 3276 - 32768 + 65536 = 36044; NaN
    // converts as 0 V.
    for (std::size_t i = 0; i < n; ++i) codes[i] = ScaledToBinary(volts[i]);
    return 0;
  });
}

}  // extern "C"
