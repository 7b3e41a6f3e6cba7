/*
 * Makes one temporary home per process on first use, points XDG_DATA_HOME, XDG_CONFIG_HOME,
 * XDG_CACHE_HOME and HOME into it, and removes it when the process exits. fresh_app then gives
 * each call a handle with an identifier of its own, so its data folder is new under that home.
 */
#include "database_test_home.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "framework/path_resolver.hpp"
#include "framework/testing.hpp"

namespace vardelle::testing {
namespace {

std::filesystem::path make_home() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vardelle-tests-XXXXXX").string();
  // mkdtemp fills in the six X's in place, so the pattern has to be a writable buffer. If it
  // fails, the process aborts before any test can run against the real folders.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  const std::filesystem::path home = pattern;
  std::filesystem::create_directories(home / "data");
  std::filesystem::create_directories(home / "config");
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  // The cache folder is never created; only the variable points at it.
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  // The lambda captures nothing, so it reaches the folder through test_home(). The error_code
  // overload keeps removal failures from throwing during exit.
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(test_home(), ec);
  });
  return home;
}

// Set up at load time, before any test can make the folder resolver cache
// the real user's folders.
const std::filesystem::path& home_at_load = test_home();

}  // namespace

const std::filesystem::path& test_home() {
  static const std::filesystem::path home = make_home();
  return home;
}

FreshApp fresh_app() {
  (void)home_at_load;
  static std::atomic<int> counter{0};
  // The process id and an atomic counter keep names distinct across processes and across
  // concurrent calls. For example, the second call in process 4242 gives "vardelle-test-4242-1".
  const std::string identifier =
      "vardelle-test-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
  FreshApp app{fw::testing::make_handle(identifier), {}};
  app.data_dir = app.handle.path().app_data_dir().value();
  return app;
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  // trunc replaces any earlier content, and binary writes the bytes unchanged.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace vardelle::testing
