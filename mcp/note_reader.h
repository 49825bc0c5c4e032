#pragma once
// Reads and splits the notes a refresh must index, ahead of the index's writer.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mcp/note_walk.h"
#include "mcp/passages.h"

namespace kavro::mcp {

struct PreparedNote {
  const NoteStat* stat = nullptr;
  bool readable = false;
  bool indexed = false;  // valid UTF-8
  std::string title;
  std::vector<Passage> passages;
};

// Gives the notes in their order. With many, a thread of its own reads ahead, so a first build
// overlaps file reading with indexing.
class NoteReader {
 public:
  // Notes from this many on are read on a thread of their own.
  static constexpr std::size_t kThreadFrom = 64;
  // Notes read ahead of the writer at most.
  static constexpr std::size_t kAhead = 256;

  // `root`: the notes folder, against which the notes' paths are read; `notes` must outlive this.
  NoteReader(std::string root, const std::vector<NoteStat>& notes);
  ~NoteReader();
  NoteReader(const NoteReader&) = delete;
  NoteReader& operator=(const NoteReader&) = delete;

  // The next note in order, or nullptr when all are done; valid until the next call.
  PreparedNote* next();

 private:
  PreparedNote prepare(const NoteStat& stat) const;
  void produce();

  std::string root_;
  const std::vector<NoteStat>& notes_;
  std::size_t taken_ = 0;
  PreparedNote current_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PreparedNote> ready_;
  std::size_t produced_ = 0;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace kavro::mcp
