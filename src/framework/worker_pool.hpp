// A few worker threads fed from one queue, taken in one of two orders:
// - arrival: the oldest job first (the runtime's task workers);
// - newest first: the most recently posted job first (the page's resources:
//   pictures the page asked for last belong to what is on screen now; those
//   asked for while the user scrolled past wait behind them).
// The threads start with the first jobs and live as long as the process, so a
// pool must never be destroyed (make it once and keep it).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace fw {

class WorkerPool {
 public:
  enum class Order { Arrival, NewestFirst };

  WorkerPool(std::size_t threads, Order order) : threads_(threads == 0 ? 1 : threads), order_(order) {}
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> job);

 private:
  void loop();

  std::size_t threads_;
  Order order_;
  std::size_t started_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;  // the back is the newest
};

}  // namespace fw
