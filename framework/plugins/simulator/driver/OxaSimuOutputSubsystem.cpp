/*
 * Keeps written output scans in the ring so that inputs of the same device can read them back.
 * Start fixes the channel order, and writes fill the ring. The worker only marks the current
 * frame, from which the loopback calls read.
 */
#include <cstdint>

#include <oxadaq/OxaChannels.h>

#include "OxaSimuSubsystems.h"

using namespace OxaDaq;

COxaSimuOutputSubsystem::COxaSimuOutputSubsystem(const char* kind)
    : COxaSimuSubsystem(COxaScanRing::Direction::Output), kind_(kind) {}
COxaSimuOutputSubsystem::~COxaSimuOutputSubsystem() { HaltWorker(); }

// The channel list tells the loopback which sample of a scan belongs to which channel or port.
int COxaSimuOutputSubsystem::Start() {
  return StartWithChannels(kind_, [this](std::vector<std::int32_t>& numbers) {
    for (const COxaChannel* channel : session_->channels) numbers.push_back(channel->GetIndex());
    return static_cast<int>(OXADAQ_SUCCESS);
  });
}

int COxaSimuOutputSubsystem::WriteSingleScan(std::uint16_t* scan) {
  // A session that is only configured is refused here, whereas WriteMultipleScans starts it.
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  if (scan == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  if (const int misfit = OxaCheckScanFit(record_, channelCount_); misfit != OXADAQ_SUCCESS) return misfit;
  // Each call overwrites scan 0, so a simple I/O write of several scans leaves only the last to
  // loop back.
  StoreSingleScan(scan);
  return OXADAQ_SUCCESS;
}

std::uint16_t COxaSimuOutputSubsystem::LoopbackValue(std::int32_t number, std::int32_t scan) const {
  return OutputLoopback(number, scan);
}

void COxaSimuOutputSubsystem::LoopbackValues(std::int32_t number, std::int32_t count, std::uint16_t* values) const {
  OutputLoopbackScans(number, count, values);
}

void COxaSimuOutputSubsystem::WorkerBody() { RunLoop("AOThread: SetEvent\n"); }

const unsigned char* COxaSimuOutputSubsystem::Frame(std::int64_t, std::int32_t slot, COxaSimuFrame& frame) {
  // Loopback reads start from this slot: slot 2 with 100 scans per frame puts scan 5 at ring index
  // 205.
  currentFrame_.store(slot);
  return frame.data();  // an output ring takes nothing from the worker
}
