// The worker of a buffered analog output: takes the engine's buffers, turns them into board
// words and feeds the board's output FIFO whenever the driver signals. Multifunction boards go
// through a ring of board words that decouples the engine's buffer size from the FIFO;
// analog-output boards write each buffer's words straight from the staging array.
//
// Every engine buffer the worker takes is handed back at most once and never while it is read:
// by the worker as soon as its words are out of it, or, when the worker was asked to end while it
// held one, by the worker's owner after the worker has ended (HeldBuffer). A buffer that an
// engine call brings back after its owner's stop is the engine's again, untouched.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "AnalogOutputConfig.h"
#include "BoardWorker.h"
#include "com/com.h"

namespace corvane {

class AnalogOutputWorker final : public BoardWorker {
 public:
  static constexpr std::size_t kRingWords = 0x80000;
  static constexpr std::size_t kBlockWords = 2048;

  explicit AnalogOutputWorker(const AnalogOutputConfig& config);
  ~AnalogOutputWorker() override;

  void Finish() override;
  // The engine buffer the worker still held when it ended; the caller hands it back. Only once
  // the worker has ended (StopForOwner said so).
  BUFFER* HeldBuffer();

  LONGLONG WordsWritten() const { return written_.load(); }

 protected:
  void Execute() override;

 private:
  void RunMultifunction(HANDLE event);
  void RunBlocks(HANDLE event);
  void WaitForEvents(HANDLE event, bool multifunction);
  // Reads the events and arms them again: each one comes once.
  DWORD ReadEvents();
  // The driver's time-out and stop, as failures to show.
  static void CheckDriverStop(DWORD events);
  void ReportEnd();

  BUFFER* TakeEngineBuffer();
  void HandBack();
  std::size_t BufferPoints(const BUFFER& b) const;

  // Multifunction boards.
  void HandleMultifunctionEvents();
  void FillAndWrite(std::size_t words);
  bool TakeIntoRing();
  void WriteRing(std::size_t words);
  std::size_t RingFill() const { return static_cast<std::size_t>(ringIn_ - ringOut_); }

  // Analog-output boards.
  void WriteBlock(std::size_t words);

  AnalogOutputConfig config_;
  com::ComPtr<IDaqEngine> engine_;
  DWORD error_ = 0;
  std::vector<std::uint32_t> ring_;
  std::uint64_t ringIn_ = 0, ringOut_ = 0;  // words appended to and sent from the ring, all told
  std::vector<std::uint32_t> staging_;      // the board words of the buffer in hand
  BUFFER* held_ = nullptr;
  std::size_t halfBlock_ = kBlockWords / 2;
  bool startPending_ = false, needBuffer_ = true, endOfData_ = false;
  std::size_t bufferPos_ = 0, bufferWords_ = 0;  // analog-output boards: progress through the buffer
  std::atomic<LONGLONG> written_{0};
  std::atomic<bool> finished_{false};
};

}  // namespace corvane
