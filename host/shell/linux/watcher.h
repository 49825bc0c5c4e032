#pragma once
// The folder watcher thread: the watch loop over inotify, reporting to the page.
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "host/core/change_journal.h"
#include "host/core/events.h"
#include "host/core/watch_loop.h"

namespace kavro {

class Watcher {
 public:
  // Starts the thread, which resolves the notes folder with `load_folder` (the settings file
  // by default), watches it and tells `events`. Throws std::system_error when the thread
  // cannot be created. `journal`, when given, keeps the paths that changed.
  explicit Watcher(std::shared_ptr<EventSink> events, std::function<std::string()> load_folder = {},
                   std::shared_ptr<ChangeJournal> journal = {});
  // Ends the loop and waits for the thread.
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

 private:
  NotificationQueue queue_;
  std::shared_ptr<ChangeJournal> journal_;
  std::thread thread_;
};

}  // namespace kavro
