// What the modules of one device and one subsystem kind share: the subsystem's settings, its
// channel list, one framework session, one data buffer and the counters of the data cycles. The
// device list holds one per entry and kind while modules use it; the shared-session operations
// work on it.
#pragma once

#include <cstdint>

#include <oxadaq/OxaDaqFlat.h>

namespace oxadl {

struct DeviceEntry;

inline constexpr int kMaxStateChannels = 128;

struct SubsystemState {
  DeviceEntry* owner = nullptr;  // the device entry whose resource the session uses
  std::int32_t channelNumbers[kMaxStateChannels] = {};  // in attachment order
  std::int32_t channelsAttached = 0;
  OxaDaqHandle session = nullptr;
  std::int32_t blockSize = 0;  // scans per read or write
  std::int32_t numberOfFrames = 0;
  void* dataBuffer = nullptr;  // one block of scans: doubles (analog kinds) or 16-bit words
  std::int32_t users = 0;
  std::int32_t cycleCounter = 0;
  std::uint32_t blocksDone = 0;
  std::int32_t timeBaseIndex = 0;  // kind + the entry's list index; the time base's id is 300 + this
  std::uint32_t groupMask = 0;     // one bit per channel group in use
  std::int32_t subsystemKind = 0;  // 0 AI, 1 AO, 2 DI, 3 DO, 4 CI, 5 CO
  std::uint32_t timeBaseId = 0;
  double rate = 0.0;  // scans per second
  std::int32_t useHardwareClock = 0;
  std::int32_t rateUnit = 0;
  std::int32_t autoBlockSize = 0;
  std::int32_t bitPort = 0;  // "Separate Handling of Digital Bits"
  std::int32_t timeout = 0;  // milliseconds
  std::int32_t scanClockSource = 0;
  std::int32_t sampleClockSource = 0;
  std::int32_t startTriggerSource = 0;
  std::int32_t stopTriggerSource = 0;
  // Per channel, by channel number (as the modules' dialogs keep them); codes of the framework's
  // enumerations.
  double minimum[kMaxStateChannels] = {};
  double maximum[kMaxStateChannels] = {};
  std::int32_t measurementType[kMaxStateChannels] = {};  // 0 voltage, 1 thermocouple
  std::int32_t thermocoupleType[kMaxStateChannels] = {};
  std::int32_t temperatureScale[kMaxStateChannels] = {};
  std::int32_t coldJunctionType[kMaxStateChannels] = {};
  double coldJunctionConstant[kMaxStateChannels] = {};
  std::int32_t inputMode[kMaxStateChannels] = {};

  // What the open session was made with: the cycles and the modules size their copies by these,
  // never by settings a dialog may change during the run.
  std::int32_t openBlockSize = 0;
  std::int32_t openChannels = 0;
  std::int32_t openHardwareClock = 0;
  // Modules whose go opened or joined the session and that have not stopped yet.
  std::int32_t sessionUsers = 0;
};

}  // namespace oxadl
