#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <oxadaq/OxaChannels.h>
#include <oxadaq/OxaTemperature.h>
#include <oxaplugin/OxaThermocoupleBlock.h>

#include "OxaSimuDevice.h"
#include "OxaSimuSubsystems.h"

using namespace OxaDaq;

COxaSimuAISubsystem::COxaSimuAISubsystem() = default;
COxaSimuAISubsystem::~COxaSimuAISubsystem() { HaltWorker(); }

int COxaSimuAISubsystem::Start() {
  return StartWithChannels("AI", [this](std::vector<std::int32_t>& numbers) {
    std::vector<double> minimum;
    std::vector<double> maximum;
    std::vector<Thermocouple> thermocouples;
    for (COxaChannel* channel : session_->channels) {
      const auto* ai = dynamic_cast<const COxaAIChannel*>(channel);
      // The number indexes the device's loopback map.
      if (ai == nullptr || ai->GetIndex() < 0 || ai->GetIndex() >= kSimuLoopbackEntries) return static_cast<int>(OXADAQ_ERR_CHANNEL_NOT_FOUND);
      numbers.push_back(ai->GetIndex());
      minimum.push_back(ai->GetMinimum());
      maximum.push_back(ai->GetMaximum());
      Thermocouple tc;
      if (const auto* thermo = dynamic_cast<const COxaTCChannel*>(ai)) {
        if (thermo->GetCJCType() != OxaCJCTypeConstant) return static_cast<int>(OXADAQ_ERR_NOT_CAPABLE);
        tc = {true, thermo->GetThermocoupleType(), thermo->GetTemperatureScale(), thermo->GetCJCConstant()};
      }
      thermocouples.push_back(tc);
    }
    minimum_ = std::move(minimum);
    maximum_ = std::move(maximum);
    thermocouples_ = std::move(thermocouples);
    return static_cast<int>(OXADAQ_SUCCESS);
  });
}

// floor(r x ((2^resolution - 1) div 2) / 32767), in 64 bits so that 18 bits cannot overflow.
std::int32_t COxaSimuAISubsystem::RandomSample() {
  const std::int64_t half = ((std::int64_t{1} << resolution_) - 1) / 2;
  return static_cast<std::int32_t>(std::int64_t{random_.Next()} * half / 32767);
}

int COxaSimuAISubsystem::ReadSingleScan(std::uint16_t* scan) {
  if (SampleSize() > 2) return OXADAQ_ERR_DATA_TYPE;
  if (const int misfit = OxaCheckScanFit(record_, static_cast<std::int32_t>(channelList_.size())); misfit != OXADAQ_SUCCESS) return misfit;
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  if (scan == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  std::vector<std::uint16_t> samples(channelList_.size());
  for (std::size_t j = 0; j < channelList_.size(); ++j) {
    const std::int32_t output = device_->AnalogLoopback(channelList_[j]);
    samples[j] = output >= 0 ? device_->AnalogOutput().LoopbackValue(output, 0) : static_cast<std::uint16_t>(RandomSample());
  }
  StoreSingleScan(samples.data());
  std::memcpy(scan, samples.data(), samples.size() * sizeof(std::uint16_t));
  return OXADAQ_SUCCESS;
}

int COxaSimuAISubsystem::ReadSingleScan(std::uint32_t* scan) {
  if (SampleSize() < 3 || SampleSize() > 4) return OXADAQ_ERR_DATA_TYPE;
  if (const int misfit = OxaCheckScanFit(record_, static_cast<std::int32_t>(channelList_.size())); misfit != OXADAQ_SUCCESS) return misfit;
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  if (scan == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  std::vector<std::uint32_t> samples(channelList_.size());
  for (std::uint32_t& sample : samples) sample = static_cast<std::uint32_t>(RandomSample());
  StoreSingleScan(samples.data());
  std::memcpy(scan, samples.data(), samples.size() * sizeof(std::uint32_t));
  return OXADAQ_SUCCESS;
}

namespace {
// What the cycle of ten frames and the table of sines may each take. Fixed, not a share of the
// ring: a session's memory is its ring and the frame in hand, however long its frames are; frames
// beyond the cache are computed afresh.
constexpr std::size_t kCacheBytes = std::size_t{16} << 20;
}  // namespace

int COxaSimuAISubsystem::Configure(COxaSessionImpl* session) {
  const int configured = COxaSimuSubsystem::Configure(session);
  if (configured == OXADAQ_SUCCESS) TableAhead(*session);
  return configured;
}

// The table is made for the channels and frames the session is configured with, so that the
// first Start, which makes a short frame itself, spends no sine on it, and the worker's first
// frame of a longer one comes without one either (640,000 sines at 64 channels x 10,000 scans,
// 12 to 50 ms of a 20 ms period on a loaded machine); channels changed before the Start make
// their own there. A configure of the shape the subsystem holds already makes nothing.
void COxaSimuAISubsystem::TableAhead(const COxaSessionImpl& session) {
  if (session.timing.GetMode() != OxaTimingModeBufferedIO) return;
  const std::int32_t scans = session.dataStream.GetNumberOfScans();
  std::vector<std::int32_t> numbers;
  for (COxaChannel* channel : session.channels) {
    const auto* ai = dynamic_cast<const COxaAIChannel*>(channel);
    if (ai == nullptr || ai->GetIndex() < 0 || ai->GetIndex() >= kSimuLoopbackEntries) return;  // Start refuses it
    numbers.push_back(ai->GetIndex());
  }
  if (scans < 1) return;
  KeepShape(numbers, scans);
  TableSines();
  // And the buffer the first frame is written into, its pages backed: the cycle's first, or the
  // worker's own for a frame too long for the cycle. Fresh pages there would hold a first frame
  // up for longer than its period on a loaded virtual machine (2.6 MB at 64 channels x 10,000
  // scans: 20 to 40 ms), and then the next frame would be due at once and a Stop wait for it.
  const std::size_t frameBytes = static_cast<std::size_t>(scans) * numbers.size() * static_cast<std::size_t>(SampleSize());
  if (frameBytes == 0) return;
  if (frameBytes > kCacheBytes / 10) return FrameBuffer(frameBytes, true);
  cycle_.resize(10);
  if (cycle_[0].capacity() >= frameBytes) return;
  cycle_[0].reserve(frameBytes);
  OxaOsBackPagesAhead(cycle_[0].data(), frameBytes);
}

void COxaSimuAISubsystem::KeepShape(const std::vector<std::int32_t>& channels, std::int32_t scans) {
  if (shapeScans_ == scans && shapeChannels_ == channels) return;
  // What another shape made is let go, its memory with it.
  std::vector<double>().swap(unitSines_);
  std::vector<COxaSimuFrame>().swap(cycle_);
  shapeChannels_ = channels;
  shapeScans_ = scans;
}

void COxaSimuAISubsystem::TableSines() {
  if (!unitSines_.empty()) return;
  const auto n = static_cast<std::int32_t>(shapeChannels_.size());
  const std::size_t samples = static_cast<std::size_t>(shapeScans_) * static_cast<std::size_t>(n);
  if (samples == 0 || samples > kCacheBytes / sizeof(double)) return;
  // Filled as made, not zeroed first: the table is megabytes for a long frame.
  unitSines_.reserve(samples);
  OxaOsAdviseHugePages(unitSines_.data(), unitSines_.capacity() * sizeof(double));
  OxaOsPopulatePages(unitSines_.data(), samples * sizeof(double));
  for (std::int32_t i = 0; i < shapeScans_; ++i)
    for (std::int32_t j = 0; j < n; ++j)
      unitSines_.push_back(std::sin((shapeChannels_[static_cast<std::size_t>(j)] + 1) * 6.283 * i / shapeScans_));
}

void COxaSimuAISubsystem::Prepare() {
  KeepShape(channelList_, scansPerFrame_);
  TableSines();
  const std::size_t frameBytes = static_cast<std::size_t>(scansPerFrame_) * channelList_.size() * static_cast<std::size_t>(SampleSize());
  // Frames of the cycle made by an earlier run of this shape are served as they are.
  cycle_.resize(10);
  cycled_ = frameBytes > 0 && frameBytes <= kCacheBytes / 10;
}

// The table and the cycle stay for the next run of the same shape, in this session or another.
void COxaSimuAISubsystem::WorkerBody() {
  RunLoop("AIThread: SetEvent\n");
  OxaOsTrace("Simu Stop\n");
}

// Channel c shows c + 1 sine periods per frame; the amplitude steps down over ten frames.
void COxaSimuAISubsystem::Sines(std::int64_t k, COxaSimuFrame& frame) const {
  const std::int64_t amplitude = (std::int64_t{1} << (resolution_ - 1)) / (k % 10 + 1);
  const auto n = static_cast<std::int32_t>(channelList_.size());
  const bool narrow = SampleSize() == 2;
  const bool tabled = !unitSines_.empty();
  for (std::int32_t i = 0; i < scansPerFrame_; ++i) {
    for (std::int32_t j = 0; j < n; ++j) {
      const std::int32_t c = channelList_[static_cast<std::size_t>(j)];
      const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j);
      const double unit = tabled ? unitSines_[at] : std::sin((c + 1) * 6.283 * i / scansPerFrame_);
      const auto sine = static_cast<std::int32_t>(std::trunc(static_cast<double>(amplitude) * unit));
      if (narrow) {
        const auto value = static_cast<std::uint16_t>(sine);
        std::memcpy(frame.data() + at * 2, &value, 2);
      } else {
        const auto value = static_cast<std::uint32_t>(sine);
        std::memcpy(frame.data() + at * 4, &value, 4);
      }
    }
  }
}

// The looped-back channels (16-bit samples only) carry the analog output's values instead; a
// frame without them goes to the ring straight from the cycle.
const unsigned char* COxaSimuAISubsystem::Frame(std::int64_t k, std::int32_t, COxaSimuFrame& frame) {
  const auto n = channelList_.size();
  std::vector<std::int32_t> outputs;
  bool echo = false;
  if (SampleSize() == 2) {
    outputs.assign(n, -1);
    for (std::size_t j = 0; j < n; ++j) {
      outputs[j] = device_->AnalogLoopback(channelList_[j]);
      echo = echo || outputs[j] >= 0;
    }
  }
  if (cycled_) {
    COxaSimuFrame& kept = cycle_[static_cast<std::size_t>(k % 10)];
    if (kept.empty()) {
      kept.resize(frame.size());
      OxaOsPopulatePages(kept.data(), kept.size());
      Sines(k, kept);
    }
    if (!echo) return kept.data();
    frame = kept;
  } else {
    // Written whole from the first frame on: its pages are backed in one call, where each would
    // fault on its first write.
    if (k == 0) OxaOsPopulatePages(frame.data(), frame.size());
    Sines(k, frame);
  }
  std::vector<std::uint16_t> values;
  for (std::size_t j = 0; j < n && echo; ++j) {
    if (outputs[j] < 0) continue;
    values.resize(static_cast<std::size_t>(scansPerFrame_));
    device_->AnalogOutput().LoopbackValues(outputs[j], scansPerFrame_, values.data());
    for (std::size_t i = 0; i < values.size(); ++i) std::memcpy(frame.data() + (i * n + j) * 2, &values[i], 2);
  }
  return frame.data();
}

template <typename Sample>
int COxaSimuAISubsystem::Convert(const Sample* raw, double* scaled, std::int32_t numberOfScans, std::int32_t scanSize) {
  // The ranges are those of the channels the last Start loaded; a wider scan has none.
  if (numberOfScans < 0 || scanSize < 0 || static_cast<std::size_t>(scanSize) > minimum_.size()) return OXADAQ_ERR_INVALID_PARAMETER;
  if ((raw == nullptr || scaled == nullptr) && numberOfScans > 0 && scanSize > 0) return OXADAQ_ERR_INVALID_PARAMETER;
  using Signed = std::make_signed_t<Sample>;
  const double codes = static_cast<double>((std::int64_t{1} << resolution_) - 1);
  const auto m = static_cast<std::size_t>(scanSize);
  for (std::size_t p = 0; p < m; ++p) {
    const double span = maximum_[p] - minimum_[p];
    for (std::size_t s = 0; s < static_cast<std::size_t>(numberOfScans); ++s)
      scaled[s * m + p] = static_cast<double>(static_cast<Signed>(raw[s * m + p])) * span / codes;
  }
  // The first failure is the result: a later success must not hide it.
  int result = OXADAQ_SUCCESS;
  for (std::size_t p = 0; p < m; ++p) {
    const Thermocouple& tc = thermocouples_[p];
    if (!tc.present) continue;
    const int converted = OxaPlugin::ConvertThermocoupleColumn(tc.type, tc.scale, tc.cjcConstant, scaled, p,
                                                               static_cast<std::size_t>(numberOfScans), m);
    if (result == OXADAQ_SUCCESS) result = converted;
  }
  return result;
}

int COxaSimuAISubsystem::ConvertRawToScaled(const std::uint32_t* raw, double* scaled, std::int32_t numberOfScans, std::int32_t scanSize) {
  return Convert(raw, scaled, numberOfScans, scanSize);
}
int COxaSimuAISubsystem::ConvertRawToScaled(const std::uint16_t* raw, double* scaled, std::int32_t numberOfScans, std::int32_t scanSize) {
  return Convert(raw, scaled, numberOfScans, scanSize);
}
