/*
 * Models the register side of two serial ports, with each register access decoded into a port and
 * an offset within it. Outgoing words pass through one routine, which either hands them to the
 * same port's receiver or keeps them in a bounded list. Incoming words, looped back or from
 * outside, share one delivery path that updates receive data, the status flags and, while a stream
 * is open, its queue. Status lives apart from the register array, so reads and presets of that
 * offset go to the separate field.
 */
#include "essi.h"

namespace cv::lvrt {
namespace {

constexpr std::uint32_t kWordMask = 0xFFFFFF;
constexpr std::uint32_t kControlB = 6, kStatusRegister = 7, kReceive = 8, kTransmit0 = 0xC;
constexpr std::uint32_t kTransmitEnable0 = 0x10000, kReceiveEnable = 0x20000;
// Only the six pins of each port are there.
constexpr std::uint32_t kPinControl = 0xF, kPinDirection = 0xE, kPinData = 0xD, kPinMask = 0x3F;
constexpr std::uint32_t kFirstPinRegister = kPinData;

// Bit 0x10 is set in 0xFFFFB0 to 0xFFFFBF (port 0) and clear in 0xFFFFA0 to 0xFFFFAF (port 1), so
// 0xFFFFAC is transmit data 0 of port 1.
int port_of(std::uint32_t address) { return (address & 0x10) != 0 ? 0 : 1; }
std::uint32_t base_of(int port) { return 0xFFFFB0 - 0x10 * static_cast<std::uint32_t>(port); }
std::uint32_t offset_of(std::uint32_t address) { return address & 0xF; }

}  // namespace

void EssiPorts::send(Port& p, std::uint32_t word) {
  if (loopback_) {
    deliver(p, word);
  } else {
    if (p.sent.size() == kStreamCapacity) p.sent.pop_front();
    p.sent.push_back(word);
  }
}

// A word reaching a disabled receiver is dropped without touching status. The full flag is tested
// before it is set again, since otherwise every word would count as an overrun.
void EssiPorts::deliver(Port& p, std::uint32_t word) {
  if ((p.regs[kControlB] & kReceiveEnable) == 0) return;
  if ((p.status & kReceiveFull) != 0) p.status |= kOverrun;
  p.regs[kReceive] = word & kWordMask;
  p.status |= kReceiveFull;
  if (!p.streaming) return;
  // A full queue loses its oldest word, so the reader sees a gap at the front and the newest words
  // stay in order.
  if (p.stream.size() == kStreamCapacity) {
    p.stream.pop_front();
    p.status |= kOverrun;
  }
  p.stream.push_back(word & kWordMask);
}

void EssiPorts::write(std::uint32_t address, std::uint32_t value) {
  Port& p = ports_[static_cast<std::size_t>(port_of(address))];
  const std::uint32_t off = offset_of(address);
  value &= off >= kFirstPinRegister ? kPinMask : kWordMask;
  switch (off) {
    case kStatusRegister:
    case kReceive: return;  // read-only
    case kTransmit0:
      p.regs[off] = value;
      if ((p.regs[kControlB] & kTransmitEnable0) != 0) {
        send(p, value);
      } else {
        // Only one word can wait: a second write before the transmitter is enabled replaces the
        // first.
        p.pending = value;
        p.status &= ~kTransmitEmpty;
      }
      return;
    case kControlB:
      p.regs[off] = value;
      // Enabling the transmitter releases the waiting word. Control B is stored first because a
      // looped-back word is checked against the receive enable in it, so one write that sets both
      // enables also receives the word.
      if ((value & kTransmitEnable0) != 0 && p.pending) {
        const std::uint32_t word = *p.pending;
        p.pending.reset();
        p.status |= kTransmitEmpty;
        send(p, word);
      }
      return;
    default: p.regs[off] = value; return;
  }
}

std::uint32_t EssiPorts::read(std::uint32_t address, bool consume) {
  Port& p = ports_[static_cast<std::size_t>(port_of(address))];
  const std::uint32_t off = offset_of(address);
  if (off == kStatusRegister) return p.status;
  if (off == kReceive && consume) p.status &= ~(kReceiveFull | kOverrun);
  return p.regs[off];
}

// Stores the value directly: nothing is sent, a waiting word stays waiting, and status, which a
// write ignores, can be set.
void EssiPorts::preset(std::uint32_t address, std::uint32_t value) {
  Port& p = ports_[static_cast<std::size_t>(port_of(address))];
  const std::uint32_t off = offset_of(address);
  if (off == kStatusRegister) {
    p.status = value & kWordMask;
  } else {
    p.regs[off] = value & kWordMask;
  }
}

bool EssiPorts::receive(int port, std::uint32_t word) {
  Port& p = ports_[static_cast<std::size_t>(port)];
  if ((p.regs[kControlB] & kReceiveEnable) == 0) return false;
  deliver(p, word);
  return true;
}

void EssiPorts::transmit(int port, std::uint32_t word) {
  write(base_of(port) + kTransmit0, word);
}

void EssiPorts::open_stream(int port) {
  Port& p = ports_[static_cast<std::size_t>(port)];
  p.stream.clear();
  p.streaming = true;
}

void EssiPorts::close_stream(int port) {
  Port& p = ports_[static_cast<std::size_t>(port)];
  p.stream.clear();
  p.streaming = false;
}

std::size_t EssiPorts::queued(int port) const { return ports_[static_cast<std::size_t>(port)].stream.size(); }

// The flags stay up while words remain queued and drop with the last one, as a consuming read of
// receive data would clear them.
std::uint32_t EssiPorts::take(int port) {
  Port& p = ports_[static_cast<std::size_t>(port)];
  if (p.stream.empty()) return 0;
  const std::uint32_t word = p.stream.front();
  p.stream.pop_front();
  if (p.stream.empty()) p.status &= ~(kReceiveFull | kOverrun);
  return word;
}

emu::EssiProbe EssiPorts::probe(int port) const {
  const Port& p = ports_[static_cast<std::size_t>(port)];
  emu::EssiProbe e;
  e.control_a = p.regs[5];
  e.control_b = p.regs[kControlB];
  e.status = p.status;
  e.receive = p.regs[kReceive];
  e.pin_control = p.regs[kPinControl];
  e.pin_direction = p.regs[kPinDirection];
  e.pin_data = p.regs[kPinData];
  e.sent.assign(p.sent.begin(), p.sent.end());
  e.loopback = loopback_;
  return e;
}

}  // namespace cv::lvrt
