/*
 * Implements ShellHandle's accessors by reaching into the shared Application, along with two
 * helpers on the Application side. One is a linear search of the plugin list. The other is
 * ResourceTable, which maps numeric ids to shared images under a mutex. An empty handle gets null
 * state rather than an error.
 */
#include "framework/shell_handle.hpp"

#include <algorithm>

#include "framework/application.hpp"

namespace fw {

const PathResolver& ShellHandle::path() const { return app_->paths; }
DialogPlugin& ShellHandle::dialog() const { return *app_->dialog; }
ClipboardPlugin& ShellHandle::clipboard() const { return *app_->clipboard; }

std::shared_ptr<void> ShellHandle::state_by_type(std::type_index type) const {
  return app_ ? app_->state.get(type) : nullptr;
}

bool Application::has_plugin(PluginKind kind) const {
  return std::find(plugins.begin(), plugins.end(), kind) != plugins.end();
}

std::uint32_t ResourceTable::add(std::shared_ptr<const RgbaImage> image) {
  std::lock_guard lock(mutex_);
  const std::uint32_t rid = next_++;
  // Ids come from a counter, so closing an id does not make the next add hand it out again.
  images_.emplace(rid, std::move(image));
  return rid;
}

std::shared_ptr<const RgbaImage> ResourceTable::image(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = images_.find(rid);
  return it == images_.end() ? nullptr : it->second;
}

bool ResourceTable::close(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  return images_.erase(rid) > 0;
}

}  // namespace fw
