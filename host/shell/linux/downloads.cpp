#include "host/shell/linux/downloads.h"

#include <string>

namespace kavro {
namespace {

struct Asking {
  gtk::Ref<WebKitDownload> download;
};

void ask_destination(WebKitDownload* download, const char* suggested, GtkWindow* parent) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  auto* chooser_as = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser_as, TRUE);
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gtk_file_chooser_set_current_folder(chooser_as,
                                      folder && g_file_test(folder, G_FILE_TEST_IS_DIR) ? folder : g_get_home_dir());
  if (suggested && *suggested) gtk_file_chooser_set_current_name(chooser_as, suggested);
  g_signal_connect_data(
      chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
        gtk::guarded("save dialog", [&] {
          WebKitDownload* download = static_cast<Asking*>(data)->download.get();
          gtk::CString path{response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                                                            : nullptr};
          if (!path) {
            webkit_download_cancel(download);
            return;
          }
          // The dialog already asked before replacing a file.
          webkit_download_set_allow_overwrite(download, TRUE);
          webkit_download_set_destination(download, path.get());
        });
        g_object_unref(dialog);
      }),
      new Asking{gtk::Ref<WebKitDownload>::share(download)},
      [](gpointer d, GClosure*) { delete static_cast<Asking*>(d); }, GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

gtk::Signal save_downloads_where_asked(WebKitWebContext* context, std::function<GtkWindow*()> parent) {
  return gtk::Signal::connect<void(WebKitWebContext*, WebKitDownload*)>(
      context, "download-started", [parent = std::move(parent)](WebKitWebContext*, WebKitDownload* download) {
        auto* held = new std::function<GtkWindow*()>(parent);
        g_signal_connect_data(
            download, "decide-destination",
            G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer data) -> gboolean {
              return gtk::guarded("download", [&] {
                ask_destination(d, suggested, (*static_cast<std::function<GtkWindow*()>*>(data))());
                // Answered later, from the dialog.
                return TRUE;
              });
            }),
            held, [](gpointer d, GClosure*) { delete static_cast<std::function<GtkWindow*()>*>(d); }, GConnectFlags{});
      });
}

}  // namespace kavro
