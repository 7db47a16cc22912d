// The analog-output exports: look the task up, check the caller's pointers, call the task.
#include <algorithm>
#include <span>

#include "LvAnalogOutLookup.h"
#include "LvExport.h"

namespace cvlv {

namespace {

// The caller's flags, one per output of the board.
std::span<const std::int32_t> OutputFlags(const CLvAnalogOut& task, const std::int32_t* flags) {
  // The span's length is the board's own channel count, not a figure from the caller, so the
  // caller's array must hold at least that many flags. The exports that use this test the pointer
  // for null first.
  return {flags, task.Channels()};
}

}  // namespace

}  // namespace cvlv

using namespace cvlv;

extern "C" {

CVAQLV32_API int32_t CVAOConfig(int16_t board, uint32_t buffer_bytes, int32_t* task_handle, int32_t* channel_count,
                                const int32_t* channel_flags, int32_t keep_outputs, int32_t update_channel,
                                int8_t trigger_code) {
  // Pointer errors are reported only after the board lookup, so a bad board number gives its own
  // error even when pointers are null too. The early clearing of the handle therefore needs its
  // own null test.
  return Guarded([&] {
    // Cleared before anything can fail, so a refused or failed call leaves the caller holding 0
    // and not a handle from an earlier configuration.
    if (task_handle != nullptr) *task_handle = 0;
    const BoardLookup found = Driver().BoardFromNumber16(board);
    if (!found) return found.error;
    if (task_handle == nullptr || channel_count == nullptr || channel_flags == nullptr) return kErrInvalidNumeric;
    CLvAnalogOut& task = *found.board->AnalogOut();
    CLvAnalogOut::Configured out;
    // The task fills a local result. The caller's handle and channel count are written only on
    // success, so a failure leaves the count as it was and the handle at 0.
    const int32_t result =
        task.Configure(buffer_bytes, OutputFlags(task, channel_flags), keep_outputs, update_channel, trigger_code, out);
    if (result != 0) return result;
    *task_handle = out.handle;
    *channel_count = out.channels;
    return 0;
  });
}

// Takes a board number where most of the task calls take a handle, so it needs no handle from an
// earlier configuration.
CVAQLV32_API int32_t CVAOWriteOneUpdate(int16_t board, const double* volts, const int32_t* channel_flags,
                                        int32_t keep_outputs, int32_t update_count, int8_t reset) {
  return Guarded([&] {
    const BoardLookup found = Driver().BoardFromNumber16(board);
    if (!found) return found.error;
    if (volts == nullptr || channel_flags == nullptr) return kErrInvalidNumeric;
    CLvAnalogOut& task = *found.board->AnalogOut();
    const std::span<const int32_t> flags = OutputFlags(task, channel_flags);
    // The caller passes no length for volts, so it is derived from the flags: one voltage for each
    // flag equal to 1. Flags {1, 0, 1, 0} give 2, and volts must then hold two values. Any other
    // non-zero flag is not counted, though the task still sees it in the flags.
    const auto listed = static_cast<std::size_t>(std::count(flags.begin(), flags.end(), 1));
    return task.WriteOneUpdate({volts, listed}, flags, keep_outputs, update_count, reset != 0);
  });
}

CVAQLV32_API int32_t CVAOStart(uint32_t task_handle, int32_t repetitions, int16_t mode, float* rate) {
  return Guarded([&] {
    // The lookup succeeds only while the task still carries this exact handle. Once the task
    // reports a different one, the old handle is refused with kErrInvalidNumeric.
    const AnalogOutLookup found = AnalogOutTask(task_handle);
    if (found.task == nullptr) return found.error;
    if (rate == nullptr) return kErrInvalidNumeric;
    return found.task->Start(repetitions, mode, rate);
  });
}

// The two unnamed integers keep their place in the exported signature but are not read. No data
// length reaches the task from here except through values.
CVAQLV32_API int32_t CVAOWaveInit(uint32_t task_handle, int32_t* values, uint32_t, const uint32_t* data, uint32_t) {
  return Guarded([&] {
    const AnalogOutLookup found = AnalogOutTask(task_handle);
    if (found.task == nullptr) return found.error;
    // Both pointers are required whatever values holds, unlike CVAOWave, which accepts null data
    // when there is nothing to write.
    if (values == nullptr || data == nullptr) return kErrInvalidNumeric;
    return found.task->WaveInit(values, data);
  });
}

CVAQLV32_API int32_t CVAOWave(uint32_t task_handle, int32_t* values, float timeout_seconds, const uint32_t* data,
                              uint32_t) {
  return Guarded([&] {
    const AnalogOutLookup found = AnalogOutTask(task_handle);
    if (found.task == nullptr) return found.error;
    // The order matters: values is tested before it is read. Null data is accepted when *values is
    // 0 or negative, so a call with 0 and no data still reaches Wave, while 5 with no data is
    // refused.
    if (values == nullptr || (data == nullptr && *values > 0)) return kErrInvalidNumeric;
    return found.task->Wave(values, timeout_seconds, data);
  });
}

CVAQLV32_API int32_t CVAOWait(uint32_t task_handle, int8_t stop, uint8_t* finished) {
  return Guarded([&] {
    // AnalogOutTaskOf returns only null on failure, without a reason, so the missing driver is
    // reported here first. Without this test it would look like a bad handle.
    if (!Driver().Ready()) return kErrNoDriver;
    if (finished == nullptr) return kErrInvalidNumeric;
    // A task its completion worker cleared no longer carries the handle: it reports itself done.
    CLvAnalogOut* task = AnalogOutTaskOf(task_handle);
    // Null means that the handle lies outside the analog-output range or that its board is absent
    // or not enabled. A handle of kHandleAnalogOut + 2 resolves to board slot 2 even if the task
    // there no longer carries it.
    if (task == nullptr) return kErrInvalidNumeric;
    return task->Wait(stop != 0, finished);
  });
}

CVAQLV32_API int32_t CVAOClock(uint32_t task_handle, uint32_t, uint32_t, uint32_t, uint32_t, float* rate,
                               float* period, float* base_clock, int32_t* divisor) {
  return Guarded([&] {
    const AnalogOutLookup found = AnalogOutTask(task_handle);
    if (found.task == nullptr) return found.error;
    if (rate == nullptr || period == nullptr || base_clock == nullptr || divisor == nullptr) return kErrInvalidNumeric;
    // All four values are input as well as output, so the caller must set them before the call.
    // The task works on this copy through a reference.
    CLvAnalogOut::Clock io{*rate, *period, *base_clock, *divisor};
    // The values are copied back whether or not the call succeeded, so the caller sees what the
    // task left in them. CVAO_Clock_Config, by contrast, writes its outputs only on success.
    const int32_t result = found.task->SetClock(io);
    *rate = io.rate;
    *period = io.period;
    *base_clock = io.base;
    *divisor = io.divisor;
    return result;
  });
}

CVAQLV32_API int32_t CVAOClear(int32_t* task_handle, int8_t reset) {
  return Guarded([&] {
    if (task_handle == nullptr) return kErrInvalidNumeric;
    // The handle arrives as a signed value through a pointer because it is also an output; the
    // cast gives the unsigned form that the lookup compares.
    const AnalogOutLookup found = AnalogOutTask(static_cast<uint32_t>(*task_handle));
    if (found.task == nullptr) return found.error;
    // The task's handle is read back after Clear and stored whatever the result, so the caller's
    // copy follows the task's state. A failed lookup returns earlier and leaves the caller's
    // handle alone.
    const int32_t result = found.task->Clear(reset != 0);
    *task_handle = static_cast<int32_t>(found.task->TaskHandle());
    return result;
  });
}

CVAQLV32_API int32_t CVAOSWTrig(uint32_t task_handle, int8_t start, int8_t stop) {
  return Guarded([&] {
    const AnalogOutLookup found = AnalogOutTask(task_handle);
    if (found.task == nullptr) return found.error;
    // Each flag is a byte in which any non-zero value, negative ones included, means true.
    return found.task->SoftwareTrigger(start != 0, stop != 0);
  });
}

CVAQLV32_API int32_t CVAODSPMemWaveConfig(uint32_t task_handle, int32_t* values, int8_t flag_a, int8_t flag_b,
                                          int8_t flag_c) {
  return Guarded([&] {
    const AnalogOutLookup found = AnalogOutTask(task_handle);
    if (found.task == nullptr) return found.error;
    if (values == nullptr) return kErrInvalidNumeric;
    return found.task->DspMemWaveConfig(values, flag_a != 0, flag_b != 0, flag_c != 0);
  });
}

CVAQLV32_API int32_t CVAODSPMemWaveUpdate(uint32_t task_handle, uint32_t* values, const int32_t* data,
                                          int32_t offset) {
  return Guarded([&] {
    const AnalogOutLookup found = AnalogOutTask(task_handle);
    if (found.task == nullptr) return found.error;
    // The count is unsigned here, so null data is accepted only when *values is exactly 0.
    if (values == nullptr || (data == nullptr && *values > 0)) return kErrInvalidNumeric;
    return found.task->DspMemWaveUpdate(values, data, offset);
  });
}

CVAQLV32_API int32_t CVAO_Group_Config(int16_t board, uint32_t, const int32_t* channel_flags, int32_t count,
                                       int32_t* task_handle, int32_t* channel_count) {
  return Guarded([&] {
    const BoardLookup found = Driver().BoardFromNumber16(board);
    if (!found) return found.error;
    if (channel_flags == nullptr || task_handle == nullptr || channel_count == nullptr) return kErrInvalidNumeric;
    CLvAnalogOut& task = *found.board->AnalogOut();
    CLvAnalogOut::Configured out;
    const int32_t result = task.GroupConfig(OutputFlags(task, channel_flags), count, out);
    // Success alone is not enough: the outputs are written only when the task also returned a
    // non-zero handle. A result of 0 with handle 0 reaches the caller with both outputs unchanged,
    // and unlike CVAOConfig nothing is cleared beforehand.
    if (result == 0 && out.handle != 0) {
      *task_handle = out.handle;
      *channel_count = out.channels;
    }
    return result;
  });
}

// Only the handle is used. The remaining arguments are unnamed and never reach the task.
CVAQLV32_API int32_t CVAO_Hardware_Config(uint32_t task_handle, uint32_t, uint32_t, uint32_t, const uint8_t*,
                                          uint32_t, uint32_t, uint32_t, uint32_t) {
  return Guarded([&] {
    const AnalogOutLookup found = AnalogOutTask(task_handle);
    if (found.task == nullptr) return found.error;
    return found.task->HardwareConfig();
  });
}

CVAQLV32_API int32_t CVAO_Clock_Config(uint32_t task_handle, uint32_t, uint32_t, int32_t clock_type, float rate,
                                       const uint8_t*, float* actual_rate, float* period, float* base_clock,
                                       int32_t* divisor) {
  return Guarded([&] {
    const AnalogOutLookup found = AnalogOutTask(task_handle);
    if (found.task == nullptr) return found.error;
    if (actual_rate == nullptr || period == nullptr || base_clock == nullptr || divisor == nullptr)
      return kErrInvalidNumeric;
    CLvAnalogOut::ClockConfig out;
    // The requested rate goes in by value and the rate obtained comes back separately through
    // actual_rate, so the caller can compare the two.
    const int32_t result = found.task->ClockConfigure(clock_type, rate, out);
    if (result != 0) return result;
    *actual_rate = out.actual_rate;
    *period = out.period;
    *base_clock = out.base;
    *divisor = out.divisor;
    return 0;
  });
}

CVAQLV32_API int32_t CVAO_Buffer_Config(uint32_t task_handle, uint32_t, uint32_t, uint32_t, int32_t values_per_frame,
                                        int16_t action) {
  return Guarded([&] {
    const AnalogOutLookup found = AnalogOutTask(task_handle);
    if (found.task == nullptr) return found.error;
    return found.task->BufferConfig(values_per_frame, action);
  });
}

CVAQLV32_API int32_t CVAO_Control(uint32_t task_handle, int16_t code, uint32_t, int32_t writes) {
  return Guarded([&] {
    // Only kErrInvalidNumeric from the lookup is turned into 0. Any other lookup error still
    // reaches the caller, so stopping a task that has already gone succeeds without hiding, say, a
    // missing driver.
    const AnalogOutLookup found = AnalogOutTask(task_handle);
    // A task that is not configured (or that its writer released) has nothing to control.
    if (found.task == nullptr) return found.error == kErrInvalidNumeric ? 0 : found.error;
    return found.task->Control(code, writes);
  });
}

CVAQLV32_API int32_t CVAO_Buffer_Write(uint32_t task_handle, uint32_t, uint32_t, const float* volts, uint32_t count,
                                       uint32_t, float timeout_seconds, uint32_t, uint32_t, uint32_t, uint32_t,
                                       uint32_t, uint32_t) {
  return Guarded([&] {
    const AnalogOutLookup found = AnalogOutTask(task_handle);
    if (found.task == nullptr) return found.error;
    // A null volts is accepted with a count of 0, and the call still goes to the task.
    if (volts == nullptr && count > 0) return kErrInvalidNumeric;
    return found.task->BufferWrite(volts, count, timeout_seconds);
  });
}

}  // extern "C"
