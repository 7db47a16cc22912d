// The engine's message thread: order, posting from many threads and from a message, closing.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "toolbox/message_pump.h"

namespace {

TEST(MessagePump, RunsMessagesFromManyThreadsOnItsOwnThreadInOrderPerPoster) {
  toolbox::MessagePump pump;
  std::vector<std::vector<int>> seen(4);  // touched only on the pump thread
  std::atomic<int> offThread{0};
  std::vector<std::thread> posters;
  for (int p = 0; p < 4; ++p)
    posters.emplace_back([&, p] {
      for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(pump.Post([&, p, i] {
          if (!pump.OnPumpThread()) ++offThread;
          seen[static_cast<std::size_t>(p)].push_back(i);
        }));
    });
  for (auto& t : posters) t.join();
  pump.Flush();
  EXPECT_EQ(offThread.load(), 0);
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(s[static_cast<std::size_t>(i)], i);
  }
}

TEST(MessagePump, MessagesMayPostAndQueuedOnesRunBeforeClosing) {
  std::atomic<int> ran{0};
  {
    toolbox::MessagePump pump;
    ASSERT_TRUE(pump.Post([&] {
      ++ran;
      pump.Post([&] { ++ran; });
    }));
    for (int i = 0; i < 10; ++i) pump.Post([&] { ++ran; });
    EXPECT_FALSE(pump.Post(nullptr));
  }
  EXPECT_GE(ran.load(), 11);  // the one posted during closing may be refused
}

}  // namespace
