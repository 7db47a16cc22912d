// The inside of one emulated module: its socket and serving thread, its layers, connections,
// engines and control blocks, the waits it holds, and what tests asked of it. One mutex guards
// all of it; the serving thread and every control call take it briefly, never while blocked.
#pragma once

#include <netinet/in.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "acb.h"
#include "layers.h"
#include "netvane/emulator.h"
#include "protocol.h"

namespace ntvn::emu {

class Module::Impl : private Acb::Frames {
 public:
  // What a handler makes of a request: a reply now, a wait held for later, or nothing (the
  // request was malformed and is dropped).
  struct Outcome {
    enum Kind { Reply, Held, Malformed } kind = Reply;
    std::int32_t result = 0;
    wire::Payload payload;
  };

  // How often a held wait tells its peer that the module is still there.
  static constexpr auto kInterimEvery = std::chrono::milliseconds(250);

  explicit Impl(const ModuleSetup& setup);
  ~Impl() override;

  // Moves the transfers to emulator time `now` and answers the waits that are over.
  void pump();

  // A connection of a peer, known only to the address and port that opened it.
  struct Session {
    sockaddr_in peer{};
    std::chrono::nanoseconds last_seen{0};  // emulator time of its last request
  };

  mutable std::mutex mutex;
  std::string address_text;
  int port = 0;
  std::chrono::nanoseconds idle_timeout;
  std::size_t buffer_bytes_per_session;
  std::array<std::unique_ptr<Layer>, kSlots> layers;
  std::map<std::uint32_t, Session> sessions;
  std::set<std::pair<std::uint64_t, std::uint32_t>> engines;  // (library instance, engine)
  std::map<std::uint32_t, std::unique_ptr<Acb>> acbs;
  std::map<int, std::pair<int, int>> faults;  // op -> (result, times left or kEveryTime)
  std::array<std::uint64_t, wire::kOpCount + 1> requests{};
  std::uint64_t dropped = 0;
  bool mute = false;
  int malformed_before = 0;

  Layer* layer(int slot) const { return slot >= 0 && slot < kSlots ? layers[std::size_t(slot)].get() : nullptr; }
  std::string serial_for(int slot) const;
  void end_waits(std::uint32_t acb, int result);
  [[nodiscard]] int held_waits() const { return static_cast<int>(waits_.size()); }

 private:
  struct Request {
    wire::Header header;
    sockaddr_in peer{};
  };
  struct HeldWait {
    Request request;
    std::uint32_t acb = 0;
    std::uint32_t takes = 0;  // what its answer may bring along
    std::chrono::nanoseconds deadline{0};
    std::chrono::steady_clock::time_point last_word;
    // Past it the library may have given up on the wait, so its answer takes nothing along.
    std::chrono::steady_clock::time_point bring_until;
  };

  void serve();
  void receive();
  void handle(std::span<const std::uint8_t> datagram, const sockaddr_in& peer);
  Outcome dispatch(const Request& r, wire::Reader& in);
  void reply(const Request& r, std::int32_t result, std::span<const std::uint8_t> payload, std::uint16_t flags = wire::kFlagReply);
  void send_malformed(const Request& r, std::int32_t result, std::span<const std::uint8_t> payload);
  void answer_waits(std::chrono::nanoseconds now);
  [[nodiscard]] std::chrono::nanoseconds next_due() const;

  Outcome open(const Request& r);
  Outcome close(const Request& r);
  Outcome echo();
  Outcome capabilities(wire::Reader& in);
  Outcome acb_create(const Request& r, wire::Reader& in);
  Outcome buffer_request(wire::Op op, const Request& r, wire::Reader& in);
  Outcome acb_init(Acb& acb, wire::Reader& in);
  Outcome wait(const Request& r, Acb& acb, wire::Reader& in);
  // The events of a wait that ends with some, and what it takes along of what `takes` asks.
  wire::Payload wait_answer(Acb& acb, std::uint32_t takes);
  Outcome get_scans(Acb& acb, wire::Reader& in);
  Outcome put_scans(Acb& acb, wire::Reader& in);
  Outcome read_ai(Layer& l, wire::Reader& in);
  Outcome write_ao(Layer& l, wire::Reader& in);
  Outcome load_coefficients(Layer& l, wire::Reader& in);
  Outcome digital(wire::Op op, Layer& l, wire::Reader& in);
  Acb* owned_acb(const Request& r, std::uint32_t id);
  // The request's session when it names one of its own peer's; null otherwise.
  Session* session_of(const Request& r);
  void drop_session(std::uint32_t id);
  void expire_sessions(std::chrono::nanoseconds now);
  // A positive id that is hard to guess and not in use in `taken`.
  template <class Map>
  std::uint32_t fresh_id(const Map& taken);

  double input_volts(const Layer& l, int channel, std::uint64_t index) const;
  std::uint64_t pins_of(const Layer& l) const;
  std::uint64_t driven_by(const Layer& l) const;
  std::array<std::uint8_t, 6> read_ports(const Layer& l) const;
  void make_input(const Acb& acb, std::uint64_t index, std::uint8_t* scans, int count) override;
  void took_output(const Acb& acb, const std::uint8_t* scans, int count) override;

  // Datagrams read at once by the serving thread, and the storage it reads them into.
  static constexpr std::size_t kReceiveBatch = 8;
  std::vector<std::uint8_t> incoming_;
  int fd_ = -1;
  int wake_fd_ = -1;
  bool stopping_ = false;
  std::random_device random_;
  std::vector<HeldWait> waits_;
  std::thread thread_;
};

inline Module::Impl::Outcome result_of(std::int32_t result, wire::Payload payload = {}) {
  Module::Impl::Outcome o;
  o.result = result;
  o.payload = std::move(payload);
  return o;
}
inline Module::Impl::Outcome malformed() {
  Module::Impl::Outcome o;
  o.kind = Module::Impl::Outcome::Malformed;
  return o;
}

// Emulator time, shared by the modules of the process.
std::chrono::nanoseconds emulator_now();
bool manual_clock();

}  // namespace ntvn::emu
