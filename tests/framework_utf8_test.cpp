// The host's one UTF-8 decoder: code points of well-formed text, and the
// maximal ill-formed subpart that each replacement covers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/utf8.hpp"

namespace {

TEST(Utf8, StepsThroughWellFormedTextAndMeasuresEachIllFormedSubpart) {
  struct Case {
    std::string bytes;
    int length;
    char32_t code_point;  // for a well-formed sequence
  };
  const std::vector<Case> cases = {
      {"a", 1, U'a'},
      {"\xC3\xA9x", 2, U'\u00E9'},
      {"\xE2\x82\xAC", 3, U'\u20AC'},
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
      {"\x80", -1, 0},              // a lone continuation byte
      {"\xC0\xAF", -1, 0},          // overlong lead
      {"\xE0\x80\x80", -1, 0},      // overlong three-byte form
      {"\xED\xA0\x80", -1, 0},      // a surrogate
      {"\xF4\x90\x80\x80", -1, 0},  // above U+10FFFF
      {"\xE2\x82", -2, 0},          // cut short
      {"\xF0\x9F\x98x", -3, 0},     // ended by an ASCII byte
  };
  for (const auto& c : cases) {
    char32_t code_point = 0;
    EXPECT_EQ(fw::utf8_sequence(c.bytes, &code_point), c.length) << c.bytes;
    if (c.length > 0) EXPECT_EQ(code_point, c.code_point) << c.bytes;
  }
  EXPECT_EQ(fw::lossy_utf8("a\xE2\x82"
                           "b\xFF\xF0\x9F\x98\x80"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

}  // namespace
