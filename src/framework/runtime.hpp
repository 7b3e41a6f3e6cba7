// The asynchronous runtime: a few worker threads for tasks, and a blocking
// pool (threads created on demand) for work that may wait a long time.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <future>
#include <string>
#include <memory>
#include <type_traits>

namespace fw::runtime {

// Runs the task on a runtime worker thread.
void spawn(std::function<void()> task);

// Runs the job on the blocking pool; the future holds its result.
void spawn_blocking_raw(std::function<void()> job);

template <class F>
auto spawn_blocking(F job) -> std::future<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  spawn_blocking_raw([promise, job = std::move(job)]() mutable {
    if constexpr (std::is_void_v<R>) {
      job();
      promise->set_value();
    } else {
      promise->set_value(job());
    }
  });
  return future;
}

// Runs the function on the UI thread (the thread of the event loop), always
// later from the loop, never inside this call.
void run_on_ui(std::function<void()> fn);

// True on the UI thread (the thread that built the application).
bool on_ui_thread();

// Runs the body on a new thread with the given stack size and waits for it.
// Fails with "unable to create thread with <n>MiB stack" when the thread
// cannot be created.
std::expected<void, std::string> run_on_new_thread(std::size_t stack_bytes, std::function<void()> body);

}  // namespace fw::runtime
