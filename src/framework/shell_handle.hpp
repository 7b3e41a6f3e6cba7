// The cheap-to-clone handle to the running application: managed state by type,
// the path resolver and the plugins. Commands, hooks and background threads
// reach everything of the framework through it.
#pragma once

#include <memory>
#include <typeindex>

namespace fw {

class PathResolver;
class DialogPlugin;
class ClipboardPlugin;
class StateRegistry;
struct Application;

class ShellHandle {
 public:
  ShellHandle() = default;
  explicit ShellHandle(std::shared_ptr<Application> app) : app_(std::move(app)) {}

  // The managed state registered for T, or null when none was registered.
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_by_type(std::type_index(typeid(T))));
  }

  const PathResolver& path() const;
  DialogPlugin& dialog() const;
  ClipboardPlugin& clipboard() const;

  explicit operator bool() const { return static_cast<bool>(app_); }
  const std::shared_ptr<Application>& app() const { return app_; }

 private:
  std::shared_ptr<void> state_by_type(std::type_index type) const;
  std::shared_ptr<Application> app_;
};

}  // namespace fw
