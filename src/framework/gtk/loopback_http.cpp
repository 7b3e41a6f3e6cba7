// loopback_get on a plain GIO socket, the answer read to the close and parsed
// by parse_http_reply, rather than on libsoup's SoupSession: libsoup 3.2.3
// (Debian 12) takes answers the close cut short for whole ones. Measured
// through soup_session_send_and_read and through soup_session_send with
// g_input_stream_read (blocking and asynchronous), each of these came back as
// a 200 with no error, got-body and finished emitted as for a whole answer:
//   - "Content-Length: 7" and 3 bytes of body, or none: the body stream ends
//     without G_IO_ERROR_PARTIAL_INPUT;
//   - a chunked body whose last chunk never came ("2\r\n12\r\n") or cut
//     before a chunk's CRLF ("2\r\n12"), a chunk size that is no number
//     ("zz", read as the last chunk), a chunk longer than its size;
//   - a header block cut by the close at a line's end (its headers taken as
//     sent, an empty body), a header line without a colon.
// Only a chunk cut inside its bytes fails ("Connection terminated
// unexpectedly"). Counting the bytes against the Content-Length would catch
// the first case, but nothing libsoup reports tells a whole chunked body from
// a cut one, so a truncated picture would be stored as whole.
#include "framework/loopback_http.hpp"

#include <gio/gio.h>

#include <string>

#include "framework/gtk/gobject_ref.hpp"

namespace fw {
namespace {

// Room for the status line and headers on top of the body.
constexpr std::size_t kHeadRoom = std::size_t{64} << 10;

std::string error_text(const GError* error) { return error ? error->message : "unknown error"; }

}  // namespace

std::expected<HttpReply, std::string> loopback_get(std::uint16_t port, std::string_view path,
                                                   std::size_t body_limit, std::chrono::seconds timeout,
                                                   const std::vector<HttpHeader>& headers) {
  auto request = loopback_request_text(port, path, headers);
  if (!request) return std::unexpected(request.error());
  const std::string where = "127.0.0.1:" + std::to_string(port);

  GObjectRef<GSocketClient> client(g_socket_client_new());
  g_socket_client_set_timeout(client.get(), static_cast<guint>(timeout.count()));
  GError* raw_error = nullptr;
  GObjectRef<GSocketConnection> connection(
      g_socket_client_connect_to_host(client.get(), "127.0.0.1", port, nullptr, &raw_error));
  GErrorOwned error(raw_error);
  if (!connection) return std::unexpected("could not connect to " + where + ": " + error_text(error.get()));

  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
  raw_error = nullptr;
  if (!g_output_stream_write_all(out, request->data(), request->size(), nullptr, nullptr, &raw_error)) {
    error.reset(raw_error);
    return std::unexpected("could not send the request to " + where + ": " + error_text(error.get()));
  }

  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection.get()));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string raw;
  std::size_t filled = 0;
  for (;;) {
    // The buffer doubles, so a large answer is copied a few times rather than once per megabyte.
    if (raw.size() - filled < (std::size_t{256} << 10))
      raw.resize(
          std::min(std::max(raw.size() * 2, filled + (std::size_t{1} << 20)), body_limit + kHeadRoom + 1));
    raw_error = nullptr;
    const gssize got = g_input_stream_read(in, raw.data() + filled, raw.size() - filled, nullptr, &raw_error);
    if (got < 0) {
      error.reset(raw_error);
      return std::unexpected("could not read the answer of " + where + ": " + error_text(error.get()));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    if (filled > body_limit + kHeadRoom)
      return std::unexpected("the body is larger than " + std::to_string(body_limit) + " bytes");
    if (std::chrono::steady_clock::now() > deadline)
      return std::unexpected("the answer of " + where + " took longer than " +
                             std::to_string(timeout.count()) + " s");
  }
  raw.resize(filled);
  return parse_http_reply(raw, body_limit);
}

}  // namespace fw
