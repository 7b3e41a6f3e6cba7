// A WebKit workaround, kept to this file and to the two places that apply it
// (gtk/event_loop.cpp, and the bare web view of bench/): how the web view
// paints on a machine without a GPU.
//
// WebKit composites its layers through OpenGL. Without a GPU that GL is a
// software rasteriser, which paints a screen of pictures several times slower
// than WebKit's own CPU painter and keeps about twice the memory in the web
// process; there the view paints without compositing.
//
// It may go once the WebKit the host runs on composites on the CPU without a
// GL rasteriser as fast as it paints without compositing: the history and
// large-image benchmarks (e2e/bench-history.mjs, e2e/bench-large-image.mjs)
// run on a machine without a GPU, with and without this, tell.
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
