#pragma once
// The system-wide quick-capture shortcut, Shift+Super+K: brings the window forward with
// focus and tells the page "quick-capture".
#include <gtk/gtk.h>

#include <memory>

#include "host/core/events.h"

namespace kavro {

inline constexpr const char* kQuickCaptureKeys = "<Shift><Super>k";

class QuickCapture {
 public:
  // Nothing when the shortcut cannot be had (no X11, or another program holds it); the
  // caller says nothing about that. Main thread only; `window` and `focus` (the widget that
  // takes the keys) must outlive the result.
  static std::unique_ptr<QuickCapture> bind(GtkWindow* window, GtkWidget* focus, std::shared_ptr<EventSink> events);
  ~QuickCapture();
  QuickCapture(const QuickCapture&) = delete;
  QuickCapture& operator=(const QuickCapture&) = delete;

 private:
  QuickCapture(GtkWindow* window, GtkWidget* focus, std::shared_ptr<EventSink> events);
  void pressed();

  GtkWindow* window_;
  GtkWidget* focus_;
  std::shared_ptr<EventSink> events_;
};

}  // namespace kavro
