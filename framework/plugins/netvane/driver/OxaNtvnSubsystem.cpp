#include "OxaNtvnSubsystem.h"

#include <oxaplugin/OxaOs.h>

#include "OxaNtvnDevice.h"
#include "OxaNtvnIOModule.h"

using namespace OxaDaq;

COxaNtvnSubsystem::COxaNtvnSubsystem(int kind) : kind_(kind) {}

COxaNtvnSubsystem::~COxaNtvnSubsystem() = default;

void COxaNtvnSubsystem::Bind(COxaNtvnDevice* device, COxaNtvnIOModule* module, int kind, std::int32_t resolution) {
  device_ = device;
  ioModule_ = module;
  kind_ = kind;
  resolution_ = resolution;
}

void COxaNtvnSubsystem::SetCapabilityWords(std::int32_t coding, std::int32_t align, std::int32_t simult) {
  coding_ = coding;
  align_ = align;
  simult_ = simult;
}

const COxaNtvnLibrary& COxaNtvnSubsystem::Library() const { return ioModule_->Library(); }

bool COxaNtvnSubsystem::IsInput() const {
  return kind_ == OxaSubsystemKindAI || kind_ == OxaSubsystemKindDI || kind_ == OxaSubsystemKindCI;
}

int COxaNtvnSubsystem::Configure(COxaSessionImpl* session) {
  if (session == nullptr) return OXADAQ_ERR_INVALID_SESSION;
  if (state_.load() != OxaDriverSessionStateIdle) return OXADAQ_ERR_INVALID_STATE;
  if (ioModule_ == nullptr) return OXADAQ_ERR_DEVICE_ACCESS;
  // The buffered transfer worker is not part of this plug-in yet.
  if (session->timing.GetMode() == OxaTimingModeBufferedIO) return OXADAQ_ERR_NO_BUFFERED_IO;
  if (handle_ == -1) {
    const int handle = ioModule_->Open();
    if (handle < 0) {
      OxaOsTrace("Cannot open IOModule.\n");
      return OXADAQ_ERR_DEVICE_ACCESS;
    }
    handle_ = handle;
  }
  session_ = session;
  stream_ = session->dataStream.GetImpl();
  scanSize_ = static_cast<std::int32_t>(session->channels.size());
  stream_->sampleSize = GetSampleSize();
  state_.store(OxaDriverSessionStateConfigured);
  return OXADAQ_SUCCESS;
}

int COxaNtvnSubsystem::GetCustomProperty(std::string, int, void*) { return OXADAQ_ERR_ATTRIBUTE_NOT_FOUND; }
int COxaNtvnSubsystem::SetCustomProperty(std::string, int, void*) { return OXADAQ_ERR_ATTRIBUTE_NOT_FOUND; }

int COxaNtvnSubsystem::Start() {
  const int state = state_.load();
  if (state == OxaDriverSessionStateRunning) return OXADAQ_SUCCESS;
  if (state != OxaDriverSessionStateConfigured) return OXADAQ_ERR_INVALID_STATE;
  state_.store(OxaDriverSessionStateRunning);
  return OXADAQ_SUCCESS;
}

int COxaNtvnSubsystem::StartWithChannels(const char* kind, const std::function<int()>& collect) {
  const int state = state_.load();
  if (state == OxaDriverSessionStateRunning) return OXADAQ_SUCCESS;
  if (state != OxaDriverSessionStateConfigured) {
    OxaOsTrace("%sSubsystem Start: error state is %d, should be %d\n", kind, state, OxaDriverSessionStateConfigured);
    return OXADAQ_ERR_INVALID_STATE;
  }
  if (const int refused = collect(); refused != OXADAQ_SUCCESS) return refused;
  return COxaNtvnSubsystem::Start();
}

int COxaNtvnSubsystem::CollectChannelNumbers() {
  const auto& channels = session_->channels;
  // The list has room for 128 channels; more would run past it.
  if (channels.size() > static_cast<std::size_t>(kMaxChannels)) return OXADAQ_ERR_INVALID_PARAMETER;
  scanSize_ = static_cast<std::int32_t>(channels.size());
  for (std::size_t i = 0; i < channels.size(); ++i) channelList_[i] = static_cast<std::uint32_t>(channels[i]->GetIndex());
  return OXADAQ_SUCCESS;
}

int COxaNtvnSubsystem::Stop() {
  const int state = state_.load();
  if (state == OxaDriverSessionStateConfigured) {
    OxaOsTrace("Subsystem already stopped!\n");
    return OXADAQ_SUCCESS;
  }
  if (state != OxaDriverSessionStateRunning) return OXADAQ_ERR_INVALID_STATE;
  state_.store(OxaDriverSessionStateConfigured);
  return OXADAQ_SUCCESS;
}

int COxaNtvnSubsystem::StopTraced(const char* kind) {
  const int result = COxaNtvnSubsystem::Stop();
  if (result != OXADAQ_SUCCESS) OxaOsTrace("%sSubsystem Stop: error %d\n", kind, result);
  return result;
}

int COxaNtvnSubsystem::CleanUp() {
  if (state_.load() == OxaDriverSessionStateRunning) (void)Stop();
  if (state_.load() != OxaDriverSessionStateConfigured) return OXADAQ_ERR_INVALID_STATE;
  ioModule_->Close(handle_);
  handle_ = -1;
  state_.store(OxaDriverSessionStateIdle);
  return OXADAQ_SUCCESS;
}

int COxaNtvnSubsystem::ReadSingleScan(std::uint32_t*) { return OXADAQ_ERR_PLUGIN; }
int COxaNtvnSubsystem::ReadSingleScan(std::uint16_t*) { return OXADAQ_SUCCESS; }
int COxaNtvnSubsystem::WriteSingleScan(std::uint32_t*) { return OXADAQ_ERR_PLUGIN; }
int COxaNtvnSubsystem::WriteSingleScan(std::uint16_t*) { return OXADAQ_SUCCESS; }

int COxaNtvnSubsystem::ConvertRawToScaled(const std::uint32_t*, double*, std::int32_t, std::int32_t) { return OXADAQ_ERR_PLUGIN; }
int COxaNtvnSubsystem::ConvertRawToScaled(const std::uint16_t*, double*, std::int32_t, std::int32_t) { return OXADAQ_ERR_PLUGIN; }
int COxaNtvnSubsystem::ConvertScaledToRaw(const double*, std::uint32_t*, std::int32_t, std::int32_t) { return OXADAQ_ERR_PLUGIN; }
int COxaNtvnSubsystem::ConvertScaledToRaw(const double*, std::uint16_t*, std::int32_t, std::int32_t) { return OXADAQ_ERR_PLUGIN; }

void COxaNtvnSubsystem::CountSingleScan() {
  if (stream_ == nullptr) return;
  stream_->availableScans.store(1);
  stream_->totalScans.fetch_add(1);
}

int COxaNtvnSubsystem::SingleScans(std::int32_t numberOfScans, void* buffer, bool write) {
  const bool narrow = GetSampleSize() == 2;
  for (std::int32_t i = 0; i < numberOfScans; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(scanSize_);
    int result = OXADAQ_SUCCESS;
    if (narrow) {
      auto* scan = static_cast<std::uint16_t*>(buffer) + at;
      result = write ? WriteSingleScan(scan) : ReadSingleScan(scan);
    } else {
      auto* scan = static_cast<std::uint32_t*>(buffer) + at;
      result = write ? WriteSingleScan(scan) : ReadSingleScan(scan);
    }
    if (result != OXADAQ_SUCCESS) return result;
  }
  return OXADAQ_SUCCESS;
}

template <typename Sample>
int COxaNtvnSubsystem::ReadMultiple(std::int32_t numberOfScans, Sample* buffer, IOxaEventListener* listener) {
  if (state_.load() == OxaDriverSessionStateConfigured) (void)Start();
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  if (numberOfScans < 0 || (numberOfScans > 0 && buffer == nullptr)) return OXADAQ_ERR_INVALID_PARAMETER;
  // Without a worker nothing would ever serve a queued request.
  if (listener != nullptr) return OXADAQ_ERR_PLUGIN;
  const std::lock_guard<std::mutex> hold(lock_);
  return SingleScans(numberOfScans, buffer, false);
}

template <typename Sample>
int COxaNtvnSubsystem::WriteMultiple(std::int32_t numberOfScans, Sample* buffer, IOxaEventListener* listener) {
  const int state = state_.load();
  if (state != OxaDriverSessionStateConfigured && state != OxaDriverSessionStateRunning) return OXADAQ_ERR_INVALID_STATE;
  if (state == OxaDriverSessionStateConfigured) (void)Start();
  if (!Running()) {
    OxaOsTrace("Subsystem WriteMultipleScans: error state is %d, should be %d\n", state_.load(),
               OxaDriverSessionStateRunning);
    return OXADAQ_ERR_INVALID_STATE;
  }
  if (numberOfScans < 0 || (numberOfScans > 0 && buffer == nullptr)) return OXADAQ_ERR_INVALID_PARAMETER;
  if (listener != nullptr) return OXADAQ_ERR_PLUGIN;
  const std::lock_guard<std::mutex> hold(lock_);
  return SingleScans(numberOfScans, buffer, true);
}

int COxaNtvnSubsystem::ReadMultipleScans(std::int32_t n, std::uint32_t* buffer, IOxaEventListener* listener) {
  return ReadMultiple(n, buffer, listener);
}
int COxaNtvnSubsystem::ReadMultipleScans(std::int32_t n, std::uint16_t* buffer, IOxaEventListener* listener) {
  return ReadMultiple(n, buffer, listener);
}
int COxaNtvnSubsystem::WriteMultipleScans(std::int32_t n, std::uint32_t* buffer, IOxaEventListener* listener) {
  return WriteMultiple(n, buffer, listener);
}
int COxaNtvnSubsystem::WriteMultipleScans(std::int32_t n, std::uint16_t* buffer, IOxaEventListener* listener) {
  return WriteMultiple(n, buffer, listener);
}

// Simple I/O keeps no ring: nothing waits to be read and there is no room to fill.
int COxaNtvnSubsystem::GetAvailableScans() {
  const int available = 0;
  OxaOsTrace("Ntvn Subsystem: Available scans = %d\n", available);
  return available;
}

int COxaNtvnSubsystem::GetTotalScans() { return stream_ == nullptr ? 0 : stream_->totalScans.load(); }
int COxaNtvnSubsystem::GetState() { return state_.load(); }
