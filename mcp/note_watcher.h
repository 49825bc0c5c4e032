#pragma once
// Server mode's view of changes in the notes folder, from inotify: every folder that a walk
// takes is watched, so a query asks the kernel whether anything changed instead of looking
// at every note, and clients that subscribed hear about edits as they happen.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kavro::mcp {

// Tells whether the notes folder may have changed since an earlier moment.
class ChangeClock {
 public:
  virtual ~ChangeClock() = default;
  // How many changes have been seen, counting every change the system has queued by now;
  // nothing while changes can't all be followed, so callers look at the folder themselves.
  virtual std::optional<std::uint64_t> now() = 0;
};

struct NoteChange {
  std::string path;      // the note, relative, "/"-separated; "" when anything may have changed
  bool listing = false;  // notes appeared or went: the list itself changed
};

class NoteWatcher : public ChangeClock {
 public:
  using Listener = std::function<void(const std::vector<NoteChange>&)>;

  // Nothing when inotify is not available.
  static std::unique_ptr<NoteWatcher> start(const std::filesystem::path& root);
  ~NoteWatcher() override;
  NoteWatcher(const NoteWatcher&) = delete;
  NoteWatcher& operator=(const NoteWatcher&) = delete;

  std::optional<std::uint64_t> now() override;
  // Starts a thread that hands each burst of changes to `listener`, once it has been quiet for
  // a moment.
  void listen(Listener listener);

 private:
  NoteWatcher() = default;
  void watch_tree(const std::string& rel);  // under mutex_
  void drain();                             // under mutex_
  void run();

  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::string root_real_;
  std::mutex mutex_;
  std::unordered_map<int, std::string> folders_;  // watch descriptor -> folder, "" for the root
  std::uint64_t changes_ = 0;
  bool complete_ = true;  // every folder is watched
  std::vector<NoteChange> pending_;
  std::int64_t last_event_ms_ = 0;
  Listener listener_;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kavro::mcp
