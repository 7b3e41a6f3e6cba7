// The application builder and the event loop it builds.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/command_call.hpp"
#include "framework/description.hpp"
#include "framework/run_event.hpp"
#include "framework/shell_handle.hpp"

namespace fw {

enum class PluginKind { Clipboard, Dialog, FileSystem, Opener };

// Why a build failed: the message for the standard error stream, and what
// the user is to be told of it (empty: a general text; see fatal_exit).
struct BuildError {
  std::string message;
  std::string user_text;
};

using SetupHook = std::function<std::expected<void, std::string>(ShellHandle& handle)>;
using RunEventHook = std::function<void(const ShellHandle& handle, const RunEvent& event)>;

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
using PageResourceHandler = std::function<PageResource(const ShellHandle& handle, const std::string& rest)>;

// The built application's event loop, not yet running.
class EventLoop {
 public:
  explicit EventLoop(std::shared_ptr<Application> app) : app_(std::move(app)) {}
  // Runs the event loop on the calling (main) thread; ends the process.
  [[noreturn]] void run(RunEventHook hook);
  ShellHandle handle() const { return ShellHandle(app_); }
  // Why the data folder could not be claimed, when it could not: the
  // application runs all the same.
  std::optional<std::string> unclaimed_reason() const;

 private:
  std::shared_ptr<Application> app_;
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
  std::expected<EventLoop, BuildError> build(AppDescription description);

 private:
  void manage_raw(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<Application> app_;
};

// Ends the process with exit code 101, after writing the message and a line
// break to the standard error stream: the end of a failed start. When a
// display can be had, the user is first told in a modal dialog (the user
// text, else a general one, with the message below it), and the process
// ends once it is closed: a program started from a launcher has no other
// way to say why no window came.
[[noreturn]] void fatal_exit(const std::string& message, const std::string& user_text = {});

// The dialog of a failed start (the platform's; on Windows a message box,
// win32/system.cpp, since a GUI program's standard error goes nowhere):
// returns once the user closed it, at once when no display can be had or off
// the UI thread. Its title and general text:
inline constexpr const char* kStartFailureTitle = "无法启动";
inline constexpr const char* kStartFailureText = "程序启动失败，无法继续运行。";
void show_start_failure(const std::string& user_text, const std::string& message);

}  // namespace fw
