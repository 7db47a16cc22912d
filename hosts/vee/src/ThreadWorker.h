// A family's worker on a thread of its own: created suspended, run by Resume, ended by Stop.
#pragma once
#include <atomic>
#include <mutex>
#include <thread>

#include "Driver.h"
#include "win/winevent.h"

namespace hpcorvane {

class ThreadWorker : public Worker {
 public:
  explicit ThreadWorker(AdapterRecord& record);
  ~ThreadWorker() override;  // a derived worker calls Stop() in its own destructor first
  bool Resume() override;
  void Stop() override;
  [[nodiscard]] bool Alive() const override { return !finished_; }
  // The transfer ends at the worker's next look at its run flag (the data ran out).
  void EndRun() { run_ = false; }

 protected:
  // The worker's body: calls Started() once it runs, returns when it ends, clean-up done.
  virtual void Run() = 0;
  void Started() { SetEvent(started_); }
  [[nodiscard]] bool Running() const { return run_; }
  [[nodiscard]] HANDLE StopEvent() const { return stop_; }
  // Waits for the stop event (the workers that only hold their subsystems).
  void WaitForStop() const;
  AdapterRecord& record_;

 private:
  std::mutex stopping_;  // the watchdog and the host may stop a worker at once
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

// The family's worker of `slot` when it still runs, the measurement started; else 2013.
// Resets the watchdog count.
Worker& ReadyFamily(AdapterRecord& record, int slot);

}  // namespace hpcorvane
