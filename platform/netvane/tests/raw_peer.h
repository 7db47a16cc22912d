// A peer of a module speaking the protocol by hand, from a port of its own: for tests that play
// another process, or one that guesses.
#pragma once

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "netvane/emulator.h"
#include "protocol.h"

namespace ntvn::test {

// A peer of the module speaking the protocol by hand, from a port of its own.
class RawPeer {
 public:
  RawPeer(const std::string& address, int port) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  explicit RawPeer(const emu::Module& m) : RawPeer(m.address(), m.port()) {}
  ~RawPeer() { close(fd_); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  using Datagram = std::vector<std::uint8_t>;

  // How long a call waits for its reply: a second by default, which the tests that expect none
  // wait out; a peer that only expects answers may wait as long as a loaded machine needs.
  void set_reply_wait(std::chrono::milliseconds wait) { reply_wait_ = wait; }

  // The reply's result, or nullopt when none came within the reply wait. The request id is the
  // next of the peer's own unless given.
  std::optional<std::int32_t> call(wire::Op op, std::uint32_t session, const wire::Payload& payload = {},
                                   std::optional<std::uint32_t> request = std::nullopt) {
    wire::Header h;
    h.op = static_cast<std::uint16_t>(op);
    h.request = request.value_or(++request_);
    h.session = session;
    send_raw(*wire::datagram(h, payload.view()));
    Datagram in(wire::kMaxDatagram + 1);
    const auto deadline = std::chrono::steady_clock::now() + reply_wait_;
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;  // a signal (a fuzzer's timer) is no answer
      if (ready <= 0) return std::nullopt;
      const ssize_t n = recv(fd_, in.data(), in.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      const std::span<const std::uint8_t> got(in.data(), std::size_t(n));
      const auto r = wire::parse_header(got, true);
      if (r && r->request == h.request && r->op == h.op && (r->flags & wire::kFlagInterim) == 0) return r->result;
      others_.emplace_back(got.begin(), got.end());
    }
  }
  std::int32_t open() { return call(wire::Op::Open, 0).value_or(0); }
  void send_raw(std::span<const std::uint8_t> d) { (void)send(fd_, d.data(), d.size(), 0); }
  // What arrived while a call waited that was not its reply, oldest first; taken.
  std::vector<Datagram> take_others() { return std::exchange(others_, {}); }

 private:
  int fd_ = -1;
  std::chrono::milliseconds reply_wait_{std::chrono::seconds(1)};
  std::uint32_t request_ = 0;
  std::vector<Datagram> others_;
};

}  // namespace ntvn::test
