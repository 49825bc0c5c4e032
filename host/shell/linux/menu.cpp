#include "host/shell/linux/menu.h"

#include <string>

#include "host/core/menu_actions.h"
#include "host/shell/linux/gobject.h"

namespace kavro {
namespace {

// Connects `f` to the item's "activate"; the closure dies with the item.
template <class F>
void on_activate(GtkWidget* item, F f) {
  g_signal_connect_data(
      item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
        gtk::guarded("menu item", [data] { (*static_cast<F*>(data))(); });
      }),
      new F(std::move(f)), [](gpointer d, GClosure*) { delete static_cast<F*>(d); }, GConnectFlags{});
}

GtkWidget* add_item(GtkWidget* menu, const char* label) {
  GtkWidget* item = gtk_menu_item_new_with_label(label);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

// Shows the usual shortcut beside the label without binding it: the key goes to the page,
// whose editor handles it itself.
void show_shortcut(GtkWidget* item, guint key, GdkModifierType mods) {
  if (auto* label = GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item)))) gtk_accel_label_set_accel(label, key, mods);
}

void add_separator(GtkWidget* menu) { gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new()); }

GtkWidget* add_menu(GtkWidget* bar, const char* title) {
  GtkWidget* top = gtk_menu_item_new_with_label(title);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return menu;
}

}  // namespace

void install_menu(const ShellContext& ctx) {
  GtkWidget* bar = gtk_menu_bar_new();
  gtk_widget_set_name(bar, "kavro-menu-bar");
  Dialogs* dialogs = &ctx.dialogs;

  GtkWidget* app_menu = add_menu(bar, "Kavro");
  for (const MenuItem& item : menu_items()) {
    if (item.separator_before) add_separator(app_menu);
    std::string id(item.id);
    on_activate(add_item(app_menu, item.title), [id, dialogs] { handle_menu_event(id, *dialogs); });
  }
  add_separator(app_menu);
  GtkWidget* quit = add_item(app_menu, "Quit");
  // Quit is the one item bound to a key: no editor shortcut uses Ctrl+Q.
  GtkAccelGroup* accels = gtk_accel_group_new();
  gtk_window_add_accel_group(ctx.window, accels);
  gtk_widget_add_accelerator(quit, "activate", accels, GDK_KEY_q, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
  g_object_unref(accels);
  GtkWindow* window = ctx.window;
  // Quitting closes the window the way its close button does, so the page saves first.
  on_activate(quit, [window] { gtk_window_close(window); });

  struct EditItem {
    const char* title;
    const char* command;
    guint key;
    GdkModifierType mods;
    bool separator_before;
  };
  static constexpr EditItem kEdit[] = {
      {"Undo", WEBKIT_EDITING_COMMAND_UNDO, GDK_KEY_z, GDK_CONTROL_MASK, false},
      {"Redo", WEBKIT_EDITING_COMMAND_REDO, GDK_KEY_z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK), false},
      {"Cut", WEBKIT_EDITING_COMMAND_CUT, GDK_KEY_x, GDK_CONTROL_MASK, true},
      {"Copy", WEBKIT_EDITING_COMMAND_COPY, GDK_KEY_c, GDK_CONTROL_MASK, false},
      {"Paste", WEBKIT_EDITING_COMMAND_PASTE, GDK_KEY_v, GDK_CONTROL_MASK, false},
      {"Select All", WEBKIT_EDITING_COMMAND_SELECT_ALL, GDK_KEY_a, GDK_CONTROL_MASK, false},
  };
  GtkWidget* edit_menu = add_menu(bar, "Edit");
  WebKitWebView* view = ctx.view;
  for (const EditItem& e : kEdit) {
    if (e.separator_before) add_separator(edit_menu);
    GtkWidget* item = add_item(edit_menu, e.title);
    show_shortcut(item, e.key, e.mods);
    const char* command = e.command;
    on_activate(item, [view, command] { webkit_web_view_execute_editing_command(view, command); });
  }

  // The bar goes above whatever the window shows, in a box of its own.
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(ctx.window));
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  if (content) {
    g_object_ref(content);
    gtk_container_remove(GTK_CONTAINER(ctx.window), content);
    gtk_box_pack_start(GTK_BOX(box), content, TRUE, TRUE, 0);
    g_object_unref(content);
  }
  gtk_container_add(GTK_CONTAINER(ctx.window), box);
  gtk_widget_show_all(box);
  if (content) gtk_widget_grab_focus(content);
}

}  // namespace kavro
