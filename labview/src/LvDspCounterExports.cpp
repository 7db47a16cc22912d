// The DSP-counter exports: look the board or the task up, check the caller's pointers, call the
// task.
#include <span>

#include "CLvDriver.h"
#include "LvExport.h"
#include "LvString.h"

namespace cvlv {

namespace {

using DspLookup = TaskLookup<CLvDSPCounter>;

// The DSP-counter task of the board that `handle` (board index + 0x800000) names, whether set up
// or not; -10003 for any other value.
DspLookup DspTaskOfHandle(std::uint32_t handle) {
  if (!Driver().Ready()) return {nullptr, kErrNoDriver};
  // The index is what remains after the base is taken off: 0x800002 gives board 2. Anything below
  // the base, or with an index of kMaxBoards or more, is refused before Board() is asked.
  if (handle < kHandleDspCounter || handle - kHandleDspCounter >= kMaxBoards) return {nullptr, kErrInvalidNumeric};
  CLvBoard* board = Driver().Board(handle - kHandleDspCounter);
  // A missing board, a disabled one and one without a DSP counter all give the same code as a
  // malformed handle.
  if (board == nullptr || !board->Enabled() || board->DSPCounter() == nullptr) return {nullptr, kErrInvalidNumeric};
  return {board->DSPCounter(), 0};
}

// The DSP-counter task that carries `handle` now.
DspLookup SetUpDspTask(std::uint32_t handle) {
  DspLookup found = DspTaskOfHandle(handle);
  // The equality tells a task that is set up from one that merely exists on the board. Streaming
  // and reading require it, while CVDSPUCTClear uses the looser DspTaskOfHandle and so reaches the
  // task in either state.
  if (found.task != nullptr && found.task->TaskHandle() != handle) return {nullptr, kErrInvalidNumeric};
  return found;
}

// Shared by the exports that name a board by number instead of a task by handle. The body runs
// after the lookup, so the pointer checks inside it come second to a bad board number, and its
// result becomes the export's return value.
template <typename Body>
std::int32_t OnBoard(std::uint16_t board, Body&& body) {
  return Guarded([&] {
    const BoardLookup found = Driver().BoardFromNumber16u(board);
    if (!found) return found.error;
    return body(*found.board->DSPCounter());
  });
}

}  // namespace

}  // namespace cvlv

using namespace cvlv;

extern "C" {

CVAQLV32_API int32_t CVDSPUCTStreamInit(uint16_t board, int32_t* task_handle, uint32_t rate, int32_t block_limit,
                                        uint8_t configuration_select, const uint8_t* path, uint8_t two_counters,
                                        int32_t* counters, uint32_t* scans_per_block) {
  return OnBoard(board, [&](CLvDSPCounter& task) {
    if (task_handle == nullptr || counters == nullptr || scans_per_block == nullptr) return kErrInvalidNumeric;
    CLvDSPCounter::StreamSetup setup;
    setup.rate = rate;
    setup.block_limit = block_limit;
    setup.fast_configuration = configuration_select != 0;
    setup.path = ReadPStr(path);
    setup.two_counters = two_counters != 0;
    // scans_per_block travels both ways: the caller's wish goes in here and the size actually
    // chosen comes back below.
    setup.scans_per_block = *scans_per_block;
    CLvDSPCounter::StreamChosen chosen;
    const int32_t result = task.StreamInit(setup, chosen);
    // A counter count of 0 means StreamInit chose nothing, and the caller's values stay as they
    // were. Otherwise the choice is handed back even if StreamInit failed afterwards.
    if (chosen.counters != 0) {
      *counters = static_cast<int32_t>(chosen.counters);
      *scans_per_block = chosen.scans_per_block;
    }
    // Written on success only. After a failure the caller's variable keeps its earlier contents,
    // where CVDIOConfig would have zeroed it.
    if (result == 0) *task_handle = static_cast<int32_t>(task.TaskHandle());
    return result;
  });
}

CVAQLV32_API int32_t CVDSPUCTStream(uint32_t task_handle, int32_t* blocks, int32_t* scans) {
  return Guarded([&] {
    const DspLookup found = SetUpDspTask(task_handle);
    if (found.task == nullptr) return found.error;
    if (blocks == nullptr || scans == nullptr) return kErrInvalidNumeric;
    uint32_t block_count = 0, scan_count = 0;
    // Both counts start at 0 and are stored whatever the result, so an error still overwrites the
    // caller's variables.
    const int32_t result = found.task->Stream(block_count, scan_count);
    *blocks = static_cast<int32_t>(block_count);
    *scans = static_cast<int32_t>(scan_count);
    return result;
  });
}

CVAQLV32_API int32_t CVDSPUCTRead(uint32_t task_handle, uint32_t, float timeout_seconds, uint8_t* limit_reached,
                                  int32_t* out, uint16_t* destination) {
  return Guarded([&] {
    const DspLookup found = SetUpDspTask(task_handle);
    if (found.task == nullptr) return found.error;
    if (limit_reached == nullptr || out == nullptr || destination == nullptr) return kErrInvalidNumeric;
    CLvDSPCounter& task = *found.task;
    // The destination must have room for a whole block: 1000 scans of 2 counters need 2000 words.
    // The first factor is widened to size_t so that the product is formed in that type and not in
    // a narrower one.
    const std::span<uint16_t> words(destination, std::size_t{task.ScansPerBlock()} * task.Counters());
    bool reached = false;
    const int32_t result = task.Read(timeout_seconds, words, reached);
    // kErrDone counts as a proper outcome here, so limit_reached and out are filled for it as for
    // success. Any other error leaves both untouched.
    if (result == 0 || result == kErrDone) {
      *limit_reached = reached ? 1 : 0;
      *out = 0;
    }
    return result;
  });
}

CVAQLV32_API int32_t CVDSPUCTClear(int32_t* task_handle) {
  return Guarded([&] {
    if (task_handle == nullptr) return kErrInvalidNumeric;
    const DspLookup found = DspTaskOfHandle(static_cast<uint32_t>(*task_handle));
    if (found.task == nullptr) return found.error;
    // The caller's handle is not changed by the clear, although it is passed by pointer;
    // CVESSIClear zeroes its own.
    return found.task->Clear();
  });
}

CVAQLV32_API int32_t CVDspCtConfig(uint16_t board, int32_t counter, int32_t clock_source, int32_t mode,
                                   uint32_t prescale, int32_t value_a, int32_t value_b, int32_t invert) {
  return OnBoard(board, [&](CLvDSPCounter& task) {
    CLvDSPCounter::CounterSetup setup;
    setup.counter = counter;
    setup.clock_source = clock_source;
    setup.mode = mode;
    setup.prescale = prescale;
    setup.value_a = value_a;
    setup.value_b = value_b;
    // Any nonzero value inverts. The other fields are passed on without a range check at this
    // level.
    setup.invert = invert != 0;
    return task.ConfigureCounter(setup);
  });
}

CVAQLV32_API int32_t CVDspCtStart(uint16_t board, int32_t counter) {
  // Start and stop are one method with a flag, so whatever EnableCounter checks about the counter
  // number applies equally to both.
  return OnBoard(board, [&](CLvDSPCounter& task) { return task.EnableCounter(counter, true); });
}

CVAQLV32_API int32_t CVDspCtStop(uint16_t board, int32_t counter) {
  return OnBoard(board, [&](CLvDSPCounter& task) { return task.EnableCounter(counter, false); });
}

CVAQLV32_API int32_t CVDspCtRead(uint16_t board, int32_t counter, uint32_t* count) {
  return OnBoard(board, [&](CLvDSPCounter& task) {
    if (count == nullptr) return kErrInvalidNumeric;
    return task.ReadCounter(counter, *count);
  });
}

CVAQLV32_API int32_t CVDspCtWaitForEvent(uint16_t board, int32_t counter, int32_t event_select, uint32_t timeout_ms) {
  return OnBoard(board, [&](CLvDSPCounter& task) {
    // event_select only distinguishes zero from nonzero, so 1 and 2 choose the same event.
    return task.WaitForCounterEvent(counter, event_select != 0, timeout_ms);
  });
}

}  // extern "C"
