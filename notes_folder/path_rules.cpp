/*
 * Decides from the text which names and relative paths count as notes; one function also asks the
 * file system. The path tests build on each other: is_listable_rel starts from is_safe_rel, and
 * check_note_target from is_listable_rel. Paths are split at both kinds of slash, so a component
 * is judged alike whichever separator surrounds it.
 */
#include "notes_folder/path_rules.h"

#include <sys/stat.h>

#include <string>

#include "notes_folder/unicode_text.h"

namespace kavro {

namespace {

// Calls `part(component, is_last)` for each "/"- or "\"-separated component until it says stop.
template <class F>
bool all_components(std::string_view rel, F&& part) {
  // A separator at the end yields one more, empty component: "notes/" gives "notes" and then "" as
  // the last.
  std::size_t start = 0;
  for (;;) {
    const std::size_t sep = rel.find_first_of("/\\", start);
    const bool last = sep == std::string_view::npos;
    if (!part(rel.substr(start, last ? std::string_view::npos : sep - start), last)) return false;
    if (last) return true;
    start = sep + 1;
  }
}

}  // namespace

bool is_safe_rel(std::string_view rel) {
  if (rel.empty()) return false;
  if (rel.front() == '/' || rel.front() == '\\') return false;
  if (rel.find('\0') != std::string_view::npos) return false;
  for (std::size_t i = 0; i < rel.size(); ++i) {
    const auto c = static_cast<unsigned char>(rel[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < rel.size()) {
      const auto n = static_cast<unsigned char>(rel[i + 1]);
      if (n >= 0x80 && n <= 0x9F) return false;
    }
  }
  // Whole components are compared, so "a/.../b.md" passes while "a\..\b.md" fails.
  return all_components(rel, [](std::string_view part, bool) { return !part.empty() && part != "." && part != ".."; });
}

bool is_listable_rel(std::string_view rel) {
  // This comes first because part.front() below needs a non-empty component. node_modules is
  // refused as a folder but accepted as the last component: "node_modules/a.md" fails,
  // "a/node_modules" passes.
  if (!is_safe_rel(rel)) return false;
  return all_components(
      rel, [](std::string_view part, bool last) { return part.front() != '.' && (last || part != "node_modules"); });
}

bool is_listed_name(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.find('\\') == std::string_view::npos && is_valid_utf8(name);
}

bool is_walked_folder_name(std::string_view name) { return is_listed_name(name) && name != "node_modules"; }

bool has_note_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = file_name.substr(dot + 1);
  // The comparison is case-sensitive, so "README.MD" is not a note.
  return ext == "md" || ext == "markdown" || ext == "mdown";
}

bool has_bidi_control(std::string_view text) {
  // U+202A..U+202E are E2 80 AA..AE, U+2066..U+2069 are E2 81 A6..A9.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) != 0xE2) continue;
    const auto b = static_cast<unsigned char>(text[i + 1]);
    const auto c = static_cast<unsigned char>(text[i + 2]);
    if ((b == 0x80 && c >= 0xAA && c <= 0xAE) || (b == 0x81 && c >= 0xA6 && c <= 0xA9)) return true;
  }
  return false;
}

Result<void> check_note_target(const std::filesystem::path& notes_dir, std::string_view rel) {
  if (!is_listable_rel(rel)) return Error{"Invalid note path"};
  // Such names show one order and sort by another; a file that already has one may still be kept.
  struct stat st {};
  // lstat does not follow links, so a dangling link also counts as an existing name. Names without
  // a bidi control skip this call and need not exist.
  if (has_bidi_control(rel) && ::lstat((notes_dir / std::string(rel)).c_str(), &st) != 0)
    return Error{"Invalid note path"};
  return {};
}

}  // namespace kavro
