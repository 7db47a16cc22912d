// A stand-in plug-in: built as its own shared object against the public headers, loaded with
// dlopen. It checks the layout of the shared records at compile time and reports at run time what
// it reads from records that the core built and filled.
#include <cstddef>
#include <cstring>
#include <typeinfo>

#include "objects_layout_probe.h"
#include "objects_test_driver.h"

using namespace OxaDaq;

// C linkage keeps the names unmangled, so that dlsym finds them by their plain spelling. Default
// visibility exports them even from a build that hides symbols.
#define OBJECTS_EXPORT extern "C" __attribute__((visibility("default")))

// The records are not standard-layout (they hold strings and vectors), but the offsets of their
// members are what a plug-in compiles against.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

static_assert(offsetof(COxaDataStreamImpl, scanSize) == 0);
static_assert(offsetof(COxaDataStreamImpl, sampleSize) == 4);
static_assert(offsetof(COxaDataStreamImpl, numberOfScans) == 8);
static_assert(offsetof(COxaDataStreamImpl, numberOfFrames) == 12);
static_assert(offsetof(COxaDataStreamImpl, regenerate) == 16);
static_assert(offsetof(COxaDataStreamImpl, currentScan) == 20);
// These two are read with load() further down. Offsets 24 and 28 show that each still takes just
// four bytes, like the plain integers around it.
static_assert(offsetof(COxaDataStreamImpl, availableScans) == 24);
static_assert(offsetof(COxaDataStreamImpl, totalScans) == 28);
static_assert(offsetof(COxaDataStreamImpl, offset) == 32);
static_assert(offsetof(COxaDataStreamImpl, relativeTo) == 36);
static_assert(offsetof(COxaDataStreamImpl, overUnderRun) == 40);
// The eleven integers end at 44; the pointer's 8-byte alignment moves it to 48. This figure holds
// for 64-bit pointers only.
static_assert(offsetof(COxaDataStreamImpl, driverSession) == 48);
// 48 plus one 8-byte pointer: a member added at the end would make this fail, even though all
// offsets above still held.
static_assert(sizeof(COxaDataStreamImpl) == 56);

// The size of a string depends on the standard library, so the offsets are written in terms of it.
// With 32-byte strings, index lies at 96 and numberOfChannels at 100.
constexpr size_t kString = sizeof(std::string);
static_assert(offsetof(COxaDeviceImpl, deviceName) == 0);
static_assert(offsetof(COxaDeviceImpl, resourceName) == kString);
static_assert(offsetof(COxaDeviceImpl, serialNumber) == 2 * kString);
static_assert(offsetof(COxaDeviceImpl, index) == 3 * kString);
static_assert(offsetof(COxaDeviceImpl, numberOfChannels) == 3 * kString + 4);
// Each per-kind array holds six 4-byte entries, 24 bytes in all: 4 + 24 = 28, then 52, then 76. A
// seventh subsystem kind would shift everything from here on.
static_assert(offsetof(COxaDeviceImpl, maxRate) == 3 * kString + 28);
static_assert(offsetof(COxaDeviceImpl, resolution) == 3 * kString + 52);
static_assert(offsetof(COxaDeviceImpl, fifoSizes) == 3 * kString + 76);
static_assert(offsetof(COxaDeviceImpl, aiRanges) == 3 * kString + 88);  // 84 rounded up to the vector's alignment
// The element type does not matter to the size of the vector object, so a vector of doubles
// measures the vector of ranges too.
static_assert(offsetof(COxaDeviceImpl, aiGains) == offsetof(COxaDeviceImpl, aiRanges) + sizeof(std::vector<double>));
static_assert(offsetof(COxaDeviceImpl, aiSimultaneous) == offsetof(COxaDeviceImpl, aiGains) + sizeof(std::vector<double>));
static_assert(offsetof(COxaDeviceImpl, aoSimultaneous) == offsetof(COxaDeviceImpl, aiSimultaneous) + 1);

// Embedded objects are a vtable pointer and one record pointer each, whatever their record holds.
static_assert(sizeof(COxaTiming) == 2 * sizeof(void*));
static_assert(sizeof(COxaTrigger) == 2 * sizeof(void*));
static_assert(sizeof(COxaDataStream) == 2 * sizeof(void*));
constexpr size_t kPtr = sizeof(void*);
static_assert(offsetof(COxaSessionImpl, channels) == kPtr);  // after the listener's vtable pointer
static_assert(offsetof(COxaSessionImpl, timing) == kPtr + sizeof(std::vector<void*>));
// With 8-byte pointers and a 24-byte vector the members lie at 8 (channels), 32 (timing), 48 and
// 64 (triggers), 80 (stream), 96 (device), 104 (driver session), 112 (driver) and 120 (kind).
static_assert(offsetof(COxaSessionImpl, startTrigger) == offsetof(COxaSessionImpl, timing) + 2 * kPtr);
static_assert(offsetof(COxaSessionImpl, stopTrigger) == offsetof(COxaSessionImpl, startTrigger) + 2 * kPtr);
static_assert(offsetof(COxaSessionImpl, dataStream) == offsetof(COxaSessionImpl, stopTrigger) + 2 * kPtr);
static_assert(offsetof(COxaSessionImpl, device) == offsetof(COxaSessionImpl, dataStream) + 2 * kPtr);
static_assert(offsetof(COxaSessionImpl, driverSession) == offsetof(COxaSessionImpl, device) + kPtr);
static_assert(offsetof(COxaSessionImpl, driver) == offsetof(COxaSessionImpl, driverSession) + kPtr);
static_assert(offsetof(COxaSessionImpl, kind) == offsetof(COxaSessionImpl, driver) + kPtr);

// The driver is built at the first call and every call returns the same one, still owned by the
// plug-in.
OBJECTS_EXPORT IOxaDaqDriver* GetOxaDaqDriver() {
  static objects_test::CTestDriver driver;
  return &driver;
}

// Reads the core's session with the offsets compiled into this library, partly through fields and
// partly through getters. If the two sides disagreed on the layout, wrong values would show up in
// the probe.
OBJECTS_EXPORT void ObjectsProbeSession(COxaSessionImpl* session, ObjectsSessionProbe* out) {
  const COxaDataStreamImpl* s = session->dataStream.GetImpl();
  // The order is the record's member order, which the test relies on when it compares by position.
  const int32_t stream[11] = {s->scanSize, s->sampleSize, s->numberOfScans, s->numberOfFrames, s->regenerate, s->currentScan,
                              s->availableScans.load(), s->totalScans.load(), s->offset, s->relativeTo, s->overUnderRun};
  std::memcpy(out->stream, stream, sizeof stream);
  out->streamDriverSession = s->driverSession;
  out->channelCount = session->channels.size();
  // front() on an empty vector is undefined, so a session without channels reports -1.
  out->firstChannelIndex = session->channels.empty() ? -1 : session->channels.front()->GetIndex();
  out->device = session->device;
  out->driverSession = session->driverSession;
  out->driver = session->driver;
  out->kind = session->kind;
  out->scanRate = session->timing.GetScanRate();
  out->stopTriggerSource = session->stopTrigger.GetTriggerSource();
  const char* base = reinterpret_cast<const char*>(session);
  // The test builds the same list in the same order on its side and compares the distances from
  // the start of the session.
  const void* members[9] = {&session->channels, &session->timing, &session->startTrigger, &session->stopTrigger, &session->dataStream,
                            &session->device, &session->driverSession, &session->driver, &session->kind};
  for (int i = 0; i < 9; ++i) out->offsets[i] = static_cast<const char*>(members[i]) - base;
}

OBJECTS_EXPORT void ObjectsProbeDevice(const COxaDevice* device, ObjectsDeviceProbe* out) {
  // Only the plug-in's own devices: it reads their record through its device class.
  const auto* own = dynamic_cast<const objects_test::CTestDevice*>(device);
  // A null device or one of another class leaves the output untouched, so the caller has to clear
  // it beforehand.
  if (own == nullptr) return;
  const COxaDeviceImpl* record = own->GetImpl();
  out->index = record->index;
  // Row 0 holds channel counts, row 1 maximum rates and row 2 resolutions; the column is the
  // subsystem kind.
  for (int kind = 0; kind < OxaSubsystemKindCount; ++kind) {
    out->perKind[0][kind] = record->numberOfChannels[kind];
    out->perKind[1][kind] = record->maxRate[kind];
    out->perKind[2][kind] = record->resolution[kind];
  }
  out->fifoSizes[0] = record->fifoSizes[0];
  out->fifoSizes[1] = record->fifoSizes[1];
  out->rangeCount = record->aiRanges.size();
  out->lastRangeMaximum = record->aiRanges.empty() ? 0.0 : record->aiRanges.back().second;
  out->gainCount = record->aiGains.size();
  out->aiSimultaneous = record->aiSimultaneous;
  out->aoSimultaneous = record->aoSimultaneous;
  // strncpy writes no terminator when the name fills the 31 characters it may copy, hence the
  // explicit zero in the last place.
  std::strncpy(out->deviceName, record->deviceName.c_str(), sizeof out->deviceName - 1);
  out->deviceName[sizeof out->deviceName - 1] = '\0';
}

// The caller provides room for ObjectsTypeInfoCount pointers. Addresses are reported, not names,
// because the question is whether both sides use the same object.
OBJECTS_EXPORT void ObjectsProbeTypeInfo(const void** typeInfos) {
  const std::type_info* infos[ObjectsTypeInfoCount] = {&typeid(IOxaDaqDriver), &typeid(IOxaDaqDriverSession), &typeid(IOxaEventListener),
                                                       &typeid(COxaSessionImpl), &typeid(COxaDevice), &typeid(COxaDataStream),
                                                       &typeid(COxaObject)};
  for (int i = 0; i < ObjectsTypeInfoCount; ++i) typeInfos[i] = infos[i];
}
