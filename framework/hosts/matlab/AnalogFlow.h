// The worker of one buffered run of an analog device. The framework's listener, on the plug-in's
// worker thread, hands it each completed block (or the plug-in's failure) and waits until the
// block is handled, as the run's pace has always been; every engine call of the run is made here,
// each through a gate that the device's Stop closes. Closing the gate also ends the listener's
// wait, so a Stop joins the plug-in's worker from any thread, from inside a callback of ours too;
// this worker, which may be inside the host, is not joined from inside a callback while an engine
// call of it is under way. There it is let go: once the gate is closed it touches nothing of the
// device or the engine again (a buffer that the call under way brings back is left alone, the host
// having stopped the run), and it deletes itself as it ends.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "AnalogDevice.h"
#include "vcl/Thread.h"

namespace oxadaqm {

class AnalogDevice::Flow final : public vcl::TThread {
 public:
  // `held`, of `scans` whole scans, is the buffer of the block under way.
  Flow(AnalogDevice& device, BUFFER* held, std::int32_t scans, std::uint64_t run);
  ~Flow() override;

  // What the framework's listener hands on: a block is in (it waits until the block is handled or
  // the worker is stopped), or the plug-in's worker failed with `code`. It outlives the worker for
  // a listener still in it.
  class Inbox {
   public:
    Inbox();
    ~Inbox();
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;
    void BlockDone();
    void WorkerFailed(int code);

   private:
    friend class Flow;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t posted_ = 0, taken_ = 0, handled_ = 0;  // blocks
    std::optional<int> failure_;
    bool closed_ = false;
    std::thread::id worker_;  // whose own transfer calls are never waited for
    struct Live;
    Inbox* before_ = nullptr;  // among the live ones
    Inbox* after_ = nullptr;
  };
  std::shared_ptr<Inbox> Notes() const { return inbox_; }

  // The owner's stop: closes the gate and ends the worker, joining it unless an engine call of it
  // is under way and the caller is inside a callback of ours. Answers the buffer held for the
  // block under way, which is the caller's now.
  BUFFER* Close();

  // The owner's hold: letting go never waits for the worker.
  struct Release {
    void operator()(Flow* flow) const { vcl::TThread::FreeWhenEnded(flow); }
  };
  using Ptr = std::unique_ptr<Flow, Release>;

 protected:
  void Execute() override;

 private:
  // `step` with the gate open (it may use the device, and never calls the host), or not at all.
  template <class Step>
  bool Gated(Step&& step) {
    std::lock_guard lock(gate_);
    if (closed_) return false;
    step();
    return true;
  }
  // One engine call, marked as one for every library of ours on this thread, with `prepare` done
  // under the gate just before it; neither is made once the owner has stopped the worker. False
  // when the call was not made, or the owner stopped the worker during it.
  template <class Prepare, class Call>
  bool CallEngine(Prepare&& prepare, Call&& call);
  template <class Call>
  bool CallEngine(Call&& call) {
    return CallEngine([] {}, std::forward<Call>(call));
  }

  void OnBlock();
  bool ReportTrigger();
  void QueueNext();
  // The run is over for this worker: reported (for a failure), then stopped on a stop thread.
  void Fail(LONG event, const std::string& text);
  void EndRun();

  AnalogDevice* const device_;  // only under the gate while it is open
  const com::ComPtr<IDaqEngine> engine_;
  const com::ComPtr<IEngineProperty> rate_;  // SampleRate, read for the trigger's time
  const LONG channels_;
  const std::uint64_t run_;
  bool ending_ = false;  // the worker's own: what still comes is dropped

  std::mutex gate_;
  bool closed_ = false;    // the owner has stopped the worker
  bool inEngine_ = false;  // a call into the engine is under way
  BUFFER* held_;
  std::int32_t heldScans_;

  const std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
};

}  // namespace oxadaqm
