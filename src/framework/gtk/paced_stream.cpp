/*
 * Serves a GBytes body through a GInputStream subclass. Its synchronous read copies straight from
 * the bytes at a moving offset. Its asynchronous read runs that same copy, counts the bytes handed
 * over, and once a burst reaches burst_bytes completes that read from a timer pause_ms later
 * instead of at once. The stream holds its own reference to the bytes from creation until
 * finalize. reply_body_stream picks this stream only for bodies of paced_from_size or more, and a
 * plain memory stream otherwise.
 */
#include "framework/gtk/paced_stream.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "framework/gtk/gobject_ref.hpp"

namespace fw::paced_replies {
namespace {

// After the window's redraw (GDK_PRIORITY_REDRAW) and layout, and after the web view's own messages.
constexpr int read_done_priority = G_PRIORITY_DEFAULT_IDLE;
// With reads of 8 KiB each, a burst is eight reads: the eighth brings since_pause to 65536, and
// only that read's completion waits for the timer.
constexpr gsize burst_bytes = 64 * 1024;
constexpr guint pause_ms = 1;

struct FwPacedStream {
  GInputStream parent;
  // The stream's own reference, taken in paced_input_stream_new and dropped in finalize.
  GBytes* bytes;
  // The read position, which never passes the size of bytes because each read takes at most what
  // remains.
  gsize offset;
  gsize since_pause;  // bytes handed over since the last pause
};

struct FwPacedStreamClass {
  GInputStreamClass parent_class;
};

GType fw_paced_stream_get_type();

#define PACED_STREAM(object) (G_TYPE_CHECK_INSTANCE_CAST((object), fw_paced_stream_get_type(), FwPacedStream))

G_DEFINE_TYPE(FwPacedStream, fw_paced_stream, G_TYPE_INPUT_STREAM)

gssize paced_read(GInputStream* object, void* buffer, gsize count, GCancellable* cancellable,
                  GError** error) {
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  FwPacedStream* stream = PACED_STREAM(object);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(stream->bytes, &size));
  // Takes at most what remains, so once the end is reached n is 0, which readers take as end of
  // stream.
  const gsize n = std::min(count, size - stream->offset);
  if (n > 0) std::memcpy(buffer, data + stream->offset, n);
  stream->offset += n;
  return static_cast<gssize>(n);
}

struct PausedRead {
  GObjectRef<GTask> task;
  gssize count;
};

gboolean finish_paused_read(gpointer data) {
  // Takes ownership of the PausedRead allocated in paced_read_async, so it and its task reference
  // are released when this returns.
  const std::unique_ptr<PausedRead> paused(static_cast<PausedRead*>(data));
  g_task_return_int(paused->task.get(), paused->count);
  return G_SOURCE_REMOVE;
}

void paced_read_async(GInputStream* object, void* buffer, gsize count, int io_priority,
                      GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  GObjectRef<GTask> task(g_task_new(object, cancellable, callback, user_data));
  // In GLib the larger number is the lower priority, so a completion never runs ahead of sources
  // more urgent than read_done_priority.
  const int priority = std::max(io_priority, read_done_priority);
  // A task returned in the call that made it completes from an idle source of its own priority.
  g_task_set_priority(task.get(), priority);
  GError* error = nullptr;
  const gssize n = paced_read(object, buffer, count, cancellable, &error);
  if (n < 0) {
    g_task_return_error(task.get(), error);
    return;
  }
  FwPacedStream* stream = PACED_STREAM(object);
  stream->since_pause += static_cast<gsize>(n);
  // End of stream (n of 0) and reads inside a burst complete at once; only the read that fills a
  // burst is delayed.
  if (stream->since_pause < burst_bytes || n == 0) {
    g_task_return_int(task.get(), n);
    return;
  }
  // Resets before the pause so the next burst counts from zero; the bytes are already in the
  // caller's buffer, and only the completion waits.
  stream->since_pause = 0;
  // The timer fires after pause_ms at the same priority and hands the task and its count to
  // finish_paused_read.
  g_timeout_add_full(priority, pause_ms, finish_paused_read, new PausedRead{std::move(task), n}, nullptr);
}

gssize paced_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

void fw_paced_stream_finalize(GObject* object) {
  g_bytes_unref(PACED_STREAM(object)->bytes);
  G_OBJECT_CLASS(fw_paced_stream_parent_class)->finalize(object);
}

void fw_paced_stream_class_init(FwPacedStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = fw_paced_stream_finalize;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = paced_read;
  input->read_async = paced_read_async;
  input->read_finish = paced_read_finish;
}

void fw_paced_stream_init(FwPacedStream* stream) {
  stream->bytes = nullptr;
  stream->offset = 0;
  stream->since_pause = 0;
}

}  // namespace

// The stream takes its own reference, so the caller keeps, and must still release, its own
// reference.
GInputStream* paced_input_stream_new(GBytes* bytes) {
  auto* stream = PACED_STREAM(g_object_new(fw_paced_stream_get_type(), nullptr));
  stream->bytes = g_bytes_ref(bytes);
  return G_INPUT_STREAM(stream);
}

GInputStream* reply_body_stream(GBytes* bytes) {
  // With paced_from_size at 256 KiB, a 300 KiB body is paced and a 100 KiB body is not; a body of
  // exactly 256 KiB is paced.
  return g_bytes_get_size(bytes) >= paced_from_size ? paced_input_stream_new(bytes)
                                                    : g_memory_input_stream_new_from_bytes(bytes);
}

}  // namespace fw::paced_replies
