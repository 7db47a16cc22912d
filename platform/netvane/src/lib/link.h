// One module's address as the library reaches it: request out, reply back, over one connected
// socket, so that the module knows the connection by its address and port. Several threads (a
// worker held in a wait, another copying scans) call at once: whichever waits reads the socket
// and hands each reply to the call that asked for it.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "protocol.h"

namespace ntvn::lib {

// Whether a reply's payload has the shape its request expects (given the reply's result).
using ReplyCheck = std::function<bool(std::int32_t result, std::span<const std::uint8_t> payload)>;

// Called with the reply that passed its check, in the order replies arrive, before its call
// returns (and under the link's lock: it must not call the link).
using ReplyTaken = std::function<void(std::int32_t result, std::span<const std::uint8_t> payload)>;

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
  // time-out. A held wait (`extra_ms`, its own time-out) is kept alive by interim replies, but
  // never past its time-out plus the connection's. Only a reply to this very request, function
  // and session counts; whatever else arrives, or fails a check, is dropped and counted.
  int call(wire::Op op, std::uint32_t session, std::span<const std::uint8_t> payload, std::vector<std::uint8_t>* reply,
           const ReplyCheck& check = empty_unless_success, int extra_ms = 0, const ReplyTaken* taken = nullptr);

  [[nodiscard]] const sockaddr_in& peer() const { return peer_; }
  [[nodiscard]] int timeout_ms() const { return timeout_ms_; }

 private:
  using Steady = std::chrono::steady_clock;
  struct Pending {
    wire::Header request;
    const ReplyCheck* check = nullptr;
    const ReplyTaken* taken = nullptr;
    std::vector<std::uint8_t>* reply = nullptr;
    std::chrono::milliseconds silence{0};  // what an interim reply renews
    Steady::time_point heard;              // the deadline the module's last word set
    bool done = false;
    int result = 0;
  };

  // Reads what arrives until `until` (or one datagram), `now` being the time the caller last
  // read, and settles the call it answers; the caller holds `lock` around it, which is released
  // while the socket is read.
  void read_once(std::unique_lock<std::mutex>& lock, Steady::time_point now, Steady::time_point until);
  // Sets the socket's receive time-out to at most `left` (above zero); false when it cannot be.
  bool arm_receive(std::chrono::microseconds left);
  void deliver(std::span<const std::uint8_t> datagram);
  void fail_all(int result);

  sockaddr_in peer_;
  int timeout_ms_;
  std::mutex mutex_;
  std::condition_variable settled_;
  int fd_ = -1;
  bool reading_ = false;  // one caller reads the socket at a time
  std::chrono::microseconds armed_{0};  // the socket's receive time-out; the reader's
  std::vector<Pending*> pending_;
  std::vector<std::uint8_t> in_ = std::vector<std::uint8_t>(wire::kMaxDatagram + 1);  // the reader's
  std::vector<std::uint8_t> out_;  // the request being sent, under the lock; kept to spare an allocation a call
};

// Datagrams the library dropped since it was loaded (malformed, or stray replies).
std::uint64_t dropped_datagrams();

}  // namespace ntvn::lib
