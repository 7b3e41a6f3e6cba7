/*
 * Posting queues a job, starts one detached thread per post until threads_ threads exist, and
 * otherwise wakes one waiting thread. Each thread loops forever, taking the newest or the oldest
 * job by order_ and running it outside the lock.
 */
#include "framework/worker_pool.hpp"

#include <thread>

namespace fw {

void WorkerPool::post(std::function<void()> job) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (started_ < threads_) {
      ++started_;
      start = true;
    }
  }
  if (start)
    std::thread([this] { loop(); }).detach();
  else
    wake_.notify_one();
}

void WorkerPool::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !jobs_.empty(); });
      if (order_ == Order::NewestFirst) {
        job = std::move(jobs_.back());
        jobs_.pop_back();
      } else {
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
    }
    job();
  }
}

}  // namespace fw
