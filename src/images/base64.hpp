// Base64 with the standard alphabet and "=" padding. The decoder is strict:
// canonical padding, no trailing bits, and its error messages are the texts
// the image commands report after "base64 error: ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vardelle {

// Number of Base64 characters for n bytes, padding included.
constexpr std::size_t base64_encoded_size(std::size_t n) { return (n + 2) / 3 * 4; }

// Writes base64_encoded_size(bytes.size()) characters to out.
void base64_encode_to(std::span<const std::uint8_t> bytes, char* out);
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Upper bound of the decoded size of a text of n characters.
constexpr std::size_t base64_decoded_capacity(std::size_t n) { return n / 4 * 3 + 3; }

// Decodes text into out, which must hold base64_decoded_capacity(text.size())
// bytes; out may be text's own storage (decoding in place). Answers the
// number of bytes written, or the decoder's message, e.g. "Invalid padding".
std::expected<std::size_t, std::string> base64_decode_to(std::string_view text, std::uint8_t* out);

}  // namespace vardelle
