// The common driver session of a Netvane layer: the state machine over the module's shared
// connection, the settings taken at Start, the channel list, and the multi-scan paths of simple
// I/O. The analog and digital subclasses move the samples; counter input and output are plain
// objects of this class.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <oxadaq/OxaDaqDriver.h>
#include <oxadaq/OxaDataStream.h>
#include <oxadaq/OxaSessionImpl.h>
#include <oxadaq/OxaTiming.h>

class COxaNtvnDevice;
class COxaNtvnIOModule;
struct COxaNtvnLibrary;

class COxaNtvnSubsystem : public OxaDaq::IOxaDaqDriverSession {
 public:
  static constexpr int kMaxChannels = 128;

  explicit COxaNtvnSubsystem(int kind = OxaDaq::OxaSubsystemKindAI);
  ~COxaNtvnSubsystem() override;

  // Set by the owning device once its text is read.
  void Bind(COxaNtvnDevice* device, COxaNtvnIOModule* module, int kind, std::int32_t resolution);
  void SetCapabilityWords(std::int32_t coding, std::int32_t align, std::int32_t simult);

  int Configure(OxaDaq::COxaSessionImpl* session) override;
  int GetCustomProperty(std::string name, int size, void* value) override;
  int SetCustomProperty(std::string name, int size, void* value) override;
  int Start() override;
  int Stop() override;
  int ReadSingleScan(std::uint32_t* scan) override;
  int ReadSingleScan(std::uint16_t* scan) override;
  int WriteSingleScan(std::uint32_t* scan) override;
  int WriteSingleScan(std::uint16_t* scan) override;
  int ReadMultipleScans(std::int32_t numberOfScans, std::uint32_t* buffer, OxaDaq::IOxaEventListener* listener) override;
  int ReadMultipleScans(std::int32_t numberOfScans, std::uint16_t* buffer, OxaDaq::IOxaEventListener* listener) override;
  int WriteMultipleScans(std::int32_t numberOfScans, std::uint32_t* buffer, OxaDaq::IOxaEventListener* listener) override;
  int WriteMultipleScans(std::int32_t numberOfScans, std::uint16_t* buffer, OxaDaq::IOxaEventListener* listener) override;
  int ConvertRawToScaled(const std::uint32_t* raw, double* scaled, std::int32_t numberOfScans, std::int32_t scanSize) override;
  int ConvertRawToScaled(const std::uint16_t* raw, double* scaled, std::int32_t numberOfScans, std::int32_t scanSize) override;
  int ConvertScaledToRaw(const double* scaled, std::uint32_t* raw, std::int32_t numberOfScans, std::int32_t scanSize) override;
  int ConvertScaledToRaw(const double* scaled, std::uint16_t* raw, std::int32_t numberOfScans, std::int32_t scanSize) override;
  int GetAvailableScans() override;
  int GetTotalScans() override;
  int GetState() override;
  int CleanUp() override;

  // Bytes of one raw sample: (resolution + 15) / 16 x 2.
  [[nodiscard]] std::int32_t GetSampleSize() const { return (resolution_ + 15) / 16 * 2; }
  [[nodiscard]] int Kind() const { return kind_; }
  [[nodiscard]] std::int32_t Resolution() const { return resolution_; }
  [[nodiscard]] std::uint32_t Config() const { return config_; }
  [[nodiscard]] const std::uint32_t* ChannelList() const { return channelList_.data(); }
  [[nodiscard]] std::int32_t ScanSize() const { return scanSize_; }
  [[nodiscard]] std::array<std::int32_t, 3> CapabilityWords() const { return {coding_, align_, simult_}; }

 protected:
  [[nodiscard]] bool IsInput() const;
  [[nodiscard]] bool Running() const { return state_.load() == OxaDaq::OxaDriverSessionStateRunning; }
  // A subclass's Start: the state check (with the kind's trace when refused), then `collect`
  // fills the channel list from the session's channels in order (0, or the refusal that leaves
  // the state at Configured), then the base Start.
  int StartWithChannels(const char* kind, const std::function<int()>& collect);
  // The session's channel numbers into the channel list, at most kMaxChannels.
  int CollectChannelNumbers();
  // The base Stop with the kind's trace of a failure.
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

 private:
  template <typename Sample>
  int ReadMultiple(std::int32_t numberOfScans, Sample* buffer, OxaDaq::IOxaEventListener* listener);
  template <typename Sample>
  int WriteMultiple(std::int32_t numberOfScans, Sample* buffer, OxaDaq::IOxaEventListener* listener);
  // numberOfScans single scans through the subclass, the buffer taken by the sample size.
  int SingleScans(std::int32_t numberOfScans, void* buffer, bool write);

  int kind_;
  std::int32_t resolution_ = 0;
  std::int32_t coding_ = 0, align_ = 0, simult_ = 0;  // from the text; nothing reads them
  std::atomic<int> state_{OxaDaq::OxaDriverSessionStateIdle};
  std::mutex lock_;  // one multi-scan request at a time
};
