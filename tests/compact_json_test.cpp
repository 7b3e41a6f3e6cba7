/*
 * Tests the compact writer, which writes parsed JSON without whitespace, sorts object keys by raw
 * bytes at every depth, and escapes strings minimally. Integers are written as parsed, and doubles
 * take a shortest form that keeps a fraction or exponent. Further tests check that the output
 * parses back to an equal value and is stable when written again. They also check that values with
 * no JSON text form are refused, that nesting depth is capped with a fixed error message, and that
 * json_string turns any byte string into a parsable literal by replacing invalid UTF-8.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "database/compact_json.hpp"

namespace vardelle {
namespace {

using nlohmann::json;

// name only labels the row in failure output.
struct WriteCase {
  const char* name;
  std::string input;  // JSON text as the page would send it
  std::string compact;
};

TEST(CompactJson, WritesParsedValuesInTheCompactForm) {
  // Byte order puts upper case and '_' before lower case and puts a key before any longer key it
  // prefixes. Integers beyond the uint64 or int64 range are parsed as doubles and so come out in
  // exponent form.
  const std::vector<WriteCase> cases = {
      {"scalars", R"([null, true, false, 0, -5, 123])", "[null,true,false,0,-5,123]"},
      {"keys in byte order at every depth", R"({"id":"t","b":1,"a":[{"z":1,"y":2}]})",
       R"({"a":[{"y":2,"z":1}],"b":1,"id":"t"})"},
      {"upper case sorts before lower case", R"({"b":1,"B":2,"a":3,"_":4})", R"({"B":2,"_":4,"a":3,"b":1})"},
      {"non-ASCII keys sort by their bytes", "{\"\xC3\xA9\":1,\"z\":2,\"\x7F\":3,\"\xE4\xB8\xAD\":4}",
       "{\"z\":2,\"\x7F\":3,\"\xC3\xA9\":1,\"\xE4\xB8\xAD\":4}"},
      {"prefix sorts first", R"({"ab":1,"a":2,"":3})", R"({"":3,"a":2,"ab":1})"},
      {"blanks and line breaks removed", "{ \"a\" :\n [ 1 , 2 ] }", R"({"a":[1,2]})"},
      {"empty containers", R"({"a":{},"b":[]})", R"({"a":{},"b":[]})"},
      {"quote and backslash escaped", R"(["say \"hi\" \\ done"])", R"(["say \"hi\" \\ done"])"},
      {"named control escapes", R"(["\b\t\n\f\r"])", R"(["\b\t\n\f\r"])"},
      {"other controls as lowercase \\u00xx", R"(["\u0000\u0001\u001f\u000B"])",
       R"(["\u0000\u0001\u001f\u000b"])"},
      {"solidus and DEL as themselves", R"(["\/a/b\u007f"])", "[\"/a/b\x7F\"]"},
      {"unicode escapes written as UTF-8", R"(["\u00e9\u4e2d\ud83d\ude00"])",
       "[\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"]"},
      {"int64 bounds as written", R"([-9223372036854775808, 9223372036854775807])",
       "[-9223372036854775808,9223372036854775807]"},
      {"uint64 range as written", R"([18446744073709551615])", "[18446744073709551615]"},
      {"beyond 64 bits becomes a double", R"([18446744073709551616, -9223372036854775809])",
       "[1.8446744073709552e19,-9.223372036854776e18]"},
      {"minus zero integer", R"([-0])", "[0]"},
      {"fractions shortest", R"([1.5, 0.1, -2.25, 3.14159, 1.0000000000000002])",
       "[1.5,0.1,-2.25,3.14159,1.0000000000000002]"},
      {"whole doubles keep a fraction", R"([1e3, 1024.0, 0.0, -0.0])", "[1000.0,1024.0,0.0,-0.0]"},
      {"large and small doubles", R"([1e16, 1e21, 1.5e300, 1e-7, 0.001234, 5e-324, 1.7976931348623157e308])",
       "[1e16,1e21,1.5e300,1e-7,0.001234,5e-324,1.7976931348623157e308]"},
  };
  for (const auto& c : cases) {
    const auto written = write_compact_json(json::parse(c.input));
    // The test asserts rather than expects, so *written is only read when a value exists.
    ASSERT_TRUE(written.has_value()) << c.name;
    EXPECT_EQ(*written, c.compact) << c.name;
  }
}

TEST(CompactJson, ReadsBackAsTheSameValue) {
  // The second input mixes doubles at the edges of their range and an integer above 2^53 that
  // stays exact only because it is held as an integer. It also holds an exponent too large to
  // parse.
  const std::vector<std::string> inputs = {
      R"({"id":"x","createdAt":123,"params":{"size":"1024x1024","n":1.25},"images":[{"id":"a"},null]})",
      R"([0.1, 1e-300, -1.5e300, 123456789.123456789, 9007199254740993, 1e400000000000000000000000])",
  };
  for (const auto& input : inputs) {
    // With no callback and exceptions off, bad input gives a discarded value instead of throwing.
    const json value = json::parse(input, nullptr, false);
    if (value.is_discarded()) continue;  // an unparsable number is the reader's business
    const auto written = write_compact_json(value);
    ASSERT_TRUE(written.has_value());
    const json back = json::parse(*written);
    EXPECT_EQ(back, value) << input;
    // Floats stay floats and integers stay integers.
    EXPECT_EQ(write_compact_json(back).value(), *written);
  }
}

TEST(CompactJson, RejectsWhatJsonCannotHold) {
  // A json object built in C++ can hold these values, but none of them has a JSON text form, so
  // the writer must return an error.
  const std::vector<std::pair<const char*, json>> cases = {
      {"infinity", json::array({std::numeric_limits<double>::infinity()})},
      {"nan", json{{"a", std::numeric_limits<double>::quiet_NaN()}}},
      {"invalid UTF-8 in a string", json::array({std::string("a\xFF")})},
      {"invalid UTF-8 in a key", json{{std::string("\xC3"), 1}}},
      {"binary", json::binary({1, 2, 3})},
  };
  for (const auto& [name, value] : cases) {
    EXPECT_FALSE(write_compact_json(value).has_value()) << name;
  }
}

TEST(CompactJson, NestingDepthIsBounded) {
  const auto nested = [](int depth) {
    // Builds depth nested empty arrays, for example depth 2 gives "[[]]".
    return nlohmann::json::parse(std::string(depth, '[') + std::string(depth, ']'));
  };
  // 1001 nested arrays are still written, as 1001 opening plus 1001 closing brackets, which makes
  // 2002 characters.
  EXPECT_EQ(write_compact_json(nested(1001)).value().size(), 2002u);
  const auto too_deep = write_compact_json(nested(100000));
  ASSERT_FALSE(too_deep.has_value());
  // The error text is fixed, so callers and this test can match it exactly.
  EXPECT_EQ(too_deep.error(), "JSON nesting deeper than 1000 levels cannot be written");
}

TEST(CompactJson, StringLiteralReplacesInvalidUtf8) {
  // Quote, backslash and NUL are escaped. Each byte of a rejected UTF-8 sequence gets its own
  // replacement: the truncated sequence gives two, the encoded surrogate three, and the overlong
  // pair two.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "\"plain\""},
      {"C:\\dir\\a \"b\".png", R"("C:\\dir\\a \"b\".png")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\"\xE4\xB8\xAD\xE6\x96\x87\""},
      {"bad\xFF"
       "end",
       "\"bad\xEF\xBF\xBD"
       "end\""},
      {"cut\xE4\xB8", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate\xED\xA0\x80", "\"surrogate\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"overlong\xC0\xAF", "\"overlong\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& [text, literal] : cases) {
    EXPECT_EQ(json_string(text), literal);
    // Every literal, repaired or not, must parse as JSON.
    EXPECT_FALSE(json::parse(literal, nullptr, false).is_discarded()) << literal;
  }
}

}  // namespace
}  // namespace vardelle
