/*
 * Ties a client's session to one subsystem of one device through its driver and carries it from
 * channel creation to clean-up. The first channel created finds the driver and device and reserves
 * the subsystem; later ones must name the same three and share that reservation. The timing
 * methods store their settings in the session record, then hand the record to the driver session's
 * Configure. Copies of the driver session pointer sit in the data stream, timing and triggers, so
 * Create sets them and ReleaseBinding clears them together.
 */
#include <oxadaq/OxaSession.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <list>
#include <thread>
#include <utility>

#include <oxadaq/OxaDriverRegistry.h>
#include <oxadaq/OxaTemperature.h>

#include "OxaCheck.h"
#include "ResourceParser.h"

namespace OxaDaq {

namespace {

// 1000 ms plus the length of the run. Formed in double and saturated, so that no rate (zero,
// negative, not a number) or length can make the conversion to int undefined.
int32_t BufferedTimeout(int32_t samplesPerChannel, double scanRate) {
  // 500 samples at 1000 scans per second give a run of 500 ms and a timeout of 1500 ms.
  const double run = std::trunc(1000.0 * (static_cast<double>(samplesPerChannel) / scanRate));
  const double total = 1000.0 + run;
  // Zero samples at rate zero give NaN and a positive count at rate zero gives infinity; both end
  // here as the longest timeout.
  if (std::isnan(total) || total >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  // A negative rate can bring the total below zero: 1000 samples at -500 give 1000 - 2000,
  // returned as 0.
  return total <= 0.0 ? 0 : static_cast<int32_t>(total);
}

// Goes through Celsius because the voltage conversion takes no scale. A failure in either step
// throws, so no half-converted value gets out.
double RangeVolts(_tOxaThermocoupleType type, _tOxaTemperatureScale scale, double temperature) {
  double celsius = 0.0;
  ThrowOnFailure(OxaDaqConvertTempScale(scale, temperature, OxaTemperatureScaleCelsius, &celsius));
  double volts = 0.0;
  ThrowOnFailure(OxaDaqTempToVolts(type, celsius, &volts));
  return volts;
}

// A plug-in must not throw into the core; when one does anyway during clean-up, the session still
// forgets its binding.
template <typename Call>
int Guarded(Call call) noexcept {
  try {
    return call();
  } catch (...) {
    // Turning the exception into a code matters because ReleaseBinding is noexcept: one that
    // escaped would end the process.
    return OXADAQ_ERR_UNKNOWN;
  }
}

}  // namespace

COxaSession::COxaSession() : m_impl(std::make_unique<COxaSessionImpl>()) {}

COxaSession::~COxaSession() {
  // ReleaseBinding uses the driver session without testing it, hence the check. A destructor has
  // nobody to report to, so the result is dropped.
  if (m_impl->driverSession != nullptr) (void)ReleaseBinding();
}

COxaSessionImpl* COxaSession::GetImpl() { return m_impl.get(); }

// Each step keeps what it found, also when a later one fails; the next call goes on from there.
void COxaSession::Bind(const std::string& resource, int32_t kind, std::vector<int32_t>& numbers) {
  COxaSessionImpl& session = *m_impl;
  CResourceParser parser;
  if (!parser.ParseChannelResource(resource)) Fail(OXADAQ_ERR_BAD_RESOURCE);
  const int32_t parsedKind = parser.GetSubsystem();
  if (parsedKind != kind) Fail(OXADAQ_ERR_BAD_RESOURCE);
  // Until a subsystem is reserved the kind may still change, for instance after a first call that
  // failed to find its device. Once reserved, it is fixed.
  if (session.driverSession != nullptr && parsedKind != session.kind) Fail(OXADAQ_ERR_BAD_RESOURCE);
  session.kind = parsedKind;

  IOxaDaqDriver* driver = FindDriver(parser.GetDriverName());
  // The first success decides the driver; afterwards a resource naming another driver, or one that
  // is not registered, is a bad resource rather than a missing driver.
  if (session.driver == nullptr) {
    if (driver == nullptr) Fail(OXADAQ_ERR_DRIVER_NOT_FOUND);
    session.driver = driver;
  } else if (driver != session.driver) {
    Fail(OXADAQ_ERR_BAD_RESOURCE);
  }

  COxaDevice* device = session.driver->GetDevice(parser.GetHostAddress(), parser.GetDeviceNumber());
  // Same rule as for the driver. Devices are compared by pointer, so this relies on GetDevice
  // returning the same object for the same address and number.
  if (session.device == nullptr) {
    if (device == nullptr) Fail(OXADAQ_ERR_DEVICE_NOT_FOUND);
    session.device = device;
  } else if (device != session.device) {
    Fail(OXADAQ_ERR_BAD_RESOURCE);
  }

  // Reserved once per binding; later channels reuse it. A driver that reports success but hands
  // back no session is treated as a failure.
  if (session.driverSession == nullptr) {
    IOxaDaqDriverSession* reserved = nullptr;
    ThrowOnFailure(session.driver->AcquireSubsystem(&session, &reserved));
    if (reserved == nullptr) Fail(OXADAQ_ERR_DRIVER_NOT_FOUND);
    session.driverSession = reserved;
    // Kept apart from the record so that ReleaseBinding can give back the right device later.
    m_boundDevice = session.device;
  }

  std::list<int> parsed;
  parser.GetChannelList(parsed);
  const int32_t count = session.device->GetNumberOfChannels(session.kind);
  // With 8 channels the numbers 0 to 7 pass. A bad number is found only after the reservation,
  // which stays held for the next attempt or clean-up.
  for (const int number : parsed)
    if (number < 0 || number >= count) Fail(OXADAQ_ERR_CHANNEL_NOT_FOUND);
  // Written only once every number has passed, so the caller never sees a partly checked list.
  numbers.assign(parsed.begin(), parsed.end());
}

template <typename Channel, typename Fill>
Channel* COxaSession::Create(const std::string& resource, int32_t kind, Fill fill) {
  std::vector<int32_t> numbers;
  Bind(resource, kind, numbers);
  COxaSessionImpl& session = *m_impl;
  session.dataStream.GetImpl()->driverSession = session.driverSession;
  session.timing.SetDriverSession(session.driverSession);
  session.startTrigger.SetDriverSession(session.driverSession);
  session.stopTrigger.SetDriverSession(session.driverSession);

  // All or nothing: the channels are made before any of them joins the session.
  std::vector<std::unique_ptr<Channel>> made;
  made.reserve(numbers.size());
  for (const int32_t number : numbers) {
    auto channel = std::make_unique<Channel>();
    channel->SetResourceName(resource);
    channel->SetIndex(number);
    fill(*channel);
    made.push_back(std::move(channel));
  }
  // Room is made in both lists before either changes, so the loop below does not allocate and
  // cannot stop with a channel in one list but not the other.
  session.channels.reserve(session.channels.size() + made.size());
  m_ownedChannels.reserve(m_ownedChannels.size() + made.size());
  for (std::unique_ptr<Channel>& channel : made) {
    // The raw pointer is taken before the move, which empties the unique_ptr. The record only
    // borrows the channel; m_ownedChannels owns it.
    session.channels.push_back(channel.get());
    m_ownedChannels.push_back(std::move(channel));
  }
  // Counts all the session's channels, not just the new ones: two from one call and three from the
  // next make a scan of five.
  session.dataStream.SetScanSize(static_cast<int32_t>(session.channels.size()));
  // Returns the session's first channel, which on a later call is one made earlier. The cast gives
  // null when that channel is not of the requested type.
  return session.channels.empty() ? nullptr : dynamic_cast<Channel*>(session.channels.front());
}

COxaAIChannel* COxaSession::CreateAIChannel(std::string resource, double minimum, double maximum,
                                            _tOxaAIChannelInputMode inputMode) {
  // The settings go to every channel the resource names, before any of them joins the session.
  return Create<COxaAIChannel>(resource, OxaSubsystemKindAI, [&](COxaAIChannel& channel) {
    channel.SetMinimum(minimum);
    channel.SetMaximum(maximum);
    channel.SetInputMode(inputMode);
  });
}

COxaAOChannel* COxaSession::CreateAOChannel(std::string resource) {
  return Create<COxaAOChannel>(resource, OxaSubsystemKindAO, [](COxaAOChannel&) {});
}

COxaDIChannel* COxaSession::CreateDIChannel(std::string resource) {
  return Create<COxaDIChannel>(resource, OxaSubsystemKindDI, [](COxaDIChannel&) {});
}

COxaDOChannel* COxaSession::CreateDOChannel(std::string resource) {
  return Create<COxaDOChannel>(resource, OxaSubsystemKindDO, [](COxaDOChannel&) {});
}

COxaCIChannel* COxaSession::CreateCIChannel(std::string resource, _tOxaCounterSource source, _tOxaCounterMode mode,
                                            _tOxaCounterGate gate, int32_t inverted) {
  return Create<COxaCIChannel>(resource, OxaSubsystemKindCI, [&](COxaCIChannel& channel) {
    channel.SetCounterSource(source);
    channel.SetCounterMode(mode);
    channel.SetCounterGate(gate);
    channel.SetInverted(inverted);
  });
}

COxaCOChannel* COxaSession::CreateCOChannel(std::string resource, _tOxaCounterSource source, _tOxaCounterMode mode,
                                            _tOxaCounterGate gate, uint32_t tick1, uint32_t tick2, int32_t inverted) {
  return Create<COxaCOChannel>(resource, OxaSubsystemKindCO, [&](COxaCOChannel& channel) {
    channel.SetCounterSource(source);
    channel.SetCounterMode(mode);
    channel.SetCounterGate(gate);
    channel.SetTick1(static_cast<int32_t>(tick1));
    channel.SetTick2(static_cast<int32_t>(tick2));
    channel.SetInverted(inverted);
  });
}

COxaTCChannel* COxaSession::CreateTCChannel(std::string resource, double minimum, double maximum,
                                            _tOxaThermocoupleType type, _tOxaTemperatureScale scale,
                                            _tOxaColdJunctionCompensationType cjcType, double cjcConstant,
                                            std::string cjcChannel, _tOxaAIChannelInputMode inputMode) {
  // The range is judged first: a refused scale or type must not leave a reservation behind
  // without need, and creates no channel.
  const double minimumVolts = RangeVolts(type, scale, minimum);
  const double maximumVolts = RangeVolts(type, scale, maximum);
  // Thermocouples use the analog input kind, so they can share a reservation with plain AI
  // channels. Their range is stored in volts, while the temperature scale is kept as given.
  return Create<COxaTCChannel>(resource, OxaSubsystemKindAI, [&](COxaTCChannel& channel) {
    channel.SetMinimum(minimumVolts);
    channel.SetMaximum(maximumVolts);
    channel.SetInputMode(inputMode);
    channel.SetThermocoupleType(type);
    channel.SetTemperatureScale(scale);
    channel.SetCJCType(cjcType);
    channel.SetCJCConstant(cjcConstant);
    channel.SetCJCChannel(cjcChannel);
  });
}

IOxaDaqDriverSession* COxaSession::Bound() const {
  if (m_impl->driverSession == nullptr) Fail(OXADAQ_ERR_DRIVER_NOT_FOUND);
  return m_impl->driverSession;
}

void COxaSession::CheckRate() const {
  const COxaSessionImpl& session = *m_impl;
  // A maximum rate of 0 marks a subsystem without buffered transfers. An unbound session passes
  // here and is refused by Bound() in the caller.
  if (session.driverSession != nullptr && session.device->GetMaxRate(session.kind) == 0) Fail(OXADAQ_ERR_NO_BUFFERED_IO);
}

void COxaSession::ConfigureTimingForSimpleIO() {
  COxaSessionImpl& session = *m_impl;
  session.timing.SetMode(OxaTimingModeSimpleIO);
  session.timing.SetConvertClockSource(OxaTimingClockSourceContinuous);
  session.timing.SetScanClockSource(OxaTimingClockSourceSoftware);
  session.dataStream.SetNumberOfScans(1);
  session.dataStream.SetNumberOfFrames(1);
  // The settings are stored before Bound() is asked, so they remain in the record even when this
  // throws.
  ThrowOnFailure(Bound()->Configure(&session));
}

void COxaSession::ConfigureTimingForBufferedIO(int32_t samplesPerChannel, _tOxaTimingClockSource scanClockSource,
                                               double scanRate, _tOxaDigitalEdge scanEdge, _tOxaTimingDuration duration) {
  // Checked before any setting is written, so a refused subsystem keeps its previous timing.
  CheckRate();
  COxaSessionImpl& session = *m_impl;
  session.timing.SetMode(OxaTimingModeBufferedIO);
  session.timing.SetConvertClockSource(OxaTimingClockSourceContinuous);
  session.timing.SetScanClockSource(scanClockSource);
  session.timing.SetScanRate(scanRate);
  session.timing.SetScanEdge(scanEdge);
  session.timing.SetDuration(duration);
  session.timing.SetTimeout(BufferedTimeout(samplesPerChannel, scanRate));
  session.dataStream.SetNumberOfScans(samplesPerChannel);
  ThrowOnFailure(Bound()->Configure(&session));
}

void COxaSession::ConfigureTimingForEdgeDetection(_tOxaDigitalEdge edge) {
  COxaSessionImpl& session = *m_impl;
  session.timing.SetMode(OxaTimingModeChangeDetection);
  session.timing.SetScanEdge(edge);
  session.dataStream.SetNumberOfScans(1);
  session.dataStream.SetNumberOfFrames(1);
  ThrowOnFailure(Bound()->Configure(&session));
}

void COxaSession::ConfigureTimingForTimeSequencing(int32_t /*count*/, _tOxaTimingDuration duration) {
  CheckRate();
  COxaSessionImpl& session = *m_impl;
  session.timing.SetMode(OxaTimingModeTimeSequencing);
  session.timing.SetDuration(duration);
  ThrowOnFailure(Bound()->Configure(&session));
}

// Neither asks for a reservation nor calls Configure itself, unlike the timing methods.
void COxaSession::ConfigureStartDigitalTrigger(_tOxaTriggerSource source, _tOxaDigitalEdge edge) {
  m_impl->startTrigger.SetTriggerSource(source);
  m_impl->startTrigger.SetTriggerEdge(edge);
}

void COxaSession::ConfigureStopDigitalTrigger(_tOxaTriggerSource source, _tOxaDigitalEdge edge) {
  m_impl->stopTrigger.SetTriggerSource(source);
  m_impl->stopTrigger.SetTriggerEdge(edge);
}

void COxaSession::Start() { ThrowOnFailure(Bound()->Start()); }
void COxaSession::Stop() { ThrowOnFailure(Bound()->Stop()); }

bool COxaSession::IsRunning() {
  return m_impl->driverSession != nullptr && m_impl->driverSession->GetState() == OxaDriverSessionStateRunning;
}

// A negative timeout waits without limit and 0 looks once. An unbound session returns false at
// once, the same answer as a timeout.
bool COxaSession::WaitUntilDone(int32_t timeout) {
  IOxaDaqDriverSession* driverSession = m_impl->driverSession;
  if (driverSession == nullptr) return false;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout < 0 ? 0 : timeout);
  for (;;) {
    // Looked at before the deadline, so a run that has already ended gives true even with timeout
    // 0. Any state but running counts as done, including never started.
    if (driverSession->GetState() != OxaDriverSessionStateRunning) return true;
    if (timeout >= 0 && Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Releases exactly the reservation that binding made: the device the session was bound to, even
// when the record's device has been replaced since.
int COxaSession::ReleaseBinding() noexcept {
  // Needs a bound session. The driver session is cleaned up first and released second, and the
  // record is emptied last because ReleaseSubsystem still receives it.
  COxaSessionImpl& session = *m_impl;
  IOxaDaqDriverSession* driverSession = session.driverSession;
  const int result = Guarded([driverSession] {
    const int answer = driverSession->CleanUp();
    // A subsystem that ended on its own refuses clean-up (the caller hears so), but left done it
    // would refuse every Configure of whoever reserves it next: stopped, it goes back to idle.
    if (driverSession->GetState() == OxaDriverSessionStateDone && driverSession->Stop() == OXADAQ_SUCCESS)
      (void)driverSession->CleanUp();
    // The first clean-up's answer is returned even when the second one succeeds.
    return answer;
  });
  session.device = m_boundDevice;
  (void)Guarded([&session, driverSession] { return static_cast<int>(session.driver->ReleaseSubsystem(&session, driverSession)); });
  session.driverSession = nullptr;
  session.device = nullptr;
  session.driver = nullptr;
  m_boundDevice = nullptr;
  // The copies too: a transfer after clean-up must not reach a subsystem that may be someone
  // else's by now.
  session.dataStream.GetImpl()->driverSession = nullptr;
  session.timing.SetDriverSession(nullptr);
  session.startTrigger.SetDriverSession(nullptr);
  session.stopTrigger.SetDriverSession(nullptr);
  // Only the borrowed pointers go. m_ownedChannels is not touched here, so channel pointers
  // already handed to the client still point to live objects.
  session.channels.clear();
  session.ClearEventListeners();
  return result;
}

void COxaSession::CleanUp() {
  (void)Bound();
  // Throws only after the binding is gone, so the session can be bound again even when clean-up
  // reports a failure.
  ThrowOnFailure(ReleaseBinding());
}

// Null until a resource has been bound and again after clean-up.
COxaDevice* COxaSession::GetDevice() { return m_impl->device; }
COxaTiming* COxaSession::GetTiming() { return &m_impl->timing; }
COxaDataStream* COxaSession::GetDataStream() { return &m_impl->dataStream; }
COxaTrigger* COxaSession::GetStartTrigger() { return &m_impl->startTrigger; }
COxaTrigger* COxaSession::GetStopTrigger() { return &m_impl->stopTrigger; }
int32_t COxaSession::GetNumberOfChannels() { return static_cast<int32_t>(m_impl->channels.size()); }

COxaChannel* COxaSession::GetChannel(int32_t index) {
  // An index out of range gives null rather than an exception; the sign is tested first because
  // the cast would turn -1 into a huge value.
  if (index < 0 || static_cast<std::size_t>(index) >= m_impl->channels.size()) return nullptr;
  return m_impl->channels[static_cast<std::size_t>(index)];
}

void COxaSession::SetCustomProperty(std::string name, int32_t size, void* value) {
  ThrowOnFailure(Bound()->SetCustomProperty(std::move(name), size, value));
}

void COxaSession::GetCustomProperty(std::string name, int32_t size, void* value) {
  ThrowOnFailure(Bound()->GetCustomProperty(std::move(name), size, value));
}

// Needs no reservation, but ReleaseBinding clears the listeners, so they must be added again after
// CleanUp.
void COxaSession::AddEventListener(IOxaEventListener* listener) { m_impl->AddEventListener(listener); }

}  // namespace OxaDaq
