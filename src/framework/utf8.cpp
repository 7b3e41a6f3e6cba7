/*
 * Decodes UTF-8 one sequence at a time. The lead byte fixes the length and the range allowed for
 * the second byte, which rejects overlong forms, surrogates and values above U+10FFFF. lossy_utf8
 * loops over it, copying each well-formed sequence and writing one U+FFFD for each ill-formed
 * stretch it skips.
 */
#include "framework/utf8.hpp"

#include <cstdint>

namespace fw {

int utf8_sequence(std::string_view bytes, char32_t* code_point) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  int length = 0;
  // Only the second byte has a narrower range; after it the loop resets the range to 80..BF.
  std::uint8_t low = 0x80, high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // a surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= bytes.size()) return -i;
    const std::uint8_t next = byte(static_cast<std::size_t>(i));
    // Returning -i skips only the bytes before the bad one. For example, E0 80 yields -1, so 80 is
    // then judged on its own, while a lone E2 82 at the end yields -2.
    if (next < low || next > high) return -i;
    low = 0x80;
    high = 0xBF;
    value = (value << 6) | (next & 0x3F);
  }
  *code_point = value;
  return length;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  char32_t code_point;
  while (!bytes.empty()) {
    const int length = utf8_sequence(bytes, &code_point);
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

}  // namespace fw
