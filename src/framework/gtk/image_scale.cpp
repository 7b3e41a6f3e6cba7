// Picture scaling on gdk-pixbuf.
#include "framework/image_scale.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>

#include "framework/gtk/gobject_ref.hpp"

namespace fw {
namespace {

// Takes ownership of error: the message is copied before g_clear_error frees it. The fallback is
// used when there is no error or no message.
std::string take_message(GError* error, const char* fallback) {
  std::string message = error && error->message ? error->message : fallback;
  g_clear_error(&error);
  return message;
}

}  // namespace

// Scales down without ever enlarging, so that the short side is at most short_side. It then keeps
// the middle of the long side, at most long_side. Example: 4000×3000 with 600 and 600 gives factor
// 0.2 and a scaled long side of 800, cut to 600. kept = round(600 / 0.2) = 3000 and start = 500,
// so a 3000×3000 cut is scaled to 600×600. An image with alpha is saved as PNG, any other as JPEG.
std::expected<ScaledImage, ScaleError> scale_image_file(const std::string& path, int short_side,
                                                        int long_side) {
  GError* error = nullptr;
  GObjectRef<GdkPixbuf> decoded(gdk_pixbuf_new_from_file(path.c_str(), &error));
  if (!decoded) {
    const bool unknown =
        error && error->domain == GDK_PIXBUF_ERROR && error->code == GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
    return std::unexpected(
        ScaleError{unknown ? ScaleError::Kind::UnknownFormat : ScaleError::Kind::Unreadable,
                   take_message(error, "the image could not be decoded")});
  }
  // The result is adopted as a new reference, and the old one is released by the move assignment.
  if (GdkPixbuf* turned = gdk_pixbuf_apply_embedded_orientation(decoded.get()))
    decoded = GObjectRef<GdkPixbuf>(turned);

  const int width = gdk_pixbuf_get_width(decoded.get());
  const int height = gdk_pixbuf_get_height(decoded.get());
  const bool wide = width >= height;
  // With short_side at least the short side, the factor is 1. A 400×300 picture with short_side
  // 600 then keeps 400×300 unless long_side is smaller.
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
    // Clamped to 1..source_long so that rounding cannot ask for a cut outside the source.
    const int kept = std::clamp(static_cast<int>(std::lround(target_long / factor)), 1, source_long);
    const int start = (source_long - kept) / 2;
    GdkPixbuf* middle = wide ? gdk_pixbuf_new_subpixbuf(decoded.get(), start, 0, kept, height)
                             : gdk_pixbuf_new_subpixbuf(decoded.get(), 0, start, width, kept);
    if (!middle)
      return std::unexpected(ScaleError{ScaleError::Kind::Encode, "out of memory while cutting the image"});
    decoded = GObjectRef<GdkPixbuf>(middle);
  }
  // Scaling is skipped when the cut, or the decoded picture, already has the target size.
  if (target_width != gdk_pixbuf_get_width(decoded.get()) ||
      target_height != gdk_pixbuf_get_height(decoded.get())) {
    // Tiles averages every source pixel a target pixel covers: no aliasing
    // when shrinking a large picture several times.
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(decoded.get(), target_width, target_height, GDK_INTERP_TILES);
    if (!scaled)
      return std::unexpected(ScaleError{ScaleError::Kind::Encode, "out of memory while scaling the image"});
    decoded = GObjectRef<GdkPixbuf>(scaled);
  }

  const bool alpha = gdk_pixbuf_get_has_alpha(decoded.get());
  gchar* saved_bytes = nullptr;
  gsize size = 0;
  const gboolean saved = alpha ? gdk_pixbuf_save_to_buffer(decoded.get(), &saved_bytes, &size, "png", &error,
                                                           "compression", "3", nullptr)
                               : gdk_pixbuf_save_to_buffer(decoded.get(), &saved_bytes, &size, "jpeg", &error,
                                                           "quality", "85", nullptr);
  // The buffer is adopted before saved is checked, so it is freed on both paths.
  const GCharsOwned buffer(saved_bytes);
  if (!saved) {
    return std::unexpected(
        ScaleError{ScaleError::Kind::Encode, take_message(error, "the image could not be encoded")});
  }
  ScaledImage out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.get());
  out.bytes.assign(bytes, bytes + size);
  out.media_type = alpha ? "image/png" : "image/jpeg";
  out.width = target_width;
  out.height = target_height;
  return out;
}

}  // namespace fw
