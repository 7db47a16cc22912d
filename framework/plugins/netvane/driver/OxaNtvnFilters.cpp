// The 0x205's filter stages: custom properties that address one channel's stage, and the loading
// of every listed channel's stages before a buffered transfer starts.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "OxaNtvnDevice.h"
#include "OxaNtvnIOModule.h"
#include "OxaNtvnSubsystems.h"

using namespace OxaDaq;

namespace {

constexpr int kMaxDecimation = 32;
// Tap sizes arrive in bytes, so the limit is kept in bytes too; SetFilterProperty tests it before
// it copies a single coefficient.
constexpr int kMaxTapBytes = COxaNtvnFilter::kMaxTaps * static_cast<int>(sizeof(double));

std::string Lower(std::string text) {
  // std::tolower is undefined for negative values, so each character goes through unsigned char
  // first.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool IsFilterProperty(const std::string& name) {
  return name == "channel" || name == "stage" || name == "decimation" || name == "tap";
}

}  // namespace

// Every stage starts with three taps of 1.0. PrepareTransfer loads these defaults for a listed
// channel that has no entry in filters_.
COxaNtvnFilter::COxaNtvnFilter() {
  for (int stage = 0; stage < kStages; ++stage) {
    taps[static_cast<std::size_t>(stage)] = 3;
    std::fill_n(coefficients[static_cast<std::size_t>(stage)].begin(), 3, 1.0);
  }
}

// Names are matched in lower case, so "Tap" and "TAP" are one property. Any other model, or a
// subsystem not yet bound to a device, answers as if the property did not exist.
int COxaNtvnAISubsystem::SetCustomProperty(std::string name, int size, void* value) {
  name = Lower(std::move(name));
  if (device_ == nullptr || device_->Model() != kModelAI205 || !IsFilterProperty(name)) return OXADAQ_ERR_ATTRIBUTE_NOT_FOUND;
  return SetFilterProperty(name, size, value);
}

int COxaNtvnAISubsystem::GetCustomProperty(std::string name, int size, void* value) {
  name = Lower(std::move(name));
  if (device_ == nullptr || device_->Model() != kModelAI205 || !IsFilterProperty(name)) return OXADAQ_ERR_ATTRIBUTE_NOT_FOUND;
  return GetFilterProperty(name, size, value);
}

// The properties work as a cursor: "channel" and "stage" choose the target, and later "decimation"
// and "tap" calls write to it. Both choices persist, so selecting another channel keeps the
// current stage. "tap" takes an array of doubles of varying size; the other three take exactly one
// 32-bit integer.
int COxaNtvnAISubsystem::SetFilterProperty(const std::string& name, int size, const void* value) {
  if (name == "tap") {
    if (size < 0) return OXADAQ_ERR_ATTRIBUTE_TYPE;
    if (size > kMaxTapBytes) return OXADAQ_ERR_OUT_OF_RANGE;
  } else if (size != static_cast<int>(sizeof(std::int32_t))) {
    return OXADAQ_ERR_ATTRIBUTE_TYPE;
  }
  if (value == nullptr && size > 0) return OXADAQ_ERR_INVALID_PARAMETER;
  std::int32_t number = 0;
  // The size test above guarantees four readable bytes here; a tap array may be shorter, or empty
  // with a null pointer.
  if (name != "tap") std::memcpy(&number, value, sizeof(number));
  const std::lock_guard<std::mutex> hold(filtersLock_);
  if (name == "channel") {
    if (number < 0 || number >= device_->GetNumberOfChannels(OxaSubsystemKindAI)) return OXADAQ_ERR_OUT_OF_RANGE;
    currentChannel_ = number;
    // Selecting a channel is what creates its entry. try_emplace leaves an existing one alone, so
    // coming back to a channel keeps its settings.
    filters_.try_emplace(number);
    return OXADAQ_SUCCESS;
  }
  if (name == "stage") {
    if (number < 0 || number >= COxaNtvnFilter::kStages) return OXADAQ_ERR_OUT_OF_RANGE;
    currentStage_ = number;
    return OXADAQ_SUCCESS;
  }
  if (name == "decimation" && (number < 0 || number > kMaxDecimation)) return OXADAQ_ERR_OUT_OF_RANGE;
  const auto found = filters_.find(currentChannel_);
  // With no entry for the current channel the value is dropped, and the call still reports
  // success.
  if (found == filters_.end()) return OXADAQ_SUCCESS;
  const auto stage = static_cast<std::size_t>(currentStage_);
  if (name == "decimation") {
    found->second.decimation[stage] = number;
    return OXADAQ_SUCCESS;
  }
  // Whole coefficients only: a trailing part of one is not taken.
  const int taps = size / static_cast<int>(sizeof(double));
  found->second.taps[stage] = taps;
  if (taps > 0) std::memcpy(found->second.coefficients[stage].data(), value, static_cast<std::size_t>(taps) * sizeof(double));
  return OXADAQ_SUCCESS;
}

int COxaNtvnAISubsystem::GetFilterProperty(const std::string& name, int size, void* value) {
  if (name == "tap") {
    if (size < 0) return OXADAQ_ERR_ATTRIBUTE_TYPE;
  } else if (size != static_cast<int>(sizeof(std::int32_t))) {
    return OXADAQ_ERR_ATTRIBUTE_TYPE;
  }
  if (value == nullptr && size > 0) return OXADAQ_ERR_INVALID_PARAMETER;
  const std::lock_guard<std::mutex> hold(filtersLock_);
  std::int32_t number = 0;
  const auto found = filters_.find(currentChannel_);
  const auto stage = static_cast<std::size_t>(currentStage_);
  if (name == "channel") {
    number = currentChannel_;
  } else if (name == "stage") {
    number = currentStage_;
  } else if (found == filters_.end()) {
    // Success here leaves the caller's buffer untouched, so a caller cannot tell this case from
    // the return value.
    return OXADAQ_SUCCESS;
  } else if (name == "decimation") {
    number = found->second.decimation[stage];
  } else {
    // The smaller of the two sizes is copied: a 100-byte buffer for a 3-tap stage receives 24
    // bytes, a 16-byte one just the first two coefficients.
    const std::size_t bytes = std::min(static_cast<std::size_t>(size), static_cast<std::size_t>(found->second.taps[stage]) * sizeof(double));
    if (bytes > 0) std::memcpy(value, found->second.coefficients[stage].data(), bytes);
    return OXADAQ_SUCCESS;
  }
  std::memcpy(value, &number, sizeof(number));
  return OXADAQ_SUCCESS;
}

// Loads all stages of each listed channel into the module. The settings are first copied under
// filtersLock_ and sent after it is released, so property calls do not wait for the module; a
// change made after the copy waits for the next load.
int COxaNtvnAISubsystem::PrepareTransfer() {
  if (device_->Model() != kModelAI205) return OXADAQ_SUCCESS;
  std::vector<std::pair<int, COxaNtvnFilter>> loads;
  {
    const std::lock_guard<std::mutex> hold(filtersLock_);
    for (std::int32_t i = 0; i < scanSize_; ++i) {
      // The low byte of a list entry is the channel number: 0x00010005 gives channel 5.
      const int channel = static_cast<int>(channelList_[static_cast<std::size_t>(i)] & 0xFFu);
      const auto found = filters_.find(channel);
      loads.emplace_back(channel, found == filters_.end() ? COxaNtvnFilter() : found->second);
    }
  }
  for (const auto& [channel, filter] : loads) {
    for (int stage = 0; stage < COxaNtvnFilter::kStages; ++stage) {
      const auto s = static_cast<std::size_t>(stage);
      // The first failure ends the loading; stages already sent are not undone.
      if (Library().Adv205LoadCoeff(handle_, device_->GetIndex(), stage, channel, filter.decimation[s], filter.taps[s],
                                    filter.coefficients[s].data()) < 0)
        return OXADAQ_ERR_DEVICE_ACCESS;
    }
  }
  return OXADAQ_SUCCESS;
}
