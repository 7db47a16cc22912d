/*
 * Simulates digital input, either one scan at a time or as frames made for a worker. Start checks
 * the session's port numbers and collects them, and the other methods work from the resulting
 * channel list. A single read takes looped-back ports from the digital output and fills the others
 * with random words, while frames carry a computed bit pattern.
 */
#include <cmath>
#include <cstdint>
#include <cstring>

#include <oxadaq/OxaChannels.h>

#include "OxaSimuDevice.h"
#include "OxaSimuSubsystems.h"

using namespace OxaDaq;

COxaSimuDISubsystem::COxaSimuDISubsystem() = default;
// The worker is halted here, while this class's overrides are still in place; in a base
// destructor, virtual calls would no longer reach them.
COxaSimuDISubsystem::~COxaSimuDISubsystem() { HaltWorker(); }

int COxaSimuDISubsystem::Start() {
  return StartWithChannels("DI", [this](std::vector<std::int32_t>& numbers) {
    for (const COxaChannel* channel : session_->channels) {
      // The port number indexes the device's loopback map.
      if (channel->GetIndex() < 0 || channel->GetIndex() >= kSimuLoopbackEntries) return static_cast<int>(OXADAQ_ERR_CHANNEL_NOT_FOUND);
      numbers.push_back(channel->GetIndex());
    }
    // The casts give both returns the type int, as the lambda's return type is deduced and must be
    // the same at each return.
    return static_cast<int>(OXADAQ_SUCCESS);
  });
}

int COxaSimuDISubsystem::ReadSingleScan(std::uint16_t* scan) {
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  if (SampleSize() != 2) return OXADAQ_ERR_DATA_TYPE;
  if (const int misfit = OxaCheckScanFit(record_, static_cast<std::int32_t>(channelList_.size())); misfit != OXADAQ_SUCCESS) return misfit;
  if (scan == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  std::vector<std::uint16_t> words(channelList_.size());
  for (std::size_t j = 0; j < channelList_.size(); ++j) {
    const std::int32_t output = device_->DigitalLoopback(channelList_[j]);
    // 2r - 32768: every word with bit 0 clear.
    words[j] = output >= 0 ? device_->DigitalOutput().LoopbackValue(output, 0)
                           : static_cast<std::uint16_t>(2 * random_.Next() - 32768);
  }
  // The scan is kept and handed out from the same assembled words, so both copies agree even where
  // the values are random.
  StoreSingleScan(words.data());
  std::memcpy(scan, words.data(), words.size() * sizeof(std::uint16_t));
  return OXADAQ_SUCCESS;
}

void COxaSimuDISubsystem::WorkerBody() { RunLoop("AIThread: SetEvent\n"); }

// One set bit walks up and down a sine of n periods per frame, over A + 1 bit positions.
const unsigned char* COxaSimuDISubsystem::Frame(std::int64_t k, std::int32_t, COxaSimuFrame& frame) {
  const std::int32_t bits = SampleSize() * 8;
  // Integer division shrinks the walk over ten frames, then it starts again: for 16 bits A is 15,
  // 7, 5, 3, 3, 2, 2, 1, 1, 1.
  const auto amplitude = static_cast<std::int32_t>((bits - 1) / (k % 10 + 1));
  const auto n = static_cast<std::int32_t>(channelList_.size());
  const bool narrow = SampleSize() == 2;
  for (std::int32_t i = 0; i < scansPerFrame_; ++i) {
    // Maps the sine from -1..1 to 0..A, rounded to the nearest position. At i = 0 with A = 15 this
    // is floor(7.5 + 0.5) = 8, so the word is 0x0100. As x never exceeds bits - 1, the shifts
    // below stay defined.
    const auto x = static_cast<std::int32_t>(std::floor((std::sin(i * n * 6.28 / scansPerFrame_) + 1) / 2 * amplitude + 0.5));
    for (std::int32_t j = 0; j < n; ++j) {
      const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j);
      if (narrow) {
        const auto word = static_cast<std::uint16_t>(1u << x);
        std::memcpy(frame.data() + at * 2, &word, 2);
      } else {
        const std::uint32_t word = 1u << x;
        std::memcpy(frame.data() + at * 4, &word, 4);
      }
    }
  }
  return frame.data();
}
