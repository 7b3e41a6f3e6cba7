// The "app" scheme: the embedded assets under app://localhost/, and the
// command bridge under app://localhost/__ipc/<command>.
//
// A bridge request is checked (method, Origin) and its body read on the UI
// thread, then queued in arrival order for the one command thread, which runs
// the command handler (or the plugin commands); the reply is sent back to the
// page from the UI thread.
#include <libsoup/soup.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "framework/bridge_json.hpp"
#include "framework/host.hpp"
#include "framework/plugins.hpp"
#include "framework/runtime.hpp"

namespace fw {

namespace {

constexpr std::string_view ipc_prefix = "/__ipc/";
constexpr std::string_view own_origin = "app://localhost";
constexpr const char* invoke_marker = "X-Vardelle-Invoke";

// One request that reached the command queue, its body read.
struct QueuedCall {
  std::string name;
  bool bytes = false;
  std::vector<unsigned char> body;
  CommandCall::Reply reply;
};

}  // namespace

class CommandQueue {
 public:
  explicit CommandQueue(std::shared_ptr<AppCore> core) : self_(std::move(core)), core_(*self_) {
    std::thread([this] { loop(); }).detach();
  }

  // UI thread: the arrival number of a new request.
  std::uint64_t reserve() { return next_reserved_++; }

  // UI thread, at exit: lets the command under way finish (a write is never
  // cut short by the end of the process) and runs no further command.
  void close(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    closing_ = true;
    idle_.wait_for(lock, limit, [this] { return !running_; });
  }

  // Any thread: the request with this number is ready (or dropped).
  void fill(std::uint64_t seq, std::optional<QueuedCall> call) {
    {
      std::lock_guard lock(mutex_);
      ready_.emplace(seq, std::move(call));
    }
    wake_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      std::optional<QueuedCall> item;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return ready_.contains(next_run_); });
        auto node = ready_.extract(next_run_++);
        if (closing_) continue;
        item = std::move(node.mapped());
        running_ = true;
      }
      if (item) run(std::move(*item));
      {
        std::lock_guard lock(mutex_);
        running_ = false;
      }
      idle_.notify_all();
    }
  }

  void run(QueuedCall item) {
    const ShellHandle handle(self_);
    std::optional<CommandCall> call;
    if (item.bytes) {
      call.emplace(std::move(item.name), std::move(item.body), handle, std::move(item.reply));
    } else {
      nlohmann::json args = nlohmann::json::object();
      if (!item.body.empty()) {
        auto parsed = parse_bridge_json(
            std::string_view(reinterpret_cast<const char*>(item.body.data()), item.body.size()));
        if (!parsed) {
          item.reply.err("invalid args for command `" + item.name + "`: the arguments are not JSON: " + parsed.error());
          return;
        }
        args = std::move(*parsed);
        std::vector<unsigned char>().swap(item.body);  // the text is no longer needed
      }
      call.emplace(std::move(item.name), std::move(args), handle, std::move(item.reply));
    }
    const std::string name = call->name();
    try {
      if (name.starts_with("plugin:")) {
        run_plugin_command(core_, *call);
      } else if (!core_.handler || !core_.handler(*call)) {
        if (!call->replied()) call->reject("Command " + name + " not found");
      }
    } catch (const std::exception& e) {
      call->reject("command " + name + " failed: " + e.what());
    }
  }

 private:
  std::shared_ptr<AppCore> self_;
  AppCore& core_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  bool running_ = false;
  bool closing_ = false;
  std::map<std::uint64_t, std::optional<QueuedCall>> ready_;
  std::uint64_t next_reserved_ = 0;  // UI thread only
  std::uint64_t next_run_ = 0;       // command thread only
};

namespace {

// UI thread: answers the request with a complete body.
void respond(WebKitURISchemeRequest* request, unsigned status, std::string_view body, std::string_view content_type,
             bool any_origin = false) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Headers set here replace the response's own, so the type is named again.
  soup_message_headers_append(headers, "Content-Type", std::string(content_type).c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // A refusal may be read by the foreign page that was refused; nothing else is shared.
  if (any_origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Holds the WebKit request until its reply has been sent on the UI thread.
struct RequestRef {
  explicit RequestRef(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
  ~RequestRef() { g_object_unref(request); }
  WebKitURISchemeRequest* request;
};

CommandCall::Reply reply_for(std::shared_ptr<RequestRef> ref) {
  return CommandCall::Reply{
      [ref](std::string json_text) {
        runtime::run_on_ui([ref, text = std::move(json_text)] {
          respond(ref->request, 200, text, "application/json");
        });
      },
      [ref](std::string message) {
        runtime::run_on_ui([ref, text = json_string(message)] { respond(ref->request, 400, text, "application/json"); });
      },
  };
}

struct BodyRead {
  Host* host;
  std::shared_ptr<RequestRef> ref;
  GInputStream* stream;
  std::uint64_t seq;
  QueuedCall call;
};

void read_next_chunk(BodyRead* read);

void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<BodyRead*>(data);
  GError* error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!chunk) {
    const std::string message = "could not read the arguments of command " + read->call.name + ": " +
                                (error ? error->message : "unknown error");
    g_clear_error(&error);
    read->host->commands->fill(read->seq, std::nullopt);
    respond(read->ref->request, 400, json_string(message), "application/json");
    g_object_unref(read->stream);
    delete read;
    return;
  }
  gsize size = 0;
  const auto* data_ptr = static_cast<const unsigned char*>(g_bytes_get_data(chunk, &size));
  if (size == 0) {
    g_bytes_unref(chunk);
    g_object_unref(read->stream);
    read->host->commands->fill(read->seq, std::move(read->call));
    delete read;
    return;
  }
  read->call.body.insert(read->call.body.end(), data_ptr, data_ptr + size);
  g_bytes_unref(chunk);
  read_next_chunk(read);
}

void read_next_chunk(BodyRead* read) {
  g_input_stream_read_bytes_async(read->stream, 256 * 1024, G_PRIORITY_DEFAULT, nullptr, on_chunk, read);
}

void handle_ipc(Host& host, WebKitURISchemeRequest* request, std::string_view encoded_name) {
  char* decoded = g_uri_unescape_string(std::string(encoded_name).c_str(), nullptr);
  const std::string name = decoded ? decoded : "";
  g_free(decoded);

  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  if (origin && own_origin != origin) {
    respond(request, 403,
            json_string("Command " + name + " refused: the call came from " + origin + ", not from the app's own page"),
            "application/json", true);
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::strcmp(method, "POST") != 0) {
    respond(request, 405, json_string("Command " + name + " must be called with POST"), "application/json");
    return;
  }
  // WebKit's body reader crashes on Blob and FormData-with-Blob bodies, and a
  // request's headers cannot tell such a body from an ArrayBuffer. Only the
  // bridge client's own requests, which carry nothing but text or ArrayBuffer
  // bodies, are read; any other request is refused unread.
  const char* marker = headers ? soup_message_headers_get_one(headers, invoke_marker) : nullptr;
  if (!marker || std::strcmp(marker, "1") != 0) {
    respond(request, 400,
            json_string("Command " + name + " refused: native commands are called through window.__VARDELLE__.invoke"),
            "application/json");
    return;
  }
  const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;

  auto* read = new BodyRead{&host, std::make_shared<RequestRef>(request), nullptr, host.commands->reserve(), {}};
  read->call.name = name;
  read->call.bytes = type && std::string_view(type).starts_with("application/octet-stream");
  read->call.reply = reply_for(read->ref);
  read->stream = webkit_uri_scheme_request_get_http_body(request);
  if (!read->stream) {  // no body: a call without arguments
    host.commands->fill(read->seq, std::move(read->call));
    delete read;
    return;
  }
  read_next_chunk(read);
}

void serve_asset(Host& host, WebKitURISchemeRequest* request, std::string_view path) {
  const AssetTable* assets = host.core->context.assets;
  auto asset = assets ? resolve_asset(*assets, path) : std::nullopt;
  if (!asset) {
    respond(request, 404, "not found", "text/plain");
    return;
  }
  respond(request, 200,
          std::string_view(reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size()),
          asset_content_type(asset->key));
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request),
                          static_cast<GUriFlags>(G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY |
                                                 G_URI_FLAGS_ENCODED_FRAGMENT),
                          nullptr);
  if (!uri || !g_uri_get_host(uri) || std::strcmp(g_uri_get_host(uri), "localhost") != 0) {
    if (uri) g_uri_unref(uri);
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::string path = g_uri_get_path(uri);
  g_uri_unref(uri);
  if (std::string_view(path).starts_with(ipc_prefix)) {
    handle_ipc(host, request, std::string_view(path).substr(ipc_prefix.size()));
  } else {
    serve_asset(host, request, path);
  }
}

}  // namespace

void close_command_queue(Host& host) {
  if (host.commands) host.commands->close(std::chrono::seconds(60));
}

void register_app_scheme(Host& host, std::shared_ptr<AppCore> core) {
  host.commands = new CommandQueue(std::move(core));  // lives as long as the process
  webkit_web_context_register_uri_scheme(host.web_context, "app", on_app_request, &host, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(host.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
}

}  // namespace fw
