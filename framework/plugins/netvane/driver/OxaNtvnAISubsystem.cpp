/*
 * Runs analog input for a Netvane layer, from channel setup to volts or temperatures. Start packs
 * each session channel into channelList_ as channel number, range index and differential bit, and
 * appends one more entry when a thermocouple uses the built-in cold junction. CopyScans removes
 * that extra sample from what the caller sees and keeps the latest in lastCjcSample_. The
 * conversions take their ranges from channelList_ and the junction reference from lastCjcSample_,
 * so they depend on an earlier Start and on a scan having been copied.
 */
#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>

#include <oxadaq/OxaChannels.h>
#include <oxadaq/OxaTemperature.h>
#include <oxaplugin/OxaOs.h>
#include <oxaplugin/OxaThermocoupleBlock.h>

#include "OxaNtvnDevice.h"
#include "OxaNtvnIOModule.h"
#include "OxaNtvnSubsystems.h"

using namespace OxaDaq;

namespace {

constexpr std::uint32_t kColdJunctionChannel = 24;
constexpr double kColdJunctionVoltsPerKelvin = 0.00295;
constexpr int kKelvin = OxaTemperatureScaleKelvin;

bool IsAnalogInputModel(int model) {
  return model == kModelAI201 || model == kModelAI202 || model == kModelAI205 || model == kModelAI225;
}

const COxaTCChannel* Thermocouple(const COxaChannel* channel) { return dynamic_cast<const COxaTCChannel*>(channel); }

}  // namespace

// Picks the range that contains the wanted span with the least room to spare. A later range wins
// only if both its margins are strictly smaller. With +/-15, +/-1.5 and +/-0.15 V listed, a span
// of -1 to 1 leaves margins of 14, then 0.5, and does not fit the third, so the result is 1. It is
// 0 also when nothing fits.
int COxaNtvnAISubsystem::ChooseRange(double minimum, double maximum) const {
  const auto ranges = device_->GetAIRanges();
  int best = 0;
  double bestLow = DBL_MAX, bestHigh = DBL_MAX;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const auto [lo, hi] = ranges[i];
    if (lo > minimum || hi < maximum) continue;
    if (minimum - lo < bestLow && hi - maximum < bestHigh) {
      bestLow = minimum - lo;
      bestHigh = hi - maximum;
      best = static_cast<int>(i);
    }
  }
  return best;
}

int COxaNtvnAISubsystem::Configure(COxaSessionImpl* session) {
  {
    const std::lock_guard<std::mutex> hold(filtersLock_);
    filters_.clear();
  }
  return COxaNtvnSubsystem::Configure(session);
}

// The convert clock takes bits 4 and 5 and the scan clock bits 2 and 3, except on the 0x205, where
// the scan clock uses bits 4 and 5 too. Only external triggers add bits. On an 0x201, internal
// clocks with an external rising start trigger give 0x10 | 0x4 | 0x40 = 0x54.
std::uint32_t COxaNtvnAISubsystem::TimingBits() const {
  const COxaTiming& timing = session_->timing;
  const bool filtered = device_->Model() == kModelAI205;
  std::uint32_t bits = 0;
  switch (timing.GetConvertClockSource()) {
    case OxaTimingClockSourceInternal: bits |= 0x10; break;
    case OxaTimingClockSourceExternal:
    case OxaTimingClockSourceSlave: bits |= 0x30; break;
    case OxaTimingClockSourceSoftware: bits |= 0x20; break;
    default: break;
  }
  switch (timing.GetScanClockSource()) {
    case OxaTimingClockSourceInternal: bits |= filtered ? 0x10 : 0x4; break;
    case OxaTimingClockSourceExternal:
    case OxaTimingClockSourceSlave: bits |= filtered ? 0x30 : 0xC; break;
    case OxaTimingClockSourceSoftware: bits |= filtered ? 0x20 : 0x8; break;
    default: break;
  }
  const auto edgeBits = [](const COxaTrigger& trigger, std::uint32_t both, std::uint32_t rising) -> std::uint32_t {
    if (trigger.GetTriggerSource() != OxaTriggerSourceExternal) return 0;
    const _tOxaDigitalEdge edge = trigger.GetTriggerEdge();
    if (edge == OxaDigitalEdgeFalling || edge == OxaDigitalEdgeBoth) return both;
    return edge == OxaDigitalEdgeRising ? rising : 0;
  };
  bits |= edgeBits(session_->startTrigger, 0xC0, 0x40);
  bits |= edgeBits(session_->stopTrigger, 0x300, 0x100);
  return bits;
}

int COxaNtvnAISubsystem::Start() {
  return StartWithChannels("AI", [this]() {
    // Both are reset on each start, or the timing bits and extra column of an earlier run would
    // carry over.
    config_ = 0x5403;
    cjcAppended_ = false;
    const int model = device_->Model();
    if (!IsAnalogInputModel(model)) return static_cast<int>(OXADAQ_ERR_DEVICE_NOT_FOUND);
    config_ |= 0x20000;
    const auto& channels = session_->channels;
    if (channels.size() > static_cast<std::size_t>(kMaxChannels)) return static_cast<int>(OXADAQ_ERR_INVALID_PARAMETER);
    for (std::size_t i = 0; i < channels.size(); ++i) {
      const auto* channel = dynamic_cast<const COxaAIChannel*>(channels[i]);
      if (channel == nullptr) return static_cast<int>(OXADAQ_ERR_INVALID_PARAMETER);
      if (const COxaTCChannel* tc = Thermocouple(channel); tc != nullptr) {
        if (tc->GetCJCType() == OxaCJCTypeBuiltIn) {
          if (model != kModelAI201) return static_cast<int>(OXADAQ_ERR_NOT_CAPABLE);
          cjcAppended_ = true;
        } else if (tc->GetCJCType() != OxaCJCTypeConstant) {
          return static_cast<int>(OXADAQ_ERR_INVALID_PARAMETER);
        }
      }
      const auto range = static_cast<std::uint32_t>(ChooseRange(channel->GetMinimum(), channel->GetMaximum()));
      const std::uint32_t differential = channel->GetInputMode() == OxaAIChannelInputModeDifferential ? 0x8000u : 0u;
      // Channel 3 with range 1, differential, becomes 0x8103. ColdJunction and Convert shift right
      // by 8 and mask with 0xF to get the range back.
      channelList_[i] = static_cast<std::uint32_t>(channel->GetIndex()) | ((range & 0xFu) << 8) | differential;
      if (model == kModelAI205) {
        const std::lock_guard<std::mutex> hold(filtersLock_);
        filters_.try_emplace(channel->GetIndex());
      }
    }
    scanSize_ = static_cast<std::int32_t>(channels.size());
    // The junction goes last so that the session's channels keep their positions and CopyScans can
    // cut it off the end. At 298.15 K it gives about 0.88 V, inside the +/-1.5 V asked for.
    if (cjcAppended_) {
      const auto range = static_cast<std::uint32_t>(ChooseRange(-1.5, 1.5));
      channelList_[static_cast<std::size_t>(scanSize_)] = ((range & 0xFu) << 8) | 0x8000u | kColdJunctionChannel;
      ++scanSize_;
    }
    config_ |= TimingBits();
    return static_cast<int>(OXADAQ_SUCCESS);
  });
}

int COxaNtvnAISubsystem::Stop() { return StopTraced("AI"); }

// With a cold junction appended, source scans are one sample longer than destination scans. For
// three channels of 4 bytes, wide is 16 and narrow 12, so scan 2 moves from byte 32 to byte 24.
// Only the last scan's junction sample is kept, and a count of 0 leaves the stored one alone.
void COxaNtvnAISubsystem::CopyScans(void* destination, const void* source, std::int32_t count, std::size_t width) {
  if (!cjcAppended_) {
    COxaNtvnSubsystem::CopyScans(destination, source, count, width);
    return;
  }
  const std::size_t wide = static_cast<std::size_t>(scanSize_) * width;
  const std::size_t narrow = wide - width;
  auto* out = static_cast<unsigned char*>(destination);
  const auto* in = static_cast<const unsigned char*>(source);
  for (std::int32_t s = 0; s < count; ++s) {
    const unsigned char* scan = in + static_cast<std::size_t>(s) * wide;
    std::memcpy(out + static_cast<std::size_t>(s) * narrow, scan, narrow);
    if (s + 1 < count) continue;
    if (width == 2) {
      std::uint16_t sample = 0;
      std::memcpy(&sample, scan + narrow, sizeof(sample));
      lastCjcSample_.store(sample);
    } else {
      std::uint32_t sample = 0;
      std::memcpy(&sample, scan + narrow, sizeof(sample));
      lastCjcSample_.store(sample);
    }
  }
}

template <typename Sample>
int COxaNtvnAISubsystem::ReadScan(Sample* scan, int flag) {
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  // Has room for the extra junction sample, which CopyScans then drops, so the caller's buffer
  // needs space for its own channels only.
  Sample samples[kMaxChannels + 1] = {};
  if (Library().ReadAIChannel(handle_, device_->GetIndex(), flag, scanSize_, channelList_.data(), samples) < 0)
    return OXADAQ_ERR_DEVICE_ACCESS;
  CopyScans(scan, samples, 1, sizeof(Sample));
  CountSingleScan();
  return OXADAQ_SUCCESS;
}

int COxaNtvnAISubsystem::ReadSingleScan(std::uint32_t* scan) { return ReadScan(scan, 0x8004); }
int COxaNtvnAISubsystem::ReadSingleScan(std::uint16_t* scan) { return ReadScan(scan, 0x8002); }

// The range index is ignored for the 0x225, which has a single span. Its 32-bit samples must
// arrive shifted and in offset form, as Convert prepares them.
int COxaNtvnAISubsystem::RawToVolts(std::uint32_t value, int index, double* volts, bool narrow) const {
  const int model = device_->Model();
  if (!IsAnalogInputModel(model)) return OXADAQ_ERR_DEVICE_NOT_FOUND;
  if (model == kModelAI225) {
    // A 16-bit sample holds the code's top 16 bits: scaled over 16 bits, not 24, or every value
    // would read about -1.25 V.
    *volts = static_cast<double>(value) * 2.5 / (narrow ? 65535.0 : 16777215.0) - 1.25;
    return OXADAQ_SUCCESS;
  }
  if (index < 0 || index > 3) return OXADAQ_ERR_INVALID_PARAMETER;
  if (model == kModelAI205) {
    // Codes are 18 bits wide: 0 is -r and 262143 is +r. The mask also removes the scan place that
    // buffered samples carry in their top bits.
    static constexpr double kRanges[] = {100.0, 10.0, 1.0, 0.1};
    const double r = kRanges[index];
    *volts = static_cast<double>(value & 0x3FFFFu) * 2 * r / 262143.0 - r;
    return OXADAQ_SUCCESS;
  }
  static constexpr double kRanges[] = {15.0, 1.5, 0.15, 0.015};
  // Flipping bit 15 turns two's complement into an offset code: 0x8000 becomes 0, which is -r, and
  // 0x7FFF becomes 65535, which is +r.
  const double r = kRanges[index];
  *volts = static_cast<double>((value ^ 0x8000u) & 0xFFFFu) * 2 * r / 65535.0 - r;
  return OXADAQ_SUCCESS;
}

// Valid only when Start has appended the junction, since the last list entry is taken as its
// range. 0.88 V divided by 0.00295 is about 298.3 K, which is then converted to the requested
// scale.
int COxaNtvnAISubsystem::ColdJunction(int scale, double* temperature) const {
  double volts = 0;
  const int index = static_cast<int>((channelList_[static_cast<std::size_t>(scanSize_ - 1)] >> 8) & 0xFu);
  if (const int failed = RawToVolts(lastCjcSample_.load(), index, &volts); failed != OXADAQ_SUCCESS) return failed;
  return OxaDaqConvertTempScale(kKelvin, volts / kColdJunctionVoltsPerKelvin, scale, temperature);
}

// Works channel by channel over interleaved scans, so range, reference and thermocouple block are
// set up once per channel. A built-in reference comes from the latest junction sample and applies
// to all scans of the call.
template <typename Sample>
int COxaNtvnAISubsystem::Convert(const Sample* raw, double* scaled, std::int32_t numberOfScans, std::int32_t scanSize) {
  if (session_ == nullptr) return OXADAQ_ERR_INVALID_STATE;
  if (raw == nullptr || scaled == nullptr || numberOfScans < 0 || scanSize < 0) return OXADAQ_ERR_INVALID_PARAMETER;
  // Only the channels set up at Start have a range to convert by.
  const std::int32_t channels = cjcAppended_ ? scanSize_ - 1 : scanSize_;
  if (scanSize > channels || scanSize > static_cast<std::int32_t>(session_->channels.size()))
    return OXADAQ_ERR_INVALID_PARAMETER;
  const bool wide = sizeof(Sample) == 4;
  // The 0x205's buffered 32-bit samples name their place in the scan in their top four bits.
  const bool placed = wide && Buffered() && device_->Model() == kModelAI205;
  for (std::int32_t i = 0; i < scanSize; ++i) {
    const COxaTCChannel* tc = Thermocouple(session_->channels[static_cast<std::size_t>(i)]);
    double reference = 0;
    if (tc != nullptr) {
      if (tc->GetCJCType() != OxaCJCTypeBuiltIn) {
        reference = tc->GetCJCConstant();
      } else if (const int failed = ColdJunction(tc->GetTemperatureScale(), &reference); failed != 0) {
        return failed;
      }
    }
    const int index = static_cast<int>((channelList_[static_cast<std::size_t>(i)] >> 8) & 0xFu);
    std::optional<OxaPlugin::ThermocoupleBlock> block;
    if (tc != nullptr) block.emplace(tc->GetThermocoupleType(), tc->GetTemperatureScale(), reference, scaled);
    for (std::int32_t j = 0; j < numberOfScans; ++j) {
      const std::size_t at = static_cast<std::size_t>(j) * static_cast<std::size_t>(scanSize) + static_cast<std::size_t>(i);
      auto value = static_cast<std::uint32_t>(raw[at]);
      // The code sits in bits 5 to 28 as two's complement. Flipping its top bit gives the offset
      // code RawToVolts scales, so 0 becomes 0x800000, about 0 V.
      if (wide && device_->Model() == kModelAI225) value = ((value >> 5) & 0xFFFFFFu) ^ 0x800000u;
      std::size_t into = at;
      // The result is stored by the place the sample carries, not by where it was read: with four
      // channels, scan 2 and place 1 go to 2 * 4 + 1 = 9. A place beyond the scan writes nothing.
      if (placed) {
        const auto place = static_cast<std::int32_t>(value >> 28);
        if (place >= scanSize) continue;
        into = static_cast<std::size_t>(j) * static_cast<std::size_t>(scanSize) + static_cast<std::size_t>(place);
      }
      double volts = 0;
      if (const int failed = RawToVolts(value, index, &volts, !wide); failed != OXADAQ_SUCCESS) {
        // The samples before it were converted, or their conversion's failure came first.
        if (const int converted = block ? block->Flush() : OXADAQ_SUCCESS; converted != OXADAQ_SUCCESS) return converted;
        return failed;
      }
      if (block) {
        if (const int failed = block->Add(into, volts); failed != OXADAQ_SUCCESS) return failed;
      } else {
        scaled[into] = volts;
      }
    }
    if (const int failed = block ? block->Flush() : OXADAQ_SUCCESS; failed != OXADAQ_SUCCESS) return failed;
  }
  return OXADAQ_SUCCESS;
}

int COxaNtvnAISubsystem::ConvertRawToScaled(const std::uint32_t* raw, double* scaled, std::int32_t n, std::int32_t size) {
  return Convert(raw, scaled, n, size);
}
int COxaNtvnAISubsystem::ConvertRawToScaled(const std::uint16_t* raw, double* scaled, std::int32_t n, std::int32_t size) {
  return Convert(raw, scaled, n, size);
}
