/*
 * Checks the text the JSON error helpers produce. It covers how a parsed value is described, the
 * four message templates built on that description, and the typed readers for string, i64 and u32,
 * which return either the value or one of those messages. Each table pairs JSON input with the
 * expected text, and the input is streamed into the failure output so a failing row names itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/json_errors.hpp"

namespace vardelle {
namespace {

using nlohmann::json;

TEST(JsonErrors, DescribesWhatWasFound) {
  // Floats always show a fraction, so 1e3 is described as `1000.0`. The largest uint64 still
  // counts as an integer. Strings are shown re-escaped inside double quotes rather than backticks.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-1", "integer `-1`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.5", "floating point `1.5`"},
      {"1024.0", "floating point `1024.0`"},
      {"1e3", "floating point `1000.0`"},
      {R"("text")", R"(string "text")"},
      {R"("a\"b\n")", R"(string "a\"b\n")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& [input, found] : cases) {
    EXPECT_EQ(describe_json_value(json::parse(input)), found) << input;
  }
}

TEST(JsonErrors, MessageForms) {
  // nullptr converts to a JSON null, so the type message goes through the same description path as
  // any parsed value.
  EXPECT_EQ(invalid_type_message(nullptr, "a string"), "invalid type: null, expected a string");
  EXPECT_EQ(invalid_value_message(json::parse("-1"), "u32"), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(missing_field_message("dataUrl"), "missing field `dataUrl`");
  EXPECT_EQ(invalid_length_message(8, "struct StoreImageRequest with 9 elements"),
            "invalid length 8, expected struct StoreImageRequest with 9 elements");
}

struct ReadCase {
  const char* input;
  // The loops turn success into an empty string, so one comparison checks both acceptance and the
  // exact message.
  const char* error;  // empty: accepted
};

TEST(JsonErrors, TypedReads) {
  const std::vector<ReadCase> strings = {
      {R"("")", ""},
      {R"("x")", ""},
      {"null", "invalid type: null, expected a string"},
      {"5", "invalid type: integer `5`, expected a string"},
      {"[]", "invalid type: sequence, expected a string"},
  };
  for (const auto& c : strings) {
    const auto r = read_json_string(json::parse(c.input));
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.input;
  }
  // The reader checks the JSON kind before the range. A whole-valued float such as 1024.0 is
  // therefore an invalid type, while an integer one past the i64 maximum is an invalid value.
  const std::vector<ReadCase> i64s = {
      {"-9223372036854775808", ""},
      {"9223372036854775807", ""},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"1.5", "invalid type: floating point `1.5`, expected i64"},
      {"1024.0", "invalid type: floating point `1024.0`, expected i64"},
      {"1e3", "invalid type: floating point `1000.0`, expected i64"},
      {R"("7")", R"(invalid type: string "7", expected i64)"},
      {"true", "invalid type: boolean `true`, expected i64"},
  };
  for (const auto& c : i64s) {
    const auto r = read_json_i64(json::parse(c.input));
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.input;
  }
  // -1 is an integer outside the u32 range, so it gives invalid value rather than invalid type;
  // 4294967296 fails the same way on the upper side.
  const std::vector<ReadCase> u32s = {
      {"0", ""},
      {"4294967295", ""},
      {"4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"-1", "invalid value: integer `-1`, expected u32"},
      {"2.0", "invalid type: floating point `2.0`, expected u32"},
      {"{}", "invalid type: map, expected u32"},
  };
  for (const auto& c : u32s) {
    const auto r = read_json_u32(json::parse(c.input));
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.input;
  }
  // The tables only compare errors; these checks confirm that accepted numbers come back intact,
  // including the u32 maximum.
  EXPECT_EQ(read_json_i64(json::parse("-5")).value(), -5);
  EXPECT_EQ(read_json_u32(json::parse("4294967295")).value(), 4294967295u);
}

}  // namespace
}  // namespace vardelle
