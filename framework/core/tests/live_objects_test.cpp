// The set of live objects behind every handle check: what it answers while it grows and shrinks,
// and while other threads make and destroy objects during lookups.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <oxadaq/OxaObject.h>

#include "OxaLiveObjects.h"

namespace {

using namespace OxaDaq;

// Objects made and destroyed in place, so that a destroyed one's address is not reused meanwhile.
using Slots = std::vector<std::optional<COxaObject>>;

testing::AssertionResult KnownExactly(const Slots& slots) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const bool found = FindLiveObject(&slots[i]) != nullptr;
    if (found != slots[i].has_value())
      return testing::AssertionFailure() << "slot " << i << (found ? " found, destroyed" : " not found, alive");
  }
  return testing::AssertionSuccess();
}

// Enough objects to grow the set several times, then destroyed in a shuffled order: each removal
// moves entries after it, and a wrong move loses a live object or keeps a dead one.
TEST(LiveObjects, EveryLiveObjectIsFoundAndNoDestroyedOne) {
  Slots slots(3000);
  std::mt19937 random(7);
  std::vector<std::size_t> order(slots.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (int round = 0; round < 3; ++round) {
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t i : order) slots[i].emplace();
    ASSERT_TRUE(KnownExactly(slots)) << "round " << round;
    std::shuffle(order.begin(), order.end(), random);
    // Half destroyed in steps, the other half made again in between.
    for (std::size_t n = 0; n < order.size(); ++n) {
      slots[order[n]].reset();
      if (n % 2 == 1) slots[order[n - 1]].emplace();
      if (n % 97 == 0) {
        ASSERT_TRUE(KnownExactly(slots)) << "round " << round << ", step " << n;
      }
    }
    ASSERT_TRUE(KnownExactly(slots)) << "round " << round;
    for (auto& slot : slots) slot.reset();
    ASSERT_TRUE(KnownExactly(slots)) << "round " << round;
  }
  EXPECT_EQ(FindLiveObject(nullptr), nullptr);
}

// Lookups never take a lock, so a reader may meet the set while a writer moves entries or grows
// it (more objects at once than the test before made): the reader must still find every object
// that lives through its lookup, and no other.
TEST(LiveObjects, LookupsDuringChangesByOtherThreadsAnswerRight) {
  Slots held(256);
  for (auto& slot : held) slot.emplace();
  const Slots never(16);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  auto read = [&] {
    while (!done.load(std::memory_order_relaxed)) {
      for (const auto& slot : held)
        if (FindLiveObject(&slot) == nullptr) wrong.fetch_add(1);
      for (const auto& slot : never)
        if (FindLiveObject(&slot) != nullptr) wrong.fetch_add(1);
    }
  };
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) readers.emplace_back(read);
  {
    Slots churn(5000);
    for (int round = 0; round < 10; ++round) {
      for (auto& slot : churn) slot.emplace();
      for (std::size_t i = 0; i < churn.size(); i += 2) churn[i].reset();
      for (std::size_t i = 1; i < churn.size(); i += 2) churn[i].reset();
    }
  }
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
