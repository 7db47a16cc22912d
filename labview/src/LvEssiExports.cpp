// The ESSI port exports: find the board and the side the call belongs to, check the caller's
// pointers, call the port task.
#include <span>

#include "CLvDriver.h"
#include "LvExport.h"

namespace cvlv {

namespace {

// A handle with either of these flags is a streaming handle. Register-access handles are
// recognised by having neither.
constexpr std::uint32_t kStreamingFlags = kHandleEssiReceive | kHandleEssiTransmit;

// The port is a single bit of the handle, so the answer is 0 or 1 and nothing else.
std::uint32_t PortOf(std::uint32_t handle) { return (handle & kHandleEssiPortStep) != 0 ? 1u : 0u; }

// The port task `handle` reaches: the receive side when it carries 0x200000 (or when the export
// is one of the receive side's), else the transmit side.
using EssiLookup = TaskLookup<CLvESSIPort>;

// The handle serves to find the board, and receive alone picks the side. Unlike DigitalTask, this
// does not compare the handle with the one the task carries.
EssiLookup EssiTask(std::uint32_t handle, bool receive) {
  const BoardLookup found = Driver().BoardFromHandle(handle);
  if (!found) return {nullptr, found.error};
  return {receive ? found.board->EssiReceive() : found.board->EssiTransmit(), 0};
}

// Start and clear choose the side by the handle's flag and take streaming handles only.
EssiLookup StreamingTask(std::uint32_t handle) {
  // A handle with neither streaming flag falls to the transmit side here and is refused by the
  // next test. That test looks at the task first, so an error from the board lookup is kept.
  EssiLookup found = EssiTask(handle, (handle & kHandleEssiReceive) != 0);
  if (found.task != nullptr && (handle & kStreamingFlags) == 0) return {nullptr, kErrInvalidNumeric};
  return found;
}

// A clear takes the register-access handle too, for the receive side that handed it out: that
// side holds no other handle, and would otherwise stay configured until unload.
EssiLookup ClearedTask(std::uint32_t handle) {
  // A handle that carries a streaming flag besides the register flag is treated as a streaming
  // handle, so its side is still chosen by the receive flag.
  if ((handle & kHandleEssiRegisters) != 0 && (handle & kStreamingFlags) == 0) return EssiTask(handle, true);
  return StreamingTask(handle);
}

// Streaming reads and writes are for port 0 only.
EssiLookup Port0Task(std::uint32_t handle, bool receive) {
  EssiLookup found = EssiTask(handle, receive);
  // A handle for port 1 is refused even though its board and side were found.
  if (found.task != nullptr && PortOf(handle) != 0) return {nullptr, kErrInvalidNumeric};
  return found;
}

}  // namespace

}  // namespace cvlv

using namespace cvlv;

extern "C" {

// The selector decides what is set up: 0 the receive side, 1 the transmit side, and 2 or more
// register access, which lives on the receive side.
CVAQLV32_API int32_t CVESSIReConfig(int16_t board, uint32_t* buffer_size, int32_t* task_handle, uint8_t port,
                                    uint8_t selector, double* bit_rate, uint8_t frame_rate_divider, uint8_t choice_a1,
                                    uint8_t word_length, uint8_t choice_b1, uint8_t choice_b2,
                                    uint8_t frame_sync_length, uint8_t choice_b3, uint8_t choice_b4,
                                    uint8_t choice_b5, uint8_t choice_b6, uint8_t choice_b7, uint8_t choice_b8,
                                    uint8_t choice_b9, int32_t* ring_words, uint8_t auto_restart) {
  return Guarded([&] {
    const BoardLookup found = Driver().BoardFromNumber16(board);
    if (!found) return found.error;
    if (task_handle == nullptr) return kErrInvalidNumeric;
    // Register access uses just the port and the handle, so it branches off before the streaming
    // pointers are checked, and its callers may leave those null.
    if (selector > 1) return found.board->EssiReceive()->ConfigureRegisterAccess(port, *task_handle);
    if (buffer_size == nullptr || bit_rate == nullptr || ring_words == nullptr) {
      *task_handle = 0;
      return kErrInvalidNumeric;
    }
    // Filled by position, so the order has to follow the declaration of EssiSettings and not that
    // of the parameters' names: word_length and frame_sync_length sit between the choices. All of
    // these arguments are uint8_t, so the compiler does not notice two of them swapped.
    const EssiSettings settings{port,      frame_rate_divider, choice_a1, word_length, choice_b1,
                                choice_b2, frame_sync_length,  choice_b3, choice_b4,   choice_b5,
                                choice_b6, choice_b7,          choice_b8, choice_b9,   auto_restart};
    CLvESSIPort& task = selector == 0 ? *found.board->EssiReceive() : *found.board->EssiTransmit();
    return task.Configure(settings, *buffer_size, *bit_rate, *task_handle, *ring_words);
  });
}

CVAQLV32_API int32_t CVESSIStart(uint32_t task_handle, uint32_t, uint32_t, uint32_t) {
  return Guarded([&] {
    const EssiLookup found = StreamingTask(task_handle);
    if (found.task == nullptr) return found.error;
    // StreamingTask accepts both ports because a clear needs it to, so the limit to port 0 is
    // applied here for the start.
    if (PortOf(task_handle) != 0) return kErrInvalidNumeric;
    return found.task->Start();
  });
}

CVAQLV32_API int32_t CVESSIRead(uint32_t task_handle, uint32_t* count, uint16_t* data) {
  return Guarded([&] {
    const EssiLookup found = Port0Task(task_handle, true);
    if (found.task == nullptr) return found.error;
    // count is tested before it is dereferenced. A null data is allowed with a count of 0, which
    // gives an empty span.
    if (count == nullptr || (data == nullptr && *count > 0)) return kErrInvalidNumeric;
    // The span takes its length from the count the caller passed in, so the buffer must have room
    // for that many words.
    return found.task->Read(*count, std::span<uint16_t>(data, *count));
  });
}

CVAQLV32_API int32_t CVESSIWriteInit(uint32_t task_handle, uint32_t* count, const uint16_t* data) {
  return Guarded([&] {
    const EssiLookup found = Port0Task(task_handle, false);
    if (found.task == nullptr) return found.error;
    if (count == nullptr || (data == nullptr && *count > 0)) return kErrInvalidNumeric;
    // Goes to the transmit side like CVESSIWrite and has the same pointer rules, but takes no
    // timeout.
    return found.task->WriteInit(*count, std::span<const uint16_t>(data, *count));
  });
}

CVAQLV32_API int32_t CVESSIWrite(uint32_t task_handle, uint32_t* count, float timeout_seconds,
                                 const uint16_t* data) {
  return Guarded([&] {
    const EssiLookup found = Port0Task(task_handle, false);
    if (found.task == nullptr) return found.error;
    if (count == nullptr || (data == nullptr && *count > 0)) return kErrInvalidNumeric;
    return found.task->Write(*count, timeout_seconds, std::span<const uint16_t>(data, *count));
  });
}

// The export fixes the side, whatever flag the handle carries, and works for both ports. A
// register-access handle is therefore enough.
CVAQLV32_API int32_t CVESSISingleRead(uint32_t task_handle, uint32_t selector, uint32_t* value, uint32_t check) {
  return Guarded([&] {
    const EssiLookup found = EssiTask(task_handle, true);
    if (found.task == nullptr) return found.error;
    if (value == nullptr) return kErrInvalidNumeric;
    return found.task->SingleRead(PortOf(task_handle), selector, *value, check);
  });
}

// Uses the transmit side even for a register-access handle, which the receive side gave out; no
// streaming flag is needed.
CVAQLV32_API int32_t CVESSISingleWrite(uint32_t task_handle, uint32_t selector, uint32_t value, uint32_t check) {
  return Guarded([&] {
    const EssiLookup found = EssiTask(task_handle, false);
    if (found.task == nullptr) return found.error;
    return found.task->SingleWrite(PortOf(task_handle), selector, value, check);
  });
}

CVAQLV32_API int32_t CVESSIClear(int32_t* task_handle) {
  return Guarded([&] {
    if (task_handle == nullptr) return kErrInvalidNumeric;
    // The lookup takes the handle's value before it is zeroed. The zeroing happens even when the
    // lookup or the clear fails, so the caller cannot repeat the call with the same variable.
    const EssiLookup found = ClearedTask(static_cast<uint32_t>(*task_handle));
    *task_handle = 0;
    if (found.task == nullptr) return found.error;
    return found.task->Clear();
  });
}

}  // extern "C"
