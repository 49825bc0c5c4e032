#include "host/shell/linux/app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/core/app_scheme.h"
#include "host/core/data_takeover.h"
#include "host/core/embedded_assets.h"
#include "host/core/notes_folder.h"
#include "host/core/platform_paths.h"
#include "host/core/settings.h"
#include "host/shell/linux/app_scheme_handler.h"
#include "host/shell/linux/bridge.h"
#include "host/shell/linux/downloads.h"
#include "host/shell/linux/file_drops.h"
#include "host/shell/linux/gobject.h"
#include "host/shell/linux/gtk_dialogs.h"
#include "host/shell/linux/menu.h"
#include "host/shell/linux/quick_capture.h"
#include "host/shell/linux/script_dialogs.h"
#include "host/shell/linux/secret_keyring.h"
#include "host/shell/linux/shell.h"
#include "host/shell/linux/spelling.h"
#include "host/shell/linux/watcher.h"
#include "notes_folder/result.h"

namespace kavro {
namespace {

constexpr const char* kAppId = "com.kavro.app";
constexpr const char* kProductName = "Kavro";
constexpr int kExitFatal = 101;

bool automation_requested() {
  const char* v = g_getenv("KAVRO_AUTOMATION");
  return v && std::string_view(v) == "1";
}

// Settings for WebKit's own processes, which read them once at their start. A value the
// user set wins; the ones set here are not passed on to programs opened for the user.
struct Tuning {
  const char* name;
  const char* value;
};
constexpr Tuning kWebProcessTuning[] = {
    // Pages of text paint as fast on the CPU, and GPU painting's texture caches would double
    // the web process (most of all on software GL).
    {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"},
    // WebKit's painting and compositing threads each grow their own malloc arena and keep it.
    {"MALLOC_ARENA_MAX", "2"},
    // Every collection of the page's script heap looks at all of it. A note's text replaced at
    // a save lives long enough to count as old, and the generational collector leaves old
    // objects until the heap has about doubled: a long note's earlier texts stayed, a copy per
    // save, until then.
    {"JSC_useGenerationalGC", "false"},
};
std::vector<const char*>& tuned_here() {
  static std::vector<const char*> names;
  return names;
}

void tune_web_processes() {
  for (const auto& t : kWebProcessTuning) {
    if (g_getenv(t.name)) continue;
    g_setenv(t.name, t.value, TRUE);
    tuned_here().push_back(t.name);
  }
  // The same for this process, whose commands each run on a thread of their own.
  mallopt(M_ARENA_MAX, 2);
}

void open_in_browser(const char* uri) {
  if (!uri || !is_external_uri(uri)) return;
  auto context = gtk::Ref<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(gdk_display_get_default()));
  for (const char* name : tuned_here()) g_app_launch_context_unsetenv(G_APP_LAUNCH_CONTEXT(context.get()), name);
  g_app_info_launch_default_for_uri_async(
      uri, G_APP_LAUNCH_CONTEXT(context.get()), nullptr,
      +[](GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          std::fprintf(stderr, "kavro: could not open a link: %s\n", error->message);
          g_error_free(error);
        }
      },
      nullptr);
}

void enable_features(WebKitSettings* settings, std::initializer_list<std::string_view> ids) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    for (auto id : ids)
      if (id == webkit_feature_get_identifier(feature)) webkit_settings_set_feature_enabled(settings, feature, TRUE);
  }
  webkit_feature_list_unref(features);
}

// The window's icon is the one the web app ships, from memory like every other UI file.
// The icon comes as a PNG: an SVG here would load a whole SVG renderer into the process.
void set_icon_from_app(GtkWindow* window) {
  std::optional<Asset> png;
  try {
    png = find_asset(embedded_ui_assets(), "/app/icon-128.png");
  } catch (const std::exception&) {
    return;
  }
  if (!png) return;
  auto loader = gtk::Ref<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_mime_type("image/png", nullptr));
  if (!loader) return;
  bool loaded = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png->body.data()),
                                        png->body.size(), nullptr);
  loaded = gdk_pixbuf_loader_close(loader.get(), nullptr) && loaded;
  if (GdkPixbuf* icon = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr)
    gtk_window_set_icon(window, icon);
}

// The folder whose webview/ holds the page's storage. An earlier build's storage moves here
// once; should that fail, this run uses it where it is, so nothing new hides it next time.
std::optional<std::filesystem::path> web_storage_root() {
  auto taken = take_over_legacy_data();
  if (!taken) {
    std::fprintf(stderr, "kavro: %s\n", taken.error().c_str());
    return platform_legacy_data_dir();
  }
  return host_data_dir();
}

gtk::Ref<WebKitWebContext> new_web_context() {
  WebKitWebsiteDataManager* manager;
  if (auto folder = web_storage_root()) {
    auto data = webview_data_dir(*folder).string(), cache = (*folder / "webview" / "cache").string();
    manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                              cache.c_str(), nullptr);
  } else {
    // Without a home folder there is nowhere to keep website data.
    manager = webkit_website_data_manager_new_ephemeral();
  }
  auto context = gtk::Ref<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager));
  g_object_unref(manager);
  return context;
}

class Shell {
 public:
  explicit Shell(bool automation)
      : automation_(automation),
        app_(gtk::Ref<GtkApplication>::adopt(
            gtk_application_new(kAppId, automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS))),
        dialogs_(std::make_shared<GtkDialogs>(nullptr)) {
    signals_.push_back(
        gtk::Signal::connect<void(GApplication*)>(app_.get(), "activate", [this](GApplication*) { activate(); }));
    // Logging out or shutting down sends SIGTERM: close as the window would, letting the page save.
    sigterm_ = g_unix_signal_add(
        SIGTERM,
        [](gpointer self) -> gboolean {
          gtk::guarded("SIGTERM", [self] { static_cast<Shell*>(self)->close_gracefully(); });
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  ~Shell() { g_source_remove(sigterm_); }

  int run() {
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app_.get()), nullptr, &error)) {
      std::fprintf(stderr, "error while running %s: %s\n", kProductName, error->message);
      g_error_free(error);
      return kExitFatal;
    }
    // No arguments: the host reads no command-line options.
    int status = g_application_run(G_APPLICATION(app_.get()), 0, nullptr);
    return status_ != 0 ? status_ : status;
  }

 private:
  void activate() {
    if (window_) {
      gtk_window_present(window_);
      return;
    }
    create_window();
    // The step's error is the whole message: "failed to spawn thread" stands alone.
    if (auto step = startup_step(); !step) fatal(step.error());
  }

  // Unrecoverable: say why on stderr and end the loop with the fatal status.
  void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    status_ = kExitFatal;
    g_application_quit(G_APPLICATION(app_.get()));
  }

  // Runs once, when the loop is ready and the window exists.
  Result<void> startup_step() {
    ShellContext shell{app_.get(), window_, view_, events_, *dialogs_};

    // 1. The notes folder and its welcome note; failures there are silent.
    prepare_notes_folder();

    // 2. Application menu. It is made of plain GTK widgets, whose creation cannot fail, so
    //    install_menu reports nothing and start-up never stops here.
    install_menu(shell);

    // 3. Folder watcher thread: start it here; "failed to spawn thread" is returned (fatal).
    try {
      watcher_ = std::make_unique<Watcher>(events_, std::function<std::string()>(), changes_);
    } catch (const std::system_error&) {
      return Error{"failed to spawn thread"};
    }

    // 4. The quick-capture shortcut; when it cannot be bound the app runs without it, quietly.
    quick_capture_ = QuickCapture::bind(window_, GTK_WIDGET(view_), events_);
    return {};
  }

  void create_window() {
    context_ = new_web_context();
    register_app_scheme(context_.get(), embedded_ui_assets(), &dropped_);
    signals_.push_back(save_downloads_where_asked(context_.get(), [this] { return window_; }));
    check_spelling_in_user_languages(context_.get());
    if (automation_) {
      webkit_web_context_set_automation_allowed(context_.get(), TRUE);
      signals_.push_back(gtk::Signal::connect<void(WebKitWebContext*, WebKitAutomationSession*)>(
          context_.get(), "automation-started",
          [this](WebKitWebContext*, WebKitAutomationSession* session) { automation_started(session); }));
    }

    content_ = gtk::Ref<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto settings = gtk::Ref<WebKitSettings>::adopt(webkit_settings_new());
    enable_features(settings.get(), {"StorageAPI", "StorageAPIEstimate"});
    webkit_settings_set_enable_developer_extras(settings.get(), automation_);
    // Copying share links and importing a chat from the clipboard; only the app's own scripts run here.
    webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                         content_.get(), "settings", settings.get(), "is-controlled-by-automation",
                                         automation_ ? TRUE : FALSE, nullptr));
    events_ = std::make_shared<ViewEvents>(view_);
    bridge_ = std::make_unique<Bridge>(view_, content_.get(), dialogs_, std::make_shared<SecretKeyring>(), changes_);

    signals_.push_back(gtk::Signal::connect<gboolean(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType)>(
        view_, "decide-policy", [](WebKitWebView* view, WebKitPolicyDecision* d, WebKitPolicyDecisionType t) {
          return decide_policy(view, d, t);
        }));
    signals_.push_back(gtk::Signal::connect<GtkWidget*(WebKitWebView*, WebKitNavigationAction*)>(
        view_, "create", [](WebKitWebView*, WebKitNavigationAction* action) -> GtkWidget* {
          // One window only: a new window's address goes to the browser instead.
          open_in_browser(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
          return nullptr;
        }));
    signals_.push_back(gtk::Signal::connect<void(WebKitWebView*, WebKitWebProcessTerminationReason)>(
        view_, "web-process-terminated", [this](WebKitWebView* view, WebKitWebProcessTerminationReason reason) {
          if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
          // A crashed page comes back on its own; its notes are in the browser database. Not in a
          // loop, though: a page that keeps crashing at once is left as it is.
          gint64 now = g_get_monotonic_time();
          if (now - last_reload_us_ < gint64{10} * G_USEC_PER_SEC) return;
          last_reload_us_ = now;
          webkit_web_view_load_uri(view, std::string(kAppStartUri).c_str());
        }));
    signals_.push_back(show_script_dialogs_as_gtk(view_, kProductName, [this] { return window_; }));
    signals_.push_back(remember_dropped_files(view_, dropped_));
    signals_.push_back(
        gtk::Signal::connect<void(WebKitWebView*)>(view_, "close", [this](WebKitWebView*) { page_closed(); }));
    signals_.push_back(gtk::Signal::connect<void(GtkWidget*)>(view_, "destroy", [this](GtkWidget*) {
      events_->detach();
      dialogs_->set_parent(nullptr);
      quick_capture_.reset();
      view_ = nullptr;
      window_ = nullptr;
    }));

    window_ = GTK_WINDOW(gtk_application_window_new(app_.get()));
    gtk_window_set_title(window_, kProductName);
    gtk_window_set_role(window_, "main");
    set_icon_from_app(window_);
    gtk_window_set_default_size(window_, 1100, 760);
    GdkGeometry minimum{};
    minimum.min_width = 640;
    minimum.min_height = 480;
    gtk_window_set_geometry_hints(window_, nullptr, &minimum, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    dialogs_->set_parent(window_);
    signals_.push_back(gtk::Signal::connect<gboolean(GtkWidget*, GdkEvent*)>(window_, "delete-event",
                                                                             [this](GtkWidget*, GdkEvent*) -> gboolean {
                                                                               close_gracefully();
                                                                               return TRUE;
                                                                             }));

    webkit_web_view_load_uri(view_, std::string(kAppStartUri).c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  }

  // Closing lets the page save first: its beforeunload handlers run (the notes store flushes
  // there), then the writes they started get a moment to land before the loop ends.
  void close_gracefully() {
    if (closing_) return;
    closing_ = true;
    if (!view_) return quit();
    webkit_web_view_try_close(view_);  // "close" follows once the page has run its handlers
    // A page that never answers (hung, or its process gone) does not keep the app open.
    gtk::after(3000, [this] { quit(); });
  }

  // WebKit's "close": after our try_close, or asked for by the page or by test automation
  // (whose driver expects the window gone at once).
  void page_closed() {
    if (closing_) return gtk::after(250, [this] { quit(); });
    if (automation_) return quit();
    close_gracefully();
  }

  void quit() { g_application_quit(G_APPLICATION(app_.get())); }

  // The window only ever shows the app's page. Links to other addresses go to the browser;
  // links inside the app are the page's to handle, so a click never loads the app again.
  static gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const bool clicked =
            webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
        if (uri && is_app_page_uri(uri)) {
          const char* current = webkit_web_view_get_uri(view);
          if (!clicked || !current || !is_app_page_uri(current) || same_document(uri, current)) return FALSE;
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        // The page's own object URLs are files it hands out (exports, backups): save them.
        if (uri && is_app_blob_uri(uri)) {
          webkit_policy_decision_download(decision);
          return TRUE;
        }
        webkit_policy_decision_ignore(decision);
        // Only what the user clicked goes to the browser, not a frame's or a script's load.
        if (uri && !is_app_uri(uri) && (clicked || webkit_navigation_action_is_user_gesture(action)))
          open_in_browser(uri);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        auto* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        webkit_policy_decision_ignore(decision);
        open_in_browser(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        // No sub-frames: their documents are refused outright.
        if (!webkit_response_policy_decision_is_main_frame_main_resource(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        return FALSE;
      default:
        return FALSE;
    }
  }

  void automation_started(WebKitAutomationSession* session) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, kProductName);
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    signals_.push_back(gtk::Signal::connect<WebKitWebView*(WebKitAutomationSession*)>(
        session, "create-web-view", [this](WebKitAutomationSession*) -> WebKitWebView* { return view_; }));
  }

  bool automation_;
  gtk::Ref<GtkApplication> app_;
  DroppedFiles dropped_;  // before the context, which serves from it
  gtk::Ref<WebKitWebContext> context_;
  gtk::Ref<WebKitUserContentManager> content_;
  GtkWindow* window_ = nullptr;    // owned by GTK
  WebKitWebView* view_ = nullptr;  // owned by the window
  std::shared_ptr<GtkDialogs> dialogs_;
  std::shared_ptr<ViewEvents> events_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<QuickCapture> quick_capture_;
  // What the watcher saw change, for listings to look at; shared by the watcher and the bridge.
  std::shared_ptr<ChangeJournal> changes_ = std::make_shared<ChangeJournal>();
  std::unique_ptr<Watcher> watcher_;
  int status_ = 0;
  bool closing_ = false;
  guint sigterm_ = 0;
  gint64 last_reload_us_ = G_MININT64 / 2;
  std::vector<gtk::Signal> signals_;  // last, so handlers go first
};

}  // namespace

int run() {
  const bool automation = automation_requested();
  tune_web_processes();
  // An inspector port is opened only for test automation, never by an inherited variable.
  if (!automation) g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  g_set_prgname("kavro");
  g_set_application_name(kProductName);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running %s: cannot open the display\n", kProductName);
    return kExitFatal;
  }
  Shell shell(automation);
  return shell.run();
}

}  // namespace kavro
