// Helpers for the backend supervisor's tests: temporary folders, scoped
// environment and working directory, a fake `node` that runs stand-in shell
// scripts, and a reader for the lines appended to the application log.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend_state.hpp"
#include "framework/path_resolver.hpp"
#include "framework/testing.hpp"
#include "lib/log.hpp"

namespace vardelle::test_support {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, const std::string& text,
                       fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(path, perms);
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vrd-test-XXXXXX").string();
    path_ = fs::path(::mkdtemp(pattern.data()));
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string name() const { return path_.filename().string(); }

 private:
  fs::path path_;
};

// One temporary home per test process; GLib reads the variables once.
inline void use_temporary_home() {
  static TempDir home;  // removed at exit
  static const bool set = [] {
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    return true;
  }();
  (void)set;
}

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class ScopedCwd {
 public:
  explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() {
    std::error_code ignored;
    fs::current_path(old_, ignored);
  }

 private:
  fs::path old_;
};

inline fs::path executable_dir() { return fw::PathResolver::executable_path()->parent_path(); }

// The test executable's own resource folder, shared by every test process:
// held under a file lock, with its backend/ folder removed on entry and exit,
// so a stale stand-in never leaks into another test.
class ResourceFolder {
 public:
  ResourceFolder() {
    fd_ = ::open((executable_dir() / "resources.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    clear();
  }
  ~ResourceFolder() {
    clear();
    if (fd_ >= 0) ::close(fd_);
  }
  ResourceFolder(const ResourceFolder&) = delete;
  ResourceFolder& operator=(const ResourceFolder&) = delete;
  fs::path backend_dir() const { return executable_dir() / "resources" / "backend"; }

 private:
  void clear() {
    std::error_code ignored;
    fs::remove_all(backend_dir(), ignored);
  }
  int fd_ = -1;
};

constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;

// A stand-in for Node.js: notes its arguments, working directory, environment
// and process id beside itself, then runs the script (its second argument)
// with /bin/sh in its own place, so that killing it kills the script.
inline void write_fake_node(const fs::path& node) {
  write_file(node,
             "#!/bin/sh\n"
             "here=$(dirname \"$0\")\n"
             "printf '%s\\n' \"$#\" \"$@\" > \"$here/args\"\n"
             "pwd > \"$here/cwd\"\n"
             "env > \"$here/env\"\n"
             "echo $$ >> \"$here/starts\"\n"
             "exec /bin/sh \"$2\"\n",
             kExecutable);
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline fw::ShellHandle make_backend_handle(std::shared_ptr<BackendState> state = make_backend_state()) {
  use_temporary_home();
  auto handle = fw::testing::make_handle();
  fw::testing::manage(handle, std::move(state));
  return handle;
}

inline fs::path log_path() { return executable_dir() / kLogFileName; }

// The lines appended to a log file since construction, as messages after
// their "[<time>] " prefix. Throws when a line does not have that prefix.
class LogTail {
 public:
  explicit LogTail(fs::path path = log_path()) : path_(std::move(path)) {
    std::error_code error;
    offset_ = fs::file_size(path_, error);
    if (error) offset_ = 0;
  }

  std::vector<std::string> messages() const {
    static const std::regex line_form(R"(^\[(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?Z)\] (.*)$)");
    const std::string text = read_file(path_);
    std::vector<std::string> result;
    if (text.size() <= offset_) return result;
    for (const auto& line : lines_of(text.substr(offset_))) {
      std::smatch match;
      if (!std::regex_match(line, match, line_form)) throw std::runtime_error("malformed log line: " + line);
      result.push_back(match[3]);
    }
    return result;
  }

  bool contains(const std::string& message) const {
    for (const auto& line : messages()) {
      if (line == message) return true;
    }
    return false;
  }

  // Polls until the message has been appended, for at most the limit.
  bool wait_for(const std::string& message, std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!contains(message)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  fs::path path_;
  std::uintmax_t offset_ = 0;
};

inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The error of a result, or "" when it holds a value.
template <class T>
std::string error_text(const std::expected<T, std::string>& result) {
  return result ? std::string() : result.error();
}

// True while the process runs; a zombie counts as ended (a container's first
// process may never collect orphans).
inline bool process_alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

}  // namespace vardelle::test_support
