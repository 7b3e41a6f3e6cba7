#include "backend/backend_service.hpp"

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "backend/backend_child.hpp"
#include "backend/backend_error.hpp"
#include "backend/backend_state.hpp"
#include "backend/ensure_backend.hpp"
#include "framework/runtime.hpp"
#include "lib/log.hpp"

namespace vardelle {

std::string serialize_backend_service_info(const BackendServiceInfo& info) {
  return nlohmann::ordered_json{{"baseUrl", info.base_url}}.dump(-1, ' ', false,
                                                                  nlohmann::json::error_handler_t::replace);
}

void warm_up_backend_after(fw::ShellHandle app, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  if (auto result = ensure_backend(app); !result) {
    write_log(app, "backend_start_failed " + display_backend_error(result.error()));
  }
}

void warm_up_backend(fw::ShellHandle app) { warm_up_backend_after(std::move(app), std::chrono::seconds(5)); }

std::expected<std::string, BackendError> ensure_backend_job(fw::ShellHandle app) {
  auto result = ensure_backend(app);
  app = fw::ShellHandle();
  return result;
}

std::expected<BackendServiceInfo, std::string> ensure_backend_service(const fw::ShellHandle& app) {
  try {
    auto job = fw::runtime::spawn_blocking([app] { return ensure_backend_job(app); });
    auto result = job.get();
    if (!result) return std::unexpected(display_backend_error(result.error()));
    return BackendServiceInfo{std::move(*result)};
  } catch (...) {
    // The job broke off or never ran.
    return std::unexpected(display_backend_error(BackendError::state_unavailable()));
  }
}

void stop_backend(const fw::ShellHandle& app) {
  const auto state = app ? app.state<BackendState>() : nullptr;
  if (!state) return;
  BackendLock lock(*state);
  if (lock.broken()) return;
  if (auto child = std::move(state->child)) {
    child->terminate();
    child->close_input();
    child->wait();
  }
  state->base_url.reset();
  state->starting = false;
}

}  // namespace vardelle
