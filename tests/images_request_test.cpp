/*
 * Checks how store-image requests are read from JSON, and the text forms of image records and
 * image errors. A request is read from an object by key or from a nine-element array by position.
 * Each failure comes back as a message whose exact wording the cases fix. Records serialize to
 * JSON text with seven keys, and errors display as a kind prefix followed by their detail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "images/image_error.hpp"
#include "images/image_record.hpp"

namespace vardelle {
namespace {

using nlohmann::json;

// One failing request: the label printed when the case fails, the JSON text to read, and the exact
// message expected.
struct RequestError {
  const char* name;
  std::string request;  // JSON text of the argument
  std::string message;
};

// The cases fix the reading order. The createdAt case shows errors follow key order, not text
// order: nlohmann::json objects keep their keys sorted, so createdAt comes before width. A bad
// value is reported before any missing field. Keys match case-sensitively. An array's elements are
// read before its length is judged, so ten elements with a bad sixth give the type error, not the
// length error.
TEST(StoreImageRequest, ReadingErrorsFollowTheReadersWording) {
  const std::vector<RequestError> cases = {
      {"no source", R"({"dataUrl":"d"})", "missing field `source`"},
      {"neither required field", R"({"directory":"x"})", "missing field `dataUrl`"},
      {"wrong case key is unknown", R"({"DataUrl":"d","source":"s"})", "missing field `dataUrl`"},
      {"null data URL", R"({"dataUrl":null,"source":"s"})", "invalid type: null, expected a string"},
      {"number source", R"({"dataUrl":"d","source":5})", "invalid type: integer `5`, expected a string"},
      {"createdAt before width in key order", R"({"dataUrl":"d","source":"s","width":"x","createdAt":1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {"whole float is no integer", R"({"dataUrl":"d","source":"s","width":1024.0})",
       "invalid type: floating point `1024.0`, expected i64"},
      {"negative index", R"({"dataUrl":"d","source":"s","index":-1})",
       "invalid value: integer `-1`, expected u32"},
      {"index 2^32", R"({"dataUrl":"d","source":"s","index":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"height beyond i64", R"({"dataUrl":"d","source":"s","height":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"boolean task id", R"({"dataUrl":"d","source":"s","taskId":true})",
       "invalid type: boolean `true`, expected a string"},
      {"map directory", R"({"dataUrl":"d","source":"s","directory":{}})",
       "invalid type: map, expected a string"},
      {"array data URL", R"({"dataUrl":[],"source":"s"})", "invalid type: sequence, expected a string"},
      {"errors before missing fields", R"({"imageId":3})", "invalid type: integer `3`, expected a string"},
      {"eight elements", R"(["d","s",null,null,null,null,null,null])",
       "invalid length 8, expected struct StoreImageRequest with 9 elements"},
      {"empty array", R"([])", "invalid length 0, expected struct StoreImageRequest with 9 elements"},
      {"ten elements", R"(["d","s",null,null,null,null,null,null,null,null])",
       "invalid length 10, expected fewer elements in array"},
      {"array element before length", R"(["d",null])", "invalid type: null, expected a string"},
      {"array index by position", R"(["d","s",null,null,null,"1",null,null,null,null])",
       "invalid type: string \"1\", expected u32"},
      {"text", R"("data:x")", "invalid type: string \"data:x\", expected struct StoreImageRequest"},
      {"number", R"(7)", "invalid type: integer `7`, expected struct StoreImageRequest"},
      {"boolean", R"(false)", "invalid type: boolean `false`, expected struct StoreImageRequest"},
      {"null", R"(null)", "invalid type: null, expected struct StoreImageRequest"},
  };
  // Each request is read twice, once from the named const value and once from a temporary copy,
  // and both reads must fail with the same message.
  for (const auto& c : cases) {
    const json value = json::parse(c.request);
    auto borrowed = deserialize_store_image_request(value);
    ASSERT_FALSE(borrowed.has_value()) << c.name;
    EXPECT_EQ(borrowed.error(), c.message) << c.name;
    auto taken = deserialize_store_image_request(json(value));
    ASSERT_FALSE(taken.has_value()) << c.name;
    EXPECT_EQ(taken.error(), c.message) << c.name;
  }
}

// Unknown keys such as app and extra are ignored, 4294967295 (the largest u32) is a valid index, a
// negative createdAt is kept, and a null optional reads as empty.
TEST(StoreImageRequest, ReadsObjectsByKeyAndArraysByPosition) {
  auto full = deserialize_store_image_request(json::parse(
      R"({"app":1,"extra":[1],"dataUrl":"d","source":"s","directory":"/p","imageId":"i","taskId":"t",
          "index":4294967295,"createdAt":-5,"width":320,"height":null})"));
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(full->data_url, "d");
  EXPECT_EQ(full->source, "s");
  EXPECT_EQ(full->directory, "/p");
  EXPECT_EQ(full->image_id, "i");
  EXPECT_EQ(full->task_id, "t");
  EXPECT_EQ(full->index, 4294967295u);
  EXPECT_EQ(full->created_at, -5);
  EXPECT_EQ(full->width, 320);
  EXPECT_EQ(full->height, std::nullopt);

  // Nine elements with seven nulls set only the two required strings.
  const json minimal_array = json::parse(R"(["d","s",null,null,null,null,null,null,null])");
  auto minimal = deserialize_store_image_request(minimal_array);
  ASSERT_TRUE(minimal.has_value()) << minimal.error();
  EXPECT_EQ(minimal->data_url, "d");
  EXPECT_EQ(minimal->source, "s");
  EXPECT_FALSE(minimal->directory || minimal->image_id || minimal->task_id || minimal->index ||
               minimal->created_at || minimal->width || minimal->height);

  // Positions run data URL, source, directory, image id, task id, index, created at, width,
  // height, so here 2 is the index, 9 is createdAt and 480 is height.
  json positional_array = json::parse(R"(["d","s","/p","i","t",2,9,640,480])");
  auto positional = deserialize_store_image_request(std::move(positional_array));
  ASSERT_TRUE(positional.has_value()) << positional.error();
  EXPECT_EQ(positional->data_url, "d");
  EXPECT_EQ(positional->task_id, "t");
  EXPECT_EQ(positional->directory, "/p");
  EXPECT_EQ(positional->index, 2u);
  EXPECT_EQ(positional->created_at, 9);
  EXPECT_EQ(positional->height, 480);
}

TEST(ImageRecord, SerialisesSevenKeysInDeclaredOrder) {
  ImageRecord record{"ab", "/p/\"q\"\\\n\x01/é", "upload", std::nullopt, std::nullopt, "image/png", -7};
  EXPECT_EQ(serialize_image_record(record),
            R"({"id":"ab","filePath":"/p/\"q\"\\\n\u0001/é","source":"upload","width":null,"height":null,)"
            R"("mimeType":"image/png","createdAt":-7})");
  // Negative sizes are written as given, and image_record_to_json gives the same text as
  // serialize_image_record for the same record.
  record.width = 640;
  record.height = -1;
  EXPECT_EQ(image_record_to_json(record),
            R"({"id":"ab","filePath":"/p/\"q\"\\\n\u0001/é","source":"upload","width":640,"height":-1,)"
            R"("mimeType":"image/png","createdAt":-7})");
  // An absent record is the bare JSON null; lists join records with commas and no spaces, and an
  // empty list is [].
  EXPECT_EQ(optional_image_record_to_json(std::nullopt), "null");
  EXPECT_EQ(optional_image_record_to_json(record), image_record_to_json(record));
  EXPECT_EQ(image_records_to_json({}), "[]");
  EXPECT_EQ(image_records_to_json({record, record}),
            "[" + image_record_to_json(record) + "," + image_record_to_json(record) + "]");
}

// Each kind displays as a fixed prefix plus its detail. A Db error uses its DbError's own prefix,
// so a wrapped PathUnavailable reads the same as ImageError's own PathUnavailable.
// UnsupportedDataUrl shows no detail.
TEST(ImageError, DisplayTexts) {
  using Kind = ImageError::Kind;
  const DbError unknown{DbError::Kind::PathUnavailable, "unknown path"};
  const std::vector<std::pair<ImageError, std::string>> cases = {
      {{Kind::Db, {}, unknown}, "path unavailable: unknown path"},
      {{Kind::Db, {}, DbError{DbError::Kind::Database, "file is not a database"}},
       "database error: file is not a database"},
      {{Kind::Db, {}, DbError{DbError::Kind::Database, "database is locked"}},
       "database error: database is locked"},
      {{Kind::Io, "No space left on device (os error 28)"},
       "io error: No space left on device (os error 28)"},
      {{Kind::Base64, "Invalid padding"}, "base64 error: Invalid padding"},
      {{Kind::UnsupportedDataUrl, {}}, "unsupported image data URL"},
      {{Kind::ImageNotFound, "./a\\b.png"}, "image not found: ./a\\b.png"},
      {{Kind::PathUnavailable, "unknown path"}, "path unavailable: unknown path"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(display_image_error(error), text);
  }
}

}  // namespace
}  // namespace vardelle
