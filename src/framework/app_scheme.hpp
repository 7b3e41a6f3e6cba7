// The rules of the "app" scheme and of the page's navigation, which every
// platform keeps exactly: the platform reads a request's method, path and
// headers from its web view, asks these functions what to do, and sends the
// answer they give (gtk/bridge.cpp and gtk/event_loop.cpp on Linux).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "framework/application.hpp"
#include "framework/command_call.hpp"
#include "framework/command_queue.hpp"
#include "framework/worker_pool.hpp"

namespace fw::scheme {

inline constexpr std::string_view kIpcPrefix = "/__ipc/";
inline constexpr std::string_view kOwnOrigin = "app://localhost";
// The bridge client's key, on each of its requests.
inline constexpr const char* kInvokeMarker = "X-Vardelle-Invoke";
// "<call id> <index> <count>" on each part of a body sent in parts.
inline constexpr const char* kPartMarker = "X-Vardelle-Part";

// An answer the platform sends as it is: a status, a body with its type, and
// whether a page of any origin may read it (only a refusal of a foreign page).
struct Answer {
  unsigned status = 200;
  std::string body;
  std::string content_type = "application/json";
  bool any_origin = false;
  friend bool operator==(const Answer&, const Answer&) = default;
};

// A bridge request as the platform read it; a header it does not have is null.
struct BridgeRequest {
  std::string_view name;  // the command's name, unescaped
  const char* method = nullptr;
  const char* origin = nullptr;
  const char* marker = nullptr;  // kInvokeMarker's value
  const char* part = nullptr;    // kPartMarker's value
  const char* content_type = nullptr;
};

// A bridge request whose body is to be read: the part it is, when the body
// comes in parts, and whether the body is bytes rather than JSON text.
struct AcceptedCall {
  std::optional<PartOf> part;
  bool bytes = false;
};

// Checks a bridge request before its body is read, in this order: an Origin
// other than the app's own (403, readable by any origin), a method other
// than POST (405), a missing or wrong bridge key (400: such a request is
// never read, since the web view's body reader can fail on a Blob body), a
// malformed part header (400).
std::variant<Answer, AcceptedCall> check_bridge_request(const BridgeRequest& request,
                                                        std::string_view bridge_key);

// The JSON string of a message, invalid UTF-8 replaced.
std::string json_text(std::string_view message);

// Every error the bridge answers is made here: the status, and the message as
// a JSON string, which the page's promise rejects with. A call that ran and
// failed (CommandCall::reject), or whose arguments could not be read, is a 400.
Answer error_answer(unsigned status, std::string_view message);
Answer call_failed(std::string_view message);

// The answers while a body is read: a part kept (200 null), a part that
// does not fit the others, a missing part, a body that could not be read.
Answer part_kept();
Answer part_does_not_fit(std::string_view name);
Answer part_missing(std::string_view name);
Answer body_unreadable(std::string_view name, std::string_view why);

// Runs one call on the command thread: a "plugin:" command through the
// plugins, else the system's handler; a name neither knows is refused with
// "Command <name> not found", and an exception becomes "command <name>
// failed: <what>".
void run_command(Application& app, CommandCall& call);

// Where a path of app://localhost/ goes: the bridge (`rest` is the encoded
// command name), a resource the application makes (the first registered
// prefix that matches; `rest` is the encoded rest of the path), or the
// asset table.
struct Route {
  enum class Kind { Bridge, PageResource, Asset } kind = Kind::Asset;
  std::string_view rest;
  const PageResourceHandler* handler = nullptr;
};
Route route_request(const Application& app, std::string_view path);

// Only the host "localhost" is served; any other fails as unknown.
bool is_own_host(const char* host);

// A page resource is only read: an answer for any other method than GET.
std::optional<Answer> check_resource_method(const char* method);
Answer resource_path_unusable();
// The handler's resource; an exception becomes a 500 with its text.
PageResource make_page_resource(const PageResourceHandler& handler, const ShellHandle& handle,
                                const std::string& rest);
// The threads that make page resources: as many as half the cores, at least
// two and at most four, so that the command and runtime threads keep theirs.
std::size_t resource_worker_count(unsigned cores);
WorkerPool& resource_workers();

// Only the app's own pages (and the empty documents of frames) may load; a
// navigation elsewhere is refused, and new windows are never opened.
bool navigation_allowed(std::string_view uri);
// Object URLs that the app's own documents made (the page's save actions):
// saved as downloads, never shown. A data: URL, or an object URL of a frame
// of another origin, is no save of the page's and goes nowhere.
bool is_page_made_resource(std::string_view uri);

// Where a download goes: the suggested name's last component in the
// downloads folder ("download" when it has none), numbered " (1)", " (2)",
// ... before the extension while `taken` says the name is taken.
std::filesystem::path download_target(const std::filesystem::path& folder, std::string_view suggested,
                                      const std::function<bool(const std::filesystem::path&)>& taken);

}  // namespace fw::scheme
