// Any datagrams as a module's replies to the module library: each call returns within its
// time-out, writes the caller's buffers only within the sizes given, and reports what it hands
// back within its bounds; nothing a reply says crashes, hangs or grows the library.
//
// The library makes its calls in a fixed round (open, echo, capabilities, a buffer's set-up, its
// waits and copies, single scans, the digital functions, close) for as long as the input lasts.
// The module answers each request with the next chunks of the input: [control byte][length, 2
// bytes little-endian][that many bytes]. Control bits: 0x1 the bytes are a result (4 bytes) and
// a payload under the request's true header; with it 0x2 an interim reply, 0x10 another session,
// 0x20 another request id, 0x40 another function; 0x4 another chunk follows for the same
// request; 0xC8 (all three) no well-formed failure after the chunks (the library waits out its
// time-out).
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "fuzz_support.h"
#include "netvane/NtvnLib.h"
#include "protocol.h"
#include "scripted_module.h"

using fuzz::Check;
namespace wire = ntvn::wire;
using ntvn::test::ScriptedModule;

namespace {

constexpr int kTimeoutMs = 10;

struct Chunk {
  std::uint8_t control = 0;
  std::vector<std::uint8_t> bytes;
};

// The chunks not yet answered with, shared with the module's thread.
struct Script {
  std::mutex lock;
  std::deque<Chunk> chunks;

  bool empty() {
    const std::lock_guard<std::mutex> hold(lock);
    return chunks.empty();
  }
  ScriptedModule::Answer answer(const wire::Header& request) {
    const std::lock_guard<std::mutex> hold(lock);
    ScriptedModule::Answer a;
    bool more = true, terminate = true;
    while (more && !chunks.empty()) {
      const Chunk c = std::move(chunks.front());
      chunks.pop_front();
      more = (c.control & 0x4) != 0;
      terminate = (c.control & 0xC8) != 0xC8;
      if ((c.control & 0x1) != 0 && c.bytes.size() >= 4) {
        wire::Payload p;
        p.bytes(c.bytes.data() + 4, std::min(c.bytes.size() - 4, wire::kMaxPayload));
        const std::uint16_t flags = (c.control & 0x2) != 0 ? wire::kFlagReply | wire::kFlagInterim : wire::kFlagReply;
        wire::Header h = request;
        if ((c.control & 0x10) != 0) ++h.session;
        if ((c.control & 0x20) != 0) ++h.request;
        if ((c.control & 0x40) != 0) h.op = static_cast<std::uint16_t>(h.op % wire::kOpCount + 1);
        a.now.push_back(ScriptedModule::reply(h, static_cast<std::int32_t>(wire::get32(c.bytes.data())), p, flags));
      } else {
        a.now.push_back(c.bytes);
      }
    }
    // A true failure ends the call at once when nothing before it did.
    if (terminate) a.now.push_back(ScriptedModule::reply(request, NV_ERR_REFUSED));
    return a;
  }
};

Script& TheScript() {
  static Script* const script = new Script;
  return *script;
}

// One module for every input: starting one costs a thread.
ScriptedModule& TheModule() {
  static ScriptedModule* const module = new ScriptedModule(
      [](const wire::Header& h, std::span<const std::uint8_t>) { return TheScript().answer(h); }, "127.0.0.2");
  return *module;
}

// The round of calls, one step at a time; each checks what the library handed back. Buffers are
// exactly as large as the call is told, so that a write past one is seen.
void Step(int step, int& h, std::uint32_t& buffer, int engine) {
  std::vector<std::uint32_t> list(128);
  switch (step) {
    case 0: {
      h = NvOpenIOM("127.0.0.2", TheModule().port(), kTimeoutMs, 0);
      Check(h >= 0);
      break;
    }
    case 1: {
      std::vector<unsigned char> echo(530, 0xAA);
      (void)NvCmdEcho(h, echo.data());
      break;
    }
    case 2: {
      int more = -1;
      std::vector<char> piece(514, 'x');
      if (NvCmdGetCapabilities(h, 3, &more, piece.data()) >= 0) {
        Check(more == 0 || more == 1);
        Check(std::find(piece.begin(), piece.end(), '\0') != piece.end());
      }
      break;
    }
    case 3: {
      std::uint32_t made = 0;
      if (NvAcbCreate(engine, h, 1, 0, &made) == 0) {
        Check(made != 0);
        buffer = made;
      }
      break;
    }
    case 4: {
      std::uint32_t config = 0, words[16] = {0, 0, 128, 10, 4, 0, 2, 0x300};
      float clock = 1000, conversion = 1000;
      int n = 128;
      if (NvAcbInitOps(buffer, &config, 0, 0, &clock, &conversion, &n, list.data(), 0, words) >= 0)
        Check(words[0] >= 1 && words[0] <= 8);
      break;
    }
    case 5:
      (void)NveSetEvent(buffer, 0x3FFE);
      (void)NveEnable(1, &buffer, 1, 0);
      break;
    case 6: {
      std::uint32_t events = 0;
      (void)NveWaitForEvent(&buffer, 1, 0, 0, &events);
      (void)NveGetEvent(buffer, &events);
      break;
    }
    case 7: {
      // Exactly as many bytes as 3 scans of the widest a module may set up.
      std::vector<std::uint8_t> scans(3 * 128 * 8);
      int valid = -1, available = -1;
      if (NvAcbGetScansCopy(buffer, scans.data(), 3, 3, &valid, &available) >= 0) Check(valid >= 0 && valid <= 3 && available >= 0);
      if (NvAcbPutScansCopy(buffer, scans.data(), 3, 3, &valid, &available) >= 0) Check(valid >= 0 && valid <= 3 && available >= 0);
      break;
    }
    case 8: {
      std::vector<std::uint16_t> scan(2);
      std::vector<std::uint32_t> wide(2);
      (void)NvReadAIChannel(h, 0, 0x8002, 2, list.data(), scan.data());
      (void)NvReadAIChannel(h, 0, 0x8004, 2, list.data(), wide.data());
      (void)NvWriteAOChannel(h, 1, 2, 2, list.data(), scan.data());
      break;
    }
    case 9: {
      std::vector<unsigned char> ports(6);
      std::uint32_t lines = 0;
      const double taps[] = {1, 1, 1};
      (void)NvAdv403Read(h, 2, ports.data());
      (void)NvAdv403Write(h, 2, ports.data());
      (void)NvAdv403SetIo(h, 2, 0x808000);
      (void)NvAdv40xRead(h, 3, &lines);
      (void)NvAdv40xWrite(h, 3, lines);
      (void)NvAdv205LoadCoeff(h, 4, 0, 0, 1, 3, taps);
      break;
    }
    default:
      (void)NvAcbDestroy(buffer);
      (void)NvCloseIOM(h);
      h = 0;
      buffer = 0;
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)TheModule();
  {
    const std::lock_guard<std::mutex> hold(TheScript().lock);
    TheScript().chunks.clear();
    while (size >= 3) {
      Chunk c;
      c.control = fuzz::TakeByte(data, size);
      std::size_t n = fuzz::TakeByte(data, size);
      n |= std::size_t(fuzz::TakeByte(data, size)) << 8;
      n = std::min(n, size);
      c.bytes.assign(data, data + n);
      data += n;
      size -= n;
      TheScript().chunks.push_back(std::move(c));
    }
  }
  int engine = 0;
  Check(NvStartNvEngine(1000, &engine, 0) == 0);
  int h = 0;
  std::uint32_t buffer = 0;
  for (int step = 0; !TheScript().empty(); step = (step + 1) % 11) Step(step, h, buffer, engine);
  // Whatever the input left open goes; the engine stop reaches the module too, answered or not.
  if (h != 0) (void)NvCloseIOM(h);
  (void)NvStopNvEngine(engine);
  return 0;
}
