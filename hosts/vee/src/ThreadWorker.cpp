#include "ThreadWorker.h"

#include "VeeErrors.h"

namespace hpcorvane {

ThreadWorker::ThreadWorker(AdapterRecord& record) : record_(record) {
  started_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  stop_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  if (!started_ || !stop_) {
    if (started_) CloseHandle(started_);
    if (stop_) CloseHandle(stop_);
    Raise(Err::CreateThread);
  }
}

ThreadWorker::~ThreadWorker() {
  Stop();
  CloseHandle(started_);
  CloseHandle(stop_);
}

bool ThreadWorker::Resume() {
  {
    std::lock_guard guard(stopping_);
    if (thread_.joinable() || finished_) return Alive();
    ResetEvent(stop_);
    run_ = true;
    thread_ = std::thread([this] {
      Run();
      SetEvent(started_);  // a worker that failed before it ran releases the start too
      run_ = false;
      finished_ = true;
    });
  }
  // Started, or ended before it could start: never a wait for ever.
  while (WaitForSingleObject(started_, 1) != WAIT_OBJECT_0)
    if (finished_) return false;
  return true;
}

void ThreadWorker::Stop() {
  std::lock_guard guard(stopping_);
  if (!thread_.joinable()) return;  // never started: the next start resumes it
  SetEvent(stop_);
  run_ = false;
  if (thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void ThreadWorker::WaitForStop() const {
  while (run_ && WaitForSingleObject(stop_, INFINITE) != WAIT_OBJECT_0) {
  }
}

Worker& ReadyFamily(AdapterRecord& record, int slot) {
  FeedWatchdog(record);
  Worker* w = record.workers[static_cast<std::size_t>(slot)].get();
  if (!w || !w->Alive()) Raise(Err::MeasurementStopped);
  // A family set up while the measurement runs starts with its first data call.
  if (!record.running) StartMeasurement(record);
  else (void)w->Resume();
  return *w;
}

}  // namespace hpcorvane
