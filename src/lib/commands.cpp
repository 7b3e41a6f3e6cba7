/*
 * Maps the page's command names to the `Command` table and runs each command, answering through
 * its `fw::CommandCall`. `dispatch_command` looks the name up with `match_command`.
 * `PickImageDirectory` and `EnsureBackendService` move the call into a shared pointer and run on a
 * runtime task. Every other command runs at once in `run_inline`, which reads the arguments, calls
 * the database or image worker and passes the result to `reply`. `reply` rejects with the error's
 * display text, or resolves with a JSON body built by the `json_body` overload that matches the
 * result type. A body that cannot be serialized is rejected with a "JSON error: " prefix.
 */
#include "lib/commands.hpp"

#include <memory>
#include <string>
#include <vector>

#include "backend/backend_service.hpp"
#include "database/compact_json.hpp"
#include "database/settings_rows.hpp"
#include "database/task_rows.hpp"
#include "framework/runtime.hpp"
#include "images/image_commands.hpp"
#include "lib/command_args.hpp"

namespace vardelle {

// The switch on the length means at most four string comparisons. For example, "put_task" has 8
// bytes and is compared only with the case-8 name, while a 9-byte "put_tasks" is compared only
// with "get_image" and falls through. A length with no case, including the empty name, compares
// nothing.
std::optional<Command> match_command(std::string_view name) {
  // By length first, then against the one to four names of that length.
  switch (name.size()) {
    case 8:
      if (name == "put_task") return Command::PutTask;
      break;
    case 9:
      if (name == "get_image") return Command::GetImage;
      break;
    case 11:
      if (name == "delete_task") return Command::DeleteTask;
      if (name == "clear_tasks") return Command::ClearTasks;
      break;
    case 12:
      if (name == "get_settings") return Command::GetSettings;
      if (name == "put_settings") return Command::PutSettings;
      if (name == "delete_image") return Command::DeleteImage;
      if (name == "clear_images") return Command::ClearImages;
      break;
    case 13:
      if (name == "get_all_tasks") return Command::GetAllTasks;
      break;
    case 14:
      if (name == "clear_settings") return Command::ClearSettings;
      if (name == "get_all_images") return Command::GetAllImages;
      break;
    case 17:
      if (name == "get_all_image_ids") return Command::GetAllImageIds;
      break;
    case 19:
      if (name == "read_image_data_url") return Command::ReadImageDataUrl;
      if (name == "set_image_directory") return Command::SetImageDirectory;
      break;
    case 20:
      if (name == "pick_image_directory") return Command::PickImageDirectory;
      break;
    case 22:
      if (name == "ensure_backend_service") return Command::EnsureBackendService;
      break;
    case 23:
      if (name == "put_image_from_data_url") return Command::PutImageFromDataUrl;
      break;
    case 25:
      if (name == "store_image_from_data_url") return Command::StoreImageFromDataUrl;
      break;
    case 27:
      if (name == "get_default_image_directory") return Command::GetDefaultImageDirectory;
      break;
    default:
      break;
  }
  // Reached for an unlisted length or for a listed length none of whose names is equal byte for
  // byte.
  return std::nullopt;
}

namespace {

// --- reply bodies ---------------------------------------------------------------

std::expected<std::string, std::string> json_body(const std::optional<nlohmann::json>& value) {
  // An absent value answers with the JSON literal null. A present value is written compactly, and
  // a writer error passes through as the unexpected value.
  return value ? write_compact_json(*value) : std::string("null");
}

// Builds the array by hand with a comma before every element except the first, so an empty vector
// gives "[]". The first element that fails to write returns its error, and the partly built text
// is dropped.
std::expected<std::string, std::string> json_body(const std::vector<nlohmann::json>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out.push_back(',');
    if (auto written = append_compact_json(out, values[i]); !written) return std::unexpected(written.error());
  }
  out.push_back(']');
  return out;
}

// A plain text result is sent as a quoted JSON string.
std::expected<std::string, std::string> json_body(const std::string& text) { return json_string(text); }

std::expected<std::string, std::string> json_body(const std::optional<std::string>& text) {
  return text ? json_string(*text) : std::string("null");
}

// The elements are appended with no error check, so this overload has no error path and always
// returns the array.
std::expected<std::string, std::string> json_body(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out.push_back(',');
    append_json_string(out, texts[i]);
  }
  out.push_back(']');
  return out;
}

// Image records and the backend info use their own modules' serializers; these overloads only give
// `reply` a single name to call for every result type.
std::expected<std::string, std::string> json_body(const ImageRecord& record) { return image_record_to_json(record); }

std::expected<std::string, std::string> json_body(const std::optional<ImageRecord>& record) {
  return optional_image_record_to_json(record);
}

std::expected<std::string, std::string> json_body(const std::vector<ImageRecord>& records) {
  return image_records_to_json(records);
}

std::expected<std::string, std::string> json_body(const BackendServiceInfo& info) {
  return serialize_backend_service_info(info);
}

// The error reply of a worker error is its display text; the bridge hands it
// to the page as a JSON string.
std::string db_error_to_reply(const DbError& error) { return display_db_error(error); }
// The error-text overloads let `reply` reject with one expression, whatever error type the worker
// returns.
std::string image_error_to_reply(const ImageError& error) { return display_image_error(error); }

std::string error_text(const DbError& error) { return db_error_to_reply(error); }
std::string error_text(const ImageError& error) { return image_error_to_reply(error); }
const std::string& error_text(const std::string& error) { return error; }  // already the text (the backend's)

// Success resolves with the JSON text as the reply body. A serialization failure rejects with
// "JSON error: " followed by the writer's message.
void send_body(fw::CommandCall& call, std::expected<std::string, std::string> body) {
  if (body) {
    call.resolve(std::move(*body));
  } else {
    call.reject("JSON error: " + body.error());
  }
}

// Replies with the worker's result as JSON, or with its error's display text.
template <class T, class E>
void reply(fw::CommandCall& call, const std::expected<T, E>& result) {
  // The error is checked first. A void worker has nothing to serialize, so it answers "null". The
  // `if constexpr` keeps `json_body(*result)` from being compiled for void results.
  if (!result) {
    call.reject(std::string(error_text(result.error())));
  } else if constexpr (std::is_void_v<T>) {
    call.resolve("null");
  } else {
    send_body(call, json_body(*result));
  }
}

// --- inline commands --------------------------------------------------------------

// Reads the arguments in the table's order and runs the worker; the first
// argument that cannot be read rejects the call before anything runs.
void run_inline(Command command, fw::CommandCall& call) {
  const std::string_view name = call.name();
  const fw::ShellHandle& app = call.handle();
  const nlohmann::json* args = call.args();

  // Reads one text argument under `key`, rejects with the reader's error when it cannot be read,
  // and otherwise runs the worker on the text and replies with its result.
  const auto with_text = [&](std::string_view key, auto&& worker) {
    auto value = text_argument(name, args, key);
    if (!value) return call.reject(std::move(value.error()));
    reply(call, worker(*value));
  };

  switch (command) {
    case Command::PutTask: {
      // `**task` unwraps the expected and then the value it holds, which is the form `put_task`
      // takes.
      auto task = json_argument(name, args, "task");
      if (!task) return call.reject(std::move(task.error()));
      return reply(call, put_task(app, **task));
    }
    case Command::GetAllTasks:
      return reply(call, get_all_tasks(app));
    case Command::DeleteTask:
      return with_text("id", [&](const std::string& id) { return delete_task(app, id); });
    case Command::ClearTasks:
      return reply(call, clear_tasks(app));
    case Command::GetSettings:
      return with_text("key", [&](const std::string& key) { return get_settings(app, key); });
    // The key is read before the value, so a call that lacks both is rejected for the key.
    case Command::PutSettings: {
      auto key = text_argument(name, args, "key");
      if (!key) return call.reject(std::move(key.error()));
      auto value = json_argument(name, args, "value");
      if (!value) return call.reject(std::move(value.error()));
      return reply(call, put_settings(app, *key, **value));
    }
    case Command::ClearSettings:
      return reply(call, clear_settings(app));
    case Command::GetImage:
      return with_text("id", [&](const std::string& id) { return get_image(app, id); });
    case Command::GetAllImages:
      return reply(call, get_all_images(app));
    case Command::GetAllImageIds:
      return reply(call, get_all_image_ids(app));
    case Command::DeleteImage:
      return with_text("id", [&](const std::string& id) { return delete_image(app, id); });
    case Command::ClearImages:
      return reply(call, clear_images(app));
    case Command::ReadImageDataUrl:
      // This is the only worker that needs no application handle, so its lambda captures nothing.
      return with_text("filePath", [](const std::string& path) { return read_image_data_url(path); });
    case Command::SetImageDirectory:
      return with_text("directory", [&](const std::string& dir) { return set_image_directory(app, dir); });
    case Command::GetDefaultImageDirectory:
      return reply(call, get_default_image_directory(app));
    // Both names share one worker. The request is the only argument read through
    // `call.mutable_args()`.
    case Command::PutImageFromDataUrl:
    case Command::StoreImageFromDataUrl: {
      auto request = take_request_argument(name, call.mutable_args(), "request");
      if (!request) return call.reject(std::move(request.error()));
      return reply(call, store_image_from_data_url(app, *request));
    }
    // `dispatch_command` sends these two to `run_async` before `run_inline` is reached; these
    // labels only complete the switch.
    case Command::PickImageDirectory:
    case Command::EnsureBackendService:
      break;  // asynchronous: never run inline
  }
}

// --- asynchronous commands ------------------------------------------------------------

void run_async(Command command, const std::shared_ptr<fw::CommandCall>& call) {
  // The directory picker runs on this task and replies through `json_body`. The backend start gets
  // a callback that copies the shared pointer, which keeps the call alive until that callback
  // answers.
  const fw::ShellHandle& app = call->handle();
  if (command == Command::PickImageDirectory) {
    send_body(*call, json_body(pick_image_directory(app)));
  } else {
    // The backend start replies from the blocking pool; this worker is free at once.
    ensure_backend_service(app, [call](const BackendServiceReply& result) { reply(*call, result); });
  }
}

// Must name exactly the commands that `run_inline` leaves to `run_async`; a new asynchronous
// command has to be added in both places.
bool is_async(Command command) {
  return command == Command::PickImageDirectory || command == Command::EnsureBackendService;
}

}  // namespace

// An unknown name returns false without touching the call, so the framework can answer it.
bool dispatch_command(fw::CommandCall& call) {
  const auto command = match_command(call.name());
  if (!command) return false;
  if (is_async(*command)) {
    // The task owns the call from here on and replies when the worker is done.
    auto owned = std::make_shared<fw::CommandCall>(std::move(call));
    // The command is captured by value because the optional it came from is local to this
    // function.
    fw::runtime::spawn([owned, command = *command] { run_async(command, owned); });
    return true;
  }
  run_inline(*command, call);
  return true;
}

}  // namespace vardelle
