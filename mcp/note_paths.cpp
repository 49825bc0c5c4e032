#include "mcp/note_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "notes_folder/atomic_write.h"
#include "notes_folder/durable_write.h"
#include "notes_folder/file_error.h"
#include "notes_folder/file_io.h"
#include "notes_folder/note_links.h"
#include "notes_folder/note_lock.h"
#include "notes_folder/path_rules.h"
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

// The real path of an existing note, reached through no link that leads outside the notes
// folder or into a place the walk skips.
Result<std::string> resolve_existing(const fs::path& root, std::string_view rel) {
  if (auto inside = check_stays_inside(root, rel, /*through_final=*/true); !inside) return Error{inside.error()};
  const fs::path joined = root / std::string(rel);
  char buf[PATH_MAX];
  if (!realpath(joined.c_str(), buf)) {
    if (errno == ENOENT) return Error{"No note at " + std::string(rel)};
    return Error{"Couldn't open " + std::string(rel) + ": " + file_error_text(errno)};
  }
  struct stat st;
  if (stat(buf, &st) != 0) return Error{"Couldn't open " + std::string(rel) + ": " + file_error_text(errno)};
  if (!S_ISREG(st.st_mode)) return Error{"That path is not a note file: " + std::string(rel)};
  return std::string(buf);
}

// Creates the missing folders of `rel`'s parent below the notes folder and returns that
// parent, refusing a folder of the path that leads outside through a link.
Result<fs::path> prepare_parent(const fs::path& root, std::string_view rel) {
  if (auto inside = check_stays_inside(root, rel, /*through_final=*/false); !inside) return Error{inside.error()};
  const fs::path parent = (root / std::string(rel)).parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec == std::errc::file_exists || ec == std::errc::not_a_directory)
    return Error{"A file stands where a folder of " + std::string(rel) + " should be"};
  if (ec) return Error{"Couldn't create the folder for " + std::string(rel) + ": " + file_error_text(ec)};
  return parent;
}

std::string_view file_name(std::string_view rel) {
  std::size_t cut = rel.find_last_of("/\\");
  return cut == std::string_view::npos ? rel : rel.substr(cut + 1);
}

Result<void> append_all(int fd, std::string_view bytes, std::string_view rel) {
  if (int err = write_all(fd, bytes)) return Error{"Couldn't write " + std::string(rel) + ": " + file_error_text(err)};
  return {};
}

// Written whole to a file of its own and then given its name only if nothing has it: a crash
// or a full disk never leaves half a note, and nothing is ever replaced.
Result<void> create_in(const fs::path& parent, std::string_view rel, std::string_view content) {
  const int err = create_new_file(parent / std::string(file_name(rel)), content, 0666);
  if (err == EEXIST) return Error{std::string(kAlreadyExists) + std::string(rel)};
  if (err) return Error{"Couldn't create " + std::string(rel) + ": " + file_error_text(err)};
  return {};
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
  auto real = resolve_existing(root, rel);
  if (!real) return Error{real.error()};
  UniqueFd fd(::open(real->c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Error{"Couldn't read " + std::string(rel) + ": " + file_error_text(errno)};
  std::string text;
  if (int err = read_all(fd.get(), text))
    return Error{"Couldn't read " + std::string(rel) + ": " + file_error_text(err)};
  if (!is_valid_utf8(text)) return Error{"That note is not UTF-8 text: " + std::string(rel)};
  return text;
}

namespace {

// The folder a note is written in, created when missing.
Result<fs::path> place_for_writing(const fs::path& root, std::string_view rel) {
  if (auto ok = check_note_path(rel); !ok) return Error{ok.error()};
  if (auto root_real = real_root(root); !root_real) return Error{root_real.error()};
  // The app's rule for new names: no text-direction controls, which make a name read as another.
  if (!check_note_target(root, rel)) return Error{"Invalid note path: " + std::string(rel)};
  return prepare_parent(root, rel);
}

}  // namespace

Result<void> create_note_file(const fs::path& root, std::string_view rel, std::string_view content) {
  auto parent = place_for_writing(root, rel);
  if (!parent) return Error{parent.error()};
  return create_in(parent.value(), rel, content);
}

Result<void> append_note_file(const fs::path& root, std::string_view rel, std::string_view text) {
  auto parent = place_for_writing(root, rel);
  if (!parent) return Error{parent.error()};
  const fs::path joined = parent.value() / std::string(file_name(rel));
  struct stat lst;
  if (lstat(joined.c_str(), &lst) != 0 && errno == ENOENT) {
    auto created = create_in(parent.value(), rel, text);
    // Lost a race with another writer: append to what it made instead.
    if (created || !created.error().starts_with(kAlreadyExists)) return created;
  }
  auto real = resolve_existing(root, rel);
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
  return append_all(lock->fd(), bytes, rel);
}

}  // namespace kavro::mcp
