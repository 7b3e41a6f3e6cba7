// The clipboard plugin on GTK: the image write and the image read.
#include "framework/clipboard.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "framework/gtk/gobject_ref.hpp"
#include "framework/gtk/host.hpp"

namespace fw {

namespace {

using ImageReply = std::function<void(std::optional<ClipboardImage>)>;

// Each step of a read owns the reply until it hands it on or answers.
void answer(gpointer data, std::optional<ClipboardImage> image) {
  std::unique_ptr<ImageReply> reply(static_cast<ImageReply*>(data));
  (*reply)(std::move(image));
}

void on_png(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
  const int length = selection ? gtk_selection_data_get_length(selection) : -1;
  if (length <= 0) {
    answer(data, std::nullopt);
    return;
  }
  const guchar* bytes = gtk_selection_data_get_data(selection);
  answer(data, ClipboardImage{"image/png", std::vector<std::uint8_t>(bytes, bytes + length)});
}

void on_picture(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
  gchar* saved = nullptr;
  gsize size = 0;
  const bool ok = pixbuf && gdk_pixbuf_save_to_buffer(pixbuf, &saved, &size, "png", nullptr, nullptr);
  const GCharsOwned buffer(saved);
  if (!ok) {
    answer(data, std::nullopt);
    return;
  }
  answer(data, ClipboardImage{"image/png", std::vector<std::uint8_t>(buffer.get(), buffer.get() + size)});
}

void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer data) {
  const GdkAtom png = gdk_atom_intern_static_string("image/png");
  for (gint i = 0; atoms && i < count; ++i) {
    if (atoms[i] == png) {
      gtk_clipboard_request_contents(clipboard, png, on_png, data);
      return;
    }
  }
  if (atoms && gtk_targets_include_image(atoms, count, FALSE)) {
    gtk_clipboard_request_image(clipboard, on_picture, data);
    return;
  }
  answer(data, std::nullopt);
}

class GtkClipboardPlugin final : public ClipboardPlugin {
 public:
  // Runs on the UI thread.
  std::expected<void, std::string> write_image(const RgbaImage& image) override {
    if (auto ok = validate_rgba(image.width, image.height, image.rgba.size()); !ok) return ok;
    const GBytesOwned bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
    const GObjectRef<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                  static_cast<int>(image.height), static_cast<int>(image.width * 4)));
    if (!pixbuf) return std::unexpected(std::string("clipboard: the image could not be prepared"));
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_image(clipboard, pixbuf.get());
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    return {};
  }

  void read_image(ImageReply done) override {
    gtk_clipboard_request_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_targets,
                                  new ImageReply(std::move(done)));
  }
};

}  // namespace

std::unique_ptr<ClipboardPlugin> make_gtk_clipboard(Application&) {
  return std::make_unique<GtkClipboardPlugin>();
}

}  // namespace fw
