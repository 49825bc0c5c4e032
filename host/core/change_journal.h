#pragma once
// What the folder watcher saw change, kept between listings so that a refresh can look at
// those paths alone instead of every file of the notes folder. The watcher writes, listings
// read; a listing gets a cursor and later asks for the paths changed since it.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavro {

class ChangeJournal {
 public:
  // More distinct paths than this and the journal starts over (every cursor goes stale).
  static constexpr std::size_t kMaxPaths = 100'000;

  ChangeJournal();

  // --- the watcher's side ---

  // A fresh watch of `root` begins: nothing recorded before counts, and no cursor is valid
  // until ready(), since changes made while the tree is still being watched are not seen.
  void begin(std::string root);
  // Every folder of the tree is watched: cursors handed out from now on are valid.
  void ready();
  // Nothing is watched any more.
  void end();
  // `rel` (relative to the root, "/" between components; a file or a folder, present or gone)
  // changed. An empty `rel` is the root itself, which makes the next answer unknown.
  void record(std::string_view rel);
  // Notifications were lost: cursors handed out before now are stale.
  void lose();
  // Part of the tree goes unwatched (a watch limit, a folder that could not be watched) or
  // is reached through a symbolic link the notifications do not follow: until the next
  // begin(), no answer can be trusted.
  void incomplete();

  // --- the listing's side ---

  // A cursor for "now" while `root` is fully watched; nothing otherwise. Take it before
  // looking at the folder, so that whatever changes meanwhile is reported after it.
  std::optional<std::string> cursor(const std::string& root) const;
  // The paths recorded after `cursor` (each once, in no order), or nothing when that cannot
  // be told: another root, a cursor of another run or watch, lost notifications, a change of
  // the root itself.
  std::optional<std::vector<std::string>> since(const std::string& root, std::string_view cursor) const;

 private:
  std::optional<std::uint64_t> parse(std::string_view cursor) const;

  mutable std::mutex mutex_;
  std::string instance_;  // tells this run's cursors from another's
  std::string root_;
  bool watching_ = false;
  bool complete_ = false;
  std::uint64_t seq_ = 0;         // the last record's number
  std::uint64_t valid_from_ = 0;  // cursors below this are stale
  std::uint64_t root_changed_ = 0;
  std::unordered_map<std::string, std::uint64_t> changed_;  // path → its last record's number
};

}  // namespace kavro
