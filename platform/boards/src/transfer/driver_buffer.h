// A driver buffer: frames of scans of samples, 16- or 32-bit elements (buffer mode 0x10), that
// a transfer fills or drains as a ring. The driver owns the memory of a buffer it allocated
// (request 523); a client's memory registered with the driver is only borrowed.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "corvane/cv_protocol.h"

namespace cv::lvrt {

struct BufferGeometry {
  std::uint32_t scan_size = 0;  // elements per scan
  std::uint32_t scans_per_frame = 0;
  std::uint32_t frames = 0;
  std::uint32_t mode = 0;  // cv::bufmode bits
  std::uint32_t kind = 0;  // CvSubsystem it was registered for

  [[nodiscard]] bool wide() const { return (mode & bufmode::kWide) != 0; }
  [[nodiscard]] std::uint64_t ring_scans() const { return std::uint64_t{scans_per_frame} * frames; }
  [[nodiscard]] std::uint64_t frame_elements() const { return std::uint64_t{scans_per_frame} * scan_size; }
  [[nodiscard]] std::uint64_t ring_elements() const { return ring_scans() * scan_size; }
  [[nodiscard]] std::uint64_t bytes() const { return ring_elements() * (wide() ? 4 : 2); }
  // Every count non-zero, and the ring's bytes within `limit`; checked before anything is
  // multiplied, since the products above wrap for geometries a caller may send.
  [[nodiscard]] bool fits(std::uint64_t limit) const {
    if (scan_size == 0 || scans_per_frame == 0 || frames == 0) return false;
    std::uint64_t n = 0;
    return !__builtin_mul_overflow(std::uint64_t{scans_per_frame}, std::uint64_t{frames}, &n) &&
           !__builtin_mul_overflow(n, std::uint64_t{scan_size}, &n) &&
           !__builtin_mul_overflow(n, std::uint64_t{wide() ? 4u : 2u}, &n) && n <= limit;
  }
};

// The caller reads and refills the ring in place while the board moves other slots, and a
// lapping ring may overwrite a run the caller still reads, as the hardware's DMA would: every
// element is therefore moved as a relaxed atomic, never as plain memory both sides touch.
template <typename T>
inline void ring_put(T* element, std::uint32_t value) {
  std::atomic_ref<T>(*element).store(static_cast<T>(value), std::memory_order_relaxed);
}
template <typename T>
[[nodiscard]] inline std::uint32_t ring_get(T* element) {
  return std::atomic_ref<T>(*element).load(std::memory_order_relaxed);
}

// A run of codes into the ring as ring_put would store them one by one. Narrow elements go four
// to a relaxed atomic word where the ring is word-aligned: a store per sample kept a frame from
// costing about a copy. Each element is still written whole, once.
template <typename T>
inline void ring_put_run(T* out, const std::uint16_t* codes, std::uint64_t n) {
  std::uint64_t i = 0;
  if constexpr (sizeof(T) == sizeof(std::uint16_t)) {
    using Word = std::uint64_t __attribute__((may_alias));
    constexpr std::uint64_t kPerWord = sizeof(Word) / sizeof(T);
    for (; i < n && reinterpret_cast<std::uintptr_t>(out + i) % alignof(Word) != 0; ++i) ring_put(out + i, codes[i]);
    for (; i + kPerWord <= n; i += kPerWord) {
      Word word;
      std::memcpy(&word, codes + i, sizeof word);
      __atomic_store_n(reinterpret_cast<Word*>(out + i), word, __ATOMIC_RELAXED);
    }
  }
  for (; i < n; ++i) ring_put(out + i, codes[i]);
}

// The largest buffer the driver hands out.
inline constexpr std::uint64_t kMaxBufferBytes = std::uint64_t{256} << 20;

class DriverBuffer {
 public:
  // Zeroed memory of the driver's own; null for a geometry with a zero or one too large.
  [[nodiscard]] static std::unique_ptr<DriverBuffer> allocate(const BufferGeometry& g) {
    if (!g.fits(kMaxBufferBytes)) return nullptr;
    auto owned = std::make_unique<std::uint32_t[]>((g.bytes() + 3) / 4);
    void* memory = owned.get();
    return std::unique_ptr<DriverBuffer>(new DriverBuffer(g, memory, std::move(owned)));
  }
  // A client's memory of at least g.bytes() bytes, which outlives its registration.
  [[nodiscard]] static std::unique_ptr<DriverBuffer> borrow(const BufferGeometry& g, void* memory) {
    if (memory == nullptr || !g.fits(~std::uint64_t{0})) return nullptr;
    return std::unique_ptr<DriverBuffer>(new DriverBuffer(g, memory, nullptr));
  }

  [[nodiscard]] const BufferGeometry& geometry() const { return g_; }
  [[nodiscard]] void* data() const { return memory_; }
  [[nodiscard]] std::uint16_t* narrow() const { return static_cast<std::uint16_t*>(memory_); }
  [[nodiscard]] std::uint32_t* wide() const { return static_cast<std::uint32_t*>(memory_); }
  [[nodiscard]] std::uint32_t get(std::uint64_t element) const {
    return g_.wide() ? ring_get(wide() + element) : ring_get(narrow() + element);
  }

 private:
  DriverBuffer(const BufferGeometry& g, void* memory, std::unique_ptr<std::uint32_t[]> owned)
      : g_(g), memory_(memory), owned_(std::move(owned)) {}

  BufferGeometry g_;
  void* memory_;
  std::unique_ptr<std::uint32_t[]> owned_;  // null for a client's memory
};

}  // namespace cv::lvrt
