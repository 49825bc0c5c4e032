#include "host/shell/linux/script_dialogs.h"

#include <string>

namespace kavro {
namespace {

struct Pending {
  WebKitScriptDialog* dialog;  // one reference, given back when the GTK dialog goes
  GtkWidget* entry;            // prompt only
};

void answer(gint response, Pending* pending) {
  const bool accepted = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(pending->dialog)) {
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // A cancelled prompt answers null: no text is set.
      if (accepted)
        webkit_script_dialog_prompt_set_text(pending->dialog, gtk_entry_get_text(GTK_ENTRY(pending->entry)));
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(pending->dialog, accepted);
      break;
    default:
      break;
  }
}

// However the GTK dialog ends (answered, or destroyed with its window), the page goes on.
void release(gpointer data, GClosure*) {
  auto* pending = static_cast<Pending*>(data);
  webkit_script_dialog_close(pending->dialog);
  webkit_script_dialog_unref(pending->dialog);
  delete pending;
}

void show(WebKitScriptDialog* script, const char* title, GtkWindow* parent) {
  const auto type = webkit_script_dialog_get_dialog_type(script);
  const bool asks = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             asks ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                             webkit_script_dialog_get_message(script));
  gtk_window_set_title(GTK_WINDOW(dialog), title);
  if (asks) gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM ? "_Leave" : "_OK",
                        GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  auto* pending = new Pending{webkit_script_dialog_ref(script), nullptr};
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    pending->entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(pending->entry), webkit_script_dialog_prompt_get_default_text(script));
    gtk_entry_set_activates_default(GTK_ENTRY(pending->entry), TRUE);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    gtk_container_add(GTK_CONTAINER(area), pending->entry);
    gtk_widget_show(pending->entry);
  }
  // Answered once, by a button, Return or Escape (Escape and closing count as Cancel).
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkWidget* w, gint response, gpointer data) {
                          gtk::guarded("script dialog", [&] { answer(response, static_cast<Pending*>(data)); });
                          gtk_widget_destroy(w);
                        }),
                        pending, release, GConnectFlags{});
  gtk_widget_show(dialog);
  if (pending->entry) gtk_widget_grab_focus(pending->entry);
}

}  // namespace

gtk::Signal show_script_dialogs_as_gtk(WebKitWebView* view, const char* title, std::function<GtkWindow*()> parent) {
  return gtk::Signal::connect<gboolean(WebKitWebView*, WebKitScriptDialog*)>(
      view, "script-dialog",
      [title, parent = std::move(parent)](WebKitWebView*, WebKitScriptDialog* script) -> gboolean {
        show(script, title, parent());
        return TRUE;
      });
}

}  // namespace kavro
