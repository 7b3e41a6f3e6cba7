// The application builder and the running application.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/command_call.hpp"
#include "framework/context.hpp"
#include "framework/run_event.hpp"
#include "framework/shell_handle.hpp"

namespace fw {

enum class PluginKind { Clipboard, Dialog, FileSystem, Opener };

using SetupHook = std::function<std::expected<void, std::string>(ShellHandle& app)>;
using RunEventHook = std::function<void(const ShellHandle& app, const RunEvent& event)>;

// A resource the page loads by URL (an <img> source, say) that the
// application makes rather than the embedded assets.
struct PageResource {
  unsigned status = 200;
  std::string content_type = "application/octet-stream";
  std::vector<std::uint8_t> body;

  // A plain-text answer, such as a failure with its reason.
  static PageResource text(unsigned status, std::string_view message) {
    return PageResource{status, "text/plain; charset=utf-8",
                        std::vector<std::uint8_t>(message.begin(), message.end())};
  }
};
// Runs on a resource worker thread, never on the UI thread; `rest` is the
// decoded request path after the handler's prefix.
using PageResourceHandler = std::function<PageResource(const ShellHandle& app, const std::string& rest)>;

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  // Runs the event loop on the calling (main) thread; ends the process.
  [[noreturn]] void run(RunEventHook hook);
  ShellHandle handle() const { return ShellHandle(core_); }

 private:
  std::shared_ptr<AppCore> core_;
};

class Builder {
 public:
  Builder();
  ~Builder();

  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    manage_raw(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
    return *this;
  }
  Builder& plugin(PluginKind kind);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);
  // Serves GET requests for app://localhost<prefix>... with the handler.
  Builder& page_resources(std::string prefix, PageResourceHandler handler);

  // Creates the runtime and the event loop and initialises the plugins.
  // The data folder is claimed first (single_instance.hpp): when another
  // instance runs on it, that one is asked to present its window and this
  // process ends at once with exit code 0, before anything else is set up.
  std::expected<App, std::string> build(AppContext context);

 private:
  void manage_raw(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<AppCore> core_;
};

}  // namespace fw
