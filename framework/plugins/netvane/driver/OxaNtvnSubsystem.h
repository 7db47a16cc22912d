// The common driver session of a Netvane layer: the state machine over the module's shared
// connection and engine, the settings taken at Start, the channel list, the multi-scan paths of
// simple and buffered I/O, and the buffered worker that moves frames between the module's
// circular buffer and the ring. The analog and digital subclasses move the samples; counter
// input and output are plain objects of this class.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <oxadaq/OxaDaqDriver.h>
#include <oxadaq/OxaDataStream.h>
#include <oxadaq/OxaSessionImpl.h>
#include <oxadaq/OxaTiming.h>
#include <oxaplugin/OxaOs.h>
#include <oxaplugin/OxaPluginSubsystem.h>
#include <oxaplugin/OxaScanFit.h>
#include <oxaplugin/OxaScanRing.h>

class COxaNtvnDevice;
class COxaNtvnIOModule;
struct COxaNtvnLibrary;

class COxaNtvnSubsystem : public COxaPluginSubsystem {
 public:
  static constexpr int kMaxChannels = 128;

  explicit COxaNtvnSubsystem(int kind = OxaDaq::OxaSubsystemKindAI);
  ~COxaNtvnSubsystem() override;

  // Set by the owning device once its text is read.
  void Bind(COxaNtvnDevice* device, COxaNtvnIOModule* module, int kind, std::int32_t resolution);
  void SetCapabilityWords(std::int32_t coding, std::int32_t align, std::int32_t simult);

  OXA_PLUGIN_SESSION_OVERRIDES;
  int WriteMultipleScans(std::int32_t numberOfScans, std::uint32_t* buffer,
                         OxaDaq::IOxaEventListener* listener) override;

  // Bytes of one raw sample: (resolution + 15) / 16 x 2.
  [[nodiscard]] std::int32_t GetSampleSize() const { return (resolution_ + 15) / 16 * 2; }
  [[nodiscard]] int Kind() const { return kind_; }
  [[nodiscard]] std::int32_t Resolution() const { return resolution_; }
  [[nodiscard]] std::uint32_t Config() const { return config_; }
  [[nodiscard]] const std::uint32_t* ChannelList() const { return channelList_.data(); }
  [[nodiscard]] std::int32_t ScanSize() const { return scanSize_; }
  [[nodiscard]] std::array<std::int32_t, 3> CapabilityWords() const { return {coding_, align_, simult_}; }

  // The buffered worker's body; the base's returns at once (the digital and counter kinds have
  // no buffered transfer).
  virtual void RunWorker() {}

 protected:
  [[nodiscard]] bool Buffered() const { return mode_ == OxaDaq::OxaTimingModeBufferedIO; }
  // 0, or the refusal of a buffered transfer of more scans than one request moves (the running
  // ring, or before the start the ring the stream describes).
  [[nodiscard]] int TransferFit(std::int32_t numberOfScans) const;
  // The caller's scans from the module's: count scans of scanSize_ samples of sampleBytes each
  // into scans as wide as the caller's (the analog input strips its cold-junction sample here).
  virtual void CopyScans(void* destination, const void* source, std::int32_t count, std::size_t sampleBytes);
  // Run before the module's events are chosen (the 0x205 loads its filters): 0 or the code that
  // ends the worker.
  virtual int PrepareTransfer() { return 0; }
  // The buffered transfer of the analog kinds: set-up, the loop of events and frames, the error
  // exit. `name` starts the worker's traces ("AIThread", "AOThread").
  void RunTransfer(const char* name);
  [[nodiscard]] std::int32_t CallerChannels() const;
  [[nodiscard]] float ListClock() const { return static_cast<float>(scanRate_); }

  [[nodiscard]] bool IsInput() const;
  // Whether the layer runs `rate` scans a second (its maximum or below).
  [[nodiscard]] bool RateFits(double rate) const;
  [[nodiscard]] bool Running() const { return state_.load() == OxaDaq::OxaDriverSessionStateRunning; }
  // A subclass's Start: the state check (with the kind's trace when refused), then `collect`
  // fills the channel list from the session's channels in order (0, or the refusal that leaves
  // the state at Configured), then the base Start.
  int StartWithChannels(const char* kind, const std::function<int()>& collect);
  // The session's channel numbers into the channel list, at most kMaxChannels.
  int CollectChannelNumbers();
  // The base Stop with the kind's trace of a failure; after a buffered run, the module's
  // circular buffer is disabled and destroyed and the ring released.
  int StopTraced(const char* kind);
  // A single scan went through: the stream record says one scan is there.
  void CountSingleScan();
  [[nodiscard]] const COxaNtvnLibrary& Library() const;

  COxaNtvnDevice* device_ = nullptr;
  COxaNtvnIOModule* ioModule_ = nullptr;
  OxaDaq::COxaSessionImpl* session_ = nullptr;
  OxaDaq::COxaDataStreamImpl* stream_ = nullptr;
  std::int32_t scanSize_ = 0;
  std::array<std::uint32_t, kMaxChannels + 1> channelList_{};  // room for the cold junction
  std::uint32_t config_ = 0;
  int handle_ = -1;
  std::uint32_t buffer_ = 0;  // the module's circular buffer while bufferMade_; runLock_
  bool bufferMade_ = false;
  std::mutex runLock_;

 private:
  template <typename Sample>
  int ReadMultiple(std::int32_t numberOfScans, Sample* buffer, OxaDaq::IOxaEventListener* listener);
  // What reads and writes share once the state allows them: the run's failures, the checks, then
  // single scans (simple I/O) or the ring.
  template <typename Sample>
  int Request(std::int32_t numberOfScans, Sample* buffer, OxaDaq::IOxaEventListener* listener, bool write);
  template <typename Sample>
  int WriteMultiple(std::int32_t numberOfScans, Sample* buffer, OxaDaq::IOxaEventListener* listener);
  // numberOfScans single scans through the subclass, the buffer taken by the sample size.
  int SingleScans(std::int32_t numberOfScans, void* buffer, bool write);
  // The checks both buffered directions make before they touch the ring.
  template <typename Sample>
  int CheckTransfer(std::int32_t numberOfScans, const Sample* buffer) const;
  // A ring transfer's result as the client sees it: the worker's code when it ended the run,
  // a time-out stops the subsystem.
  int FinishTransfer(int moved);
  // Scans written before Start, kept until the ring exists (at most its capacity).
  int Prime(std::int32_t numberOfScans, const void* buffer);
  int StartWorker();
  void WakeWorker();  // ends a wait held on the module's buffer
  bool JoinEndedRun();
  void ReleaseTransfer();
  static int Trampoline(void* self);
  // Lets Start return: the worker has set up its transfer, or ended.
  void SignalBegun();
  // Worker steps; each answers 0 or the code that ends the run.
  int SetUpTransfer(const char* name, std::uint32_t* buffer);
  int MoveInput(const char* name, std::uint32_t buffer, std::vector<unsigned char>& frame, std::vector<unsigned char>& caller);
  int MoveOutput(std::uint32_t buffer, std::vector<unsigned char>& frame);
  // After a block: the session listener's event (the counts it reads traced when tracing).
  void TellSession(bool tracing);
  void EndWorker(int failure);

  int kind_;
  std::int32_t resolution_ = 0;
  std::int32_t coding_ = 0, align_ = 0, simult_ = 0;  // from the text; nothing reads them
  std::atomic<int> state_{OxaDaq::OxaDriverSessionStateIdle};
  std::mutex lock_;  // one simple-I/O multi-scan request at a time

  // Settings taken at Start.
  double scanRate_ = 0;
  std::int32_t numberOfScans_ = 0;
  std::int32_t numberOfFrames_ = 0;
  bool overrunPolicy_ = false;
  bool continuous_ = false;
  int mode_ = OxaDaq::OxaTimingModeSimpleIO;
  int timeout_ = 0;
  OxaDaq::COxaSessionImpl* activeSession_ = nullptr;

  // The engine user this subsystem holds, whatever mode the timing says by now.
  bool holdsEngine_ = false;
  int engine_ = 0;

  COxaScanRing ring_;
  std::mutex primeLock_;
  std::vector<unsigned char> prime_;
  std::int32_t primeScans_ = 0;
  std::atomic<int> workerError_{0};
  std::atomic<bool> workerActive_{false};
  std::atomic<int> workerId_{0};
  std::condition_variable runChanged_;  // runLock_
  bool begun_ = false;
  // The worker's place in the ring and, for output, the scans handed to the module so far.
  std::int32_t workerPosition_ = 0;
  std::int64_t sent_ = 0;
  COxaOsThread thread_;
};
