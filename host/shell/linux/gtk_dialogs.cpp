#include "host/shell/linux/gtk_dialogs.h"

#include <future>
#include <memory>

#include "host/shell/linux/gobject.h"

namespace kavro {
namespace {

bool on_main_thread_now() { return g_main_context_is_owner(g_main_context_default()); }

std::optional<std::string> chosen_folder(GtkFileChooser* chooser) {
  auto file = gtk::Ref<GFile>::adopt(gtk_file_chooser_get_file(chooser));
  if (!file) return std::nullopt;
  if (gtk::CString path{g_file_get_path(file.get())}) return std::string(path.get());
  gtk::CString uri{g_file_get_uri(file.get())};
  return uri ? std::optional<std::string>(uri.get()) : std::nullopt;
}

GtkFileChooserNative* new_folder_chooser(GtkWindow* parent) {
  return gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
}

}  // namespace

GtkDialogs::GtkDialogs(GtkWindow* parent) : parent_(parent) {}

void GtkDialogs::set_parent(GtkWindow* parent) { parent_ = parent; }

void GtkDialogs::show_message(const std::string& title, const std::string& message) {
  gtk::on_main_thread([this, title, message] {
    GtkWidget* dialog = gtk_message_dialog_new(parent_, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_OK, "%s", title.c_str());
    if (!message.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // Non-blocking: the dialog lives until answered, then destroys itself.
    g_signal_connect_swapped(dialog, "response", G_CALLBACK(gtk_widget_destroy), dialog);
    gtk_widget_show(dialog);
  });
}

void GtkDialogs::follow_app_theme(AppTheme theme) {
  gtk::on_main_thread([this, theme] {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    if (!desktop_prefers_dark_) {
      gboolean dark = FALSE;
      g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
      desktop_prefers_dark_ = dark;
    }
    const bool dark = theme == AppTheme::system ? *desktop_prefers_dark_ : theme == AppTheme::dark;
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  });
}

std::optional<std::string> GtkDialogs::pick_folder() {
  if (on_main_thread_now()) {
    // A caller on the event thread may block it: run the picker modally in place.
    auto chooser = gtk::Ref<GtkFileChooserNative>::adopt(new_folder_chooser(parent_));
    gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser.get()));
    return response == GTK_RESPONSE_ACCEPT ? chosen_folder(GTK_FILE_CHOOSER(chooser.get())) : std::nullopt;
  }
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto result = answer->get_future();
  gtk::on_main_thread([this, answer] {
    auto* chooser = new_folder_chooser(parent_);
    struct Pending {
      std::shared_ptr<std::promise<std::optional<std::string>>> answer;
    };
    g_signal_connect_data(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
          auto* pending = static_cast<Pending*>(data);
          gtk::guarded("folder picker", [&] {
            pending->answer->set_value(response == GTK_RESPONSE_ACCEPT ? chosen_folder(GTK_FILE_CHOOSER(dialog))
                                                                       : std::nullopt);
          });
          g_object_unref(dialog);
        }),
        new Pending{answer}, [](gpointer d, GClosure*) { delete static_cast<Pending*>(d); }, GConnectFlags{});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
  return result.get();
}

}  // namespace kavro
