// A family's worker on a thread of its own: created suspended, run by Resume, ended by Stop.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "Driver.h"
#include "VeeErrors.h"
#include "win/winevent.h"

namespace hpcorvane {

class ThreadWorker : public Worker {
 public:
  explicit ThreadWorker(AdapterRecord& record);
  ~ThreadWorker() override;  // a derived worker calls Stop() in its own destructor first
  bool Resume() override;
  void Stop() override;
  [[nodiscard]] bool Alive() const override { return !finished_; }
  [[nodiscard]] bool Running() const { return run_; }
  [[nodiscard]] HANDLE StopEvent() const { return stop_; }
  // Called by the body once it runs.
  void Started() { SetEvent(started_); }

 protected:
  // The worker's body: calls Started() once it runs, returns when it ends, clean-up done.
  virtual void Run() = 0;
  // Waits for the stop event (the workers that only hold their subsystems).
  void WaitForStop() const;
  AdapterRecord& record_;

 private:
  std::mutex stopping_;  // the thread object between a start and a stop
  std::thread thread_;
  HANDLE started_ = nullptr, stop_ = nullptr;
  std::atomic<bool> run_{false}, finished_{false};
};

// A board call of a worker: a failure ends the worker (its code 0 unless given).
struct WorkerFailure {
  std::uint32_t code = 0;
};
inline void Check(BOOL ok, std::uint32_t code = 0) {
  if (!ok) throw WorkerFailure{code};
}

// Holds a subsystem until the worker ends, whatever ends it.
struct HeldSubsystem {
  HANDLE a;
  DWORD& error;
  DWORD kind;
  bool held = false;
  void Take() {
    Check(CvAdapterAcquireSubsystem(a, &error, kind, 1));
    held = true;
  }
  HeldSubsystem(HANDLE adapter, DWORD& e, DWORD k) : a(adapter), error(e), kind(k) {}
  HeldSubsystem(const HeldSubsystem&) = delete;
  ~HeldSubsystem() {
    if (held) CvAdapterAcquireSubsystem(a, &error, kind, 0);
  }
};

// A family's set-up: the slot's worker stopped, the new one in its place (2012 when it cannot
// be made).
template <typename W, typename... Args>
W& Replace(AdapterRecord& r, int slot, Args&&... args) {
  auto& held = r.workers[std::size_t(slot)];
  if (held) held->Stop();
  held.reset();
  try {
    held = std::make_unique<W>(r, std::forward<Args>(args)...);
  } catch (const VeeError&) {
    throw;
  } catch (...) {
    Raise(Err::CreateThread);
  }
  return static_cast<W&>(*held);
}

// The clock quotient the driver's analog divisors are made from, its own rule: a / b in whole
// numbers, one more when the remainder exceeds 5 (whatever b is; not rounding to nearest, and
// not cv::DivisorFromRate).
constexpr std::uint32_t QuotientUpPastFive(std::uint32_t a, std::uint32_t b) { return a / b + (a % b > 5 ? 1 : 0); }

// The family's worker of `slot` when it still runs, the measurement started; else 2013.
// Resets the watchdog count.
Worker& ReadyFamily(AdapterRecord& record, int slot);

}  // namespace hpcorvane
