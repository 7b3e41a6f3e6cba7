#include "framework/image_scale.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>

namespace fw {
namespace {

struct PixbufRef {
  GdkPixbuf* pixbuf = nullptr;
  explicit PixbufRef(GdkPixbuf* p) : pixbuf(p) {}
  PixbufRef(const PixbufRef&) = delete;
  PixbufRef& operator=(const PixbufRef&) = delete;
  ~PixbufRef() {
    if (pixbuf) g_object_unref(pixbuf);
  }
  void reset(GdkPixbuf* next) {
    if (pixbuf) g_object_unref(pixbuf);
    pixbuf = next;
  }
};

std::string take_message(GError* error, const char* fallback) {
  std::string message = error && error->message ? error->message : fallback;
  g_clear_error(&error);
  return message;
}

}  // namespace

std::expected<ScaledImage, ScaleError> scale_image_file(const std::string& path, int short_side,
                                                        int long_side) {
  GError* error = nullptr;
  PixbufRef decoded(gdk_pixbuf_new_from_file(path.c_str(), &error));
  if (!decoded.pixbuf) {
    const bool unknown =
        error && error->domain == GDK_PIXBUF_ERROR && error->code == GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
    return std::unexpected(
        ScaleError{unknown ? ScaleError::Kind::UnknownFormat : ScaleError::Kind::Unreadable,
                   take_message(error, "the image could not be decoded")});
  }
  if (GdkPixbuf* turned = gdk_pixbuf_apply_embedded_orientation(decoded.pixbuf)) decoded.reset(turned);

  const int width = gdk_pixbuf_get_width(decoded.pixbuf);
  const int height = gdk_pixbuf_get_height(decoded.pixbuf);
  const bool wide = width >= height;
  const double factor = std::min(1.0, static_cast<double>(short_side) / std::min(width, height));
  const int target_short = std::max(1, static_cast<int>(std::lround(std::min(width, height) * factor)));
  const int scaled_long = std::max(1, static_cast<int>(std::lround(std::max(width, height) * factor)));
  const int target_long = std::min(scaled_long, long_side);
  const int target_width = wide ? target_long : target_short;
  const int target_height = wide ? target_short : target_long;
  if (target_long < scaled_long) {
    // Only the middle of the longer side is kept: cut it out of the source
    // first, so no pixel that is dropped is scaled.
    const int source_long = wide ? width : height;
    const int kept = std::clamp(static_cast<int>(std::lround(target_long / factor)), 1, source_long);
    const int start = (source_long - kept) / 2;
    GdkPixbuf* middle = wide ? gdk_pixbuf_new_subpixbuf(decoded.pixbuf, start, 0, kept, height)
                             : gdk_pixbuf_new_subpixbuf(decoded.pixbuf, 0, start, width, kept);
    if (!middle)
      return std::unexpected(ScaleError{ScaleError::Kind::Encode, "out of memory while cutting the image"});
    decoded.reset(middle);
  }
  if (target_width != gdk_pixbuf_get_width(decoded.pixbuf) ||
      target_height != gdk_pixbuf_get_height(decoded.pixbuf)) {
    // Tiles averages every source pixel a target pixel covers: no aliasing
    // when shrinking a large picture several times.
    GdkPixbuf* scaled =
        gdk_pixbuf_scale_simple(decoded.pixbuf, target_width, target_height, GDK_INTERP_TILES);
    if (!scaled)
      return std::unexpected(ScaleError{ScaleError::Kind::Encode, "out of memory while scaling the image"});
    decoded.reset(scaled);
  }

  const bool alpha = gdk_pixbuf_get_has_alpha(decoded.pixbuf);
  gchar* buffer = nullptr;
  gsize size = 0;
  const gboolean saved = alpha ? gdk_pixbuf_save_to_buffer(decoded.pixbuf, &buffer, &size, "png", &error,
                                                           "compression", "3", nullptr)
                               : gdk_pixbuf_save_to_buffer(decoded.pixbuf, &buffer, &size, "jpeg", &error,
                                                           "quality", "85", nullptr);
  if (!saved) {
    return std::unexpected(
        ScaleError{ScaleError::Kind::Encode, take_message(error, "the image could not be encoded")});
  }
  ScaledImage out;
  out.bytes.assign(reinterpret_cast<const std::uint8_t*>(buffer),
                   reinterpret_cast<const std::uint8_t*>(buffer) + size);
  g_free(buffer);
  out.media_type = alpha ? "image/png" : "image/jpeg";
  out.width = target_width;
  out.height = target_height;
  return out;
}

}  // namespace fw
