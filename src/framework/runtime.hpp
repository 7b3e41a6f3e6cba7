// The asynchronous runtime: a few worker threads for tasks, and a blocking
// pool (threads created on demand) for work that may wait a long time.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace fw::runtime {

// Runs the task on a runtime worker thread.
void spawn(std::function<void()> task);

// Runs the job on the blocking pool (a thread of its own), for work that may
// wait a long time; the job hands its outcome back itself.
void spawn_blocking(std::function<void()> job);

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
