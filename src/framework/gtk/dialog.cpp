// The folder picker: a plain GTK file chooser, modal to the main window,
// titled "选择图片文件夹". Its location field (Ctrl+L) takes a typed path.
#include "framework/dialog.hpp"

#include <future>

#include "framework/gtk/gobject_ref.hpp"
#include "framework/gtk/host.hpp"
#include "framework/runtime.hpp"

namespace fw {
namespace {

constexpr const char* picker_title = "选择图片文件夹";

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
  g_signal_handlers_disconnect_by_data(dialog, data);
  promise->set_value(chosen_folder(GTK_WIDGET(dialog), response));
  delete promise;
}

class GtkDialogPlugin final : public DialogPlugin {
 public:
  explicit GtkDialogPlugin(Application& app) : app_(app) {}

  std::optional<std::string> pick_folder() override {
    if (runtime::on_ui_thread()) {
      GtkWidget* dialog = new_picker(app_.host);
      return chosen_folder(dialog, gtk_dialog_run(GTK_DIALOG(dialog)));
    }
    auto* promise = new Promise;
    auto future = promise->get_future();
    Host* host = app_.host;
    runtime::run_on_ui([host, promise] {
      GtkWidget* dialog = new_picker(host);
      g_signal_connect(dialog, "response", G_CALLBACK(on_response), promise);
      gtk_widget_show_all(dialog);
      gtk_window_present(GTK_WINDOW(dialog));
    });
    return future.get();
  }

 private:
  Application& app_;
};

}  // namespace

std::unique_ptr<DialogPlugin> make_gtk_dialog(Application& app) {
  return std::make_unique<GtkDialogPlugin>(app);
}

}  // namespace fw
