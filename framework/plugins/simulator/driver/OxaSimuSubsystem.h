// The common driver session of the simulated devices: the state machine, the settings taken at
// Start, the ring of scans its worker fills or drains, the multi-scan paths and the worker loop.
// The analog and digital subclasses make or take the data; counter input and output are plain
// objects of this class.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <oxadaq/OxaDaqDriver.h>
#include <oxadaq/OxaDataStream.h>
#include <oxadaq/OxaSessionImpl.h>
#include <oxadaq/OxaTiming.h>
#include <oxaplugin/OxaOs.h>
#include <oxaplugin/OxaPluginSubsystem.h>
#include <oxaplugin/OxaScanFit.h>
#include <oxaplugin/OxaScanRate.h>
#include <oxaplugin/OxaScanRing.h>

#include "OxaSimuClock.h"
#include "OxaSimuPacer.h"

class COxaSimuDevice;

// Storage whose elements are left as the allocation gives them where they are made without a
// value, not zeroed first: a frame or a sine table is written whole before it is read, and
// clearing a fresh one of megabytes cost a good part of a first frame's period.
template <typename T>
class COxaSimuUncleared : public std::allocator<T> {
 public:
  template <typename U>
  struct rebind {
    using other = COxaSimuUncleared<U>;
  };
  COxaSimuUncleared() noexcept = default;
  template <typename U>
  explicit COxaSimuUncleared(const COxaSimuUncleared<U>& /*other*/) noexcept {}
  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// A frame's bytes as the worker makes them.
using COxaSimuFrame = std::vector<unsigned char, COxaSimuUncleared<unsigned char>>;

// The 15-bit pseudo-random numbers (0 to 32767) of the single scans; one per subsystem, so no
// two threads share one.
class COxaSimuRandom {
 public:
  explicit COxaSimuRandom(std::uint32_t seed) : state_(seed) {}
  std::int32_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<std::int32_t>((state_ >> 16) & 0x7FFFu);
  }

 private:
  std::uint32_t state_;
};

class COxaSimuSubsystem : public COxaPluginSubsystem {
 public:
  explicit COxaSimuSubsystem(COxaScanRing::Direction direction = COxaScanRing::Direction::Input);
  ~COxaSimuSubsystem() override;

  // Set once by the owning device after construction.
  void Attach(COxaSimuDevice* device, std::int32_t resolution);

  OXA_PLUGIN_SESSION_OVERRIDES;

  // Bytes of one raw sample: (resolution + 15) / 16 x 2.
  [[nodiscard]] std::int32_t SampleSize() const { return (resolution_ + 15) / 16 * 2; }
  [[nodiscard]] std::int32_t Resolution() const { return resolution_; }

 protected:
  // Beyond this many samples a continuous input's first frame is made after Start returns.
  static constexpr std::int64_t kMostSamplesMadeInStart = std::int64_t{1} << 15;
  // Start runs Prepare (what a run needs before its first frame) itself, or the worker does as it
  // begins for a first frame made after Start (FirstFrameAfterStart); then the worker runs
  // WorkerBody. The base has no work of its own.
  virtual void Prepare() {}
  virtual void WorkerBody() {}
  // The loop the subclasses' worker bodies run: per frame, Frame(k, slot) makes or marks the
  // frame (input: into `frame`, scansPerFrame x scan bytes, or it hands back data of its own),
  // then the ring advances, a queued request is served and the session is told.
  void RunLoop(const char* serveTrace);
  // Ends and joins a running worker. Every subclass's destructor calls it first, so that no
  // worker runs on in a half-destroyed object.
  void HaltWorker();
  // Tells a worker to end, without waiting for it.
  void AskWorkerToEnd();
  // Stop: the worker ended (joined, or only told to end), the ring closed, the state Configured.
  int EndRun(bool join);
  // The worker's frame buffer made for frames of `frameBytes` (its pages backed now when
  // `backed`), unless it is there already.
  void FrameBuffer(std::size_t frameBytes, bool backed);
  // What the ring takes for frame k: `frame`'s data, or a frame the subclass keeps.
  virtual const unsigned char* Frame(std::int64_t /*k*/, std::int32_t /*slot*/, COxaSimuFrame& frame) {
    return frame.data();
  }

  // Helpers for the subclasses.
  [[nodiscard]] bool Running() const { return state_.load() == OxaDaq::OxaDriverSessionStateRunning; }
  int StartBase();
  // The subclasses' Start: the state check (with the kind's trace when refused), then `collect`
  // takes the session's channels (0, or the refusal that leaves the state at Configured) and the
  // channel list is set, then the base Start.
  int StartWithChannels(const char* kind, const std::function<int(std::vector<std::int32_t>& numbers)>& collect);
  // 0, or the refusal of a transfer of more scans than one buffered request moves: judged by the
  // running ring, or before the start by the session's timing and stream, which the start takes.
  [[nodiscard]] int CheckTransferScans(std::int32_t numberOfScans) const;
  // What a buffered run may hold, within the machine's memory as well: over eight seconds of the
  // widest device at its full rate (64 channels x 4 bytes x 500 kHz, 128 MB a second), in frames
  // of up to half a second. Beyond them: OXADAQ_ERR_OUT_OF_MEMORY.
  static constexpr std::size_t kMostFrameBytes = std::size_t{64} << 20;
  static constexpr std::size_t kMostRingBytes = std::size_t{1} << 30;
  [[nodiscard]] int CheckGeometry(const OxaDaq::COxaSessionImpl& session) const;
  // Stores scan 0 of the ring and counts one single scan in the stream record.
  void StoreSingleScan(const void* scan);
  // Port or channel position of `number` in the channel list for a loopback: the single channel
  // of a one-channel session, else the number's own position; -1 when absent.
  [[nodiscard]] std::int32_t LoopbackPosition(std::int32_t number) const;
  // The 16-bit raw value of scan `scan` of the current output frame at that loopback position.
  [[nodiscard]] std::uint16_t OutputLoopback(std::int32_t number, std::int32_t scan) const;
  // The same for scans 0 to count - 1 at once, into out (0 where there is nothing to echo).
  void OutputLoopbackScans(std::int32_t number, std::int32_t count, std::uint16_t* out) const;

  COxaSimuDevice* device_ = nullptr;  // the owning device
  std::int32_t resolution_ = 0;
  std::int32_t channelCount_ = 0;
  std::int32_t scansPerFrame_ = 0;
  std::int32_t frameCount_ = 0;
  double scanRate_ = 0.0;
  std::vector<std::int32_t> channelList_;  // channel or port numbers in session order
  OxaDaq::COxaSessionImpl* session_ = nullptr;
  OxaDaq::COxaDataStreamImpl* record_ = nullptr;
  COxaScanRing ring_;
  COxaSimuRandom random_;
  std::atomic<std::int32_t> currentFrame_{0};  // the output frame the worker handles now
  // Guards the channel list and count, which the input of the same device reads for a loopback.
  mutable std::mutex listLock_;

 private:
  static int Trampoline(void* self);
  // A multi-scan request once the state and width are judged: queued for the worker, scan by scan
  // in simple I/O, or through the ring; a wait that runs out stops the subsystem.
  template <typename Sample>
  int Request(std::int32_t numberOfScans, Sample* buffer, OxaDaq::IOxaEventListener* listener, bool write);
  template <typename Sample>
  int ReadMultiple(std::int32_t numberOfScans, Sample* buffer, OxaDaq::IOxaEventListener* listener);
  [[nodiscard]] bool SimpleIO() const { return mode_ != OxaDaq::OxaTimingModeBufferedIO || scansPerFrame_ <= 1; }
  [[nodiscard]] bool Pace(COxaSimuPacer& pacer);  // false once Stop asks the worker to end
  [[nodiscard]] bool JoinEndedRun();  // false on the worker thread itself
  [[nodiscard]] bool FirstFrameAfterStart() const;
  void MakeFirstFrame();  // Prepare, the frame buffer, and frame 0 when made in Start

  std::atomic<int> state_{OxaDaq::OxaDriverSessionStateIdle};
  bool tolerated_ = false;
  bool continuous_ = true;
  OxaDaq::_tOxaTimingMode mode_ = OxaDaq::OxaTimingModeSimpleIO;
  int timeout_ = 0;
  // Kept between runs: a Start hands the worker its run rather than making a thread, which at
  // the shortest frames took as long as the first frame is given.
  COxaOsThread worker_{COxaOsThread::Life::KeptBetweenRuns};
  std::mutex runLock_;  // guards run_ for the pacing wait
  std::condition_variable runChanged_;
  bool run_ = false;
  COxaSimuPaced paced_{&runLock_, &runChanged_};  // what the clock knows of the worker
  COxaSimuPacer::Clock::time_point startedAt_{};  // the clock at Start: frame 0 under the manual clock
  std::atomic<int> workerId_{0};  // the worker's system thread id, for the trace
  bool input_;
  // Made by Start, or by the worker as it begins, for the worker's loop: its frame buffer (kept
  // between runs, and sessions, of the same frame length), and whether frame 0 is in the ring
  // already, with the request that frame served.
  COxaSimuFrame frame_;
  bool firstMade_ = false;
  COxaRingCompletion firstServed_;
};
