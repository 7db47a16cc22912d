// Any datagrams as requests to an emulated Netvane module, from two peers: the module answers
// each well-formed one with a well-formed reply, drops the rest, never hands one peer's session to
// the other, keeps within its limits and goes on answering.
//
// Input: chunks of [control byte][length, 2 bytes little-endian][that many bytes]. Control bits:
// 0x1 give the datagram a true header (magic, version, length field) so that the payload is
// what gets tried; 0x2 put this peer's session into it; 0x4 put this peer's buffer id first into
// its payload; 0x8 send it from the second peer; 0x10 move the emulator's clock by the chunk's
// first byte in milliseconds before it is sent.
// The module is one for all inputs, set up afresh for each.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "netvane/NtvnLib.h"
#include "netvane/emulator.h"
#include "protocol.h"
#include "raw_peer.h"

using fuzz::Check;
namespace emu = ntvn::emu;
namespace wire = ntvn::wire;

namespace {

constexpr std::uint32_t kProbe = 0xFFFFFFF0;  // the probes' request id; the fuzzed ones take any other
constexpr auto kIdle = std::chrono::seconds(1);
// Every call of the peers is answered (the probes' by the promise under test): a wait that only a
// module that stopped answering runs out, where a second ran out on a loaded machine. A fuzzing
// run's own time-out per input (./dev fuzz: 10 s) reports such a module first, with the input.
constexpr auto kReplyWait = std::chrono::seconds(60);
const char* const kLayers = "0x201,0x202,0x205,0x225,0x301,0x302,0x403,0x401,0x402,0x404";

// One module for every input (starting one costs a thread); each input begins with its layers
// set up afresh, which ends every buffer and held wait, and with the sessions of earlier inputs
// expired.
emu::Module& TheModule() {
  static emu::Module* const module = [] {
    emu::use_manual_clock(true);
    emu::ModuleSetup setup{"127.0.0.2", 0, *emu::parse_layers(kLayers)};
    setup.idle_timeout = kIdle;  // longer than any one chunk moves the clock
    return new emu::Module(setup);
  }();
  return *module;
}

void Fresh(emu::Module& m) {
  const auto layers = *emu::parse_layers(kLayers);
  for (int slot = 0; slot < emu::kSlots; ++slot) m.set_layer(slot, 0);
  for (const auto& l : layers) m.set_layer(l.slot, l.model);
  emu::advance_clock(2 * kIdle);
}

// A peer with a session and one input buffer of its own.
struct Peer {
  explicit Peer(const emu::Module& m) : raw(m) {
    raw.set_reply_wait(kReplyWait);
    session = static_cast<std::uint32_t>(raw.open());
    wire::Payload p;
    p.u32(1).u32(0).u64(0x1234).u32(1);  // slot 1 (0x202), input, library instance, engine
    const auto made = raw.call(wire::Op::AcbCreate, session, p);
    buffer = made.value_or(0) > 0 ? static_cast<std::uint32_t>(*made) : 0;
  }
  // Whether its session and buffer are there: a copy of no scans changes nothing, and only a
  // buffer or session that has gone answers the handle error.
  bool alive() {
    const auto r = raw.call(wire::Op::GetScans, session, wire::Payload().u32(buffer).u32(0), kProbe);
    Check(r.has_value());
    return *r != NV_ERR_HANDLE;
  }
  ntvn::test::RawPeer raw;
  std::uint32_t session = 0;
  std::uint32_t buffer = 0;
  bool was_alive = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  emu::Module& module = TheModule();
  Fresh(module);
  Peer peers[2] = {Peer(module), Peer(module)};
  Check(peers[0].session != 0 && peers[1].session != 0 && peers[0].session != peers[1].session);
  Check(peers[0].buffer != 0 && peers[1].buffer != 0);

  while (size >= 3) {
    const std::uint8_t control = fuzz::TakeByte(data, size);
    std::size_t n = fuzz::TakeByte(data, size);
    n |= std::size_t(fuzz::TakeByte(data, size)) << 8;
    n = std::min(n, size);
    std::vector<std::uint8_t> d(data, data + n);
    data += n;
    size -= n;
    const int sender = (control & 0x8) != 0 ? 1 : 0;
    Peer& from = peers[sender];
    if ((control & 0x10) != 0 && !d.empty()) emu::advance_clock(std::chrono::milliseconds(d[0]));
    if ((control & 0x1) != 0 && d.size() >= wire::kHeaderSize && d.size() <= wire::kMaxDatagram) {
      wire::put32(&d[0], wire::kMagic);
      wire::put16(&d[4], wire::kVersion);
      wire::put16(&d[20], static_cast<std::uint16_t>(d[20] & ~wire::kFlagReply));
      wire::put16(&d[22], static_cast<std::uint16_t>(d.size() - wire::kHeaderSize));
    }
    if ((control & 0x2) != 0 && d.size() >= 16) wire::put32(&d[12], from.session);
    if ((control & 0x4) != 0 && d.size() >= wire::kHeaderSize + 4) wire::put32(&d[wire::kHeaderSize], from.buffer);
    if (d.size() >= 12 && wire::get32(&d[8]) == kProbe) wire::put32(&d[8], 1);  // the probe's id is its own
    from.raw.send_raw(d);

    // The module still answers, with well-formed replies only; the other peer's session and
    // buffer are as they were, for only their own peer could end them.
    for (int i = 0; i < 2; ++i) {
      Peer& p = peers[i];
      const bool alive = p.alive();
      if (i != sender) Check(alive == p.was_alive);
      p.was_alive = alive;
      for (const auto& reply : p.raw.take_others()) Check(wire::parse_header(reply, true).has_value());
    }
  }
  Check(module.connections() <= 2 * emu::kSessionsPerPeer);
  Check(module.control_blocks().size() <= std::size_t(2 * emu::kSessionsPerPeer * emu::kBuffersPerSession));
  return 0;
}
