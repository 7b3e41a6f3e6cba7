/*
 * Exposes the supervisor to the shell: a delayed warm-up, the ensure command in callback and
 * blocking forms, and the stop on exit. The command runs ensure_backend on the blocking pool. It
 * turns the result, or any failure, into one reply: either the URL with the state's token, or a
 * display text.
 */
#include "backend/backend_service.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "backend/backend_error.hpp"
#include "backend/backend_state.hpp"
#include "backend/ensure_backend.hpp"
#include "framework/child_process.hpp"
#include "framework/runtime.hpp"
#include "lib/log.hpp"

namespace vardelle {

std::string serialize_backend_service_info(const BackendServiceInfo& info) {
  return nlohmann::ordered_json{{"baseUrl", info.base_url}, {"token", info.token}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void warm_up_backend_after(fw::ShellHandle handle, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  if (auto result = ensure_backend(handle); !result) {
    write_log(handle, "backend_start_failed " + display_backend_error(result.error()));
  }
}

void warm_up_backend(fw::ShellHandle handle) {
  warm_up_backend_after(std::move(handle), std::chrono::seconds(5));
}

std::expected<std::string, BackendError> ensure_backend_job(fw::ShellHandle handle) {
  auto result = ensure_backend(handle);
  handle = fw::ShellHandle();
  return result;
}

void ensure_backend_service(const fw::ShellHandle& handle, std::function<void(BackendServiceReply)> done) {
  const auto unavailable = [] {
    return std::unexpected(display_backend_error(BackendError::state_unavailable()));
  };
  // Shared so that both the job and the outer catch can reach the same callback.
  auto reply_to = std::make_shared<std::function<void(BackendServiceReply)>>(std::move(done));
  try {
    fw::runtime::spawn_blocking([handle, reply_to, unavailable] {
      // Starts as the unavailable reply, which stays when the job throws or the state cannot be
      // read.
      BackendServiceReply reply = unavailable();
      try {
        auto result = ensure_backend_job(handle);
        // A URL answered means the state is registered; without it the reply stays "unavailable".
        if (!result)
          reply = std::unexpected(display_backend_error(result.error()));
        else if (const auto state = handle.state<BackendState>())
          reply = BackendServiceInfo{std::move(*result), state->token};
      } catch (...) {
        // The job broke off: an escaped error must not end the process.
      }
      (*reply_to)(std::move(reply));
    });
  } catch (...) {
    // The job never ran.
    (*reply_to)(unavailable());
  }
}

BackendServiceReply ensure_backend_service(const fw::ShellHandle& handle) {
  // Held by a shared pointer because std::function needs a copyable callable; the caller blocks in
  // get() until the pool thread sets the value.
  auto reply = std::make_shared<std::promise<BackendServiceReply>>();
  auto answer = reply->get_future();
  ensure_backend_service(handle,
                         [reply](BackendServiceReply result) { reply->set_value(std::move(result)); });
  return answer.get();
}

void stop_backend(const fw::ShellHandle& handle) {
  const auto state = handle ? handle.state<BackendState>() : nullptr;
  if (!state) return;
  BackendLock lock(*state);
  if (lock.broken()) return;
  // Moving the child out empties the record before the kill. The lock stays held through the wait,
  // so an ensure call queued on the lock finds no child.
  if (auto child = std::move(state->child)) {
    child->terminate();
    child->close_input();
    child->wait();
  }
  state->base_url.reset();
  state->starting = false;
}

}  // namespace vardelle
