/*
 * Appends timestamped lines to the application log. `write_log` picks the file beside the
 * executable as the primary location, and `write_log_at` falls back to the application-data folder
 * when that attempt fails. Each attempt goes through `append_log_line`, which creates the folders,
 * opens the file for appending, writes the line and closes the file. `format_log_time` builds the
 * UTC stamp that starts each line.
 */
#include "lib/log.hpp"

#include <cstdio>

#include "framework/files.hpp"
#include "framework/path_resolver.hpp"

namespace vardelle {
namespace {

// Wraps a raw OS code from the file layer in the system category, so that the result is a
// `std::error_code`.
std::error_code system_error(int code) { return {code, std::system_category()}; }

}  // namespace

std::string format_log_time(std::chrono::sys_seconds seconds, std::uint32_t nanoseconds) {
  using namespace std::chrono;
  // Flooring to whole days splits the time into a date and a non-negative time of day, even for
  // times before the epoch.
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  const int year = static_cast<int>(date.year());
  // Years outside 0-9999 do not fit the four-digit field, and a nanosecond count of a full second
  // or more is not a fraction.
  if (year < 0 || year > 9999 || nanoseconds >= 1'000'000'000u) return "unknown-time";
  const hh_mm_ss clock{seconds - day};
  char text[40];
  int length = std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", year, static_cast<unsigned>(date.month()),
      static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
      static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
  // The fraction is printed as nine digits and its trailing zeros are cut: 500000000 becomes ".5"
  // and 120 becomes ".00000012". A non-zero fraction always keeps a digit, so the loop stops
  // before the dot.
  if (nanoseconds != 0) {
    length += std::snprintf(text + length, sizeof text - length, ".%09u", static_cast<unsigned>(nanoseconds));
    while (text[length - 1] == '0') --length;
  }
  // The 40-byte buffer holds the longest result: 19 characters for the seconds, 10 for the
  // fraction and 1 for the 'Z'.
  text[length++] = 'Z';
  return std::string(text, static_cast<std::size_t>(length));
}

std::string format_log_time(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Flooring, rather than truncating, keeps the fraction in 0..999999999 for times before the
  // epoch.
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto fraction = duration_cast<nanoseconds>(time - seconds);
  return format_log_time(sys_seconds{seconds.time_since_epoch()},
                         static_cast<std::uint32_t>(fraction.count()));
}

std::expected<void, std::error_code> append_log_line(const std::filesystem::path& path,
                                                     std::string_view message) {
  // A bare file name has no parent path, so no folders are created for it.
  if (path.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return std::unexpected(error);
  }
  auto file = fw::WriteFile::open_append(path);
  if (!file) return std::unexpected(system_error(file.error()));

  std::string line;
  line.reserve(message.size() + 40);
  line += '[';
  line += format_log_time(std::chrono::system_clock::now());
  line += "] ";
  line += message;
  line += '\n';

  // One write per line keeps lines of different threads whole.
  if (auto written = file->write_all({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
      !written)
    return std::unexpected(system_error(written.error()));
  // A failed close is reported like a failed write.
  if (auto closed = file->close(); !closed) return std::unexpected(system_error(closed.error()));
  return {};
}

std::optional<std::filesystem::path> fallback_log_path(const fw::ShellHandle& handle) {
  // With an empty handle, or with no application-data folder, there is no fallback.
  if (!handle) return std::nullopt;
  auto folder = handle.path().app_data_dir();
  if (!folder) return std::nullopt;
  return *folder / kLogFileName;
}

void write_log_at(const std::optional<std::filesystem::path>& primary, const fw::ShellHandle& handle,
                  std::string_view message) {
  // The fallback is tried when there is no primary path or the append there fails. The fallback's
  // own result is discarded.
  if (primary && append_log_line(*primary, message)) return;
  if (auto fallback = fallback_log_path(handle)) (void)append_log_line(*fallback, message);
}

void write_log(const fw::ShellHandle& handle, std::string_view message) {
  std::optional<std::filesystem::path> primary;
  // An executable path that cannot be found, or that has no parent, leaves only the fallback.
  if (auto executable = fw::PathResolver::executable_path(); executable && executable->has_parent_path()) {
    primary = executable->parent_path() / kLogFileName;
  }
  write_log_at(primary, handle, message);
}

}  // namespace vardelle
