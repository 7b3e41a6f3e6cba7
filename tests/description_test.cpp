// The application description and the folders of the path resolver.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/description.hpp"
#include "framework/path_resolver.hpp"

namespace {

// The rejected list covers a missing or extra component, a leading zero, a prefix, a trailing
// space, a sign, an empty component and the empty string.
TEST(ParseVersion, AcceptsOnlyThreePlainNumbers) {
  auto v = vardelle::parse_version("0.4.13");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->minor, 4u);
  EXPECT_EQ(v->patch, 13u);
  for (const char* bad :
       {"", "0.4", "0.4.13.1", "0.04.13", "v0.4.13", "0.4.x", "0.4.13 ", "-1.0.0", "0..1"}) {
    EXPECT_FALSE(vardelle::parse_version(bad)) << '"' << bad << '"';
  }
}

TEST(AppDescription, DescribesTheIdentityAndTheOneWindow) {
  // The context is built from the embedded asset table; the last check compares addresses, so it
  // must point at that same table.
  auto context = vardelle::build_app_context(vardelle::embedded_assets());
  ASSERT_TRUE(context);
  EXPECT_EQ(context->identity.product_name, "Vardelle");
  EXPECT_EQ(context->identity.version_text, "0.4.13");
  EXPECT_EQ(context->identity.identifier, "com.quillory.vardelle");
  EXPECT_EQ(context->identity.package_name, "vardelle");
  EXPECT_EQ(context->identity.author, "Quillory");
  EXPECT_EQ(context->identity.description, "Vardelle desktop app");
  ASSERT_EQ(context->windows.size(), 1u);
  const auto& w = context->windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Vardelle");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(1280, 820));
  EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(960, 640));
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations && w.visible);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.always_on_top || w.zoom_hotkeys);
  // The permission count is pinned, so adding or removing a permission means updating this number.
  EXPECT_EQ(context->permissions.size(), 93u);
  EXPECT_EQ(context->assets, &vardelle::embedded_assets());
}

TEST(AppDescription, IconIsARingAroundADiscWithTheGivenPixelCounts) {
  const fw::Icon icon = vardelle::default_window_icon();
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  // 32 × 32 pixels at 4 bytes each gives 4096 bytes.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  int dark = 0, white = 0, clear = 0, other = 0;
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    const auto* p = &icon.rgba[i];
    // A zero alpha counts as clear whatever the colour channels hold, because it is tested before
    // the colour classes.
    if (p[3] == 0)
      ++clear;
    else if (p[0] == 20 && p[1] == 20 && p[2] == 24 && p[3] == 255)
      ++dark;
    else if (p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255)
      ++white;
    else
      ++other;
  }
  // 476 + 240 + 308 = 1024 = 32 × 32, so with other at 0 every pixel falls into exactly one class.
  EXPECT_EQ(dark, 476);
  EXPECT_EQ(white, 240);
  EXPECT_EQ(clear, 308);
  EXPECT_EQ(other, 0);
  // Pixel (x, y) starts at byte (y·32 + x)·4; for example (15, 2) starts at (64 + 15)·4 = 316.
  auto at = [&](int x, int y) { return &icon.rgba[(y * 32 + x) * 4]; };
  EXPECT_EQ(at(15, 15)[0], 255) << "white at the centre";
  EXPECT_EQ(at(0, 0)[3], 0) << "transparent corner";
  EXPECT_EQ(at(15, 2)[0], 20) << "dark ring near the edge";
}

// Each test runs in its own process under CTest, so GLib reads the variables
// set here on its first query.
TEST(PathResolver, FollowsTheXdgAndHomeVariables) {
  setenv("XDG_DATA_HOME", "/tmp/vardelle-paths/data", 1);
  // The config variable names a folder with no configuration in it. The expected pictures folder
  // is then HOME/Pictures.
  setenv("XDG_CONFIG_HOME", "/tmp/vardelle-paths/no-config", 1);
  setenv("HOME", "/tmp/vardelle-paths/home", 1);
  const fw::PathResolver paths("com.quillory.vardelle");
  EXPECT_EQ(paths.app_data_dir().value(), "/tmp/vardelle-paths/data/com.quillory.vardelle");
  EXPECT_EQ(paths.picture_dir().value(), "/tmp/vardelle-paths/home/Pictures");
  auto exe = fw::PathResolver::executable_path();
  ASSERT_TRUE(exe);
  // The resource folder is expected next to the running executable, not under any of the
  // variables.
  EXPECT_EQ(paths.resource_dir().value(), exe->parent_path() / "resources");
  // An empty identifier gives no data folder; the result carries the error text instead.
  EXPECT_EQ(fw::PathResolver("").app_data_dir().error(), "unknown path");
}

}  // namespace
