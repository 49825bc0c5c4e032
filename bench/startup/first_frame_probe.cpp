// A GTK module (loaded through GTK_MODULES) that reports when a web view's page first
// draws a frame in which a given condition holds. Loaded alike into Kavro and the blank
// window, so both are timed by the same instrument, from outside their own code.
//
//   KAVRO_PROBE_FD     file descriptor to write "ready <CLOCK_MONOTONIC ns>\n" to
//   KAVRO_PROBE_READY  JavaScript expression that is true once the page shows what we wait for
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

bool reported = false;

void report() {
  if (reported) return;
  reported = true;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* fd_text = std::getenv("KAVRO_PROBE_FD");
  int fd = fd_text ? std::atoi(fd_text) : 2;
  std::string line = "ready " + std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec) + "\n";
  if (write(fd, line.data(), line.size()) < 0) std::perror("probe");
}

void on_awaited(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) {
    std::fprintf(stderr, "probe: %s\n", error->message);
    g_error_free(error);
    return;
  }
  report();
}

// Checks the condition on every animation frame; resolves after the frame that showed it.
std::string wait_script(const char* ready) {
  return std::string("return new Promise((ok) => { const ready = () => { try { return !!(") + ready +
         "); } catch { return false; } }; const check = () => { if (ready()) requestAnimationFrame(() => ok(true)); "
         "else requestAnimationFrame(check); }; check(); });";
}

gboolean on_load_changed(GSignalInvocationHint*, guint n, const GValue* values, gpointer) {
  if (n < 2 || reported) return TRUE;
  auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
  if (static_cast<WebKitLoadEvent>(g_value_get_enum(&values[1])) != WEBKIT_LOAD_FINISHED) return TRUE;
  const char* ready = std::getenv("KAVRO_PROBE_READY");
  std::string script = wait_script(ready && *ready ? ready : "true");
  webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_awaited, nullptr);
  return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  // WebKit's own processes inherit the environment; only the process that owns the view probes.
  g_unsetenv("GTK_MODULES");
  const char* name = g_get_prgname();
  if (name && g_str_has_prefix(name, "WebKit")) return;
  g_type_class_ref(webkit_web_view_get_type());
  guint id = g_signal_lookup("load-changed", webkit_web_view_get_type());
  g_signal_add_emission_hook(id, 0, on_load_changed, nullptr, nullptr);
}
