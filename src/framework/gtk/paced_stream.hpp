// A WebKit workaround, kept to this file and namespace: the body of a large
// reply to the web view, handed over at a pace the page can take while it
// keeps drawing. The web view reads a reply's body 8 KiB at
// a time on the UI thread and passes each piece to the web process as a
// message of its own, which the page's thread handles ahead of drawing the
// page; from memory the pieces come as fast as they can be read, so a body of
// tens of megabytes buries the page's thread in messages and its frames stop
// until it has caught up (0.2 to 0.7 s for a 37 MB picture on a busy machine,
// with the page's scripts idle). This stream hands the body over in bursts of
// 64 KiB with a turn of the UI loop's timers between them, each read
// completing after the window's redraw, so that the page draws between
// bursts (bursts of 128 KiB still let a 397 ms gap through under a load of
// 20 on 8 cores); the page took the picture no slower than the unpaced flood.
//
// It may go once the web view hands a custom-scheme body to the web process
// in pieces the page's thread does not put ahead of its frames: then the
// frame gaps of e2e/bench-large-image.mjs and e2e/bench-bridge.mjs with
// reply_body_stream always answering a memory stream must stay under their
// targets. Internal to the framework (the GLib implementation).
#pragma once

#include <gio/gio.h>

namespace fw::paced_replies {

// Bodies from this size on are paced; smaller ones go as they are.
inline constexpr gsize paced_from_size = 256 * 1024;

// A new input stream over the bytes (the stream adds its own reference).
GInputStream* paced_input_stream_new(GBytes* bytes);

// The stream a reply's body goes to the web view in: paced from
// paced_from_size on, else a plain memory stream.
GInputStream* reply_body_stream(GBytes* bytes);

}  // namespace fw::paced_replies
