// The base of the workers that wait on a subsystem's private event: Terminate signals that event
// itself, so that a stop ends the wait at once, without a driver event and even without a
// time-out. A handle the driver has closed meanwhile is refused harmlessly.
//
// Every call a worker makes into its engine passes a gate that its owner's stop closes. A stop
// from inside a callback of any of our servers never waits for a worker inside the engine: that
// worker may be the caller's own thread, or held by the host until this stop returns (another
// object's worker that stops this one while this one stops it). Elsewhere the stop waits for the
// call under way, so that no call reaches the engine after the stop has returned. Once the gate
// is closed the worker touches nothing of the engine or the board again: a buffer that the call
// under way brings back is left alone, the host having stopped the run.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "com/outgoing.h"
#include "vcl/Thread.h"
#include "win/winevent.h"

namespace corvane {

class BoardWorker : public vcl::TThread {
 public:
  // The board's end steps; run by the worker as it ends, or by its owner's stop. Runs once.
  virtual void Finish() = 0;

  // The owner's stop: closes the gate and ends the worker, joining it unless an engine call of it
  // is under way and the calling thread is inside a callback; the board's end steps have run when
  // it returns. True when the worker has ended: what it held for its owner is the owner's now.
  // Otherwise it ends by itself once that call has returned.
  bool StopForOwner() {
    {
      // Terminated is set under the gate, so that a call refused or cut short also sees it.
      std::lock_guard lock(gate_);
      closed_ = true;
      Terminate();
    }
    // A call let through before the gate closed may not have reached the engine yet: the few
    // steps of ours it has left are waited out (nothing of the host's is among them), so that a
    // stop that lets the worker go knows the call is the host's.
    while (phase_.load() == Phase::Passing) std::this_thread::yield();
    const bool letGo = phase_.load() == Phase::InEngine && com::InsideOutgoingCall();
    if (!letGo) (void)WaitFor();
    Finish();
    return !letGo;
  }

  // The owner's hold on its worker: letting go never waits for the worker.
  struct Release {
    void operator()(BoardWorker* worker) const { vcl::TThread::FreeWhenEnded(worker); }
  };
  template <class T>
  using Ptr = std::unique_ptr<T, Release>;
  template <class T, class... Args>
  static Ptr<T> Make(Args&&... args) {
    return Ptr<T>(new T(std::forward<Args>(args)...));
  }

  // The owner's place for its worker, which a stop on one host thread takes out while another
  // asks for the status or starts a run. Held only for a look or a move, never across a call
  // into the host or a join.
  template <class T>
  class Slot {
   public:
    [[nodiscard]] bool Occupied() const {
      std::lock_guard lock(mutex_);
      return worker_ != nullptr;
    }
    void Put(Ptr<T> worker) {
      std::lock_guard lock(mutex_);
      worker_ = std::move(worker);
    }
    [[nodiscard]] Ptr<T> Take() {
      std::lock_guard lock(mutex_);
      return std::move(worker_);
    }
    // `look(worker)` with the worker held in place (null when there is none); it calls nothing
    // of the host's.
    template <class Look>
    auto With(Look&& look) const {
      std::lock_guard lock(mutex_);
      return look(worker_.get());
    }

   private:
    mutable std::mutex mutex_;
    Ptr<T> worker_;
  };

 protected:
  BoardWorker() {
    SetWakeUp([this] {
      if (HANDLE h = privateEvent_.load()) (void)SetEvent(h);
    });
  }

  // Makes one call into the engine, marked as a call into a client for every server of the
  // process, unless the owner has stopped the worker. False when it was not made or the owner
  // stopped the worker during it: the worker then leaves alone what it brought back.
  template <class Call>
  bool CallEngine(Call&& call) {
    {
      std::lock_guard lock(gate_);
      if (closed_) return false;
      phase_ = Phase::Passing;
    }
    {
      const com::OutgoingCall outgoing;
      phase_ = Phase::InEngine;
      call();
    }
    std::lock_guard lock(gate_);
    phase_ = Phase::None;
    return !closed_;
  }

  std::atomic<HANDLE> privateEvent_{nullptr};

 private:
  // Where a call into the engine is: let through the gate, or made.
  enum class Phase { None, Passing, InEngine };
  std::mutex gate_;
  std::atomic<Phase> phase_{Phase::None};
  bool closed_ = false;  // the owner has stopped the worker
};

}  // namespace corvane
