/*
 * Implements the COM session as a thin layer over one framework session, core_, with the forwarded
 * calls run inside Guarded so that exceptions become HRESULTs. The device, timing, trigger and
 * stream objects a client asks for are children bound to the core's own objects. They are cached
 * here, made after a channel call or on first request, and dropped by CleanUp. The flag widened_
 * is shared with the stream child and records that a channel call came while the stream was
 * active. FinalConstruct must succeed before other methods are called, as they use core_ without a
 * check.
 */
#include "OxaAxSession.h"

#include "OxaAxChildren.h"
#include "OxaAxStream.h"

namespace oxadaqax {

using OxaDaq::COxaSession;

namespace {

// The argument must be a string literal, because the compiler joins it to its neighbours. With AI
// the text begins: Create or add one or more AI channels to the AI channel list of the session.
#define OXADAQAX_CHANNEL_HELP(kind)                                                                             \
  "Create or add one or more " kind " channels to the " kind " channel list of the session. A session is tied " \
  "to one subsystem of one device: several sessions cannot be created on the same subsystem, and channels of "  \
  "several subsystems cannot be created in one session."

// Each entry lists the parameters in the order of the C++ signature, so a changed signature needs
// its entry changed too. RetVal marks the trailing output pointer, which a dispatch client gets as
// the result of the call.
constexpr com::MethodDesc kSessionMethods[] = {
    com::Method<&IOxaSession::CreateAIChannel>("CreateAIChannel", OXADAQAX_CHANNEL_HELP("AI"),
                                               {com::In("resource"), com::In("min"), com::In("max"), com::In("mode")}),
    com::Method<&IOxaSession::CreateAOChannel>("CreateAOChannel", OXADAQAX_CHANNEL_HELP("AO"), {com::In("resource")}),
    com::Method<&IOxaSession::CreateDIChannel>("CreateDIChannel", OXADAQAX_CHANNEL_HELP("DI"), {com::In("resource")}),
    com::Method<&IOxaSession::CreateDOChannel>("CreateDOChannel", OXADAQAX_CHANNEL_HELP("DO"), {com::In("resource")}),
    com::Method<&IOxaSession::CreateCIChannel>(
        "CreateCIChannel", OXADAQAX_CHANNEL_HELP("CI"),
        {com::In("resource"), com::In("src"), com::In("mode"), com::In("gate"), com::In("inverted")}),
    com::Method<&IOxaSession::CreateCOChannel>("CreateCOChannel", OXADAQAX_CHANNEL_HELP("CO"),
                                               {com::In("resource"), com::In("src"), com::In("mode"), com::In("gate"),
                                                com::In("tick1"), com::In("tick2"), com::In("inverted")}),
    com::Method<&IOxaSession::CreateTCChannel>("CreateTCChannel", OXADAQAX_CHANNEL_HELP("thermocouple"),
                                               {com::In("resource"), com::In("min"), com::In("max"), com::In("tcType"),
                                                com::In("tempScale"), com::In("cjcType"), com::In("cjcConstant"),
                                                com::In("cjcChannel"), com::In("mode")}),
    com::Method<&IOxaSession::ConfigureTimingForSimpleIO>(
        "ConfigureTimingForSimpleIO",
        "Configure the timing object for simple IO, this the default and this function need only to be called to "
        "override a previous timing configuration."),
    com::Method<&IOxaSession::ConfigureTimingForBufferedIO>(
        "ConfigureTimingForBufferedIO", "Configure the timing object for buffered mode using hardware timing",
        {com::In("samplePerChannel"), com::In("clkSource"), com::In("rate"), com::In("edge"), com::In("duration")}),
    com::Method<&IOxaSession::ConfigureTimingForEdgeDetection>(
        "ConfigureTimingForEdgeDetection",
        "Configure the timing object for digital line state change detectionThe line on which the state change is "
        "sensed is specified by callingthe SetEdgeMask() method on the DIChannel object.",
        {com::In("edge")}),
    com::Method<&IOxaSession::ConfigureTimingForTimeSequencing>(
        "ConfigureTimingForTimeSequencing",
        "Configure the timing object for time sequencing.In Time sequencing mode, the timing information is "
        "built-in the data bufferwritten to the board",
        {com::In("samplePerChannel"), com::In("duration")}),
    com::Method<&IOxaSession::ConfigureStartDigitalTrigger>("ConfigureStartDigitalTrigger",
                                                            "Configure the digital trigger condition that will start the session",
                                                            {com::In("source"), com::In("edge")}),
    com::Method<&IOxaSession::ConfigureStopDigitalTrigger>("ConfigureStopDigitalTrigger",
                                                           "Configure the digital trigger condition that will stop the session",
                                                           {com::In("source"), com::In("edge")}),
    com::Method<&IOxaSession::Start>("Start", "Start the session immediately of after the trigger condition occurred."),
    com::Method<&IOxaSession::IsRunning>("IsRunning", "Check whether the session is in the running state.",
                                         {com::RetVal("running")}),
    com::Method<&IOxaSession::WaitUntilDone>("WaitUntilDone", "Wait for the specified time until the session is stopped.",
                                             {com::In("timeout"), com::RetVal("done")}),
    com::Method<&IOxaSession::Stop>("Stop", "Stop the session immediately"),
    com::Method<&IOxaSession::CleanUp>("CleanUp", "Clean-up the session so that the same session object can be reused."),
    com::Method<&IOxaSession::GetDevice>("GetDevice", "Get a reference to the device object associated with the session.",
                                         {com::RetVal("device")}),
    com::Method<&IOxaSession::GetTiming>("GetTiming", "Get a reference to the timing object associated with the session.",
                                         {com::RetVal("Timing")}),
    com::Method<&IOxaSession::GetDataStream>("GetDataStream",
                                             "Get a reference to the stream object associated with the session.",
                                             {com::RetVal("DataStream")}),
    com::Method<&IOxaSession::GetStartTrigger>("GetStartTrigger",
                                               "Get a reference to the start trigger object associated with the session.",
                                               {com::RetVal("StartTrigger")}),
    com::Method<&IOxaSession::GetStopTrigger>("GetStopTrigger",
                                              "Get a reference to the stop trigger object associated with the session.",
                                              {com::RetVal("StopTrigger")}),
    com::Method<&IOxaSession::GetNumberOfChannels>("GetNumberOfChannels", "Get the number of channels in the channel list.",
                                                   {com::RetVal("numChannels")}),
};
#undef OXADAQAX_CHANNEL_HELP

// Makes a child of this server directly (never through the registry, which might name another
// module) and gives it its core object.
template <class Impl, class I, class T, class... More>
HRESULT MakeChild(com::ComPtr<I>& child, const CoreSession& core, T* object, More... more) {
  // An existing child is kept, with the core object it was bound to, so repeated calls change
  // nothing until the child is released.
  if (child) return S_OK;
  I* made = nullptr;
  // The null first argument means that the child is not aggregated. From here until Attach the raw
  // pointer alone holds the new reference, so a return added in between would leak the child.
  const HRESULT hr = com::ComObject<Impl>::Create(nullptr, com::IidOf<I>, reinterpret_cast<void**>(&made));
  if (FAILED(hr)) return hr;
  // The downcast holds because the object was just made by Impl's own creator. Bind runs before
  // the child is stored, so the session does not hand out a child that has no core object yet.
  static_cast<Impl*>(made)->Bind(core, object, std::move(more)...);
  child = com::ComPtr<I>::Attach(made);
  return S_OK;
}

}  // namespace

const com::InterfaceDesc kOxaSessionDesc =
    com::DualInterface("IOxaSession", IOxaSession::iid, "IOxaSession Interface", kSessionMethods);

// The core is made here and not in the constructor because this method can return a failure. If
// the first allocation throws, core_ stays empty, which is the case the destructor tests for.
HRESULT COxaSessionCom::FinalConstruct() {
  return Guarded([&] {
    core_ = std::make_shared<COxaSession>();
    // The stream child gets its own shared_ptr to this flag, so the flag stays valid when a client
    // keeps the stream longer than the session.
    widened_ = std::make_shared<std::atomic<bool>>(false);
  });
}

COxaSessionCom::~COxaSessionCom() {
  // The core's failure has nobody to go to; the releasing thread's error information is left
  // alone.
  if (core_) {
    // Destructors are noexcept by default, so an exception that left this one would terminate the
    // process.
    try {
      core_->CleanUp();
    } catch (...) {
    }
  }
  // The core is cleaned up first, while it is still whole, and the session's references to the
  // children go before its reference to the core.
  ReleaseChildObjects();
  // Children a client still holds see the session gone from here on.
  core_.reset();
}

// The common path of the channel methods: note whether the stream is active, let the core make the
// channel, then make the children that are still missing. The children are attempted even when the
// channel failed. Their result is dropped, since HandOut tries again on request, and the caller
// gets only the channel's own result.
template <class Create>
HRESULT COxaSessionCom::CreateChannel(Create create) {
  const HRESULT hr = Guarded([&] {
    // Set before the channel is made, so the flag is already up while the core's channel list
    // changes. It stays up when create() throws, and CleanUp lowers it. A channel added while the
    // stream is inactive leaves it as it was.
    if (core_->GetDataStream()->IsStreamActive()) widened_->store(true, std::memory_order_release);
    create();
  });
  (void)CreateChildObjects();
  return hr;
}

// Stops at the first failure and keeps the children made so far. If the start trigger fails,
// device and timing remain, and the next call skips both and goes on with the start trigger. S_OK
// therefore means that all five exist. Both triggers are of one class and differ only in the core
// object they are bound to.
HRESULT COxaSessionCom::CreateChildObjects() {
  COxaSession& s = *core_;
  HRESULT hr = MakeChild<COxaDeviceCom>(device_, core_, s.GetDevice());
  if (SUCCEEDED(hr)) hr = MakeChild<COxaTimingCom>(timing_, core_, s.GetTiming());
  if (SUCCEEDED(hr)) hr = MakeChild<COxaTriggerCom>(startTrigger_, core_, s.GetStartTrigger());
  if (SUCCEEDED(hr)) hr = MakeChild<COxaTriggerCom>(stopTrigger_, core_, s.GetStopTrigger());
  // The stream is the only child that takes something beside its core object: the flag raised by
  // CreateChannel.
  if (SUCCEEDED(hr)) hr = MakeChild<COxaDataStreamCom>(stream_, core_, s.GetDataStream(), widened_);
  return hr;
}

// Drops only the session's own references. A child that a client still holds lives on, while the
// next request through the session makes a new one.
void COxaSessionCom::ReleaseChildObjects() {
  device_.Reset();
  timing_.Reset();
  startTrigger_.Reset();
  stopTrigger_.Reset();
  stream_.Reset();
}

// Gives the caller a reference of its own to a cached child, making the children first when
// needed. The child is taken by reference to the member, so what CreateChildObjects stores there
// is visible here without another lookup.
template <class I>
HRESULT COxaSessionCom::HandOut(const com::ComPtr<I>& child, I** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!child) {
    // Makes all missing children, not just the requested one, so a failure with an earlier child
    // also fails this request, and out stays null.
    const HRESULT hr = CreateChildObjects();
    if (FAILED(hr)) return hr;
  }
  // QueryInterface adds the reference that the caller must release; the session keeps its own.
  return child->QueryInterface(com::IidOf<I>, reinterpret_cast<void**>(out));
}

// The string conversion happens inside the lambda, so running out of memory there is also reported
// by Guarded as E_OUTOFMEMORY. The mode keeps its number through the cast: 1, single ended,
// reaches the core as 1.
HRESULT COxaSessionCom::CreateAIChannel(BSTR resource, double min, double max, _tOxaAIChannelInputMode mode) {
  return CreateChannel([&] {
    core_->CreateAIChannel(com::ToUtf8(resource), min, max, static_cast<OxaDaq::_tOxaAIChannelInputMode>(mode));
  });
}
HRESULT COxaSessionCom::CreateAOChannel(BSTR resource) {
  return CreateChannel([&] { core_->CreateAOChannel(com::ToUtf8(resource)); });
}
HRESULT COxaSessionCom::CreateDIChannel(BSTR resource) {
  return CreateChannel([&] { core_->CreateDIChannel(com::ToUtf8(resource)); });
}
HRESULT COxaSessionCom::CreateDOChannel(BSTR resource) {
  return CreateChannel([&] { core_->CreateDOChannel(com::ToUtf8(resource)); });
}
HRESULT COxaSessionCom::CreateCIChannel(BSTR resource, _tOxaCounterSource src, _tOxaCounterMode mode,
                                        _tOxaCounterGate gate, int inverted) {
  // inverted is handed on as the int it came as, without being reduced to 0 or 1.
  return CreateChannel([&] {
    core_->CreateCIChannel(com::ToUtf8(resource), static_cast<OxaDaq::_tOxaCounterSource>(src),
                           static_cast<OxaDaq::_tOxaCounterMode>(mode), static_cast<OxaDaq::_tOxaCounterGate>(gate),
                           inverted);
  });
}
HRESULT COxaSessionCom::CreateCOChannel(BSTR resource, _tOxaCounterSource src, _tOxaCounterMode mode,
                                        _tOxaCounterGate gate, int tick1, int tick2, int inverted) {
  // The ticks are signed in the COM interface and unsigned in the core. The cast keeps the bits,
  // so 1000 stays 1000 and -1 arrives as 4294967295.
  return CreateChannel([&] {
    core_->CreateCOChannel(com::ToUtf8(resource), static_cast<OxaDaq::_tOxaCounterSource>(src),
                           static_cast<OxaDaq::_tOxaCounterMode>(mode), static_cast<OxaDaq::_tOxaCounterGate>(gate),
                           static_cast<uint32_t>(tick1), static_cast<uint32_t>(tick2), inverted);
  });
}
HRESULT COxaSessionCom::CreateTCChannel(BSTR resource, double min, double max, _tOxaThermocoupleType tcType,
                                        _tOxaTemperatureScale tempScale, _tOxaColdJunctionCompensationType cjcType,
                                        double cjcConstant, BSTR cjcChannel, _tOxaAIChannelInputMode mode) {
  // Both cold junction values, the constant and the channel name, are handed on whatever cjcType
  // says; the choice between them is left to the core.
  return CreateChannel([&] {
    core_->CreateTCChannel(com::ToUtf8(resource), min, max, static_cast<OxaDaq::_tOxaThermocoupleType>(tcType),
                           static_cast<OxaDaq::_tOxaTemperatureScale>(tempScale),
                           static_cast<OxaDaq::_tOxaColdJunctionCompensationType>(cjcType), cjcConstant,
                           com::ToUtf8(cjcChannel), static_cast<OxaDaq::_tOxaAIChannelInputMode>(mode));
  });
}

// The timing and trigger methods from here on only forward to the core. Unlike the channel methods
// they make no children and leave widened_ alone.
HRESULT COxaSessionCom::ConfigureTimingForSimpleIO() {
  return Guarded([&] { core_->ConfigureTimingForSimpleIO(); });
}
HRESULT COxaSessionCom::ConfigureTimingForBufferedIO(int samplePerChannel, _tOxaTimingClockSource clkSource, double rate,
                                                     _tOxaDigitalEdge edge, _tOxaTimingDuration duration) {
  // Only the enumerations are converted, by number. The sample count and rate go to the core
  // unchanged, and its exception becomes the result when it refuses them.
  return Guarded([&] {
    core_->ConfigureTimingForBufferedIO(samplePerChannel, static_cast<OxaDaq::_tOxaTimingClockSource>(clkSource), rate,
                                        static_cast<OxaDaq::_tOxaDigitalEdge>(edge),
                                        static_cast<OxaDaq::_tOxaTimingDuration>(duration));
  });
}
HRESULT COxaSessionCom::ConfigureTimingForEdgeDetection(_tOxaDigitalEdge edge) {
  return Guarded([&] { core_->ConfigureTimingForEdgeDetection(static_cast<OxaDaq::_tOxaDigitalEdge>(edge)); });
}
HRESULT COxaSessionCom::ConfigureTimingForTimeSequencing(int samplePerChannel, _tOxaTimingDuration duration) {
  return Guarded([&] {
    core_->ConfigureTimingForTimeSequencing(samplePerChannel, static_cast<OxaDaq::_tOxaTimingDuration>(duration));
  });
}
HRESULT COxaSessionCom::ConfigureStartDigitalTrigger(_tOxaTriggerSource source, _tOxaDigitalEdge edge) {
  return Guarded([&] {
    core_->ConfigureStartDigitalTrigger(static_cast<OxaDaq::_tOxaTriggerSource>(source),
                                        static_cast<OxaDaq::_tOxaDigitalEdge>(edge));
  });
}
HRESULT COxaSessionCom::ConfigureStopDigitalTrigger(_tOxaTriggerSource source, _tOxaDigitalEdge edge) {
  return Guarded([&] {
    core_->ConfigureStopDigitalTrigger(static_cast<OxaDaq::_tOxaTriggerSource>(source),
                                       static_cast<OxaDaq::_tOxaDigitalEdge>(edge));
  });
}

// A start does not reset widened_, so a flag raised during an earlier run is still up after Stop
// and Start without CleanUp.
HRESULT COxaSessionCom::Start() {
  return Guarded([&] { core_->Start(); });
}
HRESULT COxaSessionCom::IsRunning(int* running) {
  // Checked outside Guarded, as this failure is the caller's and needs no error object. The output
  // is written only after the core has answered, so it is left untouched when the core throws.
  if (!running) return E_POINTER;
  // The result is a plain int, so true is 1 and not the -1 of a VARIANT_BOOL.
  return Guarded([&] { *running = core_->IsRunning() ? 1 : 0; });
}
HRESULT COxaSessionCom::WaitUntilDone(int timeout, int* done) {
  if (!done) return E_POINTER;
  // A wait that ends with false is not a failure: the method returns S_OK with done set to 0. An
  // HRESULT failure means that the core threw.
  return Guarded([&] { *done = core_->WaitUntilDone(timeout) ? 1 : 0; });
}
// Leaves the children and widened_ in place, so objects already handed out keep their binding;
// only CleanUp drops them.
HRESULT COxaSessionCom::Stop() {
  return Guarded([&] { core_->Stop(); });
}
HRESULT COxaSessionCom::CleanUp() {
  // The result is kept and the remaining steps run even when the core fails, so the session does
  // not go on handing out the old children. core_ itself stays, which lets the next channel call
  // reuse this object.
  const HRESULT hr = Guarded([&] { core_->CleanUp(); });
  widened_->store(false, std::memory_order_release);  // the next run starts with the new channels
  ReleaseChildObjects();
  return hr;
}

// Each getter names its cached member, and HandOut deduces the interface from it. On the first
// request after CleanUp the children are made anew from the core's objects of that moment.
HRESULT COxaSessionCom::GetDevice(IOxaDevice** device) { return HandOut(device_, device); }
HRESULT COxaSessionCom::GetTiming(IOxaTiming** timing) { return HandOut(timing_, timing); }
HRESULT COxaSessionCom::GetDataStream(IOxaDataStream** stream) { return HandOut(stream_, stream); }
HRESULT COxaSessionCom::GetStartTrigger(IOxaTrigger** trigger) { return HandOut(startTrigger_, trigger); }
HRESULT COxaSessionCom::GetStopTrigger(IOxaTrigger** trigger) { return HandOut(stopTrigger_, trigger); }

HRESULT COxaSessionCom::GetNumberOfChannels(int* numChannels) {
  // As in IsRunning, a null pointer is refused before the core is asked, and the count is written
  // only when the core answers.
  if (!numChannels) return E_POINTER;
  return Guarded([&] { *numChannels = core_->GetNumberOfChannels(); });
}

}  // namespace oxadaqax
