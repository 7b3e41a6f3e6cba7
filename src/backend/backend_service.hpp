// The backend supervisor's entry points used by the shell and the dispatcher.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include "backend/backend_error.hpp"
#include "framework/shell_handle.hpp"

namespace vardelle {

// The reply of ensure_backend_service: where the child listens and the token
// its requests must carry.
struct BackendServiceInfo {
  std::string base_url;
  std::string token;
};
std::string serialize_backend_service_info(const BackendServiceInfo& info);

// Body of the warm-up thread: sleeps 5 seconds, ensures the backend, logs a failure.
void warm_up_backend(fw::ShellHandle handle);
// The command's reply; the error is the display text to reply with.
using BackendServiceReply = std::expected<BackendServiceInfo, std::string>;
// The asynchronous command: starts the job on the blocking pool and returns at
// once, so the runtime worker that runs the command is not held while the
// backend starts. `done` receives the reply on the pool's thread, or here when
// the job cannot be started.
void ensure_backend_service(const fw::ShellHandle& handle, std::function<void(BackendServiceReply)> done);
// The same, waiting for the reply.
BackendServiceReply ensure_backend_service(const fw::ShellHandle& handle);
// Stops a held child (both exit events call it).
void stop_backend(const fw::ShellHandle& handle);

// The blocking job of ensure_backend_service.
std::expected<std::string, BackendError> ensure_backend_job(fw::ShellHandle handle);
// warm_up_backend with the delay given.
void warm_up_backend_after(fw::ShellHandle handle, std::chrono::milliseconds delay);

}  // namespace vardelle
