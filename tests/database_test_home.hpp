// Test support for the store and the dispatcher: one temporary home per test
// process (XDG_DATA_HOME, XDG_CONFIG_HOME and HOME point into it before any
// folder is resolved), and a handle whose application-data folder is new.
#pragma once

#include <filesystem>
#include <string>

#include "framework/shell_handle.hpp"

namespace vardelle::testing {

const std::filesystem::path& test_home();

struct FreshApp {
  fw::ShellHandle handle;
  std::filesystem::path data_dir;  // not created yet
  std::filesystem::path database() const { return data_dir / "data.sqlite"; }
};

// The folder resolver caches the data folder per process, so each test gets a
// folder of its own through an identifier of its own.
FreshApp fresh_app();

void write_file(const std::filesystem::path& file, const std::string& bytes);

}  // namespace vardelle::testing
