#include "CoImwOutput.h"

#include <algorithm>
#include <cmath>

#include "TCorvaneException.h"

namespace corvane {
namespace {

using apps::TCorvaneException;

constexpr double kMultifunctionMaxRate = 100'000;
constexpr DWORD kMidScale12 = 0x800;

// The engine's values of a single-value write: an array of doubles or one number.
bool ReadVolts(const VARIANT& values, std::vector<double>& out) {
  if (values.vt == (VT_ARRAY | VT_R8)) {
    if (!values.parray) return false;
    com::SafeArrayData<double> d(values.parray);
    if (!d.data()) return false;
    out.assign(d.data(), d.data() + com::ElementCount(values.parray));
    return true;
  }
  com::Variant number;
  if (values.vt & VT_ARRAY || FAILED(VariantChangeType(&number, &values, 0, VT_R8))) return false;
  out.assign(1, number.dblVal);
  return true;
}

}  // namespace

CoImwOutput::~CoImwOutput() {
  if (worker_.Occupied()) (void)Stop();
  if (configured_) {
    configured_ = false;
    ReleaseSubsystem(AnalogOut);
    Entry().analogOut = 0;
  }
}

bool CoImwOutput::Open(IUnknown* engine, LONG adapter) {
  if (!OpenDeviceBase(engine, adapter)) return false;
  config_.engine = daqEngine_.Get();
  config_.boardClass = Entry().info.board_class;
  try {
    const CvSubsystemInfo& ao = Info();
    const auto check = [&](HRESULT hr) {
      if (FAILED(hr)) Fail("analogoutput object init error", error_);
    };
    const double maxRate = Multifunction() ? kMultifunctionMaxRate : ao.rate;
    std::vector<double> ranges;
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(ao.range_count, CvMaxRanges); ++i) {
      ranges.push_back(ao.range_min[i]);
      ranges.push_back(ao.range_max[i]);
    }
    IPropContainer* hw = hwInfo_.Get();
    check(PutHardwareInfo("MinSampleRate", com::Variant::R8(1), hw));
    check(PutHardwareInfo("MaxSampleRate", com::Variant::R8(maxRate), hw));
    check(PutHardwareInfo("TotalChannels", com::Variant::R8(ao.channels), hw));
    check(PutHardwareInfo("Bits", com::Variant::R8(ao.bits), hw));
    check(PutHardwareInfo("ChannelIDs", NumberList(Sequence<SHORT>(ao.channels), VT_I2), hw));
    check(PutHardwareInfo("OutputRanges", DoubleList(ranges), hw));

    IPropContainer* dev = device_.Get();
    config_.sampleRate = 1000;
    config_.clockSource = kClockInternal;
    check(SetPropertyRange("SampleRate", 1, maxRate, dev, kSampleRate));
    check(PutPropertyValue("SampleRate", com::Variant::R8(config_.sampleRate), dev));
    check(SetEnumValues("ClockSource", kClockSource, dev, {"software", "internal", "external"}));
    check(PutPropertyValue("ClockSource", com::Variant::I4(config_.clockSource), dev));
    check(BindProperty("TriggerType", kTriggerType, dev));
    check(CreateRangedProperty("AutoRegen", 0, 0, 1, dev, kAutoRegen, 0));
    check(CreateRangedProperty("ExtEdge", 0, 0, 1, dev, kExtEdge, 0));
  } catch (const std::exception& e) {
    ShowException(e);
    return false;
  }
  return true;
}

LONG* CoImwOutput::FieldOf(LONG user) {
  switch (user) {
    case kSampleRate: return &config_.sampleRate;
    case kTriggerType: return &config_.triggerType;
    case kClockSource: return &config_.clockSource;
    case kExtEdge: return &config_.extEdge;
    case kAutoRegen: return &config_.autoRegen;
    default: return nullptr;
  }
}

HRESULT CoImwOutput::AllocBufferData(BUFFER* buffer) { return AllocateBuffer(buffer); }
HRESULT CoImwOutput::FreeBufferData(BUFFER* buffer) { return FreeBuffer(buffer); }
HRESULT CoImwOutput::SetChannelProperty(LONG, NESTABLEPROP*, VARIANT*) { return S_OK; }

HRESULT CoImwOutput::SetProperty(LONG user, VARIANT* value) {
  if (!value) return E_POINTER;
  LONG* field = FieldOf(user);
  if (!field) return S_OK;  // a property this object does not mirror
  if (!RoundedLong(*value, *field)) return E_FAIL;
  return S_OK;
}

// The list holds at most 32 channels, each one the board has. A negative channel names no
// output: its samples would be played nowhere it meant (on an output board its number would fill
// the word's channel field, and the tag bits above it, with ones). A delete closes the gap, so
// the channels after it keep driving their own outputs.
HRESULT CoImwOutput::ChildChange(ULONG change, NESTABLEPROP* channel) {
  if (!open_) return E_UNEXPECTED;
  if (IgnoredChange(change)) return S_OK;
  if (!channel) return E_POINTER;
  const auto boardChannels = static_cast<LONG>(std::min<std::uint32_t>(Info().channels, 0x7FFFFFFF));
  switch (change & kChildChangeMask) {
    case ADD_CHILD: {
      const LONG room = std::min<LONG>(boardChannels, static_cast<LONG>(kMaxOutputChannels));
      if (config_.channelCount >= room || channel->HwChan < 0 || channel->HwChan >= boardChannels) {
        const char* why = channel->HwChan < 0 ? "Incorrect channel number: a negative channel names no output"
                                              : "Incorrect channel number";
        (void)daqEngine_->ReportWarning(com::Bstr(why).Get());
        return E_INVALIDARG;
      }
      BSTR name = com::AllocBstr("Channel " + std::to_string(channel->Index));
      if (!name) return E_OUTOFMEMORY;
      SysFreeString(channel->Name);
      channel->Name = name;
      config_.channels[static_cast<std::size_t>(config_.channelCount++)] = channel->HwChan;
      return S_OK;
    }
    case DELETE_CHILD: {
      const LONG at = channel->Index - 1;
      if (at < 0 || at >= config_.channelCount) return E_INVALIDARG;
      std::copy(config_.channels.begin() + at + 1, config_.channels.begin() + config_.channelCount,
                config_.channels.begin() + at);
      --config_.channelCount;
      return S_OK;
    }
    default:
      return S_OK;
  }
}

bool CoImwOutput::ConfigureAnalogOutput(int mode) {
  const HANDLE h = config_.adapter;
  try {
    // Taken once per object: a buffered start after single values keeps it.
    if (!configured_) {
      if (!CvAdapterAcquireSubsystem(h, &error_, AnalogOut, 1)) Fail("CvAdapterAcquireSubsystem", error_);
      configured_ = true;
      Entry().analogOut = 1;
    }
    if (!_CvAOutReset(h, &error_)) Fail("_CvAOutReset", error_);
    if (mode == 0) {
      if (!_CvAOutSetCfg(h, &error_, OutputConfigurationWord(config_), 0)) Fail("_CvAOutSetCfg", error_);
      if (!_CvAOutSetCvClk(h, &error_, OutputClockDivisor(config_.sampleRate))) Fail("_CvAOutSetCvClk", error_);
    } else {
      if (!_CvAOutEnableConv(h, &error_, 1)) Fail("_CvAOutEnableConv", error_);
      if (!_CvAOutSwStartTrig(h, &error_)) Fail("_CvAOutSwStartTrig", error_);
      singleCodes_.fill(kMidScale12);  // the reset put both outputs at mid-scale
    }
    return true;
  } catch (const std::exception& e) {
    ShowException(e);
    return false;
  }
}

// Every listed channel gets its code: both outputs of a multifunction board share one word, an
// analog-output board's word names its channel.
void CoImwOutput::WriteSingleCodes(const std::vector<DWORD>& codes) {
  std::vector<DWORD> words;
  if (Multifunction()) {
    for (std::size_t i = 0; i < codes.size(); ++i) singleCodes_[config_.channels[i] == 1 ? 1 : 0] = codes[i] & 0xFFF;
    words.push_back(singleCodes_[0] | singleCodes_[1] << 12);
  } else {
    for (std::size_t i = 0; i < codes.size(); ++i)
      words.push_back(static_cast<DWORD>(config_.channels[i]) << 16 | (codes[i] & 0xFFFF));
  }
  for (DWORD word : words)
    if (!_CvAOutPutValue(config_.adapter, &error_, word)) Fail("_CvAOutPutValue Error = ", error_);
}

HRESULT CoImwOutput::PutSingleValues(VARIANT* values) {
  if (!open_) return E_UNEXPECTED;
  if (!values) return E_POINTER;
  if (worker_.Occupied()) return E_ABORT;  // the board is busy with a buffered run
  std::vector<double> volts;
  if (!ReadVolts(*values, volts)) return E_INVALIDARG;
  volts.resize(std::min(volts.size(), static_cast<std::size_t>(std::max<LONG>(config_.channelCount, 0))));
  if (volts.empty()) return E_INVALIDARG;
  config_.adapter = AdapterHandle();
  try {
    if (config_.singleValueState != 1 && !ConfigureAnalogOutput(1)) return E_ABORT;
    config_.singleValueState = 1;
    std::vector<DWORD> codes(volts.size());
    if (!CvAOutVoltsToRaw(config_.adapter, 0, volts.data(), codes.data(), static_cast<DWORD>(codes.size())))
      Fail("CvAOutVoltsToRaw", 0);
    WriteSingleCodes(codes);
    return S_OK;
  } catch (const std::exception& e) {
    ShowException(e);
    return E_ABORT;
  }
}

HRESULT CoImwOutput::Start() {
  if (!open_) return E_UNEXPECTED;
  if (worker_.Occupied()) return E_ABORT;
  if (config_.channelCount <= 0) return E_INVALIDARG;  // nothing to pack the engine's data for
  LONG scans = 0, buffers = 0;
  try {
    if (HRESULT hr = daqEngine_->GetBufferingConfig(&scans, &buffers); FAILED(hr))
      throw TCorvaneException("DaqEngine.GetBufferingConfig Error = ", hr);
  } catch (const std::exception& e) {
    ShowException(e);
    return E_ABORT;
  }
  config_.adapter = AdapterHandle();
  config_.fifoSize = Info().fifo_size;
  config_.bufferSize = scans;
  config_.bufferCount = buffers;
  if (!ConfigureAnalogOutput(0)) return E_ABORT;
  // The worker's end resets the output: single values must prepare it again afterwards.
  config_.singleValueState = 0;
  lastRunWords_ = 0;
  worker_.Put(BoardWorker::Make<AnalogOutputWorker>(config_));
  return S_OK;
}

HRESULT CoImwOutput::Stop() {
  if (!open_) return E_UNEXPECTED;
  // Taken out first: a host that stops or lets go of the device again from inside the hand-back
  // below finds no worker.
  BoardWorker::Ptr<AnalogOutputWorker> worker = worker_.Take();
  if (!worker) return S_OK;
  // From inside a callback, a worker inside the engine's callback (this thread's own, or one the
  // host holds until this returns) is not waited for: it ends once that callback has returned.
  BUFFER* held = worker->StopForOwner() ? worker->HeldBuffer() : nullptr;
  lastRunWords_ = worker->WordsWritten();
  worker.reset();
  // The worker's end gave the subsystem back.
  configured_ = false;
  Entry().analogOut = 0;
  if (held) {
    const com::ComPtr<IDaqEngine> engine = daqEngine_;
    const com::OutgoingCall outgoing;
    (void)engine->ReturnBuffer(held);
  }
  return S_OK;
}

HRESULT CoImwOutput::GetStatus(LONGLONG* samples, LONG* running) {
  if (!samples || !running) return E_POINTER;
  worker_.With([&](const AnalogOutputWorker* worker) {
    *samples = worker ? worker->WordsWritten() : lastRunWords_.load();
    *running = worker && !worker->Finished() ? 1 : 0;
  });
  return S_OK;
}

HRESULT CoImwOutput::Trigger() {
  return worker_.With([](AnalogOutputWorker* worker) { return !worker || worker->Resume(); }) ? S_OK : E_FAIL;
}

}  // namespace corvane
