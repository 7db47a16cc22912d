// The 23 functions of the module library. Each checks its arguments, finds its handles in the
// library's tables and becomes one request to the module (copies become several), whose reply
// is checked for shape before anything is written to the caller.
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <utility>

#include "handles.h"
#include "link.h"
#include "netvane/NtvnLib.h"

namespace ntvn::lib {
namespace {

using wire::Op;
using wire::Payload;
using wire::Reader;

// Turns the exported calls into requests and keeps the state that outlives a call: modules,
// engines and buffers, each in a handle table. A buffer needs an engine and an open module, and
// then NvAcbInitOps, which learns the scan size that copies depend on. A reply to NveWaitForEvent
// may bring events and scans along; they rest in the buffer's Brought until NveGetEvent and
// NvAcbGetScansCopy hand them out. Entries are shared, so a buffer keeps its Module and Link alive
// even after the module's handle is closed.
struct Module {
  std::unique_ptr<Link> link;
  std::uint32_t session = 0;
  // Guards next_piece, and is held across the whole round trip for a piece.
  std::mutex pieces_mutex;
  std::array<std::uint32_t, wire::kSlots> next_piece{};  // the capability piece each slot serves next
};

// Engines live in the library; modules learn of one when a buffer is made on it and are told
// when it stops, so that they can show which engines use them.
struct Engine {
  std::mutex mutex;
  // One entry for each module address and port, however many buffers the engine has there; guarded
  // by mutex.
  std::vector<sockaddr_in> told;
};

// What waits took along for the calls a reader makes next. Scans join in the order the module's
// replies arrive, so whichever thread copies gets them in the module's order.
class Brought {
 public:
  // Guards all the state below. The methods do not lock, so callers hold it around them. It is
  // also taken inside a reply callback, under the link's lock, so no thread may call the link
  // while holding it.
  std::mutex mutex;
  // Kept apart from the word itself, because a word of 0 can be held too.
  bool has_events = false;  // events taken from the module and not yet fetched
  std::uint32_t events = 0;
  int module_left = 0;  // scans the module held after its latest word on them

  // `scan_bytes` must be above zero, so callers rule out an uninitialised buffer first.
  [[nodiscard]] int unread(int scan_bytes) const { return static_cast<int>((scans_.size() - first_) / std::size_t(scan_bytes)); }
  // Scans to be had here and in the module; the module may claim as many as an int holds.
  [[nodiscard]] int left(int scan_bytes) const {
    // Added in 64 bits and then capped: 3 scans here and 10 in the module give 13, while a module
    // claiming the largest int still gives the largest int.
    return static_cast<int>(std::min<std::int64_t>(std::int64_t(unread(scan_bytes)) + module_left, std::numeric_limits<int>::max()));
  }
  void add(std::span<const std::uint8_t> scans) {
    // Space is reclaimed only when all has been read. Until then new scans go behind the unread
    // ones and first_ stays valid.
    if (first_ == scans_.size()) {
      scans_.clear();
      first_ = 0;
    }
    scans_.insert(scans_.end(), scans.begin(), scans.end());
  }
  // Moves up to `count` of the oldest scans to `out`; how many moved.
  int take(std::uint8_t* out, int count, int scan_bytes) {
    const int n = std::min(count, unread(scan_bytes));
    const std::size_t bytes = std::size_t(n) * std::size_t(scan_bytes);
    // An empty vector may have a null data pointer, so memcpy is skipped when nothing moves.
    if (bytes > 0) std::memcpy(out, scans_.data() + first_, bytes);
    first_ += bytes;
    return n;
  }
  // Forgets scans only; events held for NveGetEvent stay.
  void drop_scans() {
    scans_.clear();
    first_ = 0;
    module_left = 0;
  }

 private:
  std::vector<std::uint8_t> scans_;  // whole scans, unread from first_ on
  std::size_t first_ = 0;
};

struct Buffer {
  std::shared_ptr<Module> module;
  // The module's own number for the buffer, which requests carry. The caller's handle is a
  // different number, given by g_buffers.
  std::uint32_t remote = 0;
  int direction = 0;
  std::atomic<int> scan_bytes{0};  // known once the buffer is initialised
  std::atomic<bool> enabled{false};  // as NveEnable last left it
  // Mutable because the copy functions see a const Buffer and still have to move scans out of it.
  mutable Brought brought;
};

// The tables outlive the static objects of the process: a host that ends (or a plug-in torn down
// at exit) while a worker still calls in finds them in place, never freed under it.
template <class T>
HandleTable<T>& table() {
  static auto* const t = new HandleTable<T>;
  return *t;
}
HandleTable<Module>& g_modules = table<Module>();
HandleTable<Engine>& g_engines = table<Engine>();
HandleTable<Buffer>& g_buffers = table<Buffer>();

// Engine handles start at 1 in every process, so a handle alone cannot name an engine to a module.
// This number goes with it, and is made once so that creating a buffer and stopping its engine
// send the same value.
std::uint64_t instance_id() {
  static const std::uint64_t id = [] {
    std::random_device r;
    return (std::uint64_t(r()) << 32 | r()) ^ static_cast<std::uint64_t>(::getpid());
  }();
  return id;
}

// Keeps exceptions from crossing the C boundary: a failed allocation becomes NV_ERR_NO_MEMORY, and
// anything else thrown becomes NV_ERR_ARGUMENT.
template <class F>
int guarded(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return NV_ERR_NO_MEMORY;
  } catch (...) {
    return NV_ERR_ARGUMENT;
  }
}

// Counts travel unsigned. One above 2147483647 would not survive the cast to int, so reply checks
// turn it away first.
bool fits_int(std::uint32_t n) { return n <= std::uint32_t(std::numeric_limits<int>::max()); }

// The shape of a fixed-size reply: exactly n bytes on success, nothing at all with an error.
bool size_is(std::size_t n, std::int32_t result, std::span<const std::uint8_t> p) {
  return result < 0 ? p.empty() : p.size() == n;
}

int module_call(int handle, Op op, const Payload& payload, std::vector<std::uint8_t>* reply,
                const ReplyCheck& check = empty_unless_success) {
  const auto m = g_modules.find(handle);
  if (!m) return NV_ERR_HANDLE;
  return m->link->call(op, m->session, payload.view(), reply, check);
}

// Goes through the buffer's own module reference rather than a handle, so a call that already
// holds its buffer can finish while another thread closes the module.
int buffer_call(const Buffer& b, Op op, const Payload& payload, std::vector<std::uint8_t>* reply,
                const ReplyCheck& check = empty_unless_success, int extra_ms = 0, const ReplyTaken* taken = nullptr) {
  return b.module->link->call(op, b.module->session, payload.view(), reply, check, extra_ms, taken);
}

// Samples are at most 8 bytes, and one scan fits a copy's datagram with room to spare.
constexpr std::uint32_t kMaxSampleSize = 8;
// The 8 bytes are the two words ahead of the scans: count and scans left in a GetScans reply,
// buffer and count in a PutScans request.
constexpr std::size_t kMaxScanBytes = wire::kMaxPayload - 8;
constexpr std::size_t kMaxWaitScanBytes = wire::kMaxPayload - wire::kWaitScansHead;

bool valid_slot(int layer) { return layer >= 0 && layer < wire::kSlots; }
bool valid_count(int n) { return n >= 1 && n <= wire::kMaxChannels; }
// Only the low byte of the flag is the width, so 0x102 means 2 bytes. Any width but 2 or 4 gives
// 0, which scan_request refuses.
int sample_width(int flag) {
  const int w = flag & 0xFF;
  return w == 2 || w == 4 ? w : 0;
}

Payload slot_payload(int layer) {
  Payload p;
  p.u32(static_cast<std::uint32_t>(layer));
  return p;
}

// A single-scan request up to its samples; nullopt when an argument is out of bounds.
std::optional<Payload> scan_request(int layer, int flag, int n, const uint32_t* list, const void* scan) {
  // `scan` is not read here, but is checked so that both callers may copy to or from it once they
  // hold a payload.
  if (sample_width(flag) == 0 || !valid_slot(layer) || !valid_count(n) || list == nullptr || scan == nullptr)
    return std::nullopt;
  Payload p = slot_payload(layer);
  p.u32(static_cast<std::uint32_t>(flag)).i32(n);
  for (int i = 0; i < n; ++i) p.u32(list[i]);
  return p;
}

}  // namespace
}  // namespace ntvn::lib

using namespace ntvn::lib;
using ntvn::wire::Op;
using ntvn::wire::Payload;
using ntvn::wire::Reader;

extern "C" {

// Returns a positive handle, or 0 when the address, port or opening exchange fails. No session
// exists yet, so the request carries 0, and the module's positive result becomes the session of
// each later call on this module.
NTVNLIB_API int NvOpenIOM(const char* address, int port, int timeoutMs, int /*flags*/) {
  return guarded([&]() -> int {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    if (address == nullptr || ::inet_pton(AF_INET, address, &peer.sin_addr) != 1) return 0;
    if (!ntvn::wire::is_loopback(peer.sin_addr.s_addr) || port < 1 || port > 65535) return 0;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    auto m = std::make_shared<Module>();
    // A time-out of zero or less selects 2000 ms.
    m->link = std::make_unique<Link>(peer, timeoutMs > 0 ? timeoutMs : 2000);
    const int session = m->link->call(Op::Open, 0, {}, nullptr);
    if (session <= 0) return 0;
    m->session = static_cast<std::uint32_t>(session);
    const int handle = g_modules.add(m);
    // Without a handle nobody could close the session later, so it is closed here.
    if (handle == 0) (void)m->link->call(Op::Close, m->session, {}, nullptr);
    return handle;
  });
}

// The handle goes first, so new calls are refused while those in progress run on with their shared
// entry. The connection's buffer handles go next, and the module is told last.
NTVNLIB_API int NvCloseIOM(int module) {
  return guarded([&]() -> int {
    const auto m = g_modules.remove(module);
    if (!m) return NV_ERR_HANDLE;
    // The module drops the connection's buffers with it.
    (void)g_buffers.remove_if([&](const Buffer& b) { return b.module == m; });
    // The handle is gone whatever this returns, so a failed close cannot be repeated.
    return m->link->call(Op::Close, m->session, {}, nullptr);
  });
}

NTVNLIB_API int NvCmdEcho(int module, void* reply530) {
  return guarded([&]() -> int {
    if (reply530 == nullptr) return NV_ERR_ARGUMENT;
    std::vector<std::uint8_t> reply;
    const int r = module_call(module, Op::Echo, {}, &reply,
                              [](auto res, auto p) { return size_is(ntvn::wire::kEchoSize, res, p); });
    // The check has already fixed the reply's size, so the copy reads no further than the reply.
    // The caller's memory is untouched on failure.
    if (r >= 0) std::memcpy(reply530, reply.data(), ntvn::wire::kEchoSize);
    return r;
  });
}

// Hands out a slot's capability text one piece a call. The position is kept per module and slot,
// so callers repeat the call until `more` is 0; the call after that starts again at piece 0.
NTVNLIB_API int NvCmdGetCapabilities(int module, unsigned char layer, int* more, char* piece514) {
  return guarded([&]() -> int {
    if (more == nullptr || piece514 == nullptr || !valid_slot(layer)) return NV_ERR_ARGUMENT;
    const auto m = g_modules.find(module);
    if (!m) return NV_ERR_HANDLE;
    // Held over the request so that two threads cannot ask for the same piece and then both step
    // the counter.
    std::lock_guard lock(m->pieces_mutex);
    std::uint32_t& next = m->next_piece[layer];
    Payload p;
    p.u8(layer).u32(next);
    std::vector<std::uint8_t> reply;
    const int r = m->link->call(Op::Capabilities, m->session, p.view(), &reply, [](auto res, auto body) {
      if (res < 0) return body.empty();
      if (body.size() < 8) return false;
      // The second word is the text's length. It must match the bytes that follow and stay within
      // one piece, or the copy below could overrun the caller's array.
      const std::uint32_t n = ntvn::wire::get32(body.data() + 4);
      return n <= std::uint32_t(ntvn::wire::kCapabilityPiece) && body.size() == 8 + std::size_t(n);
    });
    if (r < 0) {
      // An error starts the text over, so the next call never continues a broken sequence.
      next = 0;
      return r;
    }
    Reader in(reply);
    const bool further = in.i32() != 0;
    const auto text = in.bytes(in.u32());
    std::memcpy(piece514, text.data(), text.size());
    // The terminator comes on top of the text, so the array needs one byte more than the longest
    // piece.
    piece514[text.size()] = '\0';
    *more = further ? 1 : 0;
    next = further ? next + 1 : 0;
    return r;
  });
}

NTVNLIB_API int NvStartNvEngine(int /*period*/, int* engine, int /*flags*/) {
  return guarded([&]() -> int {
    if (engine == nullptr) return NV_ERR_ARGUMENT;
    // Takes a handle and nothing more; no module hears of the engine until a buffer is made on it.
    const int id = g_engines.add(std::make_shared<Engine>());
    if (id == 0) return NV_ERR_NO_MEMORY;
    *engine = id;
    return 0;
  });
}

NTVNLIB_API int NvStopNvEngine(int engine) {
  return guarded([&]() -> int {
    const auto e = g_engines.remove(engine);
    if (!e) return NV_ERR_HANDLE;
    std::lock_guard lock(e->mutex);
    for (const sockaddr_in& peer : e->told) {
      // Each module gets a short-lived link of its own with session 0, because the connection that
      // made the buffers may be closed by now. The result is ignored: a module that has gone must
      // not keep the engine from stopping, though a silent one costs up to a second.
      Link link(peer, 1000);
      Payload p;
      p.u64(instance_id()).u32(static_cast<std::uint32_t>(engine));
      (void)link.call(Op::EngineStop, 0, p.view(), nullptr);
    }
    return 0;
  });
}

NTVNLIB_API int NvAcbCreate(int engine, int module, int layer, int direction, uint32_t* buffer) {
  return guarded([&]() -> int {
    if (buffer == nullptr || !valid_slot(layer) || (direction != 0 && direction != 1)) return NV_ERR_ARGUMENT;
    const auto e = g_engines.find(engine);
    const auto m = g_modules.find(module);
    if (!e || !m) return NV_ERR_HANDLE;
    Payload p;
    p.u32(static_cast<std::uint32_t>(layer)).u32(static_cast<std::uint32_t>(direction)).u64(instance_id());
    p.u32(static_cast<std::uint32_t>(engine));
    const int remote = m->link->call(Op::AcbCreate, m->session, p.view(), nullptr);
    // Buffer numbers are positive, so a result of 0 names no buffer and counts as a refusal.
    if (remote <= 0) return remote < 0 ? remote : NV_ERR_REFUSED;
    {
      std::lock_guard lock(e->mutex);
      const sockaddr_in& peer = m->link->peer();
      // Compares address and port, since two connections to one module are still one module to
      // tell.
      const bool known = std::any_of(e->told.begin(), e->told.end(), [&](const sockaddr_in& t) {
        return t.sin_addr.s_addr == peer.sin_addr.s_addr && t.sin_port == peer.sin_port;
      });
      if (!known) e->told.push_back(peer);
    }
    // Starts with a scan size of 0, which makes copies refuse until NvAcbInitOps has set it.
    auto b = std::make_shared<Buffer>();
    b->module = m;
    b->remote = static_cast<std::uint32_t>(remote);
    b->direction = direction;
    const int id = g_buffers.add(b);
    if (id == 0) return NV_ERR_NO_MEMORY;
    *buffer = static_cast<uint32_t>(id);
    return 0;
  });
}

// Several arguments go both ways: *listClock carries the wanted rate in and the actual one out,
// and acbConfig16[0] comes back as the sample size in bytes. Nothing is written unless the module
// accepts.
NTVNLIB_API int NvAcbInitOps(uint32_t buffer, uint32_t* config, int, int, float* listClock, float* conversionClock,
                             int* channelCount, const uint32_t* channelList, int, uint32_t* acbConfig16) {
  return guarded([&]() -> int {
    if (config == nullptr || channelCount == nullptr || channelList == nullptr || acbConfig16 == nullptr)
      return NV_ERR_ARGUMENT;
    const int n = *channelCount;
    if (!valid_count(n)) return NV_ERR_ARGUMENT;
    const auto b = g_buffers.find(buffer);
    if (!b) return NV_ERR_HANDLE;
    Payload p;
    // The word before the rate tells a missing list clock from one of 0.0.
    p.u32(b->remote).u32(*config).u32(listClock != nullptr ? 1 : 0).f32(listClock != nullptr ? *listClock : 0.0f);
    p.f32(conversionClock != nullptr ? *conversionClock : 0.0f).i32(n);
    for (int i = 0; i < n; ++i) p.u32(channelList[i]);
    // Every configuration word is read, so the caller's array must have kAcbConfigWords entries.
    for (int i = 0; i < ntvn::wire::kAcbConfigWords; ++i) p.u32(acbConfig16[i]);
    std::vector<std::uint8_t> reply;
    // A scan must fit a datagram's copy, whatever sample size the module claims.
    const int r = buffer_call(*b, Op::AcbInit, p, &reply, [n](auto res, auto body) {
      if (!size_is(8, res, body)) return false;
      // An error reply has no size to read, so 1 stands in and lets it through the limits below.
      // For a success, size_is has already made sure the word is there.
      const std::uint32_t size = res < 0 ? 1 : ntvn::wire::get32(body.data() + 4);
      return size >= 1 && size <= kMaxSampleSize && std::size_t(n) * size <= kMaxScanBytes;
    });
    if (r < 0) return r;
    Reader in(reply);
    const float actual = in.f32();
    const std::uint32_t sample_size = in.u32();
    if (listClock != nullptr) *listClock = actual;
    acbConfig16[0] = sample_size;
    {
      // The module starts the buffer afresh.
      std::lock_guard hold(b->brought.mutex);
      // Old scans go and the new size comes in under one lock, because Brought counts scans by
      // dividing bytes: ten 6-byte scans left in place would count as five of 12 bytes.
      b->brought.drop_scans();
      b->scan_bytes.store(n * static_cast<int>(sample_size));
    }
    return r;
  });
}

NTVNLIB_API int NveSetEvent(uint32_t buffer, uint32_t mask) {
  return guarded([&]() -> int {
    const auto b = g_buffers.find(buffer);
    if (!b) return NV_ERR_HANDLE;
    Payload p;
    p.u32(b->remote).u32(mask);
    return buffer_call(*b, Op::SetEvent, p, nullptr);
  });
}

NTVNLIB_API int NveEnable(int on, const uint32_t* buffers, int count, int /*flags*/) {
  return guarded([&]() -> int {
    if (buffers == nullptr || count < 1 || count > 64) return NV_ERR_ARGUMENT;
    // Buffers are switched one after another. The first failure ends the call, and those before it
    // stay switched.
    for (int i = 0; i < count; ++i) {
      const auto b = g_buffers.find(buffers[i]);
      if (!b) return NV_ERR_HANDLE;
      Payload p;
      p.u32(b->remote).u32(on != 0 ? 1 : 0);
      if (const int r = buffer_call(*b, Op::Enable, p, nullptr); r < 0) return r;
      // Stored only after the module agreed, as NveWaitForEvent relies on it to end a wait without
      // asking the module.
      b->enabled.store(on != 0);
    }
    return 0;
  });
}

NTVNLIB_API int NveWaitForEvent(const uint32_t* buffers, int count, int /*flags*/, int timeoutMs, uint32_t* events) {
  return guarded([&]() -> int {
    // One buffer per wait: that is how the plug-in waits, and a wait spans one module.
    if (buffers == nullptr || events == nullptr || count != 1 || timeoutMs < 0) return NV_ERR_ARGUMENT;
    const auto b = g_buffers.find(buffers[0]);
    if (!b) return NV_ERR_HANDLE;
    Brought& brought = b->brought;
    // Loaded once, so the request, the check of its reply and the taking of scans all use the same
    // size.
    const int scan_bytes = b->scan_bytes.load();
    // The wait asks the module to take along what a reader fetches next: the events, and for an
    // input buffer whose scans brought earlier are all read, a frame's scans.
    std::uint32_t takes = ntvn::wire::kWaitTakesEvents;
    {
      std::lock_guard hold(brought.mutex);
      // Events taken and not yet fetched are still pending: a wait ends with them at once. A
      // disabled buffer's wait is the module's to refuse.
      if (brought.has_events && b->enabled.load()) {
        *events = brought.events;
        // The events stay held: NveGetEvent is what clears them, so further waits end at once
        // until it is called.
        return 0;
      }
      // Direction 0 is an input buffer. Scans are asked for only when none are unread and the scan
      // size is known.
      if (b->direction == 0 && scan_bytes > 0 && brought.unread(scan_bytes) == 0) takes |= ntvn::wire::kWaitTakesScans;
    }
    Payload p;
    p.u32(b->remote).i32(timeoutMs).u32(takes);
    // Accepts three shapes: the events word alone, the word with a grant for events, or both with
    // a head and whole scans. A timed-out wait may carry only the first, and other errors carry
    // nothing.
    const ReplyCheck check = [takes, scan_bytes](auto res, auto body) {
      const bool carries = res == 0 || res == NV_ERR_WAIT_TIMEOUT || res == NV_WAIT_TIMEOUT_OUT;
      if (!carries) return body.empty();
      if (body.size() == 4) return true;  // nothing taken along
      if (res != 0 || body.size() < 8) return false;
      const std::uint32_t granted = ntvn::wire::get32(body.data() + 4);
      if (granted == ntvn::wire::kWaitTakesEvents) return body.size() == 8;
      // Scans count only if they were asked for. That also means scan_bytes is above zero, which
      // the division below needs.
      if (granted != takes || (takes & ntvn::wire::kWaitTakesScans) == 0 || body.size() < ntvn::wire::kWaitScansHead)
        return false;
      const std::uint32_t n = ntvn::wire::get32(body.data() + 8);
      // The count is bounded before it is multiplied. With 32-byte scans, a count of 10 must come
      // with exactly 320 bytes after the head.
      return n <= kMaxWaitScanBytes / std::size_t(scan_bytes) && fits_int(ntvn::wire::get32(body.data() + 12)) &&
             body.size() == ntvn::wire::kWaitScansHead + std::size_t(n) * std::size_t(scan_bytes);
    };
    // Only the events word is the caller's; what came along goes straight to the buffer, so the
    // frame is not copied into a reply as well.
    // One reference captured, so that the callable is held without an allocation.
    struct Said {
      Brought& brought;
      int scan_bytes;
      // Empty until a reply brings a word, so the caller's events are left alone when none does.
      std::optional<std::uint32_t> word;
    } said{brought, scan_bytes, std::nullopt};
    const ReplyTaken took = [&said](auto res, auto body) {
      if (body.size() < 4) return;
      Reader in(body);
      const std::uint32_t word = in.u32();
      said.word = word;
      // A timed-out wait or a bare word means the module kept its events, so nothing is held here
      // and NveGetEvent will ask the module.
      if (res != 0 || body.size() < 8) return;
      const std::uint32_t granted = in.u32();
      Brought& brought = said.brought;
      std::lock_guard hold(brought.mutex);
      // Another thread's wait may have left events unfetched, so the words are merged: 0x1 held
      // and 0x4 arriving give 0x5.
      brought.events = brought.has_events ? brought.events | word : word;
      brought.has_events = true;
      if ((granted & ntvn::wire::kWaitTakesScans) == 0) return;
      const std::uint32_t n = in.u32();
      brought.module_left = static_cast<int>(in.u32());
      // Runs while the link delivers the reply, before any later reply is handled, which keeps
      // scans in the module's order.
      brought.add(in.bytes(std::size_t(n) * std::size_t(said.scan_bytes)));
    };
    // The wait's own time-out goes to the link as extra time, so that a long wait is not taken for
    // a silent module.
    const int r = buffer_call(*b, Op::Wait, p, nullptr, check, timeoutMs, &took);
    if (said.word) *events = *said.word;
    return r;
  });
}

// Events that a wait brought along are handed out and cleared without a round trip; otherwise the
// module is asked, after the lock has been released.
NTVNLIB_API int NveGetEvent(uint32_t buffer, uint32_t* events) {
  return guarded([&]() -> int {
    if (events == nullptr) return NV_ERR_ARGUMENT;
    const auto b = g_buffers.find(buffer);
    if (!b) return NV_ERR_HANDLE;
    {
      std::lock_guard hold(b->brought.mutex);
      if (b->brought.has_events) {
        *events = std::exchange(b->brought.events, 0u);
        b->brought.has_events = false;
        return 0;
      }
    }
    Payload p;
    p.u32(b->remote);
    std::vector<std::uint8_t> reply;
    const int r = buffer_call(*b, Op::GetEvent, p, &reply, [](auto res, auto body) { return size_is(4, res, body); });
    if (r >= 0) *events = Reader(reply).u32();
    return r;
  });
}

}  // extern "C"

namespace {

// Moves `count` scans in pieces that fit a datagram; the valid counts are summed and the
// module's last word on what is left stands.
template <class Piece>
int copy_scans(uint32_t buffer, int count, int capacity, int* valid, int* available, Piece piece) {
  if (valid == nullptr || available == nullptr || count < 0 || capacity < 0) return NV_ERR_ARGUMENT;
  const auto b = g_buffers.find(buffer);
  if (!b) return NV_ERR_HANDLE;
  const int scan_bytes = b->scan_bytes.load();
  if (scan_bytes <= 0) return NV_ERR_REFUSED;
  // Counts are in scans, and the smaller of the two limits rules.
  const int wanted = std::min(count, capacity);
  const int per_piece = static_cast<int>(kMaxScanBytes / static_cast<std::size_t>(scan_bytes));
  if (per_piece < 1) return NV_ERR_REFUSED;
  int moved = 0, left = 0;
  // With 100 scans to a piece and 250 wanted, the pieces ask for 100, 100 and 50. The body runs
  // once even when none are wanted, which lets a caller learn what is available without moving a
  // scan.
  do {
    const int ask = std::min(per_piece, wanted - moved);
    int got = 0;
    if (const int r = piece(*b, moved, ask, scan_bytes, got, left); r < 0) return r;
    moved += got;
    // A short piece means the other side has no more to give or take for now, so asking again
    // would only spin.
    if (got < ask) break;
  } while (moved < wanted);
  *valid = moved;
  *available = left;
  return 0;
}

}  // namespace

extern "C" {

NTVNLIB_API int NvAcbGetScansCopy(uint32_t buffer, void* scans, int count, int capacity, int* valid, int* available) {
  return guarded([&]() -> int {
    // A null pointer is accepted when either limit is 0, since no scan is then copied.
    if (scans == nullptr && count > 0 && capacity > 0) return NV_ERR_ARGUMENT;
    auto* out = static_cast<std::uint8_t*>(scans);
    return copy_scans(buffer, count, capacity, valid, available,
                      [&](const Buffer& b, int at, int ask, int scan_bytes, int& got, int& left) -> int {
                        std::uint8_t* to = out + std::size_t(at) * scan_bytes;
                        Brought& brought = b.brought;
                        {
                          std::lock_guard hold(brought.mutex);
                          // A copy of none asks the module how many it holds.
                          if (ask > 0 && brought.unread(scan_bytes) >= ask) {
                            // Scans held here serve a piece only when they cover it whole;
                            // otherwise the module is asked, and the two are joined below.
                            got = brought.take(to, ask, scan_bytes);
                            left = brought.left(scan_bytes);
                            return 0;
                          }
                        }
                        Payload p;
                        p.u32(b.remote).u32(static_cast<std::uint32_t>(ask));
                        // Scans brought meanwhile are older than these: these go in behind them.
                        bool behind = false;
                        // Runs under the link's lock, in the order replies arrive. If scans are
                        // held by then, the reply's scans are queued behind them instead of going
                        // straight to the caller, who would otherwise get newer scans first.
                        const ReplyTaken took = [&](auto res, auto body) {
                          if (res < 0) return;
                          std::lock_guard hold(brought.mutex);
                          brought.module_left = static_cast<int>(ntvn::wire::get32(body.data() + 4));
                          // Nothing older is held, so the reply itself can be copied out below.
                          if (brought.unread(scan_bytes) == 0) return;
                          brought.add(body.subspan(8));
                          behind = true;
                        };
                        std::vector<std::uint8_t> reply;
                        const ReplyCheck check = [&](auto res, auto body) {
                          if (res < 0) return body.empty();
                          if (body.size() < 8) return false;
                          const std::uint32_t n = ntvn::wire::get32(body.data());
                          // The module may not send more than was asked for, which keeps the copy
                          // within the caller's array.
                          return n <= static_cast<std::uint32_t>(ask) && fits_int(ntvn::wire::get32(body.data() + 4)) &&
                                 body.size() == 8 + std::size_t(n) * scan_bytes;
                        };
                        const int r = buffer_call(b, Op::GetScans, p, &reply, check, 0, &took);
                        if (r < 0) return r;
                        // With 3 scans held and 10 asked for, a reply of 10 makes 13: the caller
                        // gets the oldest 10, and 3 stay for the next piece.
                        if (behind) {
                          std::lock_guard hold(brought.mutex);
                          got = brought.take(to, ask, scan_bytes);
                          left = brought.left(scan_bytes);
                          return r;
                        }
                        Reader in(reply);
                        got = static_cast<int>(in.u32());
                        left = static_cast<int>(in.u32());
                        const auto data = in.bytes(in.remaining());
                        if (!data.empty()) std::memcpy(to, data.data(), data.size());
                        return r;
                      });
  });
}

// Sends scans in pieces and trusts the module's count of how many it took. When it takes fewer
// than offered the copy stops, and *valid tells the caller where to resume.
NTVNLIB_API int NvAcbPutScansCopy(uint32_t buffer, const void* scans, int count, int capacity, int* valid,
                                  int* available) {
  return guarded([&]() -> int {
    if (scans == nullptr && count > 0 && capacity > 0) return NV_ERR_ARGUMENT;
    const auto* in_bytes = static_cast<const std::uint8_t*>(scans);
    return copy_scans(buffer, count, capacity, valid, available,
                      [&](const Buffer& b, int at, int ask, int scan_bytes, int& got, int& left) -> int {
                        Payload p;
                        p.u32(b.remote).u32(static_cast<std::uint32_t>(ask));
                        // A piece of none adds no bytes, so a null `scans` is never read.
                        if (ask > 0) p.bytes(in_bytes + std::size_t(at) * scan_bytes, std::size_t(ask) * scan_bytes);
                        std::vector<std::uint8_t> reply;
                        const int r = buffer_call(b, Op::PutScans, p, &reply, [&](auto res, auto body) {
                          return res < 0 ? body.empty()
                                         : body.size() == 8 && ntvn::wire::get32(body.data()) <= std::uint32_t(ask) &&
                                               fits_int(ntvn::wire::get32(body.data() + 4));
                        });
                        if (r < 0) return r;
                        Reader in(reply);
                        got = static_cast<int>(in.u32());
                        left = static_cast<int>(in.u32());
                        return r;
                      });
  });
}

// The handle is removed before the module is asked, so it is spent even when the request fails.
// Calls already under way keep their shared entry.
NTVNLIB_API int NvAcbDestroy(uint32_t buffer) {
  return guarded([&]() -> int {
    const auto b = g_buffers.remove(buffer);
    if (!b) return NV_ERR_HANDLE;
    Payload p;
    p.u32(b->remote);
    return buffer_call(*b, Op::AcbDestroy, p, nullptr);
  });
}

NTVNLIB_API int NvReadAIChannel(int module, int layer, int sampleFlag, int channelCount, const uint32_t* channelList,
                                void* scan) {
  return guarded([&]() -> int {
    const auto p = scan_request(layer, sampleFlag, channelCount, channelList, scan);
    if (!p) return NV_ERR_ARGUMENT;
    // The size of the caller's array as well as the reply: 4 channels of 2 bytes make 8.
    const std::size_t bytes = std::size_t(channelCount) * sample_width(sampleFlag);
    std::vector<std::uint8_t> reply;
    const int r = module_call(module, Op::ReadAI, *p, &reply, [&](auto res, auto body) { return size_is(bytes, res, body); });
    if (r >= 0) std::memcpy(scan, reply.data(), bytes);
    return r;
  });
}

NTVNLIB_API int NvWriteAOChannel(int module, int layer, int sampleFlag, int channelCount, const uint32_t* channelList,
                                 const void* scan) {
  return guarded([&]() -> int {
    auto p = scan_request(layer, sampleFlag, channelCount, channelList, scan);
    if (!p) return NV_ERR_ARGUMENT;
    // Samples follow the channel list directly, where the module expects them once it has worked
    // out their size from the count and width.
    p->bytes(scan, std::size_t(channelCount) * sample_width(sampleFlag));
    return module_call(module, Op::WriteAO, *p, nullptr);
  });
}

NTVNLIB_API int NvAdv205LoadCoeff(int module, int layer, int stage, int channel, int decimation, int taps,
                                  const double* coefficients) {
  return guarded([&]() -> int {
    // Only what the request's size and the pointer depend on is checked here; stage and channel
    // are left to the module. With no taps the coefficients may be null.
    if (!valid_slot(layer) || taps < 0 || taps > ntvn::wire::kMaxTaps || (taps > 0 && coefficients == nullptr))
      return NV_ERR_ARGUMENT;
    Payload p = slot_payload(layer);
    p.i32(stage).i32(channel).i32(decimation).i32(taps);
    for (int i = 0; i < taps; ++i) p.f64(coefficients[i]);
    return module_call(module, Op::LoadCoeff, p, nullptr);
  });
}

NTVNLIB_API int NvAdv403Read(int module, int layer, unsigned char ports[6]) {
  return guarded([&]() -> int {
    if (ports == nullptr || !valid_slot(layer)) return NV_ERR_ARGUMENT;
    std::vector<std::uint8_t> reply;
    // One byte a port, port 0 first; the caller's array is written only after a reply of exactly
    // six bytes.
    const int r = module_call(module, Op::Read403, slot_payload(layer), &reply,
                              [](auto res, auto body) { return size_is(6, res, body); });
    if (r >= 0) std::memcpy(ports, reply.data(), 6);
    return r;
  });
}

NTVNLIB_API int NvAdv403Write(int module, int layer, const unsigned char ports[6]) {
  return guarded([&]() -> int {
    if (ports == nullptr || !valid_slot(layer)) return NV_ERR_ARGUMENT;
    Payload p = slot_payload(layer);
    p.bytes(ports, 6);
    return module_call(module, Op::Write403, p, nullptr);
  });
}

NTVNLIB_API int NvAdv403SetIo(int module, int layer, uint32_t directions) {
  return guarded([&]() -> int {
    if (!valid_slot(layer)) return NV_ERR_ARGUMENT;
    Payload p = slot_payload(layer);
    // The word goes out unchanged; in it, bits 23 to 28 make ports 0 to 5 outputs.
    p.u32(directions);
    return module_call(module, Op::SetIo403, p, nullptr);
  });
}

// Also works on a 403 layer, where the word holds ports 0 to 3 with port 0 in the low byte.
NTVNLIB_API int NvAdv40xRead(int module, int layer, uint32_t* lines) {
  return guarded([&]() -> int {
    if (lines == nullptr || !valid_slot(layer)) return NV_ERR_ARGUMENT;
    std::vector<std::uint8_t> reply;
    const int r = module_call(module, Op::Read40x, slot_payload(layer), &reply,
                              [](auto res, auto body) { return size_is(4, res, body); });
    if (r >= 0) *lines = Reader(reply).u32();
    return r;
  });
}

// On a 403 layer this sets the latches of ports 0 to 3 and leaves 4 and 5 as they were; a 40x
// layer without outputs refuses it.
NTVNLIB_API int NvAdv40xWrite(int module, int layer, uint32_t lines) {
  return guarded([&]() -> int {
    if (!valid_slot(layer)) return NV_ERR_ARGUMENT;
    Payload p = slot_payload(layer);
    p.u32(lines);
    return module_call(module, Op::Write40x, p, nullptr);
  });
}

}  // extern "C"
