#include "link.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

#include "netvane/NtvnLib.h"

namespace ntvn::lib {
namespace {

std::atomic<std::uint32_t> g_next_request{1};
std::atomic<std::uint64_t> g_dropped{0};

using Steady = std::chrono::steady_clock;
constexpr int kInterimGrace = 1000;  // ms

}  // namespace

bool empty_unless_success(std::int32_t result, std::span<const std::uint8_t> payload) {
  return result >= 0 || payload.empty();
}

std::uint64_t dropped_datagrams() { return g_dropped.load(); }

Link::~Link() {
  for (int fd : idle_) ::close(fd);
}

int Link::take_socket() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      const int fd = idle_.back();
      idle_.pop_back();
      return fd;
    }
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void Link::give_back(int fd) {
  std::lock_guard lock(mutex_);
  idle_.push_back(fd);
}

int Link::call(wire::Op op, std::uint32_t session, std::span<const std::uint8_t> payload, std::vector<std::uint8_t>* reply,
               const ReplyCheck& check, int extra_ms) {
  wire::Header h;
  h.op = static_cast<std::uint16_t>(op);
  h.request = g_next_request.fetch_add(1);
  h.session = session;
  const auto datagram = wire::datagram(h, payload);
  if (!datagram) return NV_ERR_ARGUMENT;

  const int fd = take_socket();
  if (fd < 0) return NV_ERR_NO_MEMORY;
  if (::send(fd, datagram->data(), datagram->size(), 0) < 0) {
    const int e = errno;
    ::close(fd);
    return e == ECONNREFUSED ? NV_ERR_UNREACHABLE : NV_ERR_NO_REPLY;
  }
  // A held wait hears from the module every quarter second; a short connection time-out still
  // leaves room for a busy module to be late with one.
  const int silence_ms = extra_ms > 0 ? std::max(timeout_ms_, kInterimGrace) : timeout_ms_;
  auto deadline = Steady::now() + std::chrono::milliseconds(silence_ms + extra_ms);
  std::vector<std::uint8_t> in(wire::kMaxDatagram + 1);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::recv(fd, in.data(), in.size(), 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      const int e = errno;
      ::close(fd);
      return e == ECONNREFUSED ? NV_ERR_UNREACHABLE : NV_ERR_NO_REPLY;
    }
    const std::span<const std::uint8_t> got(in.data(), static_cast<std::size_t>(n));
    const auto rh = wire::parse_header(got, true);
    if (!rh || rh->request != h.request || rh->op != h.op) {
      g_dropped.fetch_add(1);
      continue;
    }
    if ((rh->flags & wire::kFlagInterim) != 0) {
      if (rh->length != 0) g_dropped.fetch_add(1);
      deadline = Steady::now() + std::chrono::milliseconds(silence_ms);
      continue;
    }
    const auto body = wire::payload_of(got);
    if (!check(rh->result, body)) {
      g_dropped.fetch_add(1);
      continue;
    }
    if (reply != nullptr) reply->assign(body.begin(), body.end());
    give_back(fd);
    return rh->result;
  }
  // A reply may still come; this socket is not handed to another call with it pending.
  ::close(fd);
  return NV_ERR_NO_REPLY;
}

}  // namespace ntvn::lib
