// Parsing the JSON text of a bridge call's arguments.
//
// The result is exactly the value nlohmann::json::parse gives for the same
// text (the same types, integers as signed or unsigned, duplicate keys keeping
// the last value), and a malformed text fails with nlohmann's own message.
// One difference: an escaped surrogate without its partner (the page's
// JSON.stringify writes a lone one as \udXXX) is read as U+FFFD, as the web
// platform does wherever it turns such text into UTF-8, so a record is never
// refused whole for one broken character.
// The text is read by nlohmann::json::parse itself: the page sends large
// bodies (pictures) as bytes, so no call's JSON is large enough to need more.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fw {

std::expected<nlohmann::json, std::string> parse_bridge_json(std::string_view text);

// The text with every escaped lone surrogate inside a string rewritten as
// \ufffd (same length); everything else unchanged.
std::string replace_lone_surrogate_escapes(std::string_view text);

}  // namespace fw
