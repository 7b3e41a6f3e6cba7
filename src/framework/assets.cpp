// Serving the embedded assets: brotli decoding, the request path to key rule
// with its fallbacks, and the content types (from the media type table).
#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "framework/description.hpp"
#include "framework/media_types.hpp"
#include "framework/utf8.hpp"

namespace fw {
namespace {

// Decodes into a 64 KiB buffer again and again, appending what each pass filled, while the decoder
// reports it needs more output; any end other than success, such as truncated or corrupt input,
// gives nullopt.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> in) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 64 * 1024> chunk;
  std::size_t avail_in = in.size();
  const std::uint8_t* next_in = in.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t avail_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), chunk.data(), next_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A percent sign becomes one byte only when two hex digits follow it, so "a%20b" gives "a b" while
// "%zz" or a trailing "%4" stays as written.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// The table key a request path names, before the fallbacks.
std::string request_key(std::string_view request_path) {
  // Only one trailing slash is dropped, so "/docs/" and "/docs" name the same key.
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  // Decoding comes before splitting, so an encoded slash also separates segments.
  const std::string path = lossy_utf8(percent_decode(request_path));
  if (path.empty()) return "/index.html";
  std::string key;
  std::size_t start = path.front() == '/' ? 1 : 0;
  // Empty and "." segments are skipped, so "//a/./b" gives "/a/b"; the <= test reads the last
  // segment even when no slash follows it.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  // A path made only of slashes and dots falls back to the index page.
  return key.empty() ? "/index.html" : key;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return std::nullopt;
  return brotli_decode(entry->brotli);
}

std::optional<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view request_path) {
  const std::string key = request_key(request_path);
  // The candidates go in order: "/about" is served from "/about.html" when there is no "/about"
  // entry, and any unknown path ends at "/index.html"; the first candidate found decides, so a
  // failed decode there is not retried with later ones.
  for (std::string candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (table.find(candidate)) {
      auto bytes = table.get(candidate);
      if (!bytes) return std::nullopt;
      return ResolvedAsset{std::move(candidate), std::move(*bytes)};
    }
  }
  return std::nullopt;
}

std::string_view asset_content_type(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  // The extension comes from the last segment only, so "/a.b/c" has none and is served as
  // octet-stream.
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  // The extension is lowercased, so ".HTML" and ".html" look up the same type.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  // Scripts go out as text/javascript, the one type of JavaScript (RFC 9239);
  // the table names the older application/javascript first for ".js".
  if (ext == "js") return "text/javascript";
  return media_type_for_extension(ext).value_or("application/octet-stream");
}

}  // namespace fw
