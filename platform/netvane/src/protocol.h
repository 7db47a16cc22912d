// The wire protocol between the module library and a module: one request datagram, one reply
// datagram (a held wait also sends interim replies so the library knows the module is alive).
// Every field is little-endian; a datagram is a 24-byte header and exactly `length` payload bytes.
// Both sides check every datagram with `parse_header` and read payloads only through `Reader`,
// which never reads past the end; whatever fails a check is dropped and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ntvn::wire {

inline constexpr std::uint32_t kMagic = 0x4E56544E;  // "NTVN" as bytes on the wire
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 24;
// Payloads stay well below a UDP datagram's limit; larger copies are split by the library.
inline constexpr std::size_t kMaxPayload = 32768;
inline constexpr std::size_t kMaxDatagram = kHeaderSize + kMaxPayload;

inline constexpr int kEchoSize = 530;
inline constexpr int kCapabilityPiece = 513;  // characters per piece, the terminator aside
inline constexpr int kSlots = 16;
inline constexpr int kMaxChannels = 128;      // entries of a channel list
inline constexpr int kMaxTaps = 128;
inline constexpr int kAcbConfigWords = 16;

enum class Op : std::uint16_t {
  Open = 1,
  Close,
  Echo,
  Capabilities,
  AcbCreate,
  AcbInit,
  SetEvent,
  Enable,
  Wait,
  GetEvent,
  GetScans,
  PutScans,
  AcbDestroy,
  ReadAI,
  WriteAO,
  LoadCoeff,
  Read403,
  Write403,
  SetIo403,
  Read40x,
  Write40x,
  EngineStop,
};
inline constexpr std::uint16_t kOpCount = 22;

// What a wait may bring along when it ends with events, so that the calls a reader makes next
// need no round trip of their own. Asked for in the request's optional third word and granted
// in the reply's second: the events, taken as GetEvent takes them; with them, for an input
// buffer with data and nothing amiss, up to a frame's scans, taken as GetScans takes them.
inline constexpr std::uint32_t kWaitTakesEvents = 0x1;
inline constexpr std::uint32_t kWaitTakesScans = 0x2;
inline constexpr std::size_t kWaitScansHead = 16;  // events, granted, valid, scans left

// How long past a held wait's time-out, and past the module's last word on it, a library still
// listens for its answer (in real time, at the least).
inline constexpr int kWaitGraceMs = 1000;

inline constexpr std::uint16_t kFlagReply = 0x1;
inline constexpr std::uint16_t kFlagInterim = 0x2;  // a held wait is still in progress

struct Header {
  std::uint16_t op = 0;
  std::uint32_t request = 0;  // chosen by the library, echoed in the reply
  std::uint32_t session = 0;  // the module's connection id; 0 for Open and EngineStop
  std::int32_t result = 0;    // replies: the function's result
  std::uint16_t flags = 0;
  std::uint16_t length = 0;   // payload bytes
};

inline void put32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
inline std::uint32_t get32(const std::uint8_t* at) {
  return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}
inline std::uint16_t get16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

// A payload built field by field. A request's few words stay in the object itself, so a
// frame's wait allocates nothing.
class Payload {
 public:
  Payload() = default;
  Payload(const Payload& other) { bytes(other.view().data(), other.size()); }
  Payload& operator=(const Payload& other) {
    if (this != &other) {
      size_ = 0;
      heap_.clear();
      bytes(other.view().data(), other.size());
    }
    return *this;
  }
  Payload& u8(std::uint8_t v) { return bytes(&v, 1); }
  Payload& u32(std::uint32_t v) {
    std::uint8_t b[4];
    put32(b, v);
    return bytes(b, 4);
  }
  Payload& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  Payload& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32)); }
  Payload& f32(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    return u32(u);
  }
  Payload& f64(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    return u64(u);
  }
  Payload& bytes(const void* data, std::size_t n) {
    if (n == 0) return *this;
    if (heap_.empty() && size_ + n <= kInline) {
      std::memcpy(inline_ + size_, data, n);
    } else {
      if (heap_.empty()) heap_.assign(inline_, inline_ + size_);
      heap_.resize(size_ + n);
      std::memcpy(heap_.data() + size_, data, n);
    }
    size_ += n;
    return *this;
  }
  [[nodiscard]] std::span<const std::uint8_t> view() const {
    return {heap_.empty() ? inline_ : heap_.data(), size_};
  }
  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t kInline = 64;
  std::uint8_t inline_[kInline] = {};
  std::size_t size_ = 0;
  std::vector<std::uint8_t> heap_;  // the whole payload, once it outgrows inline_
};

// Writes the datagram of a header and a payload into `out` (resized to it, its storage kept);
// false, with `out` untouched, when the payload passes the protocol's limit.
inline bool write_datagram(const Header& h, std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out) {
  if (payload.size() > kMaxPayload) return false;
  out.resize(kHeaderSize + payload.size());
  put32(&out[0], kMagic);
  put16(&out[4], kVersion);
  put16(&out[6], h.op);
  put32(&out[8], h.request);
  put32(&out[12], h.session);
  put32(&out[16], static_cast<std::uint32_t>(h.result));
  put16(&out[20], h.flags);
  put16(&out[22], static_cast<std::uint16_t>(payload.size()));
  if (!payload.empty()) std::memcpy(&out[kHeaderSize], payload.data(), payload.size());
  return true;
}

// The datagram of a header and a payload; nullopt when the payload passes the protocol's limit.
inline std::optional<std::vector<std::uint8_t>> datagram(const Header& h, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> d;
  if (!write_datagram(h, payload, d)) return std::nullopt;
  return d;
}

// The header of a received datagram, when magic, version, flags and length all hold.
inline std::optional<Header> parse_header(std::span<const std::uint8_t> d, bool want_reply) {
  if (d.size() < kHeaderSize || d.size() > kMaxDatagram) return std::nullopt;
  if (get32(&d[0]) != kMagic || get16(&d[4]) != kVersion) return std::nullopt;
  Header h;
  h.op = get16(&d[6]);
  h.request = get32(&d[8]);
  h.session = get32(&d[12]);
  h.result = static_cast<std::int32_t>(get32(&d[16]));
  h.flags = get16(&d[20]);
  h.length = get16(&d[22]);
  if (h.op == 0 || h.op > kOpCount) return std::nullopt;
  if (((h.flags & kFlagReply) != 0) != want_reply || (h.flags & ~(kFlagReply | kFlagInterim)) != 0) return std::nullopt;
  if (!want_reply && (h.flags & kFlagInterim) != 0) return std::nullopt;
  if (h.length != d.size() - kHeaderSize) return std::nullopt;
  return h;
}

// Reads a payload front to back; once a read would pass the end, `ok` turns false and every
// later read yields zeros.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> payload) : p_(payload) {}
  std::uint8_t u8() { return take(1) ? p_[at_ - 1] : 0; }
  std::uint32_t u32() { return take(4) ? get32(&p_[at_ - 4]) : 0; }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::uint64_t u64() {
    const std::uint64_t lo = u32();
    return lo | std::uint64_t(u32()) << 32;
  }
  float f32() {
    const std::uint32_t u = u32();
    float v;
    std::memcpy(&v, &u, 4);
    return v;
  }
  double f64() {
    const std::uint64_t u = u64();
    double v;
    std::memcpy(&v, &u, 8);
    return v;
  }
  // n bytes in place; empty (and not ok) when fewer remain.
  std::span<const std::uint8_t> bytes(std::size_t n) {
    if (!take(n)) return {};
    return p_.subspan(at_ - n, n);
  }
  [[nodiscard]] std::size_t remaining() const { return ok_ ? p_.size() - at_ : 0; }
  [[nodiscard]] bool ok() const { return ok_; }
  // Every byte was read and none was missing.
  [[nodiscard]] bool done() const { return ok_ && at_ == p_.size(); }

 private:
  bool take(std::size_t n) {
    if (!ok_ || n > p_.size() - at_) {
      ok_ = false;
      return false;
    }
    at_ += n;
    return true;
  }
  std::span<const std::uint8_t> p_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

inline std::span<const std::uint8_t> payload_of(std::span<const std::uint8_t> datagram) {
  return datagram.subspan(kHeaderSize);
}

// Loopback only: 127.0.0.0/8, the address in network byte order.
inline bool is_loopback(std::uint32_t address_network_order) {
  return (address_network_order & 0xFF) == 127;
}

}  // namespace ntvn::wire
