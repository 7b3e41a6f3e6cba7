// BackendError: what the backend supervisor reports. The display texts are
// what the log and the page receive.
#pragma once

#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "lib/os_error.hpp"

namespace vardelle {

enum class BackendErrorKind { StartFailed, ResourcesMissing, StartTimeout, StateUnavailable };

struct BackendError {
  BackendErrorKind kind;
  // StartFailed only: the operating-system error's text.
  std::string os_error;

  static BackendError start_failed(int os_code);
  static BackendError start_failed(std::string os_error_text);
  static BackendError resources_missing() { return {BackendErrorKind::ResourcesMissing, {}}; }
  static BackendError start_timeout() { return {BackendErrorKind::StartTimeout, {}}; }
  static BackendError state_unavailable() { return {BackendErrorKind::StateUnavailable, {}}; }
};

// The error reply of ensure_backend_service (the bridge sends it as a JSON string).
std::string display_backend_error(const BackendError& error);

}  // namespace vardelle
