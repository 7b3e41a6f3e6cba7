// The clipboard plugin on GTK: the image write and the image read.
#include "framework/clipboard.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "framework/gtk/gobject_ref.hpp"
#include "framework/gtk/host.hpp"
#include "framework/png_encode.hpp"
#include "framework/runtime.hpp"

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

// A picture ready for the clipboard: the pixels as a pixbuf (without a copy)
// and as PNG, made off the UI thread. The clipboard owns it while it offers it.
struct OfferedPicture {
  GObjectRef<GdkPixbuf> pixbuf;
  std::vector<std::uint8_t> png;
};

std::expected<std::unique_ptr<OfferedPicture>, std::string> prepare_picture(
    std::shared_ptr<const RgbaImage> image) {
  if (auto ok = validate_rgba(image->width, image->height, image->rgba.size()); !ok) {
    return std::unexpected(ok.error());
  }
  auto png = encode_png_rgba(image->width, image->height, image->rgba);
  if (!png) return std::unexpected("clipboard: " + png.error());
  auto picture = std::make_unique<OfferedPicture>();
  picture->png = std::move(*png);
  const guchar* pixels = image->rgba.data();
  const int width = static_cast<int>(image->width), height = static_cast<int>(image->height);
  // The pixbuf keeps the image alive for as long as it reads its pixels.
  picture->pixbuf = GObjectRef<GdkPixbuf>(gdk_pixbuf_new_from_data(
      pixels, GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4,
      [](guchar*, gpointer held) { delete static_cast<std::shared_ptr<const RgbaImage>*>(held); },
      new std::shared_ptr<const RgbaImage>(std::move(image))));
  if (!picture->pixbuf) return std::unexpected(std::string("clipboard: the image could not be prepared"));
  return picture;
}

// UI thread: what a program that pastes asks for. PNG goes out as made; the
// other image types are converted from the pixbuf as GTK does.
void on_picture_wanted(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  const auto& picture = *static_cast<const OfferedPicture*>(data);
  const GdkAtom target = gtk_selection_data_get_target(selection);
  if (target == gdk_atom_intern_static_string("image/png")) {
    gtk_selection_data_set(selection, target, 8, picture.png.data(), static_cast<gint>(picture.png.size()));
  } else {
    gtk_selection_data_set_pixbuf(selection, picture.pixbuf.get());
  }
}

void on_picture_dropped(GtkClipboard*, gpointer data) { delete static_cast<OfferedPicture*>(data); }

// UI thread: offers the picture under every image type GTK can write.
std::expected<void, std::string> offer_picture(std::unique_ptr<OfferedPicture> picture) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_image_targets(list, 0, TRUE);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  const bool offered = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count),
                                                   on_picture_wanted, on_picture_dropped, picture.get());
  gtk_target_table_free(targets, count);
  if (!offered) return std::unexpected(std::string("clipboard: the image could not be offered"));
  picture.release();  // the clipboard drops it when something else takes its place
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return {};
}

class GtkClipboardPlugin final : public ClipboardPlugin {
 public:
  void write_image(std::shared_ptr<const RgbaImage> image, WriteReply done) override {
    // Encoding a large picture takes seconds: on the blocking pool, never on the UI thread.
    runtime::spawn_blocking([image = std::move(image), done = std::move(done)]() mutable {
      auto prepared = std::make_shared<decltype(prepare_picture(image))>(prepare_picture(std::move(image)));
      runtime::run_on_ui([prepared, done = std::move(done)] {
        if (!*prepared) {
          done(std::unexpected(prepared->error()));
          return;
        }
        done(offer_picture(std::move(**prepared)));
      });
    });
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
