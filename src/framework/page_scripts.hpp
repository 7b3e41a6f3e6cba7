// The scripts the host installs in every page before the page's own scripts:
// the bridge client (window.__VARDELLE__, with its key placeholder; see
// bridge_key.hpp) and the link opener's click handler. Their text is
// src/framework/page/bridge.js and opener.js, embedded by the build
// (cmake/page_scripts.cmake).
#pragma once

#include <string_view>

namespace fw {

extern const std::string_view bridge_page_script;
extern const std::string_view opener_page_script;

}  // namespace fw
