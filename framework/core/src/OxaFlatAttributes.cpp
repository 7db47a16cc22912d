// Properties of a session and its device by attribute number, with texts and arrays handed back
// in LabVIEW handles.
#include <cstring>
#include <string>
#include <vector>

#include <oxadaq/OxaDaqAttributes.h>
#include <oxadaq/OxaSession.h>

#include "OxaFlatDevice.h"
#include "OxaFlatShell.h"
#include "OxaLabVIEW.h"

using namespace OxaDaq;

namespace {

// The objects a handle reaches; each may be absent.
struct CTargets {
  COxaDevice* device = nullptr;
  COxaTiming* timing = nullptr;
  COxaDataStream* stream = nullptr;
  COxaTrigger* startTrigger = nullptr;
  COxaTrigger* stopTrigger = nullptr;
};

// Tries the handle as a device first, then as a session. A device handle fills in only the device,
// so Present later turns away stream, timing and trigger numbers for it. False means the handle is
// neither; a session with missing parts still resolves.
[[nodiscard]] bool Resolve(OxaDaqHandle handle, CTargets& targets) {
  if (COxaDevice* device = Flat::Live<COxaDevice>(handle)) {
    targets.device = device;
    return true;
  }
  COxaSession* session = Flat::Live<COxaSession>(handle);
  if (session == nullptr) return false;
  // The values are matched to the fields by position. Both triggers have the same type, so
  // swapping them here or in CTargets would still compile and exchange start with stop.
  targets = {session->GetDevice(), session->GetTiming(), session->GetDataStream(), session->GetStartTrigger(),
             session->GetStopTrigger()};
  return true;
}

constexpr int32_t kFirst = 1;
constexpr int32_t kLast = OXADAQ_ATTR_AI_GAINS;
// Reserved numbers, 22 to 38 inclusive, can be read with success, but nothing is stored for them.
constexpr int32_t kFirstReserved = 22;
constexpr int32_t kLastReserved = 38;
constexpr int32_t kUnassigned = 48;
// Writing is confined to this span of numbers, and IsReadOnly then takes single numbers out of it.
constexpr int32_t kFirstWritable = OXADAQ_ATTR_NUMBER_OF_SCANS;
constexpr int32_t kLastWritable = OXADAQ_ATTR_STOP_TRIGGER_EDGE;

// Speaks only for numbers inside the writable span; a false answer for a number outside it does
// not mean that it can be written.
[[nodiscard]] bool IsReadOnly(int32_t number) {
  return number == OXADAQ_ATTR_SAMPLE_SIZE || number == OXADAQ_ATTR_CURRENT_SCAN ||
         number == OXADAQ_ATTR_AVAILABLE_SCANS || number == OXADAQ_ATTR_TOTAL_SCANS || number == kUnassigned;
}

// Decides how many bytes Write takes from the caller: 8 for these two rates, 4 for the other
// numbers.
[[nodiscard]] bool TakesDouble(int32_t number) {
  return number == OXADAQ_ATTR_TIMING_CONVERT_RATE || number == OXADAQ_ATTR_TIMING_SCAN_RATE;
}

// True for the values handed back through FillHandle: the three texts and the arrays. The last
// test takes in every number from the range minima upwards, so a plain number added up there would
// also be refused without the run time.
[[nodiscard]] bool NeedsRuntime(int32_t number) {
  return number == OXADAQ_ATTR_DEVICE_NAME || number == OXADAQ_ATTR_SERIAL_NUMBER ||
         number == OXADAQ_ATTR_RESOURCE_NAME || number >= OXADAQ_ATTR_AI_RANGE_MINIMA;
}

// Whether the object the number addresses is there.
[[nodiscard]] bool Present(int32_t number, const CTargets& t) {
  // The ladder rests on the numeric order of the attributes: each test relies on the ones above
  // having failed. A new attribute must lie within the block of the object it belongs to, or the
  // wrong pointer is checked here and Read or Write may follow a null one.
  if (number <= OXADAQ_ATTR_CO_RESOLUTION || number >= OXADAQ_ATTR_RESOURCE_NAME) return t.device != nullptr;
  if (number <= OXADAQ_ATTR_RELATIVE_TO) return t.stream != nullptr;
  if (number <= OXADAQ_ATTR_TIMING_TIMEOUT) return t.timing != nullptr;
  if (number <= OXADAQ_ATTR_START_TRIGGER_EDGE) return t.startTrigger != nullptr;
  return t.stopTrigger != nullptr;
}

// Sizes the caller's handle through the run time, then fills the block behind its count.
// OXADAQ_ERR_OUT_OF_MEMORY when the run time cannot make room: the handle is then as the resize
// left it and nothing else is written.
int32_t FillHandle(void* value, int32_t typeCode, const void* elements, std::size_t count, std::size_t elementSize) {
  // The array's count is an int32_t, so a larger size could not be recorded and is refused before
  // the resize.
  if (count > static_cast<std::size_t>(INT32_MAX)) return OXADAQ_ERR_OUT_OF_MEMORY;
  auto* handle = static_cast<LvHandle*>(value);
  // The order matters: the handle is looked at only once the resize has reported success, and its
  // block only once the handle is known not to be null. The 1 is the number of dimensions.
  if (LabVIEWHooks().numericArrayResize(typeCode, 1, handle, static_cast<int32_t>(count)) != 0 || *handle == nullptr ||
      **handle == nullptr)
    return OXADAQ_ERR_OUT_OF_MEMORY;
  // Fetched after the resize, which may have moved the block; a pointer taken earlier could be
  // stale.
  auto* block = static_cast<unsigned char*>(**handle);
  const auto entries = static_cast<int32_t>(count);
  // An empty vector may give a null data pointer, which memcpy must not receive even for zero
  // bytes.
  if (count != 0) std::memcpy(block + LV_ARRAY_ELEMENTS_OFFSET, elements, count * elementSize);
  // An empty result still gets its count of 0 written, so the caller sees an empty array and not
  // an old length.
  std::memcpy(block, &entries, sizeof entries);
  return OXADAQ_SUCCESS;
}

// The length travels in the count and no terminating zero is added: "dev0" becomes a count of 4
// followed by 4 bytes.
int32_t ReadText(void* value, const std::string& text) {
  return FillHandle(value, LV_TYPE_U8, text.data(), text.size(), 1);
}

int32_t ReadDoubles(void* value, const std::vector<double>& values) {
  return FillHandle(value, LV_TYPE_DOUBLE, values.data(), values.size(), sizeof(double));
}

// T fixes how many bytes are written to the caller: 1 for uint8_t, 4 for int32_t, 8 for double.
template <typename T>
void Store(void* value, T result) {
  std::memcpy(value, &result, sizeof result);  // the caller's value need not be aligned
}

// Expects Present to have confirmed the object, since the pointers are followed without a test.
// The first switch deals with whatever is not an int32_t and returns at once; the remaining
// numbers drop through to the second, which shares a single store at the end.
int32_t Read(int32_t number, const CTargets& t, void* value) {
  COxaDevice* d = t.device;
  switch (number) {
    case OXADAQ_ATTR_DEVICE_NAME: return ReadText(value, d->GetDeviceName());
    case OXADAQ_ATTR_SERIAL_NUMBER: return ReadText(value, d->GetSerialNumber());
    case OXADAQ_ATTR_RESOURCE_NAME: return ReadText(value, d->GetResourceName());
    // A flag takes up one byte, 1 or 0, so a caller must not expect four bytes to be set.
    case OXADAQ_ATTR_IS_AI_SIMULTANEOUS: Store<uint8_t>(value, d->IsAISimultaneous() ? 1 : 0); return 0;
    case OXADAQ_ATTR_IS_AO_SIMULTANEOUS: Store<uint8_t>(value, d->IsAOSimultaneous() ? 1 : 0); return 0;
    case OXADAQ_ATTR_AI_GAINS: return ReadDoubles(value, d->GetAIGains());
    case OXADAQ_ATTR_AI_RANGE_MINIMA:
    // Both numbers walk the same list in the same order, so entry i of the minima and entry i of
    // the maxima describe one range. Ranges (-10, 10) and (0, 5) give minima -10, 0 and maxima 10,
    // 5.
    case OXADAQ_ATTR_AI_RANGE_MAXIMA: {
      std::vector<double> ends;
      for (const auto& [minimum, maximum] : d->GetAIRanges())
        ends.push_back(number == OXADAQ_ATTR_AI_RANGE_MINIMA ? minimum : maximum);
      return ReadDoubles(value, ends);
    }
    case OXADAQ_ATTR_TIMING_CONVERT_RATE: Store(value, t.timing->GetConvertRate()); return 0;
    case OXADAQ_ATTR_TIMING_SCAN_RATE: Store(value, t.timing->GetScanRate()); return 0;
    default: break;
  }
  // Holding the value in an int32_t gives the caller four bytes, whatever type the getter returns.
  int32_t result = 0;
  switch (number) {
    case OXADAQ_ATTR_DEVICE_INDEX: result = d->GetIndex(); break;
    case OXADAQ_ATTR_NUMBER_OF_AI_CHANNELS: result = d->GetNumberOfAIChannels(); break;
    case OXADAQ_ATTR_NUMBER_OF_AO_CHANNELS: result = d->GetNumberOfAOChannels(); break;
    case OXADAQ_ATTR_NUMBER_OF_DI_CHANNELS: result = d->GetNumberOfDIChannels(); break;
    case OXADAQ_ATTR_NUMBER_OF_DO_CHANNELS: result = d->GetNumberOfDOChannels(); break;
    case OXADAQ_ATTR_NUMBER_OF_CI_CHANNELS: result = d->GetNumberOfCIChannels(); break;
    case OXADAQ_ATTR_NUMBER_OF_CO_CHANNELS: result = d->GetNumberOfCOChannels(); break;
    case OXADAQ_ATTR_MAX_AI_RATE: result = d->GetMaxAIRate(); break;
    case OXADAQ_ATTR_MAX_AO_RATE: result = d->GetMaxAORate(); break;
    case OXADAQ_ATTR_MAX_DI_RATE: result = d->GetMaxDIRate(); break;
    case OXADAQ_ATTR_MAX_DO_RATE: result = d->GetMaxDORate(); break;
    case OXADAQ_ATTR_MAX_CI_RATE: result = d->GetMaxCIRate(); break;
    case OXADAQ_ATTR_MAX_CO_RATE: result = d->GetMaxCORate(); break;
    case OXADAQ_ATTR_AI_RESOLUTION: result = d->GetAIResolution(); break;
    case OXADAQ_ATTR_AO_RESOLUTION: result = d->GetAOResolution(); break;
    case OXADAQ_ATTR_DI_RESOLUTION: result = d->GetDIResolution(); break;
    case OXADAQ_ATTR_DO_RESOLUTION: result = d->GetDOResolution(); break;
    case OXADAQ_ATTR_CI_RESOLUTION: result = d->GetCIResolution(); break;
    case OXADAQ_ATTR_CO_RESOLUTION: result = d->GetCOResolution(); break;
    case OXADAQ_ATTR_NUMBER_OF_SCANS: result = t.stream->GetNumberOfScans(); break;
    case OXADAQ_ATTR_SCAN_SIZE: result = t.stream->GetScanSize(); break;
    case OXADAQ_ATTR_SAMPLE_SIZE: result = t.stream->GetSampleSize(); break;
    case OXADAQ_ATTR_NUMBER_OF_FRAMES: result = t.stream->GetNumberOfFrames(); break;
    case OXADAQ_ATTR_REGENERATE: result = t.stream->GetRegenerate(); break;
    case OXADAQ_ATTR_OVER_UNDER_RUN: result = t.stream->GetOverUnderRun(); break;
    case OXADAQ_ATTR_CURRENT_SCAN: result = t.stream->GetCurrentScan(); break;
    case OXADAQ_ATTR_AVAILABLE_SCANS: result = t.stream->GetAvailableScans(); break;
    case OXADAQ_ATTR_TOTAL_SCANS: result = t.stream->GetTotalScans(); break;
    case OXADAQ_ATTR_RELATIVE_TO: result = t.stream->GetRelativeTo(); break;
    case OXADAQ_ATTR_TIMING_MODE: result = t.timing->GetMode(); break;
    case OXADAQ_ATTR_TIMING_CONVERT_CLOCK_SOURCE: result = t.timing->GetConvertClockSource(); break;
    case OXADAQ_ATTR_TIMING_SCAN_CLOCK_SOURCE: result = t.timing->GetScanClockSource(); break;
    case OXADAQ_ATTR_TIMING_CONVERT_EDGE: result = t.timing->GetConvertEdge(); break;
    case OXADAQ_ATTR_TIMING_SCAN_EDGE: result = t.timing->GetScanEdge(); break;
    case OXADAQ_ATTR_TIMING_DURATION: result = t.timing->GetDuration(); break;
    case OXADAQ_ATTR_TIMING_TIMEOUT: result = t.timing->GetTimeout(); break;
    case OXADAQ_ATTR_START_TRIGGER_SOURCE: result = t.startTrigger->GetTriggerSource(); break;
    case OXADAQ_ATTR_START_TRIGGER_EDGE: result = t.startTrigger->GetTriggerEdge(); break;
    case OXADAQ_ATTR_STOP_TRIGGER_SOURCE: result = t.stopTrigger->GetTriggerSource(); break;
    case OXADAQ_ATTR_STOP_TRIGGER_EDGE: result = t.stopTrigger->GetTriggerEdge(); break;
    // Leaves before the store, so the caller's value stays untouched for a number that neither
    // switch knows.
    default: return OXADAQ_ERR_ATTRIBUTE_NOT_FOUND;
  }
  Store(value, result);
  return OXADAQ_SUCCESS;
}

// Counterpart of Store: the bytes are copied out, so the caller's pointer need not be aligned for
// T.
template <typename T>
T Load(const void* value) {
  T result;
  std::memcpy(&result, value, sizeof result);
  return result;
}

// Like Read, follows the pointers unchecked and counts on Present. It has no result of its own:
// failures leave as exceptions, which the Guard in OxaDaqSetAttribute turns into the return code.
void Write(int32_t number, const CTargets& t, const void* value) {
  // Must come before the int32_t load below, which would pick up only half of a double.
  if (TakesDouble(number)) {
    const auto rate = Load<double>(value);
    if (number == OXADAQ_ATTR_TIMING_CONVERT_RATE) t.timing->SetConvertRate(rate);
    else t.timing->SetScanRate(rate);
    return;
  }
  const auto v = Load<int32_t>(value);
  switch (number) {
    case OXADAQ_ATTR_NUMBER_OF_SCANS: t.stream->SetNumberOfScans(v); break;
    case OXADAQ_ATTR_SCAN_SIZE: t.stream->SetScanSize(v); break;
    case OXADAQ_ATTR_NUMBER_OF_FRAMES: t.stream->SetNumberOfFrames(v); break;
    case OXADAQ_ATTR_REGENERATE: t.stream->SetRegenerate(v); break;
    case OXADAQ_ATTR_OVER_UNDER_RUN: t.stream->SetOverUnderRun(v); break;
    case OXADAQ_ATTR_RELATIVE_TO: t.stream->SetRelativeTo(v); break;
    case OXADAQ_ATTR_TIMING_MODE: t.timing->SetMode(static_cast<_tOxaTimingMode>(v)); break;
    case OXADAQ_ATTR_TIMING_CONVERT_CLOCK_SOURCE: t.timing->SetConvertClockSource(static_cast<_tOxaTimingClockSource>(v)); break;
    case OXADAQ_ATTR_TIMING_SCAN_CLOCK_SOURCE: t.timing->SetScanClockSource(static_cast<_tOxaTimingClockSource>(v)); break;
    case OXADAQ_ATTR_TIMING_CONVERT_EDGE: t.timing->SetConvertEdge(static_cast<_tOxaDigitalEdge>(v)); break;
    case OXADAQ_ATTR_TIMING_SCAN_EDGE: t.timing->SetScanEdge(static_cast<_tOxaDigitalEdge>(v)); break;
    case OXADAQ_ATTR_TIMING_DURATION: t.timing->SetDuration(static_cast<_tOxaTimingDuration>(v)); break;
    case OXADAQ_ATTR_TIMING_TIMEOUT: t.timing->SetTimeout(v); break;
    case OXADAQ_ATTR_START_TRIGGER_SOURCE: t.startTrigger->SetTriggerSource(static_cast<_tOxaTriggerSource>(v)); break;
    case OXADAQ_ATTR_START_TRIGGER_EDGE: t.startTrigger->SetTriggerEdge(static_cast<_tOxaDigitalEdge>(v)); break;
    case OXADAQ_ATTR_STOP_TRIGGER_SOURCE: t.stopTrigger->SetTriggerSource(static_cast<_tOxaTriggerSource>(v)); break;
    case OXADAQ_ATTR_STOP_TRIGGER_EDGE: t.stopTrigger->SetTriggerEdge(static_cast<_tOxaDigitalEdge>(v)); break;
    default: throw COxaException(OXADAQ_ERR_ATTRIBUTE_NOT_FOUND);
  }
}

}  // namespace

extern "C" {

// Checks go from handle to number to object to value, and the first failure decides the code. With
// a live handle, number 48 is not found even when value is null, while number 30 succeeds even
// then, because reserved numbers return before value is looked at.
int32_t OxaDaqGetAttribute(OxaDaqHandle handle, int32_t attribute, void* value) {
  CTargets targets;
  if (!Resolve(handle, targets)) return OXADAQ_ERR_INVALID_SESSION;
  if (attribute < kFirst || attribute > kLast || attribute == kUnassigned) return OXADAQ_ERR_ATTRIBUTE_NOT_FOUND;
  if (attribute >= kFirstReserved && attribute <= kLastReserved) return OXADAQ_SUCCESS;
  if (!Present(attribute, targets)) return OXADAQ_ERR_ATTRIBUTE_NOT_FOUND;
  if (value == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  // Without the run time there is no way to size a handle, so nothing may be written.
  if (NeedsRuntime(attribute) && LabVIEWHooks().numericArrayResize == nullptr) return OXADAQ_ERR_NOT_CAPABLE;
  // Two ways to fail meet here: Read returns some codes itself, such as a handle that could not
  // grow, while exceptions come back from Guard. An exception wins, since result was then never
  // assigned.
  int32_t result = OXADAQ_SUCCESS;
  const int32_t caught = Flat::Guard([&] { result = Read(attribute, targets, value); });
  return caught != OXADAQ_SUCCESS ? caught : result;
}

// Unknown, read-only and absent all give the same code, so a caller cannot tell them apart.
// Guard's code is the whole answer, because Write returns nothing.
int32_t OxaDaqSetAttribute(OxaDaqHandle handle, int32_t attribute, void* value) {
  CTargets targets;
  if (!Resolve(handle, targets)) return OXADAQ_ERR_INVALID_SESSION;
  if (attribute < kFirstWritable || attribute > kLastWritable || IsReadOnly(attribute) || !Present(attribute, targets))
    return OXADAQ_ERR_ATTRIBUTE_NOT_FOUND;
  if (value == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  return Flat::Guard([&] { Write(attribute, targets, value); });
}

int32_t OxaDaqEnumDeviceFromSession(OxaDaqHandle handle, const char* deviceResource) {
  COxaSession* session = Flat::Live<COxaSession>(handle);
  if (session == nullptr) return OXADAQ_ERR_INVALID_SESSION;
  if (deviceResource == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  return Flat::Guard([&] {
    // The search finishes before the session is touched; if it throws, the session keeps its
    // former device.
    COxaDevice* device = Flat::FindDevice(deviceResource);
    // Also on a bound session: its clean-up releases the device it reserved, whatever the field
    // holds by then, and a later binding must name the device found here.
    session->GetImpl()->device = device;
  });
}

}  // extern "C"
