// The digital-I/O object: the board's digital lines as toolbox ports, read and written at once,
// and the board's counters as engine properties: the three DSP counters of a digital-I/O board,
// the three 82C54 user counters (UCT) of every other board. Counters act when the engine sets
// their properties. Everything runs on the engine's thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "DaqComObject.h"

namespace corvane {

class CoImwDIO : public DaqComObject, public ImwDevice, public ImwDIO {
 public:
  using Interfaces = com::Interfaces<ImwDevice, ImwDIO>;
  CoImwDIO() = default;
  ~CoImwDIO();

  // Publishes the object on the adapter to the engine (MakeDevice).
  bool Open(IUnknown* engine, LONG adapter);

  // ImwDevice
  HRESULT AllocBufferData(BUFFER* buffer) override;
  HRESULT FreeBufferData(BUFFER* buffer) override;
  HRESULT SetChannelProperty(LONG user, NESTABLEPROP* channel, VARIANT* value) override;
  HRESULT SetProperty(LONG user, VARIANT* value) override;
  HRESULT Start() override;
  HRESULT Stop() override;
  HRESULT GetStatus(LONGLONG* samples, LONG* running) override;
  HRESULT ChildChange(ULONG change, NESTABLEPROP* channel) override;
  // ImwDIO
  HRESULT ReadValues(LONG count, LONG* ports, ULONG* data) override;
  HRESULT WriteValues(LONG count, LONG* ports, ULONG* data, ULONG* mask) override;
  HRESULT SetPortDirection(LONG port, ULONG direction) override;

  // The engine's user codes: a counter property's field group and its counter, group * 4 + n.
  enum Group : LONG {
    kUctEnable = 1, kUctClockSource, kUctGateSource, kUctGateSetting, kUctEventInterrupt, kUctDataCoding, kUctMode,
    kUctRwMode, kUctValue, kUctReadValue, kUctCurrentValue,
    kDspEnable, kDspValue, kDspReadValue, kDspMode, kDspFrequency, kDspCurrentValue,
  };
  static constexpr LONG UserCode(Group group, int counter) { return group * 4 + counter; }
  static constexpr int kCounters = 3;
  static constexpr std::size_t kFlaggedPorts = 16;

 private:
  using Fields = std::array<LONG, kCounters>;

  bool DigitalBoard() const { return Entry().info.board_class == kClassDigitalIo; }
  bool Multifunction() const { return (Entry().info.board_class & kClassesWithAnalogIn) != 0; }
  HRESULT PublishPorts();
  HRESULT PublishCounters();
  Fields* FieldsOf(Group group);

  void Acquire(DWORD kind, bool& held);
  void PrepareInput();
  void PrepareOutput();
  void PrepareDirections();

  // Counters; those that give false have shown why.
  bool SetCounterProperty(Group group, int n, LONG value, VARIANT* engineValue);
  bool ConfigureUct();
  bool ReleaseUct();
  void WriteUct(int n, LONG value);
  void ReadUct(int n, Group group, VARIANT* engineValue);
  bool ConfigureDspCounter(int n);
  bool StopDspCounter(int n);
  void ReadDspCounter(int n, VARIANT* engineValue);
  // The counter's ReadValue goes back to 0 and its CurrentValue takes the count.
  void PutCount(const std::string& prefix, DWORD count);

  // UCT counters (boards other than digital-I/O boards).
  LONG uctEnable_ = 0;
  Fields uctClockSource_{}, uctGateSource_{}, uctGateSetting_{}, uctEventInterrupt_{}, uctDataCoding_{}, uctMode_{},
      uctRwMode_{}, uctReadValue_{};
  Fields uctValue_{};  // 16-bit counts
  // DSP counters (digital-I/O boards).
  Fields dspEnable_{}, dspValue_{}, dspReadValue_{}, dspMode_{}, dspFrequency_{}, dspCurrentValue_{};

  bool digitalInAcquired_ = false, digitalOutAcquired_ = false, uctAcquired_ = false, dspAcquired_ = false;
  std::array<bool, kFlaggedPorts> portOutput_{};  // set once a port was made an output
};

}  // namespace corvane
