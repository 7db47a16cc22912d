/*
 * Moves each adapter record through open, start, stop and close on top of the board driver's
 * calls. The driver must be open before an adapter can be; opening an adapter fills its record and
 * gives the handle by which later calls find that record again. Starting resumes the workers that
 * the set-ups left in the slots, under a watchdog, and both closing and the failure path go
 * through the stop. The records, settings and error word are shared, so the export frame holds the
 * state's call lock around this work, while the unload takes it itself.
 */
#include "Driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "Containers.h"
#include "HostServices.h"
#include "PackedModelTable.h"
#include "VeeErrors.h"

namespace hpcorvane {
namespace {

constexpr DWORD kEepromWords = 30;

// Keeps the low 32 bits of the board's handle as the host's number for it. Board calls need the
// full value, which stays in the record's boardHandle.
std::int32_t HostHandle(HANDLE h) { return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(h)); }

std::int32_t KindOfModel(std::string_view name) {
  // "MFS" before "MF": a simultaneous-sampling board's name holds both.
  constexpr std::pair<std::string_view, BoardKind> kKinds[] = {
      {"MFS", kSimultaneous}, {"MF", kMultifunction}, {"AO", kAnalogOutput}, {"DIO", kDigitalIO}};
  for (const auto& [code, kind] : kKinds)
    if (name.find(code) != std::string_view::npos) return kind;
  // A name with none of the four codes counts as multifunction.
  return kMultifunction;
}

// Swallowing the error loses no state: CloseAdapter marks the record free before it can raise for
// a refused close.
void CloseRecordQuietly(AdapterRecord& record) noexcept {
  try {
    CloseAdapter(record);
  } catch (...) {
  }
}

}  // namespace

DriverState& State() {
  // Never destroyed: the library's unload still closes the adapters after the process's static
  // objects have gone.
  static DriverState* state = new DriverState;
  return *state;
}

void OpenDriver() {
  DriverState& s = State();
  DWORD adapters = 0;
  // A failed open raises nothing here. The null driver is what OpenAdapter later tests and
  // reports.
  if (!CvDriverOpen(&s.driver, &s.error, &adapters)) s.driver = nullptr;
  s.adapterCount = s.driver ? static_cast<std::int32_t>(adapters) : 0;
  for (auto& r : s.records) r.handle = kFreeHandle;
}

void CloseDriver() {
  FreeParkedResults();
  DriverState& s = State();
  std::lock_guard calls(s.calls);
  if (!s.driver) return;
  // Adapters go before the driver they were opened through, and one that fails to close does not
  // keep the others open.
  for (auto& r : s.records)
    if (r.handle != kFreeHandle) CloseRecordQuietly(r);
  if (CvDriverClose(s.driver, &s.error)) s.driver = nullptr;
  else  // no host error while the library unloads
    std::fprintf(stderr, "hpcorvane: %.*s\n", static_cast<int>(ErrorText(1).size()), ErrorText(1).data());
}

// The free value is refused before the search, because unused records carry it: a host passing -1
// would otherwise get the first free record.
AdapterRecord& Lookup(std::int32_t handle) {
  if (handle != kFreeHandle)
    for (auto& r : State().records)
      if (r.handle == handle) return r;
  Raise(Err::InvalidHandle);
}

std::int32_t OpenAdapter(std::int32_t number) {
  DriverState& s = State();
  if (!s.driver) Raise(Err::DriverOpen);
  // The board driver may count more adapters than there are records. With 6 reported, number 4
  // passes the count test and is stopped by kAdapters.
  if (number < 0 || number >= s.adapterCount || number >= kAdapters) Raise(Err::AdapterNumber);
  AdapterRecord& r = s.records[static_cast<std::size_t>(number)];
  if (r.handle != kFreeHandle) CloseAdapter(r);
  HANDLE board = nullptr;
  if (!_CvAdapterOpen(static_cast<DWORD>(number), &s.error, &board)) Raise(Err::AdapterOpen);
  // From here the record owns the board. If a read below raises, the next open of this number or
  // the unload closes it.
  r.boardHandle = board;
  r.handle = HostHandle(board);
  CvPciConfig24 pci{};
  if (!CvGetPciConfiguration(board, &s.error, &pci)) Raise(Err::AdapterInfo);
  WORD eeprom[kEepromWords] = {};
  DWORD read = 0;
  if (!_CvAdapterEepromRead(board, &s.error, kEepromWords, eeprom, &read)) Raise(Err::EepromRead);
  r.deviceWord = pci.device_id;
  r.revision = pci.revision_id;
  r.pciWord = static_cast<std::int32_t>(pci.base_address);
  r.pciByte = pci.interrupt_line;
  r.modelId = pci.subsystem_id;
  // The serial starts at EEPROM byte 2; at most 19 characters, always terminated.
  const auto* bytes = reinterpret_cast<const char*>(eeprom);
  std::size_t n = 0;
  for (; n + 1 < sizeof r.serial && 2 + n < sizeof eeprom && bytes[2 + n] != '\0'; ++n) r.serial[n] = bytes[2 + n];
  r.serial[n] = '\0';
  // Model ids count from 1 and rows from 0, within one byte: id 1 gives row 0, and id 0 wraps to
  // 255.
  r.modelRow = (r.modelId - 1) & 0xFF;
  const auto& table = apps::BoardModelTable();
  const apps::PackedModelRow* row = table.RowOfPciTwin(static_cast<std::uint32_t>(r.modelId));
  // These values stand when the table has no row for the model. The output rate of 0 then makes
  // AOConfig refuse any rate.
  r.kind = kMultifunction;
  r.maxAiRate = r.maxAoRate = 0;
  r.resolution = 0;
  r.gainBase = 10;
  if (row) {
    r.maxAiRate = static_cast<std::int32_t>(row->ai_rate);
    r.maxAoRate = static_cast<std::int32_t>(row->ao_rate);
    r.kind = KindOfModel(table.Text(row->model_name));
    r.resolution = row->data_sign == 2048 ? 0 : 1;
    std::string_view gains = table.Text(row->gains);
    // Only the third character decides: a list beginning "1,2" gives base 2, one beginning "1,10"
    // gives 10, as does a text too short to have one.
    r.gainBase = gains.size() > 2 && gains[2] == '2' ? 2 : 10;
  }
  r.running = false;
  s.frames = kDefaultFrames;
  s.blocksPerSecond = kDefaultBlocksPerSecond;
  s.watchdogLimit = kDefaultWatchdogLimit;
  return r.handle;
}

// The workers are stopped and destroyed while the board is still open, since their clean-up gives
// buffers and reservations back through its handle.
void CloseAdapter(AdapterRecord& record) {
  StopMeasurement(record);
  for (auto& w : record.workers) w.reset();  // workers created but never started end here
  HANDLE board = record.boardHandle;
  // Cleared before the close, so that a refused close still leaves the record free and the same
  // handle is not closed twice.
  record.handle = kFreeHandle;
  record.boardHandle = nullptr;
  if (!_CvAdapterClose(board, &State().error)) Raise(Err::AdapterClose);
}

void StartMeasurement(AdapterRecord& record) {
  // A repeated start changes nothing until a stop clears the flag.
  if (record.running) return;
  record.running = true;
  if (!record.watchdog) {
    // The raw pointer stays good: the records sit in a state that is never destroyed, and each
    // record owns the watchdog that holds the pointer.
    AdapterRecord* r = &record;
    try {
      record.watchdog = std::make_unique<Watchdog>(State().watchdogLimit, State().calls, [r] {
        for (auto& w : r->workers)
          if (w) w->Stop();
      });
    } catch (const std::system_error&) {
      // Under an export this failure ends in FailedCall, whose stop clears the running flag set
      // above.
      RaiseBoardFailure();
    }
  }
  for (auto& w : record.workers)
    if (w) (void)w->Resume();  // a worker that ended before it ran reports at the next read
}

// Stopped workers stay in their slots, so a reader can still reach their rings; a new set-up or
// CloseAdapter destroys them.
void StopMeasurement(AdapterRecord& record) {
  record.watchdog.reset();  // an expiry waiting for this call's lock gives up
  for (auto& w : record.workers)
    if (w) w->Stop();
  record.running = false;
}

void StopAllMeasurements() noexcept {
  DriverState& s = State();
  for (int i = 0; i < s.adapterCount && i < kAdapters; ++i) {
    AdapterRecord& r = s.records[static_cast<std::size_t>(i)];
    if (r.handle == kFreeHandle) continue;
    // Caught per adapter, so that one failing stop does not leave the next adapters measuring.
    try {
      StopMeasurement(r);
    } catch (...) {
    }
  }
}

// Runs a bare acquisition for about 50 ms, without a worker, and returns how many samples the
// board delivered; boards of the other two kinds give 0.
std::int32_t TestAcquisition(AdapterRecord& record) {
  if (record.kind != kMultifunction && record.kind != kSimultaneous) return 0;
  DriverState& s = State();
  HANDLE a = record.boardHandle;
  if (!CvAdapterAcquireSubsystem(a, &s.error, kAnalogInKind, 1)) RaiseBoardFailure();
  // Gives the reservation back on every way out, raises included.
  struct Release {
    HANDLE a;
    ~Release() { CvAdapterAcquireSubsystem(a, &State().error, kAnalogInKind, 0); }
  } release{a};
  constexpr DWORD kContinuousClocks = 0xD8;
  const DWORD list[16] = {};
  if (!_CvAInReset(a, &s.error) || !_CvAInSetCfg(a, &s.error, kContinuousClocks, 0, 0) ||
      !_CvAInSetChList(a, &s.error, 16, list) || !_CvAInEnableConv(a, &s.error, 1) ||
      !_CvAInSwStartTrig(a, &s.error))
    RaiseBoardFailure();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Conversions end before the samples are drained, so the loop below empties a fixed amount
  // instead of chasing new data.
  if (!_CvAInSwStopTrig(a, &s.error) || !_CvAInEnableConv(a, &s.error, 0)) RaiseBoardFailure();
  std::int32_t total = 0;
  WORD samples[1024];
  for (;;) {
    DWORD got = 0;
    // A failed read ends the count like an empty one, and what was counted so far is returned.
    if (!_CvAInGetSamples(a, &s.error, 1024, samples, &got) || got == 0) break;
    total += static_cast<std::int32_t>(got);
  }
  return total;
}

// Stops the measurements first, then copies the text into the error itself, because the raise
// comes later, after the lock is gone. A text of 300 characters would be cut to 255 and the
// terminator.
HostError FailedCall(std::int32_t hostNumber) noexcept {
  StopAllMeasurements();
  HostError error;
  error.number = hostNumber;
  const std::string_view text = ErrorText(hostNumber - kFirstHostError);
  const std::size_t n = std::min(text.size(), sizeof error.text - 1);
  std::memcpy(error.text, text.data(), n);
  error.text[n] = '\0';
  return error;
}

// The entry is called without a null test: the export frames return early when the host's services
// are incomplete.
void RaiseToHost(const HostError& error) noexcept { Services().raiseError(error.number, error.text); }

}  // namespace hpcorvane
