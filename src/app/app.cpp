/*
 * Builds and runs the application. run registers the backend state, four plugins, the setup hook,
 * the command dispatcher and two page resource handlers, then creates the application context on a
 * thread of its own and builds and runs the app. Setup starts the backend warm-up on a detached
 * thread, and an exit request or exit event stops the backend. Any start failure prints its
 * message and ends the process with status 101.
 */
#include "app/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/app_context.hpp"
#include "app/commands.hpp"
#include "backend/backend_service.hpp"
#include "backend/backend_state.hpp"
#include "framework/app.hpp"
#include "framework/runtime.hpp"
#include "images/image_file_resource.hpp"
#include "images/image_previews.hpp"

namespace vardelle {
namespace {

constexpr std::size_t description_stack = 8 * 1024 * 1024;

// Flushes every C stream first, because std::_Exit ends the process without flushing, running
// destructors or atexit handlers.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  std::_Exit(101);
}

}  // namespace

std::expected<void, std::string> setup_app(fw::ShellHandle& app) {
  fw::ShellHandle handle = app;
  try {
    // Detached, so setup returns without waiting for the warm-up; the lambda holds its own copy of
    // the handle.
    std::thread([handle] { warm_up_backend(handle); }).detach();
  } catch (const std::system_error&) {
    fail("failed to spawn thread");
  }
  return {};
}

void on_run_event(const fw::ShellHandle& app, const fw::RunEvent& event) {
  if (event.kind == fw::RunEventKind::ExitRequested || event.kind == fw::RunEventKind::Exit)
    stop_backend(app);
}

void run() {
  fw::Builder builder;
  builder.manage<BackendState>(make_backend_state());
  builder.plugin(fw::PluginKind::Clipboard)
      .plugin(fw::PluginKind::Dialog)
      .plugin(fw::PluginKind::FileSystem)
      .plugin(fw::PluginKind::Opener);
  builder.setup(setup_app);
  builder.invoke_handler([](fw::CommandCall& call) { return dispatch_command(call); });
  builder.page_resources(std::string(kPreviewPath), preview_resource);
  builder.page_resources(std::string(kImageFilePath), image_file_resource);

  // Stays empty if the lambda never ran, which the check below tells apart from a context that
  // failed.
  std::optional<std::expected<fw::AppContext, std::string>> built;
  const fw::AssetTable& assets = embedded_assets();
  if (auto ok = fw::runtime::run_on_new_thread(description_stack, [&] { built = build_app_context(assets); });
      !ok) {
    fail(ok.error());
  }
  if (!built || !*built) {
    fail("the generated application context failed during creation" +
         (built && !*built ? ": " + built->error() : std::string()));
  }

  auto app = builder.build(std::move(**built));
  if (!app) fail("error while building the application: " + app.error());
  app->run(on_run_event);
}

}  // namespace vardelle
