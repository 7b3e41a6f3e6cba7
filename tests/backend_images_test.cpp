// The host's own read of a finished job's image: the answer parser, which
// URLs name one of the backend child's images, and a GET against a loopback
// server that answers as given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/backend_images.hpp"
#include "framework/loopback_http.hpp"
#include "loopback_server.hpp"

namespace vardelle {
namespace {

// Copies the body bytes into a string so that `EXPECT_EQ` can compare and print them.
std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Each case parses with a 1024-byte limit, far above every body. Status, body and content type are
// checked for each.
TEST(HttpReply, ReadsTheBodyByLengthChunksOrClose) {
  struct Case {
    const char* what;
    std::string raw;
    int status;
    std::string body;
    std::string type;
  };
  // Header names match without regard to case, and a missing Content-Type reads as empty. A chunk
  // size is hexadecimal, so "a" means ten bytes. The binary case gives the length 42 explicitly:
  // that is the literal's 41 bytes plus its terminating NUL, and the NUL lies past the
  // Content-Length, where the parser must ignore it.
  const std::vector<Case> cases = {
      {"Content-Length", "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 4\r\n\r\nabcd", 200,
       "abcd", "image/png"},
      {"bytes past the length are not the body", "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nabcd", 200,
       "ab", ""},
      {"chunked, with an extension and a trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\na\r\n0123456789\r\n0\r\nX: "
       "y\r\n\r\n",
       200, "abc0123456789", ""},
      {"up to the close", "HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n\r\nno such job", 404,
       "no such job", "text/plain"},
      {"a status without a reason", "HTTP/1.1 204\r\n\r\n", 204, "", ""},
      {"binary bytes", std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n\0\r\n", 42), 200,
       std::string("\0\r\n", 3), ""},
  };
  for (const auto& c : cases) {
    const auto reply = fw::parse_http_reply(c.raw, 1024);
    ASSERT_TRUE(reply) << c.what << ": " << reply.error();
    EXPECT_EQ(reply->status, c.status) << c.what;
    EXPECT_EQ(text_of(reply->body), c.body) << c.what;
    EXPECT_EQ(reply->content_type, c.type) << c.what;
  }
}

// The limit here is 8, so the 9- and 10-byte bodies fail under all three framings: length, read
// until close, and chunked. The error texts must match exactly.
TEST(HttpReply, RefusesWhatIsMalformedShortOrTooLarge) {
  struct Case {
    const char* what;
    std::string raw;
    std::string error;
  };
  // "-1" is refused as no number. "2\r\n123" fails because the CRLF expected after two bytes is
  // "3\r" instead. An unsupported Transfer-Encoding is named in its error.
  const std::vector<Case> cases = {
      {"no end of the headers", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n",
       "the answer has no complete header block"},
      {"cut inside a header line", "HTTP/1.1 200 OK\r\nContent-Le",
       "the answer has no complete header block"},
      {"nothing at all", "", "the answer has no complete header block"},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", "the status line is malformed"},
      {"a status that is no number", "HTTP/1.1 2x0 OK\r\n\r\n", "the status line is malformed"},
      {"a header without a colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", "a header line is malformed"},
      {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
       "the Content-Length is not a number"},
      {"shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nabc",
       "the answer ended before its Content-Length"},
      {"a length and no body", "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n",
       "the answer ended before its Content-Length"},
      {"over the limit by length", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n123456789",
       "the body is larger than 8 bytes"},
      {"over the limit up to the close", "HTTP/1.1 200 OK\r\n\r\n123456789",
       "the body is larger than 8 bytes"},
      {"over the limit in chunks",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n12345\r\n5\r\n67890\r\n0\r\n\r\n",
       "the body is larger than 8 bytes"},
      {"a chunk cut off", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n12",
       "the chunked body ends early"},
      {"a chunk cut before its CRLF", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n12",
       "the chunked body ends early"},
      {"no last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n12\r\n",
       "the chunked body ends early"},
      {"a chunk size that is no number", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       "a chunk size is not a number"},
      {"a chunk longer than its size",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n123\r\n0\r\n\r\n",
       "a chunk does not end with CRLF"},
      {"another encoding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n",
       "the transfer encoding is not supported: gzip"},
  };
  for (const auto& c : cases) {
    const auto reply = fw::parse_http_reply(c.raw, 8);
    ASSERT_FALSE(reply) << c.what;
    EXPECT_EQ(reply.error(), c.error) << c.what;
  }
}

// A URL is accepted only when it starts with the announced base and continues with
// /api/images/jobs/<id>/images/<index>. The result is that path part.
TEST(BackendImagePath, OnlyAJobImageOfTheAnnouncedChild) {
  const std::string base = "http://127.0.0.1:40123";
  struct Case {
    std::string base;
    std::string url;
    std::optional<std::string> path;
  };
  // Port 401234 shows that the base must be followed by '/', not merely be a prefix. The
  // "@evil.example" case does the same after an exact base. Dot segments, percent escapes, a
  // query, an empty index and CR LF are all refused. A non-loopback host or an https base refuses
  // even a well-formed URL.
  const std::vector<Case> cases = {
      {base, base + "/api/images/jobs/j-1_a.B~/images/0", "/api/images/jobs/j-1_a.B~/images/0"},
      {base, base + "/api/images/jobs/job/images/12", "/api/images/jobs/job/images/12"},
      {base, "http://127.0.0.1:40124/api/images/jobs/job/images/0", std::nullopt},
      {base, "http://127.0.0.1:401234/api/images/jobs/job/images/0", std::nullopt},
      {base, "http://localhost:40123/api/images/jobs/job/images/0", std::nullopt},
      {base, base + "/api/images/jobs/job", std::nullopt},
      {base, base + "/api/images/jobs/job/images/0?x=1", std::nullopt},
      {base, base + "/api/images/jobs/job/images/", std::nullopt},
      {base, base + "/api/images/jobs/../../profiles/images/0", std::nullopt},
      {base, base + "/api/images/jobs/a%2Fb/images/0", std::nullopt},
      {base, base + "/api/images/jobs/job/images/0\r\nX: y", std::nullopt},
      {base, base + "/api/profiles", std::nullopt},
      {base, base + "@evil.example/api/images/jobs/job/images/0", std::nullopt},
      {"http://192.168.1.2:40123", "http://192.168.1.2:40123/api/images/jobs/job/images/0", std::nullopt},
      {"https://127.0.0.1:40123", "https://127.0.0.1:40123/api/images/jobs/job/images/0", std::nullopt},
  };
  // The result is turned into `std::optional<std::string>` so that absent and present values
  // compare in one `EXPECT_EQ`.
  for (const auto& c : cases) {
    const auto path = backend_image_path(c.base, c.url);
    EXPECT_EQ(path ? std::optional<std::string>(std::string(*path)) : std::nullopt, c.path)
        << c.base << " " << c.url;
  }
}

// A 3 MiB body in a pattern with period 251, under an 8 MiB limit. A byte that is lost or repeated
// anywhere changes the comparison.
TEST(LoopbackGet, SendsOneGetAndReadsAWholeLargeAnswer) {
  std::string picture(3 << 20, '\0');
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 131 % 251);
  test_support::OneAnswerServer server("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                       std::to_string(picture.size()) + "\r\n\r\n" + picture);
  const auto reply =
      fw::loopback_get(server.port(), "/api/images/jobs/j/images/0", 8 << 20, std::chrono::seconds(10));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->content_type, "image/png");
  // `EXPECT_TRUE` keeps a failure from printing both 3 MiB strings.
  EXPECT_TRUE(text_of(reply->body) == picture);
  EXPECT_TRUE(server.request().starts_with("GET /api/images/jobs/j/images/0 HTTP/1.1\r\n"))
      << server.request();
  EXPECT_NE(server.request().find("\r\nConnection: close\r\n"), std::string::npos);
}

// Given headers must arrive in order, each on its own line. A CR LF or NUL in a value, a space or
// colon in a name, or an empty name is refused before anything is sent.
TEST(LoopbackGet, SendsTheGivenHeadersAndRefusesOnesThatWouldSplitTheRequest) {
  {
    test_support::OneAnswerServer server("HTTP/1.1 204 No Content\r\n\r\n");
    const auto reply = fw::loopback_get(server.port(), "/x", 10, std::chrono::seconds(10),
                                        {{"X-Vardelle-Token", "t0k3n"}, {"X-Other", "a b"}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_NE(server.request().find("\r\nX-Vardelle-Token: t0k3n\r\nX-Other: a b\r\n"), std::string::npos)
        << server.request();
  }
  const std::vector<fw::HttpHeader> refused = {{"X-Token", "a\r\nHost: evil"},
                                               {"X-Token", std::string("a\0b", 3)},
                                               {"X Token", "a"},
                                               {"", "a"},
                                               {"X-Token:", "a"}};
  for (const auto& header : refused) {
    // Nothing listens on port 1: a refusal that reached the network would say so instead.
    const auto reply = fw::loopback_get(1, "/", 10, std::chrono::seconds(1), {header});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "the header " + header.name + " is not a plain header");
  }
}

// An answer the close cuts short is refused as it came off a real connection, not taken for a
// whole one: a picture cut in its bytes, a chunked body without its last chunk, a header block
// without its end.
TEST(LoopbackGet, RefusesAnAnswerTheCloseCutShort) {
  // 4096 bytes are sent each time: against a declared 8192, and as a 0x1000-byte chunk with no
  // last chunk after it.
  const std::string picture(4096, 'p');
  const struct {
    const char* what;
    std::string raw;
    std::string error;
  } cases[] = {
      {"by length", "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 8192\r\n\r\n" + picture,
       "the answer ended before its Content-Length"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n" + picture + "\r\n",
       "the chunked body ends early"},
      {"in the headers", "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n",
       "the answer has no complete header block"},
  };
  for (const auto& c : cases) {
    test_support::OneAnswerServer server(c.raw);
    const auto reply = fw::loopback_get(server.port(), "/", 1 << 20, std::chrono::seconds(10));
    // The message dereferences `reply`, which is printed only when the assertion fails, that is,
    // when `reply` holds a value.
    ASSERT_FALSE(reply) << c.what << ": " << reply->status << " with " << reply->body.size() << " bytes";
    EXPECT_EQ(reply.error(), c.error) << c.what;
  }
}

// The first block reads a 100-byte body up to the close against a 10-byte limit.
TEST(LoopbackGet, FailsWithAReasonAndSendsNoOtherRequest) {
  {
    test_support::OneAnswerServer server("HTTP/1.1 200 OK\r\n\r\n" + std::string(100, 'x'));
    const auto reply = fw::loopback_get(server.port(), "/big", 10, std::chrono::seconds(10));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "the body is larger than 10 bytes");
  }
  // Malformed paths are refused before any connection, so port 1 is never reached.
  for (const std::string path : {"no-slash", "/a b", "/a\r\nHost: x", "/\x7f"}) {
    const auto reply = fw::loopback_get(1, path, 10, std::chrono::seconds(1));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "the path is not a plain absolute path") << path;
  }
  // A port nothing listens on: the listener of a finished server is closed.
  std::uint16_t closed = 0;
  {
    test_support::OneAnswerServer server("");
    closed = server.port();
    (void)fw::loopback_get(closed, "/", 10, std::chrono::seconds(5));
  }
  const auto refused = fw::loopback_get(closed, "/", 10, std::chrono::seconds(5));
  ASSERT_FALSE(refused);
  // The connect error names the address and port, followed by the system's reason.
  EXPECT_TRUE(refused.error().starts_with("could not connect to 127.0.0.1:" + std::to_string(closed) + ": "))
      << refused.error();
}

}  // namespace
}  // namespace vardelle
