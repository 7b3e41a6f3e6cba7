/*
 * Checks a page-supplied RGBA image against GdkPixbuf's int limits and puts it on the GTK
 * clipboard as a pixbuf. validate_rgba runs before any pixel is touched, and the GTK plugin is its
 * caller. The checked size is then cast to int for the pixbuf, with a row stride of four bytes a
 * pixel.
 */
#include "framework/clipboard.hpp"

#include <gtk/gtk.h>

#include <limits>

#include "framework/app_core.hpp"
#include "framework/gobject_ref.hpp"

namespace fw {

std::expected<void, std::string> validate_rgba(std::uint64_t width, std::uint64_t height,
                                               std::uint64_t buffer_len) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width == 0 || height == 0) return std::unexpected("image size " + size + " is empty");
  // GdkPixbuf takes int sizes and an int row stride.
  constexpr std::uint64_t max_side = 1 << 15;
  // With at most 2^28 pixels, width * height * 4 stays at or under 2^30 and the stride width * 4
  // at or under 2^17, so every int cast below fits. For example, 4 x 2 needs exactly 32 bytes.
  constexpr std::uint64_t max_pixels = 1 << 28;
  if (width > max_side || height > max_side || width * height > max_pixels) {
    return std::unexpected("image size " + size + " is too large");
  }
  const std::uint64_t needed = width * height * 4;
  if (buffer_len != needed) {
    return std::unexpected("image buffer holds " + std::to_string(buffer_len) + " bytes but " + size +
                           " RGBA pixels need " + std::to_string(needed));
  }
  return {};
}

namespace {

class GtkClipboardPlugin final : public ClipboardPlugin {
 public:
  // Runs on the UI thread.
  std::expected<void, std::string> write_image(const RgbaImage& image) override {
    if (auto ok = validate_rgba(image.width, image.height, image.rgba.size()); !ok) return ok;
    // g_bytes_new copies the pixels. The pixbuf (alpha, 8 bits a sample, stride width * 4) holds
    // its own reference to them, so the image's vector is not read after this call.
    const GBytesOwned bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
    const GObjectRef<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                                 static_cast<int>(image.width),
                                                                 static_cast<int>(image.height),
                                                                 static_cast<int>(image.width * 4)));
    if (!pixbuf) return std::unexpected(std::string("clipboard: the image could not be prepared"));
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_image(clipboard, pixbuf.get());
    // A null target list with count 0 lets a clipboard manager store every target, so the image
    // can outlive this process.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    return {};
  }
};

}  // namespace

// The AppCore is not used; the plugin keeps no state between writes.
std::unique_ptr<ClipboardPlugin> make_gtk_clipboard(AppCore&) { return std::make_unique<GtkClipboardPlugin>(); }

}  // namespace fw
