// The base of the board test's five workers, over the run time's thread: the open adapter, the
// error word of the worker's own calls, its pacer, and where its failures go. A failure is
// handed to the failure handler (the window queues it to its own thread and shows it there),
// else shown through the notifier; it never waits for a window that may be joining the worker.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "vcl/Thread.h"
#include "win/wintypes.h"
#include "workers/Pacer.h"

namespace probex {

enum Kind : DWORD { kAnalogIn = 1, kAnalogOut = 2, kDigitalIn = 3, kDigitalOut = 4, kCounterTimer = 5 };

class BoardWorker : public vcl::TThread {
 public:
  BoardWorker(HANDLE adapter, Kind kind);
  ~BoardWorker() override;

  // Set before Resume.
  void SetOnFailure(std::function<void(const std::string&)> handler) { onFailure_ = std::move(handler); }
  void SetPacer(std::unique_ptr<Pacer> pacer) { pacer_ = std::move(pacer); }
  [[nodiscard]] Pacer& GetPacer() { return *pacer_; }

  // Freeing a worker: Terminate, then wait until its end-of-run steps are done.
  void Stop();

 protected:
  // Terminate's wake-up: the pacer, and whatever else the worker waits on.
  virtual void WakeUp() {}
  void Reserve();
  // Gives the subsystem back when Reserve took it; a failure is shown.
  void Release();
  // Hands a failure's text to the failure handler, else shows it (it never throws).
  void ShowFailure(const std::string& message) const;
  [[nodiscard]] bool Pause(std::chrono::milliseconds interval) { return pacer_->Pause(interval); }

  HANDLE adapter_;
  mutable DWORD error_ = 0;

 private:
  Kind kind_;
  bool reserved_ = false;
  std::function<void(const std::string&)> onFailure_;
  std::unique_ptr<Pacer> pacer_;
};

}  // namespace probex
