#include <oxadaq/OxaObject.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "OxaLiveObjects.h"

namespace OxaDaq {

namespace {

// The set is read on every flat call, from any number of threads, and changed only when an
// object is made or destroyed. A reader marks itself in one of many counters (its thread's, on a
// cache line of its own) instead of taking a lock that all threads share; a writer stops new
// readers, waits for the marked ones to leave, and changes the set alone.
class CLiveObjects {
 public:
  void Insert(const void* address) {
    const Writing writing(*this);
    addresses_.insert(address);
  }
  void Erase(const void* address) {
    const Writing writing(*this);
    addresses_.erase(address);
  }
  [[nodiscard]] bool Contains(const void* address) {
    std::atomic<std::uint32_t>& mine = readers_[ReaderSlot()].count;
    for (;;) {
      mine.fetch_add(1, std::memory_order_seq_cst);
      if (!writing_.load(std::memory_order_seq_cst)) break;
      mine.fetch_sub(1, std::memory_order_release);
      while (writing_.load(std::memory_order_acquire)) std::this_thread::yield();
    }
    const bool found = addresses_.contains(address);
    mine.fetch_sub(1, std::memory_order_release);
    return found;
  }

 private:
  static constexpr std::size_t kReaderSlots = 64;
  struct alignas(64) Readers {
    std::atomic<std::uint32_t> count{0};
  };

  static std::size_t ReaderSlot() {
    static std::atomic<std::size_t> next{0};
    thread_local const std::size_t slot = next.fetch_add(1, std::memory_order_relaxed) % kReaderSlots;
    return slot;
  }

  class Writing {
   public:
    explicit Writing(CLiveObjects& live) : live_(live), hold_(live.writers_) {
      live_.writing_.store(true, std::memory_order_seq_cst);
      for (Readers& r : live_.readers_)
        while (r.count.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    }
    ~Writing() { live_.writing_.store(false, std::memory_order_release); }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

   private:
    CLiveObjects& live_;
    std::lock_guard<std::mutex> hold_;
  };

  std::mutex writers_;
  std::atomic<bool> writing_{false};
  std::array<Readers, kReaderSlots> readers_{};
  std::unordered_set<const void*> addresses_;
};

// Never destroyed: plug-ins destroy their devices while they are unloaded, which may be after
// the core's own static objects are gone.
CLiveObjects& LiveObjects() {
  static CLiveObjects* objects = new CLiveObjects;
  return *objects;
}

}  // namespace

// Out of line, so that the vtable and type information of the base live in the core alone.
COxaObject::COxaObject() { LiveObjects().Insert(this); }
COxaObject::COxaObject(const COxaObject&) : COxaObject() {}

COxaObject::~COxaObject() { LiveObjects().Erase(this); }

COxaObject* FindLiveObject(const void* address) {
  if (address == nullptr) return nullptr;
  // The address is only compared until it is known to be an object's.
  return LiveObjects().Contains(address) ? static_cast<COxaObject*>(const_cast<void*>(address)) : nullptr;
}

}  // namespace OxaDaq
