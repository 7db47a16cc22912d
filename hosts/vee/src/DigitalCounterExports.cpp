// Digital I/O, the three 82C54 counter-timers and the DSP counter. Their workers only hold the
// board's subsystems while the measurement runs; the exports call the board from the host's
// thread.
#include <array>

#include "Containers.h"
#include "Export.h"
#include "ThreadWorker.h"

using namespace hpcorvane;

namespace {

// Sizes the per-counter tables and bounds the counter number of every export that checks one,
// DSPCountersInit included.
constexpr int kCounters = 3;

class DigitalWorker final : public ThreadWorker {
 public:
  using ThreadWorker::ThreadWorker;
  // Stopped here and not left to the base class: once a base destructor runs, the derived part
  // that Run belongs to is already gone.
  ~DigitalWorker() override { Stop(); }

 private:
  void Run() override {
    HANDLE a = record_.boardHandle;
    DWORD error = 0;
    try {
      HeldSubsystem input{a, error, kDigitalInKind};
      input.Take();
      Check(_CvDInReset(a, &error));
      HeldSubsystem output{a, error, kDigitalOutKind};  // given back before the input
      output.Take();
      Check(_CvDOutReset(a, &error));
      if (record_.kind == kDigitalIO) {
        // Kept in step with the enable word 0 sent next. The exports later add and drop single
        // banks in this mask, so it must start out equal to the board's state.
        record_.outputEnableMask = 0;
        Check(_CvDIOEnableOutput(a, &error, 0));
      }
      // Reached only when each step above succeeded; a failed one leaves through the catch below
      // without it.
      Started();
      WaitForStop();
    } catch (const WorkerFailure&) {
    }
  }
};

// The counter-timers' state: the configuration word, and per counter the last mode and value
// programmed and the software gate.
struct CounterSetup {
  DWORD config = 0;
  // gate keeps the value as the host gave it; GateWord turns anything other than 0 into a set bit.
  std::array<std::int32_t, kCounters> mode{}, value{}, gate{};
};

// Written alone as the configuration while ProgramCounter loads a counter. They equal the first
// clock choices in CountersInit.
constexpr DWORD kClockBit[kCounters] = {0x1, 0x4, 0x10};
// 82C54 control bytes: the top two bits select the counter, and 0x30 announces a count sent low
// byte first, then high byte.
constexpr DWORD kSelect[kCounters] = {0x30, 0x70, 0xB0};

// The gate word: every counter's own gate at its bit, so that setting one leaves the others.
DWORD GateWord(const CounterSetup& s) {
  DWORD word = 0;
  // Gates of 1, 0 and 5 give the word 5: bits 0 and 2.
  for (int n = 0; n < kCounters; ++n) word |= DWORD(s.gate[std::size_t(n)] != 0) << n;
  return word;
}

bool SetCounterGate(HANDLE a, DWORD& error, CounterSetup& s, int counter, std::int32_t value) {
  // Recorded before the board is called, so even after a failed write the next gate word carries
  // the new value.
  s.gate[std::size_t(counter)] = value;
  return _CvUctSwSetGate(a, &error, GateWord(s));
}

// Programs the counter only when the mode is 0 or the mode or value differ from the last.
bool ProgramCounter(HANDLE a, DWORD& error, CounterSetup& s, int counter, std::int32_t mode, std::int32_t value) {
  const auto n = std::size_t(counter);
  // In mode 0 an 82C54 counts down once, so the same value has to be written again to restart it.
  // The word holds 0xFFFF less the value above the control byte: counter 1, mode 2 and value 1000
  // give 0xFC1774.
  if (mode == 0 || mode != s.mode[n] || value != s.value[n]) {
    // Mode and count stay within their fields of the control word: never another counter's.
    const DWORD word = ((0xFFFF00u - DWORD(value) * 256u) & 0xFFFF00u) | kSelect[n] | (DWORD(mode) & 7u) << 1;
    // The configuration and gates set for loading are temporary; the last two calls bring back
    // those of the setup. The chain ends at the first failure, before mode and value are recorded,
    // so repeating the call programs the counter again.
    if (!_CvUctSwSetGate(a, &error, DWORD(counter)) || !_CvUctSetCfg(a, &error, kClockBit[n]) ||
        !_CvUctWrite(a, &error, word) || !_CvUctSetCfg(a, &error, s.config) || !_CvUctSwSetGate(a, &error, GateWord(s)))
      return false;
  }
  s.mode[n] = mode;
  s.value[n] = value;
  return true;
}

class CounterWorker final : public ThreadWorker {
 public:
  CounterWorker(AdapterRecord& record, const CounterSetup& s) : ThreadWorker(record), setup(s) {}
  ~CounterWorker() override { Stop(); }
  // The worker's own copy, changed by Run at the start and afterwards by PutTimerData and SetGate,
  // so each change is compared with what was last programmed.
  CounterSetup setup;

 private:
  void Run() override {
    HANDLE a = record_.boardHandle;
    DWORD error = 0;
    try {
      HeldSubsystem counters{a, error, kCounterKind};
      counters.Take();
      // Declared after the held subsystem and so destroyed before it: the counters are reset while
      // still held, after a stop and after a failed step alike.
      struct Reset {
        HANDLE a;
        DWORD& error;
        ~Reset() { _CvUctReset(a, &error); }
      } reset{a, error};
      Check(_CvUctReset(a, &error));
      for (int n = 0; n < kCounters; ++n) {
        Check(SetCounterGate(a, error, setup, n, 1));
        // Mode 0 is programmed whatever the setup says, so each counter really is loaded here.
        // Counter 0 gets 0xFFFF30, a full count that GetCounterData reports as 0.
        Check(ProgramCounter(a, error, setup, n, 0, 0));
      }
      Check(_CvUctSetCfg(a, &error, setup.config));
      Started();
      WaitForStop();
    } catch (const WorkerFailure&) {
    }
  }
};

CounterWorker& ReadyCounters(std::int32_t handle, std::int32_t counter) {
  AdapterRecord& r = Lookup(handle);
  // The cast relies on this slot holding nothing but a CounterWorker, which is what CountersInit
  // puts there.
  auto& w = static_cast<CounterWorker&>(ReadyFamily(r, kSlotCounters));
  // Checked here for all callers, before the number indexes the setup's arrays or goes into a
  // register address.
  if (counter < 0 || counter >= kCounters) Raise(Err::CounterNumber);
  return w;
}

// DSPCountersInit fills this by position, and all fields have one type: a changed order would
// compile and load the wrong values.
struct DspSetup {
  DWORD counter = 0, load = 0, compare = 0, flagA = 0, flagB = 0, prescaled = 0;
  DWORD clockBits = 0, prescalerBits = 0, prescalerValue = 0;
};

// Indexed by the clock selection. The steps are not even, 7 giving 0x70 but 8 giving 0x90, so a
// shift could not replace the table.
constexpr DWORD kDspClockBits[10] = {0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x90, 0xA0};
constexpr DWORD kPrescalerBits[4] = {0, 0x200000, 0x400000, 0x600000};

class DspCounterWorker final : public ThreadWorker {
 public:
  DspCounterWorker(AdapterRecord& record, const DspSetup& s) : ThreadWorker(record), setup_(s) {}
  ~DspCounterWorker() override { Stop(); }

 private:
  void Run() override {
    HANDLE a = record_.boardHandle;
    DWORD error = 0;
    const DspSetup& s = setup_;
    try {
      HeldSubsystem counters{a, error, kCounterKind};
      counters.Take();
      // Set up before the counter is first touched, so every way out from here on disables it and
      // clears its load while the subsystem is still held.
      struct Quiet {
        HANDLE a;
        DWORD& error;
        DWORD counter;
        ~Quiet() {
          _CvDspCtEnableCounter(a, &error, counter, 0);
          _CvDspCtLoad(a, &error, counter, 0, 0, 0, 0, 0, 0);
        }
      } quiet{a, error, s.counter};
      Check(_CvDspCtEnableCounter(a, &error, s.counter, 0));
      Check(_CvAdapterEnableInterrupt(a, &error, 1));
      // The prescaler is ready before the counter that uses it is loaded and enabled.
      if (s.prescaled) Check(_CvDspPSLoad(a, &error, s.prescalerValue, s.prescalerBits));
      Check(_CvDspCtLoad(a, &error, s.counter, s.load, s.compare, s.clockBits, s.flagA, s.flagB, s.prescaled));
      // Enabled last, so the counter never runs on a partly loaded setup.
      Check(_CvDspCtEnableCounter(a, &error, s.counter, 1));
      Started();
      WaitForStop();
    } catch (const WorkerFailure&) {
    }
  }
  DspSetup setup_;
};

}  // namespace

HPCORVANE_EXPORT void DigitalInit(std::int32_t handle) {
  RunExport("DigitalInit", [&] { Replace<DigitalWorker>(Lookup(handle), kSlotDigital); });
}

HPCORVANE_EXPORT std::int32_t GetDigitalData(std::int32_t handle, std::int32_t bank) {
  return RunExport("GetDigitalData", 0, [&] {
    AdapterRecord& r = Lookup(handle);
    ReadyFamily(r, kSlotDigital);
    DriverState& s = State();
    DWORD value = 0;
    bool ok;
    if (r.kind == kDigitalIO) {
      // The bank's outputs off before its pins are read.
      r.outputEnableMask &= ~(1u << (std::uint32_t(bank) % 32));
      // The pins are read only if the outputs could be switched. With banks 0 and 1 enabled,
      // reading bank 1 takes the mask from 3 to 1, and bank 0 goes on driving.
      ok = _CvDIOEnableOutput(r.boardHandle, &s.error, r.outputEnableMask) &&
           _CvDIORead(r.boardHandle, &s.error, DWORD(bank), &value);
    } else {
      // Boards of other kinds are read as a whole; the bank plays no part.
      ok = _CvDInRead(r.boardHandle, &s.error, &value);
    }
    if (!ok) Raise(Err::DigitalRead);
    Pause();
    return static_cast<std::int32_t>(value);
  });
}

HPCORVANE_EXPORT void PutDigitalData(std::int32_t handle, std::int32_t bank, std::int32_t value) {
  RunExport("PutDigitalData", [&] {
    AdapterRecord& r = Lookup(handle);
    ReadyFamily(r, kSlotDigital);
    DriverState& s = State();
    bool ok;
    if (r.kind == kDigitalIO) {
      // The bank stays an output until it is read or the worker starts again. The remainder keeps
      // the shift within the 32 bits of the mask.
      r.outputEnableMask |= 1u << (std::uint32_t(bank) % 32);
      ok = _CvDIOEnableOutput(r.boardHandle, &s.error, r.outputEnableMask) &&
           _CvDIOWrite(r.boardHandle, &s.error, DWORD(bank), DWORD(value));
    } else {
      ok = _CvDOutWrite(r.boardHandle, &s.error, DWORD(value));
    }
    if (!ok) Raise(Err::DigitalWrite);
    Pause();
  });
}

HPCORVANE_EXPORT void CountersInit(std::int32_t handle, const VeeContainer* clocks, const VeeContainer* gates) {
  RunExport("CountersInit", [&] {
    AdapterRecord& r = Lookup(handle);
    // Stopped before the arguments are looked at, so a call refused below still leaves the former
    // counters stopped.
    if (auto& held = r.workers[kSlotCounters]) held->Stop();
    std::int64_t clockCount = 0, gateCount = 0;
    const std::int32_t* clock = IntegerArray(clocks, clockCount);
    const std::int32_t* gate = IntegerArray(gates, gateCount);
    // IntegerArray has already refused null containers, so both can be read here. A 1 by 3 array
    // has the right count but is turned away for its two dimensions.
    if (clocks->dimensions != 1 || gates->dimensions != 1 || clockCount != kCounters || gateCount != kCounters)
      Raise(Err::InvalidDataType);
    constexpr DWORD kClock[kCounters][2] = {{0x1, 0x3}, {0x4, 0xC}, {0x10, 0x30}};
    constexpr DWORD kGate[kCounters][2] = {{0x200, 0x40}, {0x400, 0x80}, {0x800, 0x100}};
    CounterSetup s;
    // Clocks 0, 1, 0 with gates 0, 0, 1 give 0x1, 0xC and 0x10 for the clocks and 0x200, 0x400 and
    // 0x100 for the gates, together 0x71D.
    for (std::size_t n = 0; n < kCounters; ++n) {
      s.mode[n] = s.value[n] = 0xFFFF;
      s.gate[n] = 1;
      // A selection is 0 or 1: anything else is the second.
      s.config |= kClock[n][clock[n] != 0] | kGate[n][gate[n] != 0];
    }
    Replace<CounterWorker>(r, kSlotCounters, s);
  });
}

HPCORVANE_EXPORT std::int32_t GetCounterData(std::int32_t handle, std::int32_t counter) {
  return RunExport("GetCounterData", 0, [&] {
    AdapterRecord& r = Lookup(handle);
    ReadyCounters(handle, counter);
    DWORD value = 0;
    if (!_CvUctRead(r.boardHandle, &State().error, 0x1000u + DWORD(counter) * 0x200u, &value)) Raise(Err::CounterRead);
    Pause();
    // Undoes the complement ProgramCounter loads, so the host sees a down-counter count up: 0xFC17
    // comes back as 1000, and one count later 0xFC16 as 1001.
    return static_cast<std::int32_t>(0xFFFFu - value);
  });
}

HPCORVANE_EXPORT void PutTimerData(std::int32_t handle, std::int32_t counter, std::int32_t mode, std::int32_t value) {
  RunExport("PutTimerData", [&] {
    CounterWorker& w = ReadyCounters(handle, counter);
    AdapterRecord& r = Lookup(handle);
    // Repeating the last mode and value sends nothing to the board, except in mode 0.
    if (!ProgramCounter(r.boardHandle, State().error, w.setup, counter, mode, value)) RaiseBoardFailure();
    Pause();
  });
}

HPCORVANE_EXPORT void SetGate(std::int32_t handle, std::int32_t counter, std::int32_t value) {
  RunExport("SetGate", [&] {
    CounterWorker& w = ReadyCounters(handle, counter);
    AdapterRecord& r = Lookup(handle);
    if (!SetCounterGate(r.boardHandle, State().error, w.setup, counter, value)) RaiseBoardFailure();
    Pause();
  });
}

HPCORVANE_EXPORT void DSPCountersInit(std::int32_t counter, std::int32_t load, std::int32_t compare, std::int32_t flagA,
                                      std::int32_t flagB, std::int32_t prescaled, std::int32_t handle,
                                      std::int32_t clockSource, std::int32_t prescalerSource,
                                      std::int32_t prescalerValue) {
  RunExport("DSPCountersInit", [&] {
    AdapterRecord& r = Lookup(handle);
    if (counter < 0 || counter >= kCounters) Raise(Err::CounterNumber);
    // The selections index their tables.
    if (clockSource < 0 || clockSource > 9 || prescalerSource < 0 || prescalerSource > 3) Raise(Err::InvalidDataType);
    DspSetup s{DWORD(counter), DWORD(load), DWORD(compare), DWORD(flagA), DWORD(flagB), DWORD(prescaled),
               kDspClockBits[clockSource], kPrescalerBits[prescalerSource], DWORD(prescalerValue)};
    // Remembered for CloseDSPwm, which disables this counter and ignores its own first argument.
    r.dspCounter = counter;
    // Runs at once, not with the measurement.
    (void)Replace<DspCounterWorker>(r, kSlotDspCounter, s).Resume();
  });
}

HPCORVANE_EXPORT void CloseDSPwm(std::int32_t, std::int32_t handle) {
  // Neither a failed call nor an unknown handle reaches the host.
  for (auto& r : State().records)
    if (r.handle != kFreeHandle && r.handle == handle) {
      // A local error word, so a failure here leaves the one in the driver's state alone. The
      // worker is not stopped by this call.
      DWORD error = 0;
      _CvDspCtEnableCounter(r.boardHandle, &error, DWORD(r.dspCounter), 0);
    }
}
