#include "mcp/note_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "notes_folder/file_io.h"
#include "notes_folder/unicode_text.h"

namespace kavro::mcp {
namespace {

bool read_file(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size) + 1);
  const bool ok = read_all(fd, out) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

NoteReader::NoteReader(std::string root, const std::vector<NoteStat>& notes) : root_(std::move(root)), notes_(notes) {
  if (notes_.size() >= kThreadFrom) worker_ = std::thread([this] { produce(); });
}

NoteReader::~NoteReader() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

PreparedNote* NoteReader::next() {
  if (!worker_.joinable()) {
    if (taken_ >= notes_.size()) return nullptr;
    current_ = prepare(notes_[taken_++]);
    return &current_;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !ready_.empty() || produced_ == notes_.size(); });
  if (ready_.empty()) return nullptr;
  current_ = std::move(ready_.front());
  ready_.pop_front();
  changed_.notify_all();
  return &current_;
}

PreparedNote NoteReader::prepare(const NoteStat& stat) const {
  PreparedNote note;
  note.stat = &stat;
  std::string text;
  note.readable = read_file(root_ + "/" + stat.path, text);
  note.indexed = note.readable && is_valid_utf8(text);
  if (note.indexed) {
    note.title = display_title(text);
    note.passages = split_passages(text);
  }
  return note;
}

void NoteReader::produce() {
  for (const NoteStat& stat : notes_) {
    PreparedNote note = prepare(stat);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ready_.size() < kAhead || stop_; });
    if (stop_) return;
    ready_.push_back(std::move(note));
    ++produced_;
    changed_.notify_all();
  }
}

}  // namespace kavro::mcp
