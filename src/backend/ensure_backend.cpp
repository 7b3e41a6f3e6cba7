/*
 * Finds Node.js and the server script, starts the child and waits for its announced URL.
 * ensure_backend takes the state lock and hands it to start_locked, which reuses a live child or
 * starts a new one. start_locked starts both reader threads while still holding the lock, then
 * releases it and waits in wait_for_backend_url. An exception while the lock is held marks the
 * record broken, and later calls then answer StateUnavailable.
 */
#include "backend/ensure_backend.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "backend/backend_output.hpp"
#include "backend/backend_state.hpp"
#include "backend/backend_token.hpp"
#include "framework/child_process.hpp"
#include "framework/files.hpp"
#include "framework/path_resolver.hpp"
#include "lib/log.hpp"
#include "lib/os_error.hpp"
#include "lib/utf8_text.hpp"

namespace vardelle {
namespace {

// The program's name and the separator of PATH's entries on this system.
#ifdef _WIN32
constexpr std::string_view kNodeName = "node.exe";
constexpr char kPathListSeparator = ';';
#else
constexpr std::string_view kNodeName = "node";
constexpr char kPathListSeparator = ':';
#endif
constexpr std::string_view kScriptName = "server.mjs";
// The native project's folder in the development tree, whose resources/ the
// build fills.
constexpr std::string_view kNativeProjectFolder = "build";

// Atomic so that the testing switch can be set from any thread.
std::atomic<bool> g_fail_reader_threads{false};

bool file_exists(const std::filesystem::path& path) { return fw::file_info(path).has_value(); }

// An environment variable's value as a path (UTF-16 on Windows, so no name
// passes through the ANSI code page there).
std::optional<std::filesystem::path> environment_path(const char* name) {
#ifdef _WIN32
  // Widens each byte on its own, so only an ASCII name is read correctly.
  const std::wstring wide(name, name + std::char_traits<char>::length(name));
  if (const wchar_t* value = ::_wgetenv(wide.c_str())) return std::filesystem::path(value);
#else
  if (const char* value = std::getenv(name)) return std::filesystem::path(value);
#endif
  return std::nullopt;
}

// PATH's entries, as the system splits them: at each separator, where on
// Windows a double-quoted part may hold the separator (the quotes go).
template <class Char>
std::vector<std::basic_string<Char>> split_path_list(const std::basic_string<Char>& list, char separator) {
  std::vector<std::basic_string<Char>> entries(1);
  bool quoted = false;
  for (const Char c : list) {
    // Quotes count only where the separator is ';', that is on Windows.
    if (kPathListSeparator == ';' && c == Char('"')) {
      quoted = !quoted;
    } else if (c == Char(separator) && !quoted) {
      entries.emplace_back();
    } else {
      entries.back() += c;
    }
  }
  return entries;
}

std::optional<std::filesystem::path> node_from_environment() {
  // The first variable that is set wins even when its file is missing; find_backend_files checks
  // existence later, so in that case no pair is found.
  if (auto value = environment_path("VRD_NODE_PATH")) return value;
  if (auto value = environment_path("NODE")) return value;
  const auto search = environment_path("PATH");
  if (!search) return std::nullopt;
  for (const auto& entry : split_path_list(search->native(), kPathListSeparator)) {
    const auto candidate = std::filesystem::path(entry) / kNodeName;
    if (file_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(fw::path_to_utf8(path)); }

BackendError start_error(const fw::ChildStartError& error) {
  // Prefers the operating system's code, whose text os_error_text supplies; otherwise the
  // framework's message is used.
  if (error.os_code != 0) return BackendError::start_failed(error.os_code);
  return BackendError::start_failed(error.message);
}

void start_reader(const fw::ShellHandle& handle, const std::shared_ptr<BackendState>& state,
                  fw::ChildPipe pipe, const char* stream_name) {
  // Mimics a failed thread creation. The throw happens while start_locked still holds the lock, so
  // the lock becomes broken.
  if (g_fail_reader_threads) throw std::system_error(EAGAIN, std::generic_category(), "reader thread");
  // Detached: the thread holds only a weak reference to the state and ends on its own at the end
  // of the stream.
  std::thread(pump_backend_output, handle, std::weak_ptr<BackendState>(state), std::move(pipe),
              std::string(stream_name))
      .detach();
}

std::expected<std::string, BackendError> start_locked(const fw::ShellHandle& handle,
                                                      const std::shared_ptr<BackendState>& state,
                                                      BackendLock& lock,
                                                      std::chrono::steady_clock::time_point call_start) {
  if (state->child) {
    // A child that has exited is logged and dropped, and a new one is started below; a running
    // child is reused.
    if (const auto exit_code = state->child->exit_code_if_ended()) {
      write_log(handle, "backend_exit_before_ensure status=ExitStatus(ExitStatus(" +
                            std::to_string(*exit_code) + "))");
      state->child.reset();
    } else if (state->base_url) {
      return *state->base_url;
    } else {
      // wait_for_backend_url takes its own lock, and the non-recursive mutex would deadlock if
      // this one were kept.
      lock.guard().unlock();
      return wait_for_backend_url(*state, call_start);
    }
  }
  // Cleared before a new start so that a failed start leaves neither a URL nor a start in
  // progress, and later waiters answer the default URL.
  state->base_url.reset();
  state->starting = false;

  auto files = find_backend_files(handle);
  if (!files) return std::unexpected(BackendError::resources_missing());
  const auto node = strip_verbatim_prefix(files->node);
  const auto script = strip_verbatim_prefix(files->script);

  auto data_dir = handle.path().app_data_dir();
  if (!data_dir) return std::unexpected(BackendError::resources_missing());
  std::error_code folder_error;
  std::filesystem::create_directories(*data_dir, folder_error);
  if (folder_error) return std::unexpected(BackendError::start_failed(os_error_text(folder_error)));

  fw::ChildLaunch launch;
  // The child changes into the script's folder before it executes the
  // program, so a relative program path is made absolute here.
  std::error_code no_current_directory;
  launch.program = node.is_absolute() ? node : std::filesystem::absolute(node, no_current_directory);
  // When the current folder cannot be read, the program path is kept as given.
  if (no_current_directory) launch.program = node;
  launch.arguments = {"--no-warnings=ExperimentalWarning", fw::path_to_utf8(script)};
  launch.working_directory = script.has_parent_path() ? script.parent_path() : std::filesystem::path(".");
  // PORT matches the port in kDefaultBackendUrl. The token goes to the child here and to the page
  // through ensure_backend_service.
  launch.environment = {{"HOST", "127.0.0.1"},
                        {"PORT", "8788"},
                        {"VRD_BACKEND_DB", fw::path_to_utf8(*data_dir / "backend.sqlite")},
                        {"VRD_PARENT_WATCH", "1"},
                        {std::string(kBackendTokenVariable), state->token}};
  auto child = fw::ChildProcess::start(launch);
  if (!child) return std::unexpected(start_error(child.error()));

  write_log(handle, "backend_start node=" + path_text(node) + " server=" + path_text(script));
  state->child = std::move(*child);
  // `starting` is set before the readers exist, and their set_backend_url calls wait for the
  // unlock below, so an early announcement cannot be overwritten by this flag.
  state->starting = true;

  start_reader(handle, state, state->child->take_output(), "stdout");
  start_reader(handle, state, state->child->take_error(), "stderr");

  lock.guard().unlock();
  return wait_for_backend_url(*state, call_start);
}

}  // namespace

void fail_reader_threads_for_testing(bool fail) { g_fail_reader_threads = fail; }

std::optional<BackendFiles> find_backend_files(const fw::ShellHandle& handle) {
  const auto pair_if_present = [](std::filesystem::path node,
                                  std::filesystem::path script) -> std::optional<BackendFiles> {
    if (file_exists(node) && file_exists(script)) return BackendFiles{std::move(node), std::move(script)};
    return std::nullopt;
  };
  if (auto resources = handle.path().resource_dir()) {
    const auto folder = *resources / "backend";
    if (auto found = pair_if_present(folder / kNodeName, folder / kScriptName)) return found;
  }
  std::error_code error;
  const auto current = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  const auto development = current / kNativeProjectFolder / "resources" / "backend";
  if (auto found = pair_if_present(development / kNodeName, development / kScriptName)) return found;
  if (auto node = node_from_environment()) {
    // This last fallback uses backend/dist/server.js under the current folder, not server.mjs.
    return pair_if_present(std::move(*node), current / "backend" / "dist" / "server.js");
  }
  return std::nullopt;
}

std::filesystem::path strip_verbatim_prefix(const std::filesystem::path& path) {
  constexpr std::string_view kUnc = R"(\\?\UNC\)";
  constexpr std::string_view kVerbatim = R"(\\?\)";
  const std::string text = lossy_utf8(fw::path_to_utf8(path));
  // The UNC form is tested first because it also starts with the plain verbatim prefix. For
  // example, \\?\UNC\srv\share\a gives \\srv\share\a, and \\?\C:\app gives C:\app.
  if (text.starts_with(kUnc)) return fw::path_from_utf8(R"(\\)" + text.substr(kUnc.size()));
  if (text.starts_with(kVerbatim)) return fw::path_from_utf8(text.substr(kVerbatim.size()));
  return path;
}

std::expected<std::string, BackendError> ensure_backend(const fw::ShellHandle& handle) {
  // Taken before the lock so that time spent waiting behind another caller counts toward the
  // 8-second limit.
  const auto call_start = std::chrono::steady_clock::now();
  const auto state = handle ? handle.state<BackendState>() : nullptr;
  if (!state) return std::unexpected(BackendError::state_unavailable());
  try {
    // Declared inside the try so that its destructor runs during unwinding and marks the lock
    // broken before the catch answers.
    BackendLock lock(*state);
    if (lock.broken()) return std::unexpected(BackendError::state_unavailable());
    return start_locked(handle, state, lock, call_start);
  } catch (...) {
    // A failure while the lock was held has marked it broken.
    return std::unexpected(BackendError::state_unavailable());
  }
}

}  // namespace vardelle
