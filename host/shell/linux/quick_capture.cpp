#include "host/shell/linux/quick_capture.h"

#include <keybinder.h>

#include "host/shell/linux/gobject.h"

namespace kavro {

QuickCapture::QuickCapture(GtkWindow* window, GtkWidget* focus, std::shared_ptr<EventSink> events)
    : window_(window), focus_(focus), events_(std::move(events)) {}

std::unique_ptr<QuickCapture> QuickCapture::bind(GtkWindow* window, GtkWidget* focus,
                                                 std::shared_ptr<EventSink> events) {
  keybinder_init();
  if (!keybinder_supported()) return nullptr;
  // Without this, keybinder matches the shifted character and Shift+letter never fires.
  keybinder_set_use_cooked_accelerators(FALSE);
  std::unique_ptr<QuickCapture> capture(new QuickCapture(window, focus, std::move(events)));
  auto handler = +[](const char*, void* data) {
    gtk::guarded("quick capture", [data] { static_cast<QuickCapture*>(data)->pressed(); });
  };
  if (!keybinder_bind_full(kQuickCaptureKeys, handler, capture.get(), nullptr)) return nullptr;
  return capture;
}

QuickCapture::~QuickCapture() { keybinder_unbind_all(kQuickCaptureKeys); }

// keybinder reports presses only, so each press is one event and a release is none.
void QuickCapture::pressed() {
  gtk_window_present_with_time(window_, keybinder_get_current_event_time());
  gtk_widget_grab_focus(focus_);
  events_->emit("quick-capture");
}

}  // namespace kavro
