/*
 * Serves an adapter's digital ports and counters to the engine, one value at a time. Open
 * publishes them as properties; from then on ReadValues, WriteValues and SetPortDirection work the
 * ports, and SetProperty turns a changed counter property into a board operation. Subsystems are
 * acquired on first use. For the ports, a byte in the shared board table tells the adapter's other
 * objects that the preparation is done, while this object's own flags record what its destructor
 * must give back. Driver failures are raised with Fail and shown in a message box before they can
 * reach the engine.
 */
#include "CoImwDIO.h"

#include <algorithm>
#include <cmath>

#include "TCorvaneException.h"
#include "corvane/cv_clocks.h"

namespace corvane {
namespace {

constexpr LONG kAllLines = 0xFFFF;
constexpr LONG kPortInput = 0, kPortOutput = 1, kPortBoth = 2;

}  // namespace

CoImwDIO::~CoImwDIO() {
  if (!open_) return;
  // The table holds references, so clearing h.held and h.entry changes the object's flag and the
  // adapter's byte themselves. Only subsystems this object acquired are released; a byte raised by
  // another object stays up. Once a byte is cleared, the next object that needs the subsystem
  // prepares it afresh.
  const struct {
    bool& held;
    DWORD kind;
    std::uint8_t& entry;
  } held[] = {{digitalInAcquired_, DigitalIn, Entry().digitalIn},
              {digitalOutAcquired_, DigitalOut, Entry().digitalOut},
              {uctAcquired_, CounterTimer, Entry().counter}};
  for (const auto& h : held) {
    if (!h.held) continue;
    h.held = false;
    ReleaseSubsystem(h.kind);
    h.entry = 0;
  }
  if (dspAcquired_) {
    dspAcquired_ = false;
    ReleaseSubsystem(CounterTimer);
    Entry().counter = 0;
  }
}

// The base must be opened first: the publishing steps use the adapter's description and the
// engine's containers. If a property cannot be published, the failure is shown and the open is
// refused.
bool CoImwDIO::Open(IUnknown* engine, LONG adapter) {
  if (!OpenDeviceBase(engine, adapter)) return false;
  try {
    if (FAILED(PublishPorts()) || FAILED(PublishCounters())) Fail("digitalio object init error", error_);
  } catch (const std::exception& e) {
    ShowException(e);
    return false;
  }
  return true;
}

// A digital-I/O board has one bidirectional port of 16 lines per port of its description;
// every other board an input port 0 and an output port 1.
HRESULT CoImwDIO::PublishPorts() {
  const CvSubsystemInfo& di = Entry().info.digital_in;
  const auto k = static_cast<std::size_t>(di.channels);
  const bool digital = DigitalBoard();
  // Each list published below has one element per port. A digital board with 6 channels of 16 bits
  // gives 6 ports and 6 * 16 = 96 lines; another board with one 16-bit channel gives 2 ports and 2
  // * 16 * 1 = 32 lines, input and output together.
  const std::size_t ports = digital ? k : 2;
  const LONG lines = static_cast<LONG>(digital ? k * di.bits : 2ull * di.bits * di.channels);
  std::vector<LONG> directions = digital ? std::vector<LONG>(ports, kPortBoth) : std::vector<LONG>{kPortInput, kPortOutput};
  const struct {
    const char* name;
    com::Variant value;
  } info[] = {{"TotalLines", com::Variant::I4(lines)},
              {"portlineconfig", NumberList(std::vector<LONG>(ports, 0), VT_I4)},
              {"portdirections", NumberList(directions, VT_I4)},
              {"portids", NumberList(Sequence<LONG>(ports), VT_I4)},
              {"portlinemasks", NumberList(std::vector<LONG>(ports, kAllLines), VT_I4)}};
  for (const auto& m : info)
    if (HRESULT hr = PutHardwareInfo(m.name, m.value, hwInfo_.Get()); FAILED(hr)) return hr;
  return S_OK;
}

namespace {

// One row describes a property that exists once per counter: its name is the counter's prefix plus
// the suffix, its range runs from 0 to the maximum, and the group selects the field behind it. A
// group listed in a table needs a case in FieldsOf, because PublishCounters dereferences the
// result unchecked.
struct CounterProperty {
  CoImwDIO::Group group;
  const char* suffix;
  double maximum;
};

constexpr CounterProperty kDspProperties[] = {
    {CoImwDIO::kDspEnable, "Enable", 1},          {CoImwDIO::kDspValue, "Value", 0xFFFFFF},
    {CoImwDIO::kDspReadValue, "ReadValue", 0xFFFFFF}, {CoImwDIO::kDspMode, "Mode", 10},
    {CoImwDIO::kDspFrequency, "Frequency", 0xFFFFFF}, {CoImwDIO::kDspCurrentValue, "CurrentValue", 0xFFFFFF}};

// The read-back properties end at 16535, not at the 65535 a count reaches: the range this adaptor
// has always published, which toolbox scripts see (a larger count read back is outside it).
constexpr CounterProperty kUctProperties[] = {
    {CoImwDIO::kUctClockSource, "ClockSource", 2},  {CoImwDIO::kUctGateSource, "GateSource", 1},
    {CoImwDIO::kUctGateSetting, "GateSetting", 1},  {CoImwDIO::kUctEventInterrupt, "EventInterrupt", 1},
    {CoImwDIO::kUctDataCoding, "DataCoding", 1},    {CoImwDIO::kUctMode, "Mode", 5},
    {CoImwDIO::kUctRwMode, "RWMode", 3},            {CoImwDIO::kUctValue, "Value", 65535},
    {CoImwDIO::kUctReadValue, "ReadValue", 16535},  {CoImwDIO::kUctCurrentValue, "CurrentValue", 16535}};

// The prefix and a suffix make the full name, such as DspUct0Enable or, for the other kind,
// UCT2Mode.
std::string DspPrefix(int n) { return "DspUct" + std::to_string(n); }
std::string UctPrefix(int n) { return "UCT" + std::to_string(n); }

}  // namespace

// Finds the per-counter values behind a property group. ReadValue and CurrentValue of a UCT share
// one array. The UCT enable is a single value for all counters and so has no entry: it gives null,
// as an unknown group does, and callers must handle it apart.
CoImwDIO::Fields* CoImwDIO::FieldsOf(Group group) {
  switch (group) {
    case kUctClockSource: return &uctClockSource_;
    case kUctGateSource: return &uctGateSource_;
    case kUctGateSetting: return &uctGateSetting_;
    case kUctEventInterrupt: return &uctEventInterrupt_;
    case kUctDataCoding: return &uctDataCoding_;
    case kUctMode: return &uctMode_;
    case kUctRwMode: return &uctRwMode_;
    case kUctValue: return &uctValue_;
    case kUctReadValue:
    case kUctCurrentValue: return &uctReadValue_;
    case kDspEnable: return &dspEnable_;
    case kDspValue: return &dspValue_;
    case kDspReadValue: return &dspReadValue_;
    case kDspMode: return &dspMode_;
    case kDspFrequency: return &dspFrequency_;
    case kDspCurrentValue: return &dspCurrentValue_;
    default: return nullptr;
  }
}

HRESULT CoImwDIO::PublishCounters() {
  IPropContainer* dev = device_.Get();
  // The user code carries the group and the counter number, and comes back in SetProperty, which
  // splits it with / 4 and % 4. The initial value is read from the field, so defaults must be in
  // place before the call.
  const auto publish = [&](const std::string& prefix, int n, const CounterProperty& p) {
    const double initial = (*FieldsOf(p.group))[static_cast<std::size_t>(n)];
    return CreateRangedProperty((prefix + p.suffix).c_str(), initial, 0, p.maximum, dev, UserCode(p.group, n), 0);
  };
  if (DigitalBoard()) {
    for (int n = 0; n < kCounters; ++n)
      for (const CounterProperty& p : kDspProperties)
        if (HRESULT hr = publish(DspPrefix(n), n, p); FAILED(hr)) return hr;
    return S_OK;
  }
  if (HRESULT hr = CreateRangedProperty("EnableUCT", uctEnable_, 0, 1, dev, UserCode(kUctEnable, 0), 0); FAILED(hr))
    return hr;
  for (int n = 0; n < kCounters; ++n) {
    // These defaults are stored before the loop below publishes them, so the engine's first values
    // and the configuration word of ConfigureUct agree.
    const auto at = static_cast<std::size_t>(n);
    uctClockSource_[at] = 1;
    uctGateSetting_[at] = 1;
    uctMode_[at] = 3;
    uctRwMode_[at] = 3;
    for (const CounterProperty& p : kUctProperties)
      if (HRESULT hr = publish(UctPrefix(n), n, p); FAILED(hr)) return hr;
  }
  return S_OK;
}

// Port data moves directly through ReadValues and WriteValues, so there are no buffers to
// allocate, nothing to start or stop and no progress to report.
HRESULT CoImwDIO::AllocBufferData(BUFFER*) { return E_NOTIMPL; }
HRESULT CoImwDIO::FreeBufferData(BUFFER*) { return E_NOTIMPL; }
HRESULT CoImwDIO::SetChannelProperty(LONG, NESTABLEPROP*, VARIANT*) { return S_OK; }
HRESULT CoImwDIO::Start() { return S_OK; }
HRESULT CoImwDIO::Stop() { return S_OK; }
HRESULT CoImwDIO::GetStatus(LONGLONG*, LONG*) { return E_NOTIMPL; }

HRESULT CoImwDIO::ChildChange(ULONG change, NESTABLEPROP* line) {
  if (!open_) return E_UNEXPECTED;
  if (IgnoredChange(change)) return S_OK;
  if (!line) return E_POINTER;
  switch (change & kChildChangeMask) {
    case ADD_CHILD: {
      // The new name is allocated before the old one is freed, so running out of memory leaves the
      // line with its old name. A line with index 4 becomes Line4.
      BSTR name = com::AllocBstr("Line" + std::to_string(line->Index));
      if (!name) return E_OUTOFMEMORY;
      SysFreeString(line->Name);
      line->Name = name;
      return S_OK;
    }
    case REINDEX_CHILD:
      (void)daqEngine_->ReportWarning(com::Bstr("ImwInput ReindexChannel").Get());
      return S_OK;
    default:
      return S_OK;
  }
}

// ---- digital ports ----

// Acquires a subsystem for the object; its adapter's byte says the subsystem is prepared.
void CoImwDIO::Acquire(DWORD kind, bool& held) {
  // The last argument takes the subsystem with 1 and gives it back with 0. The flag is set only
  // after success, so a refused subsystem is not released later.
  if (!CvAdapterAcquireSubsystem(AdapterHandle(), &error_, kind, 1)) Fail("CvAdapterAcquireSubsystem", error_);
  held = true;
}

// Returns at once when the adapter's byte is up, even if another object raised it; this object
// then holds nothing and releases nothing. On a multifunction board input and output are reset
// separately. On other boards one reset covers both directions, so both subsystems are taken and
// both bytes raised, and a later write does not reset the ports again.
void CoImwDIO::PrepareInput() {
  AdapterEntry& entry = Entry();
  if (entry.digitalIn) return;
  Acquire(DigitalIn, digitalInAcquired_);
  if (Multifunction()) {
    if (!_CvDInReset(AdapterHandle(), &error_)) Fail("_CvDInReset", error_);
  } else {
    Acquire(DigitalOut, digitalOutAcquired_);
    entry.digitalOut = 1;
    if (!_CvDIOReset(AdapterHandle(), &error_)) Fail("_CvDIOReset", error_);
  }
  entry.digitalIn = 1;
}

// The mirror of PrepareInput: outside multifunction boards it also takes the input side, so that a
// read after the first write finds the ports prepared and leaves the written values alone.
void CoImwDIO::PrepareOutput() {
  AdapterEntry& entry = Entry();
  if (entry.digitalOut) return;
  Acquire(DigitalOut, digitalOutAcquired_);
  if (Multifunction()) {
    if (!_CvDOutReset(AdapterHandle(), &error_)) Fail("_CvDOutReset", error_);
  } else {
    Acquire(DigitalIn, digitalInAcquired_);
    entry.digitalIn = 1;
    if (!_CvDIOReset(AdapterHandle(), &error_)) Fail("_CvDIOReset", error_);
  }
  entry.digitalOut = 1;
}

void CoImwDIO::PrepareDirections() {
  AdapterEntry& entry = Entry();
  // The reset is skipped once both bytes are up, so changing a second port's direction does not
  // reset the first.
  if (entry.digitalIn && entry.digitalOut) return;
  Acquire(DigitalIn, digitalInAcquired_);
  Acquire(DigitalOut, digitalOutAcquired_);
  if (!_CvDIOReset(AdapterHandle(), &error_)) Fail("_CvDIOReset", error_);
  entry.digitalIn = entry.digitalOut = 1;
}

// A multifunction board has one input word, whatever ports are asked for.
HRESULT CoImwDIO::ReadValues(LONG count, LONG* ports, ULONG* data) {
  if (!open_) return E_UNEXPECTED;
  if (count < 0) return E_INVALIDARG;
  if (count == 0) return S_OK;
  if (!ports || !data) return E_POINTER;
  try {
    PrepareInput();
    DWORD value = 0;
    if (Multifunction()) {
      if (!_CvDInRead(AdapterHandle(), &error_, &value)) Fail("_CvDInRead", error_);
      data[0] = value;
      return S_OK;
    }
    // Ports are read in the order given. When one fails, the values before it are already in data,
    // though the call answers E_ABORT.
    for (LONG i = 0; i < count; ++i) {
      const auto port = static_cast<DWORD>(ports[i]);
      if (!_CvDIORead(AdapterHandle(), &error_, port, &value)) Fail("_CvDIORead", error_);
      data[i] = value;
    }
    return S_OK;
  } catch (const std::exception& e) {
    ShowException(e);
    return E_ABORT;
  }
}

HRESULT CoImwDIO::WriteValues(LONG count, LONG* ports, ULONG* data, ULONG*) {
  if (!open_) return E_UNEXPECTED;
  if (count < 0) return E_INVALIDARG;
  if (count == 0) return S_OK;
  if (!ports || !data) return E_POINTER;
  try {
    PrepareOutput();
    if (Multifunction()) {
      if (!_CvDOutWrite(AdapterHandle(), &error_, data[0])) Fail("_CvDOutWrite", error_);
      return S_OK;
    }
    // Each port is written by its own driver call, so a failure leaves the ports before it with
    // their new values.
    for (LONG i = 0; i < count; ++i) {
      const auto port = static_cast<DWORD>(ports[i]);
      if (!_CvDIOWrite(AdapterHandle(), &error_, port, data[i])) Fail("_CvDIOWrite", error_);
    }
    return S_OK;
  } catch (const std::exception& e) {
    ShowException(e);
    return E_ABORT;
  }
}

// A port once made an output stays one; a port the board has not (or past the 16 that carry a
// flag) is refused.
HRESULT CoImwDIO::SetPortDirection(LONG port, ULONG direction) {
  if (!open_) return E_UNEXPECTED;
  if (!DigitalBoard()) return S_OK;
  // The smaller limit decides: with 6 ports, port 5 is the last one accepted; a board with more
  // than kFlaggedPorts ports stops at the flags.
  const auto ports = std::min<std::size_t>(Entry().info.digital_in.channels, kFlaggedPorts);
  if (port < 0 || static_cast<std::size_t>(port) >= ports) return E_INVALIDARG;
  try {
    PrepareDirections();
  } catch (const std::exception& e) {
    ShowException(e);
    return S_OK;
  }
  if (direction != 0) portOutput_[static_cast<std::size_t>(port)] = true;
  // The driver takes the directions of all ports in one word, so the mask is rebuilt from all the
  // flags and not from this port alone. With ports 0 and 2 as outputs it is 1 | 4 = 5.
  DWORD mask = 0;
  for (std::size_t p = 0; p < kFlaggedPorts; ++p)
    if (portOutput_[p]) mask |= 1u << p;
  (void)_CvDIOEnableOutput(AdapterHandle(), &error_, mask);
  return S_OK;
}

// ---- counters ----

HRESULT CoImwDIO::SetProperty(LONG user, VARIANT* value) {
  if (!value) return E_POINTER;
  if (!open_) return E_UNEXPECTED;
  LONG v = 0;
  if (!RoundedLong(*value, v)) return E_FAIL;
  // Undoes UserCode: code 22 is group 5, counter 2. A negative code gives a negative remainder, so
  // the check below must come before n is used as an index. That check also guarantees that
  // FieldsOf is not null for the groups SetCounterProperty stores by default.
  const auto group = static_cast<Group>(user / 4);
  const int n = user % 4;
  if (user < 0 || n >= kCounters || (group == kUctEnable && n != 0) || (group != kUctEnable && !FieldsOf(group)))
    return S_OK;  // a property this object does not mirror
  try {
    return SetCounterProperty(group, n, v, value) ? S_OK : E_ABORT;
  } catch (const std::exception& e) {
    ShowException(e);
    return E_ABORT;
  }
}

// In a fixed order: the DSP enable, the UCT enable, the UCT gate, then one of the DSP read, the
// UCT write, the UCT read or storing the value. False after a counter operation showed its
// failure; the value is then not kept.
bool CoImwDIO::SetCounterProperty(Group group, int n, LONG value, VARIANT* engineValue) {
  const auto at = static_cast<std::size_t>(n);
  // Value 0 stops the counter and 1 configures it; any other value skips both and is merely
  // stored. On failure the method leaves before the switch, so the enable field keeps its former
  // value.
  if (group == kDspEnable && !(value == 0 ? StopDspCounter(n) : value != 1 || ConfigureDspCounter(n))) return false;
  if (group == kUctEnable && !(value == 0 ? ReleaseUct() : value != 1 || ConfigureUct())) return false;
  // While the UCT is not held the setting is only stored, and ConfigureUct later puts it into the
  // configuration word.
  if (group == kUctGateSetting && uctAcquired_) {
    // Each counter's gate is one bit of the gate word: setting one keeps the others.
    DWORD gates = 0;
    // The field still holds the old setting here, so the new value stands in for this counter.
    // With counters 0 to 2 at 1 and counter 1 being set to 0, the word is 1 | 0 | 4 = 5. If the
    // driver refuses it, the exception leaves the stored setting unchanged.
    for (std::size_t k = 0; k < kCounters; ++k) gates |= static_cast<DWORD>((k == at ? value : uctGateSetting_[k]) & 1) << k;
    if (!_CvUctSwSetGate(AdapterHandle(), &error_, gates)) Fail("UCT subsystem: SwSetGate error", 0);
  }
  // Reads and the UCT write act on the board and store nothing in the fields.
  switch (group) {
    case kDspReadValue: ReadDspCounter(n, engineValue); break;
    case kUctValue: WriteUct(n, value); break;
    case kUctReadValue:
    case kUctCurrentValue: ReadUct(n, group, engineValue); break;
    case kUctEnable: uctEnable_ = value; break;
    default: (*FieldsOf(group))[at] = value; break;
  }
  return true;
}

// The UCT counts as enabled only once it is configured; a failed configuration gives back what
// it acquired.
bool CoImwDIO::ConfigureUct() {
  const HANDLE h = AdapterHandle();
  // The local flag lets a failure tell a subsystem acquired by this call from one held before.
  // Only the former is given back in the handler; a failed reconfiguration keeps the earlier hold.
  bool held = uctAcquired_;
  try {
    if (!held) Acquire(CounterTimer, held);
    DWORD word = 0;
    for (std::size_t n = 0; n < kCounters; ++n) {
      const auto bit = [](LONG v) { return static_cast<DWORD>(v); };
      // Packs the counters' settings side by side: two bits each for the clock source from bit 0,
      // then one bit each for gate source from 6, gate setting from 9 and event interrupt from 12.
      // Nothing is masked, so the values must keep to their published maxima of 2 and 1. Clock
      // source 1 and gate setting 1 on counters 0 to 2, the rest 0, give 0x15 | 0xE00 = 0xE15.
      word |= bit(uctClockSource_[n]) << (2 * n) | bit(uctGateSource_[n]) << (6 + n) |
              bit(uctGateSetting_[n]) << (9 + n) | bit(uctEventInterrupt_[n]) << (12 + n);
    }
    if (!_CvUctReset(h, &error_)) Fail("_CvUctReset", error_);
    if (!_CvUctSetCfg(h, &error_, word)) Fail("_CvUctSetCfg", error_);
    uctAcquired_ = true;
    Entry().counter = 1;
    return true;
  } catch (const std::exception& e) {
    ShowException(e);
    if (held && !uctAcquired_) (void)CvAdapterAcquireSubsystem(h, &error_, CounterTimer, 0);
    return false;
  }
}

bool CoImwDIO::ReleaseUct() {
  try {
    if (!_CvUctReset(AdapterHandle(), &error_)) Fail("_CvUctReset", error_);
    if (!CvAdapterAcquireSubsystem(AdapterHandle(), &error_, CounterTimer, 0)) Fail("CvAdapterAcquireSubsystem", error_);
    // The flag falls only after both driver calls have succeeded; after a failure the destructor
    // still sees a held subsystem and releases it. The adapter's byte is cleared only if this
    // object held the UCT.
    if (uctAcquired_) Entry().counter = 0;
    uctAcquired_ = false;
    return true;
  } catch (const std::exception& e) {
    ShowException(e);
    return false;
  }
}

void CoImwDIO::WriteUct(int n, LONG value) {
  if (!uctAcquired_) Fail("UCT subsystem must be enabled before writing value", 0);
  // The count goes in from bit 8, cut to 16 bits, and the counter number from bit 6. Counter 1
  // with count 1000 (0x3E8) gives 0x3E800 | 0x40 | 0x36 = 0x3E876.
  const DWORD word = static_cast<DWORD>(value & 0xFFFF) << 8 | static_cast<DWORD>(n) << 6 | 0x36;
  if (!_CvUctWrite(AdapterHandle(), &error_, word)) Fail("_CvUctWrite", error_);
}

// Both properties are put whichever of them started the read, so the one the engine is not setting
// is brought up to date as well.
void CoImwDIO::PutCount(const std::string& prefix, DWORD count) {
  (void)PutMember(device_.Get(), (prefix + "ReadValue").c_str(), com::Variant::R8(0));
  (void)PutMember(device_.Get(), (prefix + "CurrentValue").c_str(), com::Variant::R8(count));
}

// The engine keeps what the read left in the property it set: 0 in ReadValue, the count in
// CurrentValue.
void CoImwDIO::ReadUct(int n, Group group, VARIANT* engineValue) {
  if (!uctAcquired_) Fail("UCT subsystem must be enabled before reading value", 0);
  const auto c = static_cast<DWORD>(n);
  DWORD count = 0;
  // The counter number goes into the word twice, from bit 9 and from bit 6: counter 2 gives 0x400
  // | 0x80 | 0x1000 = 0x1480.
  if (!_CvUctRead(AdapterHandle(), &error_, c << 9 | c << 6 | 0x1000, &count)) Fail("_CvUctRead", error_);
  PutCount(UctPrefix(n), count);
  // The old content must be cleared first: the assignment below overwrites the raw VARIANT and
  // would otherwise leak a string or object in it.
  VariantClear(engineValue);
  *engineValue = com::Variant::R8(group == kUctCurrentValue ? count : 0).Detach();
}

bool CoImwDIO::ConfigureDspCounter(int n) {
  const HANDLE h = AdapterHandle();
  const auto c = static_cast<DWORD>(n);
  const auto at = static_cast<std::size_t>(n);
  try {
    // The frequency is the divisor below, so it must be set before the counter is enabled.
    // Refusing it here comes before anything is acquired.
    if (dspFrequency_[at] <= 0) Fail((DspPrefix(n) + "Frequency must be above 0").c_str(), 0);
    // The subsystem is shared by the DSP counters: the first one enabled acquires it, and it stays
    // held until the destructor.
    if (!dspAcquired_) {
      Acquire(CounterTimer, dspAcquired_);
      Entry().counter = 1;
    }
    // The compare value is the number of base clock periods less one: a frequency of one
    // thousandth of the base clock gives 999.
    const DWORD compare = static_cast<DWORD>(cv::kFastBaseClockHz / dspFrequency_[at] - 1);
    // The counter is disabled while its compare value and mode are replaced, and enabled only once
    // the load has succeeded. This also lets a running counter be configured again.
    if (!_CvDspCtEnableCounter(h, &error_, c, 0)) Fail("_CvDspCtEnableCounter", error_);
    if (!_CvDspCtLoad(h, &error_, c, 0, compare, static_cast<DWORD>(dspMode_[at]) << 4, 1, 0, 0))
      Fail("_CvDspCtLoad", error_);
    if (!_CvDspCtEnableCounter(h, &error_, c, 1)) Fail("_CvDspCtEnableCounter", error_);
    return true;
  } catch (const std::exception& e) {
    ShowException(e);
    return false;
  }
}

// Disables the one counter and loads it with zeros. The subsystem is kept, because other DSP
// counters may still be running on it.
bool CoImwDIO::StopDspCounter(int n) {
  const auto c = static_cast<DWORD>(n);
  try {
    if (!_CvDspCtEnableCounter(AdapterHandle(), &error_, c, 0)) Fail("_CvDspCtEnableCounter", error_);
    if (!_CvDspCtLoad(AdapterHandle(), &error_, c, 0, 0, 0, 0, 0, 0)) Fail("_CvDspCtLoad", error_);
    return true;
  } catch (const std::exception& e) {
    ShowException(e);
    return false;
  }
}

void CoImwDIO::ReadDspCounter(int n, VARIANT* engineValue) {
  if (!dspAcquired_) Fail("DSPUCT subsystem must be enabled before reading value", 0);
  DWORD count = 0;
  const auto counter = static_cast<DWORD>(n);
  if (!_CvDspCtGetCount(AdapterHandle(), &error_, counter, &count)) Fail("_CvDspCtGetCount", error_);
  PutCount(DspPrefix(n), count);
  // Only ReadValue leads here, so the engine's value is always 0; the count itself is found in
  // CurrentValue, where PutCount left it.
  VariantClear(engineValue);
  *engineValue = com::Variant::R8(0).Detach();
}

}  // namespace corvane
