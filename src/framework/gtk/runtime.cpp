// The asynchronous runtime: four task workers fed from one queue, a blocking
// pool of threads made on demand, and the hand-over to the GLib main loop.
#include "framework/runtime.hpp"

#include <glib.h>
#include <pthread.h>

#include <thread>

#include "framework/worker_pool.hpp"

namespace fw::runtime {
namespace {

// Never released: the workers live as long as the process.
WorkerPool& workers() {
  static WorkerPool* pool = new WorkerPool(4, WorkerPool::Order::Arrival);
  return *pool;
}

GThread* ui_thread() {
  static GThread* thread = g_thread_self();
  return thread;
}

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void spawn(std::function<void()> task) { workers().post(std::move(task)); }

void spawn_blocking(std::function<void()> job) { std::thread(std::move(job)).detach(); }

void run_on_ui(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), destroy_fn);
}

bool on_ui_thread() { return g_thread_self() == ui_thread(); }

void mark_ui_thread() { (void)ui_thread(); }

std::expected<void, std::string> run_on_new_thread(std::size_t stack_bytes, std::function<void()> body) {
  const std::string failure =
      "unable to create thread with " + std::to_string(stack_bytes / (1024 * 1024)) + "MiB stack";
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::unexpected(failure);
  pthread_t thread;
  const bool ok = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
                  pthread_create(
                      &thread, &attr,
                      [](void* arg) -> void* {
                        (*static_cast<std::function<void()>*>(arg))();
                        return nullptr;
                      },
                      &body) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) return std::unexpected(failure);
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace fw::runtime
