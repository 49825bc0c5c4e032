/*
 * Keeps one running number for all events and, for each path, the number of its last record. A
 * cursor is that number at one moment, prefixed with the run's id, so the paths changed since then
 * are those with a higher number. Staleness works by the same numbers: raising valid_from_
 * outdates every lower cursor at once. Each public method takes the mutex, so watcher and listings
 * may run on different threads.
 */
#include "host/core/change_journal.h"

#include <charconv>
#include <limits>
#include <random>

namespace kavro {

ChangeJournal::ChangeJournal() {
  std::random_device random;
  const std::uint64_t id = (static_cast<std::uint64_t>(random()) << 32) ^ random();
  // A 64-bit number needs at most 16 hex digits, and assign() takes the exact range, so no
  // terminator is written.
  char buf[17];
  auto end = std::to_chars(buf, buf + sizeof buf, id, 16).ptr;
  instance_.assign(buf, end);
}

void ChangeJournal::begin(std::string root) {
  std::lock_guard lock(mutex_);
  root_ = std::move(root);
  watching_ = true;
  complete_ = true;
  changed_.clear();
  // Records from the tree's set-up are kept, but no cursor from before ready() is valid.
  valid_from_ = std::numeric_limits<std::uint64_t>::max();
}

void ChangeJournal::ready() {
  std::lock_guard lock(mutex_);
  // Taking a new number puts every earlier cursor below the limit: with seq_ at 5, both become 6
  // and a cursor of 5 is stale.
  valid_from_ = ++seq_;
}

void ChangeJournal::end() {
  std::lock_guard lock(mutex_);
  watching_ = false;
  changed_.clear();
}

void ChangeJournal::record(std::string_view rel) {
  std::lock_guard lock(mutex_);
  ++seq_;
  if (rel.empty()) {
    root_changed_ = seq_;
    return;
  }
  // A path already in the map only gets a newer number, so a full map does not start over for it.
  if (changed_.size() >= kMaxPaths && !changed_.contains(std::string(rel))) {
    changed_.clear();
    // During set-up the limit stays at its maximum; lowering it here would make cursors valid
    // before ready().
    if (valid_from_ != std::numeric_limits<std::uint64_t>::max()) valid_from_ = seq_;
  }
  changed_.insert_or_assign(std::string(rel), seq_);
}

void ChangeJournal::lose() {
  std::lock_guard lock(mutex_);
  changed_.clear();
  valid_from_ = ++seq_;
}

void ChangeJournal::incomplete() {
  std::lock_guard lock(mutex_);
  complete_ = false;
}

std::optional<std::string> ChangeJournal::cursor(const std::string& root) const {
  std::lock_guard lock(mutex_);
  if (!watching_ || !complete_ || root != root_ || seq_ < valid_from_) return std::nullopt;
  return instance_ + ":" + std::to_string(seq_);
}

// Takes no lock itself, since since() calls it while holding the mutex, which is not recursive.
std::optional<std::uint64_t> ChangeJournal::parse(std::string_view cursor) const {
  const auto colon = cursor.find(':');
  if (colon == std::string_view::npos || cursor.substr(0, colon) != instance_) return std::nullopt;
  const std::string_view digits = cursor.substr(colon + 1);
  std::uint64_t seq = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seq);
  // Trailing characters, as in "12x", make the whole cursor invalid.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return seq;
}

std::optional<std::vector<std::string>> ChangeJournal::since(const std::string& root, std::string_view cursor) const {
  std::lock_guard lock(mutex_);
  const auto from = parse(cursor);
  if (!from || !watching_ || !complete_ || root != root_) return std::nullopt;
  if (*from < valid_from_ || *from > seq_ || root_changed_ > *from) return std::nullopt;
  std::vector<std::string> paths;
  for (const auto& [path, seq] : changed_)
    if (seq > *from) paths.push_back(path);
  return paths;
}

}  // namespace kavro
