#include "mcp/note_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "host/core/note_files.h"
#include "mcp/note_walk.h"
#include "notes_folder/file_error.h"
#include "notes_folder/note_lock.h"
#include "notes_folder/unicode_text.h"
#include "notes_folder/unique_fd.h"

namespace kavro::mcp {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxPathBytes = PATH_MAX;

std::vector<std::string_view> components(std::string_view rel) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rel.size(); ++i) {
    if (i == rel.size() || rel[i] == '/' || rel[i] == '\\') {
      parts.push_back(rel.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

Result<std::string> real_root(const fs::path& root) {
  char buf[PATH_MAX];
  if (!realpath(root.c_str(), buf))
    return Error{"The notes folder " + root.string() + " can't be opened: " + file_error_text(errno)};
  return std::string(buf);
}

Error outside(std::string_view rel) { return Error{"That path leads outside the notes folder: " + std::string(rel)}; }

// The real path of an existing note, checked to lie inside the notes folder.
Result<std::string> resolve_existing(const std::string& root_real, std::string_view rel) {
  std::string joined = root_real + "/" + std::string(rel);
  char buf[PATH_MAX];
  if (!realpath(joined.c_str(), buf)) {
    if (errno == ENOENT) {
      struct stat lst;
      // A link whose target is missing is refused rather than written through.
      if (lstat(joined.c_str(), &lst) == 0) return outside(rel);
      return Error{"No note at " + std::string(rel)};
    }
    return Error{"Couldn't open " + std::string(rel) + ": " + file_error_text(errno)};
  }
  std::string real = buf;
  if (!is_within(root_real, real)) return outside(rel);
  struct stat st;
  if (stat(real.c_str(), &st) != 0) return Error{"Couldn't open " + std::string(rel) + ": " + file_error_text(errno)};
  if (!S_ISREG(st.st_mode)) return Error{"That path is not a note file: " + std::string(rel)};
  return real;
}

// Creates the missing folders of `rel`'s parent below the notes folder and returns the real
// path of that parent, refusing any existing part that resolves outside.
Result<std::string> prepare_parent(const std::string& root_real, std::string_view rel) {
  std::vector<std::string_view> parts = components(rel);
  parts.pop_back();
  std::string dir = root_real;
  for (std::string_view part : parts) {
    std::string next = dir + "/" + std::string(part);
    if (mkdir(next.c_str(), 0755) != 0 && errno != EEXIST)
      return Error{"Couldn't create the folder for " + std::string(rel) + ": " + file_error_text(errno)};
    char buf[PATH_MAX];
    if (!realpath(next.c_str(), buf))
      return Error{"Couldn't open the folder for " + std::string(rel) + ": " + file_error_text(errno)};
    if (!is_within(root_real, buf)) return outside(rel);
    struct stat st;
    if (stat(buf, &st) != 0 || !S_ISDIR(st.st_mode))
      return Error{"A file stands where a folder of " + std::string(rel) + " should be"};
    dir = buf;
  }
  return dir;
}

std::string_view file_name(std::string_view rel) {
  std::size_t cut = rel.find_last_of("/\\");
  return cut == std::string_view::npos ? rel : rel.substr(cut + 1);
}

Result<void> write_all(int fd, std::string_view bytes, std::string_view rel) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{"Couldn't write " + std::string(rel) + ": " + file_error_text(errno)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> create_in(const std::string& parent, std::string_view rel, std::string_view content) {
  std::string target = parent + "/" + std::string(file_name(rel));
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    if (errno == EEXIST) return Error{"A note already exists at " + std::string(rel)};
    return Error{"Couldn't create " + std::string(rel) + ": " + file_error_text(errno)};
  }
  return write_all(fd.get(), content, rel);
}

}  // namespace

Result<void> check_note_path(std::string_view rel) {
  if (rel.size() > kMaxPathBytes) return Error{"That path is too long for a note."};
  if (!is_safe_rel(rel)) return Error{"Invalid note path: " + std::string(rel)};
  // The listings read a backslash as "/", so no path holding one could be listed back.
  if (rel.find('\\') != std::string_view::npos)
    return Error{"Note paths separate folders with \"/\", never a backslash: " + std::string(rel)};
  for (std::string_view part : components(rel)) {
    if (part[0] == '.') return Error{"Hidden files and folders can't be notes: " + std::string(rel)};
    if (part == "node_modules") return Error{"Notes can't live in a node_modules folder: " + std::string(rel)};
  }
  if (!has_note_extension(file_name(rel)))
    return Error{"A note's name must end in .md, .markdown or .mdown: " + std::string(rel)};
  return {};
}

Result<std::string> checked_folder(std::string_view folder) {
  std::string_view trimmed = trim_white_space(folder);
  std::string out;
  for (char c : trimmed) {
    if (c == '/' && (out.empty() || out.back() == '/')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '/') out.pop_back();
  if (out.empty()) return out;
  if (out.size() > kMaxPathBytes) return Error{"That folder path is too long."};
  if (!is_valid_utf8(out) || !is_safe_rel(out)) return Error{"Invalid folder path: " + std::string(folder)};
  if (out.find('\\') != std::string::npos)
    return Error{"Note paths separate folders with \"/\", never a backslash: " + std::string(folder)};
  for (std::string_view part : components(out))
    if (part[0] == '.') return Error{"Hidden folders hold no notes: " + std::string(folder)};
  return out;
}

Result<std::string> read_note_file(const fs::path& root, std::string_view rel) {
  if (auto ok = check_note_path(rel); !ok) return Error{ok.error()};
  auto root_real = real_root(root);
  if (!root_real) return Error{root_real.error()};
  auto real = resolve_existing(root_real.value(), rel);
  if (!real) return Error{real.error()};
  UniqueFd fd(::open(real->c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Error{"Couldn't read " + std::string(rel) + ": " + file_error_text(errno)};
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{"Couldn't read " + std::string(rel) + ": " + file_error_text(errno)};
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  if (!is_valid_utf8(text)) return Error{"That note is not UTF-8 text: " + std::string(rel)};
  return text;
}

namespace {

struct WritePlace {
  std::string root_real;  // the notes folder's real path
  std::string parent;     // real path of the note's folder, created when missing
};

Result<WritePlace> place_for_writing(const fs::path& root, std::string_view rel) {
  if (auto ok = check_note_path(rel); !ok) return Error{ok.error()};
  auto root_real = real_root(root);
  if (!root_real) return Error{root_real.error()};
  auto parent = prepare_parent(root_real.value(), rel);
  if (!parent) return Error{parent.error()};
  return WritePlace{std::move(root_real).value(), std::move(parent).value()};
}

}  // namespace

Result<void> create_note_file(const fs::path& root, std::string_view rel, std::string_view content) {
  auto place = place_for_writing(root, rel);
  if (!place) return Error{place.error()};
  return create_in(place->parent, rel, content);
}

Result<void> append_note_file(const fs::path& root, std::string_view rel, std::string_view text) {
  auto place = place_for_writing(root, rel);
  if (!place) return Error{place.error()};
  const std::string& root_real = place->root_real;
  std::string joined = place->parent + "/" + std::string(file_name(rel));
  struct stat lst;
  if (lstat(joined.c_str(), &lst) != 0 && errno == ENOENT) {
    auto created = create_in(place->parent, rel, text);
    // Lost a race with another writer: append to what it made instead.
    if (created || created.error().rfind("A note already exists", 0) != 0) return created;
  }
  auto real = resolve_existing(root_real, rel);
  if (!real) return Error{real.error()};
  // Kavro's saves take the same lock, so their check of the file and their replacing it
  // cannot have this append land in between and be lost.
  int err = 0;
  auto lock = NoteFileLock::acquire(real.value(), O_RDWR | O_APPEND, err);
  if (!lock) return Error{"Couldn't open " + std::string(rel) + ": " + lock.error()};
  const struct stat& st = lock->stat();
  std::string bytes;
  if (st.st_size > 0) {
    char last = 0;
    if (pread(lock->fd(), &last, 1, st.st_size - 1) == 1 && last != '\n') bytes = "\n";
  }
  bytes.append(text);
  return write_all(lock->fd(), bytes, rel);
}

}  // namespace kavro::mcp
