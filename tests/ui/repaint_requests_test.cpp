#include "ui/repaint_requests.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace quenlari {
namespace {

using namespace std::chrono_literals;

TEST(RepaintRequests, EarliestDeadlineWinsAndIsTakenOnce) {
  RepaintRequests requests([] {});
  EXPECT_FALSE(requests.deadline());
  const auto before = RepaintRequests::Clock::now();
  requests.request_repaint_after(15000ms);
  requests.request_repaint_after(150ms);
  requests.request_repaint_after(400ms);
  ASSERT_TRUE(requests.deadline());
  EXPECT_GE(*requests.deadline(), before + 150ms);
  EXPECT_LT(*requests.deadline(), before + 400ms);

  EXPECT_FALSE(requests.take_deadline(before));
  EXPECT_TRUE(requests.take_deadline(before + 1s));
  EXPECT_FALSE(requests.take_deadline(before + 1s));
  EXPECT_FALSE(requests.deadline());
}

TEST(RepaintRequests, OtherThreadsWakeTheWindowUntilItCloses) {
  std::atomic<int> wakes{0};
  RepaintRequests requests([&] { ++wakes; });
  requests.request_repaint_after(100ms);
  EXPECT_EQ(wakes, 0) << "the UI thread reads its own deadline before it waits";

  std::thread worker([&] {
    requests.request_repaint_after(50ms);
    requests.request_repaint();
  });
  worker.join();
  EXPECT_EQ(wakes, 2);
  EXPECT_TRUE(requests.take_repaint());
  EXPECT_FALSE(requests.take_repaint());

  requests.close();
  std::thread late([&] { requests.request_repaint(); });
  late.join();
  EXPECT_EQ(wakes, 2);
  EXPECT_TRUE(requests.take_repaint()) << "still recorded";
}

}  // namespace
}  // namespace quenlari
