// The HP VEE host's veeRaiseError, which the driver calls as an export's last step when the export
// fails. This program is the host: it has the services library linked, loads the driver by name
// and calls its exports from a call site of its own (vee::CallExport), and the act comes from
// inside the raise (vee::OnRaise). Its raise returns (the services' default) or, as the real
// host's, unwinds to that call site (Act::NoReturn, and the re-entries done once more in that
// mode). The host keeps no references to an adapter: closing it, the Stop act, is its only end.
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <corvane/emulator_control.h>

#include "driver_fixture.h"
#include "seam_table.h"

namespace host_seams {
// Named, as the rows' files are built as one unit.
namespace vee_seams {

using namespace std::chrono_literals;

// The driver as the host holds it: loaded once, beside the services this program has linked.
void* Library() {
  static void* library = [] {
    UseOneBoard();
    return dlopen(HPCORVANE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  }();
  return library;
}

template <typename F>
HostCall<F> Export(const char* name) {
  return {reinterpret_cast<F>(dlsym(Library(), name))};
}

using AInInitFn = void (*)(std::int32_t, const VeeContainer*, const VeeContainer*, std::int32_t, std::int32_t,
                           std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                           std::int32_t, std::int32_t, std::int32_t);
using GetDataFn = VeeContainer* (*)(std::int32_t, std::int32_t, double*);
using GetWaveFn = VeeContainer* (*)(std::int32_t, std::int32_t, std::int32_t);
using TriggerFn = VeeContainer* (*)(std::int32_t, double, double, std::int32_t, std::int32_t, std::int32_t,
                                    std::int32_t, std::int32_t, std::int32_t, std::int32_t*);
using AOutInitFn = void (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t);
using PutSampleFn = void (*)(std::int32_t, std::int32_t, double);

std::vector<std::int32_t> Raised() {
  std::vector<std::int32_t> numbers;
  for (const auto& e : vee::RaisedErrors()) numbers.push_back(e.number);
  return numbers;
}

// A family of the driver's exports: its set-up on an open adapter (the measurement started),
// an export of it that fails with `error`, and a call that must work on a set-up adapter.
struct Family {
  std::function<void(std::int32_t handle)> setUp;
  std::function<void(std::int32_t handle)> fail;
  std::int32_t error;
  std::function<bool(std::int32_t handle)> works;
  // Where the family reads: the run's first read.
  std::function<std::vector<double>(std::int32_t handle)> firstRead;
};

std::size_t ElementCount(const VeeContainer& c) {
  std::size_t n = 1;
  for (int d = 0; d < c.dimensions; ++d) n *= std::size_t(c.sizes[d]);
  return n;
}

// Two channels at 1000 scans/s on the slot-0 worker; a trigger level that is no number fails.
Family AnalogInput() {
  Family f;
  f.setUp = [](std::int32_t h) {
    const HostArray channels({0, 1}), gains({0, 0});
    Export<AInInitFn>("AInInit")(h, &channels.c, &gains.c, 1000, 100000, 0, 1, 1, 0, 0, 0, 0, 0, 0);
    Export<FnV>("StartMeas")(h);
  };
  f.fail = [](std::int32_t h) {
    std::int32_t timedOut = 0;
    EXPECT_EQ(Export<TriggerFn>("AnalogTrigger")(0, std::numeric_limits<double>::quiet_NaN(), 0, 0, 10, 0, h, 0, 100,
                                                 &timedOut),
              nullptr);
  };
  f.error = 2020;
  f.firstRead = [](std::int32_t h) {
    // A read that finds too few scans pauses a millisecond: the board moves on every 20th.
    for (int tries = 0; tries < 20000 && vee::RaisedErrors().empty(); ++tries) {
      double span = 0;
      if (VeeContainer* c = Export<GetDataFn>("GetAnalogData")(h, 10, &span)) {
        const auto* v = static_cast<const double*>(c->data);
        std::vector<double> values(v, v + ElementCount(*c));
        vee::FreeContainer(c);
        return values;
      }
      if (tries % 20 == 0) cv::emu::advance_clock(10ms);
    }
    return std::vector<double>{};
  };
  f.works = [read = f.firstRead](std::int32_t h) { return !read(h).empty(); };
  return f;
}

// The block output's worker; a sample beyond 10 V fails.
Family BlockOutput() {
  Family f;
  f.setUp = [](std::int32_t h) {
    Export<AOutInitFn>("AOutInit")(h, 1000, 0, 0);
    Export<FnV>("StartMeas")(h);
  };
  f.fail = [](std::int32_t h) { Export<PutSampleFn>("PutAnalogSample")(h, 0, 99.0); };
  f.error = 2029;
  f.works = [](std::int32_t h) {
    Export<PutSampleFn>("PutAnalogSample")(h, 0, 2.5);
    return vee::RaisedErrors().empty();
  };
  return f;
}

// The raise modes an act is done in: the re-entries in both (a host whose raise returns after
// them, and one whose raise then unwinds); not returning is the unwinding raise itself.
std::vector<vee::RaiseMode> ModesOf(Act act) {
  if (act == Act::Stop || act == Act::StopThenStart) return {vee::RaiseMode::Return, vee::RaiseMode::Unwind};
  return {vee::RaiseMode::Unwind};
}

// The host's act on the adapter from inside a service of its: Stop is StopMeas and CloseAdapter,
// Stop then Start closes it and opens and sets up another (`fresh`).
void ActOnAdapter(const Family& family, Act act, std::int32_t handle, std::int32_t& fresh) {
  switch (act) {
    case Act::Stop:
      Export<FnV>("StopMeas")(handle);
      Export<FnV>("CloseAdapter")(handle);
      break;
    case Act::StopThenStart:
      Export<FnV>("CloseAdapter")(handle);
      fresh = Export<FnI>("OpenAdapter")(0);
      family.setUp(fresh);
      break;
    case Act::Exit: ExitFromSeam();
    default: break;
  }
}

// What the act left serves: the adapter closed from inside refuses, the one opened there serves
// from its first scan, the one a service unwound past serves again once set up; then the board
// serves the next adapter.
void ExpectWhatTheActLeftServes(const Family& family, Act act, std::int32_t handle, std::int32_t fresh) {
  const auto open = Export<FnI>("OpenAdapter");
  const auto close = Export<FnV>("CloseAdapter");
  std::vector<double> restarted;
  switch (act) {
    case Act::Stop:
      Export<FnV>("Idle")(handle);  // closed from inside the service
      EXPECT_EQ(Raised(), std::vector<std::int32_t>{2004});
      vee::ClearRecord();
      break;
    case Act::StopThenStart:
      if (family.firstRead) {
        restarted = family.firstRead(fresh);
        EXPECT_FALSE(restarted.empty()) << "the adapter opened from inside the service does not serve";
      } else {
        EXPECT_TRUE(family.works(fresh)) << "the adapter opened from inside the service does not serve";
      }
      close(fresh);
      break;
    default:
      // The export the service unwound past left the adapter open, its measurement stopped.
      family.setUp(handle);
      EXPECT_TRUE(family.works(handle)) << "the adapter the service unwound past does not serve";
      close(handle);
  }
  EXPECT_EQ(Raised(), std::vector<std::int32_t>{});
  // Nothing of the run is left: the board serves the next one.
  vee::ClearRecord();
  const std::int32_t next = open(0);
  family.setUp(next);
  if (!restarted.empty()) {
    // The run opened from inside reads as a fresh one does.
    const std::vector<double> first = family.firstRead(next);
    ASSERT_EQ(first.size(), restarted.size());
    for (std::size_t i = 0; i < first.size(); ++i)
      EXPECT_NEAR(restarted[i], first[i], 0.01) << "the restarted run's value " << i << " is not a fresh run's";
  } else {
    EXPECT_TRUE(family.works(next));
  }
  close(next);
  EXPECT_EQ(Raised(), std::vector<std::int32_t>{});
}

void RunRaise(const Family& family, Act act) {
  ASSERT_TRUE(Library()) << dlerror();
  vee::ClearRecord();
  (void)Export<FnI>("SetTimeOut")(0);  // no watchdog: the host's own pace decides
  for (const vee::RaiseMode mode : ModesOf(act)) {
    SCOPED_TRACE(mode == vee::RaiseMode::Unwind ? "raise unwinds" : "raise returns");
    vee::SetRaiseMode(mode);
    const std::int32_t handle = Export<FnI>("OpenAdapter")(0);
    family.setUp(handle);
    ASSERT_EQ(Raised(), std::vector<std::int32_t>{});
    std::int32_t fresh = -1;
    bool acted = false;
    vee::OnRaise([&] {
      ActOnAdapter(family, act, handle, fresh);
      acted = true;
    });
    family.fail(handle);
    vee::OnRaise(nullptr);
    ASSERT_TRUE(acted) << "no error was raised";
    // The driver's calls from inside the raise raised nothing of their own.
    EXPECT_EQ(Raised(), std::vector<std::int32_t>{family.error});
    vee::ClearRecord();
    ExpectWhatTheActLeftServes(family, act, handle, fresh);
  }
  vee::SetRaiseMode(vee::RaiseMode::Return);
  vee::ClearRecord();
}

// The host's memory service as a read meets it: GetAnalogData's container is allocated ahead once
// the ring holds the block (a read the ring cannot serve asks the host for nothing, so in its
// course no container is given back: veeFreeMem has no row); GetAnalogWave builds its waveform in
// the driver's memory and then has it copied into a container of the host's. Not returning is the
// service raising an error of the host's, which unwinds to the call site: past a copy of ours
// that the driver must still give back.
enum class Memory { AllocateAhead, AllocateForCopy };
constexpr std::int32_t kHostsOwnError = 9001;

void RunMemoryService(Memory service, Act act) {
  ASSERT_TRUE(Library()) << dlerror();
  const Family family = AnalogInput();
  vee::ClearRecord();
  (void)Export<FnI>("SetTimeOut")(0);
  vee::SetRaiseMode(act == Act::NoReturn ? vee::RaiseMode::Unwind : vee::RaiseMode::Return);
  const std::int32_t handle = Export<FnI>("OpenAdapter")(0);
  family.setUp(handle);
  ASSERT_EQ(Raised(), std::vector<std::int32_t>{});
  const auto hook = vee::OnAllocate;
  std::int32_t fresh = -1;
  bool entered = false, acted = false;
  hook([&] {
    if (entered) return;
    entered = true;
    if (act == Act::NoReturn) {
      acted = true;
      veeRaiseError(kHostsOwnError, "the host's memory is gone");
    }
    ActOnAdapter(family, act, handle, fresh);
    acted = true;
  });
  // Read as the host polls, the board moving on every 20th read, until the ring holds the block
  // and the read allocates its container.
  VeeContainer* block = nullptr;
  for (int tries = 0; tries < 20000 && !entered && !block && vee::RaisedErrors().empty(); ++tries) {
    double span = 0;
    block = service == Memory::AllocateAhead ? Export<GetDataFn>("GetAnalogData")(handle, 10, &span)
                                             : Export<GetWaveFn>("GetAnalogWave")(handle, 0, 10);
    if (tries % 20 == 0) cv::emu::advance_clock(10ms);
  }
  hook(nullptr);
  if (block) vee::FreeContainer(block);
  ASSERT_TRUE(acted) << "the read called no memory service";
  // The read of an adapter closed from inside refuses it; the host's own error is all that an
  // unwinding service raised.
  const std::vector<std::int32_t> raised = Raised();
  if (act == Act::NoReturn) EXPECT_EQ(raised, std::vector<std::int32_t>{kHostsOwnError});
  else EXPECT_TRUE(raised.empty() || raised == std::vector<std::int32_t>{2004}) << raised.front();
  vee::ClearRecord();
  // A failed call stops every measurement, the one opened from inside the service too: the host
  // sets it up again, as after any failure.
  if (act == Act::StopThenStart && !raised.empty()) family.setUp(fresh);
  vee::SetRaiseMode(vee::RaiseMode::Return);
  ExpectWhatTheActLeftServes(family, act, handle, fresh);
  vee::ClearRecord();
}

}  // namespace vee_seams

std::vector<SeamRow> VeeRows() {
  using namespace vee_seams;
  const std::vector<Act> acts = {Act::Stop, Act::StopThenStart, Act::Exit, Act::NoReturn};
  return {
      {"hpcorvane_analog_input_veeRaiseError", acts, [](Act act) { RunRaise(AnalogInput(), act); }},
      {"hpcorvane_block_output_veeRaiseError", acts, [](Act act) { RunRaise(BlockOutput(), act); }},
      {"hpcorvane_analog_input_veeMallocMem", acts, [](Act act) { RunMemoryService(Memory::AllocateAhead, act); }},
      {"hpcorvane_analog_wave_veeMallocMem", acts, [](Act act) { RunMemoryService(Memory::AllocateForCopy, act); }}};
}

}  // namespace host_seams
