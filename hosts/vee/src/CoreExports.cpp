// The adapter exports and the library's start and end.
#include <cstring>

#include "Export.h"
#include "PackedModelTable.h"

using namespace hpcorvane;

namespace {

// The loader runs this before the host can call an export, so the exports find the driver state
// already set up.
__attribute__((constructor)) void LibraryLoad() { OpenDriver(); }
__attribute__((destructor)) void LibraryUnload() { CloseDriver(); }

// The host's buffers have no given size: a text is copied whole, and no text of the table
// or of the board is longer than what the host reserves for it.
void CopyText(char* to, std::string_view text) {
  // A null target is skipped, so a caller can leave out a text it has no use for.
  if (!to) return;
  std::memcpy(to, text.data(), text.size());
  // A string_view need not be terminated, so the end is written separately.
  to[text.size()] = '\0';
}

void Put(std::int32_t* to, std::int32_t value) {
  if (to) *to = value;
}

}  // namespace

HPCORVANE_EXPORT std::int32_t GetNumAdapters() {
  return RunExport("GetNumAdapters", 0, [] { return State().adapterCount; });
}

HPCORVANE_EXPORT void GetDriverVersion(std::int32_t* major, std::int32_t* minor, char* build, char* text) {
  RunExport("GetDriverVersion", [&] {
    CvVersionInfo info{};
    // Checked before the first output is written: a failed query leaves the host's variables as
    // they were.
    if (!CvGetVersion(State().driver, &State().error, &info)) Raise(Err::DriverVersion);
    Put(major, static_cast<std::int32_t>(info.major));
    Put(minor, static_cast<std::int32_t>(info.minor));
    if (build) *build = info.build;
    // 24 characters reserved: 23 and the terminator, never an unterminated text.
    if (text) {
      // Bounds the read as well as the copy, since the search for the terminator ends after 23
      // characters.
      std::size_t n = strnlen(info.stamp, 23);
      std::memcpy(text, info.stamp, n);
      text[n] = '\0';
    }
  });
}

HPCORVANE_EXPORT std::int32_t OpenAdapter(std::int32_t number) {
  // The qualifier picks the driver's function over this export of the same name, which is just as
  // visible through the using-directive.
  return RunExport("OpenAdapter", kFreeHandle, [&] { return hpcorvane::OpenAdapter(number); });
}

HPCORVANE_EXPORT void CloseAdapter(std::int32_t handle) {
  RunExport("CloseAdapter", [&] { hpcorvane::CloseAdapter(Lookup(handle)); });
}

HPCORVANE_EXPORT void GetAdapterInfo(std::int32_t handle, std::int32_t* device, std::int32_t* revision,
                                     std::int32_t* testCount, std::int32_t* pciWord, std::int32_t* pciByte,
                                     std::int32_t* modelId, char* modelName, char* serial, char* bus,
                                     char* processor, char* capabilities, char* flags, char* aiRanges,
                                     char* gains, std::int32_t* aiRate, char* aoRanges, std::int32_t* aoRate,
                                     char* counterChip, std::int32_t* baseClock, std::int32_t* secondClock) {
  RunExport("GetAdapterInfo", [&] {
    AdapterRecord& r = Lookup(handle);
    Put(device, r.deviceWord);
    Put(revision, r.revision);
    // The test runs even when testCount is null, because the argument is evaluated before Put
    // looks at the pointer.
    Put(testCount, TestAcquisition(r));
    Put(pciWord, r.pciWord);
    Put(pciByte, r.pciByte);
    Put(modelId, r.modelId);
    CopyText(serial, r.serial);
    const auto& table = apps::BoardModelTable();
    const apps::PackedModelRow* row = table.RowOfPciTwin(static_cast<std::uint32_t>(r.modelId));
    // A model the table does not know is no error: the outputs filled from the record stand, and
    // the remaining ones, modelName included, keep what the host had in them.
    if (!row) return;
    CopyText(modelName, table.Text(row->model_name));
    CopyText(bus, table.Text(row->bus));
    CopyText(processor, table.Text(row->dsp));
    CopyText(capabilities, table.Text(row->capabilities));
    CopyText(flags, table.Text(row->flags));
    CopyText(aiRanges, table.Text(row->ai_ranges));
    CopyText(gains, table.Text(row->gains));
    Put(aiRate, static_cast<std::int32_t>(row->ai_rate));
    CopyText(aoRanges, table.Text(row->ao_range));
    Put(aoRate, static_cast<std::int32_t>(row->ao_rate));
    CopyText(counterChip, table.Text(row->counter_chip));
    Put(baseClock, static_cast<std::int32_t>(row->base_clock));
    Put(secondClock, static_cast<std::int32_t>(row->second_clock));
  });
}

HPCORVANE_EXPORT void StartMeas(std::int32_t handle) {
  RunExport("StartMeas", [&] {
    // Whatever is thrown inside, by Lookup as well as by the start itself, reaches the host as the
    // one StartMeas error.
    try {
      StartMeasurement(Lookup(handle));
    } catch (...) {
      Raise(Err::StartMeas);
    }
  });
}

HPCORVANE_EXPORT void StopMeas(std::int32_t handle) {
  RunExport("StopMeas", [&] {
    try {
      // Lookup stays inside the try block here too, so a bad handle is reported as StopMeas and
      // not under its own code.
      StopMeasurement(Lookup(handle));
    } catch (...) {
      Raise(Err::StopMeas);
    }
  });
}

HPCORVANE_EXPORT void Idle(std::int32_t handle) {
  RunExport("Idle", [&] { FeedWatchdog(Lookup(handle)); });
}

HPCORVANE_EXPORT std::int32_t SetTimeOut(std::int32_t ticks) {
  return RunExport("SetTimeOut", ticks, [&] {
    // A negative count changes nothing and is returned like a valid one, so the return value does
    // not tell whether the limit was taken. Zero is accepted.
    if (ticks >= 0) {
      // Stored before the loop, so that the new limit is already in place when the watchdogs are
      // told of the change.
      State().watchdogLimit = ticks;
      for (AdapterRecord& r : State().records)
        if (r.watchdog) r.watchdog->LimitChanged();
    }
    return ticks;
  });
}

HPCORVANE_EXPORT void SetInputBufferParams(std::int32_t frames, std::int32_t blocksPerSecond) {
  RunExport("SetInputBufferParams", [&] {
    // Both values are checked before either is stored, so a refused call leaves the old pair
    // whole: 1 and 10 raise, 2 and 100 pass.
    if (frames < 2 || blocksPerSecond < 1 || blocksPerSecond > 100) Raise(Err::BufferParams);
    // Only the shared settings change; this call itself touches no worker.
    State().frames = frames;
    State().blocksPerSecond = blocksPerSecond;
  });
}
