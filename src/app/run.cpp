/*
 * Starts the application by registering the backend state, plugins, command dispatcher and page
 * resource handlers on a builder, building the description on a thread with a large stack, then
 * running the event loop. Any failure along the way ends the process through fatal_exit. The setup
 * hook starts warming up the backend on a detached thread, and the run-event hook stops it when
 * the app is exiting.
 */
#include "app/run.hpp"

#include <system_error>
#include <thread>

#include "app/commands.hpp"
#include "app/description.hpp"
#include "backend/backend_service.hpp"
#include "backend/backend_state.hpp"
#include "framework/builder.hpp"
#include "framework/runtime.hpp"
#include "images/image_file_resource.hpp"
#include "images/image_previews.hpp"
#include "lib/log.hpp"

namespace vardelle {
namespace {

constexpr std::size_t description_stack = 8 * 1024 * 1024;

}  // namespace

std::expected<void, std::string> setup_app(fw::ShellHandle& handle) {
  // The thread gets its own copy of the handle because it is detached and may outlive this call.
  fw::ShellHandle clone = handle;
  try {
    std::thread([clone] { warm_up_backend(clone); }).detach();
  } catch (const std::system_error&) {
    fw::fatal_exit("failed to spawn thread");
  }
  return {};
}

void on_run_event(const fw::ShellHandle& handle, const fw::RunEvent& event) {
  // Both kinds trigger stop_backend, so it can be called more than once during one shutdown.
  if (event.kind == fw::RunEventKind::ExitRequested || event.kind == fw::RunEventKind::Exit)
    stop_backend(handle);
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

  // Stays empty if the description thread never assigned it, which the check below treats as a
  // failure.
  std::optional<std::expected<fw::AppDescription, std::string>> built;
  const fw::AssetTable& assets = embedded_assets();
  if (auto ok = fw::runtime::run_on_new_thread(description_stack, [&] { built = build_app_context(assets); });
      !ok) {
    fw::fatal_exit(ok.error());
  }
  if (!built || !*built) {
    fw::fatal_exit("the generated application context failed during creation" +
                   (built && !*built ? ": " + built->error() : std::string()));
  }

  auto loop = builder.build(std::move(**built));
  if (!loop)
    fw::fatal_exit("error while building the application: " + loop.error().message, loop.error().user_text);
  if (auto reason = loop->unclaimed_reason()) write_log(loop->handle(), "data_folder_unclaimed " + *reason);
  // Once the data folder is this process's, before the page asks for a preview.
  if (auto previews = preview_folder(loop->handle())) remove_other_recipes(*previews);
  loop->run(on_run_event);
}

}  // namespace vardelle
