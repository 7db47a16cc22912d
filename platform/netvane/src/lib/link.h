// One module's address as the library reaches it: request out, reply back, over sockets of a
// small pool so that several threads (a worker held in a wait, another copying scans) talk to
// one module at once.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "protocol.h"

namespace ntvn::lib {

// Whether a reply's payload has the shape its request expects (given the reply's result).
using ReplyCheck = std::function<bool(std::int32_t result, std::span<const std::uint8_t> payload)>;

// A reply with a negative result carries nothing; a success reply only what `check` accepts.
bool empty_unless_success(std::int32_t result, std::span<const std::uint8_t> payload);

class Link {
 public:
  Link(const sockaddr_in& peer, int timeout_ms) : peer_(peer), timeout_ms_(timeout_ms) {}
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Sends one request and waits for its reply: the reply's result (its payload in `reply`), or
  // NV_ERR_UNREACHABLE when nothing listens, NV_ERR_NO_REPLY when the module says nothing for the
  // time-out (plus `extra_ms` for a held wait, which interim replies keep alive). Datagrams that
  // fail a check, or answer another request, are dropped and counted.
  int call(wire::Op op, std::uint32_t session, std::span<const std::uint8_t> payload, std::vector<std::uint8_t>* reply,
           const ReplyCheck& check = empty_unless_success, int extra_ms = 0);

  [[nodiscard]] const sockaddr_in& peer() const { return peer_; }
  [[nodiscard]] int timeout_ms() const { return timeout_ms_; }

 private:
  int take_socket();
  void give_back(int fd);

  sockaddr_in peer_;
  int timeout_ms_;
  std::mutex mutex_;
  std::vector<int> idle_;  // connected sockets no call uses now
};

// Datagrams the library dropped since it was loaded (malformed, or stray replies).
std::uint64_t dropped_datagrams();

}  // namespace ntvn::lib
