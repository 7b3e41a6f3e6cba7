/*
 * Tests the base64 encoder and the decoder that writes into a buffer the caller sizes with
 * base64_decoded_capacity. Encoding uses the standard alphabet with = padding and is checked on
 * short known texts. Decoding is checked for its exact error texts, and for decoding in place over
 * its own input at every length below 200.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "images/base64.hpp"

namespace vardelle {
namespace {

// Views the text's bytes as uint8_t without copying, for base64_encode.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Sizes the buffer from the text length, then trims it to the count written, so a result never
// carries the capacity's spare bytes.
std::expected<std::string, std::string> decode(std::string_view text) {
  std::string out(base64_decoded_capacity(text.size()), '\0');
  auto written = base64_decode_to(text, reinterpret_cast<std::uint8_t*>(out.data()));
  if (!written) return std::unexpected(written.error());
  out.resize(*written);
  return out;
}

TEST(Base64, EncodesWithStandardAlphabetAndPadding) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [plain, encoded] : cases) {
    // Each pair is checked both ways, so encode and decode must agree on padding.
    EXPECT_EQ(base64_encode(bytes_of(plain)), encoded) << plain;
    EXPECT_EQ(decode(encoded), plain) << encoded;
  }
}

// Messages give the symbol as its byte value and its zero-based offset: in QU*D the * is byte 42
// at offset 2. Unpadded QQ and QUI fail as bad padding, while lengths 1 and 5 fail as bad length.
// A final symbol with leftover low bits set, like R in QR==, is an invalid last symbol. Padding
// followed by more text, as in QQ==QUJD, is an invalid symbol.
TEST(Base64, DecoderRejectsWithItsMessages) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"QQ", "Invalid padding"},
      {"QUI", "Invalid padding"},
      {"QQ=", "Invalid padding"},
      {"QQ===", "Invalid symbol 61, offset 2."},
      {"Q", "Invalid input length: 1"},
      {"QUJDQ", "Invalid input length: 5"},
      {"QUJD\n", "Invalid symbol 10, offset 4."},
      {"AAAA,AAA", "Invalid symbol 44, offset 4."},
      {"QU*D", "Invalid symbol 42, offset 2."},
      {"QUJDQU*D", "Invalid symbol 42, offset 6."},
      {"====", "Invalid symbol 61, offset 0."},
      {"Q===", "Invalid symbol 61, offset 1."},
      {"QQ=A", "Invalid symbol 61, offset 2."},
      {"QR==", "Invalid last symbol 82, offset 1."},
      {"QUJ=", "Invalid last symbol 74, offset 2."},
      {"QUJDQR==", "Invalid last symbol 82, offset 5."},
      {"QQ==QUJD", "Invalid symbol 61, offset 2."},
  };
  for (const auto& [text, message] : cases) {
    auto decoded = decode(text);
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_EQ(decoded.error(), message) << text;
  }
}

// The fixed seed 7 makes the random bytes the same on every run. The decoder writes over the text
// it is still reading, which the test relies on being possible because output never outruns input.
TEST(Base64, DecodesInPlaceAndRoundTripsEveryLength) {
  std::mt19937 random(7);
  for (std::size_t size = 0; size < 200; ++size) {
    std::vector<std::uint8_t> plain(size);
    for (auto& b : plain) b = static_cast<std::uint8_t>(random());
    std::string text = base64_encode(plain);
    // In place: the decoded bytes overwrite the text they come from.
    auto written = base64_decode_to(text, reinterpret_cast<std::uint8_t*>(text.data()));
    ASSERT_TRUE(written.has_value()) << size;
    ASSERT_EQ(*written, size);
    // Only the first size bytes are compared; the rest of text is leftover encoded characters.
    EXPECT_EQ(std::vector<std::uint8_t>(text.begin(), text.begin() + static_cast<long>(size)), plain) << size;
  }
}

}  // namespace
}  // namespace vardelle
