// The driver session common to the Corvane subsystems: the state machine, the settings taken at
// Start, the board reservation through the device, the ring of scans the worker fills from the
// board's driver buffer, the multi-scan paths and the worker skeleton. Each kind programmes the
// board and names its own board calls.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <corvane/cv_clocks.h>
#include <oxacorvane/CCorvaneAPI.h>
#include <oxadaq/OxaDaqDriver.h>
#include <oxadaq/OxaDataStream.h>
#include <oxadaq/OxaSessionImpl.h>
#include <oxadaq/OxaTiming.h>
#include <oxaplugin/OxaOs.h>
#include <oxaplugin/OxaPluginSubsystem.h>
#include <oxaplugin/OxaScanFit.h>
#include <oxaplugin/OxaScanRate.h>
#include <oxaplugin/OxaScanRing.h>

namespace OxaCorvane {

class COxaCorvaneDevice;

inline constexpr int kChannelListEntries = 128;

// The texts a kind's worker failures carry (only their codes reach the client), and the code of
// the board's buffer error.
struct TransferTexts {
  const char* timeout;
  const char* bufferError;
  const char* dataError;
  int bufferErrorCode;
};

class COxaCorvaneSubsystem : public COxaPluginSubsystem {
 public:
  COxaCorvaneSubsystem(int kind, DWORD boardSubsystem);
  ~COxaCorvaneSubsystem() override;
  COxaCorvaneSubsystem(const COxaCorvaneSubsystem&) = delete;
  COxaCorvaneSubsystem& operator=(const COxaCorvaneSubsystem&) = delete;

  // Set once by the device when it is filled from the board.
  void Attach(CCorvaneAPI* api, COxaCorvaneDevice* device, const CvSubsystemInfo& info, std::uint32_t adapterNumber,
              std::int32_t resolution);

  OXA_PLUGIN_SESSION_OVERRIDES;
  // A kind that does not convert answers success and leaves the buffer as it is.
  int ConvertRawToScaled(const std::uint16_t* raw, double* scaled, std::int32_t numberOfScans,
                         std::int32_t scanSize) override;
  int ConvertScaledToRaw(const double* scaled, std::uint16_t* raw, std::int32_t numberOfScans,
                         std::int32_t scanSize) override;

  [[nodiscard]] std::int32_t SampleSize() const { return (resolution_ + 15) / 16 * 2; }
  [[nodiscard]] std::uint32_t ConfigurationWord() const { return config_; }
  [[nodiscard]] const std::uint32_t* ChannelList() const { return channelList_; }
  [[nodiscard]] std::uint32_t ScanDivisor() const { return scanDivisor_; }
  [[nodiscard]] std::uint32_t ConvertDivisor() const { return convertDivisor_; }
  [[nodiscard]] int Timeout() const { return timeout_; }

 protected:
  [[nodiscard]] bool IsOutput() const { return kind_ == 1 || kind_ == 3 || kind_ == 5; }
  [[nodiscard]] bool Running() const { return state_.load() == OxaDaq::OxaDriverSessionStateRunning; }
  [[nodiscard]] bool Buffered() const { return mode_ == OxaDaq::OxaTimingModeBufferedIO; }

  // Kind hooks. ResetBoard runs in Configure after the reservation; Programme in Start before
  // the base's steps (0 or the refusal, state unchanged); StopBoard after the base Stop of a
  // running subsystem (wasBuffered: a worker ran a transfer). Board failures throw ECorvane.
  virtual void ResetBoard() {}
  [[nodiscard]] virtual int Programme() { return OxaDaq::OXADAQ_SUCCESS; }
  virtual void StopBoard(bool /*wasBuffered*/) {}
  // Runs first in every Stop, whatever the state: 0 or the failure Stop returns at once.
  [[nodiscard]] virtual int StopFirst() { return OxaDaq::OXADAQ_SUCCESS; }

  // The worker's board calls: set up the transfer into driverBuffer_ and privateEvent_ (inputs
  // start it too); the next run of at most `maximum` scans the board has done with, which it
  // takes back (false when none); the mask of events re-armed.
  virtual void SetUpTransfer() {}
  [[nodiscard]] virtual bool NextRun(DWORD /*maximum*/, DWORD& /*first*/, DWORD& /*count*/) { return false; }
  [[nodiscard]] virtual DWORD EventMask() const { return 0; }
  [[nodiscard]] virtual TransferTexts Texts() const { return {"", "", "", OxaDaq::OXADAQ_ERR_BUFFER}; }
  // Output kinds: the board's asynchronous start, which the base makes once the board's buffer
  // holds the client's first lap.
  virtual void StartTransfer() {}
  // Output kinds: how long the board is given to play out what it holds when a generation stops.
  [[nodiscard]] virtual int DrainMilliseconds() const { return 0; }
  // Called once before the loop: a wait for an external start trigger, for instance.
  virtual void BeforeLoop() {}
  // A regenerating output repeats its buffer by itself: the worker only waits for Stop.
  [[nodiscard]] virtual bool Regenerates() const { return false; }
  // Output kinds: bytes of one scan in the board's buffer, and the caller's scans in that form.
  [[nodiscard]] virtual std::size_t RingScanBytes() const;
  virtual void ToRing(const std::uint16_t* scans, std::int32_t count, unsigned char* out) const;
  // Output kinds, before the board starts: what the caller has written so far, into the first
  // lap of the board's buffer.
  void FillFirstLap();
  // Ends and joins the worker; every kind's destructor calls it first.
  void HaltWorker();
  // Ends a buffered transfer: its stop, the user events cleared, its term, then what the worker's
  // set-up obtained given back (each only when it was obtained). Every step runs even when one is
  // refused, so the next Start finds the driver buffer and the event free; false when the stop or
  // the term was refused.
  using ClearEvent = int (CCorvaneAPI::*)(HANDLE adapter, HANDLE* event);
  using BoardStep = int (CCorvaneAPI::*)(HANDLE adapter);
  [[nodiscard]] bool EndTransfer(BoardStep stop, BoardStep term, ClearEvent clearEvent);
  // An input worker's first steps: the board's driver buffer for the ring, then the private event.
  using TakeEvent = ClearEvent;
  void AcquireInputTransfer(TakeEvent takeEvent);
  // The driver buffer's mode bits of the session's settings (continuous, overrun tolerated).
  [[nodiscard]] DWORD BufferMode() const { return (continuous_ ? 0x1u : 0u) | (tolerated_ ? 0x2u : 0u); }
  // Asks the board for the private event of a kind and keeps it where Stop can signal it.
  void TakePrivateEvent(TakeEvent takeEvent);
  // Runs one board call of a teardown; false when the board refused it, so the rest still runs.
  template <typename Call>
  [[nodiscard]] static bool Quietly(Call&& call) {
    try {
      call();
      return true;
    } catch (const ECorvane&) {
      return false;
    }
  }
  void CountSingleScan();
  // 0, or the refusal of a transfer whose scans of one sample per channel would not fit in the
  // client's scans, which the stream's scan size measures.
  [[nodiscard]] int ScanFit() const { return OxaCheckScanFit(record_, channelCount_); }
  // 0, or the refusal of a buffered transfer of more scans than one request moves (the running
  // ring, or before the start the ring the stream describes).
  [[nodiscard]] int TransferFit(std::int32_t numberOfScans) const;

  CCorvaneAPI* api_ = nullptr;
  COxaCorvaneDevice* device_ = nullptr;
  CvSubsystemInfo info_{};
  std::uint32_t adapterNumber_ = 0;
  HANDLE adapter_ = nullptr;
  const int kind_;
  DWORD boardSubsystem_;  // the counters' kinds choose theirs at Configure, before the reservation
  std::int32_t resolution_ = 0;
  OxaDaq::COxaSessionImpl* session_ = nullptr;
  OxaDaq::COxaDataStreamImpl* record_ = nullptr;
  std::int32_t channelCount_ = 0;
  std::int32_t scansPerFrame_ = 0;
  std::int32_t frameCount_ = 0;
  double scanRate_ = 0.0;
  double convertRate_ = 0.0;
  bool tolerated_ = false;
  bool continuous_ = true;
  OxaDaq::_tOxaTimingMode mode_ = OxaDaq::OxaTimingModeSimpleIO;
  int timeout_ = 0;
  std::uint32_t channelList_[kChannelListEntries] = {};
  std::uint32_t config_ = 0;
  std::uint32_t convertDivisor_ = 0;
  std::uint32_t scanDivisor_ = 0;
  double baseClock_ = cv::kSlowBaseClockHz;
  // What the worker's set-up obtained; read by Stop only after the worker was joined.
  void* driverBuffer_ = nullptr;
  std::mutex eventLock_;  // privateEvent_ is set by the worker and signalled by Stop
  HANDLE privateEvent_ = nullptr;
  bool transferStarted_ = false;
  std::atomic<bool> run_{false};  // the worker loops while set

 private:
  // 0; 0x80290013 when the driver's state folder cannot be used; 0x80290010 for every other
  // refusal (another session or process holds the board's subsystem).
  [[nodiscard]] int CheckRate(const OxaDaq::COxaSessionImpl& session) const;  // 0 or OxaCheckScanRate's refusal
  [[nodiscard]] int ReserveBoard();
  [[nodiscard]] bool ReleaseBoard();
  static int Trampoline(void* self);
  void Work();
  void Fail(int code);
  void Drain();  // a stopped generation: the board plays out what it holds
  [[nodiscard]] static int WorkerCode(int code);
  template <typename Sample>
  int Read(std::int32_t numberOfScans, Sample* buffer, OxaDaq::IOxaEventListener* listener);
  [[nodiscard]] int Prime(std::int32_t numberOfScans, const std::uint16_t* buffer);
  [[nodiscard]] int WriteBuffered(std::int32_t numberOfScans, std::uint16_t* buffer, OxaDaq::IOxaEventListener* listener);
  // The continuous generation's loop, and its steps: the client's next scans into the board's
  // buffer at a slot, and the refill of played slots.
  void Generate(HANDLE event, const TransferTexts& texts);
  [[nodiscard]] COxaRingCompletion PlaceScans(std::int32_t slot, std::int32_t count);
  void Refill();
  void ThrowOnBoardEvents(DWORD events, const TransferTexts& texts) const;
  // Input: the next run to copy from the board's buffer, and the give-back of the frame's last
  // scan once the copy is done.
  [[nodiscard]] bool TakeInput(DWORD& first, DWORD& count);
  void TakeHeldScan();
  void Nudge();  // wakes the worker, so that new output reaches the board at once
  // A continuous generation's write returns once the worker has looked at the board after the
  // write's scans came (up to `upTo` written in all): with the underrun when the board had already
  // reached a slot they were for, so that the write that comes too late is the one that says so.
  [[nodiscard]] int AwaitVerdict(std::int64_t upTo);
  void Verified(std::int64_t upTo);
  void WakeWriters();

  // Hands a queued write of packed scans back to its caller with the caller's own buffer.
  class Relay : public OxaDaq::IOxaEventListener {
   public:
    void OnEvent(int event, void* data) override {
      OxaDaq::IOxaEventListener* target = target_;
      void* buffer = buffer_;
      target_ = nullptr;
      if (target != nullptr) target->OnEvent(event, event == OxaDaq::OxaEventTransferDone ? buffer : data);
    }
    OxaDaq::IOxaEventListener* target_ = nullptr;
    void* buffer_ = nullptr;
  };

  COxaScanRing ring_;
  std::atomic<int> state_{OxaDaq::OxaDriverSessionStateIdle};
  std::atomic<int> workerError_{0};
  std::atomic<bool> overrun_{false};  // sticky until the next Configure
  bool acquired_ = false;
  COxaOsThread worker_;
  std::atomic<std::thread::id> workerThread_{};
  std::mutex beginLock_;
  std::condition_variable begun_;
  bool setUpDone_ = false;
  int setUpError_ = 0;  // the framework code of a failed set-up, under beginLock_
  // Output written before the first Start, in the board's form; never more than the ring holds.
  std::vector<unsigned char> staging_;
  std::int32_t stagedScans_ = 0;
  // Output: the caller's scans put in the board's buffer so far, and whether the board plays.
  std::int64_t copied_ = 0;
  bool boardStarted_ = false;
  // Input: scans taken from the board, and whether the last one copied is still to be given back.
  std::int64_t taken_ = 0;
  bool heldScan_ = false;
  // One Start or Stop at a time: a read that starts the subsystem again must not meet a Start or a
  // teardown of another thread on its way.
  std::mutex lifecycleLock_;
  // The client's scans the generation's worker has judged in time (see AwaitVerdict), and whether
  // this run's writes wait for that.
  std::mutex verdictLock_;
  std::condition_variable verdict_;
  std::int64_t verified_ = 0;
  bool writesAwaitVerdict_ = false;
  std::vector<unsigned char> queuedPacked_;
  Relay relay_;
};

}  // namespace OxaCorvane
