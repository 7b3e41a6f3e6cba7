// Pasting an image into the page. WebKitGTK hands the page a paste event
// without the clipboard's image, so the host takes the paste keys itself: when
// the clipboard offers an image, the page receives a paste event carrying it as
// a file, as a browser would deliver it; when it offers none, or the page lets
// that event's default happen, the web view pastes as it would have.
#include <memory>
#include <string>

#include "framework/gtk/gobject_ref.hpp"
#include "framework/gtk/host.hpp"

namespace fw {
namespace {

bool is_paste_key(const GdkEventKey* event) {
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  switch (event->keyval) {
    case GDK_KEY_v:
    case GDK_KEY_V:
      return modifiers == GDK_CONTROL_MASK;
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert:
      return modifiers == GDK_SHIFT_MASK;
    default:
      return false;
  }
}

// Dispatches the paste on the focused element (the document's body when none
// is) and answers whether the page prevented its default.
std::string paste_event_script(const ClipboardImage& image) {
  const GCharsOwned base64(g_base64_encode(image.bytes.data(), image.bytes.size()));
  const std::string subtype = image.media_type.substr(image.media_type.find('/') + 1);
  std::string script = R"JS((() => {
  const text = atob(')JS";
  script += base64.get();
  script += R"JS(');
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  const data = new DataTransfer();
  data.items.add(new File([bytes], 'image.)JS" +
            subtype + R"JS(', { type: ')JS" + image.media_type + R"JS(' }));
  const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true, composed: true });
  const target = document.activeElement ?? document.body ?? document.documentElement;
  return !target.dispatchEvent(event);
})())JS";
  return script;
}

void paste_natively(WebKitWebView* view) {
  webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE);
}

// Takes back the view's reference that on_key_press handed to the script.
void on_paste_event_done(GObject* source, GAsyncResult* result, gpointer) {
  const GObjectRef<WebKitWebView> view(WEBKIT_WEB_VIEW(source));
  GError* failure = nullptr;
  const GObjectRef<JSCValue> value(webkit_web_view_evaluate_javascript_finish(view.get(), result, &failure));
  const GErrorOwned error(failure);
  const bool taken = value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
  if (!taken) paste_natively(view.get());
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  if (!is_paste_key(event)) return FALSE;
  ClipboardPlugin* clipboard = static_cast<Application*>(data)->clipboard.get();
  if (!clipboard) return FALSE;
  // The read answers later: it holds a reference of its own to the view.
  auto view =
      std::make_shared<GObjectRef<WebKitWebView>>(GObjectRef<WebKitWebView>::borrow(WEBKIT_WEB_VIEW(widget)));
  clipboard->read_image([view](std::optional<ClipboardImage> image) {
    if (!image) {
      paste_natively(view->get());
      return;
    }
    const std::string script = paste_event_script(*image);
    // A reference for the script's completion, taken back in on_paste_event_done.
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(g_object_ref(view->get())), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                        on_paste_event_done, nullptr);
  });
  return TRUE;
}

}  // namespace

void install_image_paste(Application& app, WebKitWebView* view) {
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), &app);
}

}  // namespace fw
