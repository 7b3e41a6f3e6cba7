// The application log `vardelle.log`: one timestamped line per call, appended
// beside the executable, else in the application-data folder. Writing never
// fails towards the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "framework/shell_handle.hpp"

namespace vardelle {

inline constexpr std::string_view kLogFileName = "vardelle.log";

// Appends "[<UTC time>] <message>\n" to the file; swallows every failure.
void write_log(const fw::ShellHandle& handle, std::string_view message);

// Creates the parent folders, opens the file for appending, writes one line
// and closes it. The error is the first system error met.
std::expected<void, std::error_code> append_log_line(const std::filesystem::path& path,
                                                     std::string_view message);

// The application-data folder joined with `vardelle.log`, or nothing.
std::optional<std::filesystem::path> fallback_log_path(const fw::ShellHandle& handle);

// RFC 3339 UTC time: seconds, then "." and the fraction without trailing
// zeros when it is not zero, then "Z"; "unknown-time" outside years 0-9999.
std::string format_log_time(std::chrono::sys_seconds seconds, std::uint32_t nanoseconds);
std::string format_log_time(std::chrono::system_clock::time_point time);

// write_log with the primary location given: the line goes to `primary` when
// that works, else to the fallback path.
void write_log_at(const std::optional<std::filesystem::path>& primary, const fw::ShellHandle& handle,
                  std::string_view message);

}  // namespace vardelle
