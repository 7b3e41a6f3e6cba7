/*
 * Tests parse_bridge_json against nlohmann::json as the reference. Each valid text must give the
 * same value, with the same number kinds all the way down, and each malformed text must fail with
 * the very message the reference's exception carries. Escaped lone UTF-16 surrogates are read as
 * the replacement character, even inside keys and deep nesting. replace_lone_surrogate_escapes
 * must rewrite only such escapes inside strings. A string of 200000 pieces must parse exactly as
 * the reference parses it.
 */
#include "framework/bridge_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace fw {
namespace {

using nlohmann::json;

// Same value and same kinds all the way down: an unsigned 1 is not a signed 1
// nor 1.0, and -0.0 is not 0.0.
testing::AssertionResult same(const json& a, const json& b, const std::string& where = "$") {
  // Types are compared first, since json's == treats 1, 1u and 1.0 as equal. The message prints
  // the enum values as well because the integer kinds share one type name.
  if (a.type() != b.type()) {
    return testing::AssertionFailure()
           << where << ": " << a.type_name() << " vs " << b.type_name() << " (" << static_cast<int>(a.type())
           << " vs " << static_cast<int>(b.type()) << ")";
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return testing::AssertionFailure() << where << ": sizes differ";
    // Walks both objects in step. nlohmann's default object keeps its keys sorted, so equal key
    // sets line up and the first differing key is the one reported.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (ia.key() != ib.key())
        return testing::AssertionFailure() << where << ": key " << ia.key() << " vs " << ib.key();
      if (auto r = same(ia.value(), ib.value(), where + "." + ia.key()); !r) return r;
    }
    return testing::AssertionSuccess();
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return testing::AssertionFailure() << where << ": sizes differ";
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (auto r = same(a[i], b[i], where + "[" + std::to_string(i) + "]"); !r) return r;
    }
    return testing::AssertionSuccess();
  }
  // Float == alone would accept -0.0 against 0.0, so the sign bit is compared as well.
  if (a.is_number_float()) {
    const double x = a.get<double>(), y = b.get<double>();
    if (x == y && std::signbit(x) == std::signbit(y)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << where << ": " << a.dump() << " vs " << b.dump();
  }
  // Remaining kinds are of the same type here, so == now compares like with like.
  if (a != b) return testing::AssertionFailure() << where << ": " << a.dump() << " vs " << b.dump();
  return testing::AssertionSuccess();
}

// Covers the 64-bit integer limits and values one past them, a repeated key, 1e-400 and the
// smallest subnormal. It also covers escapes and raw multi-byte text, a byte order mark, and 600
// levels of nesting. For each, the kinds produced must be those the reference produces.
TEST(BridgeJson, GivesTheValuesNlohmannGives) {
  const std::vector<std::string> texts = {
      "{}",
      "[]",
      " \t\r\n{ } \n",
      "null",
      "true",
      "false",
      "\"\"",
      "\"text\"",
      R"({"b":1,"a":2,"c":{"z":[1,2,3],"y":null}})",
      R"({"a":1,"a":"second","b":true,"a":[3]})",  // a repeated key keeps the last value
      R"([0,-0,1,-1,42,-42,9223372036854775807,-9223372036854775808,18446744073709551615])",
      R"([18446744073709551616,-9223372036854775809,-18446744073709551616])",
      R"([1.0,-1.5,0.1,1e2,1E-2,-0.0,2.5e+3,123456789012345678901234567890,1e-400,4.9e-324,1.7976931348623157e308])",
      R"(["\"\\\/\b\f\n\r\t","\u0041\u00e9\u4e2d\ud83d\ude00","\u0000x"])",
      "[\"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80 \xef\xbf\xbf \xf4\x8f\xbf\xbf\x7f\"]",
      R"({"request":{"dataUrl":"data:image/png;base64,QUJD","source":"upload","directory":null,"index":3}})",
      R"([[[[[[[[[[{"deep":[[]]}]]]]]]]]]])",
      "\xef\xbb\xbf{\"bom\":1}",  // a byte order mark is skipped
      std::string(600, '[') + std::string(600, ']'),
  };
  for (const auto& text : texts) {
    // Both parsers read the same text, and same() then demands identical values and kinds at every
    // path.
    const auto parsed = parse_bridge_json(text);
    ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
    EXPECT_TRUE(same(*parsed, json::parse(text))) << text;
  }
}

// Every text must be refused by both parsers. A text the reference accepts is flagged; otherwise
// the two error texts must match exactly.
TEST(BridgeJson, MalformedTextsFailWithNlohmannsMessage) {
  // Includes empty input, trailing text, bad number forms, numbers beyond double range, raw
  // control characters, a NUL inside a string and invalid UTF-8 byte sequences.
  const std::vector<std::string> texts = {
      "",
      " ",
      "{",
      "}",
      "[1,]",
      "[1 2]",
      "{\"a\"}",
      "{\"a\":}",
      "{\"a\":1,}",
      "{a:1}",
      "{\"a\":1}x",
      "{} {}",
      "tru",
      "nul",
      "falsey",
      "01",
      "-",
      "1.",
      ".5",
      "+1",
      "1e",
      "1e+",
      "-01",
      "NaN",
      "Infinity",
      "\"open",
      "\"bad \\x escape\"",
      "\"\\u12\"",
      "\"\\u12G4\"",
      "\"tab\tinside\"",
      "\"line\nbreak\"",
      std::string("\"nul\0\"", 6),
      "\"\x80\"",
      "\"\xc0\xaf\"",
      "\"\xc3\"",
      "\"\xe0\x80\xaf\"",
      "\"\xed\xa0\x80\"",
      "\"\xf0\x80\x80\x80\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xf5\x80\x80\x80\"",
      "\"\xff\"",
      "[\"a\",\"\xe4\xb8\"]",
      "1e400",
      "[-1e400]",
      "{\"a\":1e999}",
  };
  for (const auto& text : texts) {
    const auto parsed = parse_bridge_json(text);
    // The streamed message is built only when the assertion fails, which is exactly when parsed
    // holds a value to dump.
    ASSERT_FALSE(parsed.has_value()) << text << " parsed as " << parsed->dump();
    try {
      (void)json::parse(text);
      ADD_FAILURE() << text << ": nlohmann accepts it";
    } catch (const json::exception& e) {
      EXPECT_EQ(parsed.error(), e.what()) << text;
    }
  }
}

// Each lone escape, high or low, becomes the three UTF-8 bytes of the replacement character. A
// valid pair next to it still decodes to its one character. Upper-case hex digits are read the
// same way.
TEST(BridgeJson, LoneSurrogatesAreReadAsReplacementCharacters) {
  const std::string fffd = "\xef\xbf\xbd";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a high surrogate at the end", R"("a fox \ud83d")", "a fox " + fffd},
      {"a high surrogate before text", R"("\ud800A")", fffd + "A"},
      {"a high surrogate before another escape", R"("\ud800\u0041")", fffd + "A"},
      {"two high surrogates", R"("\ud83d\ud83d")", fffd + fffd},
      {"a high surrogate before a pair", R"("\ud83d\ud83d\ude00")", fffd + "\xf0\x9f\x98\x80"},
      {"a low surrogate alone", R"("\udc00")", fffd},
      {"a low surrogate before its high one", R"("\ude00\ud83d")", fffd + fffd},
      {"upper-case digits", R"("\uD83D!")", fffd + "!"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_bridge_json(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error();
    EXPECT_EQ(parsed->get<std::string>(), c.expected) << c.name;
  }

  // In a key, inside a record, and 600 levels deep.
  const auto record = parse_bridge_json(R"({"task":{"revised\udc00":"a fox \ud83d","n":1}})");
  ASSERT_TRUE(record.has_value()) << record.error();
  EXPECT_EQ((*record)["task"]["revised" + fffd], "a fox " + fffd);
  EXPECT_EQ((*record)["task"]["n"], 1);
  const std::string deep = std::string(600, '[') + R"("\ud83d")" + std::string(600, ']');
  const auto nested = parse_bridge_json(deep);
  ASSERT_TRUE(nested.has_value()) << nested.error();
  const json* inner = &*nested;
  while (inner->is_array()) inner = &(*inner)[0];
  EXPECT_EQ(inner->get<std::string>(), fffd);
}

TEST(BridgeJson, OnlyEscapedLoneSurrogatesInsideStringsAreRewritten) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(["\ud83d"])", R"(["\ufffd"])"},
      {R"(["\\ud83d"])", R"(["\\ud83d"])"},  // an escaped backslash, then plain text
      {R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},
      {R"(["\"\udc00"])", R"(["\"\ufffd"])"},
      {R"(["x", \ud83d])", R"(["x", \ud83d])"},  // outside a string: malformed, left as it is
      {R"(["\u12"])", R"(["\u12"])"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(replace_lone_surrogate_escapes(text), expected) << text;
}

// Cycles five pieces by i % 5, with runs of 0 to 12 letters between them, so escapes and
// multi-byte characters fall at shifting offsets. expected holds the decoded text that the dataUrl
// value must equal.
TEST(BridgeJson, BigStringsWithEscapesAndMultibyteText) {
  // A data URL sized string, with escapes and multi-byte characters at every
  // offset modulo 8.
  std::string expected;
  std::string text = "{\"request\":{\"dataUrl\":\"";
  for (int i = 0; i < 200000; ++i) {
    const std::string plain(static_cast<std::size_t>(i % 13), static_cast<char>('A' + i % 26));
    expected += plain;
    text += plain;
    switch (i % 5) {
      case 0:
        expected += "\"";
        text += "\\\"";
        break;
      case 1:
        expected += "\\";
        text += "\\\\";
        break;
      case 2:
        expected += "\xc3\xa9";
        text += "\xc3\xa9";
        break;
      case 3:
        expected += "\xf0\x9f\x98\x80";
        // The escaped pair must decode to the same character that is appended raw to expected.
        text += "\\ud83d\\ude00";
        break;
      default:
        expected += "/+=";
        text += "\\/+=";
        break;
    }
  }
  text += "\",\"source\":\"generated\"}}";
  const auto parsed = parse_bridge_json(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ((*parsed)["request"]["dataUrl"].get_ref<const std::string&>(), expected);
  // Besides the one value, the whole record must match the reference in kinds.
  EXPECT_TRUE(same(*parsed, json::parse(text)));

  // The same text with one control character deep inside fails as nlohmann does.
  std::string broken = text;
  // The midpoint lands inside the long dataUrl string, which is nearly all of the text. There a
  // raw control byte must fail with the reference's message.
  broken[text.size() / 2] = '\x01';
  const auto failed = parse_bridge_json(broken);
  ASSERT_FALSE(failed.has_value());
  try {
    (void)json::parse(broken);
    ADD_FAILURE() << "nlohmann accepts the control character";
  } catch (const json::exception& e) {
    EXPECT_EQ(failed.error(), e.what());
  }
}

}  // namespace
}  // namespace fw
