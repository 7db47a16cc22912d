/*
 * Holds the state behind the two setup dialogs and moves it to and from the tagged settings block
 * in the host's structure. Constructing THardwareSetup lists the adapters and selects the first;
 * SelectAdapter is then the one place that replaces the board description and its information
 * list. Store writes item indices, not board codes, and Load takes them back only behind the tag,
 * replacing out-of-range values. TTimerSetup uses the same block but does not write the tag, so
 * its flags read as false until THardwareSetup::Store has run on that block.
 */
#include "SetupForms.h"

#include <cstring>

#include "BoardCheck.h"
#include "vcl/Format.h"

namespace dlcorvane {

namespace drv = dlab::drv;

namespace settings {
// The tag is four characters without a terminating zero, so it is compared as raw bytes and not as
// a string.
bool Tagged(const drv::DriverStructView& view) {
  char tag[4] = {};
  view.Bytes(drv::kSettings + kTagAt, tag, sizeof tag);
  return std::memcmp(tag, kTag, sizeof tag) == 0;
}
}  // namespace settings

namespace {

// Copes with a fixed-size field that fills its whole room without a terminating zero: strnlen
// stops at the room.
std::string Bounded(const char* text, std::size_t room) { return std::string(text, strnlen(text, room)); }

std::string General(double value) { return vcl::FloatToStrF(value, vcl::FloatFormat::General, 3, 1); }

std::string Fixed1(double value) { return vcl::FloatToStrF(value, vcl::FloatFormat::Fixed, 3, 1); }

// A subsystem without channels adds no lines at all; one that is not analog ends after the rate
// line, so its range and gain fields are not read.
void AddSubsystem(std::vector<std::string>& list, const char* name, const CvSubsystemInfo& s, bool analog) {
  if (s.channels == 0) return;
  const std::string n = name;
  list.push_back(n + " channels:\t" + std::to_string(s.channels));
  list.push_back(n + " capacity:\t" + std::to_string(s.bits) + " bits");
  list.push_back(n + " max. rate:\t" + std::to_string(s.rate));
  if (!analog) return;
  std::string ranges = n + " ranges:\t";
  // The counts come from the board description, so the array size bounds the loop as well.
  for (std::uint32_t i = 0; i < s.range_count && i < CvMaxRanges; ++i)
    ranges += "  " + General(s.range_min[i]) + "/" + General(s.range_max[i]);
  list.push_back(ranges);
  std::string gains = n + " gains:\t";
  for (std::uint32_t i = 0; i < s.gain_count && i < CvMaxGains; ++i) gains += (i ? ", " : "") + Fixed1(s.gains[i]);
  list.push_back(gains);
}

}  // namespace

// A TCorvaneException ends in lastError_ instead of leaving the constructor, so the object exists
// even without a usable board. If the failure came before SelectAdapter, adapter_ is still -1 and
// board_ is zeroed.
THardwareSetup::THardwareSetup() {
  try {
    DWORD error = 0;
    DWORD count = 0;
    if (!CvDriverOpen(&driver_, &error, &count)) Fail("CvDriverOpen", error);
    if (!CvGetVersion(driver_, &error, &version_)) Fail("CvGetVersion", error);
    driverInfo_.push_back("Major version :\t\t" + std::to_string(version_.major));
    driverInfo_.push_back("Minor version :\t\t" + std::to_string(version_.minor));
    // A zero build character gives empty text; otherwise a NUL would be embedded in the line.
    driverInfo_.push_back(std::string("Build type : \t\t") + (version_.build != 0 ? std::string(1, version_.build) : ""));
    driverInfo_.push_back("Build time stamp : \t\t" + Bounded(version_.stamp, 40));
    for (DWORD n = 0; n < count; ++n) {
      CvAdapterInfo info{};
      if (!_CvGetAdapterInfo(n, &error, &info)) Fail("CvGetAdapterInfo", error);
      // Items are added in adapter order, so an index in this list is also the adapter number for
      // the driver; Load and AdapterSerialText rely on that.
      adapterItems_.push_back(Bounded(info.name, CvNameChars) + "s/n: " + Bounded(info.serial, CvSerialChars));
    }
    SelectAdapter(0);
  } catch (const TCorvaneException& e) {
    lastError_ = e.what();
  }
}

THardwareSetup::~THardwareSetup() {
  if (driver_ != nullptr) {
    DWORD error = 0;
    (void)CvDriverClose(driver_, &error);
  }
}

// False after a failed selection too, because board_ is then all zero.
bool THardwareSetup::SettingsVisible() const { return (board_.board_class & CvClassesWithAnalogIn) != 0; }

// The list is cleared first, so a failed selection leaves it empty, with adapter_ at -1 and a
// zeroed board. A negative n does not reach the driver, which leaves the error code at 0.
void THardwareSetup::SelectAdapter(std::int32_t n) {
  adapter_ = n;
  adapterInfo_.clear();
  CvAdapterInfo info{};
  DWORD error = 0;
  if (n < 0 || _CvGetAdapterInfo(static_cast<DWORD>(n), &error, &info) == FALSE) {
    lastError_ = TCorvaneException::MessageFor("CvGetAdapterInfo", static_cast<std::int32_t>(error));
    adapter_ = -1;
    board_ = CvAdapterInfo{};
    return;
  }
  board_ = info;
  adapterInfo_.push_back("Board Name :\t\t" + Bounded(info.name, CvNameChars));
  adapterInfo_.push_back("FIFO Size :\t\t" + std::to_string(info.analog_in.fifo_size) + " samples");
  AddSubsystem(adapterInfo_, "Analog input", info.analog_in, true);
  AddSubsystem(adapterInfo_, "Analog output", info.analog_out, true);
  if (info.digital_in.channels != 0) AddSubsystem(adapterInfo_, "Digital in/out", info.digital_in, false);
  AddSubsystem(adapterInfo_, "Counter/Timer", info.counter, false);
}

void THardwareSetup::AdapterComboChange(std::int32_t item) {
  if (item != adapter_) SelectAdapter(item);
}

// Both types have two items in the same order, 5 V before 10 V, so a kept range index stays valid
// when the type changes. The escaped bytes are the UTF-8 plus-minus sign.
std::vector<std::string> THardwareSetup::RangeItems(std::int32_t type) {
  if (type == 1) return {" 0-5 V", " 0-10 V"};
  return {"\xC2\xB1  5  V", "\xC2\xB1 10 V"};
}

std::vector<std::string> THardwareSetup::RangeItems() const { return RangeItems(choices.type); }

void THardwareSetup::FormShow() {
  shownAdapter_ = adapter_;
  shownChoices_ = choices;
}

// Reselecting asks the driver again and rebuilds the list, so it is done only when the adapter
// changed since FormShow.
void THardwareSetup::CancelClose() {
  if (shownAdapter_ != adapter_) SelectAdapter(shownAdapter_);
  choices = shownChoices_;
}

// Writes through the view into the host's memory. An adapter_ of -1 is stored as it is; Load later
// treats it as out of range. The counter fields are left alone.
void THardwareSetup::Store(drv::DriverStructView view) const {
  const std::size_t at = drv::kSettings;
  view.PutBytes(at + settings::kTagAt, settings::kTag, sizeof settings::kTag);
  view.Put<std::int32_t>(at + settings::kAdapter, adapter_);
  view.Put<std::int32_t>(at + settings::kMode, choices.mode);
  view.Put<std::int32_t>(at + settings::kRange, choices.range);
  view.Put<std::int32_t>(at + settings::kAcquisitionStart, choices.acquisitionStart);
  view.Put<std::int32_t>(at + settings::kChannelListStart, choices.channelListStart);
  view.Put<std::int32_t>(at + settings::kIgnoreOverflow, choices.ignoreOverflow ? -1 : 0);
  view.Put<std::int32_t>(at + settings::kType, choices.type);
  view.Put<std::int32_t>(at + settings::kGapFree, choices.gapFree ? -1 : 0);
  view.Put<std::int32_t>(at + settings::kStartTrigger, choices.startTrigger);
  view.Put<std::int32_t>(at + settings::kStopTrigger, choices.stopTrigger);
}

void THardwareSetup::Load(const drv::DriverStructView& view) {
  if (!settings::Tagged(view)) return;
  const std::size_t at = drv::kSettings;
  const auto field = [&](std::size_t offset) { return view.Get<std::int32_t>(at + offset); };
  const std::int32_t stored = field(settings::kAdapter);
  std::int32_t shown = adapter_;
  // With two adapters, a stored 3 keeps the current one.
  if (stored >= 0 && stored < AdapterCount()) shown = stored;
  // A radio group takes an index of one of its items, or none.
  const auto item = [](std::int32_t v, std::int32_t items) { return v >= 0 && v < items ? v : 0; };
  // The fallback is item 0, not the member's initial value: a stored acquisitionStart of 5 becomes
  // 0 (Continuous), although a fresh form begins with 1.
  choices.mode = item(field(settings::kMode), 2);
  choices.range = item(field(settings::kRange), 2);
  choices.acquisitionStart = item(field(settings::kAcquisitionStart), 3);
  choices.channelListStart = item(field(settings::kChannelListStart), 3);
  choices.ignoreOverflow = field(settings::kIgnoreOverflow) != 0;
  choices.type = item(field(settings::kType), 2);
  choices.gapFree = field(settings::kGapFree) != 0;
  choices.startTrigger = item(field(settings::kStartTrigger), 3);
  choices.stopTrigger = item(field(settings::kStopTrigger), 3);
  SelectAdapter(shown);
}

// For an item "Boards/n: 17" the result is " 17", with the blank after the colon kept.
std::string THardwareSetup::AdapterSerialText() const {
  if (adapter_ < 0 || adapter_ >= AdapterCount()) return {};
  const std::string& item = adapterItems_[static_cast<std::size_t>(adapter_)];
  const auto colon = item.find(':');
  return colon == std::string::npos ? std::string() : item.substr(colon + 1);
}

// Counter 1 goes to offsets 52 and 56 of the block; a counter outside 0 to 2 writes nothing.
void TTimerSetup::Store(drv::DriverStructView view) const {
  if (counter_ < 0 || counter_ >= static_cast<std::int32_t>(settings::kCounters)) return;
  const auto n = static_cast<std::size_t>(counter_);
  view.Put<std::int32_t>(drv::kSettings + settings::CounterClock(n), externalClock ? 1 : 0);
  view.Put<std::int32_t>(drv::kSettings + settings::CounterGate(n), externalGate ? 1 : 0);
}

// The counter is tested before the offset is used: counter 3 would start at 68, just past the end
// of the block.
bool TTimerSetup::ExternalClock(const drv::DriverStructView& view, std::size_t counter) {
  return counter < settings::kCounters && settings::Tagged(view) &&
         view.Get<std::int32_t>(drv::kSettings + settings::CounterClock(counter)) != 0;
}

bool TTimerSetup::ExternalGate(const drv::DriverStructView& view, std::size_t counter) {
  return counter < settings::kCounters && settings::Tagged(view) &&
         view.Get<std::int32_t>(drv::kSettings + settings::CounterGate(counter)) != 0;
}

void TTimerSetup::Load(const drv::DriverStructView& view) {
  // A negative counter becomes kCounters, which both readers refuse, so both flags load as false.
  const auto n = counter_ >= 0 ? static_cast<std::size_t>(counter_) : settings::kCounters;
  externalClock = ExternalClock(view, n);
  externalGate = ExternalGate(view, n);
}

}  // namespace dlcorvane
