#include "AnalogFlow.h"

#include <atomic>
#include <cmath>
#include <new>
#include <type_traits>
#include <utility>

#include "com/outgoing.h"

namespace oxadaqm {
namespace {

using OxaDaq::COxaException;

constexpr const char* kOverrunText = "Data Overrun";
constexpr const char* kUnusableBufferText = "OxaDaq: The engine's buffer cannot take the scans of a block";

}  // namespace

// The inboxes alive, and whether the process exits (or the library unloads). A listener waits for
// no worker then: the exit's own steps, a plug-in's finaliser among them, may join the plug-in's
// worker that waits, while the worker it waits for is the thread that exits.
struct AnalogDevice::Flow::Inbox::Live {
  std::mutex mutex;
  Inbox* first = nullptr;
  std::atomic<bool> exiting{false};

  // Nothing to destroy, so that a worker may still look at it while the process exits.
  static Live& Get() {
    static Live live;
    return live;
  }
  // Made with the first inbox, after the plug-ins it serves are loaded, so that it is destroyed
  // before their own exit steps run.
  struct Guard {
    ~Guard() {
      Live& live = Get();
      std::lock_guard lock(live.mutex);
      live.exiting = true;
      for (Inbox* inbox = live.first; inbox; inbox = inbox->after_) {
        std::lock_guard wake(inbox->mutex_);
        inbox->changed_.notify_all();
      }
    }
  };
};
AnalogDevice::Flow::Inbox::Inbox() {
  static_assert(std::is_trivially_destructible_v<Live>);
  static Live::Guard guard;
  Live& live = Live::Get();
  std::lock_guard lock(live.mutex);
  after_ = live.first;
  if (after_) after_->before_ = this;
  live.first = this;
}

AnalogDevice::Flow::Inbox::~Inbox() {
  Live& live = Live::Get();
  std::lock_guard lock(live.mutex);
  (before_ ? before_->after_ : live.first) = after_;
  if (after_) after_->before_ = before_;
}

AnalogDevice::Flow::Flow(AnalogDevice& device, BUFFER* held, std::int32_t scans, std::uint64_t run)
    : device_(&device),
      engine_(device.engine_),
      rate_(device.sampleRate_.Property()),
      channels_(device.channelCount_),
      run_(run),
      held_(held),
      heldScans_(scans) {
  SetWakeUp([inbox = inbox_] {
    {
      std::lock_guard lock(inbox->mutex_);
      inbox->closed_ = true;
    }
    inbox->changed_.notify_all();
  });
}

AnalogDevice::Flow::~Flow() {
  Terminate();
  (void)WaitFor();
}

void AnalogDevice::Flow::Inbox::BlockDone() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = ++posted_;
  changed_.notify_all();
  if (worker_ == std::this_thread::get_id()) return;
  const Live& live = Live::Get();
  changed_.wait(lock, [&] { return closed_ || handled_ >= ticket || live.exiting.load(); });
}

void AnalogDevice::Flow::Inbox::WorkerFailed(int code) {
  {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = code;
  }
  changed_.notify_all();
}

BUFFER* AnalogDevice::Flow::Close() {
  bool inEngine = false;
  BUFFER* held = nullptr;
  {
    std::lock_guard lock(gate_);
    closed_ = true;
    inEngine = inEngine_;
    held = std::exchange(held_, nullptr);
  }
  Terminate();
  // A call under way is waited for, unless this thread is inside a callback of ours: there it may
  // be that very call, or one the host holds until this returns. Elsewhere, letting it go would
  // let the host free what the call is still on its way to hand it.
  if (!inEngine || !com::InsideOutgoingCall()) (void)WaitFor();
  return held;
}

template <class Prepare, class Call>
bool AnalogDevice::Flow::CallEngine(Prepare&& prepare, Call&& call) {
  {
    std::lock_guard lock(gate_);
    if (closed_) return false;
    prepare();
    inEngine_ = true;
  }
  {
    const com::OutgoingCall outgoing;
    call();
  }
  std::lock_guard lock(gate_);
  inEngine_ = false;
  return !closed_;
}

void AnalogDevice::Flow::Execute() {
  Inbox& in = *inbox_;
  {
    std::lock_guard lock(in.mutex_);
    in.worker_ = std::this_thread::get_id();
  }
  for (;;) {
    std::optional<int> failed;
    {
      std::unique_lock lock(in.mutex_);
      // The block handled last lets its listener go.
      in.handled_ = in.taken_;
      in.changed_.notify_all();
      in.changed_.wait(lock, [&] { return in.closed_ || in.posted_ > in.taken_ || in.failure_; });
      if (in.closed_) return;
      if (in.failure_) failed = std::exchange(in.failure_, std::nullopt);
      else ++in.taken_;
    }
    if (ending_) continue;
    if (failed) Fail(EventFor(*failed), COxaException::TranslateError(static_cast<OxaDaq::_oxaError>(*failed)));
    else OnBlock();
  }
}

void AnalogDevice::Flow::OnBlock() {
  BUFFER* done = nullptr;
  bool last = false;
  const bool on = CallEngine(
      [&] {
        done = std::exchange(held_, nullptr);
        if (!done) return;
        const LONGLONG first = device_->scans_.load();
        done->StartPoint = first * channels_;
        done->ValidPoints = heldScans_ * channels_;
        device_->scans_.store(first + heldScans_);
        last = (done->Flags & kBufferLast) != 0;
      },
      [&] {
        if (done) (void)engine_->ReturnBuffer(done);
      });
  if (!on || !done) return;
  bool trigger = false;
  if (!Gated([&] { trigger = device_->triggerPending_.exchange(false); })) return;
  if (trigger && !ReportTrigger()) return;
  if (last) EndRun();
  else QueueNext();
}

bool AnalogDevice::Flow::ReportTrigger() {
  double now = 0;
  if (!CallEngine([&] { (void)engine_->GetEngineTime(&now); })) return false;
  // Whole seconds of the scans counted, as the rate rounded to a whole number divides them.
  com::Variant v;
  HRESULT got = E_POINTER;
  if (!CallEngine([&] {
        if (rate_) got = rate_->GetValue(v.Put());
      }))
    return false;
  double rate = 0;
  com::Variant r8;
  if (SUCCEEDED(got) && SUCCEEDED(VariantChangeType(&r8, &v, 0, VT_R8)) && std::isfinite(r8.dblVal))
    rate = std::round(r8.dblVal);
  LONGLONG scans = 0;
  return CallEngine([&] { scans = device_->scans_.load(); },
                    [&] {
                      const LONGLONG seconds = rate >= 1 && rate < 9.0e18 ? scans / static_cast<LONGLONG>(rate) : 0;
                      (void)engine_->ReportEvent(EVENT_TRIGGER, now - static_cast<double>(seconds), 0, nullptr);
                    });
}

void AnalogDevice::Flow::QueueNext() {
  BUFFER* next = nullptr;
  HRESULT took = E_FAIL;
  // Stopped from inside the take: the buffer it brought is the engine's again.
  if (!CallEngine([&] { took = engine_->TakeBuffer(0, &next); })) return;
  HRESULT usable = E_FAIL;
  std::optional<std::pair<LONG, std::string>> failure;
  if (!Gated([&] {
        std::int32_t scans = 0;
        usable = device_->Usable(took, next, scans);
        if (FAILED(usable)) return;
        held_ = next;
        heldScans_ = scans;
        try {
          device_->QueueBlock(next, scans);
        } catch (const COxaException& e) {
          failure.emplace(EventFor(e.GetError()), e.GetErrorMessage());
        } catch (const std::bad_alloc&) {
          failure.emplace(EVENT_ERR, COxaException::TranslateError(OxaDaq::OXADAQ_ERR_OUT_OF_MEMORY));
        }
      }))
    return;
  if (usable == E_INVALIDARG) {
    // Given, but without room for a block: it goes back holding no points.
    if (!CallEngine([&] { next->ValidPoints = 0; }, [&] { (void)engine_->ReturnBuffer(next); })) return;
    Fail(EVENT_ERR, kUnusableBufferText);
  } else if (FAILED(usable)) {
    // No buffer while the run goes on: every scan from here on would be lost.
    Fail(EVENT_OVERRUN, kOverrunText);
  } else if (failure) {
    Fail(failure->first, failure->second);
  }
}

void AnalogDevice::Flow::Fail(LONG event, const std::string& text) {
  ending_ = true;
  LONGLONG scans = 0;
  if (!CallEngine([&] { scans = device_->scans_.load(); },
                  [&] { (void)engine_->ReportEvent(event, 0.0, scans, com::Bstr(text).Get()); }))
    return;
  (void)Gated([&] { device_->StopRunLater(run_); });
}

void AnalogDevice::Flow::EndRun() {
  ending_ = true;
  (void)Gated([&] { device_->StopRunLater(run_); });
}

}  // namespace oxadaqm
