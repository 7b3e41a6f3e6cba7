// The folder picker: a plain GTK file chooser, modal to the main window,
// titled "选择图片文件夹". Its location field (Ctrl+L) takes a typed path.
// And the message dialog of a failed start.
#include "framework/dialog.hpp"

#include <future>

#include "framework/gtk/gobject_ref.hpp"
#include "framework/gtk/host.hpp"
#include "framework/runtime.hpp"

namespace fw {
namespace {

constexpr const char* picker_title = "选择图片文件夹";

// Set just before a start-failure dialog runs and never cleared, so start_failed stays true from
// then on.
bool showing_start_failure = false;

// A null host gives a chooser with no parent window. The caller must run or show the dialog and
// then pass it to chosen_folder, which destroys it.
GtkWidget* new_picker(Host* host) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(picker_title, host ? host->main_window : nullptr,
                                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "取消",
                                                  GTK_RESPONSE_CANCEL, "选择", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), TRUE);
  // Start in a real folder: the "Recent" view offers nothing to select.
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
  return dialog;
}

// Yields a path only on Accept with a filename; Cancel, closing the window or a missing filename
// give nullopt. The dialog is destroyed in every case, so the widget must not be used afterwards.
std::optional<std::string> chosen_folder(GtkWidget* dialog, int response) {
  std::optional<std::string> result;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (const GCharsOwned name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))); name)
      result = name.get();
  }
  gtk_widget_destroy(dialog);
  return result;
}

using Promise = std::promise<std::optional<std::string>>;

void on_response(GtkDialog* dialog, int response, gpointer data) {
  auto* promise = static_cast<Promise*>(data);
  // Disconnecting before the promise is deleted keeps a later response from reaching freed memory
  // or setting the value twice.
  g_signal_handlers_disconnect_by_data(dialog, data);
  promise->set_value(chosen_folder(GTK_WIDGET(dialog), response));
  delete promise;
}

class GtkDialogPlugin final : public DialogPlugin {
 public:
  explicit GtkDialogPlugin(Application& app) : app_(app) {}

  std::optional<std::string> pick_folder() override {
    // On the UI thread gtk_dialog_run runs its own loop and returns the response directly.
    if (runtime::on_ui_thread()) {
      GtkWidget* dialog = new_picker(app_.host);
      return chosen_folder(dialog, gtk_dialog_run(GTK_DIALOG(dialog)));
    }
    // Heap-owned because on_response sets it and then deletes it; this thread only keeps the
    // future.
    auto* promise = new Promise;
    auto future = promise->get_future();
    Host* host = app_.host;
    runtime::run_on_ui([host, promise] {
      GtkWidget* dialog = new_picker(host);
      g_signal_connect(dialog, "response", G_CALLBACK(on_response), promise);
      gtk_widget_show_all(dialog);
      gtk_window_present(GTK_WINDOW(dialog));
    });
    // Blocks the calling thread until the user answers on the UI thread.
    return future.get();
  }

 private:
  Application& app_;
};

}  // namespace

bool start_failed() { return showing_start_failure; }

void show_start_failure(const std::string& user_text, const std::string& message) {
  // Called from any other thread, it returns without showing anything.
  if (!runtime::on_ui_thread()) return;
  // With no default display, GTK is initialised here; if that fails, nothing is shown and
  // start_failed stays false.
  if (!gdk_display_get_default() && !gtk_init_check(nullptr, nullptr)) return;
  showing_start_failure = true;
  // An empty user_text falls back to kStartFailureText, and the "%s" format keeps any percent sign
  // in the text literal.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE,
                                             "%s", user_text.empty() ? kStartFailureText : user_text.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "关闭", GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), kStartFailureTitle);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

std::unique_ptr<DialogPlugin> make_gtk_dialog(Application& app) {
  return std::make_unique<GtkDialogPlugin>(app);
}

}  // namespace fw
