// TAnalogOutput: takes output codes from the form's output FIFO and writes them to the board in
// blocks, one block per driver event.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "FifoBuffer.h"
#include "WorkerThread.h"
#include "win/wintypes.h"

namespace quillon {

inline constexpr DWORD kAOutEvents = 0x34120;
inline constexpr std::size_t kBlockWords = 2048;

// Codes of the FIFO made into board words: on a multifunction board (class & 0x8F) one word per
// scan (both 12-bit outputs, starting at mid-scale), else one word per code with its channel
// and the scan-end flags. At most `available` codes are taken (whole scans on a multifunction
// board); the words written, at most kBlockWords.
DWORD PrepareOutputBlock(TFIFOBuffer& fifo, DWORD available, bool multifunction, const DWORD* channelList,
                         DWORD channels, DWORD* block);

class TAnalogOutput final : public WorkerThread {
 public:
  explicit TAnalogOutput(HANDLE adapter) : Adapter(adapter) {}
  ~TAnalogOutput() override { Stop(); }

  const HANDLE Adapter;
  DWORD ErrorCode = 0;
  // Set by the form before Resume.
  DWORD ScanRate = 0;
  DWORD BoardClass = 0;
  bool WaveGenerator = false;
  std::array<DWORD, 512> ChannelList{};
  DWORD Channels = 0;
  TFIFOBuffer* Fifo = nullptr;  // the form's; not owned

  DWORD BlockSize = 0;
  DWORD Events = 0;
  DWORD BlockCount = 0;
  DWORD Written = 0;
  // Everything the FIFO held has gone to the board: nothing waits in it and no block is pending.
  std::atomic<bool> Drained{false};

 private:
  void Run() override;
  void DoTerminate() override;
  void ProcessEvents();

  HANDLE PrivateEvent = nullptr;
  std::array<DWORD, kBlockWords> Block{};
  bool BlockPending = false;
  bool FirstBlock = true;
  bool reserved_ = false, converting_ = false;
};

}  // namespace quillon
