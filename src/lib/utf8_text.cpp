#include "lib/utf8_text.hpp"

#include <cstdint>

namespace vardelle {
namespace {

// Length of the well-formed sequence at the start of `bytes`, or, when it is
// ill-formed, the negated length of its maximal subpart (at least 1).
int sequence_length(std::string_view bytes, char32_t* code_point) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  int length = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= bytes.size()) return -i;
    const std::uint8_t next = byte(static_cast<std::size_t>(i));
    if (next < low || next > high) return -i;
    low = 0x80;
    high = 0xBF;
    value = (value << 6) | (next & 0x3F);
  }
  *code_point = value;
  return length;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  char32_t code_point;
  while (!bytes.empty()) {
    const int length = sequence_length(bytes, &code_point);
    if (length < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(length));
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  char32_t code_point;
  while (!bytes.empty()) {
    const int length = sequence_length(bytes, &code_point);
    if (length > 0) {
      text.append(bytes.substr(0, static_cast<std::size_t>(length)));
      bytes.remove_prefix(static_cast<std::size_t>(length));
    } else {
      text += "\xEF\xBF\xBD";
      bytes.remove_prefix(static_cast<std::size_t>(-length));
    }
  }
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  char32_t code_point;
  while (!text.empty()) {
    const int length = sequence_length(text, &code_point);
    if (length < 0 || !is_white_space(code_point)) break;
    text.remove_prefix(static_cast<std::size_t>(length));
  }
  while (!text.empty()) {
    // Step back to the start of the last code point.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    const int length = sequence_length(text.substr(start), &code_point);
    if (length < 0 || static_cast<std::size_t>(length) != text.size() - start || !is_white_space(code_point))
      break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace vardelle
