// What a platform implementation of the framework provides. This build has
// one, on GLib, GTK 3 and WebKitGTK 4.1 under Linux, in gtk/; a second
// platform (the Windows port) implements the declarations of the headers
// included below in a folder of its own beside gtk/, with the same behaviour,
// and leaves those headers and all code outside gtk/ as they are. Only the
// files in gtk/ include platform headers (scripts/check-platform-includes.sh);
// gtk/host.hpp and gtk/gobject_ref.hpp are that folder's own.
//
// - builder.hpp (gtk/event_loop.cpp): `Builder::build` starts the UI toolkit,
//   makes the web context with its data under the application-data folder,
//   registers the "app" scheme, makes the dialog and clipboard plugins and
//   allows automation under `--automation`. `EventLoop::run` runs the event
//   loop on the calling thread; once it is ready it creates the description's
//   windows (navigation locked to app://localhost/, new windows refused,
//   downloads only of the object URLs the app's own documents save, the
//   page scripts of page_scripts.hpp installed before any page script, the
//   paste keys of gtk/image_paste.cpp), calls the setup hook and delivers
//   Ready. Closing the last window, SIGINT or SIGTERM closes the command
//   thread, delivers ExitRequested and stops the loop; Exit follows and the
//   process ends.
//   `show_start_failure` (gtk/dialog.cpp) tells the user of a failed start in
//   a modal message dialog, opening the display for it when none is open yet.
// - the "app" scheme (gtk/bridge.cpp): app://localhost/ serves the asset
//   table, app://localhost/__ipc/<command> is the page bridge of
//   README-bridge.md (Origin, method and marker checks, a body read on the UI
//   thread and only for the run's bridge key, bodies in parts, replies sent
//   from the UI thread); calls go to the command queue; the page resources
//   are made on worker threads; a large reply's body is handed to the web
//   view in paced bursts so the page keeps drawing (gtk/paced_stream.cpp).
// - runtime.hpp (gtk/runtime.cpp): `run_on_ui` (always later, from the
//   loop), `on_ui_thread`; the task workers, the blocking pool and
//   `run_on_new_thread` with its stack size.
// - single_instance.hpp (gtk/single_instance.cpp): one instance per data
//   folder; `Builder::build` claims the folder before anything else and,
//   when another instance holds it, has that one present its window and ends
//   with 0; a folder that cannot be claimed runs unclaimed, with the reason
//   kept for the log. The claim goes when exit is requested (after the backend's stop),
//   or with the process. Here a flock'd lock file and a Unix socket in the
//   folder, answered from the GLib main loop; a named mutex and a pipe (or
//   the window's own message) elsewhere.
// - path_resolver.hpp (gtk/path_resolver.cpp): the application-data,
//   resource, Pictures and cache folders and the executable's path; "unknown
//   path" when one cannot be found.
// - dialog.hpp (gtk/dialog.cpp): the folder picker, modal to the main window.
// - clipboard.hpp (gtk/clipboard.cpp): an RGBA image onto the system
//   clipboard (its PNG made off the UI thread by png_encode.hpp, shared by
//   every platform), and the image the clipboard offers read as PNG for a paste. The
//   paste keys in the web view hand the page a paste event carrying that
//   image, else paste natively (gtk/image_paste.cpp).
// - child_process.hpp (gtk/child_process.cpp): a child with its arguments,
//   environment additions, working directory and three pipes, the system's
//   error number when it cannot start; killed when the host ends (here: the
//   parent-death signal, set on a forking thread that lives as long as the
//   process); its exit code without waiting, kill, wait; reading and closing
//   its output pipes.
// - loopback_http.hpp (gtk/loopback_http.cpp): `loopback_get`, one HTTP GET
//   to a port on 127.0.0.1 within a time limit, read to the connection's close.
// - image_scale.hpp (gtk/image_scale.cpp): `scale_image_file`, a picture
//   decoded (embedded orientation applied), scaled down and encoded as JPEG or
//   PNG with the platform's image library, on any thread.
// - the web process's extension (gtk/web_process/, a module of its own that
//   WebKit loads): window.__VARDELLE_RELEASE_SCRIPT_MEMORY__() for the page.
//
// Shared by every platform as they are: the builder's registrations and
// `fatal_exit` (builder.cpp), the running application and ShellHandle, the
// command call and its reply rule, the command queue, managed state, the
// permission gate and the plugin commands with their image checks, the page
// scripts, the bridge's JSON reader, its key and the run key, the asset table
// and the line reader, the HTTP answer parser (http_reply.cpp) and the
// software-painting check (painting.cpp). One line among them is Linux's own, for a second
// platform to replace in place: `make_run_key` (run_key.cpp), which makes the
// bridge key and the backend's token, takes its randomness from getrandom.
#pragma once

#include "framework/builder.hpp"
#include "framework/child_process.hpp"
#include "framework/clipboard.hpp"
#include "framework/dialog.hpp"
#include "framework/image_scale.hpp"
#include "framework/loopback_http.hpp"
#include "framework/path_resolver.hpp"
#include "framework/runtime.hpp"
#include "framework/single_instance.hpp"
#include "framework/single_instance.hpp"
