/*
 * Carries the URL announcement from the child's output to the callers waiting in ensure_backend.
 * Reader threads call set_backend_url under the state lock, which clears `starting` and signals
 * `url_changed`. wait_for_backend_url rechecks both fields after each wake.
 */
#include "backend/backend_output.hpp"

#include "framework/line_reader.hpp"
#include "lib/log.hpp"
#include "lib/utf8_text.hpp"

namespace vardelle {

std::expected<std::string, BackendError> wait_for_backend_url(
    BackendState& state, std::chrono::steady_clock::time_point call_start) {
  BackendLock lock(state);
  if (lock.broken()) return std::unexpected(BackendError::state_unavailable());
  // The limit counts from the caller's start, so time already spent waiting for the lock is part
  // of the 8 seconds.
  const auto deadline = call_start + kBackendStartLimit;
  for (;;) {
    if (state.base_url) return *state.base_url;
    if (!state.starting) return std::string(kDefaultBackendUrl);
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(BackendError::start_timeout());
    state.url_changed.wait_until(lock.guard(), deadline);
    // Another holder may have broken the lock while this caller slept.
    if (lock.broken()) return std::unexpected(BackendError::state_unavailable());
  }
}

std::expected<void, BackendError> set_backend_url(BackendState& state, std::string url) {
  BackendLock lock(state);
  if (lock.broken()) return std::unexpected(BackendError::state_unavailable());
  state.base_url = std::move(url);
  state.starting = false;
  state.url_changed.notify_all();
  return {};
}

void pump_backend_output(fw::ShellHandle handle, std::weak_ptr<BackendState> state, fw::ChildPipe pipe,
                         std::string stream_name) {
  const std::string prefix = "backend_" + stream_name + " ";
  {
    // The reader lives in this inner scope so that it is gone before the pipe is closed.
    fw::LineReader reader(pipe, kReaderBufferSize);
    std::string line;
    while (reader.next(line) && is_valid_utf8(line)) {
      if (line.starts_with(kBackendUrlMarker)) {
        // The state is held only weakly: once it is destroyed, the URL is dropped but the line is
        // still logged.
        if (auto strong = state.lock()) {
          std::string url(trim_white_space(std::string_view(line).substr(kBackendUrlMarker.size())));
          (void)set_backend_url(*strong, std::move(url));
        }
      }
      write_log(handle, prefix + line);
    }
  }
  pipe.close();
}

}  // namespace vardelle
