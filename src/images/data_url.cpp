/*
 * Splits an image data URL at its first comma, checks the header's fixed prefix and suffix,
 * lower-cases the ASCII letters of the type between them and looks it up in kAcceptedTypes. The
 * result's payload views the caller's text and its extension views the table, so the input must
 * outlive it. is_blank and remove_white_space both step through text with white_space_length,
 * which matches each White_Space character by its UTF-8 bytes.
 */
#include "images/data_url.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace vardelle {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kAcceptedTypes = {{
    {"image/png", "png"},
    {"image/jpeg", "jpg"},
    {"image/jpg", "jpg"},
    {"image/webp", "webp"},
    {"image/gif", "gif"},
}};

// Length of the White_Space character at the start of text, or 0.
std::size_t white_space_length(std::string_view text) {
  // text must not be empty: its first byte is read unchecked, and both callers ensure it.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t b0 = byte(0);
  // Tab through carriage return, and space.
  if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) return 1;
  if (b0 == 0xC2 && text.size() >= 2) {
    return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;  // U+0085, U+00A0
  }
  if (text.size() < 3) return 0;
  const std::uint8_t b1 = byte(1), b2 = byte(2);
  if (b0 == 0xE1) return b1 == 0x9A && b2 == 0x80 ? 3 : 0;  // U+1680
  if (b0 == 0xE2 && b1 == 0x80) {
    // U+2000..U+200A, U+2028, U+2029, U+202F
    return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
  }
  if (b0 == 0xE2 && b1 == 0x81) return b2 == 0x9F ? 3 : 0;  // U+205F
  if (b0 == 0xE3) return b1 == 0x80 && b2 == 0x80 ? 3 : 0;  // U+3000
  return 0;
}

}  // namespace

std::optional<ImageDataUrl> parse_image_data_url(std::string_view data_url) {
  const std::size_t comma = data_url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view header = data_url.substr(0, comma);
  constexpr std::string_view kPrefix = "data:";
  constexpr std::string_view kSuffix = ";base64";
  // The size check keeps the length subtraction below from wrapping.
  if (header.size() < kPrefix.size() + kSuffix.size() || !header.starts_with(kPrefix) ||
      !header.ends_with(kSuffix)) {
    return std::nullopt;
  }
  std::string mime_type(header.substr(kPrefix.size(), header.size() - kPrefix.size() - kSuffix.size()));
  for (char& c : mime_type) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [type, extension] : kAcceptedTypes) {
    // "data:Image/PNG;base64,..." gives "image/png" and "png"; "image/jpg" keeps its own type but
    // shares the "jpg" extension.
    if (mime_type == type) return ImageDataUrl{std::move(mime_type), extension, data_url.substr(comma + 1)};
  }
  return std::nullopt;
}

bool is_blank(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = white_space_length(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::size_t remove_white_space(std::string_view text, char* out) {
  std::size_t written = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    // Only blanks, controls and the lead bytes above can start White_Space.
    if (b > 0x20 && b < 0x80) {
      out[written++] = text[i++];
      continue;
    }
    const std::size_t length = white_space_length(text.substr(i));
    if (length != 0) {
      i += length;
    } else {
      // A byte that starts no White_Space character is copied alone, so out never gets ahead of i
      // and writing into text's own storage works.
      out[written++] = text[i++];
    }
  }
  return written;
}

}  // namespace vardelle
