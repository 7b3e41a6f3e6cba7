/*
 * Checks UTF-8 text and trims white space from it, using `fw::utf8_sequence` to decode each
 * sequence. That call gives the sequence's length and code point, or a negative length when the
 * sequence is ill-formed.
 */
#include "lib/utf8_text.hpp"

#include <cstdint>

#include "framework/utf8.hpp"

namespace vardelle {
namespace {

// The Unicode White_Space code points, given as two ranges and single values.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  char32_t code_point;
  while (!bytes.empty()) {
    const int length = fw::utf8_sequence(bytes, &code_point);
    if (length < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(length));
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  char32_t code_point;
  while (!text.empty()) {
    const int length = fw::utf8_sequence(text, &code_point);
    // Trimming stops at the first ill-formed sequence and leaves it in place.
    if (length < 0 || !is_white_space(code_point)) break;
    text.remove_prefix(static_cast<std::size_t>(length));
  }
  while (!text.empty()) {
    // Step back to the start of the last code point.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    const int length = fw::utf8_sequence(text.substr(start), &code_point);
    // The sequence must run exactly to the end of the text. A cut-short sequence, or a run of
    // continuation bytes with no valid lead byte, stops the trimming.
    if (length < 0 || static_cast<std::size_t>(length) != text.size() - start || !is_white_space(code_point))
      break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace vardelle
