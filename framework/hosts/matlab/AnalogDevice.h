// What the analog-input and analog-output device objects share: the framework session they
// configure from the engine's properties, the triggers, and the buffered loop that moves engine
// buffers through the framework's asynchronous transfers.
//
// The loop's rules: the framework listener never takes the device lock and never calls the host;
// it hands each completed block to the run's worker (AnalogFlow.h), which makes every engine call
// of the run through a gate. Stop closes the gate, stops the framework session and only then gives
// back the held buffer and reports the stop, all before it returns: no block completes into a
// buffer the engine has again, and no engine call of the run begins once Stop has returned.
//
// No lock of ours is held while the framework session stops or while the run's worker is joined,
// and neither waits for the host: the plug-in's worker is never inside it, and the run's worker is
// joined only when it is not. So a Stop or a last release is done whole on any thread, inside a
// callback of any library of ours too, and a host may start again from there. While a Stop ends
// the run, what would replace its session waits for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <oxadaq/OxaError.h>
#include <oxadaq/OxaException.h>
#include <oxadaq/OxaSession.h>

#include "OxadaqmDevices.h"

namespace oxadaqm {

inline constexpr LONG kHwDigital = 65541;  // the hardware digital trigger of TriggerType

// Writes hardware-information members in order; the first refusal stops it and is the result.
class HwInfoSequence {
 public:
  explicit HwInfoSequence(const HwInfoWriter& writer) : writer_(writer) {}
  template <class... Args>
  HwInfoSequence& Put(std::string_view name, Args&&... args) {
    if (SUCCEEDED(result_)) result_ = writer_.Put(name, std::forward<Args>(args)...);
    return *this;
  }
  template <class... Args>
  HwInfoSequence& PutTable(std::string_view name, Args&&... args) {
    if (SUCCEEDED(result_)) result_ = writer_.PutTable(name, std::forward<Args>(args)...);
    return *this;
  }
  // nativedatatype: 2 for 2-byte raw samples, 3 for 4-byte ones, nothing for other sizes.
  HwInfoSequence& PutNativeType(std::int32_t sampleBytes);
  // The two vendor members every analog object ends with.
  HwInfoSequence& PutVendor();
  HRESULT Result() const { return result_; }

 private:
  HwInfoWriter writer_;
  HRESULT result_ = S_OK;
};

struct EnumValue {
  LONG code;
  const char* name;
};

class AnalogDevice : public FrameworkDevice {
 public:
  ~AnalogDevice();

  // A trigger type rebuilds its condition's choices; any change asks for a new configuration.
  HRESULT SetProperty(LONG user, VARIANT* value) override;
  HRESULT Stop() override;

 protected:
  explicit AnalogDevice(const CLSID& clsid) : clsid_(clsid) {}
  // Stop, then the transfer, the session and the staging go; every subclass's destructor calls
  // it first, while its own members are still there.
  void Shutdown();

  // Hands a buffer of `scans` whole scans to the framework's asynchronous transfer.
  virtual void QueueBlock(BUFFER* buffer, std::int32_t scans) = 0;
  // The scans a buffer taken from the engine carries room for; 0 for one that cannot be used.
  virtual std::int32_t ScansIn(const BUFFER& buffer) const = 0;
  // Hands over the reader or writer bound to the session's stream, with what a configuration
  // allocated for it: whoever ends the run deletes it before the session.
  virtual std::shared_ptr<void> TakeTransfer() = 0;
  // The transfer, then the session.
  void DropRun();
  // What the framework session's transfer reports its blocks to.
  OxaDaq::IOxaEventListener* FlowListener() const { return listener_.get(); }
  // The device lock once no Stop of another thread is ending a run (the session and transfer are
  // that Stop's until then; it waits for nothing of the host's).
  void LockIdle(std::unique_lock<std::recursive_mutex>& lock);

  // Property set-up: the value and default first, then the enumeration; results are ignored, as
  // the engine's refusal of one of them leaves the engine's own setting.
  void Publish(LongProperty& handle, std::initializer_list<EnumValue> values, LONG value, const LONG* defaultValue = nullptr);
  void PublishRange(PropertyHandle& handle, double low, double high);
  void PublishArray(ArrayProperty& handle, std::initializer_list<double> values, double low, double high);
  // The engine's present value into the handle's cache.
  HRESULT Refresh(PropertyHandle& handle);

  // A property or channel changed: the next single-point transfer configures again.
  void MarkChanged() { changes_.fetch_add(1); }
  bool NeedsConfiguration() const { return !session_ || changes_.load() != configuredAt_; }

  // Configuration steps. Begin: scan counter back to 0, a running session refused ("in use"),
  // the old transfer and session deleted, a new session made; it answers the change count to
  // hand to Finish, which marks the configuration current.
  HRESULT BeginConfiguration(std::uint64_t& at);
  void FinishConfiguration(std::uint64_t at, bool singlePoint) {
    configuredAt_ = at;
    singlePoint_ = singlePoint;
  }
  // A single-point session runs from its first transfer until the next configuration.
  void StartSinglePoint();
  // A configuration that failed: nothing half-made is kept, so nothing half-made is started.
  HRESULT AbandonConfiguration(HRESULT failure);
  // The engine's channels (none refused), each record handed to `add` in order; the count
  // becomes channelCount_ once every channel is in.
  template <class Add>
  HRESULT AddChannels(Add add) {
    LONG count = 0;
    if (HRESULT hr = channels_->GetChannelCount(&count); FAILED(hr)) return hr;
    if (count <= 0) return OxaDaq::OXADAQ_ERR_INVALID_PARAMETER;
    for (LONG i = 0; i < count; ++i) {
      NESTABLEPROP* record = nullptr;
      if (HRESULT hr = channels_->GetChannelRecord(i, &record); FAILED(hr)) return hr;
      if (!record) return E_POINTER;
      if (HRESULT hr = add(*record); FAILED(hr)) return hr;
    }
    channelCount_ = count;
    return S_OK;
  }
  // The engine's present values into every handle; the first failure is the result.
  HRESULT RefreshAll(std::initializer_list<PropertyHandle*> handles);
  // TimeOut in whole milliseconds, bounded to what the framework takes.
  static HRESULT TimeoutMs(double seconds, std::int32_t& ms);
  // Whether a BufferingConfig value gives the engine at least one scan and one buffer.
  static bool ServesBuffers(const VARIANT& bufferingConfig);
  // Start and stop triggers from the four trigger properties; HwDigital leaves the trigger event
  // pending for the first block.
  HRESULT ConfigureTriggers();
  void RebuildCondition(LongProperty& condition, LONG triggerType);

  // The buffered loop. Take: the next engine buffer, checked (a failure answers its reason).
  HRESULT TakeChecked(BUFFER*& buffer, std::int32_t& scans);
  // The scans of a buffer TakeBuffer answered `took` and `taken` for, or why it cannot be used
  // (E_INVALIDARG: it was given but has no room; it is still the device's to give back).
  HRESULT Usable(HRESULT took, BUFFER* taken, std::int32_t& scans) const;
  // The refusal of what would replace a session while it runs.
  HRESULT InUse() const;
  // Makes `buffer` the held one and marks the device running, with a worker for the run's blocks;
  // the caller then queues it, and a start that fails after that abandons the flow, which takes
  // the held buffer back (as holding no points). Failing itself, it gives the buffer back.
  HRESULT BeginFlow(BUFFER* buffer, std::int32_t scans);
  void AbandonFlow();
  static LONG EventFor(int frameworkCode);

  // The properties both objects configure from.
  LongProperty clockSource_;
  ArrayProperty bufferingConfig_;
  LongProperty triggerType_;
  LongProperty triggerCondition_;
  DoubleProperty timeOut_;
  LongProperty stopTriggerType_;
  LongProperty stopTriggerCondition_;

  std::unique_ptr<OxaDaq::COxaSession> session_;
  LONG channelCount_ = 0;
  LONG scansPerBuffer_ = 0;
  LONG bufferCount_ = 0;

 private:
  class Flow;
  using FlowPtr = std::unique_ptr<Flow, void (*)(Flow*)>;
  static void LetGo(Flow* flow);

  // Hands the framework's events to the run's worker, if a run has one.
  class Listener : public OxaDaq::IOxaEventListener {
   public:
    explicit Listener(AnalogDevice& device) : device_(device) {}
    void OnEvent(int event, void* data) override;

   private:
    AnalogDevice& device_;
  };

  // What a run leaves to end: the session and its transfer.
  struct RunEnd {
    std::unique_ptr<OxaDaq::COxaSession> session;
    std::shared_ptr<void> transfer;
    int failure = OxaDaq::OXADAQ_SUCCESS;  // the first of the session's stop and clean-up
    // Cleans the stopped session up and deletes it after its transfer.
    void CleanUp();
  };
  // The session and what goes with it, for whoever ends the run: only once no listener can use
  // the transfer (the session has stopped).
  RunEnd TakeRun();
  // Ends the run now (the run `run` only, when given).
  HRESULT StopRun(const std::uint64_t* run);
  // Until no Stop of another thread is ending a run.
  void WaitWhileEnding();

  // Stops the run `run` on a stop thread, unless another run has begun by then.
  void StopRunLater(std::uint64_t run);

  const CLSID clsid_;
  // The thread of a Stop that is ending a run, with the device lock let go; none otherwise.
  std::mutex endMutex_;
  std::condition_variable ended_;
  std::thread::id endingOn_;
  std::atomic<std::uint64_t> changes_{1};
  std::uint64_t configuredAt_ = 0;
  bool singlePoint_ = false;
  std::atomic<bool> triggerPending_{false};

  // Under the device lock: the runs begun, so that a late stop thread cannot end a newer one.
  std::uint64_t run_ = 0;
  // The run's worker; changed under the device lock and this mutex, read by the listener under it.
  std::mutex flowMutex_;
  FlowPtr flow_{nullptr, &LetGo};
  std::unique_ptr<Listener> listener_ = std::make_unique<Listener>(*this);
};

}  // namespace oxadaqm
