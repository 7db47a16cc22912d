// The Netvane module emulator: modules that answer the module library over UDP on loopback,
// run in the test's own process (each module serves on a thread of its own) or in `ntvn-sim`.
// Everything here beyond constructing a module is the control interface for tests and tools:
// the clock, layers and their capability texts, stimuli, probes and fault injection.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ntvn::emu {

// --- Clock (shared by every module of the process) -------------------------------------------
// With the manual clock, emulator time moves only by advance_clock, which returns once every
// module has produced and taken the frames that were due by then, raised their events and
// answered the waits that ended.
void use_manual_clock(bool manual);
void advance_clock(std::chrono::nanoseconds step);
std::chrono::nanoseconds clock_now();

// --- Layers ------------------------------------------------------------------------------------
inline constexpr int kSlots = 16;
// The capability text a layer of `model` carries unless told otherwise; "" for a model the
// emulator does not know (0x201, 0x202, 0x205, 0x225, 0x301, 0x302, 0x403 and 0x401, 0x402,
// 0x404 of the 40x family). `serial` goes into its Serial line.
std::string preset_capabilities(std::uint16_t model, std::string_view serial);
// True for the models the emulator knows.
bool known_model(std::uint16_t model);

struct LayerSetup {
  int slot = 0;
  std::uint16_t model = 0;
  std::optional<std::string> capabilities;  // none: the model's preset
};

// The port a module listens on unless told otherwise, the plug-in's.
inline constexpr int kDefaultPort = 6334;

// What one module grants: each peer (address and port) its own sessions, each session its own
// buffers and buffer memory, so that no peer can crowd out another.
inline constexpr int kSessionsPerPeer = 4;
inline constexpr int kBuffersPerSession = 16;
inline constexpr std::size_t kBufferBytesPerSession = std::size_t(64) << 20;

struct ModuleSetup {
  std::string address = "127.0.0.2";  // a loopback address, 127.0.0.0/8
  int port = kDefaultPort;            // 0: a free port, chosen at bind time
  std::vector<LayerSetup> layers;
  // A session that has made no request for this long in emulator time, and holds no wait, is
  // closed with its buffers.
  std::chrono::nanoseconds idle_timeout = std::chrono::minutes(10);
  std::size_t buffer_bytes_per_session = kBufferBytesPerSession;
};

// "0x201,0x301" (slot by position; 0 or "-" leaves a slot empty) into layer setups; nullopt on
// a malformed list, an unknown model or more than 16 entries.
std::optional<std::vector<LayerSetup>> parse_layers(std::string_view list);

// --- Stimuli -------------------------------------------------------------------------------------
// What each analog input sees: a pure function of channel and scan index (the number of the
// scan since the transfer's start, or of single reads since the layer was made).
enum class Waveform { Sine, Dc, Ramp };
struct AnalogSignal {
  Waveform waveform = Waveform::Sine;
  double amplitude = 1.0;  // volts, peak (Ramp: from offset - amplitude to offset + amplitude)
  double offset = 0.0;     // volts
  double period = 100.0;   // scans per cycle
};

// --- Faults ------------------------------------------------------------------------------------
// The library functions as the module sees them (NvStartNvEngine never reaches a module).
enum class Function : std::uint16_t {
  OpenIOM = 1, CloseIOM, CmdEcho, CmdGetCapabilities, AcbCreate, AcbInitOps, SetEvent, Enable,
  WaitForEvent, GetEvent, GetScansCopy, PutScansCopy, AcbDestroy, ReadAIChannel, WriteAOChannel,
  Adv205LoadCoeff, Adv403Read, Adv403Write, Adv403SetIo, Adv40xRead, Adv40xWrite, StopNvEngine,
};
inline constexpr int kEveryTime = -1;

// --- Probes --------------------------------------------------------------------------------------
struct ControlBlockProbe {
  std::uint32_t id = 0;
  int slot = 0;
  int direction = 0;        // 0 input, 1 output
  bool initialised = false;
  bool enabled = false;
  bool awaiting_trigger = false;
  bool running = false;     // moving frames now
  std::uint32_t config = 0;           // the configuration word given at init
  std::uint32_t mode_flags = 0;       // 2 continuous, 4 over/underrun tolerated
  std::uint32_t event_mask = 0;
  std::vector<std::uint32_t> channel_list;
  int scans_per_frame = 0;
  int frames = 0;
  double rate = 0;                    // scans per second as the module runs it
  int sample_size = 0;                // bytes
  int buffered = 0;                   // scans held now
  std::uint64_t frames_moved = 0;
  std::uint64_t frames_lost = 0;      // overrun (input) or dry (output)
};

struct CoefficientLoad {
  int stage = 0, channel = 0, decimation = 0, taps = 0;
  std::vector<double> coefficients;
};

struct DigitalProbe {
  std::array<std::uint8_t, 6> port_latch{};  // 0x403: bytes written to the ports
  std::uint32_t directions = 0;              // 0x403: the last direction word
  std::uint32_t lines = 0;                   // 40x: the line word written
};

// One emulated module, serving from construction to destruction. Every control call is safe
// from any thread; those naming a slot without a layer return false (or nothing).
class Module {
 public:
  // Binds the address and port; throws std::runtime_error when the address is not loopback or
  // cannot be bound.
  explicit Module(ModuleSetup setup);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  [[nodiscard]] std::string address() const;
  [[nodiscard]] int port() const;

  // Layers and texts.
  bool set_layer(int slot, std::uint16_t model, std::optional<std::string> capabilities = std::nullopt);  // 0 empties
  bool set_capabilities(int slot, std::string text);

  // Stimuli.
  bool set_analog_signal(int slot, int channel, const AnalogSignal& signal);
  bool set_cold_junction(int slot, double celsius);  // the sensor past the channels (0x201's 24, 0x202's 16); 25 degrees at first
  // The pins an input sees: 0x403 ports 0..5 in bytes 0..5 of `value`, 40x the line word.
  bool set_digital_input(int slot, std::uint64_t value);
  // The input layer reads what the output layer writes (AO volts, 0x403 ports, 40x lines);
  // output_slot -1 ends it.
  bool set_loopback(int input_slot, int output_slot);
  // Starts the transfers on `slot` that wait for an external start trigger.
  bool fire_trigger(int slot);
  // Raises events on the slot's control blocks as the layer would (selected bits only).
  bool raise_events(int slot, std::uint32_t events);

  // Faults.
  void inject_fault(Function function, int result, int times = kEveryTime);
  void clear_faults();
  // A mute module takes every datagram and answers none.
  void set_mute(bool mute);
  // Before each of the next `count` replies, send malformed datagrams to the same peer.
  void send_malformed_before_replies(int count);

  // Probes.
  [[nodiscard]] int connections() const;
  [[nodiscard]] int engines() const;
  [[nodiscard]] std::vector<ControlBlockProbe> control_blocks() const;
  [[nodiscard]] int waiting() const;  // waits held now
  [[nodiscard]] std::vector<std::uint16_t> analog_outputs(int slot) const;  // present code per channel
  // Output samples the layer put out, oldest first (single writes and transfers; latest 2^20).
  [[nodiscard]] std::vector<std::uint16_t> output_history(int slot) const;
  [[nodiscard]] std::optional<DigitalProbe> digital(int slot) const;
  [[nodiscard]] std::vector<CoefficientLoad> coefficients(int slot) const;  // the latest 1024 loads
  [[nodiscard]] std::uint64_t dropped() const;  // malformed datagrams received
  [[nodiscard]] std::uint64_t requests(Function function) const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ntvn::emu
