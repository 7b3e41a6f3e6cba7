#include "framework/bridge_json.hpp"

#include <cstdint>

namespace fw {

namespace {

// The value of one hex digit, or -1 for any other character.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string replace_lone_surrogate_escapes(std::string_view text) {
  std::string out(text);
  bool in_string = false;
  const auto hex_at = [&](std::size_t at, std::uint32_t& cp) {
    if (at + 6 > out.size() || out[at] != '\\' || out[at + 1] != 'u') return false;
    cp = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
      const int digit = hex_digit(out[i]);
      if (digit < 0) return false;
      cp = cp << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
  };
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '"') {
      in_string = !in_string;
    } else if (in_string && out[i] == '\\') {
      std::uint32_t cp = 0, low = 0;
      if (!hex_at(i, cp)) {
        ++i;  // a two-byte escape (or a malformed one, left as it is)
        continue;
      }
      if (cp >= 0xD800 && cp <= 0xDBFF && hex_at(i + 6, low) && low >= 0xDC00 && low <= 0xDFFF) {
        i += 11;  // a whole pair
        continue;
      }
      if (cp >= 0xD800 && cp <= 0xDFFF) out.replace(i + 2, 4, "fffd");
      i += 5;
    }
  }
  return out;
}

std::expected<nlohmann::json, std::string> parse_bridge_json(std::string_view text) {
  // The same length, so a malformed text fails at the position nlohmann names for it.
  const std::string readable = replace_lone_surrogate_escapes(text);
  try {
    return nlohmann::json::parse(readable.begin(), readable.end());
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace fw
