// The "app" scheme: the embedded assets under app://localhost/, the
// command bridge under app://localhost/__ipc/<command>, and the resources the
// application makes itself under the prefixes it registered.
//
// A bridge request is checked (method, Origin) and its body read on the UI
// thread (asynchronously), then queued in arrival order for the one command
// thread (command_queue.hpp), which parses the arguments and runs the command
// handler (or the plugin commands); the reply is sent back to the page from
// the UI thread.
//
// The page sends a large body in parts, one request each, so that neither the
// page nor this process spends long on one request: every part but the last is
// kept by the queue and answered at once; the last one queues the call, whose
// reply it carries.
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "framework/app_scheme.hpp"
#include "framework/bridge_key.hpp"
#include "framework/command_queue.hpp"
#include "framework/gtk/gobject_ref.hpp"
#include "framework/gtk/host.hpp"
#include "framework/gtk/paced_stream.hpp"
#include "framework/runtime.hpp"

namespace fw {

namespace {

// UI thread: answers the request with a complete body.
void respond_bytes(WebKitURISchemeRequest* request, unsigned status, GBytesOwned bytes,
                   std::string_view content_type, bool any_origin) {
  // A large body is read by the web view without holding the window's frames up (paced_stream.hpp).
  const GObjectRef<GInputStream> stream(paced_replies::reply_body_stream(bytes.get()));
  const GObjectRef<WebKitURISchemeResponse> owned_response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  WebKitURISchemeResponse* response = owned_response.get();
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Headers set here replace the response's own, so the type is named again.
  soup_message_headers_append(headers, "Content-Type", std::string(content_type).c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // A refusal may be read by the foreign page that was refused; nothing else is shared.
  if (any_origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers over
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void respond(WebKitURISchemeRequest* request, unsigned status, std::string_view body,
             std::string_view content_type, bool any_origin = false) {
  respond_bytes(request, status, GBytesOwned(g_bytes_new(body.data(), body.size())), content_type,
                any_origin);
}

void respond(WebKitURISchemeRequest* request, const scheme::Answer& answer) {
  respond(request, answer.status, answer.body, answer.content_type, answer.any_origin);
}

// The same, handing the body over without a copy (a reply can be tens of megabytes).
void respond_owned(WebKitURISchemeRequest* request, unsigned status, std::string body,
                   std::string_view content_type) {
  auto owned = std::make_unique<std::string>(std::move(body));
  GBytesOwned bytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      owned.get()));
  owned.release();  // the bytes free it
  respond_bytes(request, status, std::move(bytes), content_type, false);
}

// Holds the WebKit request until its reply has been sent on the UI thread.
using RequestRef = GObjectRef<WebKitURISchemeRequest>;

CommandCall::Reply reply_for(std::shared_ptr<RequestRef> ref) {
  return CommandCall::Reply{
      [ref](std::string json_text) {
        runtime::run_on_ui([ref, text = std::move(json_text)]() mutable {
          respond_owned(ref->get(), 200, std::move(text), "application/json");
        });
      },
      [ref](std::string message) {
        runtime::run_on_ui([ref, answer = scheme::call_failed(message)] { respond(ref->get(), answer); });
      },
  };
}

struct BodyRead {
  Host* host;
  std::shared_ptr<RequestRef> ref;
  GObjectRef<GInputStream> stream;
  std::optional<PartOf> part;
  std::uint64_t seq = 0;  // a call's last (or only) request only
  QueuedCall call;

  bool queues() const { return !part || part->index + 1 == part->count; }
};

// UI thread: the whole body of a request has been read.
void body_done(std::unique_ptr<BodyRead> read) {
  CommandQueue& commands = *read->host->commands;
  if (!read->part) {
    commands.fill(read->seq, std::move(read->call));
    return;
  }
  const PartOf& part = *read->part;
  if (!read->queues()) {
    respond(read->ref->get(),
            commands.keep_part(part, read->call.name, read->call.bytes, std::move(read->call.body))
                ? scheme::part_kept()
                : scheme::part_does_not_fit(read->call.name));
    return;
  }
  auto head = commands.take_parts(part, read->call.name, read->call.bytes);
  if (!head) {
    commands.fill(read->seq, std::nullopt);
    respond(read->ref->get(), scheme::part_missing(read->call.name));
    return;
  }
  read->call.head = std::move(*head);
  commands.fill(read->seq, std::move(read->call));
}

void read_next_chunk(std::unique_ptr<BodyRead> read);

void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));  // back from the pending read
  GError* failure = nullptr;
  const GBytesOwned chunk(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &failure));
  const GErrorOwned error(failure);
  if (!chunk) {
    if (read->queues()) read->host->commands->fill(read->seq, std::nullopt);
    if (read->part) read->host->commands->drop_parts(read->part->id);
    respond(read->ref->get(),
            scheme::body_unreadable(read->call.name, error ? error->message : "unknown error"));
    return;
  }
  gsize size = 0;
  const auto* data_ptr = static_cast<const unsigned char*>(g_bytes_get_data(chunk.get(), &size));
  if (size == 0) {
    read->stream.reset();
    body_done(std::move(read));
    return;
  }
  read->call.body.insert(read->call.body.end(), data_ptr, data_ptr + size);
  read_next_chunk(std::move(read));
}

// The read is owned by the pending read until on_chunk takes it back.
void read_next_chunk(std::unique_ptr<BodyRead> read) {
  GInputStream* stream = read->stream.get();
  g_input_stream_read_bytes_async(stream, 256 * 1024, G_PRIORITY_DEFAULT, nullptr, on_chunk, read.release());
}

void handle_ipc(Host& host, WebKitURISchemeRequest* request, std::string_view encoded_name) {
  const GCharsOwned decoded(g_uri_unescape_string(std::string(encoded_name).c_str(), nullptr));
  const std::string name = decoded ? decoded.get() : "";

  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const auto header = [headers](const char* header_name) {
    return headers ? soup_message_headers_get_one(headers, header_name) : nullptr;
  };
  auto checked = scheme::check_bridge_request(
      scheme::BridgeRequest{name, webkit_uri_scheme_request_get_http_method(request), header("Origin"),
                            header(scheme::kInvokeMarker), header(scheme::kPartMarker),
                            header("Content-Type")},
      host.bridge_key);
  if (const auto* refused = std::get_if<scheme::Answer>(&checked)) {
    respond(request, *refused);
    return;
  }
  auto& accepted = std::get<scheme::AcceptedCall>(checked);

  auto read = std::make_unique<BodyRead>(BodyRead{
      &host, std::make_shared<RequestRef>(RequestRef::borrow(request)), {}, std::move(accepted.part), 0, {}});
  read->call.name = name;
  read->call.bytes = accepted.bytes;
  // The call takes its place in the queue when its last request comes.
  if (read->queues()) {
    read->seq = host.commands->reserve();
    read->call.reply = reply_for(read->ref);
  }
  read->stream = GObjectRef<GInputStream>(webkit_uri_scheme_request_get_http_body(request));
  if (!read->stream) {  // no body: a call without arguments (or an empty part)
    body_done(std::move(read));
    return;
  }
  read_next_chunk(std::move(read));
}

void serve_asset(Host& host, WebKitURISchemeRequest* request, std::string_view path) {
  const AssetTable* assets = host.app->description.assets;
  auto asset = assets ? resolve_asset(*assets, path) : std::nullopt;
  if (!asset) {
    respond(request, 404, "not found", "text/plain");
    return;
  }
  respond(request, 200,
          std::string_view(reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size()),
          asset_content_type(asset->key));
}

void serve_page_resource(Host& host, WebKitURISchemeRequest* request, const PageResourceHandler& handler,
                         std::string_view encoded_rest) {
  if (auto refused = scheme::check_resource_method(webkit_uri_scheme_request_get_http_method(request))) {
    respond(request, *refused);
    return;
  }
  const GCharsOwned decoded(g_uri_unescape_string(std::string(encoded_rest).c_str(), nullptr));
  if (!decoded) {
    respond(request, scheme::resource_path_unusable());
    return;
  }
  std::string rest = decoded.get();
  auto ref = std::make_shared<RequestRef>(RequestRef::borrow(request));
  const ShellHandle handle(host.app);
  // The request is released on the UI thread only: the job hands its
  // reference over to the reply.
  scheme::resource_workers().post([ref, handle, &handler, rest = std::move(rest)]() mutable {
    auto resource = std::make_shared<PageResource>(scheme::make_page_resource(handler, handle, rest));
    runtime::run_on_ui([ref = std::move(ref), resource] {
      // The bytes own the body from here: GLib frees it with them.
      auto body = std::make_unique<std::vector<std::uint8_t>>(std::move(resource->body));
      const auto data = body->data();
      const auto size = body->size();
      GBytesOwned bytes(g_bytes_new_with_free_func(
          data, size,
          [](gpointer owned) {
            std::unique_ptr<std::vector<std::uint8_t>>(static_cast<std::vector<std::uint8_t>*>(owned));
          },
          body.release()));
      respond_bytes(ref->get(), resource->status, std::move(bytes), resource->content_type, false);
    });
  });
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  const GOwned<GUri, g_uri_unref> uri(
      g_uri_parse(webkit_uri_scheme_request_get_uri(request),
                  static_cast<GUriFlags>(G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY |
                                         G_URI_FLAGS_ENCODED_FRAGMENT),
                  nullptr));
  if (!uri || !scheme::is_own_host(g_uri_get_host(uri.get()))) {
    const GErrorOwned error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const std::string path = g_uri_get_path(uri.get());
  const scheme::Route route = scheme::route_request(*host.app, path);
  switch (route.kind) {
    case scheme::Route::Kind::Bridge:
      handle_ipc(host, request, route.rest);
      return;
    case scheme::Route::Kind::PageResource:
      serve_page_resource(host, request, *route.handler, route.rest);
      return;
    case scheme::Route::Kind::Asset:
      serve_asset(host, request, path);
      return;
  }
}

}  // namespace

void close_command_queue(Host& host) {
  if (host.commands) host.commands->close(std::chrono::seconds(60));
}

void register_app_scheme(Host& host, std::shared_ptr<Application> app) {
  host.commands = std::make_unique<CommandQueue>(
      ShellHandle(app), [app = app.get()](CommandCall& call) { scheme::run_command(*app, call); });
  host.bridge_key = make_bridge_key();
  webkit_web_context_register_uri_scheme(host.web_context, "app", on_app_request, &host, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(host.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
}

}  // namespace fw
