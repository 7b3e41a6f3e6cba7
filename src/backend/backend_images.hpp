// A finished job's image read by the host straight from the backend child it
// started, so that the page need not carry its bytes there and back.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/loopback_http.hpp"
#include "framework/shell_handle.hpp"

namespace vardelle {

// The path of `url` when it names a job's image ("/api/images/jobs/<job>/images/<n>")
// at `base_url`, the URL the backend child announced (http://127.0.0.1:<port>);
// nothing for any other URL, so the host reads no other address for the page.
std::optional<std::string_view> backend_image_path(std::string_view base_url, std::string_view url);

// GETs the image at `url` from the running backend child, with the run's
// token. Refused without a request when no child has announced its URL or
// `url` is not one of its job images; a status other than 200 is answered
// with the backend's text.
std::expected<fw::HttpReply, std::string> fetch_backend_image(const fw::ShellHandle& handle,
                                                              std::string_view url, std::size_t body_limit);

}  // namespace vardelle
