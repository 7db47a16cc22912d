/*
 * Runs a measurement for the host: it turns the host's structure and the setup choices into worker
 * objects for analog, digital and counter channels. InitDevice attaches the structure and creates
 * the forms that later calls require; TestStruct checks the request and sizes the input ring;
 * StartMeas opens the adapter, builds the workers and starts them; StopMeas undoes that. Analog
 * input samples arrive through a callback into the input ring, which the host polls, while timed
 * outputs take their data from rings the host fills. Board failures inside start and stop reach
 * the host as one driver error.
 */
#include "TCorvaneWrapper.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "SettingCodes.h"
#include "SetupWindows.h"
#include "BoardCheck.h"
#include "corvane/corvane32.h"
#include "vcl/Notifier.h"

namespace dlcorvane {

namespace drv = dlab::drv;

namespace {

constexpr std::uint32_t kInitialRingSize = 262144;
constexpr double kInitialSampleRate = 10000.0;
constexpr std::uint32_t kMinInputBlocks = 16;

// TestStruct accepts a measurement when at least one of these words is non-zero or an analog input
// is enabled.
constexpr std::size_t kEnableWords[] = {drv::kEnable24378, drv::kEnable24382, drv::kAoChannelSet, drv::kDoTimed,
                                        drv::kEnable24394, drv::kDiEnable,    drv::kCountersExternal,
                                        drv::kAoSingle,    drv::kDoSingle,    drv::kCountersHostMode};

// Clearing first removes the rest of a longer earlier text, and copying one byte less than the
// size keeps a terminating zero.
void SetText(MeasInfo& info, const char* text) {
  std::memset(info.text, 0, sizeof info.text);
  std::strncpy(info.text, text, sizeof info.text - 1);
}

std::uint32_t EnabledAiChannels(const drv::DriverStructView& view) {
  std::uint32_t n = 0;
  for (std::size_t c = 0; c < drv::kAiChannels; ++c) n += view.AiEnabled(c) ? 1 : 0;
  return n;
}

// The sample rate as the threads need it: a positive, finite number.
double SampleRate(const drv::DriverStructView& view) {
  // 0.0 marks a refused rate, which TestStruct and MakeThreads turn into EDrvErrChangeFreq. The
  // upper bound lies below 2^32, so an accepted rate still fits 32 unsigned bits after rounding.
  const double rate = view.Get<double>(drv::kSampleRate);
  return std::isfinite(rate) && rate >= 1.0 && rate <= 4.0e9 ? rate : 0.0;
}

}  // namespace

TCorvaneWrapper::TCorvaneWrapper() = default;

// The workers were built with adapter_, so they go before the handle is closed.
TCorvaneWrapper::~TCorvaneWrapper() {
  FreeThreads();
  if (adapter_ != nullptr) {
    DWORD error = 0;
    (void)_CvAdapterClose(adapter_, &error);
  }
}

// Called before the forms are dereferenced; they are null before InitDevice and after KillDevice.
void TCorvaneWrapper::RequireForms() const {
  if (hardwareSetup_ == nullptr || timerSetup_ == nullptr) throw EDrvErrDeviceNotInit();
}

// Refused during a measurement, since it replaces the forms and reallocates the input ring. A
// TCorvaneException raised while THardwareSetup is built is caught there and does not by itself
// make this call fail.
std::int32_t TCorvaneWrapper::InitDevice(void* structure) {
  if (structure == nullptr) throw EDrvErrCardNotFound();
  if (Running()) throw EDrvErrMeasRun();
  try {
    timerSetup_ = std::make_unique<TTimerSetup>();
    hardwareSetup_.reset();  // the old form closes its board driver first
    hardwareSetup_ = std::make_unique<THardwareSetup>();
    structure_ = structure;
    drv::DriverStructView view = View();
    // This puts the tag into the block; without it, Load and the counter flag readers would ignore
    // the stored settings.
    hardwareSetup_->Store(view);
    Describe(true);
    view.Put<double>(drv::kSampleRate, kInitialSampleRate);
    view.Put<std::uint32_t>(drv::kInputRingSize, kInitialRingSize);
    running_.store(false, std::memory_order_release);
    InputRing().Reallocate(kInitialRingSize);
  } catch (const std::exception&) {
    throw EDrvErrCardNotFound();
  }
  return 1;
}

// A running measurement is stopped before the forms go. Afterwards RequireForms throws until
// InitDevice has run again.
std::int32_t TCorvaneWrapper::KillDevice() {
  try {
    if (Running()) StopMeas();
    hardwareSetup_.reset();
    timerSetup_.reset();
  } catch (const std::exception&) {
    throw EDrvErrCardNotFound();
  }
  return 1;
}

std::int32_t TCorvaneWrapper::TestStruct() {
  drv::DriverStructView view = RequireStructure();
  RequireForms();
  // The host may have changed the block since the last call, so the form is refreshed from it
  // before the board is described.
  hardwareSetup_->Load(view);
  Describe(false);
  if (Running()) throw EDrvErrMeasRun();
  bool any = EnabledAiChannels(view) != 0;
  for (std::size_t word : kEnableWords) any = any || view.Get<std::uint32_t>(word) != 0;
  if (!any) throw EDrvErrNoChannel();
  if (SampleRate(view) == 0.0) throw EDrvErrChangeFreq();
  const std::uint32_t block = view.Get<std::uint32_t>(drv::kInputBlock);
  if (block == 0) throw EDrvErrBufSizeToBig();
  // 64 bits, because 16 times a large block can exceed 32. A ring of 262144 with blocks of 1000 is
  // cut to 262000; with blocks of 20000 only 13 would fit, so it grows to 320000.
  std::uint64_t size = view.Get<std::uint32_t>(drv::kInputRingSize);
  if (size / block < kMinInputBlocks) size = std::uint64_t{kMinInputBlocks} * block;
  // Whole blocks only: the host reads a block at the read position, which must end in the ring.
  size = size / block * block;
  // Tested before the cast below, which would otherwise cut off the high bits.
  if (size > TWrapperRing::kMaxSize) throw EDrvErrNotEnoughMem();
  TWrapper::SetInputBufferSize(static_cast<std::uint32_t>(size));
  // Turns a fill into percent for GetMeasInfoEx: with a ring of 262000, a fill of 131000 gives 50.
  percentFactor_ = 100.0 / static_cast<double>(size);
  return 1;
}

// Only builds and configures the workers; ResumeThreads starts them. It needs adapter_ open and
// the run block sizes already taken, as StartMeas does. A worker that the structure does not ask
// for stays null, and the other methods test for that.
void TCorvaneWrapper::MakeThreads(drv::DriverStructView view) {
  const double sampleRate = SampleRate(view);
  if (sampleRate == 0.0) throw EDrvErrChangeFreq();
  const HardwareChoices& choices = hardwareSetup_->choices;
  const std::uint32_t hostModeCounters = view.Get<std::uint32_t>(drv::kCountersHostMode);
  const std::uint32_t externalCounters = view.Get<std::uint32_t>(drv::kCountersExternal);
  if (hostModeCounters != 0) {
    counter_ = std::make_unique<TCounter>(adapter_);
    for (std::size_t i = 0; i < 3; ++i) {
      // Bit i selects counter i: a mask of 5 sets up counters 0 and 2.
      if ((hostModeCounters >> i & 1u) == 0) continue;
      counter_->modeCodes[i] = codes::CounterMode(view.Get<std::uint16_t>(drv::kCounterModes + drv::kCounterModeEntry * i));
      counter_->clockCodes[i] = TTimerSetup::ExternalClock(view, i) ? codes::kCounterClockExternal[i]
                                                                    : codes::kCounterClockInternal[i];
      counter_->gateCodes[i] = TTimerSetup::ExternalGate(view, i) ? codes::kCounterGateExternal[i]
                                                                  : codes::kCounterGateSoftware[i];
    }
  }
  // These counters share the TCounter made above, if there is one. For a counter in both masks the
  // clock and gate codes set here win, while its mode code stays.
  if (externalCounters != 0) {
    if (!counter_) counter_ = std::make_unique<TCounter>(adapter_);
    for (std::size_t i = 0; i < 3; ++i) {
      if ((externalCounters >> i & 1u) == 0) continue;
      counter_->clockCodes[i] = codes::kCounterClockExternal[i];
      counter_->gateCodes[i] = codes::kCounterGateSoftware[i];
    }
  }
  const std::uint32_t doTimed = view.Get<std::uint32_t>(drv::kDoTimed);
  if (doTimed != 0 || view.Get<std::uint32_t>(drv::kDoSingle) != 0) {
    digitalOutput_ = std::make_unique<TDigitalOutput>(adapter_);
    if (doTimed != 0) {
      // A divisor of 0 counts as 1, which avoids a division by zero.
      const std::uint32_t divisor = std::max<std::uint32_t>(view.Get<std::uint32_t>(drv::kDoDivisor), 1);
      digitalOutput_->updateIntervalMs = sampleRate > 1000.0 ? 1000 : std::max<std::uint32_t>(Nearest(sampleRate / divisor), 1);
      digitalOutput_->source = &DigitalOutputRing();
      DigitalOutputRing().Reset();
    }
  }
  if (view.Get<std::uint32_t>(drv::kDiEnable) != 0) digitalInput_ = std::make_unique<TDigitalInput>(adapter_);

  const std::uint32_t enabledAi = EnabledAiChannels(view);
  // The host is given at least 1, even with no analog input enabled.
  view.Put<std::uint32_t>(drv::kEnabledAiCount, std::max<std::uint32_t>(enabledAi, 1));
  // Only the low 16 bits name channels; a value of 0x5 fills the channel list with 0 and 2.
  const std::uint32_t aoTimed = view.Get<std::uint32_t>(drv::kAoChannelSet) & 0xFFFF;
  if (aoTimed != 0 || view.Get<std::uint32_t>(drv::kAoSingle) != 0) {
    analogOutput_ = std::make_unique<TAnalogOutput>(adapter_);
    analogOutput_->boardClass = boardClass_;
    if (aoTimed != 0) {
      TAnalogOutput& ao = *analogOutput_;
      ao.singleValuesOnly = false;
      ao.bufferMode = aoBufferMode_;
      ao.blockSize = runAnalogOutputBlock_;
      for (std::uint32_t bit = 0; bit < 16; ++bit)
        if ((aoTimed >> bit & 1u) != 0) ao.channelList[ao.channelCount++] = bit;
      // The host's rate is shared among the enabled inputs: 10000 with four of them gives 2500 for
      // the output. The lower bound of 1 avoids dividing by zero when none is enabled.
      ao.rate = Nearest(sampleRate / std::max<std::uint32_t>(enabledAi, 1));
      ao.source = &AnalogOutputRing();
      AnalogOutputRing().FitBlocks(runAnalogOutputBlock_);
    }
  }
  if (enabledAi != 0) {
    InputRing().FitBlocks(runInputBlock_);
    analogInput_ = std::make_unique<TAnalogInput>(adapter_);
    TAnalogInput& ai = *analogInput_;
    for (std::size_t c = 0; c < drv::kAiChannels; ++c) {
      if (!view.AiEnabled(c)) continue;
      const std::uint32_t gain = view.Get<std::uint16_t>(drv::kGainCodes + drv::kGainCodeEntry * c);
      // Channel and gain code share one word: channel 3 with gain code 2 becomes 131.
      ai.channelList[ai.channelCount++] = static_cast<std::uint32_t>(c) + 64 * gain;
    }
    ai.mode = codes::Pick(codes::kMode, choices.mode);
    ai.type = codes::Pick(codes::kType, choices.type);
    ai.range = codes::Pick(codes::kRange, choices.range);
    // The two tables use separate bits, so the codes can be combined: the form's initial choices
    // give 0xC0 | 0x8 = 0xC8.
    ai.clockCodes = codes::Pick(codes::kChannelListStart, choices.channelListStart) |
                    codes::Pick(codes::kAcquisitionStart, choices.acquisitionStart);
    // Start and stop codes do not overlap either: a rising start with a falling stop gives 0x800 |
    // 0x6000 = 0x6800.
    ai.triggerCodes = codes::Pick(codes::kStartTrigger, choices.startTrigger) |
                      codes::Pick(codes::kStopTrigger, choices.stopTrigger);
    ai.rate = Nearest(sampleRate);
    // A lambda without captures converts to a plain function pointer, so the wrapper travels
    // separately in callbackObject. The wrapper must therefore outlive analogInput_, which
    // FreeThreads in the destructor ensures.
    ai.callback = [](void* object, const std::uint16_t* samples, std::uint32_t count) {
      static_cast<TCorvaneWrapper*>(object)->InputData(samples, count);
    };
    ai.callbackObject = this;
    ai.gapFree = choices.gapFree;
  }
}

// Analog input comes last, so the other workers have been started before samples begin to arrive.
void TCorvaneWrapper::ResumeThreads() {
  if (counter_) counter_->Start();
  if (digitalInput_) digitalInput_->Start();
  if (digitalOutput_) digitalOutput_->Start();
  if (analogOutput_) analogOutput_->Start();
  if (analogInput_) analogInput_->Start();
}

// Null workers are skipped, so this also cleans up after a MakeThreads that stopped halfway, and a
// second call does nothing. Analog input, the producer for the input ring, is told to stop first.
void TCorvaneWrapper::FreeThreads() {
  if (analogInput_) analogInput_->SignalStop();
  analogInput_.reset();
  analogOutput_.reset();
  digitalInput_.reset();
  digitalOutput_.reset();
  counter_.reset();
}

std::int32_t TCorvaneWrapper::StartMeas() {
  drv::DriverStructView view = RequireStructure();
  RequireForms();
  if (Running()) throw EDrvErrMeasRun();
  try {
    ignoreOverflow_.store(hardwareSetup_->choices.ignoreOverflow, std::memory_order_release);
    // Both block sizes are copied for the run, so the workers are configured from these and not
    // from later changes in the structure.
    runInputBlock_ = view.Get<std::uint32_t>(drv::kInputBlock);
    runAnalogOutputBlock_ = view.Get<std::uint32_t>(drv::kAoBlock);
    DWORD error = 0;
    const std::int32_t adapter = hardwareSetup_->Adapter();
    // An adapter of -1 means that no board is selected; cast to DWORD it would become a huge
    // adapter number.
    if (adapter < 0) throw TCorvaneException("_CvAdapterOpen", -1);
    if (!_CvAdapterOpen(static_cast<DWORD>(adapter), &error, &adapter_)) Fail("_CvAdapterOpen", error);
    MakeThreads(view);
    view.Put<float>(drv::kStartValue, 0.0f);
    SetText(measInfo_, "Running");
    // Set before the threads start, so the first samples already fall inside a running
    // measurement.
    running_.store(true, std::memory_order_release);
    ResumeThreads();
  } catch (const std::exception&) {
    // Nothing of a failed start stays behind: threads, reservations and the adapter go.
    FreeThreads();
    running_.store(false, std::memory_order_release);
    SetText(measInfo_, "");
    if (adapter_ != nullptr) {
      DWORD error = 0;
      (void)_CvAdapterClose(adapter_, &error);
      // Cleared so that the destructor does not close the same handle again.
      adapter_ = nullptr;
    }
    runInputBlock_ = runAnalogOutputBlock_ = 0;
    throw EDrvErrHardConflict();
  }
  return 1;
}

// Stopping when nothing runs counts as success.
std::int32_t TCorvaneWrapper::StopMeas() {
  if (!Running()) return 1;
  try {
    FreeThreads();
    DWORD error = 0;
    HANDLE adapter = adapter_;
    // The member is cleared before the close, so the destructor will not close the handle a second
    // time if this close fails.
    adapter_ = nullptr;
    if (adapter != nullptr && !_CvAdapterClose(adapter, &error)) Fail("_CvAdapterClose", error);
  } catch (const std::exception&) {
    throw EDrvErrHardConflict();
  }
  running_.store(false, std::memory_order_release);
  runInputBlock_ = runAnalogOutputBlock_ = 0;
  SetText(measInfo_, "");
  return 1;
}

// Reached through the callback set in MakeThreads; dataMask_ and dataXor_ are handed over with the
// samples and applied on the way into the ring.
void TCorvaneWrapper::InputData(const std::uint16_t* samples, std::uint32_t count) {
  InputRing().WriteMasked(samples, count, dataMask_, dataXor_);
}

std::int32_t TCorvaneWrapper::GetInputBufStatus() {
  TWrapperRing& ring = InputRing();
  // With overflow ignored, the unread samples are dropped before the fill is measured, so the
  // answer below describes the ring after the drop.
  if (ring.Overflow() && ignoreOverflow_.load(std::memory_order_acquire)) ring.DropUnread();
  const std::int64_t fill = ring.Fill();
  ring.SetCount(fill);
  // 1 means that at least one whole block can be read; a negative fill answers 0.
  return fill >= 0 && fill >= InputBlock() ? 1 : 0;
}

std::int32_t TCorvaneWrapper::GetAnalogOutputStatus() {
  TWrapperRing& ring = AnalogOutputRing();
  // For output the count is the free room, not the fill: the answer 1 tells the host that a whole
  // block can be written.
  ring.SetCount(ring.Room());
  if (ring.Overflow() && ignoreOverflow_.load(std::memory_order_acquire)) ring.DropUnwritten();
  const std::int64_t count = ring.Count();
  return count >= 0 && count >= AnalogOutputBlock() ? 1 : 0;
}

std::int32_t TCorvaneWrapper::AdvanceAnalogOutputBuf() {
  if (analogOutput_) analogOutput_->SignalData();
  AnalogOutputRing().SetCount(AnalogOutputRing().Room());
  return 1;
}

std::uint16_t* TCorvaneWrapper::GetAnalogOutputBuf() {
  TWrapperRing& ring = AnalogOutputRing();
  // Points into the ring itself, so the host writes its samples in place; without a ring the
  // answer is null.
  return ring.Exists() ? ring.Samples() + ring.WritePosition() : nullptr;
}

std::uint16_t* TCorvaneWrapper::GetDigitalOutputBuf() { return DigitalOutputRing().Samples(); }

std::int32_t TCorvaneWrapper::AdvanceDigitalOutputBuf() {
  TWrapperRing& ring = DigitalOutputRing();
  const std::uint32_t block = RequireStructure().Get<std::uint32_t>(drv::kDoBlock);
  if (block > ring.Size()) throw EDrvErrBufSizeToBig();
  // Digital data starts at the beginning of the ring each time. A block of 100 sets the two
  // positions 100 apart, and GetDigitalOutputStatus answers 1 when they are equal again.
  ring.SetPositions(block, 0);
  return 1;
}

std::int32_t TCorvaneWrapper::GetDigitalOutputStatus() {
  const TWrapperRing& ring = DigitalOutputRing();
  return ring.ReadPosition() == ring.WritePosition() ? 1 : 0;
}

MeasInfo* TCorvaneWrapper::GetMeasInfoEx() {
  // The first matching state wins: a terminated analog worker hides an overflow, and an overflow
  // hides the plain running state. Only the first case changes the text, so otherwise the one from
  // StartMeas or StopMeas stays.
  const bool ended = (analogInput_ && analogInput_->MarkedTerminated()) ||
                     (analogOutput_ && analogOutput_->MarkedTerminated());
  if (ended) {
    measInfo_.state = 0x100000;
    SetText(measInfo_, "Stopped");
  } else if (analogInput_ && InputRing().Overflow() && !ignoreOverflow_.load(std::memory_order_acquire)) {
    measInfo_.state = 0x20000;
  } else if (analogInput_ || analogOutput_ || digitalInput_ || digitalOutput_ || counter_) {
    measInfo_.state = 0x10000;
  } else {
    measInfo_.state = 0;
  }
  measInfo_.word = 10;
  if (analogInput_) {
    // A negative fill is reported as 0 percent. Without analog input the last inputFill is left as
    // it was.
    const std::int64_t fill = std::max<std::int64_t>(InputRing().Fill(), 0);
    measInfo_.inputFill = Nearest(static_cast<double>(fill) * percentFactor_);
  }
  return &measInfo_;
}

// Without a counter worker the reading is 0, which the host cannot tell from a real count of 0.
std::int32_t TCorvaneWrapper::ReadCounterInput(std::int32_t counter) {
  return counter_ ? static_cast<std::int32_t>(counter_->Read(static_cast<std::uint32_t>(counter))) : 0;
}

std::int32_t TCorvaneWrapper::WriteCounterOutput(std::int32_t counter, std::int32_t value) {
  if (counter_) counter_->Write(static_cast<std::uint32_t>(counter), static_cast<std::uint32_t>(value));
  return 1;
}

std::int32_t TCorvaneWrapper::ReadDigitalInput(std::int32_t) {
  return digitalInput_ ? static_cast<std::int32_t>(digitalInput_->Read()) : 0;
}

std::int32_t TCorvaneWrapper::WriteDigitalOutput(std::int32_t, std::int32_t value) {
  if (digitalOutput_) {
    digitalOutput_->Write(static_cast<std::uint32_t>(value));
    // Blocks the calling thread for at least a millisecond, so a host writing in a loop pays that
    // for each value.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 1;
}

std::int32_t TCorvaneWrapper::WriteAnalogOutput(std::int32_t channel, std::int32_t value) {
  // Without an analog output worker the value is dropped, yet the call still answers 1.
  if (analogOutput_) {
    analogOutput_->WriteSingle(static_cast<std::uint32_t>(channel), static_cast<std::uint32_t>(value));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 1;
}

// The form is loaded from the host's block first and written back only after OK. Exceptions end
// here, so the host gets no error when the structure or the forms are absent.
void TCorvaneWrapper::ShowHardwareDialog() {
  try {
    drv::DriverStructView view = RequireStructure();
    RequireForms();
    hardwareSetup_->Load(view);
    if (ShowHardwareSetupWindow(*hardwareSetup_) == 1) {
      hardwareSetup_->Store(view);
      Describe(false);
    }
  } catch (...) {
  }
}

// Kind 1 opens the hardware dialog and kind 4 the counter dialog; other kinds do nothing. The
// answer is 1 in each case, also after Cancel.
std::int32_t TCorvaneWrapper::ShowDialog(std::int32_t kind, std::int32_t counter) {
  if (kind == 1) {
    ShowHardwareDialog();
  } else if (kind == 4) {
    try {
      drv::DriverStructView view = RequireStructure();
      RequireForms();
      // The counter must be set before Load and Store, because both find their fields by it.
      timerSetup_->SetCounter(counter);
      timerSetup_->Load(view);
      if (ShowCounterSetupWindow(*timerSetup_) == 1) timerSetup_->Store(view);
    } catch (...) {
    }
  }
  return 1;
}

void TCorvaneWrapper::Slot33() { ShowHardwareDialog(); }

std::int32_t TCorvaneWrapper::ShowError() {
  const std::int32_t code = RequireStructure().Get<std::int32_t>(drv::kErrorCode);
  // A negative code has no string number, so the box appears with empty text.
  const std::string_view text = code >= 0 ? DriverString(static_cast<std::uint32_t>(code)) : std::string_view();
  (void)ShowHostMessage(vcl::Message{vcl::MessageKind::Error, "   Error   ", std::string(text), vcl::Buttons::OkCancel});
  return 1;
}

}  // namespace dlcorvane
