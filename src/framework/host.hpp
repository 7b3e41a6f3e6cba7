// The GTK and WebKit side of the running application. Internal to the
// framework; everything here is touched on the UI thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "framework/app_core.hpp"
#include "framework/command_queue.hpp"

namespace fw {

struct Host {
  std::shared_ptr<AppCore> core;  // never released: both live as long as the process
  WebKitWebContext* web_context = nullptr;
  std::vector<GtkWidget*> windows;
  GtkWindow* main_window = nullptr;
  WebKitWebView* main_view = nullptr;
  RunEventHook hook;
  bool windows_created = false;
  bool exit_requested = false;
  std::unique_ptr<CommandQueue> commands;
  std::string bridge_key;  // see bridge_key.hpp
};

// The scripts installed in every page before its own scripts.
extern const std::string_view bridge_page_script;
extern const std::string_view opener_page_script;

// Registers the "app" scheme (assets and the command bridge) on the context.
void register_app_scheme(Host& host, std::shared_ptr<AppCore> core);

// Lets the page receive the clipboard's image on a paste (image_paste.cpp).
void install_image_paste(AppCore& core, WebKitWebView* view);

// At exit: waits (up to a minute) for the command under way; runs no more.
void close_command_queue(Host& host);

}  // namespace fw
