// How the web view paints on a machine without a GPU.
//
// WebKit composites its layers through OpenGL. Without a GPU that GL is a
// software rasteriser, which paints a screen of pictures several times slower
// than WebKit's own CPU painter and keeps about twice the memory in the web
// process; there the view paints without compositing.
#pragma once

#include <filesystem>

namespace fw {

// Whether `dri_folder` (the kernel's DRM device folder) holds a render node,
// the device a GPU driver offers for drawing (renderD128 and so on).
bool has_gpu_render_node(const std::filesystem::path& dri_folder);

// The folder the kernel lists its DRM devices in.
inline constexpr const char* drm_device_folder = "/dev/dri";

// Run at the start of each page where the view paints without compositing:
// it marks the root element with data-painting="software", so the page can
// leave out the effects that cost most to paint again on every frame there.
inline constexpr const char* software_painting_page_script =
    "document.documentElement.setAttribute('data-painting', 'software');";

}  // namespace fw
