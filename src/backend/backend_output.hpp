// The URL announcement: the reader threads that log the child's output and
// store an announced URL, and the wait for that announcement.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "backend/backend_error.hpp"
#include "backend/backend_state.hpp"
#include "framework/child_process.hpp"
#include "framework/shell_handle.hpp"

namespace vardelle {

inline constexpr std::string_view kBackendUrlMarker = "VRD_BACKEND_URL=";
inline constexpr std::string_view kDefaultBackendUrl = "http://127.0.0.1:8788";
inline constexpr std::chrono::seconds kBackendStartLimit{8};
inline constexpr std::size_t kReaderBufferSize = 8192;

// Answers the announced URL, the default URL when no start is under way, or
// StartTimeout once 8 seconds have passed since `call_start`.
std::expected<std::string, BackendError> wait_for_backend_url(
    BackendState& state, std::chrono::steady_clock::time_point call_start);

// Stores the URL, clears `starting` and wakes every waiter.
std::expected<void, BackendError> set_backend_url(BackendState& state, std::string url);

// Body of a reader thread: logs every line of the stream as
// "backend_<stream> <line>" and stores announced URLs; returns at end of
// stream, at a read error or at the first line that is not UTF-8.
void pump_backend_output(fw::ShellHandle handle, std::weak_ptr<BackendState> state, fw::ChildPipe pipe,
                         std::string stream_name);

}  // namespace vardelle
