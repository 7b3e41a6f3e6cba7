/*
 * Parses a raw HTTP/1.x answer into its status, content type and body, and builds the text of a
 * GET request to a loopback port. The parser splits off the header block at the first blank line
 * and reads the status from fixed columns of the status line. It takes the body by chunked coding,
 * by Content-Length, or else as everything after the header block, each capped at body_limit. The
 * request builder checks the path and every extra header for plain characters before joining them,
 * so none of them can contain CR or LF.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "framework/loopback_http.hpp"

namespace fw {
namespace {

// Compares ASCII letters case-insensitively, as header names are matched: "Content-Length" equals
// "content-length".
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Strips only spaces and tabs at both ends; other whitespace stays.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Returns nullopt on empty text, trailing characters, a sign or overflow: "1a" fails in base 10
// but gives 26 in base 16.
std::optional<std::size_t> number_in(std::string_view text, int base) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Chunk sizes in hexadecimal, each chunk followed by CRLF, a size of 0 last
// (its trailer, if any, is not read).
std::expected<std::vector<std::uint8_t>, std::string> unchunked(std::string_view rest, std::size_t limit) {
  std::vector<std::uint8_t> body;
  for (;;) {
    const auto line_end = rest.find("\r\n");
    if (line_end == std::string_view::npos) return std::unexpected("the chunked body ends early");
    std::string_view size_text = rest.substr(0, line_end);
    // Chunk extensions after ';' are dropped: "1A;x=y" leaves "1A", a chunk of 26 bytes.
    size_text = trimmed(size_text.substr(0, size_text.find(';')));
    const auto size = number_in(size_text, 16);
    if (!size) return std::unexpected("a chunk size is not a number");
    rest.remove_prefix(line_end + 2);
    // The zero chunk ends the body at once, without reading trailers or the final CRLF.
    if (*size == 0) return body;
    // Compares against the room left rather than adding to body.size(); body.size() never exceeds
    // limit here, so the subtraction cannot wrap.
    if (*size > limit - body.size())
      return std::unexpected("the body is larger than " + std::to_string(limit) + " bytes");
    // The chunk's data and its CRLF must both be present before anything is copied.
    if (rest.size() < *size + 2) return std::unexpected("the chunked body ends early");
    body.insert(body.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(*size));
    if (rest.substr(*size, 2) != "\r\n") return std::unexpected("a chunk does not end with CRLF");
    rest.remove_prefix(*size + 2);
  }
}

}  // namespace

std::expected<HttpReply, std::string> parse_http_reply(std::string_view raw, std::size_t body_limit) {
  const auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return std::unexpected("the answer has no complete header block");
  std::string_view head = raw.substr(0, head_end);
  const std::string_view rest = raw.substr(head_end + 4);

  const auto status_end = head.find("\r\n");
  const std::string_view status_line = head.substr(0, status_end);
  // "HTTP/1.x NNN reason"
  if (!status_line.starts_with("HTTP/1.") || status_line.size() < 12 || status_line[8] != ' ')
    return std::unexpected("the status line is malformed");
  // Columns 9 to 11 hold the code: "HTTP/1.1 200 OK" gives 200, and a status line of exactly 12
  // characters simply has no reason phrase.
  const auto status = number_in(status_line.substr(9, 3), 10);
  if (!status || (status_line.size() > 12 && status_line[12] != ' '))
    return std::unexpected("the status line is malformed");

  HttpReply reply;
  reply.status = static_cast<int>(*status);
  std::optional<std::size_t> length;
  bool chunked = false;
  // A head made only of the status line leaves no header lines to read.
  head = status_end == std::string_view::npos ? std::string_view() : head.substr(status_end + 2);
  while (!head.empty()) {
    const auto line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    head = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
    const auto colon = line.find(':');
    // A line without a colon, or starting with one, fails the whole reply.
    if (colon == std::string_view::npos || colon == 0) return std::unexpected("a header line is malformed");
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (same_name(name, "content-length")) {
      // A repeated Content-Length overwrites the earlier one, so the last one wins.
      length = number_in(value, 10);
      if (!length) return std::unexpected("the Content-Length is not a number");
    } else if (same_name(name, "transfer-encoding")) {
      // Only a value of exactly "chunked", in any case, is accepted; a list such as "gzip,
      // chunked" fails.
      chunked = same_name(value, "chunked");
      if (!chunked) return std::unexpected("the transfer encoding is not supported: " + std::string(value));
    } else if (same_name(name, "content-type")) {
      reply.content_type = std::string(value);
    }
  }

  const std::string too_large = "the body is larger than " + std::to_string(body_limit) + " bytes";
  // Chunked coding takes precedence, and any Content-Length is then ignored.
  if (chunked) {
    auto body = unchunked(rest, body_limit);
    if (!body) return std::unexpected(std::move(body.error()));
    reply.body = std::move(*body);
    return reply;
  }
  if (length) {
    if (*length > body_limit) return std::unexpected(too_large);
    // Bytes past the Content-Length are dropped.
    if (rest.size() < *length) return std::unexpected("the answer ended before its Content-Length");
    reply.body.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(*length));
    return reply;
  }
  // Without either header, the body runs to the end of the raw text.
  if (rest.size() > body_limit) return std::unexpected(too_large);
  reply.body.assign(rest.begin(), rest.end());
  return reply;
}

}  // namespace fw

namespace fw {
namespace {

// Requires a leading slash and only visible ASCII, so spaces, CR, LF, DEL and bytes of 0x80 and up
// are refused.
bool is_plain_path(std::string_view path) {
  if (!path.starts_with('/')) return false;
  return std::all_of(path.begin(), path.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7f;
  });
}

// Letters, digits and hyphens only; an empty name fails.
bool is_header_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Every byte from 0x20 up except DEL passes, so tab, CR and LF are refused while bytes of 0x80 and
// up pass; an empty value passes.
bool is_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7f;
  });
}

}  // namespace

std::expected<std::string, std::string> loopback_request_text(std::uint16_t port, std::string_view path,
                                                              const std::vector<HttpHeader>& headers) {
  if (!is_plain_path(path)) return std::unexpected("the path is not a plain absolute path");
  std::string extra_headers;
  for (const auto& header : headers) {
    if (!is_header_name(header.name) || !is_header_value(header.value))
      return std::unexpected("the header " + header.name + " is not a plain header");
    extra_headers += header.name + ": " + header.value + "\r\n";
  }
  return "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAccept: */*\r\n" + extra_headers + "Connection: close\r\n\r\n";
}

}  // namespace fw
