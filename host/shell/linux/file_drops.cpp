#include "host/shell/linux/file_drops.h"

#include <string>
#include <vector>

namespace kavro {

gtk::Signal remember_dropped_files(WebKitWebView* view, DroppedFiles& dropped) {
  using Received = void(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint);
  return gtk::Signal::connect<Received>(
      view, "drag-data-received",
      [&dropped](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint) {
        gchar** uris = data ? gtk_selection_data_get_uris(data) : nullptr;
        if (!uris) return;
        std::vector<std::string> paths;
        for (gchar** uri = uris; *uri; ++uri)
          if (gtk::CString path{g_filename_from_uri(*uri, nullptr, nullptr)}) paths.emplace_back(path.get());
        g_strfreev(uris);
        if (!paths.empty()) dropped.remember(paths);
      });
}

}  // namespace kavro
