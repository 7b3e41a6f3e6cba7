/*
 * Checks the exact texts and helpers the supervisor depends on. It covers the display text of each
 * BackendError kind, the compact JSON form of BackendServiceInfo, and the removal of Windows
 * verbatim path prefixes. It also covers the strict UTF-8 check, lossy repair of ill-formed bytes,
 * and trimming of Unicode white space.
 */
#include <gtest/gtest.h>

#include "backend/backend_error.hpp"
#include "backend/backend_service.hpp"
#include "backend/ensure_backend.hpp"
#include "lib/utf8_text.hpp"

namespace vardelle {
namespace {

TEST(BackendError, DisplayTextsAreByteExact) {
  struct Case {
    BackendError error;
    std::string text;
    std::size_t bytes;
  };
  // Each of these characters takes three bytes in UTF-8. The start-failure text is the 27-byte
  // prefix plus the 38-byte system text "No such file or directory (os error 2)".
  const std::vector<Case> cases = {
      {BackendError::resources_missing(), "后端服务资源不存在，请重新构建安装包", 54},
      {BackendError::start_timeout(), "后端服务启动超时", 24},
      {BackendError::state_unavailable(), "后端服务状态不可用", 27},
      {BackendError::start_failed(2), "后端服务启动失败：No such file or directory (os error 2)", 27 + 38},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_backend_error(c.error), c.text);
    EXPECT_EQ(display_backend_error(c.error).size(), c.bytes) << c.text;
  }
  // The full-width colon ends the prefix; the system text follows at once.
  EXPECT_TRUE(display_backend_error(BackendError::start_failed(13))
                  .starts_with("后端服务启动失败：Permission denied"));
  EXPECT_EQ(std::string("后端服务启动失败：").size(), 27u);
  EXPECT_NE(std::string("后端服务资源不存在，请重新构建安装包").find("\xEF\xBC\x8C"), std::string::npos);
}

TEST(BackendServiceInfo, SerializesCompactlyInDeclaredOrder) {
  // Keys appear as baseUrl then token, with no spaces; empty fields still serialize.
  EXPECT_EQ(serialize_backend_service_info({"http://127.0.0.1:8788", "0123456789abcdef0123456789abcdef"}),
            R"({"baseUrl":"http://127.0.0.1:8788","token":"0123456789abcdef0123456789abcdef"})");
  EXPECT_EQ(serialize_backend_service_info({"", ""}), R"({"baseUrl":"","token":""})");
  // Double quotes in a value are backslash-escaped, while a non-ASCII character passes through
  // unescaped.
  EXPECT_EQ(serialize_backend_service_info({"http://h/\"q\"/é", "t"}),
            "{\"baseUrl\":\"http://h/\\\"q\\\"/é\",\"token\":\"t\"}");
}

TEST(StripVerbatimPrefix, RemovesOnlyVerbatimPrefixes) {
  // A UNC verbatim prefix turns into a leading double backslash. "\\?\UNC" with no trailing
  // backslash loses only the plain verbatim prefix and keeps "UNC". Paths without a prefix come
  // back unchanged, including the empty path.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(\\?\C:\Apps\backend\node.exe)", R"(C:\Apps\backend\node.exe)"},
      {R"(\\?\UNC\host\share\Apps\backend\node.exe)", R"(\\host\share\Apps\backend\node.exe)"},
      {R"(\\?\)", ""},
      {R"(\\?\UNC\)", R"(\\)"},
      {R"(\\?\UNC)", "UNC"},
      {"/opt/vardelle/resources/backend/node", "/opt/vardelle/resources/backend/node"},
      {R"(C:\plain)", R"(C:\plain)"},
      {"", ""},
      // Bytes that are not UTF-8 become U+FFFD once a prefix is removed, and
      // pass unchanged otherwise.
      {"\\\\?\\a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"/a\xFF"
       "b",
       "/a\xFF"
       "b"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(strip_verbatim_prefix(input).native(), expected) << input;
  }
}

TEST(Utf8Text, ValidatesStrictly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain ascii", true},
      {"后端 é 😀", true},
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF", false},
      {"\xE5\x90", false},  // truncated
      {"a\x80", false},     // lone continuation
  };
  for (const auto& [input, valid] : cases)
    EXPECT_EQ(is_valid_utf8(input), valid) << testing::PrintToString(input);
}

TEST(Utf8Text, LossyReplacesEachIllFormedPart) {
  EXPECT_EQ(lossy_utf8("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(lossy_utf8("\xE5\x90"), "\xEF\xBF\xBD");              // one maximal subpart
  EXPECT_EQ(lossy_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // two bad bytes
  EXPECT_EQ(lossy_utf8("后端"), "后端");
}

TEST(Utf8Text, TrimsUnicodeWhiteSpace) {
  // Leading and trailing ASCII controls and Unicode White_Space characters are removed, inner
  // spaces are kept, and an all-blank input becomes empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  http://x  ", "http://x"},
      {"\t\r\n\v\fhttp://x\t", "http://x"},
      {"\u3000http://x\u00A0\u2028", "http://x"},
      {"\u0085http://x\u202F\u205F\u1680", "http://x"},
      {"http://a b", "http://a b"},
      {"   ", ""},
      {"", ""},
      {"\u200Bhttp://x", "\u200Bhttp://x"},  // zero-width space is not White_Space
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(trim_white_space(input), expected) << input;
}

}  // namespace
}  // namespace vardelle
