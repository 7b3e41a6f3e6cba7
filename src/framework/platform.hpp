// What a platform implementation of the framework provides. This build has
// one, on GLib, GTK 3 and WebKitGTK 4.1 under Linux, in gtk/; a second
// platform (the Windows port, on WebView2) implements the declarations of the
// headers included below in a folder of its own beside gtk/, with the same
// behaviour, and leaves those headers and all code outside gtk/ as they are.
// Only the files in gtk/ include platform headers
// (scripts/check-platform-includes.sh); gtk/host.hpp and gtk/gobject_ref.hpp
// are that folder's own.
//
// Beneath every platform, the system's own calls: files.hpp (the file layer:
// binary files, durable replace, identity, folder listing) and system.hpp
// (randomness, SHA-256, the fatal message) have posix/ and win32/
// implementations; the build takes the one for its system. Everything outside
// gtk/ and posix/ is cross-built for Windows with MinGW-w64 and tested under
// Wine (tests/windows/), which is the proof that a port is one folder away.
//
// The services, with the behaviour each must keep:
// - builder.hpp (gtk/event_loop.cpp): `Builder::build` starts the UI toolkit,
//   makes the web context with its data under the application-data folder,
//   registers the "app" scheme, makes the dialog and clipboard plugins and
//   allows automation under `--automation`. `EventLoop::run` runs the event
//   loop on the calling thread; once it is ready it creates the description's
//   windows, calls the setup hook and delivers Ready. Closing the last
//   window, SIGINT or SIGTERM (on Windows: the last window, or the session's
//   end) closes the command thread, delivers ExitRequested and stops the
//   loop; Exit follows and the process ends.
//   `show_start_failure` (gtk/dialog.cpp; win32/system.cpp, a message box)
//   tells the user of a failed start in a modal message dialog, opening the
//   display for it when none is open yet, with kStartFailureTitle and, without
//   a text of the caller's, kStartFailureText.
// - the window's attributes (gtk/event_loop.cpp): each WindowConfig of the
//   description as given: title, size and minimum size, resizable,
//   decorations, visible and focused, maximized, fullscreen; the icon; the
//   view's `window.close()` closes its window (the last one ends the run).
// - the web view's settings (gtk/event_loop.cpp): scripts may not open
//   windows, no developer tools, new windows refused; the page scripts of
//   page_scripts.hpp (the bridge client with its key, the link opener's
//   script) installed before any page script; the paste keys of
//   gtk/image_paste.cpp; the page loads app://localhost/<url>.
// - the painting decision (gtk/event_loop.cpp with painting.hpp): where the
//   machine has no GPU (on Linux: no render node in /dev/dri; on Windows: a
//   software adapter only) the view paints without compositing and the page
//   gets software_painting_page_script; with a GPU it composites as usual.
// - navigation (gtk/event_loop.cpp with app_scheme.hpp): only
//   `scheme::navigation_allowed` addresses load; the object URLs the app's
//   own documents save (`scheme::is_page_made_resource`) become downloads;
//   any other navigation, a data: one included, is refused.
// - downloads (gtk/event_loop.cpp with app_scheme.hpp): only the downloads
//   the navigation policy started for the page go on (any other is
//   cancelled); each goes into the user's Downloads folder (XDG download
//   folder, else ~/Downloads; the Downloads known folder on Windows) under
//   `scheme::download_target`: the suggested name's last component, numbered
//   " (1)", " (2)", ... while taken; never elsewhere.
// - the "app" scheme (gtk/bridge.cpp with app_scheme.hpp): requests for a
//   host other than localhost fail; `scheme::route_request` sends a path to
//   the page bridge of README-bridge.md, a registered page resource or the
//   asset table. The bridge asks `scheme::check_bridge_request` before it
//   reads a body (read on the UI thread, only for the run's bridge key, in
//   parts), sends its answers as they are, hands calls to the command queue,
//   whose thread runs `scheme::run_command`, and replies from the UI thread.
//   Page resources are made by `scheme::make_page_resource` on
//   `scheme::resource_workers()`; a large reply's body is handed to the web
//   view in paced bursts so the page keeps drawing (gtk/paced_stream.cpp).
// - runtime.hpp (gtk/runtime.cpp): `run_on_ui` (always later, from the
//   loop), `on_ui_thread`; the task workers (worker_pool.hpp), the
//   blocking pool and `run_on_new_thread` with its stack size.
// - single_instance.hpp (gtk/single_instance.cpp): one instance per data
//   folder; `Builder::build` claims the folder before anything else and,
//   when another instance holds it, has that one present its window and ends
//   with 0; a folder that cannot be claimed runs unclaimed, with the reason
//   kept for the log. The claim goes when exit is requested (after the backend's stop),
//   or with the process. Here a flock'd lock file and a Unix socket in the
//   folder, answered from the GLib main loop; a named mutex and a pipe (or
//   the window's own message) elsewhere.
// - path_resolver.hpp (gtk/path_resolver.cpp; win32/path_resolver.cpp, the
//   known folders): the application-data, resource, Pictures and cache
//   folders and the executable's path; "unknown path" when one cannot be found.
// - dialog.hpp (gtk/dialog.cpp): the folder picker, modal to the main window.
// - clipboard.hpp (gtk/clipboard.cpp): an RGBA image onto the system
//   clipboard (its PNG made off the UI thread by png_encode.hpp, shared by
//   every platform), and the image the clipboard offers read as PNG for a
//   paste. The paste keys in the web view hand the page a paste event
//   carrying that image, else paste natively (gtk/image_paste.cpp).
// - child_process.hpp (gtk/child_process.cpp): a child with its arguments
//   (UTF-8 text), environment additions, working directory and three pipes,
//   the system's error number when it cannot start; killed when the host
//   ends (here: the parent-death signal, set on a forking thread that lives
//   as long as the process; on Windows a job object, and no console window);
//   its exit code without waiting, kill, wait; reading and closing its
//   output pipes.
// - loopback_http.hpp (gtk/loopback_http.cpp): `loopback_get`, one HTTP GET
//   to a port on 127.0.0.1 within a time limit, read to the connection's
//   close on a GIO socket (why not libsoup: gtk/loopback_http.cpp); the
//   request is `loopback_request_text` and the answer is read by
//   `parse_http_reply`, both shared.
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
// scripts, the app scheme's rules (app_scheme.hpp), the bridge's JSON reader,
// its key and the run key, the asset table and the line reader, the HTTP
// answer parser (http_reply.cpp), the software-painting check (painting.cpp)
// and the UTF-8 decoder (utf8.hpp).
#pragma once

#include "framework/app_scheme.hpp"
#include "framework/builder.hpp"
#include "framework/child_process.hpp"
#include "framework/clipboard.hpp"
#include "framework/dialog.hpp"
#include "framework/files.hpp"
#include "framework/image_scale.hpp"
#include "framework/loopback_http.hpp"
#include "framework/path_resolver.hpp"
#include "framework/runtime.hpp"
#include "framework/system.hpp"
#include "framework/single_instance.hpp"
