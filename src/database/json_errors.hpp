// The wording of the JSON reader's errors, shared by every place that reads a
// typed value out of the page's JSON: "invalid type: <found>, expected <what>",
// "invalid value: <found>, expected <what>", "missing field `<name>`",
// "invalid length <n>, expected <what>". <found> describes the JSON value:
// "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"text\"" (JSON-quoted), "sequence" or "map".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vardelle {

std::string describe_json_value(const nlohmann::json& value);

std::string invalid_type_message(const nlohmann::json& found, std::string_view expected);
std::string invalid_value_message(const nlohmann::json& found, std::string_view expected);
std::string missing_field_message(std::string_view field);
std::string invalid_length_message(std::size_t length, std::string_view expected);

// Typed reads with those messages. A number written with a fraction or an
// exponent is never an integer, even when its value is whole.
std::expected<std::string, std::string> read_json_string(const nlohmann::json& value);  // "a string"
std::expected<std::int64_t, std::string> read_json_i64(const nlohmann::json& value);    // "i64"
std::expected<std::uint32_t, std::string> read_json_u32(const nlohmann::json& value);   // "u32"

}  // namespace vardelle
