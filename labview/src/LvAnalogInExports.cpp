// The analog-input exports, both styles, the trigger settings and the occurrence: look the task
// up, check the caller's pointers, call the task.
#include <algorithm>
#include <span>

#include "CLvDriver.h"
#include "LvExport.h"
#include "LvString.h"

namespace cvlv {

namespace {

// The analog-input task `handle` names, or the code that refuses the call (-10003 for a handle
// no analog-input task carries).
using AnalogLookup = TaskLookup<CLvAnalogIn>;

// The board is found from the handle, then the whole handle must equal the one its analog-input
// task carries now. The board index alone is not enough: a handle of another kind on the same
// board, or one from before the task was cleared, finds the board but is refused with
// kErrInvalidNumeric.
AnalogLookup AnalogTask(std::uint32_t handle) {
  const BoardLookup found = Driver().BoardFromHandle(handle);
  if (!found) return {nullptr, found.error};
  CLvAnalogIn* task = found.board->AnalogIn();
  if (task->TaskHandle() != handle) return {nullptr, kErrInvalidNumeric};
  return {task, 0};
}

// The caller's flag and gain arrays of a configuration cover the board's channels (at most 64).
std::size_t ConfigurableChannels(const CLvAnalogIn& task) {
  // The exports get no length for these arrays, so this is the number of entries the caller must
  // provide: 16 on a board with 16 channels, however few of them are in use.
  return std::min<std::size_t>(task.BoardChannels(), CLvAnalogIn::kMaxEntries);
}

// Shared by the exports that return a count as their result. A handle that names no task gives 0
// rather than an error code, so a caller cannot tell it from a count of 0.
template <typename Count>
std::int32_t CountOf(std::uint32_t handle, Count count) {
  return Guarded([&] {
    const AnalogLookup found = AnalogTask(handle);
    // The cap keeps the result from turning negative, where it would look like an error code: a
    // count of 0x80000000 comes back as 0x7FFFFFFF.
    return found.task != nullptr ? static_cast<std::int32_t>(std::min<std::uint32_t>(count(*found.task), 0x7FFFFFFF))
                                 : 0;
  });
}

}  // namespace

}  // namespace cvlv

using namespace cvlv;

extern "C" {

CVAQLV32_API int32_t CVAIConfig(int16_t board, int32_t buffer_size, uint32_t, int32_t* task_handle,
                                int32_t* channel_count, int16_t range, const int32_t* gain_codes, int32_t input_mode,
                                const int32_t* use_flags, int16_t configuration_code, uint32_t) {
  return Guarded([&] {
    // Cleared before the first check, so every refusal below leaves the caller with handle 0 and
    // not with an old one. The channel count is not touched until the configuration has succeeded.
    if (task_handle != nullptr) *task_handle = 0;
    const BoardLookup found = Driver().BoardFromNumber16(board);
    if (!found) return found.error;
    if (task_handle == nullptr || channel_count == nullptr || gain_codes == nullptr || use_flags == nullptr)
      return kErrInvalidNumeric;
    CLvAnalogIn& task = *found.board->AnalogIn();
    // Both spans get this length, taken from the board and not from the caller, so entry i of
    // either array belongs to the same channel position.
    const std::size_t channels = ConfigurableChannels(task);
    CLvAnalogIn::Configuration c;
    c.buffer_size = buffer_size;
    c.range = range;
    c.gains = std::span<const int32_t>(gain_codes, channels);
    c.input_mode = input_mode;
    c.use_flags = std::span<const int32_t>(use_flags, channels);
    c.code = configuration_code;
    const int32_t result = task.Configure(c);
    // On failure the caller keeps the 0 handle written at the start; the task's own handle and
    // channel count go out only after a result of 0.
    if (result != 0) return result;
    *channel_count = static_cast<int32_t>(task.ChannelCount());
    *task_handle = static_cast<int32_t>(task.TaskHandle());
    return 0;
  });
}

CVAQLV32_API int32_t CVAIStart(uint32_t task_handle, int32_t total_scans, int16_t conversion_clock, uint32_t,
                               float* rate, int16_t scan_clock, float scan_clock_rate) {
  return Guarded([&] {
    const AnalogLookup found = AnalogTask(task_handle);
    // The handle is judged before the pointers, so a call with both a bad handle and a null
    // pointer gets the handle's code.
    if (found.task == nullptr) return found.error;
    if (rate == nullptr) return kErrInvalidNumeric;
    // The two clock codes are read as unsigned 16-bit values, so a caller's -1 reaches the task as
    // 65535. The rate goes on as the caller's pointer, not as a value.
    return found.task->Start({total_scans, static_cast<uint16_t>(conversion_clock), rate,
                              static_cast<uint16_t>(scan_clock), scan_clock_rate});
  });
}

CVAQLV32_API int32_t CVAIRead(uint32_t task_handle, uint32_t* scans, float timeout_seconds, uint32_t, uint8_t* done,
                              int32_t* backlog, float* volts, uint16_t* raw, int32_t wait_mode) {
  return Guarded([&] {
    const AnalogLookup found = AnalogTask(task_handle);
    if (found.task == nullptr) return found.error;
    if (scans == nullptr) return kErrInvalidNumeric;
    // The task fills this local result and the outputs are copied from it afterwards. The count
    // must be passed by value first, because the same variable takes the delivered scans below.
    CLvAnalogIn::ReadResult r;
    const int32_t result = found.task->Read(*scans, timeout_seconds, wait_mode, {volts, raw}, r);
    *scans = r.delivered;
    // These outputs are written whatever the result is, so a read that fails part way still
    // reports how many scans it delivered. Done and backlog are optional; only the scan count is
    // required.
    if (done != nullptr) *done = r.done ? 1 : 0;
    if (backlog != nullptr) *backlog = r.backlog;
    return result;
  });
}

CVAQLV32_API int32_t CVAIReadAsync(uint32_t task_handle, uint32_t* scans, float timeout_seconds, uint32_t, uint32_t,
                                   uint32_t, float* volts, uint16_t* raw, int32_t read_mode) {
  return Guarded([&] {
    const AnalogLookup found = AnalogTask(task_handle);
    if (found.task == nullptr) return found.error;
    if (scans == nullptr) return kErrInvalidNumeric;
    // Unlike CVAIRead, this hands on the caller's count as a pointer and writes nothing back
    // itself, so the task alone decides what the count becomes.
    return found.task->ReadAsync(scans, timeout_seconds, read_mode, {volts, raw});
  });
}

CVAQLV32_API int32_t CVAIClear(int32_t* task_handle) {
  return Guarded([&] {
    // The handle comes in through the pointer, so null has to be refused before the look-up.
    if (task_handle == nullptr) return kErrInvalidNumeric;
    const AnalogLookup found = AnalogTask(static_cast<uint32_t>(*task_handle));
    if (found.task == nullptr) return found.error;
    // The caller's handle is read back from the task rather than set to 0: it becomes 0 only if
    // the task gave its handle up, and after a clear that left it in place the caller can still
    // name the task.
    const int32_t result = found.task->Clear();
    *task_handle = static_cast<int32_t>(found.task->TaskHandle());
    return result;
  });
}

CVAQLV32_API int32_t CVAIActiveChannels(uint32_t task_handle) {
  return CountOf(task_handle, [](const CLvAnalogIn& t) { return t.ChannelCount(); });
}

// The recommended size is the task's scans per block, a different value from the scans per read
// that CVAIGetNbScansPerRead returns.
CVAQLV32_API int32_t CVAIRecommendedScans(uint32_t task_handle) {
  return CountOf(task_handle, [](const CLvAnalogIn& t) { return t.ScansPerBlock(); });
}

CVAQLV32_API int32_t CVAIGetNbScansPerRead(uint32_t task_handle) {
  return CountOf(task_handle, [](const CLvAnalogIn& t) { return t.ScansPerRead(); });
}

CVAQLV32_API int32_t CVAIGetDataCount(uint32_t task_handle, int32_t* count) {
  return Guarded([&] {
    // Unlike the count exports above, this one returns error codes and gives the count through the
    // pointer. It is set to 0 first so that a refused handle does not leave an old count behind.
    if (count != nullptr) *count = 0;
    const AnalogLookup found = AnalogTask(task_handle);
    if (found.task == nullptr) return found.error;
    if (count == nullptr) return kErrInvalidNumeric;
    return found.task->DataCount(count);
  });
}

CVAQLV32_API int32_t CVAIFineTune(uint32_t task_handle, int32_t stop_on_buffer_error, uint32_t scans_per_block,
                                  uint32_t stop_mode, int32_t worker_switch, const int32_t* gain_codes,
                                  int32_t double_fetch, uint32_t, uint32_t) {
  return Guarded([&] {
    const AnalogLookup found = AnalogTask(task_handle);
    if (found.task == nullptr) return found.error;
    CLvAnalogIn::FineTuning f;
    f.stop_on_buffer_error = stop_on_buffer_error != 0;
    f.scans_per_block = scans_per_block;
    f.stop_mode = stop_mode;
    f.worker_switch = worker_switch;
    // Here the gains cover the task's active channels, not the board's as in CVAIConfig: with 4 of
    // 16 channels active, 4 entries are read. A null pointer leaves the gains member as FineTuning
    // initialises it.
    if (gain_codes != nullptr) f.gains = std::span<const int32_t>(gain_codes, found.task->ChannelCount());
    f.double_fetch = double_fetch != 0;
    return found.task->FineTune(f);
  });
}

CVAQLV32_API int32_t CVAISingleScan(uint32_t task_handle, int16_t output_selector, uint32_t, float delay_seconds,
                                    float* volts, uint16_t* raw, int16_t* first_out, int16_t* second_out) {
  return Guarded([&] {
    const AnalogLookup found = AnalogTask(task_handle);
    if (found.task == nullptr) return found.error;
    // These two outputs are constants, 0 and 1. They do not depend on the scan and are set even
    // when it fails, but not when the handle is refused.
    if (first_out != nullptr) *first_out = 0;
    if (second_out != nullptr) *second_out = 1;
    return found.task->SingleScan(output_selector, delay_seconds, {volts, raw});
  });
}

CVAQLV32_API int32_t CVSetTrigger(uint32_t task_handle, int16_t trigger_type, int16_t edge, uint32_t,
                                  const uint8_t* tokens, float* level, float* hysteresis, int16_t, float* delay,
                                  uint32_t trigger_count, float timeout_seconds, int32_t pre_trigger_scans,
                                  int32_t post_trigger_scans) {
  return Guarded([&] {
    // Asked before the look-up, so that a driver that is not ready is reported as kErrNoDriver
    // whatever the handle is.
    if (!Driver().Ready()) return kErrNoDriver;
    // Looked up first: a handle no task holds is refused as such, another task's for its kind.
    if (const BoardLookup board = Driver().BoardFromHandle(task_handle); !board) return board.error;
    // A handle with the analog-output flag 0x2000000, for example, stops here with
    // kErrTriggerType. One that has the analog-input flag but is not the task's current handle
    // passes this test and is refused by AnalogTask.
    if ((task_handle & kHandleAnalogIn) == 0) return kErrTriggerType;
    const AnalogLookup found = AnalogTask(task_handle);
    if (found.task == nullptr) return found.error;
    CLvAnalogIn::TriggerArguments t;
    t.type = static_cast<uint16_t>(trigger_type);
    t.edge = edge;
    t.tokens = ReadPStr(tokens);
    // Level, hysteresis and delay go on as the caller's pointers, with no null check at this
    // point, while the other settings are copied by value.
    t.level = level;
    t.hysteresis = hysteresis;
    t.delay = delay;
    t.count = trigger_count;
    t.timeout_seconds = timeout_seconds;
    t.pre_trigger = pre_trigger_scans;
    t.post_trigger = post_trigger_scans;
    return found.task->SetTrigger(t);
  });
}

CVAQLV32_API int32_t CVOccurrence(uint32_t task_handle, int16_t action, int16_t event_kind, const uint8_t*, uint32_t,
                                  uint32_t, uint32_t, uint32_t, uint32_t, int32_t* occurrence) {
  return Guarded([&] {
    const BoardLookup found = Driver().BoardFromHandle(task_handle);
    if (!found) return found.error;
    CLvAnalogIn& task = *found.board->AnalogIn();
    // Kept as a flag instead of refusing the call at once, because the answer for another task's
    // handle depends on the action and the event kind below.
    const bool analog = (task_handle & kHandleAnalogIn) != 0 && task.TaskHandle() == task_handle;
    if (action == 1) {
      // Only kinds 0 to 2 reach the task, and only they need the analog-input handle and the
      // occurrence pointer. The other kinds get a fixed code each: -1 for 4, kErrInvalidNumeric
      // for 5 and 6, kErrNotSupported for the rest, such as 3 or 7.
      if (event_kind >= 0 && event_kind <= 2) {
        if (!analog || occurrence == nullptr) return kErrInvalidNumeric;
        return task.SetOccurrence(static_cast<uint32_t>(*occurrence), event_kind);
      }
      if (event_kind == 4) return -1;
      if (event_kind == 5 || event_kind == 6) return kErrInvalidNumeric;
      return kErrNotSupported;
    }
    // Clearing ignores the event kind and the occurrence pointer. Action 0 on another task's
    // handle and any action other than 0 or 1 both end in kErrInvalidNumeric.
    if (action == 0 && analog) return task.ClearOccurrence();
    return kErrInvalidNumeric;
  });
}

CVAQLV32_API int32_t CVAI_Group_Config(int16_t board, uint32_t, const int32_t* channel_flags, int32_t count,
                                       int32_t* task_handle, int32_t* channel_count) {
  return Guarded([&] {
    // Found by board number, since this call is one that hands out a task handle and the caller
    // may not have one yet.
    const BoardLookup found = Driver().BoardFromNumber16(board);
    if (!found) return found.error;
    if (task_handle == nullptr || channel_count == nullptr || (count > 0 && channel_flags == nullptr))
      return kErrInvalidNumeric;
    CLvAnalogIn& task = *found.board->AnalogIn();
    // The caller's count is cut to what the board can use: 100 flags on a board with 16 channels
    // become 16. A count of 0 or less gives an empty span, which is why a null flag pointer is
    // accepted in that case.
    const std::size_t flags = count > 0 ? std::min<std::size_t>(static_cast<std::size_t>(count), ConfigurableChannels(task)) : 0;
    return task.GroupConfig(std::span<const int32_t>(channel_flags, flags), task_handle, channel_count);
  });
}

CVAQLV32_API int32_t CVAI_Hardware_Config(uint32_t task_handle, const int32_t* channel_flags, int32_t count,
                                          int16_t range, int32_t input_mode, const int32_t* gain_codes,
                                          const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                          uint32_t, uint32_t, uint32_t) {
  return Guarded([&] {
    const AnalogLookup found = AnalogTask(task_handle);
    if (found.task == nullptr) return found.error;
    // The gain array is required even with a count of 0, because at least one gain is passed on
    // below.
    if (gain_codes == nullptr || (count > 0 && channel_flags == nullptr)) return kErrInvalidNumeric;
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    // With a count of 3 the task gets 3 flags and 3 gains; with 0 or less it gets no flags and one
    // gain. The count is not cut to the board's channels here as it is in CVAI_Group_Config, so
    // both arrays must really hold that many entries.
    return found.task->HardwareConfig(std::span<const int32_t>(channel_flags, n), range, input_mode,
                                      std::span<const int32_t>(gain_codes, n > 0 ? n : 1));
  });
}

CVAQLV32_API int32_t CVAI_Clock_Config(uint32_t task_handle, int16_t which_clock, int16_t source, const uint8_t*,
                                       float rate, uint32_t, uint32_t, float* actual_rate, float* period,
                                       float* base_clock, int32_t* divisor) {
  return Guarded([&] {
    const AnalogLookup found = AnalogTask(task_handle);
    if (found.task == nullptr) return found.error;
    if (actual_rate == nullptr || period == nullptr || base_clock == nullptr || divisor == nullptr)
      return kErrInvalidNumeric;
    // Starts from the caller's present values, so a field the task does not set goes back
    // unchanged. The four variables are therefore inputs too and must be initialised before the
    // call.
    CLvAnalogIn::ClockResult out{*actual_rate, *period, *base_clock, *divisor};
    const int32_t result = found.task->ClockConfig(which_clock, source, rate, out);
    // A failure returns before the copy, so the caller's four values stay as they were, even if
    // the task had already changed some of its own.
    if (result != 0) return result;
    *actual_rate = out.actual_rate;
    *period = out.period;
    *base_clock = out.base_clock;
    *divisor = out.divisor;
    return 0;
  });
}

CVAQLV32_API int32_t CVAI_Buffer_Config(uint32_t task_handle, int32_t scans, uint32_t, int16_t action) {
  return Guarded([&] {
    const AnalogLookup found = AnalogTask(task_handle);
    if (found.task == nullptr) return found.error;
    return found.task->BufferConfig(scans, action);
  });
}

CVAQLV32_API int32_t CVAI_Control(uint32_t task_handle, int16_t control_code, int32_t scans_per_read, uint32_t,
                                  int32_t number_of_reads) {
  return Guarded([&] {
    const AnalogLookup found = AnalogTask(task_handle);
    if (found.task == nullptr) return found.error;
    // The control code is read as unsigned 16 bits, so a negative code arrives as a large one: -1
    // becomes 65535.
    return found.task->Control(static_cast<uint16_t>(control_code), scans_per_read, number_of_reads);
  });
}

CVAQLV32_API int32_t CVAI_Buffer_Read(uint32_t task_handle, uint32_t scans, uint32_t, uint32_t,
                                      float timeout_seconds, int32_t mode, uint32_t, uint32_t, uint32_t, uint32_t,
                                      uint32_t, uint32_t, uint32_t, uint32_t, float* volts, uint16_t* raw,
                                      int32_t* values, int32_t* backlog, int16_t* status, uint32_t, uint32_t,
                                      uint32_t, uint32_t) {
  return Guarded([&] {
    const AnalogLookup found = AnalogTask(task_handle);
    if (found.task == nullptr) return found.error;
    CLvAnalogIn::BufferReadResult r;
    const int32_t result = found.task->BufferRead(scans, timeout_seconds, mode, {volts, raw}, r);
    // Values, backlog and status are written only after a result of 0, unlike in CVAIRead, whose
    // outputs are also set on failure. Each of the three may be null.
    if (result != 0) return result;
    if (values != nullptr) *values = r.values;
    if (backlog != nullptr) *backlog = r.backlog;
    if (status != nullptr) *status = r.status;
    return 0;
  });
}

// The raw stream.
CVAQLV32_API int32_t CVAIStreamInit(uint32_t task_handle, int32_t block_limit, const uint8_t* path) {
  return Guarded([&] {
    const AnalogLookup found = AnalogTask(task_handle);
    if (found.task == nullptr) return found.error;
    return found.task->StreamInit(block_limit, ReadPStr(path));
  });
}

CVAQLV32_API int32_t CVAIStream(uint32_t task_handle, int32_t* blocks, int32_t* scans) {
  return Guarded([&] {
    const AnalogLookup found = AnalogTask(task_handle);
    if (found.task == nullptr) return found.error;
    // Both are required, since the task gets the pointers themselves and this export copies
    // nothing back.
    if (blocks == nullptr || scans == nullptr) return kErrInvalidNumeric;
    return found.task->Stream(blocks, scans);
  });
}

}  // extern "C"
