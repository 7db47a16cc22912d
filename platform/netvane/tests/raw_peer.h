// A peer of a module speaking the protocol by hand, from a port of its own: for tests that play
// another process, or one that guesses.
#pragma once

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

  // The reply's result, or nullopt when none came within a second.
  std::optional<std::int32_t> call(wire::Op op, std::uint32_t session, const wire::Payload& payload = {}) {
    wire::Header h;
    h.op = static_cast<std::uint16_t>(op);
    h.request = ++request_;
    h.session = session;
    const auto d = *wire::datagram(h, payload.view());
    send(fd_, d.data(), d.size(), 0);
    std::vector<std::uint8_t> in(wire::kMaxDatagram);
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) return std::nullopt;
      const ssize_t n = recv(fd_, in.data(), in.size(), 0);
      if (n < 0) return std::nullopt;
      const auto r = wire::parse_header(std::span<const std::uint8_t>(in.data(), std::size_t(n)), true);
      if (r && r->request == h.request && (r->flags & wire::kFlagInterim) == 0) return r->result;
    }
  }
  std::int32_t open() { return call(wire::Op::Open, 0).value_or(0); }

 private:
  int fd_ = -1;
  std::uint32_t request_ = 0;
};

}  // namespace ntvn::test
