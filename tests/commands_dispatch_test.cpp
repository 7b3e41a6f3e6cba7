/*
 * Tests dispatch_command, which matches a command name against a fixed table and runs the matching
 * entry. Each test builds fw::CommandCall objects whose two reply callbacks write into a shared
 * ReplySlot. Inline commands reply before dispatch returns, so call_inline reads the slot at once.
 * The two Async commands reply later from another thread and are awaited with ReplySlot::wait.
 * Each test starts from testing::fresh_app, and several check that a refused call never creates
 * the data folder. Image tests write real files into folders beside the data folder and read them
 * back byte for byte.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.hpp"
#include "database/task_rows.hpp"
#include "database_test_home.hpp"
#include "framework/application.hpp"
#include "framework/dialog.hpp"
#include "framework/testing.hpp"
#include "images/base64.hpp"
#include "backend/backend_state.hpp"
#include "loopback_server.hpp"

namespace vardelle {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Collects the one reply of a call, from whichever thread sends it.
struct ReplySlot {
  // Guards reply, because an Async command may write it from another thread while the test waits.
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<std::string> reply;  // "ok " + JSON text, or "err " + message

  // Stores under the mutex and notifies only after unlocking, so a woken waiter does not block on
  // it again. A second put replaces the first.
  void put(std::string text) {
    {
      std::lock_guard lock(mutex);
      reply = std::move(text);
    }
    arrived.notify_all();
  }
  // Returns as soon as a reply is present, or nullopt once the timeout passes. The predicate
  // covers spurious wakeups and a reply stored before wait began.
  std::optional<std::string> wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, timeout, [&] { return reply.has_value(); });
    return reply;
  }
};

// What send reports: whether dispatch took the name, and the slot its reply goes to.
struct Sent {
  bool handled;
  std::shared_ptr<ReplySlot> slot;
};

// Each callback holds its own copy of the shared_ptr, so the slot outlives the call even when an
// Async command replies after the test has moved on.
fw::CommandCall::Reply sink(const std::shared_ptr<ReplySlot>& slot) {
  return {[slot](std::string text) { slot->put("ok " + text); },
          [slot](std::string text) { slot->put("err " + text); }};
}

// Builds and dispatches a call. For a name dispatch refuses, it checks that no reply was sent,
// then resolves the call itself.
Sent send(const fw::ShellHandle& app, const std::string& name, json args) {
  auto slot = std::make_shared<ReplySlot>();
  fw::CommandCall call(name, std::move(args), app, sink(slot));
  // The returned flag tells whether the name matched a table entry at all.
  const bool handled = dispatch_command(call);
  if (!handled) {
    EXPECT_FALSE(call.replied()) << name << ": an unknown name must be left to the framework";
    call.resolve("unhandled");  // settle it here so the call's own fallback stays out of the way
  }
  return {handled, slot};
}

Sent send_bytes(const fw::ShellHandle& app, const std::string& name) {
  auto slot = std::make_shared<ReplySlot>();
  // The payload is the two bytes {}, raw rather than JSON, so any command that reads a key must
  // report the bytes-payload error instead of parsing them.
  fw::CommandCall call(name, std::vector<unsigned char>{'{', '}'}, app, sink(slot));
  return {dispatch_command(call), slot};
}

// The reply of an inline command, which is sent before dispatch returns.
std::string call_inline(const fw::ShellHandle& app, const std::string& name, json args = json::object()) {
  const Sent sent = send(app, name, std::move(args));
  if (!sent.handled) return "unhandled";
  // Reading without the lock relies on the reply already being stored. An empty slot yields a
  // marker text, so a comparison fails visibly instead of hanging.
  return sent.slot->reply.value_or("(no reply before return)");
}

// Checks the table's shape: 28 unique names, each matched to its own entry with a run function,
// and name lengths from 8 to 27. One command sits under two names, and exactly two entries are
// Async.
TEST(CommandTable, MatchesEachOfItsTwentyEightNamesAndNothingElse) {
  const auto table = command_table();
  ASSERT_EQ(table.size(), 28u);
  std::set<std::string_view> names;
  // shortest starts at SIZE_MAX and longest at 0, so the first entry sets both.
  std::size_t shortest = SIZE_MAX, longest = 0;
  for (const auto& entry : table) {
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name << " twice";
    EXPECT_EQ(match_command(entry.name), &entry) << entry.name;
    EXPECT_NE(entry.run, nullptr) << entry.name;
    shortest = std::min(shortest, entry.name.size());
    longest = std::max(longest, entry.name.size());
  }
  EXPECT_EQ(std::pair(shortest, longest), std::pair(std::size_t{8}, std::size_t{27}));

  // One command under two names.
  const auto* put = match_command("put_image_from_data_url");
  const auto* store = match_command("store_image_from_data_url");
  ASSERT_TRUE(put && store);
  // Both names must share one run function and one Runs mode, not merely behave alike.
  EXPECT_EQ(put->run, store->run);
  EXPECT_EQ(put->runs, store->runs);

  // Only the two commands that can wait long leave the inline order.
  std::set<std::string_view> async;
  for (const auto& entry : table) {
    if (entry.runs == Runs::Async) async.insert(entry.name);
  }
  EXPECT_EQ(async, (std::set<std::string_view>{"pick_image_directory", "ensure_backend_service"}));

  // Case, blanks, dashes, an embedded NUL, and prefixes or extensions one byte off must all miss,
  // so matching is on exact bytes. The string with a NUL is built with an explicit length so the
  // NUL is kept.
  const std::vector<std::string> strangers = {
      "",
      "Put_task",
      "PUT_TASK",
      "put_task ",
      " put_task",
      "put-task",
      "put_tas",
      "get_all",
      std::string("put_task\0", 9),
      "get_default_image_directoryx",
      "get_default_image_director",
      "get_all_image_idz",
      "plugin:image|new",
      "put_settingz",
      "delete_imagE",
  };
  for (const auto& name : strangers) EXPECT_EQ(match_command(name), nullptr) << name;

  // Near misses of every name in the table.
  struct Mutation {
    const char* name;
    std::string (*apply)(std::string);
  };
  // A plain function pointer holds each mutation, so the lambdas must capture nothing.
  const std::vector<Mutation> mutations = {
      {"first letter upper case",
       [](std::string n) {
         n[0] = static_cast<char>(std::toupper(n[0]));
         return n;
       }},
      {"last letter upper case",
       [](std::string n) {
         n.back() = static_cast<char>(std::toupper(n.back()));
         return n;
       }},
      {"trailing blank", [](std::string n) { return n + " "; }},
      {"leading blank", [](std::string n) { return " " + n; }},
      {"trailing NUL", [](std::string n) { return n + std::string(1, '\0'); }},
      {"last byte dropped",
       [](std::string n) {
         n.pop_back();
         return n;
       }},
      {"first byte dropped", [](std::string n) { return n.substr(1); }},
      {"last byte changed",
       [](std::string n) {
         // The last byte becomes y when it is already z, so the name always changes.
         n.back() = n.back() == 'z' ? 'y' : 'z';
         return n;
       }},
      {"dashes for underscores",
       [](std::string n) {
         std::replace(n.begin(), n.end(), '_', '-');
         return n;
       }},
  };
  // A changed name matches nothing, unless it is another command's own name (delete_tasks less its "s").
  const auto entry_named = [&](std::string_view name) -> const CommandEntry* {
    for (const auto& entry : table) {
      if (entry.name == name) return &entry;
    }
    return nullptr;
  };
  for (const auto& entry : table) {
    for (const auto& mutation : mutations) {
      const std::string name = mutation.apply(std::string(entry.name));
      EXPECT_EQ(match_command(name), entry_named(name))
          << entry.name << ", " << mutation.name << ": " << name;
    }
  }
}

// Unknown and near-miss names, including one in a plugin's style, are refused even with
// valid-looking arguments. Refusing them must not create the data folder.
TEST(Dispatch, UnknownNamesAreLeftToTheFramework) {
  const auto app = testing::fresh_app();
  for (const char* name : {"Put_task", "get_all_tasks ", "nothing", "plugin:clipboard-manager|write_image"}) {
    const Sent sent = send(app.handle, name, json{{"task", {{"id", "t"}}}});
    EXPECT_FALSE(sent.handled) << name;
  }
  // No reply or data access happened, so the folder a worker would open is still absent.
  EXPECT_FALSE(std::filesystem::exists(app.data_dir));
}

// All argument checks run before any work. Each row gets a fresh app, and besides the exact text
// the data folder must still not exist. In get_task_page, after is read before limit: {"limit":5}
// names after. Only with after present is limit's absence, 0 or 2.5 reported. Id lists take 1 to
// 500 entries, and each element must be a string.
TEST(Dispatch, ArgumentErrorsRejectBeforeTheWorker) {
  struct Case {
    const char* command;
    std::string args;
    const char* rejection;
  };
  // {"ids":["t0","t1",…]} with `count` ids.
  const auto many_ids = [](int count) {
    // Builds count ids, used with 501 to pass the 500 upper bound by one.
    json ids = json::array();
    for (int i = 0; i < count; ++i) ids.push_back("t" + std::to_string(i));
    return json{{"ids", ids}}.dump();
  };
  const std::vector<Case> cases = {
      {"get_image", R"({})",
       "invalid args `id` for command `get_image`: command get_image missing required key id"},
      {"delete_task", R"({"id":null})",
       "invalid args `id` for command `delete_task`: invalid type: null, expected a string"},
      {"delete_task", R"({"id":5})",
       "invalid args `id` for command `delete_task`: invalid type: integer `5`, expected a string"},
      {"put_task", R"({"Task":{"id":"t"}})",
       "invalid args `task` for command `put_task`: command put_task missing required key task"},
      {"put_settings", R"({"value":1})",
       "invalid args `key` for command `put_settings`: command put_settings missing required key key"},
      {"put_settings", R"({"key":"k"})",
       "invalid args `value` for command `put_settings`: command put_settings missing required key value"},
      {"get_settings", R"({"key":["settings"]})",
       "invalid args `key` for command `get_settings`: invalid type: sequence, expected a string"},
      {"read_image_data_url", R"({"path":"/x"})",
       "invalid args `filePath` for command `read_image_data_url`: command read_image_data_url missing "
       "required key "
       "filePath"},
      {"set_image_directory", R"({"directory":{}})",
       "invalid args `directory` for command `set_image_directory`: invalid type: map, expected a string"},
      {"delete_image", R"({"id":true})",
       "invalid args `id` for command `delete_image`: invalid type: boolean `true`, expected a string"},
      {"store_image_from_data_url", R"({"request":"x"})",
       "invalid args `request` for command `store_image_from_data_url`: invalid type: string \"x\", expected "
       "struct "
       "StoreImageRequest"},
      {"get_task_page", R"({"limit":5})",
       "invalid args `after` for command `get_task_page`: command get_task_page missing required key after"},
      {"get_task_page", R"({"after":null})",
       "invalid args `limit` for command `get_task_page`: command get_task_page missing required key limit"},
      {"get_task_page", R"({"after":null,"limit":0})",
       "invalid args `limit` for command `get_task_page`: invalid value: integer `0`, expected a limit of at "
       "least 1"},
      {"get_task_page", R"({"after":null,"limit":2.5})",
       "invalid args `limit` for command `get_task_page`: invalid type: floating point `2.5`, expected i64"},
      {"get_task_page", R"({"after":"t5","limit":5})",
       "invalid args `after` for command `get_task_page`: invalid type: string \"t5\", expected a task "
       "position or null"},
      {"get_task_page", R"({"after":{"id":"t5"},"limit":5})",
       "invalid args `after` for command `get_task_page`: missing field `createdAt`"},
      {"get_task_page", R"({"after":{"createdAt":5,"id":7},"limit":5})",
       "invalid args `after` for command `get_task_page`: invalid type: integer `7`, expected a string"},
      {"get_image_page", R"({"limit":5})",
       "invalid args `after` for command `get_image_page`: command get_image_page missing required key "
       "after"},
      {"get_image_page", R"({"after":null,"limit":0})",
       "invalid args `limit` for command `get_image_page`: invalid value: integer `0`, expected a limit of "
       "at "
       "least 1"},
      {"get_image_page", R"({"after":[],"limit":5})",
       "invalid args `after` for command `get_image_page`: invalid type: sequence, expected an image "
       "position or null"},
      {"get_tasks", R"({"id":["t1"]})",
       "invalid args `ids` for command `get_tasks`: command get_tasks missing required key ids"},
      {"get_tasks", R"({"ids":"t1"})",
       "invalid args `ids` for command `get_tasks`: invalid type: string \"t1\", expected a sequence of task "
       "ids"},
      {"get_tasks", R"({"ids":{"0":"t1"}})",
       "invalid args `ids` for command `get_tasks`: invalid type: map, expected a sequence of task ids"},
      {"get_tasks", R"({"ids":null})",
       "invalid args `ids` for command `get_tasks`: invalid type: null, expected a sequence of task ids"},
      {"get_tasks", R"({"ids":[]})",
       "invalid args `ids` for command `get_tasks`: invalid length 0, expected 1 to 500 task ids"},
      {"get_tasks", many_ids(501),
       "invalid args `ids` for command `get_tasks`: invalid length 501, expected 1 to 500 task ids"},
      {"get_tasks", R"({"ids":["t1",5,"t2"]})",
       "invalid args `ids` for command `get_tasks`: invalid type: integer `5`, expected a string"},
      {"get_tasks", R"({"ids":["t1",["t2"]]})",
       "invalid args `ids` for command `get_tasks`: invalid type: sequence, expected a string"},
      {"delete_tasks", R"({"id":"t1"})",
       "invalid args `ids` for command `delete_tasks`: command delete_tasks missing required key ids"},
      {"delete_tasks", R"({"ids":[]})",
       "invalid args `ids` for command `delete_tasks`: invalid length 0, expected 1 to 500 task ids"},
      {"delete_tasks", many_ids(501),
       "invalid args `ids` for command `delete_tasks`: invalid length 501, expected 1 to 500 task ids"},
      {"update_tasks", R"({"change":{"isFavorite":true}})",
       "invalid args `ids` for command `update_tasks`: command update_tasks missing required key ids"},
      {"update_tasks", R"({"ids":["t1"]})",
       "invalid args `change` for command `update_tasks`: command update_tasks missing required key change"},
      {"update_tasks", R"({"ids":["t1"],"change":[true]})",
       "invalid args `change` for command `update_tasks`: invalid type: sequence, expected a task change"},
      {"update_tasks", R"({"ids":["t1"],"change":{"id":"t2"}})",
       "invalid args `change` for command `update_tasks`: invalid value: map, expected a change that keeps "
       "the id"},
      {"update_tasks", R"({"ids":"t1","change":{}})",
       "invalid args `ids` for command `update_tasks`: invalid type: string \"t1\", expected a sequence of "
       "task ids"},
      {"delete_images", R"({"ids":[1]})",
       "invalid args `ids` for command `delete_images`: invalid type: integer `1`, expected a string"},
      {"delete_images", many_ids(501),
       "invalid args `ids` for command `delete_images`: invalid length 501, expected 1 to 500 image ids"},
      {"put_image_from_data_url", R"({})",
       "invalid args `request` for command `put_image_from_data_url`: command put_image_from_data_url "
       "missing "
       "required key request"},
  };
  for (const auto& c : cases) {
    const auto app = testing::fresh_app();
    // The rejection must arrive inline as the err reply, before dispatch returns.
    EXPECT_EQ(call_inline(app.handle, c.command, json::parse(c.args)), std::string("err ") + c.rejection)
        << c.command;
    EXPECT_FALSE(std::filesystem::exists(app.data_dir)) << c.command << ": nothing may be opened";
  }
}

// Each command that reads a key answers the bytes-payload rejection naming the first key it reads.
// For update_tasks and put_settings that is ids and key, so those are read before change and
// value.
TEST(Dispatch, BytesPayloads) {
  const auto app = testing::fresh_app();
  for (const auto& [name, key] :
       std::vector<std::pair<std::string, std::string>>{{"put_task", "task"},
                                                        {"delete_task", "id"},
                                                        {"get_tasks", "ids"},
                                                        {"delete_tasks", "ids"},
                                                        {"update_tasks", "ids"},
                                                        {"delete_images", "ids"},
                                                        {"get_settings", "key"},
                                                        {"put_settings", "key"},
                                                        {"get_image", "id"},
                                                        {"delete_image", "id"},
                                                        {"read_image_data_url", "filePath"},
                                                        {"set_image_directory", "directory"},
                                                        {"store_image_from_data_url", "request"}}) {
    const Sent sent = send_bytes(app.handle, name);
    ASSERT_TRUE(sent.handled);
    EXPECT_EQ(sent.slot->reply, "err invalid args `" + key + "` for command `" + name + "`: command " + name +
                                    " expected a value for key " + key +
                                    " but the IPC call used a bytes payload");
  }
  // Commands without arguments never look at the payload.
  const Sent listed = send_bytes(app.handle, "get_all_tasks");
  ASSERT_TRUE(listed.handled);
  // The empty list confirms get_all_tasks ran normally despite the bytes.
  EXPECT_EQ(listed.slot->reply, "ok []");
}

// store_image_bytes' payload: u32 little-endian header length, header JSON, image bytes.
std::vector<unsigned char> bytes_payload(const std::string& header, const std::string& image,
                                         std::size_t declared = SIZE_MAX) {
  // declared lets a test write a header length that disagrees with the header, to reach the
  // runs-past-the-end case.
  const std::size_t length = declared == SIZE_MAX ? header.size() : declared;
  // Least significant byte first: a length of 300 gives 44, 1, 0, 0.
  std::vector<unsigned char> out = {
      static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
      static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

// Wraps the payload in a store_image_bytes call. The command is expected to reply inline, so the
// slot is read at once.
std::string call_bytes(const fw::ShellHandle& app, std::vector<unsigned char> payload) {
  auto slot = std::make_shared<ReplySlot>();
  fw::CommandCall call("store_image_bytes", std::move(payload), app, sink(slot));
  EXPECT_TRUE(dispatch_command(call));
  return slot->reply.value_or("(no reply before return)");
}

// The image bytes include a NUL and are not base64, and the header's media type is upper case. The
// record reports image/png with a .png path inside the folder, and the file holds the bytes
// unchanged.
TEST(Dispatch, StoreImageBytesWritesTheBytesAsTheyCame) {
  const auto app = testing::fresh_app();
  const std::string folder = (app.data_dir.parent_path() / "bytes-images").string();
  // The explicit length of 34 keeps the embedded NUL and the bytes after it.
  const std::string image("\x89PNG\r\n\x1a\n not base64 at all \0 bytes", 34);
  const std::string reply = call_bytes(app.handle, bytes_payload(R"({"source":"generated","directory":")" +
                                                                     folder + R"(","mediaType":"image/PNG"})",
                                                                 image));
  ASSERT_TRUE(reply.starts_with("ok ")) << reply;
  const auto record = json::parse(reply.substr(3));
  EXPECT_EQ(record["source"], "generated");
  EXPECT_EQ(record["mimeType"], "image/png");
  const std::string path = record["filePath"];
  EXPECT_TRUE(path.starts_with(folder + "/") && path.ends_with(".png")) << path;
  std::ifstream file(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), image);
  // The same bytes as a data URL are the same image: same id.
  const auto* data = reinterpret_cast<const std::uint8_t*>(image.data());
  const std::string again =
      call_inline(app.handle, "store_image_from_data_url",
                  json{{"request",
                        {{"dataUrl", "data:image/png;base64," + base64_encode({data, image.size()})},
                         {"source", "generated"},
                         {"directory", folder}}}});
  ASSERT_TRUE(again.starts_with("ok ")) << again;
  // Storing identical bytes through the data-URL command gives the same id, so the id follows the
  // content, not the way it arrived.
  EXPECT_EQ(json::parse(again.substr(3))["id"], record["id"]);
}

TEST(Dispatch, StoreImageBytesRefusesAPayloadItCannotRead) {
  const auto app = testing::fresh_app();
  const std::string prefix = "err could not read the arguments of command store_image_bytes: ";
  const std::string good = R"({"source":"generated","mediaType":"image/png"})";
  struct Case {
    const char* what;
    std::vector<unsigned char> payload;
    std::string reply;
  };
  // {1,0} is two bytes, shorter than the four-byte length itself, and a declared length one past
  // the header runs off the end. Header faults carry the read prefix. A media type outside the
  // data-URL set, or one with a parameter, gets the separate unsupported-type reply with no
  // prefix.
  const std::vector<Case> cases = {
      {"shorter than its length", {1, 0}, prefix + "the payload is shorter than its header length"},
      {"length past the end", bytes_payload(good, "", good.size() + 1),
       prefix + "the header runs past the payload"},
      {"header not JSON", bytes_payload("{source", "x"), prefix + "the header is not a JSON object"},
      {"header an array", bytes_payload("[]", "x"), prefix + "the header is not a JSON object"},
      {"no media type", bytes_payload(R"({"source":"s"})", "x"),
       prefix + "the header needs source and mediaType texts"},
      {"source not a text", bytes_payload(R"({"source":1,"mediaType":"image/png"})", "x"),
       prefix + "the header needs source and mediaType texts"},
      {"a type no data URL may name", bytes_payload(R"({"source":"s","mediaType":"image/tiff"})", "x"),
       "err unsupported image data URL"},
      {"a type with a parameter", bytes_payload(R"({"source":"s","mediaType":"image/png;x=1"})", "x"),
       "err unsupported image data URL"},
  };
  for (const auto& c : cases) EXPECT_EQ(call_bytes(app.handle, c.payload), c.reply) << c.what;
  // JSON arguments are not a payload.
  EXPECT_EQ(call_inline(app.handle, "store_image_bytes", json{{"source", "s"}}),
            prefix + "a bytes payload was expected");
}

// store_image_again writes the stored bytes into a new folder under the same id. Afterwards the
// row names the new path, and the file in the first folder remains.
TEST(Dispatch, StoreImageAgainWritesTheStoredFileAgainUnderItsId) {
  const auto app = testing::fresh_app();
  const std::string first_folder = (app.data_dir.parent_path() / "first-images").string();
  const std::string second_folder = (app.data_dir.parent_path() / "second-images").string();
  const std::string image("\x89PNG\r\n\x1a\n a picture", 18);
  const std::string stored = call_bytes(
      app.handle,
      bytes_payload(R"({"source":"upload","directory":")" + first_folder + R"(","mediaType":"image/png"})",
                    image));
  ASSERT_TRUE(stored.starts_with("ok ")) << stored;
  const auto record = json::parse(stored.substr(3));
  // The id from the first store is the key the second call reuses.
  const std::string id = record["id"];

  const std::string again = call_inline(app.handle, "store_image_again",
                                        json{{"id", id}, {"source", "upload"}, {"directory", second_folder}});
  ASSERT_TRUE(again.starts_with("ok ")) << again;
  const auto rewritten = json::parse(again.substr(3));
  EXPECT_EQ(rewritten["id"], id);
  EXPECT_EQ(rewritten["mimeType"], "image/png");
  const std::string path = rewritten["filePath"];
  EXPECT_TRUE(path.starts_with(second_folder + "/")) << path;
  std::ifstream file(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), image);
  // The row names the new file, as after a store of the same bytes; the old file lies in another
  // folder, one the user stored into before, and stays there.
  const auto row = json::parse(call_inline(app.handle, "get_image", json{{"id", id}}).substr(3));
  EXPECT_EQ(row["filePath"], path);
  EXPECT_TRUE(std::filesystem::exists(std::string(record["filePath"])));
}

// Covers three refusals: an unknown id, a file whose bytes were overwritten, and a file removed
// after storing. The last two report the stored path. Argument errors are matched by their prefix
// only.
TEST(Dispatch, StoreImageAgainRefusesWhatTheStoreNoLongerHolds) {
  const auto app = testing::fresh_app();
  const std::string folder = (app.data_dir.parent_path() / "again-images").string();
  const auto store = [&](const std::string& bytes) {
    const std::string reply = call_bytes(
        app.handle,
        bytes_payload(R"({"source":"upload","directory":")" + folder + R"(","mediaType":"image/png"})",
                      bytes));
    return json::parse(reply.substr(3));
  };
  const auto changed = store(std::string("\x89PNG\r\n\x1a\n first", 14));
  const std::string changed_path = changed["filePath"];
  {
    // Overwriting inside a block closes the stream before the next store, so the altered bytes are
    // on disk when the command looks.
    std::ofstream overwrite(changed_path, std::ios::binary | std::ios::trunc);
    overwrite << "\x89PNG\r\n\x1a\n other";
  }
  const auto gone = store(std::string("\x89PNG\r\n\x1a\n second", 15));
  // Removing the file leaves the row in place, so the row exists while its file does not.
  std::filesystem::remove(std::string(gone["filePath"]));
  struct Case {
    const char* what;
    json args;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"no such row", json{{"id", "0123"}, {"source", "upload"}}, "err image not found: 0123"},
      {"a file changed since", json{{"id", changed["id"]}, {"source", "upload"}},
       "err image not found: " + changed_path},
      {"a file gone", json{{"id", gone["id"]}, {"source", "upload"}},
       "err image not found: " + std::string(gone["filePath"])},
      {"no id", json{{"source", "upload"}}, "err invalid args `id` for command `store_image_again`: "},
      {"a folder that is not a text", json{{"id", "0123"}, {"source", "upload"}, {"directory", 1}},
       "err invalid args `directory` for command `store_image_again`: "},
  };
  // starts_with, because argument rejections end with a reader cause this test does not fix.
  for (const auto& c : cases) {
    const std::string reply = call_inline(app.handle, "store_image_again", c.args);
    EXPECT_TRUE(reply.starts_with(c.reply)) << c.what << ": " << reply;
  }
  // A refused call writes nothing: the changed file is as the test left it.
  std::ifstream file(changed_path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "\x89PNG\r\n\x1a\n other");
}

// Without a base_url the command refuses before any network use. Once base_url is set, a path such
// as /api/profiles is refused, while /api/images/jobs/... is fetched with the state's token
// header. A non-200 answer is relayed with its status and body, and nothing is stored.
TEST(Dispatch, StoreBackendImageStoresWhatTheBackendChildServesAndNothingElse) {
  const auto app = testing::fresh_app();
  auto state = make_backend_state();
  // Registers the test's state with the handle so the command finds it. The test keeps its own
  // pointer to change base_url for each server.
  ASSERT_TRUE(fw::testing::manage(app.handle, state));
  const std::string folder = (app.data_dir.parent_path() / "backend-images").string();
  const auto args = [&](const std::string& url) {
    return json{{"url", url}, {"mediaType", "image/png"}, {"source", "generated"}, {"directory", folder}};
  };
  const auto stored_count = [&] {
    // Counts stored images through get_all_image_ids, stripping the ok prefix before parsing.
    return json::parse(call_inline(app.handle, "get_all_image_ids").substr(3)).size();
  };
  EXPECT_EQ(
      call_inline(app.handle, "store_backend_image", args("http://127.0.0.1:1/api/images/jobs/j/images/0")),
      "err no backend service of this host is running");

  const std::string image("\x89PNG\r\n\x1a\n from the backend", 25);
  {
    // Each server lives only inside its block, so a later call cannot reach it by accident.
    test_support::OneAnswerServer backend("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                          std::to_string(image.size()) + "\r\n\r\n" + image);
    const std::string base = "http://127.0.0.1:" + std::to_string(backend.port());
    // Pointing base_url at this server is what makes its URLs count as the backend's.
    state->base_url = base;
    // Another address, even on the same machine, is not read.
    EXPECT_EQ(call_inline(app.handle, "store_backend_image", args(base + "/api/profiles")),
              "err not an image of this host's backend service: " + base + "/api/profiles");
    const std::string reply =
        call_inline(app.handle, "store_backend_image", args(base + "/api/images/jobs/j1/images/0"));
    ASSERT_TRUE(reply.starts_with("ok ")) << reply;
    const auto record = json::parse(reply.substr(3));
    EXPECT_EQ(record["mimeType"], "image/png");
    EXPECT_EQ(std::string(record["id"]).size(), 64u);
    const std::string path = record["filePath"];
    EXPECT_TRUE(path.starts_with(folder + "/")) << path;
    std::ifstream file(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), image);
    // The request line must carry the exact path asked for.
    EXPECT_TRUE(backend.request().starts_with("GET /api/images/jobs/j1/images/0 HTTP/1.1\r\n"))
        << backend.request();
    // The child answers nothing without the run's token.
    EXPECT_NE(backend.request().find("\r\nX-Vardelle-Token: " + state->token + "\r\n"), std::string::npos)
        << backend.request();
  }
  // Counted after the first server is gone: the refused profiles URL added nothing and the image
  // fetch added one.
  EXPECT_EQ(stored_count(), 1u);
  {
    test_support::OneAnswerServer backend(
        "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: "
        "23\r\n\r\n{\"error\":\"job expired\"}");
    state->base_url = "http://127.0.0.1:" + std::to_string(backend.port());
    EXPECT_EQ(call_inline(app.handle, "store_backend_image",
                          args(*state->base_url + "/api/images/jobs/j2/images/0")),
              R"(err the backend service answered 404: {"error":"job expired"})");
  }
  // A refused read stores nothing.
  EXPECT_EQ(stored_count(), 1u);
  // A missing mediaType is refused as an argument error before any fetch.
  EXPECT_TRUE(call_inline(app.handle, "store_backend_image", json{{"url", "x"}, {"source", "generated"}})
                  .starts_with("err invalid args `mediaType` for command `store_backend_image`: "));
}

// Tasks are stored as given, with extra top-level keys such as app ignored. get_all_tasks lists
// them newest createdAt first with keys sorted. get_task_page with limit 1 returns a and next
// {createdAt:2,id:"a"}; passing that back returns b and next null.
TEST(Dispatch, TaskAndSettingsRoundTrip) {
  const auto app = testing::fresh_app();
  EXPECT_EQ(call_inline(app.handle, "get_all_tasks"), "ok []");
  EXPECT_EQ(
      call_inline(
          app.handle, "put_task",
          json::parse(R"({"app":"ignored","task":{"id":"b","createdAt":1,"z":[{"y":1,"x":"\u0001"}]}})")),
      "ok null");
  EXPECT_EQ(call_inline(app.handle, "put_task",
                        json::parse(R"({"task":{"status":"done","id":"a","createdAt":2}})")),
            "ok null");
  // Arguments it does not read are ignored. Nested objects come back with sorted keys, and the
  // control character stays escaped.
  EXPECT_EQ(
      call_inline(app.handle, "get_all_tasks", json::parse(R"({"anything":1})")),
      R"(ok [{"createdAt":2,"id":"a","status":"done"},{"createdAt":1,"id":"b","z":[{"x":"\u0001","y":1}]}])");
  EXPECT_EQ(call_inline(app.handle, "get_task_page", json::parse(R"({"after":null,"limit":1})")),
            R"(ok {"next":{"createdAt":2,"id":"a"},"tasks":[{"createdAt":2,"id":"a","status":"done"}]})");
  EXPECT_EQ(call_inline(app.handle, "get_task_page",
                        json::parse(R"({"after":{"createdAt":2,"id":"a"},"limit":1})")),
            R"(ok {"next":null,"tasks":[{"createdAt":1,"id":"b","z":[{"x":"\u0001","y":1}]}]})");
  EXPECT_EQ(call_inline(app.handle, "get_image_page", json::parse(R"({"after":null,"limit":5})")),
            R"(ok {"next":null,"images":[]})");
  EXPECT_EQ(call_inline(app.handle, "delete_task", json{{"id", "a"}}), "ok null");
  EXPECT_EQ(call_inline(app.handle, "clear_tasks"), "ok null");
  EXPECT_EQ(call_inline(app.handle, "get_all_tasks"), "ok []");

  // A key never stored and a key stored with null both read as null.
  EXPECT_EQ(call_inline(app.handle, "get_settings", json{{"key", "settings"}}), "ok null");
  EXPECT_EQ(call_inline(app.handle, "put_settings", json{{"key", "settings"}, {"value", nullptr}}),
            "ok null");
  EXPECT_EQ(call_inline(app.handle, "get_settings", json{{"key", "settings"}}), "ok null");
  EXPECT_EQ(call_inline(app.handle, "put_settings",
                        json::parse(R"({"key":"appState","value":{"b":"\"","a":1.50}})")),
            "ok null");
  // The value comes back with sorted keys and 1.50 written as 1.5.
  EXPECT_EQ(call_inline(app.handle, "get_settings", json{{"key", "appState"}}), R"(ok {"a":1.5,"b":"\""})");
  EXPECT_EQ(call_inline(app.handle, "clear_settings"), "ok null");
  EXPECT_EQ(call_inline(app.handle, "get_settings", json{{"key", "appState"}}), "ok null");
}

// get_tasks returns the found tasks in the order asked and drops unknown ids. A repeated id, c
// asked twice, comes back once.
TEST(Dispatch, GetTasksAnswersTheStoredRecordsAskedFor) {
  const auto app = testing::fresh_app();
  for (const char* task : {R"({"id":"a","createdAt":1,"prompt":"\"a\" \\ \u00e9"})",
                           R"({"id":"b","createdAt":2})", R"({"id":"c","createdAt":3})"}) {
    ASSERT_EQ(call_inline(app.handle, "put_task", json{{"task", json::parse(task)}}), "ok null");
  }
  EXPECT_EQ(call_inline(app.handle, "get_tasks", json::parse(R"({"ids":["c","none","a","c"]})")),
            R"(ok {"tasks":[{"createdAt":3,"id":"c"},{"createdAt":1,"id":"a","prompt":"\"a\" \\ é"}]})");
  EXPECT_EQ(call_inline(app.handle, "get_tasks", json::parse(R"({"ids":["none"]})")), R"(ok {"tasks":[]})");
  // The most one call takes: 500 ids.
  json ids = json::array();
  // 499 unknown ids plus one real one make exactly 500, the most one call accepts.
  for (int i = 0; i < 499; ++i) ids.push_back("missing " + std::to_string(i));
  ids.push_back("b");
  EXPECT_EQ(call_inline(app.handle, "get_tasks", json{{"ids", ids}}),
            R"(ok {"tasks":[{"createdAt":2,"id":"b"}]})");
}

// update_tasks merges the change into each found task and skips unknown ids. delete_images removes
// both the row and its file, and ignores an unknown id.
TEST(Dispatch, BatchCommandsChangeAndDeleteManyTasksAndImages) {
  const auto app = testing::fresh_app();
  for (const char* task : {R"({"id":"a","createdAt":1})", R"({"id":"b","createdAt":2})"}) {
    ASSERT_EQ(call_inline(app.handle, "put_task", json{{"task", json::parse(task)}}), "ok null");
  }
  EXPECT_EQ(call_inline(app.handle, "update_tasks",
                        json::parse(R"({"ids":["a","none"],"change":{"isFavorite":true}})")),
            "ok null");
  // b now lists first: newest createdAt still comes first, and a carries the merged flag.
  EXPECT_EQ(call_inline(app.handle, "get_all_tasks"),
            R"(ok [{"createdAt":2,"id":"b"},{"createdAt":1,"id":"a","isFavorite":true}])");
  EXPECT_EQ(call_inline(app.handle, "delete_tasks", json::parse(R"({"ids":["a","none"]})")), "ok null");
  EXPECT_EQ(call_inline(app.handle, "get_all_tasks"), R"(ok [{"createdAt":2,"id":"b"}])");

  const std::string folder = (app.data_dir.parent_path() / "batch-images").string();
  const std::string image("\x89PNG\r\n\x1a\n a picture", 18);
  const auto* data = reinterpret_cast<const std::uint8_t*>(image.data());
  const std::string stored =
      call_inline(app.handle, "store_image_from_data_url",
                  json{{"request",
                        {{"dataUrl", "data:image/png;base64," + base64_encode({data, image.size()})},
                         {"source", "upload"},
                         {"directory", folder}}}});
  ASSERT_TRUE(stored.starts_with("ok ")) << stored;
  const json record = json::parse(stored.substr(3));
  ASSERT_TRUE(std::filesystem::exists(record["filePath"].get<std::string>()));
  EXPECT_EQ(call_inline(app.handle, "delete_images", json{{"ids", {"none", record["id"]}}}), "ok null");
  EXPECT_EQ(call_inline(app.handle, "get_image", json{{"id", record["id"]}}), "ok null");
  EXPECT_FALSE(std::filesystem::exists(record["filePath"].get<std::string>()));
}

TEST(Dispatch, WorkerErrorsAreTheirDisplayTexts) {
  const auto app = testing::fresh_app();
  // A non-string id passes argument reading but the worker refuses it with this display text, and
  // still no data folder is created.
  EXPECT_EQ(call_inline(app.handle, "put_task", json{{"task", {{"id", 5}}}}),
            "err path unavailable: task.id missing");
  EXPECT_FALSE(std::filesystem::exists(app.data_dir));

  // A handle with an empty path: worker commands answer unknown path.
  const auto unresolved = fw::testing::make_handle("");
  EXPECT_EQ(call_inline(unresolved, "get_all_tasks"), "err path unavailable: unknown path");
  EXPECT_EQ(call_inline(unresolved, "get_tasks", json{{"ids", {"a"}}}), "err path unavailable: unknown path");

  // Bytes that are not a database sit where the database file goes, so the next worker call
  // reports the database error.
  testing::write_file(app.database(),
                      "definitely not sqlite, definitely not sqlite, definitely not sqlite....");
  EXPECT_EQ(call_inline(app.handle, "clear_settings"), "err database error: file is not a database");
}

// A folder picker that stays open until the test closes it.
class HeldPicker : public fw::DialogPlugin {
 public:
  // Runs on the thread that serves the Async command. It announces it has opened, then blocks like
  // a modal folder dialog until close supplies the answer.
  std::optional<std::string> pick_folder() override {
    std::unique_lock lock(mutex_);
    opened_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return closed_; });
    return answer_;
  }
  // Bounded at 5 s, so a dispatch that never opens the picker fails the test instead of hanging.
  bool wait_opened() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return opened_; });
  }
  // The answer is set before closed_, under the lock, so the woken picker always returns the
  // answer given.
  void close(std::optional<std::string> answer) {
    {
      std::lock_guard lock(mutex_);
      answer_ = std::move(answer);
      closed_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool opened_ = false, closed_ = false;
  std::optional<std::string> answer_;
};

// Runs once with a chosen path containing quotes and once with a cancel. While the picker is open,
// an inline command must still answer and the picker's slot must be empty. The reply then is the
// path as a JSON string, or null for a cancel.
TEST(Dispatch, OpenPickerDoesNotHoldOtherCommands) {
  for (const std::optional<std::string>& answer :
       {std::optional<std::string>("/chosen/\"dir\""), std::optional<std::string>()}) {
    const auto app = testing::fresh_app();
    auto picker = std::make_unique<HeldPicker>();
    HeldPicker* held = picker.get();
    // Replaces the app's dialog plugin; held is a raw pointer that stays valid while the app owns
    // the picker.
    app.handle.app()->dialog = std::move(picker);

    const Sent picking = send(app.handle, "pick_image_directory", json::object());
    ASSERT_TRUE(picking.handled);
    ASSERT_TRUE(held->wait_opened());
    // A zero timeout only looks: no reply may exist while the picker is still open.
    EXPECT_EQ(picking.slot->wait(0ms), std::nullopt);
    EXPECT_EQ(call_inline(app.handle, "get_all_tasks"), "ok []");

    held->close(answer);
    EXPECT_EQ(picking.slot->wait(5s), answer ? R"(ok "/chosen/\"dir\"")" : "ok null");
  }
}

// ensure_backend_service is Async, so its reply comes later and is awaited for up to 15 s.
TEST(Dispatch, BackendCommandAnswersFromATask) {
  const auto app = testing::fresh_app();
  const Sent sent = send(app.handle, "ensure_backend_service", json::object());
  ASSERT_TRUE(sent.handled);
  // Without a registered backend state the supervisor answers an error text
  // (or a URL); either way the call is settled from the runtime.
  const auto reply = sent.slot->wait(15s);
  ASSERT_TRUE(reply.has_value());
  // Either outcome is accepted, but a success must be an object whose first key is baseUrl.
  EXPECT_TRUE(reply->starts_with("ok {\"baseUrl\":") || reply->starts_with("err ")) << *reply;
}

}  // namespace
}  // namespace vardelle
