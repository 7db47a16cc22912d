#include <oxadaq/OxaObject.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "OxaLiveObjects.h"

namespace OxaDaq {

namespace {

// The set is read on every flat call, from any number of threads, and changed only when an
// object is made or destroyed. A reader writes nothing shared: it probes the table between two
// reads of a sequence count that a writer makes odd while it works, and probes again when the
// count moved. Writers take a lock among themselves.
class CLiveObjects {
 public:
  CLiveObjects() { Publish(std::make_unique<Table>(kFirstBits)); }

  void Insert(const void* address) {
    const Writing writing(*this);
    Table* table = table_.load(std::memory_order_relaxed);
    if (table->Find(address) != Table::kNowhere) return;
    if ((count_ + 1) * 2 > table->Capacity()) table = Grow(*table);
    table->Place(address);
    ++count_;
  }

  void Erase(const void* address) {
    const Writing writing(*this);
    if (table_.load(std::memory_order_relaxed)->Remove(address)) --count_;
  }

  [[nodiscard]] bool Contains(const void* address) const {
    for (;;) {
      const std::uint64_t before = sequence_.load(std::memory_order_acquire);
      if ((before & 1) != 0) {
        std::this_thread::yield();
        continue;
      }
      const bool found = table_.load(std::memory_order_acquire)->Find(address) != Table::kNowhere;
      // Read after the probe's acquiring loads: a slot a writer changed makes the count moved.
      if (sequence_.load(std::memory_order_relaxed) == before) return found;
    }
  }

 private:
  static constexpr int kFirstBits = 8;

  // Open addressing with linear probing; slots are atomics, so that a reader may probe while a
  // writer changes them (what it then finds is thrown away). Slots are stored with release and
  // read with acquire, which orders them after the writer's odd count and before the reader's
  // second look at it, with no fence (which ThreadSanitizer cannot follow). Removal shifts the
  // run after the slot back, so no slot is ever marked as deleted.
  class Table {
   public:
    static constexpr std::size_t kNowhere = SIZE_MAX;

    explicit Table(int bits)
        : mask_((std::size_t{1} << bits) - 1), shift_(64 - bits), slots_(new std::atomic<const void*>[mask_ + 1]) {
      for (std::size_t i = 0; i <= mask_; ++i) slots_[i].store(nullptr, std::memory_order_relaxed);
    }

    [[nodiscard]] std::size_t Capacity() const { return mask_ + 1; }
    [[nodiscard]] int Bits() const { return 64 - shift_; }

    // Bounded by the capacity, so that a reader meeting a table in mid-change always returns.
    [[nodiscard]] std::size_t Find(const void* address) const {
      std::size_t at = Home(address);
      for (std::size_t probes = 0; probes <= mask_; ++probes, at = (at + 1) & mask_) {
        const void* held = slots_[at].load(std::memory_order_acquire);
        if (held == address) return at;
        if (held == nullptr) return kNowhere;
      }
      return kNowhere;
    }

    void Place(const void* address) {
      std::size_t at = Home(address);
      while (slots_[at].load(std::memory_order_relaxed) != nullptr) at = (at + 1) & mask_;
      slots_[at].store(address, std::memory_order_release);
    }

    bool Remove(const void* address) {
      std::size_t hole = Find(address);
      if (hole == kNowhere) return false;
      for (std::size_t next = (hole + 1) & mask_;; next = (next + 1) & mask_) {
        const void* held = slots_[next].load(std::memory_order_relaxed);
        if (held == nullptr) break;
        // An entry moves into the hole unless its home lies after the hole, up to where it is.
        const std::size_t home = Home(held);
        if (((next - home) & mask_) < ((next - hole) & mask_)) continue;
        slots_[hole].store(held, std::memory_order_release);
        hole = next;
      }
      slots_[hole].store(nullptr, std::memory_order_release);
      return true;
    }

    void CopyInto(Table& to) const {
      for (std::size_t i = 0; i <= mask_; ++i)
        if (const void* held = slots_[i].load(std::memory_order_relaxed)) to.Place(held);
    }

   private:
    [[nodiscard]] std::size_t Home(const void* address) const {
      return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(address) * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    const std::size_t mask_;
    const int shift_;
    const std::unique_ptr<std::atomic<const void*>[]> slots_;
  };

  class Writing {
   public:
    explicit Writing(CLiveObjects& live) : live_(live), hold_(live.writers_) {
      live_.sequence_.store(live_.sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    ~Writing() { live_.sequence_.store(live_.sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

   private:
    CLiveObjects& live_;
    std::lock_guard<std::mutex> hold_;
  };

  Table* Grow(const Table& from) {
    auto bigger = std::make_unique<Table>(from.Bits() + 1);
    from.CopyInto(*bigger);
    return Publish(std::move(bigger));
  }

  // Earlier tables are kept: a reader may still be probing one. Each doubles the last, so all of
  // them together take less than the newest.
  Table* Publish(std::unique_ptr<Table> table) {
    Table* published = table.get();
    tables_.push_back(std::move(table));
    table_.store(published, std::memory_order_release);
    return published;
  }

  std::mutex writers_;
  std::atomic<std::uint64_t> sequence_{0};
  std::atomic<Table*> table_{nullptr};
  std::vector<std::unique_ptr<Table>> tables_;
  std::size_t count_ = 0;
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
