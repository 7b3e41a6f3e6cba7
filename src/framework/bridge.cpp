// The "app" scheme: the embedded assets under app://localhost/, and the
// command bridge under app://localhost/__ipc/<command>.
//
// A bridge request is checked (method, Origin) and its body read on the UI
// thread (asynchronously), then queued in arrival order for the one command
// thread, which parses the arguments and runs the command handler (or the
// plugin commands); the reply is sent back to the page from the UI thread.
//
// The page sends a large body in parts, one request each, so that neither the
// page nor this process spends long on one request: every part but the last is
// kept here and answered at once; the last one queues the call, whose reply it
// carries.
#include <libsoup/soup.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "framework/bridge_json.hpp"
#include "framework/bridge_key.hpp"
#include "framework/host.hpp"
#include "framework/plugins.hpp"
#include "framework/runtime.hpp"

namespace fw {

namespace {

constexpr std::string_view ipc_prefix = "/__ipc/";
constexpr std::string_view own_origin = "app://localhost";
constexpr const char* invoke_marker = "X-Vardelle-Invoke";
// "<call id> <index> <count>" on each part of a body sent in parts.
constexpr const char* part_marker = "X-Vardelle-Part";
// Calls whose last part has not come yet (the page went away mid-call): the
// oldest is dropped beyond this many.
constexpr std::size_t max_pending_calls = 8;

// One request that reached the command queue, its body read.
struct QueuedCall {
  std::string name;
  bool bytes = false;
  std::vector<std::vector<unsigned char>> head;  // the earlier parts of a body sent in parts
  std::vector<unsigned char> body;
  CommandCall::Reply reply;
};

// One part of a body sent in parts, as its header names it.
struct PartOf {
  std::string id;
  std::size_t index = 0;
  std::size_t count = 0;
};

std::optional<PartOf> read_part_header(const char* value) {
  if (!value) return std::nullopt;
  const std::string_view text(value);
  const auto first = text.find(' ');
  const auto second = first == std::string_view::npos ? first : text.find(' ', first + 1);
  if (second == std::string_view::npos || first == 0 || first > 64) return std::nullopt;
  PartOf part{std::string(text.substr(0, first))};
  const auto number = [](std::string_view digits, std::size_t& out) {
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty();
  };
  if (!number(text.substr(first + 1, second - first - 1), part.index) || !number(text.substr(second + 1), part.count)) {
    return std::nullopt;
  }
  if (part.count < 2 || part.count > 65536 || part.index >= part.count) return std::nullopt;
  return part;
}

// The parts of one call received so far (UI thread only).
struct PendingCall {
  std::string name;
  bool bytes = false;
  std::size_t count = 0;
  std::uint64_t started = 0;
  std::vector<std::optional<std::vector<unsigned char>>> parts;
};

}  // namespace

class CommandQueue {
 public:
  explicit CommandQueue(std::shared_ptr<AppCore> core) : self_(std::move(core)), core_(*self_) {
    std::thread([this] { loop(); }).detach();
  }

  // UI thread: the arrival number of a new request.
  std::uint64_t reserve() { return next_reserved_++; }

  // UI thread: keeps an earlier part of a call; false when it does not fit the
  // call's other parts.
  bool keep_part(const PartOf& part, const std::string& name, bool bytes, std::vector<unsigned char> body) {
    auto it = pending_.find(part.id);
    if (it == pending_.end()) {
      if (pending_.size() >= max_pending_calls) {
        auto oldest = pending_.begin();
        for (auto i = pending_.begin(); i != pending_.end(); ++i) {
          if (i->second.started < oldest->second.started) oldest = i;
        }
        pending_.erase(oldest);
      }
      PendingCall call{name, bytes, part.count, next_pending_++, {}};
      call.parts.resize(part.count);
      it = pending_.emplace(part.id, std::move(call)).first;
    }
    PendingCall& call = it->second;
    if (call.name != name || call.bytes != bytes || call.count != part.count || call.parts[part.index]) {
      pending_.erase(it);
      return false;
    }
    call.parts[part.index] = std::move(body);
    return true;
  }

  // UI thread: the earlier parts of a call whose last part has come, in
  // order; nothing when one is missing or does not fit.
  std::optional<std::vector<std::vector<unsigned char>>> take_parts(const PartOf& part, const std::string& name,
                                                                     bool bytes) {
    auto node = pending_.extract(part.id);
    if (node.empty()) return std::nullopt;
    PendingCall& call = node.mapped();
    if (call.name != name || call.bytes != bytes || call.count != part.count) return std::nullopt;
    std::vector<std::vector<unsigned char>> head;
    head.reserve(call.count - 1);
    for (std::size_t i = 0; i + 1 < call.count; ++i) {
      if (!call.parts[i]) return std::nullopt;
      head.push_back(std::move(*call.parts[i]));
    }
    if (call.parts[call.count - 1]) return std::nullopt;
    return head;
  }

  // UI thread: a part failed to arrive whole; the call cannot complete.
  void drop_parts(const std::string& id) { pending_.erase(id); }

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
    if (!item.head.empty()) {
      std::size_t size = item.body.size();
      for (const auto& part : item.head) size += part.size();
      std::vector<unsigned char> whole;
      whole.reserve(size);
      for (auto& part : item.head) {
        whole.insert(whole.end(), part.begin(), part.end());
        std::vector<unsigned char>().swap(part);
      }
      whole.insert(whole.end(), item.body.begin(), item.body.end());
      item.body = std::move(whole);
      item.head.clear();
    }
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
  std::map<std::string, PendingCall> pending_;  // UI thread only
  std::uint64_t next_pending_ = 0;             // UI thread only
  std::uint64_t next_run_ = 0;       // command thread only
};

namespace {

// UI thread: answers the request with a complete body.
void respond_bytes(WebKitURISchemeRequest* request, unsigned status, GBytes* bytes, std::string_view content_type,
                   bool any_origin) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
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

void respond(WebKitURISchemeRequest* request, unsigned status, std::string_view body, std::string_view content_type,
             bool any_origin = false) {
  respond_bytes(request, status, g_bytes_new(body.data(), body.size()), content_type, any_origin);
}

// The same, handing the body over without a copy (a reply can be tens of megabytes).
void respond_owned(WebKitURISchemeRequest* request, unsigned status, std::string body, std::string_view content_type) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  respond_bytes(request, status, bytes, content_type, false);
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
        runtime::run_on_ui([ref, text = std::move(json_text)]() mutable {
          respond_owned(ref->request, 200, std::move(text), "application/json");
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
  std::optional<PartOf> part;
  std::uint64_t seq = 0;  // a call's last (or only) request only
  QueuedCall call;

  bool queues() const { return !part || part->index + 1 == part->count; }
};

// UI thread: the whole body of a request has been read.
void body_done(BodyRead* read) {
  CommandQueue& commands = *read->host->commands;
  if (!read->part) {
    commands.fill(read->seq, std::move(read->call));
    return;
  }
  const PartOf& part = *read->part;
  if (!read->queues()) {
    if (commands.keep_part(part, read->call.name, read->call.bytes, std::move(read->call.body))) {
      respond(read->ref->request, 200, "null", "application/json");
    } else {
      respond(read->ref->request, 400,
              json_string("could not read the arguments of command " + read->call.name +
                          ": a part of them does not fit the others"),
              "application/json");
    }
    return;
  }
  auto head = commands.take_parts(part, read->call.name, read->call.bytes);
  if (!head) {
    commands.fill(read->seq, std::nullopt);
    respond(read->ref->request, 400,
            json_string("could not read the arguments of command " + read->call.name + ": a part of them is missing"),
            "application/json");
    return;
  }
  read->call.head = std::move(*head);
  commands.fill(read->seq, std::move(read->call));
}

void read_next_chunk(BodyRead* read);

void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<BodyRead*>(data);
  GError* error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!chunk) {
    const std::string message = "could not read the arguments of command " + read->call.name + ": " +
                                (error ? error->message : "unknown error");
    g_clear_error(&error);
    if (read->queues()) read->host->commands->fill(read->seq, std::nullopt);
    if (read->part) read->host->commands->drop_parts(read->part->id);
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
    body_done(read);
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
  // bridge client's own requests, which carry its key and nothing but text or
  // ArrayBuffer bodies, are read; any other request is refused unread.
  const char* marker = headers ? soup_message_headers_get_one(headers, invoke_marker) : nullptr;
  if (!marker || host.bridge_key.empty() || host.bridge_key != marker) {
    respond(request, 400,
            json_string("Command " + name + " refused: native commands are called through window.__VARDELLE__.invoke"),
            "application/json");
    return;
  }
  const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
  const char* part_header = headers ? soup_message_headers_get_one(headers, part_marker) : nullptr;
  std::optional<PartOf> part = read_part_header(part_header);
  if (part_header && !part) {
    respond(request, 400, json_string("Command " + name + " refused: malformed " + part_marker + " header"),
            "application/json");
    return;
  }

  auto* read = new BodyRead{&host, std::make_shared<RequestRef>(request), nullptr, std::move(part), 0, {}};
  read->call.name = name;
  read->call.bytes = type && std::string_view(type).starts_with("application/octet-stream");
  // The call takes its place in the queue when its last request comes.
  if (read->queues()) {
    read->seq = host.commands->reserve();
    read->call.reply = reply_for(read->ref);
  }
  read->stream = webkit_uri_scheme_request_get_http_body(request);
  if (!read->stream) {  // no body: a call without arguments (or an empty part)
    body_done(read);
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
  host.bridge_key = make_bridge_key();
  webkit_web_context_register_uri_scheme(host.web_context, "app", on_app_request, &host, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(host.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
}

}  // namespace fw
