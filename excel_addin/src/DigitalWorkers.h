// The digital-input, digital-output and counter workers: each reserves and prepares its board
// subsystem on its own thread, marks itself Ready and idles until told to end; the form's
// timers call the read and write routines on the host's thread meanwhile. Ready is cleared,
// under the same lock the routines take, before anything is released, so no routine reaches the
// board during or after the release.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "WorkerThread.h"
#include "corvane/cv_protocol.h"
#include "win/wintypes.h"

namespace quillon {

// On a digital-I/O board both digital workers need subsystem 4 (digital output): the add-in
// reserves it once per board and counts its users, so that both work whichever starts first.
class SharedReservation {
 public:
  // Reserves on the first use; raises TCorvaneException when that reservation fails.
  static void Acquire(HANDLE adapter, DWORD kind);
  // Releases on the last; raises when that release fails.
  static void Release(HANDLE adapter, DWORD kind);
};

inline constexpr DWORD kDioBoardClass = 0x20;

// The common frame: the subsystem's preparation in Prepare, its undoing in Release (which
// continues past a failed step and raises the first failure at the end).
class DigitalWorkerBase : public WorkerThread {
 public:
  explicit DigitalWorkerBase(HANDLE adapter) : Adapter(adapter) {}
  bool IsReady() const { return Ready.load(); }

  const HANDLE Adapter;
  DWORD ErrorCode = 0;

 protected:
  void Run() final;
  void DoTerminate() final;
  virtual void Prepare() = 0;
  virtual void Release() = 0;

  std::atomic<bool> Ready{false};
  std::mutex BoardLock;  // the routines and the release
};

// The two digital workers: each its own subsystem (`reserved_`) and, on a digital-I/O board,
// the shared output subsystem (`shared_`); the release gives back what was taken.
class DigitalPortWorker : public DigitalWorkerBase {
 public:
  DWORD OutputMask = 0;  // set by the form
  bool DioBoard = false;

 protected:
  DigitalPortWorker(HANDLE adapter, DWORD kind) : DigitalWorkerBase(adapter), kind_(kind) {}
  void PrepareBanks();  // reset the banks and enable the output ones
  void Release() override;

  const DWORD kind_;
  bool reserved_ = false, shared_ = false;
};

class TDigitalInput final : public DigitalPortWorker {
 public:
  explicit TDigitalInput(HANDLE adapter) : DigitalPortWorker(adapter, DigitalIn) {}
  ~TDigitalInput() override { Stop(); }

  std::uint16_t ReadPort();
  std::uint16_t ReadDioPort(DWORD port);  // raises "_CvDIORead"

 private:
  void Prepare() override;
};

class TDigitalOutput final : public DigitalPortWorker {
 public:
  explicit TDigitalOutput(HANDLE adapter) : DigitalPortWorker(adapter, DigitalOut) {}
  ~TDigitalOutput() override { Stop(); }

  void WritePort(std::uint16_t newValue);
  void WriteDioPort(DWORD port, DWORD newValue);  // raises "_CvDIOWrite"

  DWORD Value = 0;
  DWORD LastValue = 0xFFFFFF;  // the first write always goes out

 private:
  void Prepare() override;
};

class TCounter final : public DigitalWorkerBase {
 public:
  using DigitalWorkerBase::DigitalWorkerBase;
  ~TCounter() override { Stop(); }

  void SetMode(int index, DWORD word);
  void SetClock(int index, DWORD word);
  void SetGate(int index, DWORD word);
  void WriteCounter(int index, DWORD count);
  DWORD ReadCounter(int index);  // 0 while not ready

  std::array<DWORD, 3> LastCount{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  std::array<DWORD, 3> CounterMode{};
  std::array<DWORD, 3> ClockSource{};
  std::array<DWORD, 3> GateSource{};

 private:
  void Prepare() override;
  void Release() override;
  bool reserved_ = false;
};

// The counter-timer configuration word: every counter's clock and gate fields.
DWORD CounterConfiguration(const std::array<DWORD, 3>& clock, const std::array<DWORD, 3>& gate);
// A latched raw count as the worksheet shows it.
DWORD CounterReading(DWORD raw);

}  // namespace quillon
