/*
 * Checks that a URL from the page names one job image at the URL the backend child announced, then
 * fetches it over loopback with the run's token. announced_backend copies the URL and token under
 * the state lock and releases the lock before any request, so a slow fetch never holds it.
 * backend_image_path then confines the request to /api/images/jobs/<id>/images/<n> on 127.0.0.1.
 */
#include "backend/backend_images.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "backend/backend_state.hpp"
#include "backend/backend_token.hpp"
#include "lib/utf8_text.hpp"

namespace vardelle {
namespace {

constexpr std::string_view kLoopbackOrigin = "http://127.0.0.1:";
constexpr std::string_view kJobsPath = "/api/images/jobs/";
constexpr std::string_view kImagesPart = "/images/";
// The backend answers from memory; a longer wait means it is stuck.
constexpr std::chrono::seconds kFetchTimeout{20};

std::optional<std::uint16_t> loopback_port(std::string_view base_url) {
  if (!base_url.starts_with(kLoopbackOrigin)) return std::nullopt;
  const std::string_view digits = base_url.substr(kLoopbackOrigin.size());
  std::uint16_t port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (error != std::errc() || end != digits.data() + digits.size() || port == 0) return std::nullopt;
  return port;
}

// A job id as the backend makes them (and encodeURIComponent leaves them).
bool is_id_text(std::string_view text) {
  // '/' is not allowed, so the first "/images/" after the jobs prefix always ends the id.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
  });
}

// The index must be one to four digits, so a query or fragment after it makes the whole URL
// refused.
bool is_index_text(std::string_view text) {
  return !text.empty() && text.size() <= 4 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct AnnouncedBackend {
  std::string base_url;
  std::string token;
};

std::optional<AnnouncedBackend> announced_backend(const fw::ShellHandle& handle) {
  const auto state = handle ? handle.state<BackendState>() : nullptr;
  if (!state) return std::nullopt;
  BackendLock lock(*state);
  if (lock.broken() || !state->base_url) return std::nullopt;
  return AnnouncedBackend{*state->base_url, state->token};
}

}  // namespace

std::optional<std::string_view> backend_image_path(std::string_view base_url, std::string_view url) {
  if (!loopback_port(base_url) || !url.starts_with(base_url)) return std::nullopt;
  const std::string_view path = url.substr(base_url.size());
  if (!path.starts_with(kJobsPath)) return std::nullopt;
  const std::string_view rest = path.substr(kJobsPath.size());
  const auto images = rest.find(kImagesPart);
  if (images == std::string_view::npos || !is_id_text(rest.substr(0, images)) ||
      !is_index_text(rest.substr(images + kImagesPart.size())))
    return std::nullopt;
  return path;
}

std::expected<fw::HttpReply, std::string> fetch_backend_image(const fw::ShellHandle& handle,
                                                              std::string_view url, std::size_t body_limit) {
  const auto backend = announced_backend(handle);
  if (!backend) return std::unexpected("no backend service of this host is running");
  const auto path = backend_image_path(backend->base_url, url);
  if (!path)
    return std::unexpected("not an image of this host's backend service: " + lossy_utf8(std::string(url)));
  // The port dereference holds because backend_image_path already accepted this same base URL.
  auto reply = fw::loopback_get(*loopback_port(backend->base_url), *path, body_limit, kFetchTimeout,
                                {{std::string(kBackendTokenHeader), backend->token}});
  if (!reply) return std::unexpected("could not read the image from the backend service: " + reply.error());
  // Only the first 300 bytes of an error body go into the message.
  if (reply->status != 200) {
    const std::string_view text(reinterpret_cast<const char*>(reply->body.data()),
                                std::min<std::size_t>(reply->body.size(), 300));
    return std::unexpected("the backend service answered " + std::to_string(reply->status) + ": " +
                           lossy_utf8(std::string(text)));
  }
  return reply;
}

}  // namespace vardelle
