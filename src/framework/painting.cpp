#include "framework/painting.hpp"

#include <string>
#include <system_error>

namespace fw {

bool has_gpu_render_node(const std::filesystem::path& dri_folder) {
  std::error_code error;
  // Lists the DRM device folder and reports whether any entry's name begins with renderD; a
  // listing error ends the scan and counts as no render node.
  for (std::filesystem::directory_iterator it(dri_folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace fw
