#include "context_table.h"

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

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
  while (CvIoContext* again = table.enter(handle)) {
    EXPECT_EQ(again, context);
    table.leave(handle);
    std::this_thread::yield();
  }
  EXPECT_FALSE(removed);
  table.leave(handle);
  closer.join();
  EXPECT_EQ(taken.get(), context);
  EXPECT_EQ(table.remove(handle), nullptr);
  EXPECT_EQ(table.enter(handle), nullptr);
}

}  // namespace
