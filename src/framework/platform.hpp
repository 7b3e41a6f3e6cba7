// What a platform implementation of the framework provides. This build has
// one, on GLib, GTK 3 and WebKitGTK 4.1; a second platform (the Windows port)
// implements the declarations of the headers included below in files of its
// own, with the same behaviour, and leaves those headers and all code outside
// src/framework as they are. Only the framework's implementation files (and
// its internal host.hpp and gobject_ref.hpp) include platform headers.
//
// - app.hpp (app.cpp): `Builder::build` starts the UI toolkit, makes the web
//   context with its data under the application-data folder, registers the
//   "app" scheme and allows automation under `--automation`. `App::run` runs
//   the event loop on the calling thread; once it is ready it creates the
//   description's windows (navigation locked to app://localhost/, new windows
//   refused, the bridge and opener page scripts installed before any page
//   script), calls the setup hook and delivers Ready. Closing the last window,
//   SIGINT or SIGTERM closes the command thread, delivers ExitRequested and
//   stops the loop; Exit follows and the process ends.
// - the "app" scheme (bridge.cpp): app://localhost/ serves the asset table,
//   app://localhost/__ipc/<command> is the page bridge of README-bridge.md
//   (Origin, method and marker checks, a body read on the UI thread and only
//   for the run's bridge key, bodies in parts, replies sent from the UI
//   thread); calls go to the command queue. `make_run_key` (run_key.cpp), which
//   makes the bridge key and the backend's token, takes its randomness from
//   the system.
// - runtime.hpp (runtime.cpp): `run_on_ui` (always later, from the loop),
//   `on_ui_thread`; the task workers, the blocking pool and
//   `run_on_new_thread` with its stack size.
// - single_instance.hpp (single_instance.cpp): one instance per data folder;
//   `Builder::build` claims the folder before anything else and, when another
//   instance holds it, has that one present its window and ends with 0. The
//   claim goes when exit is requested (after the backend's stop), or with the
//   process. Here a flock'd lock file and a Unix socket in the folder; a
//   named mutex and a pipe (or the window's own message) elsewhere.
// - path_resolver.hpp (path_resolver.cpp): the application-data, resource
//   and Pictures folders and the executable's path; "unknown path" when one
//   cannot be found.
// - dialog.hpp (dialog.cpp): the folder picker, modal to the main window.
// - clipboard.hpp (clipboard.cpp): an RGBA image onto the system clipboard,
//   and the image the clipboard offers read as PNG for a paste. The
//   paste keys in the web view hand the page a paste event carrying that
//   image, else paste natively (image_paste.cpp).
// - child_process.hpp (child_process.cpp): a child with its arguments,
//   environment additions, working directory and three pipes, the system's
//   error number when it cannot start; killed when the host ends (here: the
//   parent-death signal, set on a forking thread that lives as long as the
//   process); its exit code without waiting, kill, wait; reading and closing
//   its output pipes.
// - loopback_http.hpp (loopback_http.cpp): `loopback_get`, one HTTP GET to a
//   port on 127.0.0.1 within a time limit, read to the connection's close.
//
// Shared by every platform as they are: the command call and its reply rule,
// the command queue, managed state and ShellHandle, the permission gate and
// the plugin commands, the bridge's JSON reader, the asset table and the line
// reader, and the HTTP answer parser (http_reply.cpp).
#pragma once

#include "framework/app.hpp"
#include "framework/child_process.hpp"
#include "framework/clipboard.hpp"
#include "framework/dialog.hpp"
#include "framework/loopback_http.hpp"
#include "framework/path_resolver.hpp"
#include "framework/runtime.hpp"
#include "framework/single_instance.hpp"
