// For tests: an application handle without a window or event loop. It has
// the managed-state registry and the path resolver; the dialog and clipboard
// plugins are absent.
#pragma once

#include <memory>
#include <string>

#include "framework/application.hpp"
#include "framework/shell_handle.hpp"

namespace fw::testing {

inline ShellHandle make_handle(std::string identifier = "com.quillory.vardelle") {
  auto app = std::make_shared<Application>();
  app->paths = PathResolver(std::move(identifier));
  return ShellHandle(std::move(app));
}

// Registers the value as the handle's managed state for T.
template <class T>
bool manage(const ShellHandle& handle, std::shared_ptr<T> value) {
  return handle.app()->state.manage(std::move(value));
}

}  // namespace fw::testing
