// The key that marks the bridge client's own requests.
//
// WebKit's reader of a request body crashes this process on a body that holds
// a Blob (a fetch with a Blob or FormData body), and nothing a request shows
// before its body is read tells such a body from an ArrayBuffer: a page script
// can set any header the client sets. So the body of a request is read only
// when it carries this key, which is made anew for each run and known only to
// the client script (it lives in that script's closure, out of reach of page
// scripts); the client sends nothing but text and ArrayBuffer bodies.
#pragma once

#include <string>
#include <string_view>

namespace fw {

// 32 random hexadecimal digits; VARDELLE_BRIDGE_KEY in the environment, when
// it holds 16 to 128 ASCII letters and digits, instead (tests that post to the
// bridge by hand set it).
std::string make_bridge_key();

// The client script with its key placeholder replaced by the key.
std::string with_bridge_key(std::string_view script, std::string_view key);

// What the client script holds in place of the key.
inline constexpr std::string_view bridge_key_placeholder = "@VARDELLE_BRIDGE_KEY@";

}  // namespace fw
