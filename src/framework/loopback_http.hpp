// A plain HTTP GET to a service on this machine's loopback address, for the
// host to read what a local service it started holds (the backend service's
// finished images) without the page carrying the bytes. One request per
// connection ("Connection: close"); bodies by Content-Length, chunked or up
// to the close.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct HttpReply {
  int status = 0;
  std::string content_type;  // the header's value as sent, empty without one
  std::vector<std::uint8_t> body;
};

// Reads a whole answer as it came off the connection. A body over
// `body_limit` bytes, a malformed status line or header block, a chunked body
// that does not parse, and an answer shorter than its Content-Length are
// refused with a text saying so.
std::expected<HttpReply, std::string> parse_http_reply(std::string_view raw, std::size_t body_limit);

// A request header: its name and value.
struct HttpHeader {
  std::string name;
  std::string value;
};

// GET `path` (which must start with '/' and hold no control character or
// space) from 127.0.0.1:`port`, sending `headers` as well (names of letters,
// digits and '-', values without control characters). Fails with a text when
// a header is not of that form, the connection cannot be made, the answer
// does not come within `timeout`, or it does not parse. Blocks the calling
// thread.
// The request loopback_get sends: "GET <path> HTTP/1.1" with Host, Accept,
// the given headers and "Connection: close". Refused, with the reason, when
// the path is not a plain absolute path (printable ASCII, no blanks) or a
// header's name or value could end the line or the head early.
std::expected<std::string, std::string> loopback_request_text(std::uint16_t port, std::string_view path,
                                                              const std::vector<HttpHeader>& headers);

std::expected<HttpReply, std::string> loopback_get(std::uint16_t port, std::string_view path,
                                                   std::size_t body_limit, std::chrono::seconds timeout,
                                                   const std::vector<HttpHeader>& headers = {});

}  // namespace fw
