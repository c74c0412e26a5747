// The one-shot channel between a worker and the window, and the worker thread that feeds it.
#include "main/one_shot_channel.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "main/operation.hpp"

namespace quenlari {
namespace {

using namespace std::chrono_literals;

template <class T>
Received<T> wait_for_message(OneShotReceiver<T>& receiver) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  auto received = receiver.try_receive();
  while (std::holds_alternative<NothingYet>(received) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
    received = receiver.try_receive();
  }
  return received;
}

TEST(OneShotChannel, TellsNothingYetFromTheMessageAndThenReadsClosed) {
  auto [sender, receiver] = make_one_shot<std::string>();
  EXPECT_TRUE(std::holds_alternative<NothingYet>(receiver.try_receive()));
  EXPECT_TRUE(std::holds_alternative<NothingYet>(receiver.try_receive()));
  sender.send("готово");
  auto received = receiver.try_receive();
  ASSERT_TRUE(std::holds_alternative<std::string>(received));
  EXPECT_EQ(std::get<std::string>(received), "готово");
  EXPECT_TRUE(std::holds_alternative<ClosedWithoutResult>(receiver.try_receive()));
}

TEST(OneShotChannel, SenderGoneWithoutSendingReadsClosed) {
  auto [sender, receiver] = make_one_shot<std::string>();
  {
    auto gone = std::move(sender);
  }
  EXPECT_TRUE(std::holds_alternative<ClosedWithoutResult>(receiver.try_receive()));

  // Replacing a live sender closes the channel it held.
  auto [first, first_receiver] = make_one_shot<int>();
  auto [second, second_receiver] = make_one_shot<int>();
  first = std::move(second);
  EXPECT_TRUE(std::holds_alternative<ClosedWithoutResult>(first_receiver.try_receive()));
  first.send(7);
  EXPECT_EQ(std::get<int>(second_receiver.try_receive()), 7);
}

TEST(OneShotChannel, MessageToAGoneReceiverIsDropped) {
  auto [sender, receiver] = make_one_shot<std::shared_ptr<int>>();
  {
    auto gone = std::move(receiver);
  }
  auto message = std::make_shared<int>(1);
  std::weak_ptr<int> watch = message;
  sender.send(std::move(message));
  EXPECT_TRUE(watch.expired());
}

TEST(OneShotChannel, CarriesTheMessageFromANamedWorkerThread) {
  auto [sender, receiver] = make_one_shot<std::string>();
  ASSERT_TRUE(start_worker_thread([sending = std::move(sender)]() mutable {
    std::this_thread::sleep_for(20ms);
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    sending.send(name);
  }));
  auto received = wait_for_message(receiver);
  ASSERT_TRUE(std::holds_alternative<std::string>(received));
  EXPECT_EQ(std::get<std::string>(received), "quenlari-worker");
}

TEST(OneShotChannel, WorkerThatEndsWithoutSendingReadsClosed) {
  auto [sender, receiver] = make_one_shot<std::string>();
  ASSERT_TRUE(start_worker_thread([sending = std::move(sender)]() mutable {
    std::this_thread::sleep_for(20ms);
    auto dropped = std::move(sending);
  }));
  EXPECT_TRUE(std::holds_alternative<ClosedWithoutResult>(wait_for_message(receiver)));
}

}  // namespace
}  // namespace quenlari
