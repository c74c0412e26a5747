#pragma once
// Threads that work on answers, apart from the few that move the connections' bytes: a connection
// costs a thread only while the service works on its request, never while it waits for a client.
// Threads are started as work comes, up to a cap; past it the work waits in order of arrival.
// Thread-safe.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quenlari::service {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}
  ~WorkerPool() { stop(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the job; false once stop() has begun (the job is not run).
  bool submit(std::function<void()> job);
  // Runs what is queued, then ends every thread.
  void stop();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  unsigned idle_ = 0;
  unsigned max_threads_;
  bool stopping_ = false;
};

}  // namespace quenlari::service
