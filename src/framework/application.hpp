// The running application, shared by every ShellHandle: registered state,
// plugins, hooks, the description and the page's image resources. Internal to
// the framework.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "framework/builder.hpp"
#include "framework/clipboard.hpp"
#include "framework/dialog.hpp"
#include "framework/path_resolver.hpp"
#include "framework/state_registry.hpp"

namespace fw {

struct Host;

// Images handed over by the page ("plugin:image|new"), addressed by a resource id.
class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<const RgbaImage> image);
  std::shared_ptr<const RgbaImage> image(std::uint32_t rid) const;
  bool close(std::uint32_t rid);

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, std::shared_ptr<const RgbaImage>> images_;
};

struct Application {
  StateRegistry state;
  PathResolver paths{""};
  std::vector<PluginKind> plugins;
  SetupHook setup;
  CommandHandler handler;
  std::vector<std::pair<std::string, PageResourceHandler>> page_resources;  // prefix, handler
  AppDescription description;
  std::unique_ptr<DialogPlugin> dialog;
  std::unique_ptr<ClipboardPlugin> clipboard;
  ResourceTable resources;
  bool automation = false;
  std::optional<std::string> unclaimed_reason;  // why the data folder runs without a claim
  Host* host = nullptr;                         // the platform's side, made by Builder::build, never released

  bool has_plugin(PluginKind kind) const;
};

}  // namespace fw
