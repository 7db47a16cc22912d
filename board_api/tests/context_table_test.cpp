/*
 * Checks that removing a handle from the context table, started on a second thread while the main
 * thread is inside a call, blocks until that call leaves, turns new calls away meanwhile, and then
 * hands over the context.
 */
#include "context_table.h"

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "wait_until.h"

namespace {

using cv::lib::ContextTable;

TEST(ContextTable, RemoveWaitsForTheCallsInProgressAndRefusesNewOnes) {
  ContextTable& table = ContextTable::instance();
  const int handle = table.add(std::make_unique<CvIoContext>());
  CvIoContext* const context = table.enter(handle);
  ASSERT_NE(context, nullptr);

  std::atomic<bool> removed{false};
  std::unique_ptr<CvIoContext> taken;
  std::thread closer([&] {
    taken = table.remove(handle);
    removed = true;
  });
  // Once the remove has begun no call gets in; the one in progress still holds the context.
  EXPECT_TRUE(test_support::WaitUntil([&] {
    CvIoContext* const again = table.enter(handle);
    if (again == nullptr) return true;
    EXPECT_EQ(again, context);
    // An enter that succeeded before the remove began needs its own leave, or the remove would
    // keep waiting.
    table.leave(handle);
    return false;
  }));
  EXPECT_FALSE(removed);
  // Ends the last call, so the closer can finish and be joined.
  table.leave(handle);
  closer.join();
  EXPECT_EQ(taken.get(), context);
  EXPECT_EQ(table.remove(handle), nullptr);
  EXPECT_EQ(table.enter(handle), nullptr);
}

}  // namespace
