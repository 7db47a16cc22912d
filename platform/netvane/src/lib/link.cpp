#include "link.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "netvane/NtvnLib.h"

namespace ntvn::lib {
namespace {

std::atomic<std::uint32_t> g_next_request{1};
std::atomic<std::uint64_t> g_dropped{0};

constexpr std::int64_t kInterimGrace = wire::kWaitGraceMs;

int open_socket(const sockaddr_in& peer) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool empty_unless_success(std::int32_t result, std::span<const std::uint8_t> payload) {
  return result >= 0 || payload.empty();
}

std::uint64_t dropped_datagrams() { return g_dropped.load(); }

Link::~Link() {
  if (fd_ >= 0) ::close(fd_);
}

int Link::call(wire::Op op, std::uint32_t session, std::span<const std::uint8_t> payload, std::vector<std::uint8_t>* reply,
               const ReplyCheck& check, int extra_ms, const ReplyTaken* taken) {
  Pending p;
  p.request.op = static_cast<std::uint16_t>(op);
  p.request.request = g_next_request.fetch_add(1);
  p.request.session = session;
  p.check = &check;
  p.taken = taken;
  p.reply = reply;
  if (payload.size() > wire::kMaxPayload) return NV_ERR_ARGUMENT;

  // A held wait hears from the module every quarter second; a short connection time-out still
  // leaves room for a busy module to be late with one. Sums in 64 bits: any int time-out fits.
  const std::int64_t extra = std::max(extra_ms, 0);
  p.silence = std::chrono::milliseconds(extra > 0 ? std::max<std::int64_t>(timeout_ms_, kInterimGrace) : timeout_ms_);
  const auto start = Steady::now();
  p.heard = start + p.silence;
  const auto limit = start + p.silence + std::chrono::milliseconds(extra);

  std::unique_lock lock(mutex_);
  if (fd_ < 0 && (fd_ = open_socket(peer_)) < 0) return NV_ERR_NO_MEMORY;
  (void)wire::write_datagram(p.request, payload, out_);
  ssize_t sent;
  while ((sent = ::send(fd_, out_.data(), out_.size(), 0)) < 0 && errno == EINTR) {
  }
  if (sent < 0) return errno == ECONNREFUSED ? NV_ERR_UNREACHABLE : NV_ERR_NO_REPLY;
  pending_.push_back(&p);
  // The clock read at the start stands for the first pass: a frame's call, answered by its first
  // read, reads it once.
  for (auto now = start; !p.done; now = Steady::now()) {
    const auto until = std::min(p.heard, limit);
    if (now >= until) break;
    if (reading_) {
      settled_.wait_until(lock, until);
    } else {
      read_once(lock, now, until);
    }
  }
  pending_.erase(std::find(pending_.begin(), pending_.end(), &p));
  return p.done ? p.result : NV_ERR_NO_REPLY;
}

void Link::read_once(std::unique_lock<std::mutex>& lock, Steady::time_point now, Steady::time_point until) {
  reading_ = true;
  lock.unlock();
  // One blocking recv rather than poll and recv: a round trip per request is what a frame costs.
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - now);
  ssize_t n = -1;
  int error = 0;
  if (left.count() > 0 && arm_receive(left)) {
    // A signal ends the read early; the caller's loop reads again for what is left.
    n = ::recv(fd_, in_.data(), in_.size(), 0);
    error = n < 0 ? errno : 0;
  }
  lock.lock();
  reading_ = false;
  if (n >= 0) {
    deliver(std::span<const std::uint8_t>(in_.data(), static_cast<std::size_t>(n)));
  } else if (error == ECONNREFUSED) {
    fail_all(NV_ERR_UNREACHABLE);  // nothing listens there: no call on the link will be answered
  }
  settled_.notify_all();
}

bool Link::arm_receive(std::chrono::microseconds left) {
  // Never past the deadline, and in steps so that calls with the same time-out set it once: a
  // read that wakes a step early finds its deadline not yet reached and reads again.
  constexpr std::chrono::microseconds kStep{16000};
  constexpr std::chrono::microseconds kLongest{60'000'000};
  auto wait = std::min(left, kLongest);
  if (wait >= kStep) wait -= wait % kStep;
  if (wait == armed_) return true;
  timeval t{};
  t.tv_sec = static_cast<time_t>(wait.count() / 1'000'000);
  t.tv_usec = static_cast<suseconds_t>(wait.count() % 1'000'000);
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) != 0) return false;
  armed_ = wait;
  return true;
}

void Link::deliver(std::span<const std::uint8_t> got) {
  const auto rh = wire::parse_header(got, true);
  const auto p = !rh ? pending_.end() : std::find_if(pending_.begin(), pending_.end(), [&](const Pending* c) {
    return !c->done && c->request.request == rh->request && c->request.op == rh->op && c->request.session == rh->session;
  });
  if (p == pending_.end()) {
    g_dropped.fetch_add(1);
    return;
  }
  Pending& call = **p;
  if ((rh->flags & wire::kFlagInterim) != 0) {
    if (rh->length != 0) g_dropped.fetch_add(1);
    call.heard = Steady::now() + call.silence;
    return;
  }
  const auto body = wire::payload_of(got);
  if (!(*call.check)(rh->result, body)) {
    g_dropped.fetch_add(1);
    return;
  }
  if (call.taken != nullptr) (*call.taken)(rh->result, body);
  if (call.reply != nullptr) call.reply->assign(body.begin(), body.end());
  call.result = rh->result;
  call.done = true;
}

void Link::fail_all(int result) {
  for (Pending* p : pending_) {
    if (p->done) continue;
    p->result = result;
    p->done = true;
  }
}

}  // namespace ntvn::lib
