// The driver's process-wide state: the board driver, the four adapter records with their
// worker slots and watchdogs, and the shared settings.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "corvane/corvane32.h"
#include "Watchdog.h"

namespace hpcorvane {

inline constexpr int kAdapters = 4;
inline constexpr int kWorkerSlots = 8;
inline constexpr std::int32_t kFreeHandle = -1;
inline constexpr std::int32_t kDefaultWatchdogLimit = 500;
inline constexpr std::int32_t kDefaultFrames = 64;
inline constexpr std::int32_t kDefaultBlocksPerSecond = 10;

// The families' worker slots.
enum Slot : int {
  kSlotAnalogIn = 0, kSlotBlockOutput = 1, kSlotDigital = 2, kSlotCounters = 3,
  kSlotStreamedDigitalIn = 4, kSlotStreamedDigitalOut = 5, kSlotDspCounter = 6, kSlotStreamedAnalogOut = 7,
};
// Subsystem kinds of the board API.
enum Subsystem : DWORD { kAnalogInKind = 1, kAnalogOutKind = 2, kDigitalInKind = 3, kDigitalOutKind = 4, kCounterKind = 5 };

enum BoardKind : std::int32_t { kMultifunction = 0, kSimultaneous = 1, kAnalogOutput = 2, kDigitalIO = 3 };

// A family's worker in its slot: created by the family's set-up, resumed by the start of the
// measurement, stopped by the stop, the watchdog or the next set-up.
class Worker {
 public:
  virtual ~Worker() = default;
  // Runs the worker and returns once it runs or has ended; false when it ended first.
  virtual bool Resume() = 0;
  // Asks the worker to end and waits until it has.
  virtual void Stop() = 0;
  // False once it has ended (its slot counts as empty for the family's exports).
  [[nodiscard]] virtual bool Alive() const = 0;
};

struct AdapterRecord {
  std::array<std::unique_ptr<Worker>, kWorkerSlots> workers;
  std::int32_t handle = kFreeHandle;
  HANDLE boardHandle = nullptr;
  std::int32_t kind = kMultifunction;
  std::int32_t modelRow = 0;
  std::int32_t deviceWord = 0, revision = 0, pciWord = 0, pciByte = 0, modelId = 0;
  char serial[20] = {};
  std::int32_t maxAiRate = 0, maxAoRate = 0;
  std::unique_ptr<Watchdog> watchdog;  // while measuring
  std::atomic<bool> running{false};
  std::int32_t resolution = 0;  // 0: 12-bit data, 1: 16-bit
  std::int32_t gainBase = 10;
  // Analog output, shared by the block and the streamed output: channels (0 before a set-up),
  // the data mask and the mid-scale code by board kind, and the continuous (repeat) flag.
  std::int32_t aoChannels = 0;
  std::uint32_t aoMask = 0x0FFF, aoMidScale = 0x800;
  std::atomic<bool> aoContinuous{false};
  std::uint32_t outputEnableMask = 0;  // digital-I/O-class boards: bit b, bank b drives
  std::int32_t dspCounter = 0;         // the DSP counter last set up
};

struct DriverState {
  HANDLE driver = nullptr;
  DWORD error = 0;  // every board call's error word
  std::int32_t adapterCount = 0;
  std::atomic<std::int32_t> watchdogLimit{kDefaultWatchdogLimit};
  std::int32_t frames = kDefaultFrames;
  std::int32_t blocksPerSecond = kDefaultBlocksPerSecond;
  std::array<AdapterRecord, kAdapters> records;
  // Held by every export and by a watchdog's expiry: the host calls from one thread, and an
  // expiry is one more caller that must not meet a call on the same workers.
  std::mutex calls;
};

DriverState& State();
void OpenDriver();   // library load
void CloseDriver();  // library unload

AdapterRecord& Lookup(std::int32_t handle);  // 2004 when no record holds it
std::int32_t OpenAdapter(std::int32_t number);
void CloseAdapter(AdapterRecord& record);
void StartMeasurement(AdapterRecord& record);
void StopMeasurement(AdapterRecord& record);
void StopAllMeasurements() noexcept;
// Every data call: the adapter's watchdog count back to 0.
inline void FeedWatchdog(AdapterRecord& record) noexcept {
  if (record.watchdog) record.watchdog->Reset();
}
std::int32_t TestAcquisition(AdapterRecord& record);

// A failed export's host error, kept until the export's last step raises it.
struct HostError {
  std::int32_t number = 0;
  char text[256] = {};  // the longest text of the table and its terminator fit
};
static_assert(std::is_trivially_destructible_v<HostError>);
// A failed export, under the call's lock: every measurement stopped, its error made.
HostError FailedCall(std::int32_t hostNumber) noexcept;
// The export's last step, with no lock of the driver's held: the host may return, unwind past
// the driver to its own call site, or call the driver again from inside.
void RaiseToHost(const HostError& error) noexcept;

}  // namespace hpcorvane
