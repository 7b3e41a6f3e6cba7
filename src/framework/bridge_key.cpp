/*
 * Makes the run's bridge key and puts it in place of every placeholder in a script.
 */
#include "framework/bridge_key.hpp"

#include "framework/run_key.hpp"

namespace fw {

std::string make_bridge_key() { return make_run_key("VARDELLE_BRIDGE_KEY"); }

std::string with_bridge_key(std::string_view script, std::string_view key) {
  std::string out(script);
  // The search resumes past the inserted key, so the key's own text is never searched again.
  for (std::size_t at = out.find(bridge_key_placeholder); at != std::string::npos;
       at = out.find(bridge_key_placeholder, at + key.size())) {
    out.replace(at, bridge_key_placeholder.size(), key);
  }
  return out;
}

}  // namespace fw
