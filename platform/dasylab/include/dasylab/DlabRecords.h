// The records that pass between the DASYLab host and its extensions: the module class record,
// the module record, the host's channel records and data blocks, and the time-base record.
//
// The host's own records hold pointers, so they keep their fields and order with the natural
// x86-64 layout; only the time-base record, which holds none and is copied as a whole, keeps its
// 28 bytes. Message parameters and answers are pointer-sized, as several of them carry addresses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dasylab/DlabDesktop.h"

struct DlabModule;

// A class's message callback: (module, message, p1, p2) -> answer.
using DlabMessageCallback = std::intptr_t (*)(DlabModule* module, std::uint32_t message, std::intptr_t p1,
                                              std::intptr_t p2);
// A class's data callback: 1 when the module did its step, 0 when it is inactive or failed.
using DlabDataCallback = BOOL (*)(DlabModule* module);

inline constexpr std::size_t kDlabMaxChannels = 16;
inline constexpr std::size_t kDlabModuleNameRoom = 13;
inline constexpr std::size_t kDlabDescriptionRoom = 41;
inline constexpr std::size_t kDlabChannelNameRoom = 24;

// Given to RegisterModuleClass, zeroed by the extension before it fills it.
struct ModuleClassRecord {
  HINSTANCE instance;
  const char* className;
  std::uint32_t parameterBlockSize;  // bytes
  std::uint32_t moduleStateSize;     // bytes the host keeps per module
  std::uint32_t channelStateSize;    // bytes the host keeps per channel
  std::uint32_t stringId;
  const char* shortName;
  const char* longName;
  std::uint32_t reserved[3];
  HBITMAP bitmaps[2];
  DlabMessageCallback messageCallback;
  DlabDataCallback dataCallback;
  std::uint32_t tail[28];  // zero
};

// The host's record of one of a channel's ends (an output of a source module, an input of a sink).
struct DlabChannel {
  std::uint32_t scansPerBlock;
  double sampleDistance;  // seconds
  // Nonzero when the channel's block size is fixed by a time base other than the module's own.
  std::uint16_t timeBaseFixed;
  char name[kDlabChannelNameRoom];
};

// One block of samples of one channel. The host owns it; `capacity` is the room of `samples`.
struct DlabDataBlock {
  double startTime;       // seconds
  double sampleDistance;  // seconds
  std::uint16_t numberOfSamples;
  std::uint16_t capacity;
  float* samples;
};

// A module in a worksheet; the host owns it and the memory behind every pointer in it.
struct DlabModule {
  HWND window;     // parent of the module's setup dialog
  BOOL active;     // the data callback does nothing while 0
  char name[kDlabModuleNameRoom];
  char description[kDlabDescriptionRoom];
  std::uint32_t numberOfInputs;
  std::uint32_t numberOfOutputs;
  std::uint16_t pasteMarker;  // cleared by an extension that takes over a pasted module's texts
  DlabChannel* channels[kDlabMaxChannels];  // outputs of source modules, inputs of sinks
  void* parameterBlock;
  void* moduleState;
  void* channelStates[kDlabMaxChannels];
};

// A time base as the host and the extensions exchange it: whole, 28 bytes.
#pragma pack(push, 4)
struct DlabTimeBaseRecord {
  std::uint32_t id;
  std::uint32_t automaticBlockSize;
  std::uint32_t blockSize;
  std::uint32_t rateUnit;
  double sampleDistance;  // seconds
  std::uint16_t reserved[2];
};
#pragma pack(pop)
static_assert(sizeof(DlabTimeBaseRecord) == 28);
static_assert(offsetof(DlabTimeBaseRecord, sampleDistance) == 16);

// Called by the host when a registered time base changes; the record is the host's.
using DlabTimeBaseNotification = void (*)(const DlabTimeBaseRecord* record);
// A menu command's handler.
using DlabMenuHandler = void (*)();
