// The backend child's token: a secret the host makes at each start and gives
// to the child (in its environment) and to its own page (with the answer of
// ensure_backend_service). The child answers no request without it, so no
// other local process or web page can use the stored API keys.
#pragma once

#include <string>
#include <string_view>

namespace vardelle {

// The child's environment variable that holds the token.
inline constexpr std::string_view kBackendTokenVariable = "VRD_BACKEND_TOKEN";
// The request header that carries it.
inline constexpr std::string_view kBackendTokenHeader = "X-Vardelle-Token";

// A new random token; VARDELLE_BACKEND_TOKEN of the host's environment, when
// it holds 16 to 128 ASCII letters and digits, instead (tests that call the
// backend by hand set it).
std::string make_backend_token();

}  // namespace vardelle
