#include "host/core/watch_loop.h"

namespace kavro {

void NotificationQueue::push() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    ++pending_;
  }
  cv_.notify_one();
}

void NotificationQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    pending_ = 0;
  }
  cv_.notify_all();
}

WaitResult NotificationQueue::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, timeout, [&] { return closed_ || pending_ > 0; })) {
    return WaitResult::timed_out;
  }
  if (closed_) return WaitResult::closed;
  --pending_;
  return WaitResult::notified;
}

namespace {

// A failed emit must not end the watcher.
void notes_changed(EventSink& events) {
  try {
    events.emit("notes-changed");
  } catch (...) {
  }
}

}  // namespace

void run_watch_loop(FolderWatch& watch, Notifications& notifications, const std::function<std::string()>& load_folder,
                    EventSink& events) {
  std::string recorded = load_folder();
  if (!watch.watch(recorded)) return;
  bool watching = true;

  for (;;) {
    WaitResult r = notifications.wait_for(kQuietPeriod);
    if (r == WaitResult::closed) return;

    if (r == WaitResult::timed_out) {
      std::string folder = load_folder();
      if (folder == recorded) {
        // Not watched after a failed switch that the setting then undid, or the folder itself
        // went away: watch it again, and let the page catch up on what it missed meanwhile.
        if (!watching || !watch.intact()) {
          watching = watch.watch(recorded);
          if (watching) notes_changed(events);
        }
        continue;
      }
      watch.unwatch();
      watching = false;
      if (watch.watch(folder)) {
        recorded = std::move(folder);
        watching = true;
        notes_changed(events);
      }
      continue;
    }

    do {
      r = notifications.wait_for(kBurstGap);
    } while (r == WaitResult::notified);
    notes_changed(events);
    if (r == WaitResult::closed) return;
  }
}

}  // namespace kavro
