// The GTK and WebKit side of the running application. Internal to the
// framework; everything here is touched on the UI thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/application.hpp"
#include "framework/command_queue.hpp"

namespace fw {

struct Host {
  std::shared_ptr<Application> app;  // never released: both live as long as the process
  WebKitWebContext* web_context = nullptr;
  std::vector<GtkWidget*> windows;
  GtkWindow* main_window = nullptr;
  WebKitWebView* main_view = nullptr;
  RunEventHook hook;
  bool windows_created = false;
  bool exit_requested = false;
  std::unique_ptr<CommandQueue> commands;
  std::string bridge_key;                   // see bridge_key.hpp
  std::vector<std::string> page_downloads;  // the page's saves, until their download starts
};

// Registers the "app" scheme (assets and the command bridge) on the context.
void register_app_scheme(Host& host, std::shared_ptr<Application> app);

// Lets the page receive the clipboard's image on a paste (image_paste.cpp).
void install_image_paste(Application& app, WebKitWebView* view);

// At exit: waits (up to a minute) for the command under way; runs no more.
void close_command_queue(Host& host);

// Whether a failed start is being shown to the user (dialog.cpp): closing a
// window or a stop signal then ends the process as the failure does.
bool start_failed();

// The plugins' GTK implementations, made by Builder::build.
std::unique_ptr<DialogPlugin> make_gtk_dialog(Application& app);
std::unique_ptr<ClipboardPlugin> make_gtk_clipboard(Application& app);

}  // namespace fw

namespace fw::runtime {
// Records the calling thread as the UI thread (Builder::build does).
void mark_ui_thread();
}  // namespace fw::runtime
