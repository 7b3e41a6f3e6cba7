/*
 * Builds the reader's error wording from a description of the offending JSON value, and reads
 * strings, i64 and u32 values with those messages. The integer readers check nlohmann::json's
 * signed and unsigned storage separately. A value that has the right type but does not fit gets an
 * "invalid value" message; any other type gets an "invalid type" message.
 */
#include "database/json_errors.hpp"

#include <limits>

#include "database/compact_json.hpp"

namespace vardelle {

std::string describe_json_value(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      // Discarded values fall to "unit value" after the switch.
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Type::number_integer:
      // Signed and unsigned storage are printed with their own types, so a uint64 above the int64
      // maximum prints exactly.
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Type::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_float: {
      std::string out = "floating point `";
      // Floats use the compact writer's form, so 2.0 is described as "floating point `2.0`" and
      // not as an integer.
      append_json_double(out, value.get<double>());
      out.push_back('`');
      return out;
    }
    case Type::string:
      // The text is quoted and escaped by the lossy writer, so bad UTF-8 in a message shows as
      // U+FFFD.
      return "string " + json_string(value.get_ref<const std::string&>());
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    case Type::binary:
      return "byte array";
    case Type::discarded:
      break;
  }
  return "unit value";
}

std::string invalid_type_message(const nlohmann::json& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

std::string invalid_value_message(const nlohmann::json& found, std::string_view expected) {
  return "invalid value: " + describe_json_value(found) + ", expected " + std::string(expected);
}

std::string missing_field_message(std::string_view field) {
  return "missing field `" + std::string(field) + "`";
}

std::string invalid_length_message(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::expected<std::string, std::string> read_json_string(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type_message(value, "a string"));
  return value.get<std::string>();
}

std::expected<std::int64_t, std::string> read_json_i64(const nlohmann::json& value) {
  // is_number_integer is true for unsigned storage too, so 9223372036854775808 gets "invalid
  // value: integer `9223372036854775808`, expected i64" rather than a type error.
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(invalid_value_message(value, "i64"));
    }
    return value.get<std::int64_t>();
  }
  return std::unexpected(invalid_type_message(value, "i64"));
}

std::expected<std::uint32_t, std::string> read_json_u32(const nlohmann::json& value) {
  // Unsigned storage is checked first because is_number_integer would accept it as well;
  // 4294967296 fails here as an invalid value.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(invalid_value_message(value, "u32"));
    }
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer()) {
    // Signed storage: either negative, or a non-negative value built in code.
    const std::int64_t v = value.get<std::int64_t>();
    // Example: -1 gives "invalid value: integer `-1`, expected u32".
    if (v < 0 || v > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
      return std::unexpected(invalid_value_message(value, "u32"));
    }
    return static_cast<std::uint32_t>(v);
  }
  return std::unexpected(invalid_type_message(value, "u32"));
}

}  // namespace vardelle
