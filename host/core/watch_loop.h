#pragma once
// The folder watcher's timing: bursts of file notifications become one "notes-changed", and
// quiet periods re-read the folder setting. The platform supplies the notifications.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "host/core/events.h"

namespace kavro {

inline constexpr std::chrono::milliseconds kQuietPeriod{2000};
inline constexpr std::chrono::milliseconds kBurstGap{250};

enum class WaitResult { notified, timed_out, closed };

// The receiving end of the notification channel, with a timed receive. The loop never looks
// at what a notification says; each one only means that something changed.
class Notifications {
 public:
  virtual ~Notifications() = default;
  // Takes one pending notification, waiting up to `timeout` for one to arrive.
  virtual WaitResult wait_for(std::chrono::milliseconds timeout) = 0;
};

// The unbounded channel between the platform's notification thread and the loop, on the
// steady clock. Any thread may push or close; one thread receives.
class NotificationQueue final : public Notifications {
 public:
  void push();   // dropped once closed
  void close();  // wakes the receiver; pending notifications are discarded
  WaitResult wait_for(std::chrono::milliseconds timeout) override;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t pending_ = 0;
  bool closed_ = false;
};

// Watches one folder tree at a time and sends its notifications into the channel.
class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
  // Starts watching `folder` and everything below it; false when it cannot be watched.
  virtual bool watch(const std::string& folder) = 0;
  // Stops watching the current tree, if any.
  virtual void unwatch() = 0;
  // False once the watched folder itself went away (deleted, or moved elsewhere).
  virtual bool intact() const = 0;
};

// Runs until the channel closes. `load_folder` resolves the notes folder setting. When the
// first folder cannot be watched the loop returns at once and nothing is watched for the run.
// After a failed switch, a setting that goes back to the recorded folder watches it again;
// so does a quiet check that finds the watched folder gone, until it is back.
void run_watch_loop(FolderWatch& watch, Notifications& notifications, const std::function<std::string()>& load_folder,
                    EventSink& events);

}  // namespace kavro
