// A module of the test's own: a UDP socket on loopback that answers each request as the test's
// script says, so that a test can send what a broken or hostile module would. It serves on a
// thread of its own until destroyed; a script may also have one datagram sent again and again
// (interim replies that never end), which stops by itself after a bounded number of times.
#pragma once

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "protocol.h"

namespace ntvn::test {

class ScriptedModule {
 public:
  using Datagram = std::vector<std::uint8_t>;
  struct Answer {
    std::vector<Datagram> now;  // sent at once, in order
    Datagram repeat;            // then sent every `every`, at most `times` times
    std::chrono::milliseconds every{50};
    int times = 0;
  };
  using Script = std::function<Answer(const wire::Header& request, std::span<const std::uint8_t> payload)>;
  static Answer answer(std::vector<Datagram> now) {
    Answer a;
    a.now = std::move(now);
    return a;
  }

  // The session every Open gets, unless the script answers Open itself.
  static constexpr std::uint32_t kSession = 4242;

  explicit ScriptedModule(Script script, const std::string& address = "127.0.0.2", int port = 0) : script_(std::move(script)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedModule() {
    stop_.store(true);
    thread_.join();
    ::close(fd_);
  }
  ScriptedModule(const ScriptedModule&) = delete;
  ScriptedModule& operator=(const ScriptedModule&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] int requests() const { return requests_.load(); }
  // Whether a repeated datagram is still being sent.
  [[nodiscard]] bool repeating() const { return repeating_.load(); }

  // The reply to `request` with that result and payload; `session` other than the request's
  // when a test says so.
  static Datagram reply(const wire::Header& request, std::int32_t result, const wire::Payload& payload = {},
                        std::uint16_t flags = wire::kFlagReply) {
    wire::Header h = request;
    h.result = result;
    h.flags = flags;
    return *wire::datagram(h, payload.view());
  }
  static Datagram interim(const wire::Header& request) { return reply(request, 0, {}, wire::kFlagReply | wire::kFlagInterim); }

 private:
  void serve() {
    std::vector<std::uint8_t> in(wire::kMaxDatagram + 1);
    while (!stop_.load()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      const ssize_t n = ::recvfrom(fd_, in.data(), in.size(), 0, reinterpret_cast<sockaddr*>(&peer), &len);
      if (n < 0) continue;
      const std::span<const std::uint8_t> got(in.data(), static_cast<std::size_t>(n));
      const auto h = wire::parse_header(got, false);
      if (!h) continue;
      requests_.fetch_add(1);
      Answer a = h->op == static_cast<std::uint16_t>(wire::Op::Open) ? answer({reply(*h, kSession)}) : Answer{};
      if (Answer scripted = script_(*h, wire::payload_of(got)); !scripted.now.empty() || scripted.times > 0) a = std::move(scripted);
      for (const Datagram& d : a.now) send(d, peer);
      repeating_.store(a.times > 0);
      for (int i = 0; i < a.times && !stop_.load(); ++i) {
        std::this_thread::sleep_for(a.every);
        send(a.repeat, peer);
      }
      repeating_.store(false);
    }
  }
  void send(const Datagram& d, const sockaddr_in& to) const {
    (void)::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  Script script_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::atomic<bool> repeating_{false};
  std::thread thread_;
};

}  // namespace ntvn::test
