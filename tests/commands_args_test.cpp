/*
 * Tests the readers that commands use to take one key from a call's arguments. text_argument reads
 * strings, json_argument reads any value, and request_argument and take_request_argument read a
 * StoreImageRequest. Every rejection is one text naming the key and the command, followed by the
 * cause. A null arguments pointer stands for a call that carried a raw-bytes payload. One Case
 * table form drives both the text and the request tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_args.hpp"

namespace vardelle {
namespace {

using nlohmann::json;

// In a row, result starts with = when a value is expected, so reading an empty string (=) stays
// distinct from any rejection text.
struct Case {
  const char* name;
  const char* command;
  const char* key;
  const char* args;    // nullptr: a raw-bytes payload
  const char* result;  // "=" + the text read, or the rejection text
};

// Parses args only when the row has them and passes a null pointer otherwise, which is how the
// bytes-payload case reaches the reader.
std::string text_result(const Case& c) {
  const json args = c.args ? json::parse(c.args) : json();
  auto text = text_argument(c.command, c.args ? &args : nullptr, c.key);
  return text ? "=" + *text : text.error();
}

// Only an exact, case-sensitive key holding a string is read, and other keys are ignored. A
// non-object arguments value is reported as the key missing. Each wrong type is named in the
// cause: 5 as integer `5`, -1.5 as floating point, an array as sequence and an object as map.
TEST(CommandArgs, TextArguments) {
  const std::vector<Case> cases = {
      {"present", "delete_task", "id", R"({"id":"t1"})", "=t1"},
      {"empty text", "delete_task", "id", R"({"id":""})", "="},
      {"other keys ignored", "get_image", "id", R"({"app":{"x":1},"id":"a","ID":5})", "=a"},
      {"missing", "get_image", "id", R"({})",
       "invalid args `id` for command `get_image`: command get_image missing required key id"},
      {"key case matters", "read_image_data_url", "filePath", R"({"filepath":"/a"})",
       "invalid args `filePath` for command `read_image_data_url`: command read_image_data_url missing "
       "required key "
       "filePath"},
      {"arguments not an object", "get_settings", "key", R"(["key"])",
       "invalid args `key` for command `get_settings`: command get_settings missing required key key"},
      {"null", "delete_task", "id", R"({"id":null})",
       "invalid args `id` for command `delete_task`: invalid type: null, expected a string"},
      {"integer", "delete_task", "id", R"({"id":5})",
       "invalid args `id` for command `delete_task`: invalid type: integer `5`, expected a string"},
      {"float", "delete_task", "id", R"({"id":-1.5})",
       "invalid args `id` for command `delete_task`: invalid type: floating point `-1.5`, expected a string"},
      {"boolean", "set_image_directory", "directory", R"({"directory":false})",
       "invalid args `directory` for command `set_image_directory`: invalid type: boolean `false`, expected "
       "a string"},
      {"array", "set_image_directory", "directory", R"({"directory":["/a"]})",
       "invalid args `directory` for command `set_image_directory`: invalid type: sequence, expected a "
       "string"},
      {"object", "get_settings", "key", R"({"key":{"k":1}})",
       "invalid args `key` for command `get_settings`: invalid type: map, expected a string"},
      {"bytes payload", "get_settings", "key", nullptr,
       "invalid args `key` for command `get_settings`: command get_settings expected a value for key key but "
       "the IPC "
       "call used a bytes payload"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_result(c), c.result) << c.name;
}

// json_argument takes a value of any type, null included, and hands it back through a pointer-like
// result. Only a missing key or a bytes payload is refused.
TEST(CommandArgs, JsonValueArguments) {
  const json args = json::parse(R"({"task":null,"value":{"b":1}})");
  EXPECT_TRUE(json_argument("put_task", &args, "task").value()->is_null());
  EXPECT_EQ(*json_argument("put_settings", &args, "value").value(), json::parse(R"({"b":1})"));
  EXPECT_EQ(json_argument("put_settings", &args, "key").error(),
            "invalid args `key` for command `put_settings`: command put_settings missing required key key");
  EXPECT_EQ(json_argument("put_task", nullptr, "task").error(),
            "invalid args `task` for command `put_task`: command put_task expected a value for key task but "
            "the IPC "
            "call used a bytes payload");
}

// Both request readers must refuse each row with the identical text. The reader's own cause
// follows the command prefix, such as a missing dataUrl field or a string where the struct
// belongs.
TEST(CommandArgs, RequestArgumentWrapsTheReaderMessage) {
  const std::vector<Case> cases = {
      {"text", "store_image_from_data_url", "request", R"({"request":"x"})",
       "invalid args `request` for command `store_image_from_data_url`: invalid type: string \"x\", expected "
       "struct "
       "StoreImageRequest"},
      {"null", "put_image_from_data_url", "request", R"({"request":null})",
       "invalid args `request` for command `put_image_from_data_url`: invalid type: null, expected struct "
       "StoreImageRequest"},
      {"missing field", "store_image_from_data_url", "request", R"({"request":{"source":"upload"}})",
       "invalid args `request` for command `store_image_from_data_url`: missing field `dataUrl`"},
      {"missing key", "store_image_from_data_url", "request", R"({"dataUrl":"data:"})",
       "invalid args `request` for command `store_image_from_data_url`: command store_image_from_data_url "
       "missing "
       "required key request"},
      {"bytes payload", "store_image_from_data_url", "request", nullptr,
       "invalid args `request` for command `store_image_from_data_url`: command store_image_from_data_url "
       "expected a "
       "value for key request but the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    const json args = c.args ? json::parse(c.args) : json();
    auto request = request_argument(c.command, c.args ? &args : nullptr, c.key);
    ASSERT_FALSE(request.has_value()) << c.name;
    EXPECT_EQ(request.error(), c.result) << c.name;
    // The taking reader gets its own copy, so whatever it does to its json cannot reach args.
    json owned = args;
    auto taken = take_request_argument(c.command, c.args ? &owned : nullptr, c.key);
    ASSERT_FALSE(taken.has_value()) << c.name;
    EXPECT_EQ(taken.error(), c.result) << c.name;
  }
  // A well-formed request fills data_url and source. An extra app key is ignored, and an empty
  // base64 part still reads as a request.
  json owned = json::parse(R"({"request":{"dataUrl":"data:image/png;base64,QUJD","source":"upload"}})");
  const auto taken = take_request_argument("store_image_from_data_url", &owned, "request");
  ASSERT_TRUE(taken.has_value()) << taken.error();
  EXPECT_EQ(taken->data_url, "data:image/png;base64,QUJD");
  EXPECT_EQ(taken->source, "upload");
  const json good =
      json::parse(R"({"request":{"dataUrl":"data:image/png;base64,","source":"upload","app":1}})");
  const auto request = request_argument("store_image_from_data_url", &good, "request");
  ASSERT_TRUE(request.has_value()) << request.error();
  EXPECT_EQ(request->source, "upload");
}

}  // namespace
}  // namespace vardelle
