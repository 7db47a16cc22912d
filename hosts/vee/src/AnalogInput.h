// The analog-input family: the set-up, the worker of slot 0 and the ring it shares with the
// readers.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "ThreadWorker.h"
#include "vee/VeeContainer.h"

namespace hpcorvane {

inline constexpr int kMaxChannels = 256;
inline constexpr std::uint32_t kMinimumRate = 5000;  // the acquisition never runs slower

// Status bits the worker sets; readers test them in this order.
namespace ai_status {
inline constexpr std::uint32_t kUserEvent = 0x100;  // own bit: a failed user-event read (2034)
inline constexpr std::uint32_t kWrite = 0x40, kStopCondition = 0x20, kBuffer = 0x04, kDriverTimeOut = 0x02,
                               kTimeOut = 0x08, kOverflow = 0x10;
}  // namespace ai_status

struct AiSetup {
  DWORD config = 0;
  std::uint32_t scansPerFrame = 0;
  std::uint32_t decimation = 1;
  std::uint32_t channels = 0;
  DWORD list[kMaxChannels] = {};
  std::uint32_t scanRate = 0, conversionRate = 0;  // as run
  double actualAggregate = 0, requestedAggregate = 0;
  bool continuous = false;
  DWORD waitTimeOut = INFINITE;
  void* ring = nullptr;
  std::uint32_t totalScans = 0;
  bool overflowTolerant = false, autoRestart = false;
  int rangeIndex = 0;
  int inputMode = 0;
  double triggerOffset = 0, triggerVoltsPerCode = 0;
  std::uint16_t mask = 0x0FFF, sign = 2048;
  double scale[kMaxChannels] = {}, offset[kMaxChannels] = {};  // per list entry, gain applied
};

// Positions in an input ring that a worker and the readers share: one writer each.
struct AiPositions {
  std::atomic<std::uint32_t> writer{0}, reader{0}, newestStart{0}, newestCount{0}, status{0};
  // The worker's move of the reader position on an overflow it tolerates, applied by the
  // reader (+1; 0 = none), so that the reader position keeps a single writer.
  std::atomic<std::uint32_t> resyncTo{0};

  // The worker's side: a block of `count` scans from `start` arrived. A block that passes the
  // reader is an overflow (status 0x10), or with overflow tolerated the reader goes to the
  // block's start.
  void Arrived(std::uint32_t start, std::uint32_t count, std::uint32_t totalScans, bool tolerant);
  // The readers' side.
  [[nodiscard]] std::uint32_t Unread(std::uint32_t totalScans) const;
  void ApplyResync();
  // The reader moves on; at the ring's end the writer starts over with it.
  void ReaderTo(std::uint32_t position, std::uint32_t totalScans);
};

// The readers' status test, in the order the bits are looked at.
void RaiseStatus(std::uint32_t status);

class AiWorker final : public ThreadWorker {
 public:
  AiWorker(AdapterRecord& record, const AiSetup& setup);
  ~AiWorker() override;
  AiSetup setup;
  AiPositions positions;
  double runningTime = 0;
  // The software trigger's search state, per adapter so that two adapters never mix theirs.
  std::uint32_t triggerCarry = 0;
  std::int64_t lastTriggerMs = 0;
  // The recording the worker appends to (-1 none); replaced by the exports while it runs.
  void SetStreamFile(int fd);


 private:
  void Run() override;
  void Transfer(DWORD& error, HANDLE& privateEvent);
  void Restart(DWORD& error, HANDLE& privateEvent);
  void AppendToStream(std::uint32_t start, std::uint32_t count);
  std::mutex streamLock_;
  int streamFd_ = -1;
  std::uint64_t streamScan_ = 0;  // scans of the acquisition so far, for the decimation
};

AiWorker* AnalogInputOf(AdapterRecord& record);

}  // namespace hpcorvane
