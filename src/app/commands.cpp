/*
 * Answers the page's native commands. dispatch_command finds the entry for a call's name with
 * match_command, a binary search over names sorted at compile time from kCommands. It runs the
 * entry on the calling thread or, for Async entries, moves the call into shared ownership on a
 * spawned task. Each entry reads its arguments, rejecting the call at the first one that fails,
 * then calls a worker. reply turns the worker's std::expected into a resolve with the JSON body
 * that the json_body overload for the result's type writes, or a reject with the error's display
 * text.
 */
#include "app/commands.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/command_args.hpp"
#include "backend/backend_images.hpp"
#include "backend/backend_service.hpp"
#include "database/compact_json.hpp"
#include "database/json_errors.hpp"
#include "database/settings_rows.hpp"
#include "database/task_rows.hpp"
#include "framework/bridge_json.hpp"
#include "framework/runtime.hpp"
#include "images/image_commands.hpp"

namespace vardelle {

namespace {

// --- reply bodies ---------------------------------------------------------------

std::expected<std::string, std::string> json_body(const std::optional<nlohmann::json>& value) {
  // An empty optional becomes the JSON literal null rather than an error.
  return value ? write_compact_json(*value) : std::string("null");
}

// Writes every value into one buffer; the first value that cannot be written ends the body with
// that error.
std::expected<std::string, std::string> json_body(const std::vector<nlohmann::json>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out.push_back(',');
    if (auto written = append_compact_json(out, values[i]); !written) return std::unexpected(written.error());
  }
  out.push_back(']');
  return out;
}

// Quotes and escapes the text as a JSON string.
std::expected<std::string, std::string> json_body(const std::string& text) { return json_string(text); }

std::expected<std::string, std::string> json_body(const std::optional<std::string>& text) {
  return text ? json_string(*text) : std::string("null");
}

std::expected<std::string, std::string> json_body(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out.push_back(',');
    // Appending a string has no failure path, so this body is always produced.
    append_json_string(out, texts[i]);
  }
  out.push_back(']');
  return out;
}

std::expected<std::string, std::string> json_body(const ImageRecord& record) {
  return image_record_to_json(record);
}

std::expected<std::string, std::string> json_body(const std::optional<ImageRecord>& record) {
  return optional_image_record_to_json(record);
}

std::expected<std::string, std::string> json_body(const std::vector<ImageRecord>& records) {
  return image_records_to_json(records);
}

// {"next":{"createdAt":n,"id":"..."},"<rows>":[...]} with "next" null on the last page.
std::string page_body(const std::optional<ListPosition>& next, std::string_view rows_key,
                      std::string_view rows) {
  // For example, next {5, "a"}, key tasks and rows [] give
  // {"next":{"createdAt":5,"id":"a"},"tasks":[]}.
  std::string out = "{\"next\":";
  if (next) {
    out += "{\"createdAt\":" + std::to_string(next->created_at) + ",\"id\":";
    append_json_string(out, next->id);
    out.push_back('}');
  } else {
    out += "null";
  }
  out += ",\"";
  out += rows_key;
  out += "\":";
  out += rows;
  out += "}";
  return out;
}

std::expected<std::string, std::string> json_body(const TaskPage& page) {
  // A row that cannot be written fails the whole page with its error.
  auto tasks = json_body(page.rows);
  if (!tasks) return tasks;
  return page_body(page.next, "tasks", *tasks);
}

// {"next":…,"images":[{"createdAt":n,"id":"..."},…]}
std::expected<std::string, std::string> json_body(const ListPage<ImageTime>& page) {
  // Written by hand, each row holding only its time and id.
  std::string images = "[";
  for (const auto& image : page.rows) {
    // More than the opening bracket means a row is already written, so only the first row goes
    // without a comma.
    if (images.size() > 1) images.push_back(',');
    images += "{\"createdAt\":" + std::to_string(image.created_at) + ",\"id\":";
    append_json_string(images, image.id);
    images.push_back('}');
  }
  images.push_back(']');
  return page_body(page.next, "images", images);
}

std::expected<std::string, std::string> json_body(const BackendServiceInfo& info) {
  return serialize_backend_service_info(info);
}

// The error reply of a worker error is its display text; the bridge hands it
// to the page as a JSON string.
std::string error_text(const DbError& error) { return display_db_error(error); }
std::string error_text(const ImageError& error) { return display_image_error(error); }
const std::string& error_text(const std::string& error) { return error; }  // already the text (the backend's)

// A body error comes from writing the JSON, not from the worker, so it is rejected with a "JSON
// error: " prefix that worker errors do not get.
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
  // The error is checked first; if constexpr keeps json_body from being instantiated for a void
  // result, which resolves as null.
  if (!result) {
    call.reject(std::string(error_text(result.error())));
  } else if constexpr (std::is_void_v<T>) {
    call.resolve("null");
  } else {
    send_body(call, json_body(*result));
  }
}

// --- argument readers ------------------------------------------------------------

// Each reads its argument in the table's order; the first argument that cannot
// be read rejects the call before anything runs.

template <class Worker>
void with_text(fw::CommandCall& call, std::string_view key, Worker worker) {
  auto value = text_argument(call.name(), call.args(), key);
  // call.reject returns void, so returning it ends the reader; the worker runs only after the
  // argument is read.
  if (!value) return call.reject(std::move(value.error()));
  reply(call, worker(*value));
}

template <class Worker>
void with_json(fw::CommandCall& call, std::string_view key, Worker worker) {
  auto value = json_argument(call.name(), call.args(), key);
  if (!value) return call.reject(std::move(value.error()));
  // The worker gets the value unchanged, null included; checking its shape is left to the worker.
  reply(call, worker(**value));
}

// A page position as the page hands it back: {"createdAt": integer, "id": text}.
std::expected<ListPosition, std::string> read_list_position(const nlohmann::json& value,
                                                            std::string_view what) {
  // Callers have already let a null through as the list's start, hence "or null" in the expected
  // type; for example, what "a task position" expects "a task position or null".
  if (!value.is_object()) return std::unexpected(invalid_type_message(value, std::string(what) + " or null"));
  const auto created_at = value.find("createdAt");
  if (created_at == value.end()) return std::unexpected(missing_field_message("createdAt"));
  // createdAt is read before id, so an object missing both reports createdAt; these errors name no
  // key, and page_arguments wraps them under "after".
  auto time = read_json_i64(*created_at);
  if (!time) return std::unexpected(time.error());
  const auto id = value.find("id");
  if (id == value.end()) return std::unexpected(missing_field_message("id"));
  auto text = read_json_string(*id);
  if (!text) return std::unexpected(text.error());
  return ListPosition{*time, std::move(*text)};
}

// --- commands of more than one line -------------------------------------------------

void put_settings_command(fw::CommandCall& call) {
  // The key is read before the value, so a call missing both is rejected for the key.
  auto key = text_argument(call.name(), call.args(), "key");
  if (!key) return call.reject(std::move(key.error()));
  // The worker captures key by reference, which stays alive because with_json calls the worker
  // before returning.
  with_json(call, "value",
            [&](const nlohmann::json& value) { return put_settings(call.handle(), *key, value); });
}

// The arguments of a page command. "after": null for the list's start, else
// the "next" of the page before; "limit": a whole number from 1.
struct PageArguments {
  std::optional<ListPosition> after;
  // Overwritten by page_arguments in every value it returns.
  std::int64_t limit = 1;
};

std::optional<PageArguments> page_arguments(fw::CommandCall& call, std::string_view position) {
  // Reads after, then limit; on any failure the call is already rejected by the time this returns
  // nullopt.
  auto after_value = json_argument(call.name(), call.args(), "after");
  if (!after_value) {
    call.reject(std::move(after_value.error()));
    return std::nullopt;
  }
  PageArguments arguments;
  // A null after leaves `after` empty, meaning the list's start.
  if (const nlohmann::json& value = **after_value; !value.is_null()) {
    auto read = read_list_position(value, position);
    if (!read) {
      call.reject(argument_error(call.name(), "after", read.error()));
      return std::nullopt;
    }
    arguments.after = std::move(*read);
  }
  auto limit_value = json_argument(call.name(), call.args(), "limit");
  if (!limit_value) {
    call.reject(std::move(limit_value.error()));
    return std::nullopt;
  }
  auto limit = read_json_i64(**limit_value);
  // A whole number below 1 reads fine as an integer but is turned into an error here, so a limit
  // of 0 is rejected as "invalid args `limit` …" just as a non-integer is.
  if (limit && *limit < 1)
    limit = std::unexpected(invalid_value_message(**limit_value, "a limit of at least 1"));
  if (!limit) {
    call.reject(argument_error(call.name(), "limit", limit.error()));
    return std::nullopt;
  }
  arguments.limit = *limit;
  return arguments;
}

void get_task_page_command(fw::CommandCall& call) {
  // page_arguments has already rejected the call when it returns nothing.
  if (auto page = page_arguments(call, "a task position"))
    reply(call, get_task_page(call.handle(), page->after, page->limit));
}

void get_image_page_command(fw::CommandCall& call) {
  if (auto page = page_arguments(call, "an image position"))
    reply(call, get_image_page(call.handle(), page->after, page->limit));
}

// The ids of a command that reads or changes many rows at once: 1 to 500
// texts, `what` naming them ("task ids").
constexpr std::size_t kMostIds = 500;

std::expected<std::vector<std::string>, std::string> read_ids(const nlohmann::json& value,
                                                              std::string_view what) {
  // The type is checked, then the length (0 or 501 ids fail), then each element, the first
  // non-string ending the read; duplicate ids are kept.
  if (!value.is_array())
    return std::unexpected(invalid_type_message(value, "a sequence of " + std::string(what)));
  if (value.empty() || value.size() > kMostIds)
    return std::unexpected(
        invalid_length_message(value.size(), "1 to " + std::to_string(kMostIds) + " " + std::string(what)));
  std::vector<std::string> ids;
  ids.reserve(value.size());
  for (const nlohmann::json& id : value) {
    auto text = read_json_string(id);
    if (!text) return std::unexpected(text.error());
    ids.push_back(std::move(*text));
  }
  return ids;
}

// The "ids" argument, or the rejection of the call.
std::optional<std::vector<std::string>> ids_argument(fw::CommandCall& call, std::string_view what) {
  // Like page_arguments, this rejects the call itself, so callers just return on nullopt.
  auto value = json_argument(call.name(), call.args(), "ids");
  if (!value) {
    call.reject(std::move(value.error()));
    return std::nullopt;
  }
  auto ids = read_ids(**value, what);
  if (!ids) {
    call.reject(argument_error(call.name(), "ids", ids.error()));
    return std::nullopt;
  }
  return std::move(*ids);
}

// get_tasks {ids}: replies {"tasks":[...]}.
void get_tasks_command(fw::CommandCall& call) {
  const auto ids = ids_argument(call, "task ids");
  if (!ids) return;
  // The rows are wrapped in an object, so the generic reply is not used; the error and JSON
  // failure paths mirror reply and send_body.
  const auto tasks = get_tasks(call.handle(), *ids);
  if (!tasks) return call.reject(error_text(tasks.error()));
  auto rows = json_body(*tasks);
  if (!rows) return send_body(call, std::move(rows));
  call.resolve("{\"tasks\":" + *rows + "}");
}

// delete_tasks {ids}: replies null once every row is gone.
void delete_tasks_command(fw::CommandCall& call) {
  if (const auto ids = ids_argument(call, "task ids")) reply(call, delete_tasks(call.handle(), *ids));
}

// update_tasks {ids, change}: the change is an object of the members to set,
// which may not name the id; replies null once every row holds it.
void update_tasks_command(fw::CommandCall& call) {
  const auto ids = ids_argument(call, "task ids");
  if (!ids) return;
  auto change = json_argument(call.name(), call.args(), "change");
  if (!change) return call.reject(std::move(change.error()));
  // The change must be an object and must not name the id; both checks run before the worker is
  // called.
  if (!(*change)->is_object())
    return call.reject(
        argument_error(call.name(), "change", invalid_type_message(**change, "a task change")));
  if ((*change)->contains("id"))
    return call.reject(
        argument_error(call.name(), "change", invalid_value_message(**change, "a change that keeps the id")));
  reply(call, update_tasks(call.handle(), *ids, **change));
}

// delete_images {ids}: replies null once every row and its file are gone.
void delete_images_command(fw::CommandCall& call) {
  if (const auto ids = ids_argument(call, "image ids")) reply(call, delete_images(call.handle(), *ids));
}

// One command under two names.
void store_image_command(fw::CommandCall& call) {
  // mutable_args lets the data URL be moved out of the call instead of copied;
  // put_image_from_data_url and store_image_from_data_url both land here.
  auto request = take_request_argument(call.name(), call.mutable_args(), "request");
  if (!request) return call.reject(std::move(request.error()));
  reply(call, store_image_from_data_url(call.handle(), *request));
}

// store_image_bytes takes a bytes payload: a little-endian u32 n, then n bytes
// of a JSON object {source, directory?, mediaType}, then the image's bytes.
struct BytesStoreRequest {
  StoreImageRequest request;
  std::string media_type;
  // Equals 4 plus the header's length.
  std::size_t image_offset = 0;  // where the image's bytes start in the payload
};

// Checks the payload in order: the bytes kind, a 4-byte length, the header within bounds, a JSON
// object header, then its source and mediaType strings. For example, leading bytes 10 00 00 00
// give a 16-byte header at offsets 4 to 19, and the image starts at 20.
std::expected<BytesStoreRequest, std::string> read_bytes_request(const fw::CommandCall& call) {
  const auto fail = [&](std::string_view reason) {
    return std::unexpected(fw::arguments_unreadable(call.name(), reason));
  };
  if (!call.is_bytes()) return fail("a bytes payload was expected");
  const auto& body = call.bytes();
  // Fewer than 4 bytes cannot hold the header length.
  if (body.size() < 4) return fail("the payload is shorter than its header length");
  const std::size_t length = std::size_t{body[0]} | std::size_t{body[1]} << 8 | std::size_t{body[2]} << 16 |
                             std::size_t{body[3]} << 24;
  // Comparing against size - 4, which cannot underflow after the check above, avoids adding to a
  // length that may be near the top of size_t.
  if (length > body.size() - 4) return fail("the header runs past the payload");
  const auto parsed =
      fw::parse_bridge_json(std::string_view(reinterpret_cast<const char*>(body.data()) + 4, length));
  if (!parsed || !parsed->is_object()) return fail("the header is not a JSON object");
  const nlohmann::json& header = *parsed;
  const auto text = [&](const char* key) -> const std::string* {
    const auto it = header.find(key);
    // A key that is missing or not a string counts as absent; the pointer refers into `parsed`,
    // which outlives its use here.
    return it != header.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const std::string* source = text("source");
  const std::string* media_type = text("mediaType");
  if (source == nullptr || media_type == nullptr) return fail("the header needs source and mediaType texts");
  BytesStoreRequest read{{}, *media_type, 4 + length};
  read.request.source = *source;
  // A directory that is missing or not a string is left unset without an error.
  if (const std::string* directory = text("directory")) read.request.directory = *directory;
  return read;
}

void store_image_bytes_command(fw::CommandCall& call) {
  auto request = read_bytes_request(call);
  if (!request) return call.reject(std::move(request.error()));
  const auto& body = call.bytes();
  // The offset is at most the payload's size by the bound check, so subspan stays in range; a
  // header that fills the payload leaves an empty image.
  const auto image = std::span(body).subspan(request->image_offset);
  reply(call, store_image_from_bytes(call.handle(), request->request, request->media_type,
                                     std::span<const std::uint8_t>(image.data(), image.size())));
}

// {source, directory?} of a store that takes its bytes from elsewhere.
std::expected<StoreImageRequest, std::string> source_request(const fw::CommandCall& call) {
  auto source = text_argument(call.name(), call.args(), "source");
  if (!source) return std::unexpected(std::move(source.error()));
  StoreImageRequest request;
  request.source = std::move(*source);
  // directory is optional: absent or null leaves the request's default, while any other non-string
  // value rejects the call.
  if (const auto* args = call.args();
      args != nullptr && args->contains("directory") && !(*args)["directory"].is_null()) {
    auto directory = text_argument(call.name(), args, "directory");
    if (!directory) return std::unexpected(std::move(directory.error()));
    request.directory = std::move(*directory);
  }
  return request;
}

// store_image_again {id, source, directory?}: the stored image's own file
// written again under its id.
void store_image_again_command(fw::CommandCall& call) {
  // id is read before source, which is read before directory.
  auto id = text_argument(call.name(), call.args(), "id");
  if (!id) return call.reject(std::move(id.error()));
  auto request = source_request(call);
  if (!request) return call.reject(std::move(request.error()));
  reply(call, store_image_again(call.handle(), *id, *request));
}

// store_backend_image {url, mediaType, source, directory?}: a finished job's
// image read from the backend child and stored as its bytes would be.
void store_backend_image_command(fw::CommandCall& call) {
  auto url = text_argument(call.name(), call.args(), "url");
  if (!url) return call.reject(std::move(url.error()));
  auto media_type = text_argument(call.name(), call.args(), "mediaType");
  if (!media_type) return call.reject(std::move(media_type.error()));
  auto request = source_request(call);
  if (!request) return call.reject(std::move(request.error()));
  // The fetch is capped at kMaxImageFileBytes, and its error text is rejected as it stands,
  // without argument wrapping.
  auto image = fetch_backend_image(call.handle(), *url, kMaxImageFileBytes);
  if (!image) return call.reject(std::move(image.error()));
  reply(call, store_image_from_bytes(call.handle(), *request, *media_type, image->body));
}

void ensure_backend_service_command(fw::CommandCall& call) {
  // The backend start replies from the blocking pool; the runtime worker is free at once.
  auto owned = std::make_shared<fw::CommandCall>(std::move(call));
  // The callback's copy of `owned` keeps the moved call alive until it replies, which may be after
  // this function has returned.
  ensure_backend_service(owned->handle(),
                         [owned](const BackendServiceReply& result) { reply(*owned, result); });
}

// --- the table ------------------------------------------------------------------------

using Call = fw::CommandCall;

// Inline entries run on the dispatching thread and Async ones on a spawned task; names must be
// unique, which a static_assert below checks at compile time.
constexpr CommandEntry kCommands[] = {
    {"put_task",
     [](Call& c) { with_json(c, "task", [&](const auto& task) { return put_task(c.handle(), task); }); },
     Runs::Inline},
    {"get_all_tasks", [](Call& c) { reply(c, get_all_tasks(c.handle())); }, Runs::Inline},
    {"get_task_page", get_task_page_command, Runs::Inline},
    {"get_tasks", get_tasks_command, Runs::Inline},
    {"delete_task",
     [](Call& c) { with_text(c, "id", [&](const auto& id) { return delete_task(c.handle(), id); }); },
     Runs::Inline},
    {"delete_tasks", delete_tasks_command, Runs::Inline},
    {"update_tasks", update_tasks_command, Runs::Inline},
    {"clear_tasks", [](Call& c) { reply(c, clear_tasks(c.handle())); }, Runs::Inline},
    {"get_settings",
     [](Call& c) { with_text(c, "key", [&](const auto& key) { return get_settings(c.handle(), key); }); },
     Runs::Inline},
    {"put_settings", put_settings_command, Runs::Inline},
    {"clear_settings", [](Call& c) { reply(c, clear_settings(c.handle())); }, Runs::Inline},
    {"get_image",
     [](Call& c) { with_text(c, "id", [&](const auto& id) { return get_image(c.handle(), id); }); },
     Runs::Inline},
    {"get_all_images", [](Call& c) { reply(c, get_all_images(c.handle())); }, Runs::Inline},
    {"get_all_image_ids", [](Call& c) { reply(c, get_all_image_ids(c.handle())); }, Runs::Inline},
    {"get_image_page", get_image_page_command, Runs::Inline},
    {"delete_image",
     [](Call& c) { with_text(c, "id", [&](const auto& id) { return delete_image(c.handle(), id); }); },
     Runs::Inline},
    {"delete_images", delete_images_command, Runs::Inline},
    {"clear_images", [](Call& c) { reply(c, clear_images(c.handle())); }, Runs::Inline},
    {"read_image_data_url",
     [](Call& c) { with_text(c, "filePath", [](const auto& path) { return read_image_data_url(path); }); },
     Runs::Inline},
    {"set_image_directory",
     [](Call& c) {
       with_text(c, "directory", [&](const auto& dir) { return set_image_directory(c.handle(), dir); });
     },
     Runs::Inline},
    {"get_default_image_directory", [](Call& c) { reply(c, get_default_image_directory(c.handle())); },
     Runs::Inline},
    {"pick_image_directory", [](Call& c) { send_body(c, json_body(pick_image_directory(c.handle()))); },
     Runs::Async},
    {"put_image_from_data_url", store_image_command, Runs::Inline},
    {"store_image_from_data_url", store_image_command, Runs::Inline},
    {"store_image_bytes", store_image_bytes_command, Runs::Inline},
    {"store_image_again", store_image_again_command, Runs::Inline},
    {"store_backend_image", store_backend_image_command, Runs::Inline},
    {"ensure_backend_service", ensure_backend_service_command, Runs::Async},
};

constexpr std::size_t kCommandCount = std::size(kCommands);

// The table's names in sorted order, each with its entry's place in the table,
// made at compile time; match_command searches it.
constexpr auto kSortedNames = [] {
  // Each pair holds a name and its index in kCommands; sorting puts the names in order for
  // lower_bound.
  std::array<std::pair<std::string_view, std::uint8_t>, kCommandCount> sorted{};
  for (std::size_t i = 0; i < kCommandCount; ++i)
    sorted[i] = {kCommands[i].name, static_cast<std::uint8_t>(i)};
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}();
// The index is stored in a uint8_t, so the table can hold at most 255 entries.
static_assert(kCommandCount <= 0xff, "a command's place must fit the sorted names' 8 bits");
// With duplicate names, lookup would find only one of them, so they stop the build.
static_assert(std::adjacent_find(kSortedNames.begin(), kSortedNames.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }) ==
                  kSortedNames.end(),
              "every command name is the table's only one");

}  // namespace

// The entries in declaration order, not sorted.
std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* match_command(std::string_view name) {
  // Binary search over the sorted names: "get_tasks" is found, while "get_task" lands on
  // "get_task_page", fails the equality test and gives null.
  const auto row =
      std::lower_bound(kSortedNames.begin(), kSortedNames.end(), name,
                       [](const auto& entry, std::string_view key) { return entry.first < key; });
  if (row == kSortedNames.end() || row->first != name) return nullptr;
  return &kCommands[row->second];
}

bool dispatch_command(fw::CommandCall& call) {
  const CommandEntry* command = match_command(call.name());
  // An unknown name returns false with the call untouched, leaving it to the caller.
  if (!command) return false;
  if (command->runs == Runs::Async) {
    // The task owns the call from here on and replies when the worker is done.
    auto owned = std::make_shared<fw::CommandCall>(std::move(call));
    // After this move the caller's object is moved-from and must not be used to reply.
    fw::runtime::spawn([owned, run = command->run] { run(*owned); });
    return true;
  }
  // Inline entries run on the calling thread.
  command->run(call);
  return true;
}

}  // namespace vardelle
