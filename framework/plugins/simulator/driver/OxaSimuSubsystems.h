// The analog and digital subsystems of the simulated devices. Frame content depends only on the
// frame number, the scan, the channel and the settings, never on time.
#pragma once

#include <cstdint>
#include <vector>

#include "OxaSimuSubsystem.h"

// Random single scans, a sine per channel in buffered frames, and the analog output's values on
// the channels the device loops back (16-bit samples only).
class COxaSimuAISubsystem final : public COxaSimuSubsystem {
 public:
  COxaSimuAISubsystem();
  ~COxaSimuAISubsystem() override;

  int Configure(OxaDaq::COxaSessionImpl* session) override;
  int Start() override;
  int ReadSingleScan(std::uint32_t* scan) override;
  int ReadSingleScan(std::uint16_t* scan) override;
  int ConvertRawToScaled(const std::uint32_t* raw, double* scaled, std::int32_t numberOfScans, std::int32_t scanSize) override;
  int ConvertRawToScaled(const std::uint16_t* raw, double* scaled, std::int32_t numberOfScans, std::int32_t scanSize) override;

 protected:
  void WorkerBody() override;
  const unsigned char* Frame(std::int64_t k, std::int32_t slot, COxaSimuFrame& frame) override;

 private:
  struct Thermocouple {
    bool present = false;
    int type = 0;
    int scale = 0;
    double cjcConstant = 0.0;
  };
  template <typename Sample>
  int Convert(const Sample* raw, double* scaled, std::int32_t numberOfScans, std::int32_t scanSize);
  [[nodiscard]] std::int32_t RandomSample();
  void Sines(std::int64_t k, COxaSimuFrame& frame) const;

  void Prepare() override;
  void TableAhead(const OxaDaq::COxaSessionImpl& session);
  // The shape the table and the cycle hold frames of: another one lets go of them first.
  void KeepShape(const std::vector<std::int32_t>& channels, std::int32_t scans);
  // The unit sines of the shape's frames, unless the table holds them.
  void TableSines();
  // What the frames of one shape (the channels and the frame length) need is kept by the
  // subsystem, which outlives its sessions, until another shape is configured or started: a
  // program that configures, runs and cleans up the same acquisition again and again then makes
  // neither its sines nor their buffers more than once. It is never more than a run of that
  // shape holds.
  std::vector<std::int32_t> shapeChannels_;
  std::int32_t shapeScans_ = 0;
  // The sines repeat every ten frames: a worker whose ten frames are small enough computes each
  // the first time it is due and copies it after that (an empty one is not made yet).
  std::vector<COxaSimuFrame> cycle_;
  bool cycled_ = false;
  // Wider frames: each sample's sine of one frame, computed once; a frame scales them by its
  // amplitude, which gives the same values as computing each sine afresh.
  std::vector<double> unitSines_;

  std::vector<double> minimum_;
  std::vector<double> maximum_;
  std::vector<Thermocouple> thermocouples_;
};

// What the analog and digital outputs share: single scans and frames go into the ring, nothing
// is generated, and the current frame's values are offered to the device's inputs.
class COxaSimuOutputSubsystem : public COxaSimuSubsystem {
 public:
  // `kind` names the subsystem in the trace ("AO", "DO").
  explicit COxaSimuOutputSubsystem(const char* kind);
  ~COxaSimuOutputSubsystem() override;

  int Start() override;
  int WriteSingleScan(std::uint16_t* scan) override;
  // The raw value of output channel or port `number` at scan `scan` of the current frame; 0 when
  // the subsystem has no ring, the scan lies beyond a frame or the number is not in the session.
  [[nodiscard]] std::uint16_t LoopbackValue(std::int32_t number, std::int32_t scan) const;
  // LoopbackValue of scans 0 to count - 1, for a whole input frame at once.
  void LoopbackValues(std::int32_t number, std::int32_t count, std::uint16_t* values) const;

 protected:
  void WorkerBody() override;
  const unsigned char* Frame(std::int64_t k, std::int32_t slot, COxaSimuFrame& frame) override;

 private:
  const char* kind_;
};

// Converts volts to codes over a span of 20 V.
class COxaSimuAOSubsystem final : public COxaSimuOutputSubsystem {
 public:
  COxaSimuAOSubsystem();
  ~COxaSimuAOSubsystem() override;

  int ConvertScaledToRaw(const double* scaled, std::uint16_t* raw, std::int32_t numberOfScans, std::int32_t scanSize) override;
};

// Random even words for single scans, a walking bit in buffered frames, and the digital output's
// word on the ports the device loops back.
class COxaSimuDISubsystem final : public COxaSimuSubsystem {
 public:
  COxaSimuDISubsystem();
  ~COxaSimuDISubsystem() override;

  int Start() override;
  int ReadSingleScan(std::uint16_t* scan) override;

 protected:
  void WorkerBody() override;
  const unsigned char* Frame(std::int64_t k, std::int32_t slot, COxaSimuFrame& frame) override;
};

class COxaSimuDOSubsystem final : public COxaSimuOutputSubsystem {
 public:
  COxaSimuDOSubsystem();
  ~COxaSimuDOSubsystem() override;
};

// Channel numbers that index the loopback maps.
inline constexpr std::int32_t kSimuLoopbackEntries = 64;
