// The DSP56301's two enhanced synchronous serial interfaces. Port p (0 or 1) has its registers
// at 0xFFFFB0 - 0x10 p upwards: receive/transmit slot masks +1..+4, control A +5, control B +6,
// status +7, receive data +8, transmit special +9, transmit data 2, 1, 0 at +0xA, +0xB, +0xC,
// and its pins (port C, port D) control +0xF, direction +0xE, data +0xD.
//
// A word written to transmit data 0 goes out at once while the transmitter is enabled (control B
// 0x10000), else it waits and clears "transmit data empty" (status 0x40) until the transmitter
// is enabled. With the board's loopback on (the default) a word that goes out arrives in the
// same port's receive data when the receiver is enabled (control B 0x20000) and sets "receive
// data full" (0x80); a word arriving while that is set overwrites the old one and sets the
// overrun flag (0x20). Reading receive data clears both. With loopback off the words that go
// out are kept for the control interface, which also feeds the receivers.
//
// A port's receive stream (the digital-input transfer that takes its words) keeps every word
// the receiver takes in from its opening on, in order, for the transfer to collect; the
// digital-output transfer of a port writes its words to transmit data 0 one by one.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "corvane/emulator_control.h"

namespace cv::lvrt {

class EssiPorts {
 public:
  static constexpr int kPorts = 2;
  static constexpr std::uint32_t kFirstAddress = 0xFFFFA0, kLastAddress = 0xFFFFBF;

  [[nodiscard]] static bool owns(std::uint32_t address) {
    return address >= kFirstAddress && address <= kLastAddress;
  }

  void write(std::uint32_t address, std::uint32_t value);
  // `consume`: a read by the DSP's bus (clears receive data full); probes look without it.
  [[nodiscard]] std::uint32_t read(std::uint32_t address, bool consume);
  void preset(std::uint32_t address, std::uint32_t value);

  void set_loopback(bool on) { loopback_ = on; }
  // A word arriving at a port's receiver from outside; false while the receiver is off.
  bool receive(int port, std::uint32_t word);
  [[nodiscard]] emu::EssiProbe probe(int port) const;

  // A word of a port's output stream, as a write to its transmit data 0.
  void transmit(int port, std::uint32_t word);
  // From opening to closing, the words the port receives queue for its input stream as well;
  // opening drops what an earlier stream left.
  void open_stream(int port);
  void close_stream(int port);
  [[nodiscard]] std::size_t queued(int port) const;
  // The oldest queued word (0 when none); taking the last one reads receive data.
  std::uint32_t take(int port);

 private:
  struct Port {
    std::array<std::uint32_t, 16> regs{};  // by offset from the port's base
    std::uint32_t status = kTransmitEmpty;
    std::optional<std::uint32_t> pending;  // written while the transmitter was off
    std::deque<std::uint32_t> sent;        // words that went out with loopback off, the latest
    bool streaming = false;
    std::deque<std::uint32_t> stream;      // received words the input stream has not taken
  };
  // Words a stream, or the words sent with loopback off, hold at most; past it the oldest go
  // (and a stream sets the overrun flag).
  static constexpr std::size_t kStreamCapacity = std::size_t{1} << 20;
  static constexpr std::uint32_t kTransmitEmpty = 0x40, kReceiveFull = 0x80, kOverrun = 0x20;

  void send(Port& p, std::uint32_t word);
  void deliver(Port& p, std::uint32_t word);

  std::array<Port, kPorts> ports_{};
  bool loopback_ = true;
};

}  // namespace cv::lvrt
