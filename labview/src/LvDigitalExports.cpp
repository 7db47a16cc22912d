// The digital I/O exports: look the task up, check the caller's pointers, call the task.
#include <algorithm>
#include <cstring>
#include <span>

#include "CLvDriver.h"
#include "LvExport.h"
#include "LvString.h"

namespace cvlv {

namespace {

// The digital task `handle` names, or the code that refuses the call: -10003 for a handle no
// board owns, -10612 for another kind of task or the wrong direction.
using DigitalLookup = TaskLookup<CLvDigitalIO>;

// With both directions wanted the input task is tried first. The match is against the handle the
// task reports now, so a handle it no longer carries is refused with kErrDirection even though its
// board is found. The returned task is null exactly when an error is set, which is what the
// callers test.
DigitalLookup DigitalTask(std::uint32_t handle, bool want_input, bool want_output) {
  const BoardLookup found = Driver().BoardFromHandle(handle);
  if (!found) return {nullptr, found.error};
  CLvDigitalIO* in = found.board->DigitalIn();
  CLvDigitalIO* out = found.board->DigitalOut();
  if (want_input && in->TaskHandle() == handle) return {in, 0};
  if (want_output && out->TaskHandle() == handle) return {out, 0};
  return {nullptr, kErrDirection};
}

// The board whose DigitalOut task carries the sequence handle `handle`.
BoardLookup SequenceBoard(std::uint32_t handle) {
  // The flag is tested besides the equality because the DigitalOut task also hands out plain
  // output handles through CVDIOConfig: a handle without kHandleSequence is refused here even if
  // the task carries it. A failed board lookup keeps its own error code.
  BoardLookup found = Driver().BoardFromHandle(handle);
  if (found && ((handle & kHandleSequence) == 0 || found.board->DigitalOut()->TaskHandle() != handle))
    return {nullptr, kErrInvalidNumeric};
  return found;
}

}  // namespace

}  // namespace cvlv

using namespace cvlv;

extern "C" {

// An input call may pass null for buffer_values, values_per_frame and line_count, which are then
// neither needed nor written. An output call must supply all three.
CVAQLV32_API int32_t CVDIOConfig(int16_t board, uint32_t, int32_t block_size, const uint32_t* line_flags,
                                 int16_t direction, int32_t* task_handle, int32_t* buffer_values,
                                 int32_t* values_per_frame, int32_t* line_count) {
  return Guarded([&] {
    // Cleared ahead of the checks, so a call refused further down leaves the caller with 0 instead
    // of an earlier handle.
    if (task_handle != nullptr) *task_handle = 0;
    const BoardLookup found = Driver().BoardFromNumber16(board);
    if (!found) return found.error;
    if (direction != CLvDigitalIO::kDirectionIn && direction != CLvDigitalIO::kDirectionOut) return kErrDirection;
    const bool input = direction == CLvDigitalIO::kDirectionIn;
    if (line_flags == nullptr || task_handle == nullptr) return kErrInvalidNumeric;
    if (!input && (buffer_values == nullptr || values_per_frame == nullptr || line_count == nullptr))
      return kErrInvalidNumeric;
    CLvDigitalIO& task = input ? *found.board->DigitalIn() : *found.board->DigitalOut();
    // The caller passes no length, so line_flags must hold one entry for each line BoardLines()
    // reports: 32 lines mean 32 entries. A negative line count is taken as 0, because converted to
    // size_t it would become an enormous length.
    const std::span<const uint32_t> flags(line_flags, static_cast<std::size_t>(std::max(task.BoardLines(), 0)));
    CLvDigitalIO::Configuration out;
    const int32_t result = task.Configure(block_size, flags, out);
    // The line count goes back even when Configure fails, so this stays ahead of the result check.
    // The two buffer sizes and the handle are written on success only.
    if (!input) *line_count = out.line_count;
    if (result != 0) return result;
    if (!input) {
      *buffer_values = out.buffer_values;
      *values_per_frame = out.values_per_frame;
    }
    *task_handle = static_cast<int32_t>(task.TaskHandle());
    return 0;
  });
}

// Takes a handle of either direction. A nonzero clocked leads to the clocked starts, where the
// kind of task picks output or input; otherwise the task is started polled. The clocked input
// start is not given actual_rate, so on that path the caller's variable is not written.
CVAQLV32_API int32_t CVDIOStart(uint32_t task_handle, double timeout_seconds, int32_t total, float rate,
                                const uint8_t* stream_path, int32_t, int8_t clocked, int8_t values_16bit,
                                int8_t use_list, float* actual_rate, uint32_t dsp_value_37, uint32_t dsp_value_45) {
  return Guarded([&] {
    const DigitalLookup found = DigitalTask(task_handle, true, true);
    if (found.task == nullptr) return found.error;
    if (clocked != 0) {
      CLvDigitalIO& task = *found.task;
      // Asked of the task before the path string is read, so a board that cannot do clocked
      // transfers refuses without looking at the rest of the arguments.
      if (!task.ClockedStartSupported()) return kErrNotSupported;
      const CLvDigitalIO::ClockedStart start{timeout_seconds, total, rate, values_16bit != 0, use_list != 0,
                                             {dsp_value_37, dsp_value_45}};
      if (task.TaskKind() == CvSubsystem::DigitalOut)
        return task.StartClockedOutput(start, ReadPStr(stream_path), actual_rate);
      return task.StartClockedInputStream(start, ReadPStr(stream_path));
    }
    // Only the timeout, the total and the rate matter here: the path, the 16-bit and list flags
    // and the two DSP values are not passed to a polled start.
    return found.task->StartPolled({timeout_seconds, total, rate}, actual_rate);
  });
}

CVAQLV32_API int32_t CVDIOClear(int32_t* task_handle, int8_t reset_outputs) {
  return Guarded([&] {
    if (task_handle == nullptr) return kErrInvalidNumeric;
    const DigitalLookup found = DigitalTask(static_cast<uint32_t>(*task_handle), true, true);
    if (found.task == nullptr) return found.error;
    // The handle is read back from the task after the clear and stored whatever the result, so the
    // caller's copy agrees with the task even when the clear reports an error.
    const int32_t result = found.task->Clear(reset_outputs != 0);
    *task_handle = static_cast<int32_t>(found.task->TaskHandle());
    return result;
  });
}

// Input tasks only: the handle of an output task gets kErrDirection. A bad handle is reported
// ahead of a null value pointer.
CVAQLV32_API int32_t CVDIOSingleRead(uint32_t task_handle, uint32_t mask, int32_t* value) {
  return Guarded([&] {
    const DigitalLookup found = DigitalTask(task_handle, true, false);
    if (found.task == nullptr) return found.error;
    if (value == nullptr) return kErrInvalidNumeric;
    return found.task->SingleRead(mask, value);
  });
}

// Output tasks only, the reverse of CVDIOSingleRead. Value and mask reach the task unchanged.
CVAQLV32_API int32_t CVDIOSingleWrite(uint32_t task_handle, uint32_t value, int32_t mask) {
  return Guarded([&] {
    const DigitalLookup found = DigitalTask(task_handle, false, true);
    if (found.task == nullptr) return found.error;
    return found.task->SingleWrite(value, mask);
  });
}

CVAQLV32_API int32_t CVDIORead(uint32_t task_handle, int32_t port, int16_t* value) {
  return Guarded([&] {
    const DigitalLookup found = DigitalTask(task_handle, true, false);
    if (found.task == nullptr) return found.error;
    if (value == nullptr) return kErrInvalidNumeric;
    // The port number is passed on as given; no range is applied to it in this export, nor in
    // CVDIOWrite.
    return found.task->PortRead(port, value);
  });
}

CVAQLV32_API int32_t CVDIOWrite(uint32_t task_handle, int32_t port, int32_t value) {
  return Guarded([&] {
    const DigitalLookup found = DigitalTask(task_handle, false, true);
    if (found.task == nullptr) return found.error;
    return found.task->PortWrite(port, value);
  });
}

CVAQLV32_API int32_t CVDIOBufferRead(uint32_t task_handle, int32_t* count, int32_t* read_index, uint32_t,
                                     float timeout_seconds, int32_t* write_index, int16_t* status, int16_t* values,
                                     uint32_t* remaining) {
  return Guarded([&] {
    const DigitalLookup found = DigitalTask(task_handle, true, false);
    if (found.task == nullptr) return found.error;
    if (count == nullptr || read_index == nullptr || write_index == nullptr || status == nullptr ||
        values == nullptr || remaining == nullptr)
      return kErrInvalidNumeric;
    // Four of the five fields are loaded from the caller, because count, status, write_index and
    // remaining travel both ways. The caller's read_index is output only: what it held before the
    // call is never looked at.
    CLvDigitalIO::BufferReadResult io;
    io.count = *count;
    io.status = *status;
    io.write_index = *write_index;
    io.remaining = *remaining;
    // All five fields are copied back whatever the result, so on an error the caller sees the
    // state the task left in io. The values themselves bypass io and go to the caller's array
    // directly.
    const int32_t result = found.task->BufferRead(timeout_seconds, io, values);
    *count = io.count;
    *read_index = io.read_index;
    *write_index = io.write_index;
    *status = io.status;
    *remaining = io.remaining;
    return result;
  });
}

CVAQLV32_API int32_t CVDIOBufferWrite(uint32_t task_handle, int32_t* blocks_done, int32_t* offset_count, uint32_t,
                                      uint32_t, uint32_t, int16_t* status, const int16_t* values, int32_t count) {
  return Guarded([&] {
    const DigitalLookup found = DigitalTask(task_handle, false, true);
    if (found.task == nullptr) return found.error;
    if (blocks_done == nullptr || offset_count == nullptr || status == nullptr) return kErrInvalidNumeric;
    // With a count of 0 or below, values may be null. The count reaches the task unchanged in
    // either case.
    if (count > 0 && values == nullptr) return kErrInvalidNumeric;
    return found.task->BufferWrite(blocks_done, offset_count, status, values, count);
  });
}

// Returns a number of lines and not an error code. An unknown handle, or one the input task does
// not carry, gives 0, so the return cannot tell a bad handle from a task without lines.
CVAQLV32_API int32_t CVDIActiveChannels(uint32_t task_handle) {
  return Guarded([&] {
    const BoardLookup found = Driver().BoardFromHandle(task_handle);
    if (!found) return 0;
    const CLvDigitalIO* task = found.board->DigitalIn();
    return task->TaskHandle() == task_handle ? static_cast<int32_t>(task->LineCount()) : 0;
  });
}

// The interrupt calls know only input tasks: any other handle is unknown to them.
CVAQLV32_API int32_t CVDIIRQMask(uint32_t task_handle, uint32_t count, int8_t re_enable, int8_t re_arm,
                                 const int32_t* masks) {
  return Guarded([&] {
    const DigitalLookup found = DigitalTask(task_handle, true, false);
    // Only kErrDirection is rewritten, the code DigitalTask gives when the board exists but its
    // input task does not carry the handle. Other lookup errors pass through as they are.
    if (found.task == nullptr) return found.error == kErrDirection ? kErrInvalidNumeric : found.error;
    if (masks == nullptr && count != 0) return kErrInvalidNumeric;
    // At most 8 masks are used: a count of 20 gives a span of 8 and the remaining 12 are ignored
    // without an error. A count of 0 allows a null pointer, and ArmInterrupts is then still
    // called, with an empty span.
    const std::span<const int32_t> taken(masks, std::min<std::size_t>(count, 8));
    return found.task->ArmInterrupts(taken, re_enable != 0, re_arm != 0);
  });
}

CVAQLV32_API int32_t CVDIIRQStatus(uint32_t task_handle, double timeout_seconds, uint32_t count, int32_t* first,
                                   int32_t* second, uint8_t* timed_out) {
  return Guarded([&] {
    const DigitalLookup found = DigitalTask(task_handle, true, false);
    if (found.task == nullptr) return found.error == kErrDirection ? kErrInvalidNumeric : found.error;
    // timed_out is needed in every call, while first and second may be null when count is 0.
    if (timed_out == nullptr || (count != 0 && (first == nullptr || second == nullptr))) return kErrInvalidNumeric;
    return found.task->InterruptStatus(timeout_seconds, count, first, second, timed_out);
  });
}

CVAQLV32_API int32_t CVDIGetIRQData(uint32_t task_handle, int32_t* first, int32_t* second) {
  return Guarded([&] {
    const DigitalLookup found = DigitalTask(task_handle, true, false);
    if (found.task == nullptr) return found.error == kErrDirection ? kErrInvalidNumeric : found.error;
    if (first == nullptr || second == nullptr) return kErrInvalidNumeric;
    return found.task->InterruptData(first, second);
  });
}

// Sets the board's DigitalOut task up as a sequence. The caller's handle is zeroed first, so a
// failed call does not leave an old one behind.
CVAQLV32_API int32_t CVTSEQConfig(int16_t board, uint32_t, int32_t* sequence_handle) {
  return Guarded([&] {
    if (sequence_handle != nullptr) *sequence_handle = 0;
    const BoardLookup found = Driver().BoardFromNumber16(board);
    if (!found) return found.error;
    if (sequence_handle == nullptr) return kErrInvalidNumeric;
    CLvDigitalIO& out = *found.board->DigitalOut();
    // The handle is read from the task only after this succeeds. It is the value SequenceBoard
    // later compares with, so setting the output task up anew under another handle makes this one
    // invalid for the sequence calls.
    if (const int32_t result = out.ConfigureSequence(); result != 0) return result;
    *sequence_handle = static_cast<int32_t>(out.TaskHandle());
    return 0;
  });
}

CVAQLV32_API int32_t CVTSEQAddParam(uint32_t sequence_handle, int32_t low_word, int32_t high_word) {
  return Guarded([&] {
    const BoardLookup found = SequenceBoard(sequence_handle);
    if (!found) return found.error;
    // The two words are the halves of one 64-bit double. Each goes through uint32_t before it is
    // widened: a negative low_word widened as signed would fill the upper 32 bits with ones and
    // spoil the high half. For example, high 0x412E8480 with low 0 is 1000000.0.
    const std::uint64_t bits = static_cast<std::uint32_t>(low_word) |
                               static_cast<std::uint64_t>(static_cast<std::uint32_t>(high_word)) << 32;
    double hz = 0;
    // Copies the bit pattern. A cast from bits to double would convert the integer's numeric value
    // instead.
    std::memcpy(&hz, &bits, sizeof hz);
    // A sequence is spread over both tasks of the board: the output task carries the handle and
    // starts the steps, while the input task takes the clock and the steps and supplies the status
    // records.
    found.board->DigitalIn()->SetDspClock(hz);
    return 0;
  });
}

CVAQLV32_API int32_t CVTSEQStart(uint32_t sequence_handle, uint32_t step_count, const int32_t* steps) {
  return Guarded([&] {
    const BoardLookup found = SequenceBoard(sequence_handle);
    if (!found) return found.error;
    // Steps beyond kSteps are dropped without an error. The count is in steps, so the array must
    // hold the capped count times kStepWords words.
    const std::size_t count = std::min<std::size_t>(step_count, CLvDigitalIO::kSteps);
    if (count != 0 && steps == nullptr) return kErrInvalidNumeric;
    // Viewing int32_t data as uint32_t is allowed by the aliasing rules, since the two are the
    // signed and unsigned forms of one type. With no steps the span is empty, and both tasks are
    // still called with it.
    const std::span<const uint32_t> words(reinterpret_cast<const uint32_t*>(steps), count * CLvDigitalIO::kStepWords);
    found.board->DigitalOut()->StartSequence(words);
    // The input task gets the very same capped words as the output task, so both work from one
    // list. A change to the cap or the span must keep reaching both.
    found.board->DigitalIn()->TakeSteps(words);
    return 0;
  });
}

CVAQLV32_API int32_t CVTSEQStatus(uint32_t sequence_handle, uint32_t count, uint32_t* records) {
  return Guarded([&] {
    const BoardLookup found = SequenceBoard(sequence_handle);
    if (!found) return found.error;
    const std::size_t n = std::min<std::size_t>(count, CLvDigitalIO::kSteps);
    // Returns ahead of the pointer check, so asking for no records with a null pointer succeeds.
    if (n == 0) return 0;
    if (records == nullptr) return kErrInvalidNumeric;
    std::array<CLvDigitalIO::StatusRecord, CLvDigitalIO::kSteps> copy{};
    // CopyStatus writes at most n records to a local array, and only as many as it reports are
    // copied out. The rest of the caller's array keeps its old contents, and the return value does
    // not say how many were filled.
    const std::size_t copied = found.board->DigitalIn()->CopyStatus(std::span(copy.data(), n));
    std::memcpy(records, copy.data(), copied * sizeof(CLvDigitalIO::StatusRecord));
    return 0;
  });
}

// The stream calls.
CVAQLV32_API int32_t CVDIStream(uint32_t task_handle, int32_t* blocks, int32_t* values) {
  return Guarded([&] {
    const DigitalLookup found = DigitalTask(task_handle, true, false);
    if (found.task == nullptr) return found.error;
    if (blocks == nullptr || values == nullptr) return kErrInvalidNumeric;
    // The task gets the caller's pointers themselves, so there is no copying back as in
    // CVDIStreamRead.
    return found.task->InputStream(blocks, values);
  });
}

CVAQLV32_API int32_t CVDIStreamRead(uint32_t task_handle, uint8_t* stopped, uint8_t* wait_failed, int32_t* blocks,
                                    int32_t* values, uint32_t* scans, int16_t* data) {
  return Guarded([&] {
    const DigitalLookup found = DigitalTask(task_handle, true, false);
    if (found.task == nullptr) return found.error;
    if (stopped == nullptr || wait_failed == nullptr || blocks == nullptr || values == nullptr || scans == nullptr)
      return kErrInvalidNumeric;
    CLvDigitalIO::StreamReadResult out;
    // scans goes to the task directly, while the other four results pass through out and are
    // stored whatever the result. A failed read therefore overwrites them too.
    const int32_t result = found.task->InputStreamRead(out, scans, data);
    *stopped = out.stopped;
    *wait_failed = out.wait_failed;
    *blocks = out.blocks;
    *values = out.values;
    return result;
  });
}

CVAQLV32_API int32_t CVDOStream(uint32_t task_handle, float, int32_t* cycles, int32_t* blocks) {
  return Guarded([&] {
    const DigitalLookup found = DigitalTask(task_handle, false, true);
    if (found.task == nullptr) return found.error;
    if (cycles == nullptr || blocks == nullptr) return kErrInvalidNumeric;
    // Shares OutputStream with CVDOStreamBuffered. The two null pointers stand for the count and
    // data that this variant has no arguments for.
    return found.task->OutputStream(cycles, blocks, nullptr, nullptr);
  });
}

CVAQLV32_API int32_t CVDOStreamBuffered(uint32_t task_handle, float, int32_t* cycles, int32_t* blocks, uint32_t* count,
                                        const uint32_t* data) {
  return Guarded([&] {
    const DigitalLookup found = DigitalTask(task_handle, false, true);
    if (found.task == nullptr) return found.error;
    // The order matters: count is known to be non-null before it is dereferenced. A null data is
    // accepted when the count it points to is 0.
    if (cycles == nullptr || blocks == nullptr || count == nullptr || (*count != 0 && data == nullptr))
      return kErrInvalidNumeric;
    return found.task->OutputStream(cycles, blocks, count, data);
  });
}

// Refuses every call without reading its arguments or reaching the driver.
CVAQLV32_API int32_t CVDOStreamWrite(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return kErrInvalidNumeric;
}

}  // extern "C"
