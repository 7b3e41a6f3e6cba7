// A few worker threads that run the most recently posted job first. Pictures
// the page asked for last belong to what is on screen now; those asked for
// while the user scrolled past wait behind them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace fw {

class LifoPool {
 public:
  // The threads start with the first job and live as long as the process, so
  // a pool must never be destroyed (make it once and keep it).
  explicit LifoPool(std::size_t threads) : threads_(threads == 0 ? 1 : threads) {}
  LifoPool(const LifoPool&) = delete;
  LifoPool& operator=(const LifoPool&) = delete;

  void post(std::function<void()> job);

 private:
  void loop();

  std::size_t threads_;
  std::size_t started_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::function<void()>> jobs_;  // the back is the newest
};

}  // namespace fw
