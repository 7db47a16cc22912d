// A module's serving thread and its answers to each request of the library.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

#include "module_impl.h"
#include "netvane/NtvnLib.h"

namespace ntvn::emu {

using wire::Op;
using wire::Payload;
using wire::Reader;

namespace {

// Longest sleep of the serving thread: serve() cuts it short when a transfer or wait is due
// sooner, and uses it whole under the manual clock.
constexpr auto kIdlePoll = std::chrono::milliseconds(100);
constexpr double kLayerClockHz = 10e6;  // the layers divide this clock for their scan rate
// Bounds on what one module keeps for all its peers together (each peer's own are in
// emulator.h), so that nothing can make it grow without end.
constexpr std::size_t kMaxBufferBytes = std::size_t(32) << 20;  // one buffer
constexpr std::size_t kMaxAllBufferBytes = std::size_t(1) << 30;
constexpr std::size_t kMaxSessions = 1024;
constexpr std::size_t kMaxEngines = 1024;

// Both sides are in network byte order, so they compare without conversion. The port counts too:
// two sockets on one host are two peers.
bool same_peer(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

}  // namespace

using Outcome = Module::Impl::Outcome;

// Sets up the socket, then the wake descriptor and the layers, and starts the thread last, because
// serve() uses all of them at once. A failure throws before any thread exists.
Module::Impl::Impl(const ModuleSetup& setup) : address_text(setup.address), idle_timeout(setup.idle_timeout),
      buffer_bytes_per_session(setup.buffer_bytes_per_session) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // inet_pton returns 1 only for a dotted address, so a host name is turned away here as well as
  // an address outside loopback.
  if (::inet_pton(AF_INET, setup.address.c_str(), &a.sin_addr) != 1 || !wire::is_loopback(a.sin_addr.s_addr))
    throw std::runtime_error("ntvn module: not a loopback address: " + setup.address);
  if (setup.port < 0 || setup.port > 65535) throw std::runtime_error("ntvn module: bad port");
  // Port 0 is allowed and leaves the choice to the system.
  a.sin_port = htons(static_cast<std::uint16_t>(setup.port));
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) throw std::runtime_error("ntvn module: no socket");
  const int buffer_bytes = 1 << 20;
  (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer_bytes, sizeof buffer_bytes);
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    // Saved first, because close() may overwrite errno before the message is built.
    const int e = errno;
    ::close(fd_);
    throw std::runtime_error("ntvn module: cannot bind " + setup.address + ":" + std::to_string(setup.port) + ": " +
                             std::strerror(e));
  }
  // Reads back the port really bound, which differs from the setup's when that asked for port 0.
  socklen_t len = sizeof a;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  for (const LayerSetup& l : setup.layers) {
    const ModelTraits* t = traits_of(l.model);
    // An unknown model or a slot out of range is passed over without an error and the slot stays
    // empty. When two entries name one slot, the later replaces the earlier.
    if (t == nullptr || l.slot < 0 || l.slot >= kSlots) continue;
    layers[std::size_t(l.slot)] = std::make_unique<Layer>(*t, l.capabilities.value_or(preset_capabilities(l.model, serial_for(l.slot))));
  }
  thread_ = std::thread([this] { serve(); });
}

// The flag is set under the mutex, then the eventfd write breaks a poll in progress, so the thread
// sees the flag at its next turn instead of after the rest of its sleep.
Module::Impl::~Impl() {
  {
    std::lock_guard lock(mutex);
    stopping_ = true;
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  // Joined before the descriptors are closed, so the thread cannot poll or read a number that the
  // process has since given to something else.
  thread_.join();
  ::close(wake_fd_);
  ::close(fd_);
}

std::string Module::Impl::serial_for(int slot) const {
  in_addr a{};
  ::inet_pton(AF_INET, address_text.c_str(), &a);
  return std::to_string((ntohl(a.s_addr) & 0xFF) * 100 + static_cast<unsigned>(slot));
}

// One turn works out how long to sleep, polls without holding the mutex, reads what came in and
// then pumps. Pumping comes last so that it sees the requests just handled.
void Module::Impl::serve() {
  for (;;) {
    int timeout_ms = static_cast<int>(kIdlePoll.count());
    {
      std::lock_guard lock(mutex);
      if (stopping_) return;
      if (!manual_clock()) {
        const auto due = next_due();
        // max() stands for nothing due, and the full idle timeout then applies.
        if (due != std::chrono::nanoseconds::max()) {
          // The cast cuts off the fraction, so 1 is added to wake after the due time and not just
          // before it: 2.7 ms left becomes 2, then 3. A due time already past is clamped to 0, and
          // one far off to the idle timeout.
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - emulator_now()).count();
          timeout_ms = static_cast<int>(std::clamp<std::int64_t>(left + 1, 0, timeout_ms));
        }
      }
    }
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    (void)::poll(p, 2, timeout_ms);
    // Reading resets the eventfd's counter; left unread, it would make each later poll return at
    // once.
    if ((p[1].revents & POLLIN) != 0) {
      std::uint64_t v;
      (void)!::read(wake_fd_, &v, sizeof v);
    }
    if ((p[0].revents & POLLIN) != 0) receive();
    // Runs after a bare timeout too, so held waits can end while no datagram arrives.
    pump();
  }
}

void Module::Impl::receive() {
  // Up to 256 datagrams a wake, read in batches: a batch that comes back short has emptied the
  // socket, so a frame's request costs one read, not a second that finds nothing.
  constexpr std::size_t kSlot = wire::kMaxDatagram + 1;
  // A cap on one call, 32 full batches of 8, so that a steady stream of requests cannot keep
  // serve() from pumping.
  constexpr unsigned kMost = 256;
  // Allocated on the first call and reused after that; only the serving thread touches it.
  if (incoming_.empty()) incoming_.resize(kSlot * kReceiveBatch);
  std::array<sockaddr_in, kReceiveBatch> peers{};
  std::array<iovec, kReceiveBatch> pieces{};
  std::array<mmsghdr, kReceiveBatch> headers{};
  for (unsigned read = 0; read < kMost;) {
    for (std::size_t i = 0; i < kReceiveBatch; ++i) {
      // Each slot has one byte more than the largest datagram, so an overlong one arrives with a
      // length above the limit instead of being cut to one that looks right.
      pieces[i] = {incoming_.data() + i * kSlot, kSlot};
      // Rebuilt for each batch, because recvmmsg writes the name length, flags and byte count back
      // into the headers.
      headers[i] = {};
      headers[i].msg_hdr.msg_name = &peers[i];
      headers[i].msg_hdr.msg_namelen = sizeof peers[i];
      headers[i].msg_hdr.msg_iov = &pieces[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    const unsigned asked = std::min<unsigned>(kReceiveBatch, kMost - read);
    const int got = ::recvmmsg(fd_, headers.data(), asked, MSG_DONTWAIT, nullptr);
    // An empty socket and an error end the call alike; the next poll tries again.
    if (got <= 0) return;
    for (int i = 0; i < got; ++i) {
      // Taken per datagram and not per batch, so control calls can get in between two requests.
      std::lock_guard lock(mutex);
      handle(std::span<const std::uint8_t>(incoming_.data() + std::size_t(i) * kSlot, headers[std::size_t(i)].msg_len),
             peers[std::size_t(i)]);
    }
    read += static_cast<unsigned>(got);
    if (static_cast<unsigned>(got) < asked) return;
  }
}

// Checks the datagram, then the faults set by tests, then dispatches. The caller holds the mutex.
// A datagram that fails a check gets no answer and is only counted, so the sender sees a timeout.
void Module::Impl::handle(std::span<const std::uint8_t> datagram, const sockaddr_in& peer) {
  const auto h = wire::parse_header(datagram, false);
  if (!h || peer.sin_family != AF_INET || !wire::is_loopback(peer.sin_addr.s_addr)) {
    ++dropped;
    return;
  }
  // Comes after the header check and before the count: a muted module still counts broken
  // datagrams as dropped, but valid requests leave no trace.
  if (mute) return;
  Request r{*h, peer};
  Reader in(wire::payload_of(datagram));
  // The op is used directly as an index, so parse_header must let through no op above kOpCount.
  ++requests[h->op];
  if (auto f = faults.find(h->op); f != faults.end()) {
    auto& [result, times] = f->second;
    // Copied out because erasing the fault below ends the life of what result refers to. With
    // times at 2, the first request leaves 1 and the second reaches 0 and removes the fault;
    // kEveryTime is never counted down.
    const std::int32_t code = result;
    if (times != kEveryTime && --times == 0) faults.erase(f);
    // A failed close still ends the connection, as a failed stop still stops.
    if (h->op == static_cast<std::uint16_t>(Op::Close) && session_of(r) != nullptr) (void)close(r);
    if (h->op == static_cast<std::uint16_t>(Op::EngineStop)) (void)dispatch(r, in);
    // A wait made to time out still says which events it saw: none.
    Payload none;
    if (h->op == static_cast<std::uint16_t>(Op::Wait) && (code == NV_ERR_WAIT_TIMEOUT || code == NV_WAIT_TIMEOUT_OUT))
      none.u32(0);
    reply(r, code, none.view());
    return;
  }
  Outcome o = dispatch(r, in);
  if (o.kind == Outcome::Malformed) {
    ++dropped;
    return;
  }
  // A held outcome sends nothing here: wait() has kept a copy of the request, from which the
  // answer is made later.
  if (o.kind == Outcome::Reply) reply(r, o.result, o.payload.view());
}

// Starts from the request's own header so that the peer can match the answer by its request id and
// session; only result and flags change.
void Module::Impl::reply(const Request& r, std::int32_t result, std::span<const std::uint8_t> payload, std::uint16_t flags) {
  // Only final replies use up the count. A message sent with other flags goes out without
  // malformed copies ahead of it.
  if (flags == wire::kFlagReply && malformed_before > 0) {
    --malformed_before;
    send_malformed(r, result, payload);
  }
  wire::Header h = r.header;
  h.result = result;
  h.flags = flags;
  const auto d = wire::datagram(h, payload);
  if (!d) return;
  (void)::sendto(fd_, d->data(), d->size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&r.peer), sizeof r.peer);
}

// Datagrams that a careful library must drop: each fails one check, and only one of them
// (another request's id) is otherwise a perfect copy of the true reply.
void Module::Impl::send_malformed(const Request& r, std::int32_t result, std::span<const std::uint8_t> payload) {
  std::vector<std::vector<std::uint8_t>> bad;
  wire::Header h = r.header;
  h.result = result;
  h.flags = wire::kFlagReply;
  const auto good = *wire::datagram(h, payload);
  // Ten bytes end in the middle of the request id, which lies at offsets 8 to 11.
  bad.emplace_back(good.begin(), good.begin() + 10);  // truncated header
  auto v = good;
  v[0] ^= 0xFF;  // magic
  bad.push_back(v);
  v = good;
  v[4] = 9;  // version
  bad.push_back(v);
  v = good;
  // Claims four bytes more than were sent, while the datagram itself keeps its true size.
  wire::put16(&v[22], static_cast<std::uint16_t>(payload.size() + 4));  // length past the end
  bad.push_back(v);
  v = good;
  wire::put32(&v[8], r.header.request + 1);  // another request
  bad.push_back(v);
  v = good;
  wire::put16(&v[20], 0);  // not a reply
  bad.push_back(v);
  wire::Header shape = h;
  if (!payload.empty()) {
    bad.push_back(*wire::datagram(shape, payload.first(payload.size() - 1)));  // payload one byte short
  } else {
    // With no payload to shorten, the shape is broken the other way round.
    shape.result = -1;
    const std::uint8_t extra = 0;
    bad.push_back(*wire::datagram(shape, std::span<const std::uint8_t>(&extra, 1)));  // a failure with a payload
  }
  for (const auto& d : bad)
    (void)::sendto(fd_, d.data(), d.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&r.peer), sizeof r.peer);
}

// An unknown id and another session's buffer both give null, so the caller cannot tell them apart.
// It compares session ids only; dispatch() must have matched the session to the peer before.
Acb* Module::Impl::owned_acb(const Request& r, std::uint32_t id) {
  const auto it = acbs.find(id);
  return it == acbs.end() || it->second->session() != r.header.session ? nullptr : it->second.get();
}

// Open and EngineStop come first because they need no session. The other ops must pass the session
// check, and then divide by how their payload begins: with a buffer id, or with a slot.
Outcome Module::Impl::dispatch(const Request& r, Reader& in) {
  const auto op = static_cast<Op>(r.header.op);
  if (op == Op::Open) return in.done() ? open(r) : malformed();
  if (op == Op::EngineStop) {
    const std::uint64_t instance = in.u64();
    const std::uint32_t engine = in.u32();
    if (!in.done()) return malformed();
    // Stopping an engine that is not registered also succeeds, so a repeated stop does no harm.
    engines.erase({instance, engine});
    return result_of(0);
  }
  // Another peer's session is as unknown as a made-up one.
  Session* session = session_of(r);
  if (session == nullptr) return result_of(NV_ERR_HANDLE);
  // Refreshed before the body is read, so even a request that turns out malformed keeps its
  // session from expiring.
  session->last_seen = emulator_now();
  switch (op) {
    case Op::Close: return in.done() ? close(r) : malformed();
    case Op::Echo: return in.done() ? echo() : malformed();
    case Op::Capabilities: return capabilities(in);
    case Op::AcbCreate: return acb_create(r, in);
    case Op::AcbInit:
    case Op::SetEvent:
    case Op::Enable:
    case Op::Wait:
    case Op::GetEvent:
    case Op::GetScans:
    case Op::PutScans:
    case Op::AcbDestroy: return buffer_request(op, r, in);
    default: break;
  }
  // A value above the int range turns negative in the cast, for example 0xFFFFFFFF into -1, and
  // layer() answers null for it as for an empty slot.
  const int slot = static_cast<int>(in.u32());
  if (!in.ok()) return malformed();
  Layer* l = layer(slot);
  switch (op) {
    case Op::ReadAI: return l == nullptr ? result_of(NV_ERR_REFUSED) : read_ai(*l, in);
    case Op::WriteAO: return l == nullptr ? result_of(NV_ERR_REFUSED) : write_ao(*l, in);
    case Op::LoadCoeff: return l == nullptr ? result_of(NV_ERR_REFUSED) : load_coefficients(*l, in);
    default: return l == nullptr ? result_of(NV_ERR_REFUSED) : digital(op, *l, in);
  }
}

// A request on one of the session's buffers. An unknown buffer gets the handle error before the
// rest is read: nothing would be done with it.
Outcome Module::Impl::buffer_request(Op op, const Request& r, Reader& in) {
  const std::uint32_t id = in.u32();
  if (!in.ok()) return malformed();
  Acb* acb = owned_acb(r, id);
  if (acb == nullptr) return result_of(NV_ERR_HANDLE);
  switch (op) {
    case Op::AcbInit: return acb_init(*acb, in);
    case Op::Wait: return wait(r, *acb, in);
    case Op::GetScans: return get_scans(*acb, in);
    case Op::PutScans: return put_scans(*acb, in);
    case Op::SetEvent: {
      const std::uint32_t mask = in.u32();
      if (!in.done()) return malformed();
      acb->set_mask(mask);
      return result_of(0);
    }
    case Op::Enable: {
      const std::uint32_t on = in.u32();
      if (!in.done() || on > 1) return malformed();
      // Waits held on the buffer end with result 0 here, while destroying the buffer ends them
      // with the handle error.
      if (on == 0) {
        acb->disable();
        end_waits(id, 0);
        return result_of(0);
      }
      if (!acb->initialised()) return result_of(NV_ERR_REFUSED);
      acb->enable(emulator_now());
      return result_of(0);
    }
    case Op::GetEvent: {
      if (!in.done()) return malformed();
      Payload p;
      p.u32(acb->take_events());
      return result_of(0, std::move(p));
    }
    default: break;
  }
  if (!in.done()) return malformed();
  // Only AcbDestroy gets this far, the other ops having returned above. The erase frees the
  // buffer, so acb must not be used after it and the waits are ended by id.
  acbs.erase(id);  // AcbDestroy
  end_waits(id, NV_ERR_HANDLE);
  return result_of(0);
}

// The id alone is not enough: the request must also come from the address and port that opened the
// session.
Module::Impl::Session* Module::Impl::session_of(const Request& r) {
  const auto it = sessions.find(r.header.session);
  return it == sessions.end() || !same_peer(it->second.peer, r.peer) ? nullptr : &it->second;
}

template <class Map>
std::uint32_t Module::Impl::fresh_id(const Map& taken) {
  for (;;) {
    // Ids travel back in the signed result field, where errors live as well, so the top bit is
    // masked off: a draw of 0x80000005 becomes 5. Zero and ids in use are drawn again.
    const std::uint32_t id = random_() & 0x7FFFFFFF;
    if (id != 0 && taken.count(id) == 0) return id;
  }
}

Outcome Module::Impl::open(const Request& r) {
  const auto own = std::count_if(sessions.begin(), sessions.end(), [&](const auto& s) { return same_peer(s.second.peer, r.peer); });
  // Two limits, one for the whole module and one per peer, so that a single peer cannot use up all
  // the sessions.
  if (sessions.size() >= kMaxSessions || own >= kSessionsPerPeer) return result_of(NV_ERR_REFUSED);
  const std::uint32_t id = fresh_id(sessions);
  sessions[id] = Session{r.peer, emulator_now()};
  return result_of(static_cast<std::int32_t>(id));
}

// Ends the waits of each buffer before erasing it, so none is left held for a buffer that is gone.
// Engines stay registered until an EngineStop or until acb_create() needs the room.
void Module::Impl::drop_session(std::uint32_t id) {
  sessions.erase(id);
  for (auto it = acbs.begin(); it != acbs.end();) {
    if (it->second->session() == id) {
      end_waits(it->first, NV_ERR_HANDLE);
      it = acbs.erase(it);
    } else {
      ++it;
    }
  }
}

Outcome Module::Impl::close(const Request& r) {
  drop_session(r.header.session);
  return result_of(0);
}

void Module::Impl::expire_sessions(std::chrono::nanoseconds now) {
  // Ids are gathered first and dropped afterwards, because drop_session() erases from the map
  // being walked here.
  std::vector<std::uint32_t> idle;
  for (const auto& entry : sessions) {
    if (now - entry.second.last_seen < idle_timeout) continue;
    const std::uint32_t id = entry.first;
    // A peer blocked in a wait sends nothing meanwhile, so its silence does not count as idleness.
    const bool waiting = std::any_of(waits_.begin(), waits_.end(), [id](const HeldWait& w) { return w.request.header.session == id; });
    if (!waiting) idle.push_back(id);
  }
  for (const std::uint32_t id : idle) drop_session(id);
}

Outcome Module::Impl::echo() {
  std::array<std::uint8_t, wire::kEchoSize> e{};
  std::memcpy(e.data(), "NVIO", 4);
  in_addr a{};
  ::inet_pton(AF_INET, address_text.c_str(), &a);
  std::memcpy(&e[4], &a.s_addr, 4);
  wire::put16(&e[8], static_cast<std::uint16_t>(port));
  wire::put16(&e[10], 0x0100);  // firmware 1.0
  wire::put16(&e[12], kSlots);
  // Two bytes per slot from offset 20, so slot 3 is at 26; an empty slot reports model 0. Bytes 14
  // to 19 stay zero.
  for (int s = 0; s < kSlots; ++s)
    wire::put16(&e[20 + 2 * std::size_t(s)], layers[std::size_t(s)] ? layers[std::size_t(s)]->traits->model : 0);
  Payload p;
  p.bytes(e.data(), e.size());
  return result_of(0, std::move(p));
}

Outcome Module::Impl::capabilities(Reader& in) {
  const int slot = in.u8();
  const std::uint32_t index = in.u32();
  if (!in.done()) return malformed();
  const Layer* l = layer(slot);
  if (l == nullptr) return result_of(NV_ERR_REFUSED);
  const std::string& text = l->capabilities;
  const std::size_t piece = wire::kCapabilityPiece;
  // Clamped to the text's end, so an index past it yields an empty piece with the "more" word at 0
  // and not an error. For a text of two and a half pieces, indexes 0 and 1 say more follows, and
  // index 2 brings the last half and says none does.
  const std::size_t from = std::min<std::size_t>(std::size_t(index) * piece, text.size());
  const std::size_t n = std::min(piece, text.size() - from);
  Payload p;
  p.i32(from + n < text.size() ? 1 : 0).u32(static_cast<std::uint32_t>(n)).bytes(text.data() + from, n);
  return result_of(0, std::move(p));
}

// Every check comes before the first change, so a refused request leaves neither a buffer nor an
// engine behind.
Outcome Module::Impl::acb_create(const Request& r, Reader& in) {
  const int slot = static_cast<int>(in.u32());
  const std::uint32_t direction = in.u32();
  const std::uint64_t instance = in.u64();
  const std::uint32_t engine = in.u32();
  if (!in.done() || direction > 1) return malformed();
  const Layer* l = layer(slot);
  const LayerKind wanted = direction == 0 ? LayerKind::AnalogIn : LayerKind::AnalogOut;
  if (l == nullptr || l->traits->kind != wanted) return result_of(NV_ERR_REFUSED);
  const auto own = std::count_if(acbs.begin(), acbs.end(), [&](const auto& a) { return a.second->session() == r.header.session; });
  if (own >= kBuffersPerSession) return result_of(NV_ERR_NO_MEMORY);
  const Acb::Engine named{instance, engine};
  // The sweep runs only when the table is full and the engine is new; a further buffer on a
  // registered engine needs no room.
  if (engines.size() >= kMaxEngines && engines.count(named) == 0) {
    // Engines that no buffer uses any more make room; those in use are kept.
    for (auto it = engines.begin(); it != engines.end();) {
      const bool used = std::any_of(acbs.begin(), acbs.end(), [&](const auto& a) { return a.second->engine() == *it; });
      it = used ? std::next(it) : engines.erase(it);
    }
    if (engines.size() >= kMaxEngines) return result_of(NV_ERR_NO_MEMORY);
  }
  const std::uint32_t id = fresh_id(acbs);
  acbs[id] = std::make_unique<Acb>(id, slot, static_cast<int>(direction), r.header.session, named);
  // Has no effect when the engine is already registered by another buffer.
  engines.insert(named);
  return result_of(static_cast<std::int32_t>(id));
}

// Reads the whole request before judging it, so a badly formed one is dropped while a well-formed
// one gets an error code. The buffer itself is untouched until initialise(), so a refusal keeps
// its earlier setup.
Outcome Module::Impl::acb_init(Acb& acb, Reader& in) {
  const std::uint32_t config = in.u32();
  const bool has_list = in.u32() != 0;
  const float list_clock = in.f32();
  const float conversion_clock = in.f32();
  const std::int32_t n = in.i32();
  // Must precede the allocation below, which takes its size from this number.
  if (!in.ok() || n < 1 || n > wire::kMaxChannels) return malformed();
  std::vector<std::uint32_t> list(static_cast<std::size_t>(n));
  for (auto& e : list) e = in.u32();
  std::array<std::uint32_t, wire::kAcbConfigWords> words{};
  for (auto& w : words) w = in.u32();
  if (!in.done()) return malformed();
  if (acb.enabled()) return result_of(NV_ERR_REFUSED);
  const ModelTraits& t = *layer(acb.slot())->traits;
  const double asked = has_list ? list_clock : conversion_clock;
  const int spf = static_cast<int>(words[3]);
  const int frames = static_cast<int>(words[4]);
  // Written as a negation so that a NaN clock fails too. Counts above the int range became
  // negative in the casts and are caught by the comparisons with 1.
  if (!(asked > 0) || !std::isfinite(asked) || spf < 1 || frames < 1) return result_of(NV_ERR_ARGUMENT);
  if (words[7] != (acb.direction() == 0 ? 0x300u : 0x301u)) return result_of(NV_ERR_REFUSED);
  const int size = sample_size(t);
  const std::size_t scans = std::size_t(spf) * std::size_t(frames);  // no product below can overflow
  // Example: 1000 scans by 10 frames, 8 channels and 2 bytes make 160000 bytes. Too many scans
  // skip the multiplication and get a size one above the limit, which the check below refuses.
  const std::size_t bytes = scans > kMaxBufferBytes ? kMaxBufferBytes + 1 : scans * std::size_t(n) * std::size_t(size);
  std::size_t session_bytes = 0, all_bytes = 0;
  for (const auto& [id, other] : acbs) {
    if (other.get() == &acb) continue;  // its own ring is replaced
    all_bytes += other->ring_bytes();
    if (other->session() == acb.session()) session_bytes += other->ring_bytes();
  }
  if (bytes > kMaxBufferBytes || session_bytes + bytes > buffer_bytes_per_session || all_bytes + bytes > kMaxAllBufferBytes)
    return result_of(NV_ERR_NO_MEMORY);
  for (const std::uint32_t e : list)
    if (!valid_input_entry(t, e)) return result_of(NV_ERR_REFUSED);
  // The layer runs the nearest rate it can make from its base clock, at most its maximum.
  const double divisor = std::max(1.0, std::round(kLayerClockHz / std::min(asked, t.max_rate)));
  Acb::Setup s;
  s.config = config;
  s.mode = words[6];
  s.list = std::move(list);
  s.scans_per_frame = spf;
  s.frames = frames;
  // The rate really run, which can differ from the one asked: 3000 scans per second need a divisor
  // of 3333.33, rounded to 3333, and give about 3000.3.
  s.rate = kLayerClockHz / divisor;
  s.sample_size = size;
  s.needs_trigger = acb.direction() == 0 && (config & 0xC0) != 0;
  // Taken out before s is moved into the buffer, since the reply needs it afterwards.
  const auto rate = static_cast<float>(s.rate);
  acb.initialise(std::move(s));
  Payload p;
  p.f32(rate).u32(static_cast<std::uint32_t>(size));
  return result_of(0, std::move(p));
}

Outcome Module::Impl::wait(const Request& r, Acb& acb, Reader& in) {
  const std::int32_t timeout = in.i32();
  // The word is optional: a request that ends after the timeout is read as taking nothing along.
  const std::uint32_t takes = in.remaining() > 0 ? in.u32() : 0;
  constexpr std::uint32_t kKnown = wire::kWaitTakesEvents | wire::kWaitTakesScans;
  // Scans come only with the events they follow.
  const bool takes_valid = (takes & ~kKnown) == 0 && (takes == 0 || (takes & wire::kWaitTakesEvents) != 0);
  if (!in.done() || timeout < 0 || !takes_valid) return malformed();
  if (!acb.enabled()) return result_of(NV_ERR_REFUSED);
  if (acb.pending() != 0) return result_of(0, wait_answer(acb, takes));
  // A zero timeout only looks: it is answered at once and never held. The code depends on the
  // direction, and the payload still carries an event word of 0.
  if (timeout == 0) {
    Payload p;
    p.u32(0);
    return result_of(acb.direction() == 0 ? NV_ERR_WAIT_TIMEOUT : NV_WAIT_TIMEOUT_OUT, std::move(p));
  }
  const auto real_now = std::chrono::steady_clock::now();
  // In real time, unlike the deadline, which follows the emulator's clock. For a 500 ms wait it
  // lies 500 ms plus half the grace period ahead.
  const auto bring_until = real_now + std::chrono::milliseconds(timeout) + std::chrono::milliseconds(wire::kWaitGraceMs / 2);
  waits_.push_back({r, acb.id(), takes, emulator_now() + std::chrono::milliseconds(timeout), real_now, bring_until});
  Outcome o;
  o.kind = Outcome::Held;
  return o;
}

// The answer grows in stages: the events alone, then a word saying what was taken, then the scans
// with their count and how many remain.
Payload Module::Impl::wait_answer(Acb& acb, std::uint32_t takes) {
  const std::uint32_t events = acb.pending();
  Payload p;
  p.u32(events);
  // A function made to fail must meet its own request, so what it would do is not taken along.
  const auto faulted = [this](Op op) { return faults.contains(static_cast<int>(op)); };
  // Without the taking, the events stay pending for a later GetEvent.
  if ((takes & wire::kWaitTakesEvents) == 0 || faulted(Op::GetEvent)) return p;
  (void)acb.take_events();
  constexpr std::uint32_t kAmiss = NV_EVENT_XRUN | NV_EVENT_LAYER_FAULT | NV_EVENT_LINK_FAULT;
  const bool scans = (takes & wire::kWaitTakesScans) != 0 && acb.direction() == 0 && acb.initialised() &&
                     (events & NV_EVENT_DATA) != 0 && (events & kAmiss) == 0 && !faulted(Op::GetScans);
  if (!scans) {
    p.u32(wire::kWaitTakesEvents);
    return p;
  }
  const std::size_t sb = static_cast<std::size_t>(acb.scan_bytes());
  const int fit = static_cast<int>((wire::kMaxPayload - wire::kWaitScansHead) / sb);
  // The smallest of what is buffered, one frame and what fits a datagram: with 5000 buffered,
  // frames of 1000 and room for 700, it takes 700 and reports 4300 left.
  const int count = std::min({acb.buffered(), acb.setup().scans_per_frame, fit});
  std::vector<std::uint8_t> data(static_cast<std::size_t>(count) * sb);
  const int n = acb.get(data.data(), count);
  p.u32(wire::kWaitTakesEvents | wire::kWaitTakesScans).u32(static_cast<std::uint32_t>(n));
  p.u32(static_cast<std::uint32_t>(acb.buffered())).bytes(data.data(), static_cast<std::size_t>(n) * sb);
  return p;
}

Outcome Module::Impl::get_scans(Acb& acb, Reader& in) {
  const std::uint32_t count = in.u32();
  if (!in.done()) return malformed();
  // Must come before scan_bytes() serves as a divisor below, as the scan size is known only once
  // the buffer is initialised.
  if (acb.direction() != 0 || !acb.initialised()) return result_of(NV_ERR_REFUSED);
  const std::size_t sb = static_cast<std::size_t>(acb.scan_bytes());
  // The 8 bytes are the two words ahead of the data. Checking here also bounds the allocation,
  // which follows the peer's count.
  if (std::size_t(count) > (wire::kMaxPayload - 8) / sb) return result_of(NV_ERR_ARGUMENT);
  std::vector<std::uint8_t> scans(count * sb);
  const int n = acb.get(scans.data(), static_cast<int>(count));
  Payload p;
  // Fewer scans than asked is a normal answer: n says how many follow, and only their bytes are
  // sent.
  p.u32(static_cast<std::uint32_t>(n)).u32(static_cast<std::uint32_t>(acb.buffered())).bytes(scans.data(), n * sb);
  return result_of(0, std::move(p));
}

Outcome Module::Impl::put_scans(Acb& acb, Reader& in) {
  const std::uint32_t count = in.u32();
  if (!in.ok()) return malformed();
  if (acb.direction() != 1 || !acb.initialised()) return result_of(NV_ERR_REFUSED);
  // The samples must fill the rest of the request exactly: 100 scans of 4 channels at 2 bytes are
  // 800 bytes, no more and no fewer.
  if (std::size_t(count) * static_cast<std::size_t>(acb.scan_bytes()) != in.remaining()) return malformed();
  const auto data = in.bytes(in.remaining());
  const int n = acb.put(data.data(), static_cast<int>(count));
  Payload p;
  // Reports the scans accepted and the room left after them, so that the sender can tell how much
  // to send next.
  p.u32(static_cast<std::uint32_t>(n)).u32(static_cast<std::uint32_t>(acb.capacity() - acb.buffered()));
  return result_of(0, std::move(p));
}

}  // namespace ntvn::emu
