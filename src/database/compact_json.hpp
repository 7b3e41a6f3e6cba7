// The compact JSON form in which the store writes task and settings values and
// every reply: no blanks, object members in byte order of their keys at every
// depth, strings escaped only where JSON requires it, integers as written and
// other numbers in their shortest form that reads back as the same double.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vardelle {

// Appends the text as a JSON string literal: quotation mark and backslash get a
// backslash, U+0000..U+001F become \b \t \n \f \r or \u00xx (lowercase hex),
// everything else is copied as UTF-8. Bytes that are not valid UTF-8 are written
// as U+FFFD, so the result is always valid JSON text.
void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

// Appends a finite double in its shortest round-trip form, always recognisable
// as a floating-point number ("1.5", "1000.0", "-0.0", "1e21", "1.5e-7").
void append_json_double(std::string& out, double value);

// Writes the value in the compact form. Fails with a message for what JSON
// cannot hold (a non-finite number, binary data, a string that is not UTF-8)
// and for values nested more than 1000 levels deep.
std::expected<void, std::string> append_compact_json(std::string& out, const nlohmann::json& value);
std::expected<std::string, std::string> write_compact_json(const nlohmann::json& value);

}  // namespace vardelle
