/*
 * Describes a board to the framework and shares its one handle among the subsystems. The
 * constructor fills the device record from the adapter information, attaches the six subsystems
 * and registers them, without opening the board. OpenBoard and CloseBoard count the users under
 * the device mutex, so only the first open and the last close reach the board API.
 */
#include "OxaCorvaneDevice.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace OxaDaq;

namespace OxaCorvane {

namespace {

// The texts of the board's record are fixed-size fields, not always terminated.
std::string Text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

void FillDeviceRecord(const CvAdapterInfo& info, std::uint32_t adapterNumber, COxaDeviceImpl& record) {
  record.deviceName = Text(info.name, sizeof(info.name));
  record.index = static_cast<std::int32_t>(adapterNumber);
  record.resourceName = "corvane://Dev" + std::to_string(adapterNumber);
  record.serialNumber = Text(info.serial, sizeof(info.serial));
  // Indexed by subsystem kind, so the order must follow the kind numbering. Counter input and
  // output both point to the one counter block and thus report the same channels and bits.
  const CvSubsystemInfo* blocks[OxaSubsystemKindCount] = {&info.analog_in,   &info.analog_out, &info.digital_in,
                                                          &info.digital_out, &info.counter,    &info.counter};
  for (int kind = 0; kind < OxaSubsystemKindCount; ++kind) {
    record.numberOfChannels[kind] = static_cast<std::int32_t>(blocks[kind]->channels);
    record.resolution[kind] = static_cast<std::int32_t>(blocks[kind]->bits);
    record.maxRate[kind] = 0;
  }
  const std::uint32_t boardClass = info.board_class;
  record.maxRate[OxaSubsystemKindAI] = static_cast<std::int32_t>(info.analog_in.rate);
  record.maxRate[OxaSubsystemKindAO] = static_cast<std::int32_t>(info.analog_out.rate);
  // Boards with any analog class bit keep the 0 set in the loop above for digital and counter
  // rates: class 0x20 gets the rates, class 0x3 does not.
  if ((boardClass & kClassAnalog) == 0) {
    record.maxRate[OxaSubsystemKindDI] = static_cast<std::int32_t>(info.digital_in.rate);
    record.maxRate[OxaSubsystemKindDO] = static_cast<std::int32_t>(info.digital_out.rate);
    record.maxRate[OxaSubsystemKindCI] = static_cast<std::int32_t>(info.counter.rate);
    record.maxRate[OxaSubsystemKindCO] = static_cast<std::int32_t>(info.counter.rate);
  }
  // Slot 0 is input and slot 1 output. The analog sizes win if both class bits are present; with
  // neither, the record's sizes are left as they were.
  if ((boardClass & kClassAnalog) != 0) {
    record.fifoSizes[0] = static_cast<std::int32_t>(info.analog_in.fifo_size);
    record.fifoSizes[1] = static_cast<std::int32_t>(info.analog_out.fifo_size);
  } else if ((boardClass & kClassDigital) != 0) {
    record.fifoSizes[0] = static_cast<std::int32_t>(info.digital_in.fifo_size);
    record.fifoSizes[1] = static_cast<std::int32_t>(info.digital_out.fifo_size);
  }
  // The two flags exclude each other through bit 0x2: class 0x10 gives simultaneous output only,
  // class 0x12 simultaneous input only.
  record.aiSimultaneous = (boardClass & 0x2) != 0;
  record.aoSimultaneous = (boardClass & 0x2) == 0 && (boardClass & kClassAnalogOutput) != 0;
  const CvSubsystemInfo& ai = info.analog_in;
  // The counts come from the board's record, so they are capped before they index its arrays.
  const std::uint32_t gains = std::min<std::uint32_t>(ai.gain_count, CvMaxGains);
  const std::uint32_t ranges = std::min<std::uint32_t>(ai.range_count, CvMaxRanges);
  // Emptied first, so filling the same record twice does not list the gains and ranges twice.
  record.aiGains.clear();
  record.aiRanges.clear();
  for (std::uint32_t i = 0; i < gains; ++i) record.aiGains.push_back(static_cast<double>(ai.gains[i]));
  for (std::uint32_t j = 0; j < ranges; ++j) {
    for (std::uint32_t i = 0; i < gains; ++i) {
      const double factor = 1.0 / static_cast<double>(ai.gains[i]);
      const std::pair<double, double> range(factor * static_cast<double>(ai.range_min[j]), factor * static_cast<double>(ai.range_max[j]));
      // Different pairs can give the same span: ±10 at gain 2 and ±5 at gain 1 both yield ±5,
      // which is listed once, where it first appeared.
      if (std::find(record.aiRanges.begin(), record.aiRanges.end(), range) == record.aiRanges.end()) record.aiRanges.push_back(range);
    }
  }
}

COxaCorvaneDevice::COxaCorvaneDevice(CCorvaneAPI* api, std::uint32_t adapterNumber, const CvAdapterInfo& info)
    : adapterNumber_(adapterNumber),
      api_(api),
      modelId_(static_cast<std::uint16_t>(info.model_id & 0xFFFFu)),
      boardClass_(info.board_class),
      ci_(OxaSubsystemKindCI),
      co_(OxaSubsystemKindCO) {
  // Filled before the Attach calls, which pass on the resolutions this device reports. The
  // subsystems also receive this device's address, so they must not outlive it.
  FillDeviceRecord(info, adapterNumber, *GetImpl());
  ai_.Attach(api, this, info.analog_in, adapterNumber, GetAIResolution());
  ao_.Attach(api, this, info.analog_out, adapterNumber, GetAOResolution());
  di_.Attach(api, this, info.digital_in, adapterNumber, GetDIResolution());
  do_.Attach(api, this, info.digital_out, adapterNumber, GetDOResolution());
  ci_.Attach(api, this, info.counter, adapterNumber, GetCIResolution());
  co_.Attach(api, this, info.counter, adapterNumber, GetCOResolution());
  SetSubsystems({&ai_, &ao_, &di_, &do_, &ci_, &co_});
}

// The mutex, handle and open count are declared before the subsystems and so outlive them; a
// subsystem being destroyed can still use them.
COxaCorvaneDevice::~COxaCorvaneDevice() = default;

// Each successful call must be matched by one CloseBoard. The mutex is taken here, so a caller
// already holding Mutex() must not call this.
HANDLE COxaCorvaneDevice::OpenBoard(int* error) {
  const std::lock_guard<std::mutex> hold(mutex_);
  if (openCount_ == 0) {
    // A local receives the handle, so a failed open leaves handle_ null and the count at 0, and
    // the next call tries again. The error code is written only in that case.
    HANDLE handle = nullptr;
    try {
      (void)api_->CvAdapterOpen(adapterNumber_, &handle);
    } catch (const ECorvane& e) {
      if (error != nullptr) *error = e.code;
      return nullptr;
    }
    handle_ = handle;
  }
  ++openCount_;
  return handle_;
}

void COxaCorvaneDevice::CloseBoard() {
  const std::lock_guard<std::mutex> hold(mutex_);
  // After three opens, the first two closes only lower the count and the third closes the board. A
  // call with the count at 0 does nothing.
  if (openCount_ > 1) {
    --openCount_;
  } else if (openCount_ == 1) {
    openCount_ = 0;
    try {
      (void)api_->CvAdapterClose(handle_);
    } catch (const ECorvane&) {
      // The handle is gone for this plug-in either way.
    }
    handle_ = nullptr;
  }
}

}  // namespace OxaCorvane
