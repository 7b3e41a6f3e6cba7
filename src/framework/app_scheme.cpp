/*
 * Holds the platform-neutral decisions for the app scheme. route_request sends a path to the
 * bridge, a page resource or the assets. For a bridge path, check_bridge_request screens the
 * request before its body is read, and run_command dispatches the accepted call. For a page
 * resource, check_resource_method screens the method and make_page_resource builds the answer on
 * the resource_workers pool. Every bridge error goes through error_answer, which carries the
 * message as a JSON string body.
 */
#include "framework/app_scheme.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>

#include <nlohmann/json.hpp>

#include "framework/files.hpp"
#include "framework/plugins.hpp"

namespace fw::scheme {

std::string json_text(std::string_view message) {
  // dump uses no indent and keeps non-ASCII characters as UTF-8, and the replace handler
  // substitutes invalid bytes instead of throwing. For example, say "hi" becomes "say \"hi\"".
  return nlohmann::json(std::string(message)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Answer error_answer(unsigned status, std::string_view message) { return Answer{status, json_text(message)}; }

Answer call_failed(std::string_view message) { return error_answer(400, message); }

std::variant<Answer, AcceptedCall> check_bridge_request(const BridgeRequest& request,
                                                        std::string_view bridge_key) {
  const std::string name(request.name);
  // A request without an Origin header passes this check. any_origin lets the foreign page read
  // its own refusal.
  if (request.origin && kOwnOrigin != request.origin) {
    Answer refused = error_answer(403, "Command " + name + " refused: the call came from " + request.origin +
                                           ", not from the app's own page");
    refused.any_origin = true;
    return refused;
  }
  // A missing method counts as a method other than POST.
  if (!request.method || std::strcmp(request.method, "POST") != 0)
    return error_answer(405, "Command " + name + " must be called with POST");
  // An empty bridge key refuses every call, so an unset key can never match.
  if (!request.marker || bridge_key.empty() || bridge_key != request.marker)
    return error_answer(
        400, "Command " + name + " refused: native commands are called through window.__VARDELLE__.invoke");
  AcceptedCall call;
  call.part = read_part_header(request.part);
  // A present part header that read_part_header cannot read is refused. An absent header leaves
  // part empty, meaning a whole body.
  if (request.part && !call.part)
    return error_answer(400, "Command " + name + " refused: malformed " + kPartMarker + " header");
  // A body counts as bytes only if its type starts with the octet-stream type, so
  // "application/octet-stream; x" is bytes and a missing type is JSON.
  call.bytes =
      request.content_type && std::string_view(request.content_type).starts_with("application/octet-stream");
  return call;
}

Answer part_kept() { return Answer{200, "null"}; }

Answer part_does_not_fit(std::string_view name) {
  return body_unreadable(name, "a part of them does not fit the others");
}

Answer part_missing(std::string_view name) { return body_unreadable(name, "a part of them is missing"); }

Answer body_unreadable(std::string_view name, std::string_view why) {
  return call_failed(arguments_unreadable(name, why));
}

void run_command(Application& app, CommandCall& call) {
  const std::string name = call.name();
  try {
    if (name.starts_with("plugin:")) {
      run_plugin_command(app, call);
    } else if (!app.handler || !app.handler(call)) {
      if (!call.replied()) call.reject("Command " + name + " not found");
    }
  } catch (const std::exception& e) {
    call.reject("command " + name + " failed: " + e.what());
  }
}

Route route_request(const Application& app, std::string_view path) {
  // The bridge prefix is tested first, so no resource prefix can capture bridge calls. For
  // "/__ipc/greet", rest is "greet". The handler pointer points into app.page_resources.
  if (path.starts_with(kIpcPrefix))
    return Route{Route::Kind::Bridge, path.substr(kIpcPrefix.size()), nullptr};
  for (const auto& [prefix, handler] : app.page_resources) {
    if (path.starts_with(prefix))
      return Route{Route::Kind::PageResource, path.substr(prefix.size()), &handler};
  }
  return Route{Route::Kind::Asset, path, nullptr};
}

bool is_own_host(const char* host) { return host && std::strcmp(host, "localhost") == 0; }

std::optional<Answer> check_resource_method(const char* method) {
  // A null method is let through; only a present method other than GET is refused.
  if (method && std::strcmp(method, "GET") != 0) return Answer{405, "only GET is served here", "text/plain"};
  return std::nullopt;
}

Answer resource_path_unusable() {
  return Answer{400, "the request path is not a valid URL path", "text/plain"};
}

PageResource make_page_resource(const PageResourceHandler& handler, const ShellHandle& handle,
                                const std::string& rest) {
  try {
    return handler(handle, rest);
  } catch (const std::exception& e) {
    PageResource failed{500, "text/plain", {}};
    const std::string text = std::string("the resource could not be made: ") + e.what();
    failed.body.assign(text.begin(), text.end());
    return failed;
  }
}

// With 16 cores, 16/2 = 8 is clamped to 4. With 2 cores, 1 rises to 2, and 0 (unknown cores) also
// gives 2.
std::size_t resource_worker_count(unsigned cores) { return std::clamp<std::size_t>(cores / 2, 2, 4); }

WorkerPool& resource_workers() {
  // The pool is created on first use and never deleted, so it is still there during static
  // destruction at exit.
  static WorkerPool* pool = new WorkerPool(resource_worker_count(std::thread::hardware_concurrency()),
                                           WorkerPool::Order::NewestFirst);
  return *pool;
}

bool navigation_allowed(std::string_view uri) {
  return uri.starts_with("app://localhost/") || uri == "app://localhost" || uri == "about:blank" ||
         uri == "about:srcdoc";
}

bool is_page_made_resource(std::string_view uri) { return uri.starts_with("blob:app://localhost/"); }

std::filesystem::path download_target(const std::filesystem::path& folder, std::string_view suggested,
                                      const std::function<bool(const std::filesystem::path&)>& taken) {
  // filename() drops any directories, so "../x/report.pdf" becomes report.pdf.
  std::filesystem::path name = path_from_utf8(suggested).filename();
  if (name.empty() || name == "." || name == "..") name = "download";
  std::filesystem::path target = folder / name;
  const std::filesystem::path stem = target.stem(), extension = target.extension();
  // If report.pdf is taken, the next try is "report (1).pdf". For archive.tar.gz, the stem is
  // archive.tar and the extension .gz, giving "archive.tar (1).gz". At most 9999 numbered names
  // are tried, and the last one tried is returned.
  for (int n = 1; taken(target) && n < 10000; ++n) {
    target = folder / stem;
    target += " (" + std::to_string(n) + ")";
    target += extension;
  }
  return target;
}

}  // namespace fw::scheme
