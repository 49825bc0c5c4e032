#pragma once
// The page ↔ host transport: window.__KAVRO_HOST__.invoke over a script message handler with
// reply, commands on worker threads, and host events delivered into the page.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "host/core/ai_key.h"
#include "host/core/change_journal.h"
#include "host/core/dialogs.h"
#include "host/core/events.h"
#include "host/shell/linux/gobject.h"

namespace kavro {

// Events into one web view. Any thread may emit; delivery happens on the main thread and
// only while the view shows the app. After detach() (the view went away) emits are dropped.
class ViewEvents final : public EventSink {
 public:
  explicit ViewEvents(WebKitWebView* view);
  void emit(const std::string& event) override;
  void detach();  // main thread only

 private:
  struct Target {
    WebKitWebView* view;  // touched on the main thread only
  };
  std::shared_ptr<Target> target_;
};

// Installs the bridge script and answers its calls for one view. Main thread only.
class Bridge {
 public:
  // `changes`, when given, is the folder watcher's record, which listings look at.
  Bridge(WebKitWebView* view, WebKitUserContentManager* content, std::shared_ptr<Dialogs> dialogs,
         std::shared_ptr<Keyring> keyring, std::shared_ptr<const ChangeJournal> changes = {});
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

 private:
  gboolean on_message(JSCValue* value, WebKitScriptMessageReply* reply);

  WebKitWebView* view_;
  std::shared_ptr<Dialogs> dialogs_;
  std::shared_ptr<Keyring> keyring_;
  std::shared_ptr<const ChangeJournal> changes_;
  const std::string key_;  // carried by every message of the top frame's bridge
  gtk::Signal message_;
};

}  // namespace kavro
