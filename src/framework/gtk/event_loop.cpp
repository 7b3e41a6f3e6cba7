// The event loop on GTK 3 and WebKitGTK, and the build that makes it: the
// windows of the description, the web views with the bridge and the page
// scripts, navigation locking, WebDriver automation and the run events.
#include "framework/builder.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <glib-unix.h>

#include "framework/bridge_key.hpp"
#include "framework/gtk/gobject_ref.hpp"
#include "framework/gtk/host.hpp"
#include "framework/page_scripts.hpp"
#include "framework/painting.hpp"
#include "framework/runtime.hpp"
#include "framework/app_scheme.hpp"
#include "framework/single_instance.hpp"

namespace fw {
namespace {

constexpr std::string_view app_origin_prefix = "app://localhost/";
// Sent as the second field of the BuildError when the data folder cannot be claimed, next to the
// claim's own error text.
constexpr const char* holder_silent_text =
    "另一个窗口正在使用同一个数据文件夹，但没有响应。请关闭那个窗口（必要时结束它的进程）后再启动。";

// Reads the process's own arguments from /proc, where a NUL byte ends each one, and compares every
// argument after the program name exactly with flag. An unreadable file gives an empty string and
// so false. Example: "app\0--automation\0" has its first NUL at 3, so the substring from 4 up to
// the NUL at 16 is "--automation".
bool has_flag(std::string_view flag) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = all.find('\0');  // skip the program name
  // The loop stops when no NUL follows or that NUL is the last byte. If the last argument has no
  // closing NUL, end is npos, substr clamps the length to the string's end, and start = npos ends
  // the loop.
  while (start != std::string::npos && start + 1 < all.size()) {
    const std::size_t end = all.find('\0', start + 1);
    if (std::string_view(all).substr(start + 1, end - start - 1) == flag) return true;
    start = end;
  }
  return false;
}

// Events are dropped while no hook is set. EventLoop::run sets the hook before gtk_main starts
// dispatching.
void deliver(Host& host, RunEvent event) {
  if (host.hook) host.hook(ShellHandle(host.app), event);
}

// The way out, whether the last window closed or a stop signal came: the
// command thread is closed, ExitRequested delivered, the data folder's claim
// given up and the loop stopped, once; EventLoop::run then delivers Exit and
// ends the process.
void request_exit(Host& host) {
  if (start_failed()) {  // a window closed or a stop signal came while the failure is shown
    std::fflush(nullptr);
    // Ends at once with status 101 and delivers no run event. The fflush before it is needed
    // because _Exit does not flush stdio buffers.
    std::_Exit(101);
  }
  // Repeat calls are expected. on_stop_signal destroys the windows, and the last destroy already
  // calls this through on_window_destroy before on_stop_signal calls it again.
  if (host.exit_requested) return;
  host.exit_requested = true;
  // The queue is closed first, so no command runs after the hook sees ExitRequested.
  close_command_queue(host);
  deliver(host, RunEvent{RunEventKind::ExitRequested, std::nullopt, {}});
  release_data_folder();
  // This makes gtk_main in EventLoop::run return, which then delivers Exit.
  gtk_main_quit();
}

// A navigation goes on only when scheme::navigation_allowed accepts its URI. A page-made resource
// becomes a download instead. Everything else is ignored, and so is a missing URI. Requests for a
// new window are always ignored. Returning FALSE for other decision types leaves them to WebKit's
// default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri && scheme::navigation_allowed(uri)) {
        webkit_policy_decision_use(decision);
      } else if (uri && scheme::is_page_made_resource(uri)) {
        // The URI is recorded first, so that on_download_started can match this download against
        // it.
        static_cast<Host*>(data)->page_downloads.emplace_back(uri);
        webkit_policy_decision_download(decision);  // a download link of the page's own
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// Downloads go to the XDG download folder, else ~/Downloads, under the
// suggested name, numbered when that name is taken.
gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
  // g_get_user_special_dir may give null or an empty string, and both fall back to the home
  // folder's Downloads.
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::filesystem::path dir =
      xdg && *xdg ? std::filesystem::path(xdg) : std::filesystem::path(g_get_home_dir()) / "Downloads";
  std::error_code ec;
  // Errors stay in ec and are not checked. The target is chosen whether or not the folder could be
  // made.
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path target = scheme::download_target(
      dir, suggested ? suggested : "",
      [&ec](const std::filesystem::path& candidate) { return std::filesystem::exists(candidate, ec); });
  // If the path cannot be turned into a file URI, no destination is set. Returning TRUE stops
  // other decide-destination handlers from running.
  if (const GCharsOwned uri(g_filename_to_uri(target.c_str(), nullptr, nullptr)); uri) {
    webkit_download_set_destination(download, uri.get());
  }
  return TRUE;
}

// Only the downloads that the navigation policy started for the page go on;
// any other (a response the web view cannot show, say) is cancelled.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  // The match is an exact string comparison. Only one matching entry is erased, so two saves of
  // the same URI each need their own entry.
  Host& host = *static_cast<Host*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  const auto asked = uri ? std::find(host.page_downloads.begin(), host.page_downloads.end(), uri)
                         : host.page_downloads.end();
  if (asked == host.page_downloads.end()) {
    webkit_download_cancel(download);
    return;
  }
  host.page_downloads.erase(asked);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

// Returning null means no web view is made for a request to open one.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The page's own close request destroys the whole GTK window, which then runs on_window_destroy.
void on_view_close(WebKitWebView* view, gpointer) {
  if (GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view)); top && gtk_widget_is_toplevel(top)) {
    gtk_widget_destroy(top);
  }
}

// Keeps host.windows and the main pointers in step. The main role does not pass to a remaining
// window, so present_main_window does nothing once the main window is gone. Closing the last
// window starts the exit.
void on_window_destroy(GtkWidget* window, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  std::erase(host.windows, window);
  if (GTK_WINDOW(window) == host.main_window) {
    host.main_window = nullptr;
    host.main_view = nullptr;
  }
  if (host.windows.empty()) request_exit(host);
}

std::expected<void, std::string> create_window(Host& host, const WindowConfig& config);

// Runs only once, from whichever of on_ready and on_automation_create_view comes first. Any window
// that fails ends the process through fatal_exit.
void create_windows(Host& host) {
  if (host.windows_created) return;
  host.windows_created = true;
  for (const WindowConfig& config : host.app->description.windows) {
    if (auto ok = create_window(host, config); !ok) fatal_exit("Failed to setup app: " + ok.error());
  }
}

// The driver may connect before the loop's ready step: the windows are then made at once.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  create_windows(host);
  return host.main_view;
}

// Tells the WebDriver session the product name and version. When the session asks for a view, it
// gets the main view.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  const Identity& id = host.app->description.identity;
  const GOwned<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), id.product_name.c_str());
  webkit_application_info_set_version(info.get(), static_cast<guint64>(id.version.major),
                                      static_cast<guint64>(id.version.minor),
                                      static_cast<guint64>(id.version.patch));
  webkit_automation_session_set_application_info(session, info.get());
  // &host stays valid because the Host is never freed.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), &host);
}

// Gives an empty reference, so no icon is set, unless the RGBA data holds exactly width × height ×
// 4 bytes. For example, 16×16 needs 1024. Each row is width × 4 bytes with 8-bit channels and
// alpha.
GObjectRef<GdkPixbuf> icon_pixbuf(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
    return {};
  }
  const GBytesOwned bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  return GObjectRef<GdkPixbuf>(
      gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
}

std::expected<void, std::string> create_window(Host& host, const WindowConfig& config) {
  const AppDescription& description = host.app->description;
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return std::unexpected("window " + config.label + " could not be created");
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  // Minimum-size hints are set only when either minimum is positive; the other one then stays 0.
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_accept_focus(window, config.focus);
  if (const auto icon = icon_pixbuf(description.default_icon)) {
    gtk_window_set_icon(window, icon.get());
    gtk_window_set_default_icon(icon.get());  // the folder picker's too
  }

  const GObjectRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // Each script is injected into the top frame at document start, before the page's own scripts
  // run. The bridge script carries host.bridge_key.
  auto add_script = [&content](std::string_view source) {
    const GOwned<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(std::string(source).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
  };
  add_script(with_bridge_key(bridge_page_script, host.bridge_key));
  if (host.app->has_plugin(PluginKind::Opener)) add_script(opener_page_script);
  // Without a GPU the view paints without compositing (a WebKit workaround, painting.hpp).
  const bool software_painting = !has_gpu_render_node(drm_device_folder);
  if (software_painting) add_script(software_painting_page_script);

  const GObjectRef<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  if (software_painting) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // The view is floating until the window's container sinks it.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", host.web_context,
                                            "user-content-manager", content.get(), "settings", settings.get(),
                                            "is-controlled-by-automation",
                                            host.app->automation ? TRUE : FALSE, nullptr));
  // The destroy handler is not connected yet and the window is not in host.windows, so this
  // destroy cannot trigger request_exit.
  if (!view) {
    gtk_widget_destroy(widget);
    return std::unexpected("the web view of window " + config.label + " could not be created");
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &host);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &host);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &host);
  if (host.app->clipboard) install_image_paste(*host.app, view);
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));
  // This is connected only after the view exists, so a failed window never reaches
  // on_window_destroy.
  g_signal_connect(widget, "destroy", G_CALLBACK(on_window_destroy), &host);

  host.windows.push_back(widget);
  // The first window that succeeds, in the description's order, becomes the main window that the
  // automation session and present_main_window use.
  if (!host.main_window) {
    host.main_window = window;
    host.main_view = view;
  }
  // The page starts loading before the window is shown, and a hidden window loads it too.
  webkit_web_view_load_uri(view, (std::string(app_origin_prefix) + config.url).c_str());
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
  if (config.visible) {
    gtk_widget_show_all(widget);
    if (config.focus) gtk_widget_grab_focus(GTK_WIDGET(view));
  }
  return {};
}

// Queued by EventLoop::run, so it runs once gtk_main is dispatching. It makes the windows first,
// then runs the setup hook (a failure ends the process), then delivers Ready. G_SOURCE_REMOVE
// makes it run only once.
gboolean on_ready(gpointer data) {
  Host& host = *static_cast<Host*>(data);
  create_windows(host);
  if (host.app->setup) {
    ShellHandle handle(host.app);
    if (auto ok = host.app->setup(handle); !ok) fatal_exit("Failed to setup app: " + ok.error());
  }
  deliver(host, RunEvent{RunEventKind::Ready, std::nullopt, {}});
  return G_SOURCE_REMOVE;
}

// A later start on the same data folder asks for the window.
void present_main_window(Host& host) {
  // Does nothing after the main window has closed.
  if (!host.main_window) return;
  gtk_window_deiconify(host.main_window);
  gtk_window_present(host.main_window);
  if (host.main_view) gtk_widget_grab_focus(GTK_WIDGET(host.main_view));
}

// SIGINT and SIGTERM end the app like closing its last window, so the run
// events (and with them the backend's stop) still happen.
gboolean on_stop_signal(gpointer data) {
  Host& host = *static_cast<Host*>(data);
  // The list is copied because each destroy erases its window from host.windows through
  // on_window_destroy. G_SOURCE_CONTINUE keeps the handler, and a second signal finds request_exit
  // already done.
  const auto windows = host.windows;
  for (GtkWidget* window : windows) gtk_widget_destroy(window);
  request_exit(host);
  return G_SOURCE_CONTINUE;
}

}  // namespace

// The UI thread is marked and the signal sources are added before GTK starts. Next come the checks
// on the description, the plugins, the claim on the data folder and the web context. A HandedOver
// claim ends this start with status 0 without running the loop. An Unclaimed claim lets it run and
// keeps the reason.
std::expected<EventLoop, BuildError> Builder::build(AppDescription description) {
  runtime::mark_ui_thread();
  auto* host = new Host;  // lives as long as the process
  // These sources belong to the default main context, so they fire only once gtk_main runs.
  g_unix_signal_add(SIGINT, on_stop_signal, host);
  g_unix_signal_add(SIGTERM, on_stop_signal, host);
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(
        BuildError{"cannot open a display: GTK could not be initialised (is DISPLAY set?)", {}});
  }
  if (description.windows.empty()) return std::unexpected(BuildError{"the description has no window", {}});
  if (!description.assets) return std::unexpected(BuildError{"the description has no asset table", {}});
  app_->automation = has_flag("--automation");
  app_->paths = PathResolver(description.identity.identifier);
  app_->description = std::move(description);
  app_->dialog = make_gtk_dialog(*app_);
  app_->clipboard = make_gtk_clipboard(*app_);

  auto data_dir = app_->paths.app_data_dir();
  if (!data_dir)
    return std::unexpected(BuildError{"the application data folder is unknown: " + data_dir.error(), {}});
  // The callback runs when a later start on the same data folder asks for the window.
  auto claimed = claim_data_folder(*data_dir, [host] { present_main_window(*host); });
  if (!claimed) return std::unexpected(BuildError{claimed.error(), holder_silent_text});
  if (claimed->claim == InstanceClaim::HandedOver) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  if (claimed->claim == InstanceClaim::Unclaimed) app_->unclaimed_reason = claimed->reason;
  const std::string web_data = (*data_dir / "webview").string();
  const std::string web_cache = (*data_dir / "webview" / "cache").string();

  host->app = app_;
  app_->host = host;
  // Website data goes under <data>/webview and its cache under <data>/webview/cache.
  const GObjectRef<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr));
  host->web_context =
      webkit_web_context_new_with_website_data_manager(data.get());  // lives as long as the process
  webkit_web_context_set_cache_model(host->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The extension the web process loads lives in web-process/ beside the executable.
  if (auto exe = PathResolver::executable_path()) {
    const auto extensions = exe->parent_path() / "web-process";
    std::error_code missing;
    if (std::filesystem::is_directory(extensions, missing)) {
      webkit_web_context_set_web_extensions_directory(host->web_context, extensions.c_str());
    }
  }
  // Connected on the context, so it covers the downloads of every view.
  g_signal_connect(host->web_context, "download-started", G_CALLBACK(on_download_started), host);
  if (app_->automation) {
    webkit_web_context_set_automation_allowed(host->web_context, TRUE);
    g_signal_connect(host->web_context, "automation-started", G_CALLBACK(on_automation_started), host);
  }
  register_app_scheme(*host, app_);
  return EventLoop(app_);
}

// Stores the hook, queues on_ready, and blocks in gtk_main until request_exit quits it. It then
// delivers Exit and ends the process with status 0, so it never returns.
void EventLoop::run(RunEventHook hook) {
  Host& host = *app_->host;
  host.hook = std::move(hook);
  g_idle_add(on_ready, &host);
  gtk_main();
  deliver(host, RunEvent{RunEventKind::Exit, std::nullopt, {}});
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace fw
